#!/usr/bin/env bash
# Boots the test machine under QEMU and judges its serial console.
#
# Usage: boot.sh KERNEL_DIR INITRAMFS WORK_DIR
#
# Two machines (VORN_MACHINE):
#   main (default): besides the scsi_debug disks made inside it,
#     - one NVMe controller per serial in VORN_NVME_SERIALS (default
#       VORNNVME0001,VORNNVME0002), each with a small raw namespace image,
#       the second one's namespace with the EUI-64 VORN_NVME_EUI64;
#     - one IDE disk (PIIX controller, serial VORNATA0001, world wide name
#       VORN_ATA_WWN) whose image starts with an MBR partition table of two
#       partitions (1 MiB + 8 MiB and 10 MiB + 10 MiB; init.sh puts a file
#       system on the first and lists the second as swap).
#   multipath: one NVM subsystem of two controllers (serial
#     VORN_NVME_MULTIPATH_SERIAL, default VORNNVMEMP01: controllers of one
#     subsystem share it) sharing one namespace, which the kernel's native
#     multipath shows once; only the nvme_multipath checks run.
#   server: booted on Debian's standard kernel (KERNEL_DIR is
#     setup.sh's kernel-amd64 folder): an ICH9 AHCI controller with two SATA
#     disks (serials VORN_SERVER_SATA_SERIALS, default T3SATA01,T3SATA02;
#     model VORN-T3-SATA; each with a world wide name) and an LSI SAS 1068
#     with two SAS disks (scsi-hd, serials T3SAS01, T3SAS02, each with a
#     world wide name, without which the adapter does not show them); one
#     disk each on an LSI 53C895A, a VMware PVSCSI, a virtio SCSI (no world
#     wide name; two more on it, one with a world wide name, one with
#     neither serial nor world wide name; one more on the 53C895A with a
#     serial only) and a MegaRAID SAS 2108 adapter; an NVMe controller (serial
#     VORN_SERVER_NVME_SERIAL, default T3NVME01) with one namespace; the PIIX
#     IDE controller of the board stays empty. Only the server checks run.
#     The same machine boots on the 6.1 and on the 6.12 series.
#   bench: the timing run's machine (bench.sh): VORN_BENCH_NVME (default 4)
#     NVMe controllers, serials VORNBENCH0001.., each with a small raw
#     namespace image, and no IDE disk; the guest is told VORN_BENCH_RUNS
#     and VORN_BENCH_PROFILE. With VORN_BENCH_SCSI=virtio, 64 SCSI disks on
#     a virtio-scsi PCI controller as well (load virtio_pci and virtio_scsi
#     rather than scsi_debug).
# Every image is made afresh for each boot.
set -euo pipefail

KERNEL_DIR=${1:?usage: boot.sh KERNEL_DIR INITRAMFS WORK_DIR}
INITRAMFS=${2:?usage: boot.sh KERNEL_DIR INITRAMFS WORK_DIR}
WORK=${3:?usage: boot.sh KERNEL_DIR INITRAMFS WORK_DIR}
SERIALS=${VORN_NVME_SERIALS:-VORNNVME0001,VORNNVME0002}
ATA_SERIAL=${VORN_ATA_SERIAL:-VORNATA0001}
ATA_WWN=${VORN_ATA_WWN:-0x5000c500a1b2c3d4}
BOOT_BUDGET=${VORN_BOOT_TIMEOUT:-150}
GROUP_BUDGET=${VORN_GROUP_TIMEOUT:-60}
BOOT_REFERENCE=${VORN_BOOT_REFERENCE:-30}
CEILING=${VORN_MACHINE_TIMEOUT:-600}
MACHINE=${VORN_MACHINE:-main}
NVME_EUI64=${VORN_NVME_EUI64:-0x7e58000000b00002}
MP_SERIAL=${VORN_NVME_MULTIPATH_SERIAL:-VORNNVMEMP01}
MP_PATHS=2
SERVER_SATA=${VORN_SERVER_SATA_SERIALS:-T3SATA01,T3SATA02}
SERVER_NVME=${VORN_SERVER_NVME_SERIAL:-T3NVME01}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/scsidebug.sh
. "$HERE/scsidebug.sh"
# shellcheck source=SCRIPTDIR/groups.sh
. "$HERE/groups.sh"
# The check groups the machine must run (groups.sh); VORN_EXPECT_GROUPS,
# the harness's own hook, names others (for a stand-in guest).
expected_groups=${VORN_EXPECT_GROUPS-$(machine_groups "$MACHINE")}

