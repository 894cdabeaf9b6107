#!/usr/bin/env bash
# Two builds of the benchmark side by side on one machine: runs BEFORE and
# AFTER (vorn_bench binaries, e.g. build-bench/bin/vorn_bench of two
# worktrees) alternately, one repetition each, ROUNDS times (default 5),
# then prints each phase's product CPU and memory after against before:
# the ratio of the medians, and the median of each round's own ratio.
# Absolute times on a shared machine move with its load; alternating puts
# both builds under the same load, and a round's two runs follow each other.
#   bench/sidebyside.sh BEFORE AFTER [MACHINE] [vorn_bench options...]
set -euo pipefail
if [ "$#" -lt 2 ]; then
  echo "usage: bench/sidebyside.sh BEFORE AFTER [MACHINE] [vorn_bench options...]" >&2
  exit 2
fi
before="$1"
after="$2"
shift 2
machine="${1:-sim/machines/big.json}"
[ "$#" -gt 0 ] && shift
rounds="${ROUNDS:-5}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
befores=()
afters=()
for round in $(seq 1 "$rounds"); do
  echo "side by side: round $round of $rounds" >&2
  "$before" --reps 1 --json "$@" "$machine" >"$out/before-$round.json"
  "$after" --reps 1 --json "$@" "$machine" >"$out/after-$round.json"
  befores+=("$out/before-$round.json")
  afters+=("$out/after-$round.json")
done
"$after" --compare "${befores[@]}" -- "${afters[@]}"
