#!/usr/bin/env bash
# The real-kernel timing run: boots one QEMU machine with 64 scsi_debug
# logical units and 4 NVMe controllers and times, inside it, `vorn discover`
# against the peer tools `lsscsi -g`, `nvme list` and `lsblk` run one after
# the other (one peer run), one warm-up run each and then 5 runs each,
# alternating. Prints what each tool found, both medians, their ratio and
# whether `vorn discover` is no slower than the peers.
#
# Not a test: no CTest entry, and a missed budget is reported, not failed.
#
# Usage: tests/kernel/bench.sh [WORK_DIR]
#   WORK_DIR  scratch folder (default BUILD/kernel-bench); the kernel is kept
#             in WORK_DIR/cache (setup.sh)
#
# Environment:
#   VORN_BENCH_BUILD        build folder of the vorn under test (default
#                           build-rel at the top of the source tree, configured
#                           RelWithDebInfo without tests and built when
#                           bin/vorn is missing)
#   JOBS                    parallel build jobs (default 3)
#   VORN_BENCH_RUNS         timed runs of each side (default 5)
#   VORN_BENCH_NVME         NVMe controllers (default 4)
#   VORN_SCSI_DEBUG_PARAMS  scsi_debug parameters (default
#                           "num_tgts=8 max_luns=8 dev_size_mb=16": 64 units)
#   VORN_BENCH_PROFILE      1: before the timed runs, the guest shows where one
#                           `vorn discover` spends its time (commands in its
#                           log, strace's system call summary, files opened,
#                           ioctls, the longest gaps); printed after the table
#   VORN_BENCH_SCSI         scsi_debug (default) or virtio: the 64 SCSI disks on
#                           a virtio-scsi PCI controller instead (8 targets x 8
#                           logical units): disks behind a PCI adapter rather
#                           than scsi_debug's pseudo host
#   VORN_QEMU_ACCEL         tcg (default, as the tests) or kvm
#   VORN_BOOT_TIMEOUT       seconds for the guest's boot, up to its program's
#                           start (default 300)
#   VORN_GROUP_TIMEOUT      seconds for the guest's program, which is one step
#                           (default 900)
#   VORN_MACHINE_TIMEOUT    seconds for the whole guest run (default 1200)
#
# Exit status: 0 when the run completed (budget met or not), 77 when this
# machine cannot boot the guest (see setup.sh), 1 when the run failed.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)
BUILD=${VORN_BENCH_BUILD:-$SRC/build-rel}
JOBS=${JOBS:-3}
WORK=${1:-$BUILD/kernel-bench}
export VORN_BENCH_RUNS=${VORN_BENCH_RUNS:-5}
export VORN_BENCH_NVME=${VORN_BENCH_NVME:-4}
export VORN_SCSI_DEBUG_PARAMS=${VORN_SCSI_DEBUG_PARAMS:-num_tgts=8 max_luns=8 dev_size_mb=16}
export VORN_BOOT_TIMEOUT=${VORN_BOOT_TIMEOUT:-300}
export VORN_GROUP_TIMEOUT=${VORN_GROUP_TIMEOUT:-900}
export VORN_MACHINE_TIMEOUT=${VORN_MACHINE_TIMEOUT:-1200}
export VORN_BENCH_SCSI=${VORN_BENCH_SCSI:-scsi_debug}
case $VORN_BENCH_SCSI in
  scsi_debug) ;;
  virtio) export VORN_KERNEL_MODULES=${VORN_KERNEL_MODULES:-scsi_common scsi_mod sg sd_mod virtio_pci virtio_scsi} ;;
  *) echo "kernel-bench: VORN_BENCH_SCSI is scsi_debug or virtio" >&2; exit 1 ;;
esac
BUDGET=1

say() { echo "kernel-bench: $*"; }
die() { say "$*" >&2; exit 1; }

for t in lsscsi nvme lsblk; do
  command -v "$t" >/dev/null || die "$t not found (scripts/install-deps.sh installs lsscsi; setup.sh nvme-cli)"
done

# 1. vorn, as released.
if [ ! -x "$BUILD/bin/vorn" ] || [ ! -e "$BUILD/bin/libsetup.so" ]; then
  say "building vorn in $BUILD"
  cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j"$JOBS" >/dev/null
fi
[ -x "$BUILD/bin/vorn" ] || die "no $BUILD/bin/vorn after the build"
mkdir -p "$WORK"

