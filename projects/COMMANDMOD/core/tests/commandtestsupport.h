// Helpers of the command layer's tests: the simulated rack server with its
// CISS controller and the devices behind it, and the shared captured debug log.
#ifndef VORN_COMMANDMOD_TESTS_COMMANDTESTSUPPORT_H
#define VORN_COMMANDMOD_TESTS_COMMANDTESTSUPPORT_H

#include "bmiccommand.h"
#include "commandcache.h"
#include "devicehandle.h"
#include "logcapture.h"
#include "scsicommand.h"
#include "sharedptr.h"
#include "simmachine.h"
#include "sysmoddiscovery.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CommandTest {

// Accepts every adapter with its white-list type.
class AcceptAll : public Interface::SysMod::Discovery::StorageAdapterDiscoveryPredicate
{
public:
    bool CanDiscoverStorageAdapter(const std::string (&table)[28],
                                   Interface::SysMod::Discovery::EnStorageAdapterType& type) override
    {
        using namespace Interface::SysMod::Discovery;
        StorageAdapterDriverMap::iterator row = StorageAdapterDriverWhiteList.find(table[Core::SysMod::SPID_DRIVER_ID]);
        if (row == StorageAdapterDriverWhiteList.end()) {
            type = ADAPTER_OTHER;
            return true;
        }
        type = row->second;
        if (table[Core::SysMod::SPID_DEVICE_NODE].find("/dev/bsg/") != std::string::npos
            && (type == ADAPTER_CISS || type == ADAPTER_SIS || type == ADAPTER_PQI))
            type = ADAPTER_CISS_BSG;
        ++calls;
        return true;
    }
    int calls = 0;
};

inline std::string Field(const std::string& handle, int field)
{
    Core::SysMod::DevicePropertyTable table;
    Core::SysMod::toPropertyTable(handle, table);
    return table[field];
}

using TestSupport::LogCapture;

// A controller command of one opcode with a zeroed buffer of its own,
// sent without retries: a read, or a write with `write`.
class ControllerRead : public BmicCommand
{
public:
    ControllerRead(unsigned char opcode, unsigned int length, bool write = false) : buffer(length, 0)
    {
        m_request.transferType = write ? Interface::SysMod::Command::TRANSFER_TO_DEVICE
                                       : Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
        m_request.opcode = opcode;
        m_request.data = buffer.data();
        m_request.dataLength = length;
        SetNumMaxRetries(0);
    }
    std::vector<unsigned char> buffer;
};

// TEST UNIT READY on the bare command base: six zero CDB bytes, no data.
class BareTestUnitReady : public ScsiCommand
{
public:
    bool sendCommand(SCSIDevice& device) override
    {
        m_request.cdb = cdb;
        m_request.cdbLength = 6;
        m_request.transferType = Interface::SysMod::Command::TRANSFER_NONE;
        return ScsiCommand::sendCommand(device);
    }
    unsigned char cdb[6] = {0, 0, 0, 0, 0, 0};
};

// One row of a table of commands: how to build it, the CDB it sends and its
// data lengths in and out.
struct CdbCase
{
    const char* name;
    std::function<ScsiCommand*()> make;
    std::vector<std::uint8_t> cdb;
    std::uint32_t dataIn;
    std::uint32_t dataOut;
};

// Runs the row's command on `device`: it succeeds, and the first command it
// adds to `log` carries the row's CDB and data lengths.
inline void ExpectSendsCdb(const CdbCase& c, SCSIDevice& device, const Sim::CommandLog& log)
{
    std::unique_ptr<ScsiCommand> command(c.make());
    const std::size_t before = log.size();
    EXPECT_TRUE((*command)(device)) << c.name;
    ASSERT_GT(log.size(), before) << c.name;
    const Sim::CommandRecord& sent = log[before];
    EXPECT_EQ(sent.cdb, c.cdb) << c.name;
    EXPECT_EQ(sent.dataInLength, c.dataIn) << c.name;
    EXPECT_EQ(sent.dataOut.size(), c.dataOut) << c.name;
}

// A standard INQUIRY sent to `device`: false when the gate held it back
// (ESTALE).
inline bool InquiryLeft(SCSIDevice& device)
{
    ScsiCommand read;
    unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    read.Request()->cdb = inquiry;
    read.Request()->cdbLength = sizeof inquiry;
    read.Request()->transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    device.sendSCSICommand(read);
    return read.Request()->osError != static_cast<unsigned int>(ESTALE);
}

// The rack server installed, its CISS controller "ciss-a" (PCI
// 0000:03:00.0) and the devices behind it found; the command cache is off
// and empty before and after each test.
class RackServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCommandCacheState(false);
        std::string error;
        machine = Sim::Machine::Named("rack-server", &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        AcceptAll predicate;
        Common::list<std::string> csmi, nvme, other;
        Interface::SysMod::Discovery::DiscoverStorageAdapters(controllers, csmi, nvme, other, predicate);
        for (const std::string& handle : controllers)
            if (Field(handle, Core::SysMod::SPID_BASE_ID).find("0000:03:00.0") != std::string::npos)
                controller = handle;
        for (const std::string& handle : nvme)
            nvmeHandles.push_back(handle);
        for (const std::string& handle : csmi)
            csmiHandles.push_back(handle);
        ASSERT_FALSE(controller.empty());
        Interface::SysMod::Discovery::DiscoverUnmaskedPhysicalDevices(controller, devices);
        model = machine->Controller("ciss-a");
        ASSERT_TRUE(model);
    }
    void TearDown() override
    {
        SetCommandCacheState(false);
        if (machine)
            machine->Uninstall();
    }

    // The handle of the drive behind the controller whose protocol address
    // ends with `lun` (16 hex digits).
    std::string Drive(const std::string& lun)
    {
        for (auto& kind : devices)
            for (const std::string& handle : kind.second)
                if (Field(handle, Core::SysMod::SPID_PROTOCOL_ADDRESS) == "CISS:" + lun)
                    return handle;
        return std::string();
    }

    // Controller commands (CDB 26h/27h) that reached the controller model.
    std::vector<Sim::CommandRecord> BmicCommands() const
    {
        std::vector<Sim::CommandRecord> found;
        for (const Sim::CommandRecord& record : model->Log())
            if (!record.cdb.empty() && (record.cdb[0] == 0x26 || record.cdb[0] == 0x27))
                found.push_back(record);
        return found;
    }

    std::unique_ptr<Sim::Machine> machine;
    std::shared_ptr<Sim::ArrayController> model;
    Common::list<std::string> controllers;
    std::string controller;
    std::vector<std::string> nvmeHandles;
    std::vector<std::string> csmiHandles;
    Interface::SysMod::Discovery::PhysicalDeviceLists devices;
};

} // namespace CommandTest

#endif
