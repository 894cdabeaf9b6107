/*
 * Turns SSP request flags into a transfer direction before a command, and a device's reply into
 * the status block and data area after it.
 */
#include "simcsmissp.h"

#include "simbytes.h"

#include <algorithm>
#include <cstring>

namespace Sim {

ScsiCommand::Direction SspDirection(std::uint32_t flags)
{
    switch (flags) {
    case 1: return ScsiCommand::IN;
    case 2: return ScsiCommand::OUT;
    case 3: return ScsiCommand::BOTH;
    default: return ScsiCommand::NONE;
    }
}

void PutSspStatus(std::uint8_t* status, const ScsiReply& reply, std::uint8_t* area, std::uint32_t dataLength,
                  ScsiCommand::Direction direction)
{
    using namespace Csmi::Ssp;
    status[kScsiStatus] = reply.status;
    if (!reply.sense.empty()) {
        // The length reported is the device's; the area holds 256 bytes.
        std::size_t count = std::min<std::size_t>(reply.sense.size(), kResponseRoom);
        // The length is stored high byte first, unlike the little-endian fields around it: 300
        // bytes of sense give 01 2C, with 256 copied.
        std::size_t reported = std::min<std::size_t>(reply.sense.size(), 0xFFFF);
        status[kDataPresent] = kSenseDataPresent;
        status[kResponseLength] = static_cast<std::uint8_t>(reported >> 8);
        status[kResponseLength + 1] = static_cast<std::uint8_t>(reported & 0xFF);
        std::memcpy(status + kResponse, reply.sense.data(), count);
    }
    std::size_t moved = std::min<std::size_t>(reply.dataIn.size(), dataLength);
    if (moved)
        std::memcpy(area, reply.dataIn.data(), moved);
    // A write reports the whole data length; other directions report the bytes copied back.
    PutLittle32(status, kDataBytes, static_cast<std::uint32_t>(direction == ScsiCommand::OUT ? dataLength : moved));
}

} // namespace Sim
