#!/usr/bin/env bash
# The judgement boot.sh gives a machine, against a stand-in for QEMU that
# writes a guest's console at a chosen pace (no emulator, no kernel): a
# guest that is slow but keeps going passes, however long it takes in all
# (a boot or a check group that keeps printing is alive: its budget runs
# from its last line); one whose boot or check group stops is stopped
# within that step's budget, and the failure names the step; a slow boot
# earns longer group budgets and a higher ceiling; a machine whose listed
# check groups did not all start and end, or whose group showed neither a
# check result nor its own line saying why it has none, or that ran one
# its list does not name, fails, naming the group.
#
# Usage: budget_test.sh [KERNEL_PROBE]  (with the probe: a filter that
# matches no check group fails it, in words)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
PROBE=${1:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/kernel/root/boot"
echo test > "$tmp/kernel/VERSION"
: > "$tmp/kernel/root/boot/vmlinuz-test"
: > "$tmp/initramfs"

# The stand-in: writes the lines of $SCENARIO to the -serial file, with
# "sleep N" lines as pauses and "part TEXT" as text without its line end,
# then exits as a powered-off guest does (or as QEMU does after a panic
# under -no-reboot). Each start is counted in $SCENARIO.boots; the Nth
# start plays $SCENARIO.N where there is one.
cat > "$tmp/qemu" <<'FAKE'
#!/usr/bin/env bash
trap 'kill "$pause" 2>/dev/null; exit 143' TERM
while [ $# -gt 0 ]; do
  [ "$1" = -serial ] && log=${2#file:}
  shift
done
# (the shell's own read and echo: a command started on a loaded host would
# delay the guest's first line)
boots=0
[ ! -f "$SCENARIO.boots" ] || read -r boots < "$SCENARIO.boots"
boots=$((boots + 1))
echo "$boots" > "$SCENARIO.boots"
play=$SCENARIO
[ ! -f "$SCENARIO.$boots" ] || play=$SCENARIO.$boots
while IFS= read -r line; do
  case $line in
    "sleep "*) sleep "${line#sleep }" & pause=$!; wait "$pause" ;;
    "part "*) printf '%s' "${line#part }" >> "$log" ;;
    *) printf '%s\r\n' "$line" >> "$log" ;;
  esac
done < "$play"
FAKE
chmod +x "$tmp/qemu"

group() { # name seconds
  printf 'kernel-group: start %s\nsleep %s\nok %s: done\nkernel-group: end %s (%s000 ms)\n' "$1" "$2" "$1" "$1" "$2"
}
# A group that prints a result every second for N seconds.
busy_group() { # name seconds
  printf 'kernel-group: start %s\n' "$1"
  for ((s = 0; s < $2; s++)); do printf 'sleep 1\nok %s: step %s\n' "$1" "$s"; done
  printf 'kernel-group: end %s (%s000 ms)\n' "$1" "$2"
}
boot_lines() { printf 'sleep 1\nvorn-init: kernel test\nvorn-init: running /vorn/kernel_probe\n'; }
end_lines() { printf 'kernel-checks: 4 passed, 0 failed\nVORN-KERNEL-RESULT: PASS\n'; }

# Four groups of 2 s each under a 4 s group budget: 9 s in all.
{ boot_lines; group alpha 2; group beta 2; group gamma 2; group delta 2; end_lines; } > "$tmp/slow"
# The second group never ends (its start line reaches the console in two
# pieces, as a serial line does).
{ boot_lines; group alpha 1; printf 'part kernel-group: start be\nsleep 2\nta\nsleep 600\n'; } > "$tmp/hung-group"
# A boot of 8 s, more than twice the reference: groups get twice the budget.
{ printf 'sleep 8\n'; boot_lines; group alpha 7; end_lines; } > "$tmp/slow-boot"
# The kernel never hands over to the checks.
printf 'sleep 1\nvorn-init: kernel test\nsleep 600\n' > "$tmp/hung-boot"
# A group that prints a result every second for 9 s, past its 4 s budget.
{ boot_lines; busy_group alpha 9; group beta 1; end_lines; } > "$tmp/busy-group"
# A group that prints for 3 s and then stops: stopped 4 s after its last line.
{ boot_lines; group alpha 1; printf 'kernel-group: start beta\n'; printf 'sleep 1\nok beta: step\n%.0s' 1 2 3;
  printf 'sleep 600\n'; } > "$tmp/stalled-group"
