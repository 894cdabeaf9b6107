#!/usr/bin/env bash
# The whole real-kernel test: prepare the machine, build the initramfs around
# the test program, boot the three test machines under QEMU (see boot.sh) and
# judge their consoles.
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

# The main machine, then the one with a multipath NVM subsystem (both on the
# cloud kernel).
VORN_MACHINE=main bash "$HERE/boot.sh" "$WORK/cache/kernel" "$WORK/initramfs.cpio.gz" "$WORK/boot"
VORN_MACHINE=multipath bash "$HERE/boot.sh" "$WORK/cache/kernel" "$WORK/initramfs.cpio.gz" "$WORK/boot-multipath"
# The server machine: Debian's standard kernel with the drivers of server
# storage adapters, the PCI id database and lsblk.
VORN_KERNEL_MODULES="scsi_common scsi_mod sg sd_mod libata ahci ata_piix mptsas" \
VORN_PCI_IDS="$WORK/cache/pci.ids" VORN_INITRAMFS_EXTRA="lsblk" \
  bash "$HERE/mkinitramfs.sh" "$WORK/cache/kernel-amd64" "$PROGRAM" "$WORK/initramfs-server.cpio.gz"
VORN_MACHINE=server bash "$HERE/boot.sh" "$WORK/cache/kernel-amd64" "$WORK/initramfs-server.cpio.gz" "$WORK/boot-server"
t_boot=$(date +%s)
echo "run: setup $((t_setup - start))s, initramfs $((t_initramfs - t_setup))s, boot $((t_boot - t_initramfs))s"
