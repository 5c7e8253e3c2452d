#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a plain build and a build
# with AddressSanitizer and UndefinedBehaviorSanitizer; then the core (no window) and its tests
# once more with ThreadSanitizer, for the networks that publish side by side.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install_deps.sh
scripts/check_format.sh
jobs="$(nproc)"

run_suite() {
  local dir="$1"; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" ${CTEST_EXCLUDE:+-E "$CTEST_EXCLUDE"})
}

echo "== plain build =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
# Qt and fontconfig keep process-lifetime caches that LeakSanitizer would report.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DQUINTARO_SANITIZE=ON
unset ASAN_OPTIONS UBSAN_OPTIONS
echo "== ThreadSanitizer build of the core =="
# libvips and its codecs synchronise through locks ThreadSanitizer cannot see (tsan.supp); the
# image conversion tests, single-threaded on our side, run in the two builds above.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tsan.supp"
CTEST_EXCLUDE='^InstagramJpeg\.' run_suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTARO_TSAN=ON -DQUINTARO_GUI=OFF -DQUINTARO_BENCH=OFF
echo "All tests passed."
