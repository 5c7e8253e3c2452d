#!/usr/bin/env bash
# Start-up time and memory of the window next to an empty Qt window built the same way: starts
# one virtual display, then starts each program on it a few times, in turns, letting it quit as
# soon as its window is first painted, and prints the wall time and peak resident memory of each
# start and the ratio of the medians. Builds nothing.
#
# Usage: bench/startup.sh path/to/quintaro [runs]
#   the empty window is bench_empty_window beside the program (same build directory)
set -euo pipefail

binary="${1:?usage: bench/startup.sh path/to/quintaro [runs]}"
runs="${2:-5}"
empty="${EMPTY_WINDOW:-$(dirname "$binary")/bench_empty_window}"
for b in "$binary" "$empty"; do
  [ -x "$b" ] || { echo "not an executable: $b" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed (package xvfb)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 1; }

work="$(mktemp -d)"
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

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
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
pw="$(cut -d' ' -f1 "$work/all" | median)"; ew="$(cut -d' ' -f2 "$work/all" | median)"
pm="$(cut -d' ' -f3 "$work/all" | median)"; em="$(cut -d' ' -f4 "$work/all" | median)"
awk -v pw="$pw" -v ew="$ew" -v pm="$pm" -v em="$em" 'BEGIN {
  printf "median: program %.3f s, %.1f MiB; empty window %.3f s, %.1f MiB; ratio %.2fx time, %.2fx memory\n", pw, pm, ew, em, pw / ew, pm / em }'
