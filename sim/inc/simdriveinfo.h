// What the simulated machine answers about one drive: the controller
// model's identify-physical-drive defaults (from the disk behind the
// address), the extended drive data (84h) and usage counters (A0h) it keeps
// per drive, the per-drive words of the erase-progress reply (E5h); the
// disk's own sanitize status in REQUEST SENSE, REPORT SUPPORTED OPERATION
// CODES for SANITIZE by what the disk supports, IDENTIFY DEVICE word 59, a
// sector image answered to READ(10)/READ(16), and a unit serial number page
// of a given length.
//
// Machine descriptions set a drive's state by member name of the
// controller's layouts (simbmiclayouts.cpp): see sim/README.md.
#ifndef VORN_SIM_SIMDRIVEINFO_H
#define VORN_SIM_SIMDRIVEINFO_H

#include "simarraycontroller.h"
#include "simscsidisk.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace Sim {

// The identify reply's members that follow from the disk at the address:
// kind (SAS or SATA), block size and count, rotation, usable flag.
void DriveIdentifyDefaults(std::vector<std::uint8_t>& reply, ScsiDisk* disk);

// Adds the 84h and A0h answers to a controller model.
void InstallDriveInfoAnswers(ArrayController& controller);

// Turns the per-drive keys of a controller's description ("identify",
// "identify_luns", "mnp", "extended_drive_data", "erase_word", and the
// controller's "erase_state") into entries of its "bmic"/"replies" list,
// ahead of the entries already there.
void AddDriveInfoReplies(nlohmann::json& controller);

// The disk keys of a description ("sanitize", "vpd_page_d0", "ata_logs",
// "sector_image", "vpd80_length").
void ReadDiskInfo(const nlohmann::json& description, const std::shared_ptr<ScsiDisk>& disk);

// The disk commands answered from that state; false when the disk answers
// as before.
bool DiskInfoCommand(ScsiDisk& disk, const ScsiCommand& command, ScsiReply& reply);

// IDENTIFY DEVICE word 59: the sanitize methods the disk supports.
void PutSanitizeWord(std::vector<std::uint8_t>& identify, const ScsiDisk::Sanitize& state);

// A sector image for tests: the reserved information sector of a drive
// written by controller `serial`, this drive being record `index` in box
// `box` bay `bay`; `length` bytes in all (the checked range covers all of
// it unless `checked` is given), layout version `version`.
std::vector<std::uint8_t> ReservedSectorImage(const std::string& serial, std::uint8_t index, std::uint8_t box,
                                              std::uint8_t bay, std::size_t length, std::size_t checked = 0,
                                              std::uint16_t version = 9);

} // namespace Sim

#endif