# 2. The kernel, the stopwatch and the guest.
set +e
bash "$HERE/setup.sh" "$WORK/cache"
rc=$?
set -e
[ $rc -eq 0 ] || exit $rc
${CXX:-c++} -std=c++17 -O2 -static -Wall -Wextra -o "$WORK/benchclock" "$HERE/benchclock.cpp" ||
  die "cannot build the stopwatch statically (needs the static C library)"
extra="lsscsi lsblk $WORK/benchclock"
if [ "${VORN_BENCH_PROFILE:-0}" = 1 ]; then
  command -v strace >/dev/null || die "VORN_BENCH_PROFILE=1 needs strace (apt-get install strace)"
  extra+=" strace"
fi
VORN_CLI="$BUILD/bin/vorn" VORN_INITRAMFS_EXTRA="$extra" \
  bash "$HERE/mkinitramfs.sh" "$WORK/cache/kernel" "$HERE/benchguest.sh" "$WORK/initramfs.cpio.gz"
VORN_MACHINE=bench bash "$HERE/boot.sh" "$WORK/cache/kernel" "$WORK/initramfs.cpio.gz" "$WORK/boot" >"$WORK/boot.log" ||
  { cat "$WORK/boot.log"; die "the guest run failed"; }
log="$WORK/boot/console.log.txt"

# 3. The table.
median_ms() {
  sed -n "s/^vorn-bench: time run [0-9]* $1 \([0-9]*\)$/\1/p" "$log" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                              printf "%.1f %.1f %.1f %d\n", m / 1e6, v[1] / 1e6, v[NR] / 1e6, NR }'
}
count() { sed -n "s/^vorn-bench: count $1 $2 \([0-9]*\)$/\1/p" "$log" | tail -n1; }
read -r v_med v_min v_max v_n < <(median_ms vorn) || die "no vorn timings in $log"
read -r p_med p_min p_max p_n < <(median_ms peers) || die "no peer timings in $log"
warm_v=$(sed -n 's/^vorn-bench: time warm-up vorn \([0-9]*\)$/\1/p' "$log" | awk '{ printf "%.1f", $1 / 1e6 }')
warm_p=$(sed -n 's/^vorn-bench: time warm-up peers \([0-9]*\)$/\1/p' "$log" | awk '{ printf "%.1f", $1 / 1e6 }')
ratio=$(awk -v v="$v_med" -v p="$p_med" 'BEGIN { printf "%.2f", v / p }')
met=$(awk -v r="$ratio" -v b="$BUDGET" 'BEGIN { print (r <= b) ? "met" : "MISSED" }')

echo
echo "Real-kernel timing run: kernel $(cat "$WORK/cache/kernel/VERSION"), accel ${VORN_QEMU_ACCEL:-tcg}, 1 CPU"
if [ "$VORN_BENCH_SCSI" = virtio ]; then
  echo "64 SCSI disks on a virtio-scsi PCI controller; $VORN_BENCH_NVME NVMe controllers"
else
  echo "scsi_debug $VORN_SCSI_DEBUG_PARAMS; $VORN_BENCH_NVME NVMe controllers"
fi
echo
# SCSI disks: sd block devices (vorn: volumes); drives: vorn's physical drives.
row() { printf '%-14s %11s %12s %17s %13s\n' "$@"; }
row "found by" "SCSI disks" "SCSI drives" "NVMe namespaces" "NVMe drives"
row kernel "$(count kernel scsi-disks)" - "$(count kernel nvme-namespaces)" -
row "lsscsi -g" "$(count lsscsi scsi-disks)" - "$(count lsscsi nvme-namespaces)" -
row "nvme list" - - "$(count nvme nvme-namespaces)" -
row lsblk "$(count lsblk scsi-disks)" - "$(count lsblk nvme-namespaces)" -
row "vorn discover" "$(count vorn scsi-disks)" "$(count vorn scsi-drives)" "$(count vorn nvme-namespaces)" \
  "$(count vorn nvme-drives)"
echo
printf '%-34s %6s %10s %8s %8s %10s\n' "timed (ms)" runs median min max warm-up
printf '%-34s %6s %10s %8s %8s %10s\n' "vorn discover" "$v_n" "$v_med" "$v_min" "$v_max" "$warm_v"
printf '%-34s %6s %10s %8s %8s %10s\n' "lsscsi -g + nvme list + lsblk" "$p_n" "$p_med" "$p_min" "$p_max" "$warm_p"
echo
echo "ratio vorn / peers (medians): $ratio; budget at most ${BUDGET}x: $met"
if [ "${VORN_BENCH_PROFILE:-0}" = 1 ]; then
  echo
  sed -n '/^vorn-bench-profile: /,/^vorn-bench: time /p' "$log" | grep -v '^vorn-bench: time ' || true
fi
