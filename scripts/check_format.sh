#!/usr/bin/env bash
# Fails when a C++ source of ours is not as clang-format 14 writes it (.clang-format). With
# --fix, rewrites them instead. Only files git tracks are read.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$formatter" ]; then
  echo "clang-format is missing: run scripts/install_deps.sh" >&2
  exit 1
fi
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i --style=file "${sources[@]}"
  exit 0
fi
report="$(mktemp)"
trap 'rm -f "$report"' EXIT
if ! "$formatter" --dry-run --Werror --style=file "${sources[@]}" 2>"$report"; then
  # The first place in each file that differs.
  grep -o '^[^:]*:[0-9]*' "$report" | sort -u -t: -k1,1 | head -20 >&2
  echo "Some sources are not formatted: scripts/check_format.sh --fix rewrites them." >&2
  exit 1
fi
echo "Every source is formatted."
