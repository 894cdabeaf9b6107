#!/bin/sh
# Runs its arguments on this machine as though it had no storage to find:
# in a mount namespace of their own, with empty folders over the places
# sysfs lists storage in. Needs root (unshare -m).
#   bench/emptymachine.sh COMMAND [ARGUMENT...]
if [ "${VORN_EMPTY_MACHINE:-}" != 1 ]; then
  VORN_EMPTY_MACHINE=1 exec unshare -m "$0" "$@"
fi
for d in /sys/bus/pci/devices /sys/block /sys/class/scsi_host /sys/class/nvme /sys/class/scsi_generic \
         /sys/class/block /sys/bus/scsi/devices /sys/class/bsg; do
  [ -d "$d" ] && mount -t tmpfs none "$d"
done
exec "$@"
