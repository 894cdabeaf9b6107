#ifndef VORN_OPERATIONS_OPTIONALREAD_H
#define VORN_OPERATIONS_OPTIONALREAD_H

namespace Operations {

// Sends a read whose failure the read allows: nothing is recorded in the
// operation's result, and the caller leaves out what the reply would have
// given. True when the command ran and succeeded. A read whose failure ends
// the operation goes through DeviceCommandReturn::executeCommand instead.
template <class Command, class Device>
bool optionalRead(Command& command, Device& device)
{
    return command(device);
}

// Whether a controller command, sent, had the controller's answer: it
// completed (with data or none), or the device refused it (CHECK
// CONDITION: a command it does not take). One that did not complete (an
// error of the node or the transport, a controller status without the
// device's refusal) did not answer: what it reads is not read this look.
template <class Command>
bool answered(const Command& command)
{
    const auto& sent = command.Request();
    return sent.osError == 0 && (sent.commandStatus == 0 || sent.scsiStatus == 0x02);
}

}  // namespace Operations

#endif
