#ifndef VORN_OPERATIONS_OPTIONALREAD_H
#define VORN_OPERATIONS_OPTIONALREAD_H

#include "deviceoperation.h"
#include "sysmodrequests.h"

namespace Operations {

namespace OptionalReadDetail {

template <class Request>
const Request& request(Request* r)
{
    return *r;
}
template <class Request>
const Request& request(Request& r)
{
    return r;
}

// A controller, SCSI or ATA request: it completed, or the device refused
// it (CHECK CONDITION).
template <class Request>
bool requestAnswered(const Request& sent)
{
    return sent.osError == 0 && (sent.commandStatus == 0 || sent.scsiStatus == 0x02);
}

// An NVMe command: every status the controller completes it with is its
// answer, but for a path-related one (status code type 3h), which the
// controller never gave.
inline bool requestAnswered(const Interface::SysMod::Command::NVMERequest& sent)
{
    return sent.osError == 0 && ((sent.nvmeStatus >> 8) & 0x7) != 0x3;
}

}  // namespace OptionalReadDetail

// Whether a command, sent, had the device's answer: it completed (with
// data or none), or the device refused it (CHECK CONDITION, an NVMe
// status: a command it does not take). One that did not complete (an error
// of the node or the transport, a controller status without the device's
// refusal, an NVMe path error) did not answer: what it reads is not read
// this look.
template <class Command>
bool answered(Command& command)
{
    return OptionalReadDetail::requestAnswered(OptionalReadDetail::request(command.Request()));
}

// Sends a read whose failure the read allows (a part the device may lack):
// nothing is recorded in the operation's result, and the caller leaves out
// what the reply would have given. True when the command ran and
// succeeded. Every such part passes here: one that did not answer is noted
// (Core::DeviceOperation::notePartNotAnswered), and the read it belongs to
// does not answer whole, so what it shows is marked where the device is
// shown. A refusal is the device's answer, and is not noted. A read whose
// failure ends the operation goes through DeviceCommandReturn::executeCommand
// instead.
template <class Command, class Device>
bool optionalRead(Command& command, Device& device)
{
    if (command(device))
        return true;
    if (!answered(command))
        Core::DeviceOperation::notePartNotAnswered();
    return false;
}

}  // namespace Operations

#endif
