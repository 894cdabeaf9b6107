#ifndef VORN_OPERATIONS_OPTIONALREAD_H
#define VORN_OPERATIONS_OPTIONALREAD_H

#include "deviceoperation.h"
#include "readneeds.h"
#include "replyreading.h"
#include "sysmodrequests.h"

namespace Operations {

// Whether a command, sent, had the device's answer: data, or the device's
// refusal (its answer that it has none), as the one reading of a reply
// (replyreading.h) takes it. Anything else (a unit attention asked again
// and met again, NOT READY, an abort, busy, a failure of the device, an
// error of the node, the transport or the host, an NVMe path error) did not
// answer: what it reads is not read this look.
template <class Command>
bool answered(Command& command)
{
    return command.ReplyRead().Answered();
}

// Sends a read whose failure the read allows (a part the device may lack):
// nothing is recorded in the operation's result, and the caller leaves out
// what the reply would have given. True when the command ran and
// succeeded. Every such part passes here: one that did not answer is noted
// (Core::DeviceOperation::notePartNotAnswered), and the read it belongs to
// does not answer whole, so what it shows is marked where the device is
// shown. A refusal is the device's answer, and is not noted, unless the
// table of reads a listing needs (readneeds.h) holds the command: what it
// would list is then not known. A read whose failure ends the operation
// goes through DeviceCommandReturn::executeCommand instead.
template <class Command, class Device>
bool optionalRead(Command& command, Device& device)
{
    if (command(device))
        return true;
    if (!answered(command) || ListingNeeds(ReadKeyOf(command, device)))
        Core::DeviceOperation::notePartNotAnswered();
    return false;
}

}  // namespace Operations

#endif
