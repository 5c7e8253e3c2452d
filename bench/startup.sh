#!/usr/bin/env bash
# Start-up time and memory of the window: starts the program under a virtual display a few
# times, lets it quit as soon as its window is first shown, and prints the wall time and the
# peak resident memory of each start. Builds nothing.
#
# Usage: bench/startup.sh path/to/quintaro [runs]
set -euo pipefail

binary="${1:?usage: bench/startup.sh path/to/quintaro [runs]}"
runs="${2:-5}"
[ -x "$binary" ] || { echo "not an executable: $binary" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed (package xvfb)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 1; }

report="$(mktemp)"
trap 'rm -f "$report"' EXIT

printf '%-4s %12s %14s\n' run "wall (s)" "max RSS (MiB)"
for ((i = 1; i <= runs; i++)); do
  QUINTARO_QUIT_AFTER_SHOW=1 xvfb-run -a -s '-screen 0 1600x1000x24' \
    /usr/bin/time -v -o "$report" "$binary" >/dev/null 2>&1
  wall="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$report")"
  rss_kib="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$report")"
  seconds="$(awk -v t="$wall" 'BEGIN { n = split(t, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }')"
  printf '%-4s %12.2f %14.1f\n' "$i" "$seconds" "$(awk -v k="$rss_kib" 'BEGIN { print k / 1024 }')"
done
