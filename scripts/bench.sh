#!/usr/bin/env bash
# Builds the benchmark optimised and without sanitizers in build-bench/ and
# runs it on the 1x, 2x and 4x simulated machines (sim/machines/big.json,
# big-x2.json, big-x4.json; rack-server alone where they are missing), then
# prints one table with the scaling and the budgets. REPS sets the
# repetitions per machine (default 3), taken in rounds with the machines in
# turn, so a shared machine's speed drifting during the run moves every
# machine's figures alike instead of the ratio between them; JOBS the
# parallel build jobs (default: the number of processors); other arguments
# name the machines to run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
reps="${REPS:-3}"
if ! [[ "$reps" =~ ^[1-9][0-9]{0,2}$ ]]; then
  echo "scripts/bench.sh: REPS takes a count from 1 to 999, not '$reps'" >&2
  exit 2
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=OFF -DVORN_TESTS=OFF >/dev/null
cmake --build build-bench -j"$jobs" --target vorn_bench

machines=("$@")
if [ "${#machines[@]}" -eq 0 ]; then
  for name in big big-x2 big-x4; do
    [ -f "sim/machines/$name.json" ] && machines+=("sim/machines/$name.json")
  done
  [ "${#machines[@]}" -gt 0 ] || machines=(rack-server)
fi

out="build-bench/figures"
mkdir -p "$out"
files=()
status=0
rm -f "$out"/*.json
for round in $(seq 1 "$reps"); do
  for machine in "${machines[@]}"; do
    name="$(basename "$machine" .json)"
    echo "vorn_bench: $name (round $round of $reps)" >&2
    build-bench/bin/vorn_bench --reps 1 --json "$machine" >"$out/$name-$round.json" || status=1
    files+=("$out/$name-$round.json")
  done
done
build-bench/bin/vorn_bench --report "${files[@]}"
exit "$status"