# A boot that prints a line every 2 s for 16 s, past its 12 s budget.
{ for ((s = 0; s < 8; s++)); do printf 'sleep 2\n[ %s.0] kernel line\n' "$s"; done; boot_lines; group alpha 1;
  end_lines; } > "$tmp/chatty-boot"
# A boot of 8 s under a ceiling of 20 s, then 14 s of groups: the ceiling
# grows with the boot as the group budget does.
{ printf 'sleep 8\n'; boot_lines; group alpha 7; group beta 7; end_lines; } > "$tmp/slow-boot-ceiling"
# A listed group that never starts (a wrong filter, a renamed group).
{ boot_lines; group alpha 1; group beta 1; end_lines; } > "$tmp/missing-group"
# A group that starts and never ends, though the program ends with a pass.
{ boot_lines; group alpha 1; printf 'kernel-group: start beta\nok beta: one\n'; end_lines; } > "$tmp/unended-group"
# A group that checks nothing: a note is no reason.
{ boot_lines; group alpha 1; printf 'kernel-group: start beta\n# beta: no ATA disk in this machine\n';
  printf 'ok betamax: not its result\nkernel-group: end beta (1 ms)\n'; end_lines; } > "$tmp/empty-group"
# A group that says why it has no check on this machine.
{ boot_lines; group alpha 1; printf 'kernel-group: start beta\nnone beta: not the server machine\n';
  printf 'kernel-group: end beta (1 ms)\n'; end_lines; } > "$tmp/reasoned-group"
# A group the machine's list does not name.
{ boot_lines; group alpha 1; group beta 1; group gamma 1; group omega 1; end_lines; } > "$tmp/unlisted-group"
# The kernel's timer check failing at boot on a slow host, as QEMU shows it
# (it exits at once: panic=-1 under -no-reboot).
panic_lines() {
  printf 'sleep 1
[    1.8] ..MP-BIOS bug: 8254 timer not connected to IO-APIC
'
  printf "[    2.1] Kernel panic - not syncing: IO-APIC + timer doesn't work!  Boot with apic=debug\n"
}
# A guest that panics at boot, then boots and passes.
panic_lines > "$tmp/panic-once.1"
{ boot_lines; group alpha 1; end_lines; } > "$tmp/panic-once"
# A guest that panics at boot every time.
panic_lines > "$tmp/panic-twice"
# A guest that panics at boot, then stops printing on its second boot.
panic_lines > "$tmp/panic-then-hung"
printf 'sleep 1\nvorn-init: kernel test\nsleep 600\n' > "$tmp/panic-then-hung.2"
# A guest whose kernel panics once its checks have begun: never booted again.
{ boot_lines; printf 'kernel-group: start alpha\nok alpha: one\n'; panic_lines; } > "$tmp/panic-in-checks"
# A guest that panics between two check groups: never booted again either.
{ boot_lines; group alpha 1; panic_lines; } > "$tmp/panic-between-groups"

