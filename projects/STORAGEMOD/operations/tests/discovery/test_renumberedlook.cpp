// A tree kept over looks in which the two controllers' generic nodes trade
// their numbers (sg0 and sg3) while the controller on sg0 fails one command
// for that look only: the identify of the controller (11h) or of its drives
// (15h), the logical drives' status (12h) or configuration (50h), or the
// subsystem information (66h). At every look each kept device is reached by
// the node a fresh discovery of the machine without the failure gives it,
// publishes that node, and a raw write through it reaches the disk it
// names. The other controller has a volume at the LUN of the first one's
// logical drive 0, so a write sent through the old node would land there.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../deviceinfo/drivetestsupport.h"
#include "devicehandle.h"
#include "modroot.h"
#include "keptdevicenode.h"

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

std::string nodeOf(const std::string& handle)
{
    Core::SysMod::DevicePropertyTable fields;
    Core::SysMod::toPropertyTable(handle, fields);
    return fields[Core::SysMod::SPID_DEVICE_NODE];
}

// The node of each transport the device is reached by.
std::map<std::string, std::string> nodesOf(Core::Device& device)
{
    std::map<std::string, std::string> nodes;
    for (const auto& handle : Operations::KeptDeviceNode::Handles(device))
        nodes[handle.first] = nodeOf(handle.second);
    return nodes;
}

void collect(const DevicePtr& device, std::map<std::string, DevicePtr>& byId)
{
    byId[device->getValueFor("ATTR_NAME_UNIQUE_ID")] = device;
    for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it)
        collect(*it, byId);
}

bool isDrive(const Core::Device& device)
{
    for (const char* type : {"ATTR_VALUE_TYPE_PHYSICAL_DRIVE", "ATTR_VALUE_TYPE_LOGICAL_DRIVE",
                             "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE"})
        if (device.hasAttributeAndIs("ATTR_NAME_TYPE", type))
            return true;
    return false;
}

struct Case {
    const char* machine;
    const char* controller;  // the controller on sg0
    const char* opcode;
};

class RenumberedLook : public DriveTest::MachineTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        const Case& c = GetParam();
        const nlohmann::json renumber = {{"renumber_nodes", {{"sg", {{"0", 3}, {"3", 0}}}}}};
        const nlohmann::json fault = {{"bmic_fault", {{"controller", c.controller}, {"opcode", c.opcode}}}};
        nlohmann::json description = DriveTest::Description(c.machine);
        if (std::string(c.machine) == "raid-server")
            addVolumeAtLunZero(description, "pqi-b");
        // Renumbered with the failure, a look without either, renumbered
        // back with the failure, a look without either.
        description["script"] = {{renumber, fault}, nlohmann::json::array(), {renumber, fault}, nlohmann::json::array()};
        ASSERT_NO_FATAL_FAILURE(install(description));
    }

    // A logical volume of controller `id` (without arrays of its own) at
    // LUN 0, seen by the operating system as a disk behind the controller.
    static void addVolumeAtLunZero(nlohmann::json& description, const std::string& id)
    {
        DriveTest::Controller(description, id)["logical"].push_back(
            {{"lun", "0000004000000000"}, {"unique_id", "600508B1001CBBBB00000000000000B0"}, {"serial", "RLD0B000"},
             {"id", id + ":ld0"}});
        for (nlohmann::json& function : description["pci"])
            for (nlohmann::json& host : function["hosts"])
                for (const nlohmann::json& device : host["devices"])
                    if (device.value("controller", std::string()) == id) {
                        const std::string address = std::to_string(host["host"].get<int>()) + ":1:0:0";
                        host["devices"].push_back({{"address", address}, {"type", 0}, {"disk", id + ":ld0"}, {"sg", 4},
                                                   {"block", {{"name", "sdc"}, {"size", 585871964}}}});
                        return;
                    }
        ADD_FAILURE() << "no host of " << id;
    }

    // A fresh discovery of the machine as it is, but for the failure the
    // look has: what each device is reached by when it answers.
    DevicePtr freshDiscoveryWithoutTheFailure()
    {
        std::vector<Sim::BmicFaultSpec> faults;
        faults.swap(machine->Controller(GetParam().controller)->Bmic().faults);
        const DevicePtr fresh = freshDiscovery();
        faults.swap(machine->Controller(GetParam().controller)->Bmic().faults);
        return fresh;
    }

    static DevicePtr freshDiscovery()
    {
        DevicePtr fresh = (new Schema::ModRoot())->getDevicePtr();
        Core::Device::ReenumeratePredicate everything;
        fresh->Reenumerate(everything);
        return fresh;
    }

    // The disks a WRITE(10) of one block through the device reached, and the
    // status it answered.
    std::set<std::string> written(const DevicePtr& device, std::string& status)
    {
        machine->ClearLogs();
        std::vector<unsigned char> block(512, 0x5A);
        status = DriveTest::RawSCSI(device, {0x2A, 0, 0, 0, 0, 8, 0, 0, 1, 0}, block, true);
        std::set<std::string> disks;
        for (const auto& disk : machine->Disks())
            for (const Sim::CommandRecord& record : disk.second->Log())
                if (!record.cdb.empty() && record.cdb[0] == 0x2A)
                    disks.insert(disk.first);
        return disks;
    }
};

