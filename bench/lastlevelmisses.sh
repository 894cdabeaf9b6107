#!/usr/bin/env bash
# How a look's memory traffic grows with the machine: runs VORN_BENCH once
# in its own process (--no-fork; phases cold, cache-fill and cache) under
# callgrind's cache simulation, on SMALL and LARGE (default big and big-x4),
# both at once, and prints per phase the instructions and the data reads
# and writes that miss a last-level cache of 32 MiB (16-way, 64-byte
# lines; LL_KIB sets the size), with the ratio between the machines. The
# simulated answers are counted too. Instructions that grow linearly while
# the misses grow faster show a look whose working set outgrows the cache.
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
    --LL="$ll",16,64 --callgrind-out-file="$work/$which.%p.out" "$bench" --no-fork --phases cache "$machine" \
    >/dev/null 2>"$work/$which.err") &
  pids+=("$!")
done
for pid in "${pids[@]}"; do
  wait "$pid" || { echo "bench/lastlevelmisses.sh: a run failed" >&2; cat "$work"/*.err >&2; exit 1; }
done
# The summary line of a phase's dump: Ir Dr Dw I1mr D1mr D1mw ILmr DLmr DLmw.
summary() { sed -n 's/^summary: *//p' "$(ls "$work/$1".*.out."$2" | head -1)"; }
printf "%-10s %14s %14s %12s %12s %7s\n" phase "Ir $(basename "$small" .json)" "Ir $(basename "$large" .json)" \
  "LL miss" "LL miss" ratio
phase=1
for name in cold cache-fill cache; do
  ls "$work"/small.*.out."$phase" >/dev/null 2>&1 || break
  read -r -a a <<<"$(summary small "$phase")"
  read -r -a b <<<"$(summary large "$phase")"
  awk -v n="$name" -v ia="${a[0]}" -v ib="${b[0]}" -v ma="$(( a[7] + a[8] ))" -v mb="$(( b[7] + b[8] ))" \
    'BEGIN { printf "%-10s %13.1fM %13.1fM %12d %12d %6.2fx\n", n, ia / 1e6, ib / 1e6, ma, mb, mb / ma }'
  phase=$((phase + 1))
done
