#!/usr/bin/env bash
# Start-up time and memory of the window next to an empty Qt window built the same way: starts
# one virtual display, then starts each program on it many times, in turns, letting it quit as
# soon as its window is first painted, and prints the wall time and peak resident memory of each
# start, the median and spread of each, and the ratio of the medians. Builds nothing.
#
# Usage: bench/startup.sh path/to/quintaro [runs]          (20 runs unless told)
#   the empty window is bench_empty_window beside the program (same build directory)
#   REMEMBER=1 measures with "Remember accounts on this computer" on: the run moves into a
#   private D-Bus session with its own unlocked test keyring (tests/support/with_keyring.sh)
#   holding every remembered field; the checks those accounts start at launch go to closed ports
#   on 127.0.0.1, so nothing leaves the machine.
# Run it on a quiet machine: other work on the cores shows up as noise in both columns.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
binary="$(realpath "${1:?usage: bench/startup.sh path/to/quintaro [runs]}")"
runs="${2:-20}"
empty="${EMPTY_WINDOW:-$(dirname "$binary")/bench_empty_window}"
for b in "$binary" "$empty"; do
  [ -x "$b" ] || { echo "not an executable: $b" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed (package xvfb)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 1; }

if [ "${REMEMBER:-0}" = 1 ] && [ -z "${QUINTARO_BENCH_IN_KEYRING:-}" ]; then
  command -v secret-tool >/dev/null || { echo "secret-tool is needed (package libsecret-tools)" >&2; exit 1; }
  export QUINTARO_BENCH_IN_KEYRING=1
  exec "$here/../tests/support/with_keyring.sh" "$0" "$binary" "$runs"
fi

work="$(mktemp -d)"
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

# Every remembered field in the test keyring, as the window writes them (service "quintaro", the
# field's key as user), and the option on in a settings file of this run's own.
remember_accounts() {
  export XDG_CONFIG_HOME="$work/config"
  mkdir -p "$XDG_CONFIG_HOME/Orvanel"
  printf '[General]\nremember=true\n' > "$XDG_CONFIG_HOME/Orvanel/Quintaro.ini"
  local closed="http://127.0.0.1:9"
  export QUINTARO_GRAPH_API="$closed" QUINTARO_GRAPH_VIDEO_API="$closed" QUINTARO_GOOGLE_API="$closed" \
         QUINTARO_LINKEDIN_API="$closed" QUINTARO_X_API="$closed" QUINTARO_PINTEREST_API="$closed" \
         QUINTARO_REDDIT_API="$closed" QUINTARO_REDDIT_AUTH_API="$closed" QUINTARO_TELEGRAM_API="$closed" \
         QUINTARO_CLOUDINARY_API="$closed"
  local key
  for key in meta/user_token meta/graph_version youtube/client_file youtube/refresh_token linkedin/token \
             linkedin/version x/api_key x/api_secret x/access_token x/access_token_secret pinterest/token \
             reddit/client_id reddit/client_secret reddit/username reddit/password cloudinary/cloud_name \
             cloudinary/api_key cloudinary/api_secret telegram/bot_token telegram/chat_id mastodon/instance \
             mastodon/token; do
    local value="bench-value"
    [ "$key" = mastodon/instance ] && value="$closed"
    printf '%s' "$value" | secret-tool store --label="quintaro" user "$key" server quintaro type plaintext
  done
}
[ -n "${QUINTARO_BENCH_IN_KEYRING:-}" ] && remember_accounts

# One start: "<wall seconds> <max RSS MiB>".
measure() {
  DISPLAY="$display" QUINTARO_QUIT_AFTER_SHOW=1 /usr/bin/time -v -o "$work/report" "$1" >/dev/null 2>&1
  local wall rss
  wall="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/report")"
  rss="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/report")"
  awk -v t="$wall" -v k="$rss" 'BEGIN { n = split(t, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%.3f %.1f\n", s, k / 1024 }'
}

measure "$empty" >/dev/null  # warms the page cache for both
measure "$binary" >/dev/null
printf '%-4s %14s %14s %14s %14s\n' run "program (s)" "empty (s)" "program (MiB)" "empty (MiB)"
for ((i = 1; i <= runs; i++)); do
  read -r pw pm < <(measure "$binary")
  read -r ew em < <(measure "$empty")
  echo "$pw $ew $pm $em" >> "$work/all"
  printf '%-4s %14s %14s %14s %14s\n' "$i" "$pw" "$ew" "$pm" "$em"
done
# "median lowest highest" of one column.
spread() { sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'; }
read -r pw pw_lo pw_hi < <(cut -d' ' -f1 "$work/all" | spread)
read -r ew ew_lo ew_hi < <(cut -d' ' -f2 "$work/all" | spread)
read -r pm _ _ < <(cut -d' ' -f3 "$work/all" | spread)
read -r em _ _ < <(cut -d' ' -f4 "$work/all" | spread)
awk -v pw="$pw" -v pl="$pw_lo" -v ph="$pw_hi" -v ew="$ew" -v el="$ew_lo" -v eh="$ew_hi" -v pm="$pm" -v em="$em" \
    -v n="$runs" -v remember="${QUINTARO_BENCH_IN_KEYRING:+on}" 'BEGIN {
  printf "%d runs, remembering %s\n", n, remember == "on" ? "on" : "off"
  printf "program: median %.3f s (%.3f to %.3f), %.1f MiB\n", pw, pl, ph, pm
  printf "empty window: median %.3f s (%.3f to %.3f), %.1f MiB\n", ew, el, eh, em
  printf "ratio of the medians: %.2fx time, %.2fx memory\n", pw / ew, pm / em }'