TEST_P(RenumberedLook, EveryKeptDeviceIsReachedByThisLooksNode)
{
    // The disk each drive names, as a discovery of the machine before any
    // change reaches it (a drive that offers no raw write, a locked one, is
    // left out).
    std::map<std::string, std::set<std::string>> named;
    {
        std::map<std::string, DevicePtr> devices;
        collect(freshDiscovery(), devices);
        for (const auto& device : devices) {
            if (!isDrive(*device.second))
                continue;
            std::string status;
            const std::set<std::string> disks = written(device.second, status);
            if (status != "not offered")
                named[device.first] = disks;
            EXPECT_LE(disks.size(), 1u) << device.first;
        }
    }
    ASSERT_GT(named.size(), 3u);

    for (int look = 1; machine->AdvanceScript(); ++look) {
        SCOPED_TRACE("look " + std::to_string(look));
        root->Reenumerate(everything);
        const DevicePtr freshRoot = freshDiscoveryWithoutTheFailure();
        std::map<std::string, DevicePtr> kept, fresh;
        collect(root, kept);
        collect(freshRoot, fresh);

        for (const auto& device : kept) {
            if (device.second == root)
                continue;
            const auto now = fresh.find(device.first);
            if (now == fresh.end()) {
                ADD_FAILURE() << device.first << " is kept, and no discovery of the machine finds it";
                continue;
            }
            EXPECT_EQ(nodesOf(*device.second), nodesOf(*now->second)) << device.first;
            EXPECT_EQ(device.second->getValueFor("ATTR_NAME_DEVICE_NODE_NAME"),
                      now->second->getValueFor("ATTR_NAME_DEVICE_NODE_NAME"))
                << device.first;
        }
        // While the command fails, a write may fail with it (nothing
        // written); it never reaches another disk. Once it answers again
        // every write reaches its own.
        const bool failing = look % 2 == 1;
        for (const auto& drive : named) {
            const auto device = kept.find(drive.first);
            ASSERT_NE(device, kept.end()) << drive.first;
            std::string status;
            const std::set<std::string> disks = written(device->second, status);
            if (failing && disks.empty())
                EXPECT_NE(status, "ATTR_VALUE_STATUS_SUCCESS") << drive.first;
            else
                EXPECT_EQ(disks, drive.second) << drive.first << " " << status;
        }
    }
}

