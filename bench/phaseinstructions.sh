#!/usr/bin/env bash
# The product's instructions in each phase of one benchmark run, which a
# busy machine does not move the way it moves CPU time: runs VORN_BENCH
# (one repetition, phases cold, warm, cache-fill and cache) under callgrind,
# each phase its own dump (the benchmark marks them), and prints per phase
# the instructions of the run whose heap gauge is off, less what the
# simulated devices spend answering (the platform's ioctl entry, inclusive).
# Two builds compare phase by phase; slow (some minutes for big).
#   bench/phaseinstructions.sh VORN_BENCH [MACHINE]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -lt 1 ]; then
  echo "usage: bench/phaseinstructions.sh VORN_BENCH [MACHINE]" >&2
  exit 2
fi
bench="$(realpath "$1")"
machine="$(realpath "${2:-sim/machines/big.json}")"
command -v valgrind >/dev/null || { echo "bench/phaseinstructions.sh: needs valgrind" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$work/cg.%p.out" "$bench" \
  --reps 1 --phases warm,cache "$machine" >/dev/null 2>"$work/valgrind.err")
# The first child is the run with the heap gauge off (the timed one): the
# one whose first dump was written first (process ids may wrap between the
# two).
first="$(cd "$work" && ls -tr -- cg.*.out.1 2>/dev/null | head -1 | sed -n 's/^cg\.\([0-9]*\)\.out\.1$/\1/p')"
if [ -z "$first" ]; then
  echo "bench/phaseinstructions.sh: no phase was dumped (a benchmark built without valgrind/callgrind.h?)" >&2
  exit 1
fi
phase=1
for name in cold warm cache-fill cache; do
  dump="$work/cg.$first.out.$phase"
  [ -f "$dump" ] || break
  total="$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$dump" | head -1)"
  answers="$(callgrind_annotate --inclusive=yes "$dump" 2>/dev/null |
    awk '/Sim::SimPlatform::Ioctl\(/ && !done { gsub(",", "", $1); print $1; done = 1 }')"
  awk -v n="$name" -v t="$total" -v a="${answers:-0}" \
    'BEGIN { printf "%-10s %8.1f M instructions (simulated answers %6.1f M apart)\n", n, (t - a) / 1e6, a / 1e6 }'
  phase=$((phase + 1))
done
