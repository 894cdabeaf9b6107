#!/usr/bin/env bash
# The time budgets boot.sh gives a machine, against a stand-in for QEMU that
# writes a guest's console at a chosen pace (no emulator, no kernel): a
# guest that is slow but keeps going passes, however long it takes in all;
# one whose boot or check group stops is stopped within that step's budget,
# and the failure names the step; a slow boot earns longer group budgets.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/kernel/root/boot"
echo test > "$tmp/kernel/VERSION"
: > "$tmp/kernel/root/boot/vmlinuz-test"
: > "$tmp/initramfs"

# The stand-in: writes the lines of $SCENARIO to the -serial file, with
# "sleep N" lines as pauses and "part TEXT" as text without its line end,
# then exits as a powered-off guest does.
cat > "$tmp/qemu" <<'FAKE'
#!/usr/bin/env bash
trap 'kill "$pause" 2>/dev/null; exit 143' TERM
while [ $# -gt 0 ]; do
  [ "$1" = -serial ] && log=${2#file:}
  shift
done
while IFS= read -r line; do
  case $line in
    "sleep "*) sleep "${line#sleep }" & pause=$!; wait "$pause" ;;
    "part "*) printf '%s' "${line#part }" >> "$log" ;;
    *) printf '%s\r\n' "$line" >> "$log" ;;
  esac
done < "$SCENARIO"
FAKE
chmod +x "$tmp/qemu"

group() { # name seconds
  printf 'kernel-group: start %s\nsleep %s\nok %s: done\nkernel-group: end %s (%s000 ms)\n' "$1" "$2" "$1" "$1" "$2"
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

failed=0
# scenario, exit status, text boot.sh must print, most seconds it may take
cases=(
  "slow 0 boot:.main.machine.PASS 30"
  "slow-boot 0 boot:.main.machine.PASS 40"
  "hung-group 1 FAIL:.check.group.beta.ran.out.of.its.4s 18"
  "hung-boot 1 FAIL:.the.boot.ran.out.of.its.12s 20"
)
for c in "${cases[@]}"; do
  read -r name want_rc want_text most <<< "$c"
  began=$(date +%s)
  rc=0
  SCENARIO="$tmp/$name" VORN_QEMU="$tmp/qemu" VORN_BOOT_TIMEOUT=12 VORN_GROUP_TIMEOUT=4 VORN_BOOT_REFERENCE=3 \
    VORN_MACHINE_TIMEOUT=60 \
    bash "$HERE/boot.sh" "$tmp/kernel" "$tmp/initramfs" "$tmp/work-$name" > "$tmp/$name.out" 2>&1 || rc=$?
  took=$(( $(date +%s) - began ))
  if [ "$rc" -ne "$want_rc" ] || ! grep -q "$want_text" "$tmp/$name.out" || [ "$took" -gt "$most" ]; then
    echo "FAIL $name: exit $rc (want $want_rc), ${took}s (at most ${most}s), want '${want_text//./ }' in:"
    cat "$tmp/$name.out"
    failed=1
  else
    echo "ok $name: exit $rc in ${took}s"; grep "^boot:" "$tmp/$name.out"
  fi
done
exit $failed
