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

}  // namespace Operations

#endif
