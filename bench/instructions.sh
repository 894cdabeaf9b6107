#!/usr/bin/env bash
# The scaling of discovery counted in instructions, which a busy machine does
# not move the way it moves CPU time: runs `vorn-sim MACHINE discover` under
# callgrind for big and its x2 and x4 copies and prints, per machine, the
# instructions of the product's discovery (the re-enumeration less what the
# simulated devices spend answering its commands) and their ratio to big's.
# Slow (about 50 times a plain run: some minutes for big-x4).
#   bench/instructions.sh VORN_SIM [MACHINE...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -lt 1 ]; then
  echo "usage: bench/instructions.sh VORN_SIM [MACHINE...]" >&2
  exit 2
fi
sim="$(realpath "$1")"
shift
machines=("$@")
[ "${#machines[@]}" -gt 0 ] || machines=(sim/machines/big.json sim/machines/big-x2.json sim/machines/big-x4.json)
command -v valgrind >/dev/null || { echo "bench/instructions.sh: needs valgrind" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
first=""
for machine in "${machines[@]}"; do
  name="$(basename "$machine" .json)"
  description="$(realpath "$machine")"
  (cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" "$sim" "$description" \
    discover >/dev/null 2>"$work/$name.err")
  # Inclusive counts of the re-enumeration and of the simulated platform's
  # ioctl entry (where every simulated answer is made).
  read -r reenumerate answers < <(callgrind_annotate --inclusive=yes "$work/$name.out" 2>/dev/null |
    awk '/Core::Device::Reenumerate\(/ && !r { gsub(",", "", $1); r = $1 }
         /Sim::SimPlatform::Ioctl\(/ && !a { gsub(",", "", $1); a = $1 }
         END { printf "%.0f %.0f\n", r, a }')
  product=$((reenumerate - answers))
  [ -n "$first" ] || first=$product
  awk -v n="$name" -v p="$product" -v f="$first" \
    'BEGIN { printf "%-10s %14.1f M instructions  %5.2fx\n", n, p / 1e6, p / f }'
done
