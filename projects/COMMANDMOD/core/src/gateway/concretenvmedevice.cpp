#include "transportmixins.h"

#include "commandgateway.h"
#include "sendprofiling.h"

ConcreteNVMEDevice::ConcreteNVMEDevice(std::string const& handle) : m_handle(handle)
{
}

ConcreteNVMEDevice::~ConcreteNVMEDevice() = default;

bool ConcreteNVMEDevice::sendNVMECommand(NVMECommand& command) const
{
    SendTimer timer;
    const bool result = ProcessNVMECommand(m_handle, *command.Request());
    LogSendTime(timer, 0, "NVME Command took %s seconds", false, 0);
    return result;
}
