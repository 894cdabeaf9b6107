#!/usr/bin/env bash
# Whether two builds of vorn-sim tell every simulated machine the same:
# for each machine of sim/machines, `discover --json --attributes --xml`
# with every discover and read operation a module declares activated, its
# standard output, standard error, exit status and the XML dump, byte for
# byte. Prints one line per machine and exits 1 when any differs.
#   bench/sameoutput.sh BEFORE_VORN_SIM AFTER_VORN_SIM [MACHINE...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -lt 2 ]; then
  echo "usage: bench/sameoutput.sh BEFORE_VORN_SIM AFTER_VORN_SIM [MACHINE...]" >&2
  exit 2
fi
before="$(realpath "$1")"
after="$(realpath "$2")"
shift 2
machines=()
for file in "$@"; do
  machines+=("$(realpath "$file")")
done
if [ "${#machines[@]}" -eq 0 ]; then
  for file in sim/machines/*.json; do
    machines+=("$(realpath "$file")")
  done
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Every discover and read operation name the sources mention that a module
# declares (a name no module declared is refused with exit status 2).
activate=()
for name in $(grep -rhoE 'OPERATION_(DISCOVER|READ)_[A-Z0-9_]+' projects --include='*.h' --include='*.cpp' | sort -u); do
  mkdir -p "$work/probe"
  status=0
  (cd "$work/probe" && "$after" rack-server discover --activate "$name" >/dev/null 2>&1) || status=$?
  [ "$status" -ne 2 ] && activate+=(--activate "$name")
done
echo "activated: $(( ${#activate[@]} / 2 )) operations" >&2

# Both builds run in one folder (the dump's path is part of the output),
# and what they wrote is moved aside afterwards.
run() {
  local binary="$1" machine="$2" into="$3"
  rm -rf "$work/run"
  mkdir -p "$work/run" "$(dirname "$into")"
  local status=0
  (cd "$work/run" && "$binary" "$machine" discover --json --attributes --xml "${activate[@]}" >stdout 2>stderr) || status=$?
  echo "$status" >"$work/run/status"
  mv "$work/run" "$into"
}

different=0
for machine in "${machines[@]}"; do
  name="$(basename "$machine" .json)"
  run "$before" "$machine" "$work/before/$name"
  run "$after" "$machine" "$work/after/$name"
  if diff -r "$work/before/$name" "$work/after/$name" >"$work/$name.diff"; then
    echo "same       $name ($(wc -c <"$work/after/$name/stdout") bytes, exit $(cat "$work/after/$name/status"))"
  else
    echo "DIFFERENT  $name"
    head -20 "$work/$name.diff"
    different=1
  fi
done
exit "$different"
