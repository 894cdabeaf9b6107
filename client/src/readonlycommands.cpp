// What a raw command does to its device. A SCSI command (an ATA
// PASS-THROUGH CDB included), an ATA command, a controller command and an
// SMP request are read by the send gate's table of command kinds, the one
// the gate holds back a stop by, so the
// consent, the change lock and the signal hold of a raw command are what
// the gate does with it.
#include "readonlycommands.h"

#include <cstring>

#include "sendgate.h"
#include "sysmodrequests.h"

namespace Client {
namespace ReadOnlyCommands {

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
    return !SendGate::OfController(opcode, parameter, !dataOut).changes;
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
    return !SendGate::OfSmp(function, frameType).changes;
}

}  // namespace ReadOnlyCommands
}  // namespace Client
