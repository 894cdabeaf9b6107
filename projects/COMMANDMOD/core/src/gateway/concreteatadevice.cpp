/*
 * Sends ATA commands to the device named by a stored handle, reporting ESTALE in the request when
 * the SendGate turns the send away.
 */
#include "transportmixins.h"

#include <cerrno>

#include "sendgate.h"

#include "commandgateway.h"
#include "sendprofiling.h"

ConcreteATADevice::ConcreteATADevice(std::string const& handle) : m_handle(handle)
{
}

ConcreteATADevice::~ConcreteATADevice() = default;

bool ConcreteATADevice::sendATACommand(ATACommand& command) const
{
    SendTimer timer;
    // The entry lives until the function returns, spanning the send.
    const SendGate::Entry gate(this);
    if (!gate.passed()) {
        command.Request()->osError = ESTALE;
        return false;
    }
    const bool result = ProcessATACommand(m_handle, *command.Request(), command.PassThrough(), command.NoCache());
    LogSendTime(timer, 0, "ATA Command took %s seconds", false, 0);
    return result;
}
