#!/usr/bin/env bash
# The start of `vorn discover` on a machine with nothing to find (see
# bench/emptymachine.sh), against a one-line C++ program: per program the
# median and quartiles of ROUNDS rounds (default 12) of `perf stat -r 100`,
# the rounds of all programs interleaved so that a change in the host's
# speed falls on each alike; then, with valgrind, the instructions of one
# run, and the page faults. Absolute times move with the host (on a shared
# virtual machine by a third between hours): compare programs measured in
# one run, and against the one-line program.
#   bench/startup.sh VORN [VORN...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -lt 1 ]; then
  echo "usage: bench/startup.sh VORN [VORN...]" >&2
  exit 2
fi
command -v perf >/dev/null || { echo "bench/startup.sh: needs perf" >&2; exit 2; }
rounds="${ROUNDS:-12}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '#include <iostream>\nint main() { std::cout << "hi\\n"; }\n' >"$work/oneline.cpp"
c++ -O2 -Wl,-z,now "$work/oneline.cpp" -o "$work/one-line-program"
programs=("$work/one-line-program")
for v in "$@"; do programs+=("$(realpath "$v")"); done
empty="$PWD/bench/emptymachine.sh"
for _ in $(seq "$rounds"); do
  for i in "${!programs[@]}"; do
    "$empty" perf stat -r 100 "${programs[$i]}" discover 2>&1 >/dev/null |
      awk '/seconds time elapsed/ { print $1 * 1000 }' >>"$work/times.$i"
  done
done
for i in "${!programs[@]}"; do
  name="${programs[$i]}"
  [ "$i" -gt 0 ] || name="one-line C++ program"
  faults="$("$empty" perf stat -r 20 -e page-faults "${programs[$i]}" discover 2>&1 >/dev/null |
    awk '/page-faults/ { gsub(",", "", $1); print $1 }')"
  instructions="-"
  if command -v valgrind >/dev/null; then
    instructions="$("$empty" valgrind --tool=callgrind --callgrind-out-file=/dev/null "${programs[$i]}" discover 2>&1 \
      >/dev/null | awk '/refs:/ { print $NF }')"
  fi
  sort -n "$work/times.$i" | awk -v n="$name" -v f="$faults" -v ins="$instructions" \
    '{ t[NR] = $1 } END { printf "%-40s median %5.2f ms  quartiles %5.2f-%5.2f  page faults %s  instructions %s\n",
                                n, t[int((NR + 1) / 2)], t[int(NR / 4) + 1], t[int(3 * NR / 4) + (NR % 4 == 0 ? 0 : 1)], f, ins }'
done
