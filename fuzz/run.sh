#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for a few seconds, starting from its seed corpus in fuzz/corpus/<name>.
#
#   fuzz/run.sh [seconds per harness, default 10] [harness names...]
#
# Inputs the fuzzer finds interesting go to build-fuzz/corpus/<name> (kept between runs, never
# into the source tree); an input that breaks a harness is written to
# build-fuzz/artifacts/<name>/ and makes the script fail. Reproduce one with
#   build-fuzz/<name> build-fuzz/artifacts/<name>/crash-...
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${QUINTARO_FUZZ_BUILD:-$root/build-fuzz}"
seconds="${1:-10}"
shift || true

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  CXX=clang++ cmake -S "$root" -B "$build" -DQUINTARO_FUZZ=ON -DQUINTARO_GUI=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
cmake --build "$build" --target fuzz_all -j"$(nproc)"

if [[ $# -gt 0 ]]; then
  names=("$@")
else
  names=()
  for source in "$here"/fuzz_*.cpp; do names+=("$(basename "$source" .cpp)"); done
fi

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# One image worker thread: the machine's cores go to the fuzzer.
export VIPS_CONCURRENCY=1

failed=()
for name in "${names[@]}"; do
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  echo "== $name: ${seconds} s"
  if ! "$build/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$here/corpus/$name" \
       >"$build/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 40 "$build/$name.log"
  else
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)" "$build/$name.log" | tr '\n' ' '
    echo
  fi
done

echo "$(( ${#names[@]} - ${#failed[@]} )) passed, ${#failed[@]} failed"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "failed: ${failed[*]} (inputs in $build/artifacts/)"
  exit 1
fi
