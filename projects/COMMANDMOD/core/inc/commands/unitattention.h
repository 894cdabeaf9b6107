#ifndef VORN_COMMANDMOD_UNITATTENTION_H
#define VORN_COMMANDMOD_UNITATTENTION_H

// A device answers the first command after a reset or new microcode with
// UNIT ATTENTION (in the next process as well). Such an answer is sent once
// more, from a cleared sense area; a second unit attention in a row fails
// the command with its sense. Reads are asked again where every command
// leaves (commandgateway.cpp); this is the rule of the changing commands
// that resend once (the SCSI and ATA microcode downloads). Both read the
// reply by the one reading (replyreading.h). The
// enclosure's buffer download and the controller commands keep loops of
// their own: they resend more than once and on more answers (queue full,
// after a pause; the controller's not-ready answers, up to its retry count).

#include <cstdint>
#include <cstring>

#include "debuglogger.h"
#include "replyreading.h"

// request: the command's request (osError, scsiStatus, sense, senseLength);
// send: sends it and answers whether it succeeded.
template <typename Request, typename Send>
bool SendPastUnitAttention(Request& request, Send send)
{
    unsigned char* const area = request.sense;
    const std::uint32_t capacity = request.senseLength;
    if (send())
        return true;
    if (area == nullptr || !Core::SysMod::ReadReply(request).unitAttention)
        return false;
    Common::DebugLogger::LogCommand("Unit Attention 1 Retrying Command\n");
    std::memset(area, 0, capacity);
    request.sense = area;
    request.senseLength = capacity;
    return send();
}

#endif