ver=$(cat "$KERNEL_DIR/VERSION")
kernel="$KERNEL_DIR/root/boot/vmlinuz-$ver"
mkdir -p "$WORK"
log="$WORK/console.log"
rm -f "$log"
# A guest that stops before its first check group is booted again, once
# (below); the second boot runs this script afresh, images included, with
# VORN_BOOT_ATTEMPT=2 and keeps the first boot's console beside its own.
attempt=${VORN_BOOT_ATTEMPT:-1}
first_log="$WORK/console-first-boot.log"
[ "$attempt" -gt 1 ] || rm -f "$first_log"

drives=()
guest=""
case $MACHINE in
main)
  i=0
  for s in ${SERIALS//,/ }; do
    img="$WORK/nvme$i.img"
    rm -f "$img"
    truncate -s 32M "$img"
    if [ "$i" -eq 1 ]; then
      # The second controller's namespace carries an EUI-64.
      drives+=(-drive "file=$img,if=none,id=nvm$i,format=raw"
               -device "nvme,serial=$s,id=nvmectl$i"
               -device "nvme-ns,drive=nvm$i,bus=nvmectl$i,nsid=1,eui64=$NVME_EUI64")
    else
      drives+=(-drive "file=$img,if=none,id=nvm$i,format=raw"
               -device "nvme,serial=$s,drive=nvm$i")
    fi
    i=$((i + 1))
  done
  # One MBR partition entry: LBA-only (CHS fields FE FF FF), type, start, count.
  le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
  mbr_entry() { printf '\\x00\\xfe\\xff\\xff\\x%02x\\xfe\\xff\\xff%s%s' "$1" "$(le32 "$2")" "$(le32 "$3")"; }
  rm -f "$WORK/ata0.img"
  truncate -s 32M "$WORK/ata0.img"
  # shellcheck disable=SC2059
  printf "$(mbr_entry 0x83 2048 16384)$(mbr_entry 0x82 20480 20480)" |
    dd of="$WORK/ata0.img" bs=1 seek=446 conv=notrunc status=none
  printf '\x55\xaa' | dd of="$WORK/ata0.img" bs=1 seek=510 conv=notrunc status=none
  drives+=(-drive "file=$WORK/ata0.img,if=none,id=ata0,format=raw"
           -device "ide-hd,drive=ata0,bus=ide.0,serial=$ATA_SERIAL,wwn=$ATA_WWN")
  guest="VORN_NVME_SERIALS=$SERIALS VORN_ATA_SERIAL=$ATA_SERIAL VORN_ATA_WWN=$ATA_WWN"
  guest+=" VORN_EXPECT_SG=$(( $(scsi_debug_luns) + 1 )) VORN_EXPECT_NVME=$i"
  ;;
multipath)
  # The namespace joins every controller of the subsystem made before it
  # (shared=on), so it comes last.
  img="$WORK/nvme-mp.img"
  rm -f "$img"
  truncate -s 32M "$img"
  drives+=(-device "nvme-subsys,id=vornsubsys,nqn=nqn.2026-12.test.vorn:multipath"
           -drive "file=$img,if=none,id=nvmmp,format=raw")
  for ((j = 0; j < MP_PATHS; j++)); do
    drives+=(-device "nvme,serial=$MP_SERIAL,subsys=vornsubsys,id=mpctrl$j")
  done
  drives+=(-device "nvme-ns,drive=nvmmp,nsid=1,shared=on,bus=mpctrl0")
  guest="VORN_NVME_SERIALS=$MP_SERIAL VORN_NVME_MULTIPATH=$MP_SERIAL:$MP_PATHS"
  guest+=" VORN_EXPECT_SG=$(scsi_debug_luns) VORN_EXPECT_NVME=1 VORN_CHECKS=nvme_multipath"
  ;;
