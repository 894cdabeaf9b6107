// Drives of plain adapters (neither array controller nor CSMI adapter) on the
// simulated plain-server: a SAS adapter with two SAS disks and a SATA disk
// behind its translation layer, a virtio-like adapter whose SCSI host sits
// one folder below its PCI function, and a MegaRAID adapter. Each disk is
// read by the reader of what it is, and ATA commands reach only the disk
// that shows it is ATA.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device.h"
#include "discoverhostbusadapter.h"
#include "discovernonveldraphysicaldrive.h"
#include "filter.h"
#include "filterreturn.h"
#include "hostbusadapter.h"
#include "modroot.h"
#include "nonveldraphysicaldrive.h"
#include "sendatacommand.h"
#include "simmachine.h"
#include "simscsidisk.h"

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

std::vector<DevicePtr> childrenOf(const DevicePtr& device)
{
    std::vector<DevicePtr> children;
    for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it)
        children.push_back(*it);
    return children;
}

class PlainServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        machine = Sim::Machine::Named("plain-server", &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        root = (new Schema::ModRoot())->getDevicePtr();
        Operations::DiscoverHostBusAdapter discover;
        discover.visit(static_cast<Schema::ModRoot&>(*root));
        for (const DevicePtr& child : childrenOf(root))
            adapters[child->getValueFor("ATTR_NAME_MARKETING_NAME")] = child;
    }
    void TearDown() override
    {
        if (machine)
            machine->Uninstall();
    }

    // The drives below one adapter, by serial number (the SAS reader leaves
    // a drive without a world wide name unnamed: "" then).
    std::map<std::string, DevicePtr> drivesBelow(const std::string& adapter)
    {
        std::map<std::string, DevicePtr> drives;
        EXPECT_EQ(adapters.count(adapter), 1u) << adapter;
        if (!adapters.count(adapter))
            return drives;
        Operations::DiscoverNonVeldraPhysicalDrive discover;
        discover.visit(static_cast<Schema::HostBusAdapter&>(*adapters[adapter]));
        for (const DevicePtr& child : childrenOf(adapters[adapter]))
            if (child->getValueFor("ATTR_NAME_TYPE") == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE")
                drives[child->hasAttribute("ATTR_NAME_SERIAL_NUMBER") ? child->getValueFor("ATTR_NAME_SERIAL_NUMBER")
                                                                       : std::string()] = child;
        return drives;
    }

    unsigned int ataCommandsTo(const std::string& disk)
    {
        unsigned int count = 0;
        for (const auto& entry : machine->Disk(disk)->Log())
            count += !entry.cdb.empty() && entry.cdb[0] == 0x85;
        return count;
    }

    std::unique_ptr<Sim::Machine> machine;
    DevicePtr root;
    std::map<std::string, DevicePtr> adapters;
};

const char* const SAS = "Simulated SAS1 HBA";
const char* const VIRTUAL = "Simulated Virtual SCSI";
const char* const RAID = "Simulated MegaRAID SAS Adapter";

TEST_F(PlainServer, EachAdapterOnce)
{
    EXPECT_EQ(adapters.size(), 3u);
    EXPECT_EQ(childrenOf(root).size(), 3u);
}

TEST_F(PlainServer, SasAndSataDisksReadByTheirOwnReader)
{
    std::map<std::string, DevicePtr> drives = drivesBelow(SAS);
    ASSERT_EQ(drives.size(), 3u);
    ASSERT_TRUE(drives.count("PLAINSAS0") && drives.count("PLAINSAS1") && drives.count("PLAINSATA0"));
    const DevicePtr& sas = drives["PLAINSAS0"];
    EXPECT_EQ(sas->getValueFor("ATTR_NAME_PROTOCOL"), "ATTR_VALUE_PROTOCOL_SAS");
    EXPECT_EQ(sas->getValueFor("ATTR_NAME_INTERFACE"), "ATTR_VALUE_INTERFACE_SAS");
    EXPECT_EQ(sas->getValueFor("ATTR_NAME_WWID"), "5000C500C1D2E310");
    EXPECT_EQ(sas->getValueFor("ATTR_NAME_DRIVE_MODEL"), "VORNSIM SIM SAS 600GB");
    EXPECT_EQ(sas->getValueFor("ATTR_NAME_FIRMWARE_REVISION"), "S101");
    EXPECT_EQ(drives["PLAINSAS1"]->getValueFor("ATTR_NAME_INTERFACE"), "ATTR_VALUE_INTERFACE_SAS_SSD");
    const DevicePtr& sata = drives["PLAINSATA0"];
    EXPECT_EQ(sata->getValueFor("ATTR_NAME_PROTOCOL"), "ATTR_VALUE_PROTOCOL_SATA");
    EXPECT_EQ(sata->getValueFor("ATTR_NAME_WWID"), "5001B44A00000B01");
    EXPECT_EQ(sata->getValueFor("ATTR_NAME_DRIVE_MODEL"), "SIM SATA 480GB");

    // No ATA command reached a SCSI disk; the SATA disk was sent IDENTIFY.
    EXPECT_EQ(ataCommandsTo("plain:sas0"), 0u);
    EXPECT_EQ(ataCommandsTo("plain:sas1"), 0u);
    EXPECT_GT(ataCommandsTo("plain:sata0"), 0u);

    // The raw ATA command is offered to the SATA disk only.
    Operations::SendATACommand send;
    EXPECT_FALSE(send.pFilter()->apply(sas).allowed);
    EXPECT_TRUE(send.pFilter()->apply(sata).allowed);
}

TEST_F(PlainServer, AtaDiskRefusingIdentifyIsReadAsScsi)
{
    // A disk that says it is ATA but refuses IDENTIFY DEVICE is still
    // listed, by what it answers to SCSI commands.
    machine->Disk("plain:sata0")->GetIdentity().sata = false;
    std::map<std::string, DevicePtr> drives = drivesBelow(SAS);
    ASSERT_EQ(drives.count("PLAINSATA0"), 0u); // no world wide name on page 83h: capacity only
    EXPECT_EQ(drives.size(), 3u);
    EXPECT_EQ(ataCommandsTo("plain:sata0"), 1u);
}

TEST_F(PlainServer, DiskOfAHostBelowAVirtioDevice)
{
    // Without a world wide name the SCSI reader publishes the capacity only.
    std::map<std::string, DevicePtr> drives = drivesBelow(VIRTUAL);
    ASSERT_EQ(drives.size(), 1u);
    const DevicePtr& drive = drives.begin()->second;
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_TOTAL_BLOCKS"), "2097152");
    EXPECT_FALSE(drive->hasAttribute("ATTR_NAME_PROTOCOL"));
    EXPECT_EQ(ataCommandsTo("plain:virt0"), 0u);
}

TEST_F(PlainServer, MegaRaidAdapterIsRefusedWithItsReason)
{
    ASSERT_EQ(adapters.count(RAID), 1u);
    Operations::DiscoverNonVeldraPhysicalDrive discover;
    Core::FilterReturn verdict = discover.pFilter()->apply(adapters[RAID]);
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(verdict.getValueFor(Core::FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT),
              "RUZAVIZ doesn't know how to talk to MegaRAID controllers");
    EXPECT_EQ(ataCommandsTo("plain:mr0"), 0u);
}

}  // namespace
