#ifndef VORN_OPERATIONS_READNEEDS_H
#define VORN_OPERATIONS_READNEEDS_H

// Which reads a listing needs and which read a part a device may lack: one
// table, asked where a read is judged (optionalread.h).
//
// A listing needs a read when, without its answer, what it would list is
// not known: the controller's identify of itself, of a logical drive and of
// a physical drive, its REPORT LOGICAL and PHYSICAL LUNS, an NVMe
// controller's identify of itself. The device's refusal of such a read
// leaves what it would list unknown, as silence does: the read did not
// answer. Every other read is a part the device may lack (its performance
// counters, health logs, feature pages, the controller's subsystem, cache,
// parameter, surface and MNP senses ...): its refusal is the device's answer
// that it has none, and only a reply that is no answer leaves it unread.

#include "bmiccommand.h"
#include "nvmecommand.h"
#include "scsicommand.h"

#include <cstdint>
#include <type_traits>

namespace Operations {

// Where a read goes, as far as what a listing needs of it differs: a
// controller command (its opcode), a SCSI command the controller itself
// takes (CDB byte 0), an NVMe Identify (its CNS), any other.
enum class ReadTarget { CONTROLLER, CONTROLLER_SCSI, NVME_IDENTIFY, OTHER };

struct ReadKey {
    ReadTarget target;
    unsigned int code;
};

struct ListingRead {
    ReadTarget target;
    unsigned int code;
    const char* what;
};

// The reads a listing needs; every read not here is a part the device may
// lack.
constexpr ListingRead kListingReads[] = {
    {ReadTarget::CONTROLLER, 0x10, "identify logical drive"},
    {ReadTarget::CONTROLLER, 0x11, "identify controller"},
    {ReadTarget::CONTROLLER, 0x15, "identify physical drive"},
    {ReadTarget::CONTROLLER_SCSI, 0xC2, "REPORT LOGICAL LUNS"},
    {ReadTarget::CONTROLLER_SCSI, 0xC3, "REPORT PHYSICAL LUNS"},
    {ReadTarget::NVME_IDENTIFY, 0x01, "identify controller"},
};

inline bool ListingNeeds(ReadKey key)
{
    for (const ListingRead& read : kListingReads)
        if (read.target == key.target && read.code == key.code)
            return true;
    return false;
}

// The key of a command as sent to a device: a controller command by its
// opcode; a SCSI command by CDB byte 0 when it goes to a controller and not
// through to a drive behind it; an NVMe Identify by its CNS. Any other
// command (an ATA command, a disk's SCSI command, another NVMe command)
// reads a part.
template <class Command, class Device>
ReadKey ReadKeyOf(Command& command, Device&)
{
    if constexpr (std::is_base_of<BmicCommand, Command>::value) {
        return ReadKey{ReadTarget::CONTROLLER, command.Request().opcode};
    } else if constexpr (std::is_base_of<ScsiCommand, Command>::value) {
        const Interface::SysMod::Command::SCSIRequest& request = *command.Request();
        if (!std::is_base_of<BMICDevice, Device>::value || command.PassThrough() || request.cdb == nullptr ||
            request.cdbLength == 0)
            return ReadKey{ReadTarget::OTHER, 0};
        return ReadKey{ReadTarget::CONTROLLER_SCSI, request.cdb[0]};
    } else if constexpr (std::is_base_of<NVMECommand, Command>::value) {
        const std::uint32_t* words = command.Request()->commandWords;
        const unsigned int identify = 0x06;
        if ((words[0] & 0xFF) != identify)
            return ReadKey{ReadTarget::OTHER, 0};
        return ReadKey{ReadTarget::NVME_IDENTIFY, words[10] & 0xFF};
    } else {
        return ReadKey{ReadTarget::OTHER, 0};
    }
}

}  // namespace Operations

#endif
