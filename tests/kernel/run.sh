#!/usr/bin/env bash
# The whole real-kernel test: prepare the machine, build the initramfs around
# the test program, boot the test machines under QEMU (see boot.sh: main and
# multipath on the cloud kernel, server on the standard kernels of the 6.1
# and of the 6.12 series) and judge their consoles.
#
# Usage: run.sh [--strict] PROGRAM WORK_DIR
#   PROGRAM   the test program to run inside the test machine
#   WORK_DIR  cache and scratch folder (the kernel is kept in WORK_DIR/cache)
#   --strict  a machine that cannot run the test is a failure, not a skip
#
# Exit status: 0 pass, 1 fail, 77 skipped (see setup.sh).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
strict=0
if [ "${1:-}" = --strict ]; then strict=1; shift; fi
PROGRAM=${1:?usage: run.sh [--strict] PROGRAM WORK_DIR}
WORK=${2:?usage: run.sh [--strict] PROGRAM WORK_DIR}
mkdir -p "$WORK"

start=$(date +%s)
set +e
bash "$HERE/setup.sh" "$WORK/cache"
rc=$?
set -e
if [ $rc -eq 77 ] && [ $strict -eq 1 ]; then
  echo "run: this machine cannot run the real-kernel tests (strict mode)"
  exit 1
fi
[ $rc -eq 0 ] || exit $rc
t_setup=$(date +%s)

bash "$HERE/mkinitramfs.sh" "$WORK/cache/kernel" "$PROGRAM" "$WORK/initramfs.cpio.gz"
t_initramfs=$(date +%s)

# Each machine's output is kept aside and every machine boots even when an
# earlier one failed; the failing machines' verdicts and failed checks are
# printed first, so the head of a long log names what failed.
out="$WORK/machines"
rm -rf "$out"
mkdir -p "$out"
failed=()
machines=()
times=""
boot_machine() {
  local name=$1 begin rc=0
  shift
  machines+=("$name")
  begin=$(date +%s)
  "$@" >"$out/$name.log" 2>&1 || rc=$?
  times+="${times:+, }$name $(( $(date +%s) - begin ))s"
  [ $rc -eq 0 ] || failed+=("$name")
}

# The main machine, then the one with a multipath NVM subsystem (both on the
# cloud kernel).
boot_machine main env VORN_MACHINE=main bash "$HERE/boot.sh" "$WORK/cache/kernel" "$WORK/initramfs.cpio.gz" "$WORK/boot"
boot_machine multipath env VORN_MACHINE=multipath \
  bash "$HERE/boot.sh" "$WORK/cache/kernel" "$WORK/initramfs.cpio.gz" "$WORK/boot-multipath"
# The server machine: Debian's standard kernel with the drivers of server
# storage adapters and of NVMe, the PCI id database and lsblk; once on the
# 6.1 series and once on the 6.12 one (modules built into a kernel, virtio_pci
# on 6.12, are left out of its initramfs).
server_machine() { # name kernel-folder
  VORN_KERNEL_MODULES="scsi_common scsi_mod sg sd_mod libata ahci ata_piix mptsas sym53c8xx vmw_pvscsi virtio_pci virtio_scsi megaraid_sas nvme" \
  VORN_PCI_IDS="$WORK/cache/pci.ids" VORN_INITRAMFS_EXTRA="lsblk" \
    bash "$HERE/mkinitramfs.sh" "$2" "$PROGRAM" "$WORK/initramfs-$1.cpio.gz"
  boot_machine "$1" env VORN_MACHINE=server \
    bash "$HERE/boot.sh" "$2" "$WORK/initramfs-$1.cpio.gz" "$WORK/boot-$1"
}
server_machine server "$WORK/cache/kernel-amd64"
server_machine server-6.12 "$WORK/cache/kernel-amd64-6.12"
t_boot=$(date +%s)

for name in "${failed[@]}"; do
  echo "run: the $name machine FAILED:"
  grep -E '^boot: FAIL' "$out/$name.log" || true
  grep -E '^FAIL( |$)' "$out/$name.log" || true
done
for name in "${machines[@]}"; do
  echo "run: --- the $name machine ---"
  cat "$out/$name.log"
done
echo "run: setup $((t_setup - start))s, initramfs $((t_initramfs - t_setup))s, boot $((t_boot - t_initramfs))s ($times)"
[ "${#failed[@]}" -eq 0 ] || { echo "run: failed machines: ${failed[*]}"; exit 1; }