bench)
  n=${VORN_BENCH_NVME:-4}
  serials=""
  for ((i = 0; i < n; i++)); do
    img="$WORK/nvme$i.img"
    rm -f "$img"
    truncate -s 32M "$img"
    s=$(printf 'VORNBENCH%04d' $((i + 1)))
    serials+="${serials:+,}$s"
    drives+=(-drive "file=$img,if=none,id=nvm$i,format=raw"
             -device "nvme,serial=$s,drive=nvm$i")
  done
  expect_sg=$(scsi_debug_luns)
  if [ "${VORN_BENCH_SCSI:-scsi_debug}" = virtio ]; then
    # The SCSI disks on a PCI adapter instead: one virtio-scsi controller with
    # 8 targets of 8 logical units, each a small raw image.
    drives+=(-device "virtio-scsi-pci,id=vscsi")
    for ((t = 0; t < 8; t++)); do
      for ((l = 0; l < 8; l++)); do
        img="$WORK/scsi$t-$l.img"
        rm -f "$img"
        truncate -s 4M "$img"
        drives+=(-drive "file=$img,if=none,id=vd$t-$l,format=raw"
                 -device "scsi-hd,drive=vd$t-$l,bus=vscsi.0,channel=0,scsi-id=$t,lun=$l,serial=VORNVSCSI$t$l")
      done
    done
    expect_sg=64
  fi
  guest="VORN_NVME_SERIALS=$serials VORN_EXPECT_SG=$expect_sg VORN_EXPECT_NVME=$n"
  guest+=" VORN_WAIT=${VORN_WAIT:-120} VORN_BENCH_RUNS=${VORN_BENCH_RUNS:-5}"
  guest+=" VORN_BENCH_PROFILE=${VORN_BENCH_PROFILE:-0}"
  ;;
