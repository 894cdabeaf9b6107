#!/bin/sh
# The program of the timing run's machine (bench.sh; boot.sh's bench machine):
# counts what each tool finds, then times `vorn discover` against the three
# peer tools run one after the other (`lsscsi -g`, `nvme list`, `lsblk`), one
# warm-up run of each and then VORN_BENCH_RUNS runs of each, alternating, on
# the monotonic clock (benchclock). SCSI disks are the machine's scsi_debug
# (or virtio-scsi) logical units. Every line for bench.sh starts with
# "vorn-bench: ":
#   vorn-bench: count TOOL WHAT N
#   vorn-bench: time warm-up|run N vorn|peers NANOSECONDS
# A tool that fails ends the run with a non-zero status.
set -u
RUNS=${VORN_BENCH_RUNS:-5}
VORN=/vorn/bin/vorn
CLOCK=/bin/benchclock

say() { echo "vorn-bench: $*"; }
for tool in $VORN $CLOCK /bin/lsscsi /bin/nvme /bin/lsblk; do
  # The peer tools must be the real ones, not busybox's applets of that name.
  if [ ! -x "$tool" ] || [ -L "$tool" ]; then
    say "error: $tool is missing or is a busybox applet"
    exit 1
  fi
done

# What each one finds: the scsi_debug disks and the NVMe namespaces.
$VORN discover > /tmp/vorn.txt 2> /tmp/vorn.err || { say "error: vorn discover failed"; cat /tmp/vorn.err; exit 1; }
/bin/lsscsi -g > /tmp/lsscsi.txt || { say "error: lsscsi -g failed"; exit 1; }
/bin/nvme list > /tmp/nvme.txt || { say "error: nvme list failed"; exit 1; }
/bin/lsblk > /tmp/lsblk.txt || { say "error: lsblk failed"; exit 1; }
present() {
  n=0
  for p in "$@"; do [ -e "$p" ] && n=$((n + 1)); done
  echo $n
}
say "count kernel scsi-disks $(present /sys/class/scsi_disk/*)"
say "count kernel nvme-namespaces $(present /sys/block/nvme*)"
# "[2:0:0:0]  disk  Linux  scsi_debug  0191  /dev/sda  /dev/sg0"; NVMe
# namespaces are "[N:0:1:1]  disk  ...  /dev/nvme0n1".
say "count lsscsi scsi-disks $(grep -cE '^\[[0-9]+:[0-9]+:[0-9]+:[0-9]+\] +disk ' /tmp/lsscsi.txt)"
say "count lsscsi nvme-namespaces $(grep -c '/dev/nvme' /tmp/lsscsi.txt)"
say "count nvme nvme-namespaces $(grep -c '^/dev/nvme' /tmp/nvme.txt)"
say "count lsblk scsi-disks $(grep -c '^sd' /tmp/lsblk.txt)"
say "count lsblk nvme-namespaces $(grep -c '^nvme' /tmp/lsblk.txt)"
say "count vorn scsi-disks $(grep -c ' volume  *\/dev\/sd' /tmp/vorn.txt)"
say "count vorn nvme-namespaces $(grep -c ' volume  *\/dev\/nvme' /tmp/vorn.txt)"
say "count vorn scsi-drives $(grep ' physical drive ' /tmp/vorn.txt | grep -vc ' physical drive  *\/dev\/nvme')"
say "count vorn nvme-drives $(grep -c ' physical drive  *\/dev\/nvme' /tmp/vorn.txt)"
echo "vorn-init: vorn discover printed:"
cat /tmp/vorn.txt

# With VORN_BENCH_PROFILE=1 (bench.sh puts strace in the machine): where
# one `vorn discover` spends its time, before the timed runs.
if [ "${VORN_BENCH_PROFILE:-0}" = 1 ] && [ -x /bin/strace ]; then
  echo "vorn-bench-profile: the longest steps of vorn's log (-v), timed by strace at each write:"
  /bin/strace -f -ttt -e trace=write -e signal=none -s 160 -o /tmp/phases.txt $VORN -v discover >/dev/null 2>&1
  awk '{ t = $2; if (NR > 1) printf "%8.1f ms  %s\n", (t - prev) * 1000, msg;
         prev = t; msg = $0; sub(/^[^"]*"\[[^]]*\] /, "", msg); sub(/\\n".*/, "", msg) }' /tmp/phases.txt |
    sort -rn | head -n 15
  echo "vorn-bench-profile: vorn's log (-v), lines counted alike (numbers as N):"
  $VORN -v discover 2>&1 >/dev/null | sed 's/^\[[^]]*\] //; s/[0-9][0-9]*/N/g' | sort | uniq -c | sort -rn | head -n 40
  echo "vorn-bench-profile: system calls (strace -c -f):"
  /bin/strace -f -c -o /tmp/strace.txt $VORN discover >/dev/null 2>&1
  cat /tmp/strace.txt
  echo "vorn-bench-profile: files opened, by folder:"
  /bin/strace -f -e trace=openat -o /tmp/open.txt $VORN discover >/dev/null 2>&1
  sed -n 's/.*openat([^"]*"\([^"]*\)".*/\1/p' /tmp/open.txt | sed 's,/[^/]*$,,; s,[0-9][0-9]*,N,g' |
    sort | uniq -c | sort -rn | head -n 25
  echo "vorn-bench-profile: stat and readlink calls, by folder:"
  /bin/strace -f -e trace=newfstatat,readlink,stat,lstat -o /tmp/stat.txt $VORN discover >/dev/null 2>&1
  sed -n 's/^[0-9]* *\([a-z0-9]*\)([^"]*"\([^"]*\)".*/\1 \2/p' /tmp/stat.txt | sed 's,/[^/]*$,,; s,[0-9][0-9]*,N,g' |
    sort | uniq -c | sort -rn | head -n 15
  echo "vorn-bench-profile: the same path stat'ed or readlink'ed most often:"
  sed -n 's/^[0-9]* *\([a-z0-9]*\)([^"]*"\([^"]*\)".*/\1 \2/p' /tmp/stat.txt | sort | uniq -c | sort -rn | head -n 10
  echo "vorn-bench-profile: the peers' system calls (strace -c -f):"
  /bin/strace -f -c -o /tmp/peers.txt /bin/sh -c '/bin/lsscsi -g; /bin/nvme list; /bin/lsblk' >/dev/null 2>&1
  head -n 12 /tmp/peers.txt
  tail -n 1 /tmp/peers.txt
  echo "vorn-bench-profile: ioctls by request:"
  /bin/strace -f -e trace=ioctl -o /tmp/ioctl.txt $VORN discover >/dev/null 2>&1
  sed -n 's/.*ioctl([0-9]*, \([A-Z_0-9x]*\).*/\1/p' /tmp/ioctl.txt | sort | uniq -c | sort -rn
fi

time_one() {
  # $1 label, $2 vorn|peers
  case $2 in
    vorn) ns=$($CLOCK $VORN discover) ;;
    peers) ns=$($CLOCK /bin/lsscsi -g ';' /bin/nvme list ';' /bin/lsblk) ;;
  esac || { say "error: the $2 run failed"; exit 1; }
  say "time $1 $2 $ns"
}
time_one warm-up vorn
time_one warm-up peers
i=1
while [ "$i" -le "$RUNS" ]; do
  time_one "run $i" vorn
  time_one "run $i" peers
  i=$((i + 1))
done
exit 0