// One controller is unplugged in the look in which the other does not
// answer its identify: the run that keeps the one that answers not keeps
// the unplugged one too, yet no adapter of this look is its, so no node can
// be established for it or below it (a physical drive of B; a logical drive
// of A, published again from its kept array). Every command through them is
// refused, nothing is written anywhere, and the next look removes them.
struct Unplugged {
    const char* address;     // its PCI function
    const char* controller;  // its id in the tree
    const char* device;      // a device below it
    std::map<std::string, std::string> nodes;  // the device's transports, without a node
    const char* silent;      // the other controller, which does not answer its identify
    const char* remaining;   // a device of the other one
};

class UnpluggedInAFailedLook : public DriveTest::MachineTest, public ::testing::WithParamInterface<Unplugged> {
protected:
    void SetUp() override
    {
        nlohmann::json description = DriveTest::Description("raid-server");
        description["script"] = {{{{"pci_remove", {{"address", GetParam().address}}}},
                                  {{"bmic_fault", {{"controller", GetParam().silent}, {"opcode", "0x11"}}}}},
                                 nlohmann::json::array()};
        ASSERT_NO_FATAL_FAILURE(install(description));
    }
};

TEST_P(UnpluggedInAFailedLook, CommandsThroughTheKeptControllerAreRefused)
{
    const Unplugged& c = GetParam();
    ASSERT_TRUE(find(c.device));
    ASSERT_TRUE(machine->AdvanceScript());
    root->Reenumerate(everything);
    const DevicePtr device = find(c.device);
    ASSERT_TRUE(device);
    EXPECT_EQ(nodesOf(*device), c.nodes);
    EXPECT_EQ(nodesOf(*find(c.controller)), (std::map<std::string, std::string>{{"controller", ""}, {"scsi", ""}}));
    machine->ClearLogs();
    std::vector<unsigned char> block(512, 0x5A);
    EXPECT_NE(DriveTest::RawSCSI(device, {0x2A, 0, 0, 0, 0, 8, 0, 0, 1, 0}, block, true), "ATTR_VALUE_STATUS_SUCCESS");
    for (const auto& disk : machine->Disks())
        EXPECT_TRUE(disk.second->Log().empty()) << disk.first;

    ASSERT_TRUE(machine->AdvanceScript());
    root->Reenumerate(everything);
    EXPECT_FALSE(find(c.controller));
    EXPECT_TRUE(find(c.remaining));
}

INSTANTIATE_TEST_SUITE_P(
    EachController, UnpluggedInAFailedLook,
    ::testing::Values(Unplugged{"0000:05:00.0", "AC:355004446", "AC:355004446,PD:2.0", {{"ata", ""}, {"scsi", ""}},
                                "ciss-a", "AC:2967214010,PD:2.0"},
                      Unplugged{"0000:03:00.0", "AC:2967214010", "AC:2967214010,LD:0", {{"scsi", ""}, {"volume", ""}},
                                "pqi-b", "AC:355004446,PD:2.0"}),
    [](const ::testing::TestParamInfo<Unplugged>& info) {
        return std::string(info.param.silent) == "ciss-a" ? std::string("B") : std::string("A");
    });

INSTANTIATE_TEST_SUITE_P(
    EachFailure, RenumberedLook,
    ::testing::Values(Case{"raid-server", "ciss-a", "0x11"}, Case{"raid-server", "ciss-a", "0x15"},
                      Case{"raid-server", "ciss-a", "0x12"}, Case{"raid-server", "ciss-a", "0x50"},
                      Case{"raid-server", "ciss-a", "0x66"}, Case{"rack-server", "ciss-a", "0x11"},
                      Case{"rack-server", "ciss-a", "0x15"}, Case{"rack-server", "ciss-a", "0x12"},
                      Case{"rack-server", "ciss-a", "0x50"}, Case{"rack-server", "ciss-a", "0x66"}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = std::string(info.param.machine) + "_" + (info.param.opcode + 2) + "h";
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

}  // namespace
