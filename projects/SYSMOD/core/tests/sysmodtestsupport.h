// Helpers of the operating-system layer's tests: handles, a captured debug
// log and a fixture that installs the simulated machine's platform.
#ifndef VORN_SYSMOD_TESTS_SYSMODTESTSUPPORT_H
#define VORN_SYSMOD_TESTS_SYSMODTESTSUPPORT_H

#include "devicehandle.h"
#include "logcapture.h"
#include "sharedptr.h"
#include "simcsminode.h"
#include "simfault.h"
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

// What a driver may hand back beside a device's sense, and whether it is
// the device's refusal (CHECK CONDITION with that sense) or a transport
// fault (EIO). The sense the kernel hands back beside a host status is the
// device's refusal only where that host status is the one a driver
// completes a refused command with (vmw_pvscsi: DID_ERROR, status 00h, the
// sense in the sense buffer) and the sense says the command did not
// complete. A host status that says the command may not have run to its
// end stays a transport fault with any sense beside it, and so does sense
// that says the command completed. Every SG_IO route runs the whole table.
struct SgAnswerCase
{
    const char* name;
    std::uint32_t host;
    std::uint32_t driver;
    std::uint8_t status;
    std::vector<std::uint8_t> sense;
    bool answered;

    Sim::Fault Fault() const
    {
        Sim::Fault fault = Sim::Fault::Transport(host, status, sense);
        fault.driverStatus = driver;
        return fault;
    }
};

inline std::vector<SgAnswerCase> SgAnswerCases()
{
    const std::uint32_t kDidError = 0x07, kDidTimeOut = 0x03, kDidAbort = 0x05, kDidReset = 0x08,
                        kDidSoftError = 0x0B, kDidBusBusy = 0x02;
    const std::vector<std::uint8_t> refused = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0};
    const std::vector<std::uint8_t> descriptor = {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0};
    const std::vector<std::uint8_t> recovered = {0x70, 0, 0x01, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x17, 0x00, 0, 0, 0, 0};
    const std::vector<std::uint8_t> noSense = {0x70, 0, 0x00, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 0};
    const std::vector<std::uint8_t> completed = {0x72, 0x0F, 0x00, 0x00, 0, 0, 0, 0};
    const std::vector<std::uint8_t> unitAttention = {0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0x00, 0, 0, 0, 0};
    const std::vector<std::uint8_t> unknownFormat = {0x7F, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> short7(refused.begin(), refused.begin() + 7);
    return {
        {"vmw_pvscsi's refusal: DID_ERROR, status 00h, sense", kDidError, 0, 0x00, refused, true},
        {"DID_ERROR beside CHECK CONDITION", kDidError, 0, 0x02, refused, true},
        {"DID_ERROR, descriptor sense", kDidError, 0, 0x00, descriptor, true},
        {"DID_ERROR, unit attention", kDidError, 0, 0x00, unitAttention, true},
        {"DID_ERROR without sense", kDidError, 0, 0x00, {}, false},
        {"DID_ERROR, sense of 7 bytes", kDidError, 0, 0x00, short7, false},
        {"DID_ERROR, sense in no standard form", kDidError, 0, 0x00, unknownFormat, false},
        {"DID_ERROR, RECOVERED ERROR", kDidError, 0, 0x02, recovered, false},
        {"DID_ERROR, NO SENSE", kDidError, 0, 0x00, noSense, false},
        {"DID_ERROR, COMPLETED", kDidError, 0, 0x02, completed, false},
        {"DID_ERROR beside BUSY", kDidError, 0, 0x08, refused, false},
        {"DID_ERROR, a driver status other than sense", kDidError, 0x06, 0x02, refused, false},
        {"DID_TIME_OUT beside CHECK CONDITION", kDidTimeOut, 0, 0x02, refused, false},
        {"DID_TIME_OUT, status 00h, sense", kDidTimeOut, 0, 0x00, refused, false},
        {"DID_RESET beside a unit attention", kDidReset, 0, 0x02, unitAttention, false},
        {"DID_SOFT_ERROR, RECOVERED ERROR", kDidSoftError, 0, 0x02, recovered, false},
        {"DID_SOFT_ERROR, refusal", kDidSoftError, 0, 0x00, refused, false},
        {"DID_ABORT, refusal", kDidAbort, 0, 0x02, refused, false},
        {"DID_BUS_BUSY, refusal", kDidBusBusy, 0, 0x02, refused, false},
    };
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
