#ifndef VORN_COMMANDMOD_UNITATTENTION_H
#define VORN_COMMANDMOD_UNITATTENTION_H

// A device answers the first command after a reset or new microcode with
// UNIT ATTENTION (in the next process as well). Such an answer is sent once
// more, from a cleared sense area; a second unit attention in a row fails
// the command with its sense. The rule of the drive commands that resend
// once (the SCSI and ATA microcode downloads, ATA pass-through). The
// enclosure's buffer download and the controller commands keep loops of
// their own: they resend more than once and on more answers (queue full,
// after a pause; the controller's not-ready answers, up to its retry count).

#include <cstdint>
#include <cstring>

#include "debuglogger.h"
#include "sensedata.h"

// request: the command's request (osError, scsiStatus, sense, senseLength);
// send: sends it and answers whether it succeeded.
template <typename Request, typename Send>
bool SendPastUnitAttention(Request& request, Send send)
{
    unsigned char* const area = request.sense;
    const std::uint32_t capacity = request.senseLength;
    if (send())
        return true;
    if (request.osError != 0 || request.scsiStatus != 0x02 || area == nullptr)
        return false;
    const Core::SysMod::SenseData decoded =
        Core::SysMod::DecodeSense(area, request.senseLength < capacity ? request.senseLength : capacity);
    if (!decoded.decoded || decoded.senseKey != 0x06)
        return false;
    Common::DebugLogger::LogCommand("Unit Attention 1 Retrying Command\n");
    std::memset(area, 0, capacity);
    request.sense = area;
    request.senseLength = capacity;
    return send();
}

#endif
