#!/usr/bin/env bash
# Pictures of every page and every accounts tab under a virtual display, for looking at the
# window and for comparing two builds pixel by pixel.
#   scripts/screenshots.sh <program> <output folder> [width x height ...]
# Default sizes: 1180x900 and 1920x1080.
set -euo pipefail
program="$(realpath "$1")"; out="$2"; shift 2
sizes=("$@"); [ ${#sizes[@]} -gt 0 ] || sizes=(1180x900 1920x1080)
mkdir -p "$out"
shoot() {  # name size page [tab]
  QUINTARO_SCREENSHOT="$out/$1-$2.png" QUINTARO_SIZE="$2" QUINTARO_PAGE="$3" QUINTARO_TAB="${4:-}" \
    xvfb-run -a -s "-screen 0 2000x1200x24" "$program" >/dev/null 2>&1
}
for size in "${sizes[@]}"; do
  for page in overview platforms media publish activity; do shoot "$page" "$size" "$page"; done
  for tab in "Meta (FB + IG)" YouTube LinkedIn "X / Twitter" Pinterest Reddit "Cloudinary (helper)" Telegram Mastodon; do
    shoot "accounts-$(echo "$tab" | tr -cd 'A-Za-z')" "$size" accounts "$tab"
  done
done
echo "Pictures in $out"
