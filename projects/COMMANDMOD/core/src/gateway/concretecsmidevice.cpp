/*
 * Sends CSMI requests to the device named by a stored handle, passing the SendGate first and
 * logging the time taken.
 */
#include "transportmixins.h"

#include <cerrno>

#include "sendgate.h"

#include "commandgateway.h"
#include "sendprofiling.h"

ConcreteCSMIDevice::ConcreteCSMIDevice(std::string const& handle) : m_handle(handle)
{
}

ConcreteCSMIDevice::~ConcreteCSMIDevice() = default;

bool ConcreteCSMIDevice::sendCSMICommand(Interface::SysMod::Command::CSMIRequest& request) const
{
    SendTimer timer;
    const SendGate::Entry gate(this);
    // A refused entry returns false and writes nothing to the request.
    if (!gate.passed())
        return false;
    const bool result = ProcessCSMICommand(m_handle, request);
    LogSendTime(timer, 0, "CSMI Command took %s seconds", false, 0);
    return result;
}