server)
  # Debian's standard kernel (KERNEL_DIR is its folder) with the adapters
  # servers carry. Each disk a small raw image; the SATA disks' serials
  # VORN_SERVER_SATA_SERIALS.
  disk() { # id size
    rm -f "$WORK/$1.img"
    truncate -s "$2" "$WORK/$1.img"
    drives+=(-drive "file=$WORK/$1.img,if=none,id=$1,format=raw")
  }
  # ICH9 AHCI (ahci): two SATA disks, one per port.
  drives+=(-device "ich9-ahci,id=ahci")
  i=0
  for s in ${SERVER_SATA//,/ }; do
    disk "sata$i" 32M
    drives+=(-device "ide-hd,drive=sata$i,bus=ahci.$i,serial=$s,model=VORN-T3-SATA,wwn=0x5000c500b1c2d3$((10 + i))")
    i=$((i + 1))
  done
  sg=$i
  # LSI SAS 1068 (mptsas): its disks appear only with a world wide name.
  drives+=(-device "mptsas1068,id=sas")
  for ((j = 0; j < 2; j++)); do
    disk "sas$j" 16M
    drives+=(-device "scsi-hd,drive=sas$j,bus=sas.0,scsi-id=$j,serial=T3SAS0$((j + 1)),vendor=VORNSIM,product=T3-SAS,ver=S101,wwn=0x5000c500c1d2e3$((10 + j))")
  done
  sg=$((sg + 2))
  # One disk each on the other plain adapters: LSI 53C895A (sym53c8xx),
  # VMware PVSCSI (vmw_pvscsi), virtio SCSI (virtio_scsi; its host sits
  # below a virtioN folder of the PCI function; the one disk without a
  # world wide name) and MegaRAID SAS 2108 (megaraid_sas; a virtual drive).
  # An am53c974 adapter is left out: the 6.1 kernel crashes probing it.
  plain=("lsi53c895a spi T3SPI01 0x5000c500d1d2e310" "pvscsi pv T3PV01 0x5000c500e1d2e310"
         "virtio-scsi-pci vs T3VIRT01 -" "megasas-gen2 mr T3MR01 0x5000c500f1d2e310")
  for entry in "${plain[@]}"; do
    read -r device id serial wwn <<< "$entry"
    disk "$id" 16M
    drives+=(-device "$device,id=$id")
    hd="scsi-hd,drive=$id,bus=$id.0,scsi-id=0,serial=$serial,vendor=VORNSIM,product=T3-SCSI,ver=S201"
    [ "$wwn" = - ] || hd+=",wwn=$wwn"
    drives+=(-device "$hd")
    sg=$((sg + 1))
  done
  # More disks on the virtio SCSI and the LSI 53C895A adapters, so that each
  # identity a disk there can carry is met: on the virtio one a disk with a
  # world wide name and one with neither a serial nor a world wide name, on
  # the 53C895A one a disk with a serial only. Each has a size of its own
  # (a disk without a world wide name is known by its capacity).
  more=("vs 1 T3VIRT02 0x5000c500a1d2e311 20M" "vs 2 - - 24M" "spi 1 T3SPI02 - 12M")
  for entry in "${more[@]}"; do
    read -r bus target serial wwn size <<< "$entry"
    disk "$bus$target" "$size"
    hd="scsi-hd,drive=$bus$target,bus=$bus.0,scsi-id=$target,vendor=VORNSIM,product=T3-SCSI,ver=S201"
    [ "$serial" = - ] || hd+=",serial=$serial"
    [ "$wwn" = - ] || hd+=",wwn=$wwn"
    drives+=(-device "$hd")
    sg=$((sg + 1))
  done
  # An NVMe controller (nvme) with one namespace.
  disk nvme0 16M
  drives+=(-device "nvme,serial=$SERVER_NVME,drive=nvme0")
  guest="VORN_EXPECT_SG=$sg VORN_EXPECT_NVME=1 VORN_CHECKS=server VORN_SERVER_SATA_SERIALS=$SERVER_SATA"
  guest+=" VORN_SERVER_NVME_SERIAL=$SERVER_NVME VORN_WAIT=60"
  ;;
*)
  echo "boot: unknown machine '$MACHINE' (main, multipath, server or bench)"
  exit 1
  ;;
esac

# Plain emulation by default: nested KVM on some build hosts boots the guest
# and then stops it with an emulation failure. VORN_QEMU_ACCEL=kvm asks for
# KVM where it is known to work.
accel=${VORN_QEMU_ACCEL:-tcg}
# The harness's own hook: the named check group never ends (to see the
# budget stop the machine).
[ -z "${VORN_KERNEL_HANG_GROUP:-}" ] || guest+=" VORN_KERNEL_HANG_GROUP=$VORN_KERNEL_HANG_GROUP"
# no_timer_check: at boot the kernel checks that the timer interrupt reaches
# it through the IO-APIC within a few ticks and panics when it does not
# ("IO-APIC + timer doesn't work!"); under plain emulation on a loaded host
# those ticks can come late, which says nothing of the machine or of the
# checks. Virtual machines usually boot without that check.
cmdline="console=ttyS0 panic=-1 loglevel=4 no_timer_check $guest"

