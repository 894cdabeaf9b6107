#!/usr/bin/env bash
# Runs every fuzz harness of tests/fuzz with libFuzzer for SECONDS each
# (default 60), one after the other: builds them with clang in build-fuzz/
# (every module with the fuzzer's coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer), starts each from a copy of its checked-in
# corpus and the inputs found before (build-fuzz/corpus/<family>/), and
# prints the executions and findings per harness. A finding (crash-*,
# leak-*, timeout-* in build-fuzz/findings/<family>/) belongs in the
# harness's corpus folder once the fault is mended, so the test command
# replays it. JOBS sets the parallel build jobs (default 4); FUZZ_ONLY
# names the families to run (blank-separated; default all).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
jobs="${JOBS:-4}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is needed (libFuzzer)" >&2
  exit 2
fi
families="${FUZZ_ONLY:-$(sed -n 's/^set(FUZZ_FAMILIES \(.*\))$/\1/p' tests/fuzz/CMakeLists.txt)}"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_FUZZ=ON -DVORN_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ ${VORN_CMAKE_ARGS:-} >/dev/null
targets=()
for family in $families; do targets+=("vorn_fuzz_$family"); done
cmake --build build-fuzz -j"$jobs" --target "${targets[@]}"

status=0
summary=()
for family in $families; do
  corpus="build-fuzz/corpus/$family"
  findings="build-fuzz/findings/$family"
  mkdir -p "$corpus" "$findings"
  cp -n tests/fuzz/corpus/"$family"/* "$corpus"/ 2>/dev/null || true
  log="build-fuzz/findings/$family.log"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-fuzz/fuzz/"vorn_fuzz_$family" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=1
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$findings" -maxdepth 1 -type f | wc -l)
  summary+=("$family: ${runs:-?} executions, $found findings")
done
printf '%s\n' "${summary[@]}"
exit "$status"
