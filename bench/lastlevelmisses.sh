#!/usr/bin/env bash
# How a look's memory traffic grows with the machine: runs VORN_BENCH once
# in its own process (--no-fork; phases cold, cache-fill and cache) under
# callgrind's cache simulation, on SMALL and LARGE (default big and big-x4),
# both at once, and prints per phase the instructions and the data reads
# and writes that miss a last-level cache of 32 MiB (16-way, 64-byte
# lines; LL_KIB sets the size), with the ratio between the machines. The
# simulated answers are counted too. Instructions that grow linearly while
# the misses grow faster show a look whose working set outgrows the cache.
# Each phase's look is also split in three: the passes up to the
# associations (top-down), the association pass, and the passes after it
# (bottom-up, dropping what was not published again, write operations):
# a pass that finds the smaller machine's tree still in the cache and the
# larger one's gone shows a ratio far above the machines' size ratio.
# Slow (several minutes for big-x4).
#   bench/lastlevelmisses.sh VORN_BENCH [SMALL LARGE]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -lt 1 ]; then
  echo "usage: bench/lastlevelmisses.sh VORN_BENCH [SMALL LARGE]" >&2
  exit 2
fi
command -v valgrind >/dev/null || { echo "bench/lastlevelmisses.sh: needs valgrind" >&2; exit 2; }
bench="$(realpath "$1")"
small="$(realpath "${2:-sim/machines/big.json}")"
large="$(realpath "${3:-sim/machines/big-x4.json}")"
ll=$(( ${LL_KIB:-32768} * 1024 ))
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pids=()
for which in small large; do
  machine="$small"; [ "$which" = large ] && machine="$large"
  (cd "$work" && valgrind --tool=callgrind --instr-atstart=no --cache-sim=yes --I1=32768,8,64 --D1=49152,12,64 \
    --LL="$ll",16,64 --dump-before='*CandidateScope::CandidateScope*' \
    --dump-after='*CandidateScope::~CandidateScope*' --callgrind-out-file="$work/$which.%p.out" "$bench" --no-fork --phases cache "$machine" \
    >/dev/null 2>"$work/$which.err") &
  pids+=("$!")
done
for pid in "${pids[@]}"; do
  wait "$pid" || { echo "bench/lastlevelmisses.sh: a run failed" >&2; cat "$work"/*.err >&2; exit 1; }
done
# Every dump in order, as "trigger|summary": the summary line is Ir Dr Dw
# I1mr D1mr D1mw ILmr DLmr DLmw. A phase ends with the benchmark's own dump
# (a client request).
dumps() {
  local file
  for file in $(ls "$work/$1".*.out.* | awk -F. '{ print $NF " " $0 }' | sort -n | cut -d' ' -f2-); do
    printf "%s|%s\n" "$(sed -n 's/^desc: Trigger: *//p' "$file" | head -1)" "$(sed -n 's/^summary: *//p' "$file")"
  done
}
dumps small >"$work/small.dumps"
dumps large >"$work/large.dumps"
awk -F'|' -v small="$(basename "$small" .json)" -v large="$(basename "$large" .json)" '
  # file 1 is the smaller machine, file 2 the larger; per dump its
  # instructions and last-level misses (data reads and writes).
  FNR == 1 { file++ }
  {
    n[file]++; split($2, f, " ")
    trig[file, n[file]] = $1; ir[file, n[file]] = f[1]; ll[file, n[file]] = f[8] + f[9]
  }
  function row(label, ia, ib, ma, mb) {
    printf "%-22s %13.1fM %13.1fM %12d %12d %6.2fx\n", label, ia / 1e6, ib / 1e6, ma, mb, mb / (ma > 0 ? ma : 1)
  }
  END {
    printf "%-22s %14s %14s %12s %12s %7s\n", "phase", "Ir " small, "Ir " large, "LL miss", "LL miss", "ratio"
    split("cold cache-fill cache", phase, " ")
    split("to associations|associations|after them", part, "|")
    # A dump that ends at the start of an association pass closes a stretch
    # before it, one at its end the pass, and the benchmark dump the phase.
    for (w = 1; w <= 2; w++) {
      k = 1
      for (i = 1; i <= n[w]; i++) {
        p = index(trig[w, i], "dump-before") ? 1 : index(trig[w, i], "dump-after") ? 2 : 3
        sir[w, k, p] += ir[w, i]; sll[w, k, p] += ll[w, i]
        if (p == 3) k++
      }
      done[w] = k - 1
    }
    for (k = 1; k <= 3 && k <= done[1] && k <= done[2]; k++) {
      row(phase[k], sir[1, k, 1] + sir[1, k, 2] + sir[1, k, 3], sir[2, k, 1] + sir[2, k, 2] + sir[2, k, 3],
          sll[1, k, 1] + sll[1, k, 2] + sll[1, k, 3], sll[2, k, 1] + sll[2, k, 2] + sll[2, k, 3])
      for (p = 1; p <= 3; p++)
        row("  " part[p], sir[1, k, p], sir[2, k, p], sll[1, k, p], sll[2, k, p])
    }
  }' "$work/small.dumps" "$work/large.dumps"