failed=0
# scenario, exit status, text boot.sh must print, most seconds it may take
# (its last boot), the machine's ceiling, the check groups it must run, the
# boots the stand-in saw (a guest that stops before its first check group
# is booted again, once)
cases=(
  "slow 0 boot:.main.machine.PASS 30 60 alpha,beta,gamma,delta 1"
  "slow-boot 0 boot:.main.machine.PASS 40 60 alpha 1"
  "hung-group 1 FAIL:.check.group.beta.ran.out.of.its.4s 22 60 alpha,beta 1"
  "hung-boot 1 FAIL:.the.boot.ran.out.of.its.12s.(after.[0-9]*s).on.its.second.boot 24 60 alpha 2"
  "busy-group 0 boot:.main.machine.PASS 30 60 alpha,beta 1"
  "stalled-group 1 FAIL:.check.group.beta.ran.out.of.its.4s 20 60 alpha,beta 1"
  "chatty-boot 0 boot:.main.machine.PASS 40 60 alpha 1"
  "slow-boot-ceiling 0 boot:.main.machine.PASS 45 20 alpha,beta 1"
  "missing-group 1 FAIL:.check.group.gamma.did.not.run 20 60 alpha,beta,gamma 1"
  "unended-group 1 FAIL:.check.group.beta.did.not.end 20 60 alpha,beta 1"
  "empty-group 1 FAIL:.check.group.beta.checked.nothing.and.said.no.reason 20 60 alpha,beta 1"
  "reasoned-group 0 boot:.main.machine.PASS 20 60 alpha,beta 1"
  "unlisted-group 1 FAIL:.check.group.omega.ran.but.the.main.machine.does.not.list.it 20 60 alpha,beta,gamma 1"
)
# The boots again, run after the others: side by side with them, they
# would load a busy host enough to stretch the others' boots past their
# reference.
again=(
  "panic-once 0 kernel.panic:.*IO-APIC.+.timer.*booting.it.again,.once 20 60 alpha 2"
  "panic-twice 1 FAIL:.kernel.panic.(after.[0-9]*s).on.its.second.boot 20 60 alpha 2"
  "panic-then-hung 1 FAIL:.the.boot.ran.out.of.its.12s.(after.[0-9]*s).on.its.second.boot 24 60 alpha 2"
  "panic-in-checks 1 FAIL:.kernel.panic.(after.[0-9]*s);.console 20 60 alpha 1"
  "panic-between-groups 1 FAIL:.kernel.panic.(after.[0-9]*s);.console 20 60 alpha,beta 1"
)
# The scenarios mostly wait: they run side by side.
run_side_by_side() { # case...
  local c name want_rc want_text most ceiling groups want_boots
  for c in "$@"; do
    read -r name want_rc want_text most ceiling groups want_boots <<< "$c"
    (
      began=$(date +%s)
      rc=0
      SCENARIO="$tmp/$name" VORN_QEMU="$tmp/qemu" VORN_BOOT_TIMEOUT=12 VORN_GROUP_TIMEOUT=4 VORN_BOOT_REFERENCE=3 \
        VORN_MACHINE_TIMEOUT=$ceiling VORN_EXPECT_GROUPS=${groups//,/ } \
        bash "$HERE/boot.sh" "$tmp/kernel" "$tmp/initramfs" "$tmp/work-$name" > "$tmp/$name.out" 2>&1 || rc=$?
      echo "$rc $(( $(date +%s) - began ))" > "$tmp/$name.result"
    ) &
  done
  wait
}
run_side_by_side "${cases[@]}"
run_side_by_side "${again[@]}"
for c in "${cases[@]}" "${again[@]}"; do
  read -r name want_rc want_text most ceiling groups want_boots <<< "$c"
  read -r rc wall < "$tmp/$name.result"
  boots=$(cat "$tmp/$name.boots" 2>/dev/null || echo 0)
  # The machine's own time, from QEMU's start to its end (boot.sh's "PASS
  # in Ns" or "(after Ns)"); the images made before it are not the guest's.
  took=$(sed -nE 's/^boot: .*(PASS in |\(after )([0-9]+)s.*/\2/p' "$tmp/$name.out" | head -n1)
  if [ "$rc" -ne "$want_rc" ] || ! grep -q "$want_text" "$tmp/$name.out" || [ -z "$took" ] ||
     [ "$took" -gt "$most" ] || [ "$boots" -ne "$want_boots" ]; then
    echo "FAIL $name: exit $rc (want $want_rc), ${took:-?}s (at most ${most}s; ${wall}s in all), booted $boots" \
      "times (want $want_boots), want '${want_text//./ }' in:"
    cat "$tmp/$name.out"
    failed=1
  else
    echo "ok $name: exit $rc, the machine ${took}s (${wall}s in all), booted $boots times"; grep "^boot:" "$tmp/$name.out"
  fi
done

# The probe itself: a filter that matches no check group runs nothing and
# fails, in words.
if [ -n "$PROBE" ]; then
  rc=0
  "$PROBE" nosuch_group > "$tmp/probe.out" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ] || ! grep -q "no check group matches 'nosuch_group'" "$tmp/probe.out"; then
    echo "FAIL probe: 'kernel_probe nosuch_group' exits $rc, want a failure naming the filter:"
    cat "$tmp/probe.out"
    failed=1
  else
    echo "ok probe: a filter matching no check group fails: $(tail -n1 "$tmp/probe.out")"
  fi
fi
exit $failed
