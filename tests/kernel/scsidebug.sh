# shellcheck shell=bash
# The scsi_debug set-up shared by mkinitramfs.sh (which loads the module with
# it) and boot.sh (which tells the guest how many SCSI generic nodes to wait
# for). Sourced, not run.
#
#   VORN_SCSI_DEBUG_PARAMS   parameters of scsi_debug (default below)
#
# The guest's checks read the module's own parameters back from
# /sys/module/scsi_debug/parameters, so any set-up given here is checked
# against what the kernel made of it.
SCSI_DEBUG_PARAMS=${VORN_SCSI_DEBUG_PARAMS:-num_tgts=1 max_luns=2 dev_size_mb=16 physblk_exp=3}

# The number of logical units scsi_debug makes: add_host x num_tgts x
# max_luns, each 1 unless given (the module's defaults).
scsi_debug_luns() {
  local hosts=1 targets=1 luns=1 word
  for word in $SCSI_DEBUG_PARAMS; do
    case $word in
      add_host=*) hosts=${word#*=} ;;
      num_tgts=*) targets=${word#*=} ;;
      max_luns=*) luns=${word#*=} ;;
    esac
  done
  echo $((hosts * targets * luns))
}