# The guest's time is judged step by step from its console: the boot (up to
# init's "vorn-init: running" line) and each check group (from its
# "kernel-group: start" line to its end line) and each stretch between them
# is a step with a budget that runs from the step's last line, so a slow
# machine passes as long as the guest keeps going (a boot that keeps
# printing, a group that keeps printing results), and a guest that stops is
# stopped within the budget of the step it stopped in, which the failure
# names. Within the checks only their own lines count (results, notes, the
# groups' lines), not the kernel's. The group budget and the machine's
# ceiling grow with the guest's own boot time, as a loaded host slows all
# of it: a boot longer than BOOT_REFERENCE seconds scales both by boot /
# BOOT_REFERENCE, at most 3 times.
start=$EPOCHSECONDS
"${VORN_QEMU:-qemu-system-x86_64}" \
  -machine pc,accel=$accel -m 1024 -smp 1 \
  -display none -monitor none -serial "file:$log" -no-reboot \
  -kernel "$kernel" -initrd "$INITRAMFS" -append "$cmdline" \
  "${drives[@]}" </dev/null &
qemu=$!
# A harness stopped from outside (CTest's time-out) takes the machine with it.
trap '[ -z "$qemu" ] || kill "$qemu" 2>/dev/null || true' EXIT
trap 'exit 143' TERM INT
scale() { # budget: the budget scaled by the boot's time, 1 to 3 times
  local scaled=$(($1 * booted / BOOT_REFERENCE))
  [ "$scaled" -le $(($1 * 3)) ] || scaled=$(($1 * 3))
  [ "$scaled" -ge "$1" ] || scaled=$1
  echo "$scaled"
}
step="the boot"
budget=$BOOT_BUDGET
ceiling=$CEILING
step_start=$start
booted=""      # seconds to the checks' start
read_lines=0   # whole console lines judged so far
overrun=""
while kill -0 "$qemu" 2>/dev/null; do
  sleep 1
  now=$EPOCHSECONDS
  # Whole lines only (the serial line writes a line a few bytes at a time),
  # each judged once; read by the shell itself, so a loaded host spends
  # little on the watch.
  fresh=()
  [ ! -f "$log" ] || mapfile -s "$read_lines" fresh < "$log"
  for line in "${fresh[@]}"; do
    [ "${line: -1}" = $'\n' ] || break
    read_lines=$((read_lines + 1))
    line=${line%$'\n'}
    line=${line%$'\r'}
    if [ -z "$booted" ]; then
      # The boot is alive while the kernel and init print.
      step_start=$now
      case $line in
        "vorn-init: running "*)
          booted=$((now - start))
          group_budget=$(scale "$GROUP_BUDGET")
          ceiling=$(scale "$CEILING")
          step="the checks' start"
          budget=$group_budget ;;
      esac
      continue
    fi
    case $line in
      "kernel-group: start "*) step="check group ${line#kernel-group: start }" ;;
      "kernel-group: end "*)
        group=${line#kernel-group: end }
        step="the step after check group ${group%% *}" ;;
      "ok "* | "FAIL "* | "# "* | "kernel-checks: "*) ;;
      *) continue ;;
    esac
    step_start=$now
  done
  if [ $((now - step_start)) -gt "$budget" ]; then
    overrun="$step ran out of its ${budget}s"
  elif [ $((now - start)) -gt "$ceiling" ]; then
    overrun="the machine ran past its ceiling of ${ceiling}s"
  fi
  if [ -n "$overrun" ]; then
    kill "$qemu" 2>/dev/null || true
    for _ in 1 2 3 4 5; do kill -0 "$qemu" 2>/dev/null || break; sleep 1; done
    kill -9 "$qemu" 2>/dev/null || true
    break
  fi
done
set +e
wait "$qemu"
rc=$?
qemu=""
set -e
elapsed=$((EPOCHSECONDS - start))

fail() {
  local second=""
  [ "$attempt" -eq 1 ] || second=" on its second boot (the first stopped before its first check, console $first_log)"
  echo "boot: FAIL: $* (after ${elapsed}s)$second; console log $log:"
  echo "---------------------------------------------------------------"
  cat "$log" 2>/dev/null || echo "(no console output)"
  echo "---------------------------------------------------------------"
  exit 1
}

