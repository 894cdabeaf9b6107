// Running a command for an operation: the command is sent only while the
// operation's result is still a success, and a failed run is written into
// that result as status attributes, so a client sees why the operation
// failed and the first failure stops every later command.
#ifndef VORN_COMMANDMOD_DEVICECOMMANDRETURN_H
#define VORN_COMMANDMOD_DEVICECOMMANDRETURN_H

#include "nvmecommand.h"
#include "operationreturn.h"
#include "scsistatus.h"

#include <string>

namespace DeviceCommandReturn {

namespace Detail {

// Stores one attribute (an empty text is not written).
void Publish(Core::OperationReturn& result, char const* name, std::string const& value);
// The failure attributes of a command with SCSI and controller statuses;
// false: the run's data may not be used.
bool RecordFailure(SCSIStatus const& status, Core::OperationReturn& result);
bool RecordFailure(NVMECommand const& command, Core::OperationReturn& result);

} // namespace Detail

// Runs a controller or SCSI command on the device (any class that is the
// command's device interface) when the result is still a success. True
// when the command ran and succeeded. A run that failed is never a
// success, whatever status text its codes map to.
template <class Command, class Device>
bool executeCommand(Command& command, Device& device, Core::OperationReturn& result)
{
    if (!static_cast<bool>(result))
        return false;
    if (command(device))
        return true;
    return Detail::RecordFailure(command, result);
}

// The NVMe form.
template <class Device>
bool executeCommand(NVMECommand& command, Device& device, Core::OperationReturn& result)
{
    if (!static_cast<bool>(result))
        return false;
    NVMEDevice& nvme = device;
    if (command(nvme))
        return true;
    return Detail::RecordFailure(command, result);
}

// Records a missing or invalid operation argument: the status, then the
// argument's name.
void ArgumentProblem(char const* status, char const* argumentName, Core::OperationReturn& result);

} // namespace DeviceCommandReturn

#endif
