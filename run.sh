#!/usr/bin/env bash
# Installs what is missing, builds Quintaro and starts its window.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install_deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quintaro -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Start the window under a virtual display with:" >&2
  echo "  xvfb-run -a -s '-screen 0 1600x1000x24' build/quintaro" >&2
  exit 1
fi
exec build/quintaro "$@"
