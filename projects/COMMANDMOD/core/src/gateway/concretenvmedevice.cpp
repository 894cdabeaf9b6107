/*
 * Sends NVMe commands through the SendGate to the device named by a stored handle, and reports the
 * resets recorded for that device's node.
 */
#include "transportmixins.h"

#include <cerrno>

#include "sendgate.h"

#include "busynodes.h"
#include "commandgateway.h"
#include "devicehandle.h"
#include "sendprofiling.h"

ConcreteNVMEDevice::ConcreteNVMEDevice(std::string const& handle) : m_handle(handle)
{
}

ConcreteNVMEDevice::~ConcreteNVMEDevice() = default;

bool ConcreteNVMEDevice::sendNVMECommand(NVMECommand& command) const
{
    SendTimer timer;
    const SendGate::Entry gate(this);
    if (!gate.passed()) {
        command.Request()->osError = ESTALE;
        return false;
    }
    const bool result = ProcessNVMECommand(m_handle, *command.Request());
    LogSendTime(timer, 0, "NVME Command took %s seconds", false, 0);
    return result;
}

std::uint64_t ConcreteNVMEDevice::resetsMet() const
{
    // BusyNodes is asked by device node, not by handle, so the handle is resolved first.
    return Core::SysMod::BusyNodes::ResetsMet(Node());
}

std::string ConcreteNVMEDevice::Node() const
{
    // The handle is unpacked into a property table on each call; nothing is cached.
    Core::SysMod::DevicePropertyTable fields;
    Core::SysMod::toPropertyTable(m_handle, fields);
    return fields[Core::SysMod::SPID_DEVICE_NODE];
}
