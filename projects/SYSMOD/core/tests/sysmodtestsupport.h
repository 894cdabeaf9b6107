// Helpers of the operating-system layer's tests: handles, a captured debug
// log and a fixture that installs the simulated machine's platform.
#ifndef VORN_SYSMOD_TESTS_SYSMODTESTSUPPORT_H
#define VORN_SYSMOD_TESTS_SYSMODTESTSUPPORT_H

#include "devicehandle.h"
#include "logcapture.h"
#include "sharedptr.h"
#include "simcsminode.h"
#include "simplatform.h"
#include "sysmoddiscovery.h"
#include "sysmodrequests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SysModTest {

inline std::string Handle(std::initializer_list<std::pair<int, std::string>> fields)
{
    Core::SysMod::DevicePropertyTable table;
    for (const auto& field : fields)
        table[field.first] = field.second;
    return Core::SysMod::toDeviceInfo(table);
}

// One field of a handle.
inline std::string FieldOf(const std::string& handle, int field)
{
    Core::SysMod::DevicePropertyTable table;
    Core::SysMod::toPropertyTable(handle, table);
    return table[field];
}

// "address < parent address" of each found device of `kind`.
inline std::vector<std::string> Addresses(Interface::SysMod::Discovery::PhysicalDeviceLists& devices,
                                          unsigned short kind)
{
    std::vector<std::string> addresses;
    if (devices.find(kind) == devices.end())
        return addresses;
    for (const std::string& handle : devices[kind])
        addresses.push_back(FieldOf(handle, Core::SysMod::SPID_PROTOCOL_ADDRESS) + " < "
                            + FieldOf(handle, Core::SysMod::SPID_PARENT_PROTOCOL_ADDRESS));
    return addresses;
}

// A request record with every byte 0.
template <typename Request>
Request Cleared()
{
    Request request;
    std::memset(&request, 0, sizeof request);
    return request;
}

// Cleared request records over the caller's buffers; every field not named
// stays 0.
inline Interface::SysMod::Command::SCSIRequest ScsiRequest(unsigned char* cdb, std::uint8_t cdbLength,
                                                           Interface::SysMod::Command::EnTransferType transfer,
                                                           unsigned char* data, std::uint32_t length,
                                                           unsigned char* sense, std::uint32_t senseLength,
                                                           std::uint32_t timeout = 60)
{
    auto request = Cleared<Interface::SysMod::Command::SCSIRequest>();
    request.transferType = transfer;
    request.timeout = timeout;
    request.cdb = cdb;
    request.cdbLength = cdbLength;
    request.data = data;
    request.dataLength = length;
    request.sense = sense;
    request.senseLength = senseLength;
    return request;
}

inline Interface::SysMod::Command::BMICRequest BmicRequest(std::uint8_t opcode, unsigned char* data,
                                                           std::uint32_t length, std::uint32_t timeout)
{
    auto request = Cleared<Interface::SysMod::Command::BMICRequest>();
    request.transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    request.timeout = timeout;
    request.opcode = opcode;
    request.data = data;
    request.dataLength = length;
    return request;
}

inline Interface::SysMod::Command::LogicalIORequest LogicalIoRequest(
    Interface::SysMod::Command::EnTransferType transfer, unsigned char* data, std::uint32_t length,
    std::uint64_t lba = 0)
{
    auto request = Cleared<Interface::SysMod::Command::LogicalIORequest>();
    request.transferType = transfer;
    request.lba = lba;
    request.data = data;
    request.dataLength = length;
    return request;
}

using TestSupport::LogCapture;

// Installs the simulated platform for each test.
class SimTest : public ::testing::Test
{
protected:
    void SetUp() override { platform.Install(); }
    void TearDown() override { platform.Uninstall(); }

    // The CSMI driver node "/dev/mpt2ctl" with `adapter` as its controller
    // `number`.
    // A phy of the adapter that reaches `sas`: the adapter carries commands
    // only to an address one of its phys (or an expander's) reaches.
    static void AttachPhy(Sim::CsmiAdapter& adapter, const std::string& sas, std::uint8_t type = 0x10,
                          std::uint8_t protocols = 0x08)
    {
        Sim::CsmiAdapter::Phy phy;
        phy.phyIdentifier = static_cast<std::uint8_t>(adapter.Phys().size());
        phy.portIdentifier = phy.phyIdentifier;
        phy.attachedType = type;
        phy.attachedProtocols = protocols;
        phy.attachedSasAddress = Sim::ParseAddress(sas);
        adapter.Phys().push_back(phy);
    }

    void AddCsmiNode(unsigned int number, std::shared_ptr<Sim::CsmiAdapter> adapter)
    {
        auto node = std::make_shared<Sim::CsmiNode>();
        node->AddAdapter(number, std::move(adapter));
        platform.AddNode("/dev/mpt2ctl", node);
    }

    Sim::SimPlatform platform;
};

} // namespace SysModTest

#endif
