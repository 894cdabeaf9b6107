#!/usr/bin/env bash
# Shows that two builds give the same bytes on every simulated machine:
# `vorn-sim MACHINE discover --json --attributes --xml` with every declared
# discovery activated, run with each build's vorn-sim, then compared.
#   scripts/sameoutput.sh BEFORE_BIN_DIR AFTER_BIN_DIR [MACHINE...]
# BIN_DIR holds vorn-sim (and the libsetup.so beside it), e.g. build-bench/bin.
# Machines default to every sim/machines/*.json. The outputs are kept in
# build-sameoutput/{before,after}/ (MACHINE.out, and MACHINE.xml: the XML
# dump). Exits 1 when any machine differs.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: $0 BEFORE_BIN_DIR AFTER_BIN_DIR [MACHINE...]" >&2; exit 2; }
before="$1"
after="$2"
shift 2
machines=("$@")
if [ "${#machines[@]}" -eq 0 ]; then
  for file in sim/machines/*.json; do machines+=("$(basename "$file" .json)"); done
fi

# Every discovery some module declared: a name no module declared is refused
# with exit status 2, so only the declared ones are kept.
activate=()
for name in $(grep -rhoE 'OPERATION_DISCOVER_[A-Z0-9_]+' projects | sort -u); do
  status=0
  "$before/vorn-sim" plain-server operations MR:0 --activate "$name" >/dev/null 2>&1 || status=$?
  [ "$status" -ne 2 ] && activate+=(--activate "$name")
done
echo "activated: $(( ${#activate[@]} / 2 )) discoveries" >&2

# Both builds read this tree's descriptions (a build finds a machine named
# alone in its own source tree).
descriptions="$PWD/sim/machines"
out="$PWD/build-sameoutput"
mkdir -p "$out/before" "$out/after" "$out/run"
before="$(cd "$before" && pwd)"
after="$(cd "$after" && pwd)"
status=0
for machine in "${machines[@]}"; do
  for side in before after; do
    bin="$before"
    [ "$side" = after ] && bin="$after"
    # --xml writes application.exe.xml into the working folder, and the
    # output names it: both sides run in one folder.
    (cd "$out/run" && rm -f application.exe.xml &&
      { "$bin/vorn-sim" "$descriptions/$machine.json" discover --json --attributes --xml "${activate[@]}" \
          >"$out/$side/$machine.out" 2>"$out/$side/$machine.err" || echo "exit $?" >>"$out/$side/$machine.out"; } &&
      mv -f application.exe.xml "$out/$side/$machine.xml" 2>/dev/null || true)
  done
  if cmp -s "$out/before/$machine.out" "$out/after/$machine.out" &&
     cmp -s "$out/before/$machine.xml" "$out/after/$machine.xml"; then
    echo "same      $machine ($(wc -c <"$out/after/$machine.out") + $(wc -c <"$out/after/$machine.xml" 2>/dev/null || echo 0) bytes)"
  else
    echo "DIFFERENT $machine"
    status=1
  fi
done
exit "$status"
