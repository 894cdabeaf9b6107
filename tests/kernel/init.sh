#!/bin/busybox sh
# /init of the real-kernel test machine. Loads the storage modules, waits for
# the devices, runs the test program and powers off. The last line it prints
# is the verdict the harness looks for:
#   VORN-KERNEL-RESULT: PASS | FAIL (<reason>)
#
# Settings come from the kernel command line (the kernel hands NAME=value
# words to init as environment):
#   VORN_NVME_SERIALS  comma-separated serials of the NVMe controllers
#   VORN_EXPECT_SG     number of SCSI generic devices to wait for
#   VORN_EXPECT_NVME   number of NVMe namespaces (/dev/nvmeXn1) to wait for
#                      (default: one per serial)
#   VORN_CHECKS        which check groups the program runs (a name filter;
#                      default all)
#   VORN_WAIT          seconds to wait for the devices (default 30); a wait
#                      that runs out fails the machine once the program ran
#
# Before the program runs, the disks get what the extent checks look for
# (where the kernel has ext2 built in, as the cloud kernel has):
# the first partition of the partitioned disk (boot.sh writes its table) an
# ext2 file system mounted at /mnt/vorn-part and again, bound, at
# /mnt/vorn-bind; its second partition is listed as swap in /etc/fstab; the
# last NVMe namespace an ext2 file system on the whole disk, mounted at
# /mnt/vorn-whole. /etc/mtab is the usual link to /proc/mounts.
/bin/busybox mkdir -p /usr/bin /usr/sbin /sbin
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
export HOME=/tmp TMPDIR=/tmp
# Sanitizer runtimes in the test program: report to the console, fail hard.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
# /run as every system has it (vorn keeps its change lock there).
mkdir -p /run
mount -t tmpfs tmpfs /run
echo 1 > /proc/sys/kernel/printk 2>/dev/null

verdict() {
  case $1 in
    FAIL*) echo "vorn-init: kernel messages:"; dmesg | tail -n 60 ;;
  esac
  echo "VORN-KERNEL-RESULT: $*"
  sync
  poweroff -f
  sleep 10
}

echo "vorn-init: kernel $(uname -r)"
while read -r name params; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086
  if ! insmod "/lib/modules/$name.ko" $params; then
    verdict "FAIL (insmod $name)"
  fi
done < /etc/vorn/modules

# Devices appear asynchronously: wait for every expected NVMe namespace and
# SCSI generic node.
nvme_count=0
[ -n "${VORN_NVME_SERIALS:-}" ] && nvme_count=$(echo "$VORN_NVME_SERIALS" | tr ',' '\n' | grep -c .)
nvme_count=${VORN_EXPECT_NVME:-$nvme_count}
wait_s=${VORN_WAIT:-30}
# A machine without the devices it was given checks less than it should:
# the checks still run (their lines say what they found), and the machine
# fails.
devices_missing=
i=0
while :; do
  sg=$(ls /sys/class/scsi_generic 2>/dev/null | grep -c .)
  nv=$(ls -d /dev/nvme[0-9]*n1 2>/dev/null | grep -c .)
  [ "$sg" -ge "${VORN_EXPECT_SG:-0}" ] && [ "$nv" -ge "$nvme_count" ] && break
  i=$((i + 1))
  if [ $i -gt $((wait_s * 10)) ]; then
    devices_missing="$sg of ${VORN_EXPECT_SG:-0} sg devices, $nv of $nvme_count NVMe namespaces after ${wait_s}s"
    echo "vorn-init: waited ${wait_s}s: $sg of ${VORN_EXPECT_SG:-0} sg devices, $nv of $nvme_count NVMe namespaces"
    break
  fi
  sleep 0.1
done
# Let the disk drivers finish attaching (block nodes, partitions scan).
sleep 0.5
echo "vorn-init: devices:" $(cd /dev && ls -d sg* nvme* sd* bsg/* 2>/dev/null)

prepare_disks() {
  ln -sf /proc/mounts /etc/mtab
  # The standard kernels build ext2 (ext4) as a module, which no machine
  # on them loads: their disks stay blank.
  if ! grep -qw ext2 /proc/filesystems; then
    echo "vorn-init: no ext2 in this kernel: no file systems made"
    return 0
  fi
  part_disk=
  for p in /sys/block/*/*1/partition; do
    [ -e "$p" ] || continue
    part_disk=$(basename "$(dirname "$(dirname "$p")")")
    first=$(basename "$(dirname "$p")")
    break
  done
  if [ -n "$part_disk" ]; then
    second=$(echo "$first" | sed 's/1$/2/')
    mkdir -p /mnt/vorn-part /mnt/vorn-bind
    if mke2fs -F "/dev/$first" >/dev/null 2>&1 && mount -t ext2 "/dev/$first" /mnt/vorn-part &&
       mount -o bind /mnt/vorn-part /mnt/vorn-bind; then
      echo "vorn-init: /dev/$first mounted at /mnt/vorn-part and /mnt/vorn-bind"
    else
      echo "vorn-init: cannot put a file system on /dev/$first"
    fi
    echo "/dev/$second swap swap defaults 0 0" > /etc/fstab
  else
    echo "vorn-init: no partitioned disk"
  fi
  whole=$(ls -d /dev/nvme[0-9]*n1 2>/dev/null | tail -n1)
  if [ -n "$whole" ]; then
    mkdir -p /mnt/vorn-whole
    if mke2fs -F "$whole" >/dev/null 2>&1 && mount -t ext2 "$whole" /mnt/vorn-whole; then
      echo "vorn-init: $whole mounted at /mnt/vorn-whole"
    else
      echo "vorn-init: cannot put a file system on $whole"
    fi
  fi
}
prepare_disks

program=$(cat /etc/vorn/program)
echo "vorn-init: running $program"
"$program" ${VORN_CHECKS:+"$VORN_CHECKS"}
rc=$?
if [ -n "$devices_missing" ]; then
  verdict "FAIL (devices missing: $devices_missing)"
elif [ $rc -eq 0 ]; then
  verdict "PASS"
else
  verdict "FAIL (exit status $rc)"
fi
