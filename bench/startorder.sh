#!/usr/bin/env bash
# Prints the functions of the executable that `vorn discover` runs on a
# machine with nothing to find, as callgrind lists them:
# the list host/startorder.list keeps, from which the build places those
# functions side by side at the head of the code (a few dozen pages that the
# start faults in, instead of pages all over the 2 MiB of code). Run it on
# an optimised build without sanitizers after changes to what the start
# runs; a function the list names that no longer exists is passed over.
#   bench/startorder.sh VORN > host/startorder.list
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -ne 1 ]; then
  echo "usage: bench/startorder.sh VORN > host/startorder.list" >&2
  exit 2
fi
command -v valgrind >/dev/null || { echo "bench/startorder.sh: needs valgrind" >&2; exit 2; }
vorn="$(realpath "$1")"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
bench/emptymachine.sh valgrind --tool=callgrind --demangle=no --compress-strings=no --callgrind-out-file="$out" \
  "$vorn" discover >/dev/null 2>&1
echo "# Functions of vorn that 'vorn discover' runs on a machine with nothing to find,"
echo "# as callgrind lists them: written by bench/startorder.sh."
awk -v exe="$vorn" '/^ob=/ { ob = substr($0, 4) }
     /^fn=/ && ob == exe { f = substr($0, 4); if (f ~ /^[A-Za-z0-9_.$]+$/ && !seen[f]++) print f }' "$out"
