// Wear and health logs of the simulated drives, from a machine
// description: a disk's SCSI log pages (LOG SENSE), its ATA general-purpose
// log pages (READ LOG EXT) by address and page, and an NVMe controller's
// SMART / health log. See sim/README.md ("Drive logs").
#ifndef VORN_SIM_SIMDRIVELOGS_H
#define VORN_SIM_SIMDRIVELOGS_H

#include "simarraycontroller.h"
#include "simnvmecontroller.h"
#include "simscsidisk.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace Sim {

// "log_pages" and "ata_log_pages" of a disk description.
void ReadDriveLogs(const nlohmann::json& description, const std::shared_ptr<ScsiDisk>& disk);

// "health" of an NVMe controller description.
void ReadNvmeHealth(const nlohmann::json& description, NvmeController& controller);

// The per-drive keys of a controller description ("nvme_log": members of
// the NVMe log reply; "foreign_key", "foreign_key_extended": members of the
// two foreign-key-identifier replies) as entries of its "bmic"/"replies"
// list: AAh by drive number (CDB bytes 2 and 9), E8h sub-commands 3 and 7
// by the drive number's low byte in CDB byte 1.
void AddDriveLogReplies(nlohmann::json& controller);

// The controller's "bp_discovery" key: per setting ("current", "next",
// "default"; sub-commands 0, 1, 3 in CDB byte 5) the 16 connector records
// [protocol, found, width] of the 83h reply, and "allowed" (16 bytes) and
// "link_widths" of feature page 0Eh subpage 07h, which 61h then answers
// after page 2 subpage 1.
void ReadBackplaneDiscovery(const nlohmann::json& controllerDescription, ArrayController& controller);

} // namespace Sim

#endif
