# shellcheck shell=bash
# Sourced by boot.sh: the check groups each machine must run, one list per
# machine, in this one place. A machine whose listed groups did not all
# start and end, each with a check result or its own line saying why it
# has none on that machine, fails, naming the group, and so does one that
# ran a group its list does not name: a renamed group, a filter
# (VORN_CHECKS) that matches too little or too much, a program that
# stopped early. A new group goes in the list of every machine that runs it (the main machine
# runs every group; the others only those their filter matches).

machine_groups() { # machine
  case $1 in
  main)
    echo commandmod_nvme commandmod_controller_command commandmod_ata \
      driveflash_scsi driveflash_nvme drive_health_logs driveread_scsi ldread_scsi \
      nvme scsi ata \
      scsicommand_inquiry_and_pages scsicommand_capacity_and_blocks \
      scsicommand_unknown_commands_fail_with_sense scsicommand_firmware_download scsicommand_iterators \
      scsi_passthrough sgio_timeout_discover sgio_timeout_floor \
      sysmod_nvme sysmod_scsi sysmod_ata sysmod_bsg sysmod_ata_abort \
      sysmod_adapters sysmod_volumes sysmod_extents nvme_multipath vorn_discover \
      server_exclusive_hold server_node_kinds server_nvme_reset server_open_mode server_discover server_ata \
      server_transfer_limits server_pvscsi_refusal server_reset_discover server_reset_watch
    ;;
  multipath)
    echo nvme_multipath
    ;;
  server)
    echo server_exclusive_hold server_node_kinds server_nvme_reset server_open_mode server_discover server_ata \
      server_transfer_limits server_pvscsi_refusal server_reset_discover server_reset_watch
    ;;
  bench)
    # The timing run runs no check group.
    ;;
  esac
}
