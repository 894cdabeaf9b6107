// What a raw command does to its device. A SCSI command (an ATA
// PASS-THROUGH CDB included) and an ATA command are read by the send gate's
// table of command kinds, the one the gate holds back a stop by, so the
// consent, the change lock and the signal hold of a raw command are what
// the gate does with it.
#include "readonlycommands.h"

#include <cstring>

#include "sendgate.h"
#include "sysmodrequests.h"

namespace Client {
namespace ReadOnlyCommands {

namespace {

template <std::size_t N>
bool listed(const std::uint8_t (&table)[N], std::uint8_t value)
{
    for (std::uint8_t entry : table) {
        if (entry == value)
            return true;
    }
    return false;
}

// Controller commands that only sense, whatever their parameter:
// identify logical drive, identify controller, sense logical drive status,
// identify physical drive, sense maintenance, sense deferred update
// status, sense logical drive configuration, sense original
// configuration, sense expansion ability, backplane information, mirror
// drive pairs, sense feature pages, sense controller parameters, sense bus
// parameters, sense subsystem information, sense surface status, sense MNP
// status, sensor information, extended drive data, special inquiry, MNP
// statistics, NVMe log pages, sense cache configuration, sense erase
// progress, board power. Opcodes shared with a setting or a secret
// (encryption 1Eh, SED E8h, online firmware activation D4h) are not
// listed.
const std::uint8_t kController[] = {0x10, 0x11, 0x12, 0x15, 0x17, 0x27, 0x50, 0x55, 0x59, 0x5C, 0x5D,
                                    0x61, 0x64, 0x65, 0x66, 0x70, 0x72, 0x78, 0x84, 0x92, 0xA0, 0xAA,
                                    0xC1, 0xE5, 0xED};
// Controller opcodes whose sub-command (the parameter, CDB bytes 2 to 5)
// decides: only these parameters sense. I2C, MCTP and OOB message
// interface information (80h: 1, 2 or 6 in CDB byte 3); backplane
// discovery protocol (83h: 0, 1 or 3 in CDB byte 5); power mode (EEh: 1
// the current, 3 the default, in CDB byte 5). Other sub-commands of these
// opcodes set what the senses read.
struct ControllerSense {
    std::uint8_t opcode;
    std::uint32_t parameter;
};
const ControllerSense kControllerSenses[] = {
    {0x80, 0x00010000}, {0x80, 0x00020000}, {0x80, 0x00060000}, {0x83, 0}, {0x83, 1},
    {0x83, 3},          {0xEE, 1},          {0xEE, 3},
};

// SMP report functions: REPORT GENERAL, REPORT MANUFACTURER INFORMATION,
// READ GPIO REGISTER, REPORT SELF-CONFIGURATION STATUS, REPORT ZONE
// PERMISSION TABLE, REPORT BROADCAST, DISCOVER, REPORT PHY ERROR LOG,
// REPORT PHY SATA, REPORT ROUTE INFORMATION, REPORT PHY EVENT, DISCOVER
// LIST, REPORT PHY EVENT LIST, REPORT EXPANDER ROUTE TABLE LIST. REPORT
// ZONE MANAGER PASSWORD (05h) returns a password and is not listed.
const std::uint8_t kSmpRequestFrame = 0x40;
const std::uint8_t kSmp[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x06, 0x10,
                             0x11, 0x12, 0x13, 0x14, 0x20, 0x21, 0x22};

}  // namespace

DeviceKind kindOf(const std::string& type)
{
    if (type == "ATTR_VALUE_TYPE_TAPE_DRIVE")
        return TAPE_DRIVE;
    if (type == "ATTR_VALUE_TYPE_PHYSICAL_DRIVE" || type == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE" ||
        type == "ATTR_VALUE_TYPE_LOGICAL_DRIVE")
        return BLOCK_DEVICE;
    return OTHER_DEVICE;
}

bool scsi(const std::uint8_t* cdb, std::size_t length, bool dataOut, DeviceKind kind)
{
    if (cdb == nullptr || length == 0 || length > 0xFF)
        return false;
    return !SendGate::OfCdb(cdb, static_cast<unsigned int>(length), dataOut, kind == TAPE_DRIVE).changes;
}

bool controller(std::uint8_t opcode, std::uint32_t parameter, bool dataOut)
{
    if (dataOut)
        return false;
    if (listed(kController, opcode))
        return true;
    for (const ControllerSense& sense : kControllerSenses) {
        if (sense.opcode == opcode && sense.parameter == parameter)
            return true;
    }
    return false;
}

bool ata(const std::uint8_t (&current)[8], bool dataOut)
{
    Interface::SysMod::Command::ATARequest request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.currentRegisters, current, sizeof current);
    request.transferType = dataOut ? Interface::SysMod::Command::TRANSFER_TO_DEVICE
                                   : Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    request.dataLength = dataOut ? 1 : 0;
    return !SendGate::Of(request).changes;
}

bool smp(std::uint8_t frameType, std::uint8_t function)
{
    return frameType == kSmpRequestFrame && listed(kSmp, function);
}

}  // namespace ReadOnlyCommands
}  // namespace Client