# A guest that stopped before its first check group began (a kernel panic,
# a boot that stopped printing) has shown nothing of the checks: the kernel
# under emulation on a loaded host can fail on its own at boot. It is booted
# again, once, and the log says so; a second such stop fails. A panic once
# a check group has begun is the checks' to answer for and fails at once.
stopped_early=""
if [ -n "$overrun" ] && [ -z "$booted" ]; then
  stopped_early=$overrun
elif [ -s "$log" ]; then
  stopped_early=$(tr -d '\r' < "$log" | awk '/^kernel-group: start / { exit } /Kernel panic/ { print "kernel panic: " $0; exit }')
fi
if [ -n "$stopped_early" ] && [ "$attempt" -eq 1 ]; then
  mv "$log" "$first_log" 2>/dev/null || true
  echo "boot: the guest stopped before its first check ($stopped_early) ${elapsed}s after its start:" \
    "booting it again, once; the first boot's console is $first_log, its last lines:"
  tail -n 15 "$first_log" 2>/dev/null | tr -d '\r' | sed 's/^/boot:   | /'
  exec env VORN_BOOT_ATTEMPT=2 bash "$0" "$KERNEL_DIR" "$INITRAMFS" "$WORK"
fi

[ -z "$overrun" ] || fail "$overrun"
[ $rc -eq 0 ] || fail "qemu exited with status $rc"
[ -s "$log" ] || fail "no console output"
tr -d '\r' < "$log" > "$log.txt"
grep -q 'Kernel panic' "$log.txt" && fail "kernel panic"
grep -qE 'ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:' "$log.txt" && fail "sanitizer report"
grep -qE '^FAIL( |$)' "$log.txt" && fail "failed check"
# Every check group the machine names started and ended, showed at least
# one check result or its own line saying why it has none on this machine
# ("none <group>: <why>"), and no other group ran.
missing=()
for g in $expected_groups; do
  if ! grep -qxF "kernel-group: start $g" "$log.txt"; then
    missing+=("check group $g did not run")
  elif ! grep -qE "^kernel-group: end $g \(" "$log.txt"; then
    missing+=("check group $g did not end")
  elif ! grep -qE "^(ok|FAIL|none) $g: " "$log.txt"; then
    missing+=("check group $g checked nothing and said no reason")
  fi
done
for g in $(sed -n 's/^kernel-group: start //p' "$log.txt"); do
  case " $expected_groups " in
    *" $g "*) ;;
    *) missing+=("check group $g ran but the $MACHINE machine does not list it (groups.sh)") ;;
  esac
done
[ "${#missing[@]}" -eq 0 ] || fail "$(IFS=';'; echo "${missing[*]}" | sed 's/;/; /g')"
verdict=$(grep -E '^VORN-KERNEL-RESULT: ' "$log.txt" | tail -n1 || true)
[ -n "$verdict" ] || fail "no VORN-KERNEL-RESULT line"
[ "$verdict" = "VORN-KERNEL-RESULT: PASS" ] || fail "${verdict#VORN-KERNEL-RESULT: }"
grep -E '^(ok|#) ' "$log.txt" || true
summary=$(grep -E '^kernel-checks: [0-9]+ passed, [0-9]+ failed' "$log.txt" | tail -n1 || true)
second=""
[ "$attempt" -eq 1 ] || second=" on its second boot"
echo "boot: $MACHINE machine PASS in ${elapsed}s${second}${summary:+ ($summary)}"
# The boot's time and the longest group's (the guest's own count), beside
# their budgets.
longest=$(awk '/^kernel-group: end / { ms = substr($4, 2) + 0; if (ms >= max) { max = ms; name = $3 } }
               END { if (name != "") printf "%s %.0fs", name, max / 1000 }' "$log.txt")
echo "boot: boot ${booted:-?}s (budget ${BOOT_BUDGET}s from its last line); longest check group ${longest:-none}" \
  "(budget ${group_budget:-$GROUP_BUDGET}s from its last line); machine ${elapsed}s of its ceiling ${ceiling}s"
