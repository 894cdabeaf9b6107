/*
 * Sends logical IO requests to the device named by a stored handle, once the SendGate admits them,
 * and logs the time.
 */
#include "transportmixins.h"

#include <cerrno>

#include "sendgate.h"

#include "commandgateway.h"
#include "sendprofiling.h"

ConcreteLogicalIODevice::ConcreteLogicalIODevice(std::string const& handle) : m_handle(handle)
{
}

ConcreteLogicalIODevice::~ConcreteLogicalIODevice() = default;

bool ConcreteLogicalIODevice::sendLogicalIOCommand(LogicalIOCommand& command) const
{
    SendTimer timer;
    Interface::SysMod::Command::LogicalIORequest& request = *command.Request();
    const SendGate::Entry gate(this);
    if (!gate.passed()) {
        request.osError = ESTALE;
        return false;
    }
    // Success needs both a true return and a zero osError, so an error left in the request fails
    // the call.
    const bool result = ProcessLogicalIOCommand(m_handle, request) && request.osError == 0;
    LogSendTime(timer, 0, "Logical IO Command took %s seconds", false, 0);
    return result;
}
