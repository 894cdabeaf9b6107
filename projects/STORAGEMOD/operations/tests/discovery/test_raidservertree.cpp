// The controller-side discovery in process on the raid server: whole
// re-enumerations with the storage module's registrations (the controller
// information read gives the status, the modes and multi-path support; the
// sensor and long-name gates are published by hand), a second pass, an
// injected logical-drive status failure, and a drive cage of controller B.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../deviceinfo/drivetestsupport.h"
#include "arraycontroller.h"
#include "device.h"
#include "devicefactory.h"
#include "devicefinder.h"
#include "discoverphysicaldrive.h"
#include "drivecage.h"
#include "drivemaps.h"
#include "mirrorgroup.h"
#include "paritygroup.h"
#include "operationregistrytables.h"
#include "simarraycontroller.h"
#include "simmachine.h"
#include "devicehandle.h"
#include "logicaldrive.h"
#include "physicaldrive.h"
#include "storagemodinterface.h"
#include "tapedrive.h"
#include "vornmodinterface.h"
#include "vornmodnames.h"

#include <nlohmann/json.hpp>
#include <fstream>
#include <sstream>

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;
const std::string A = "AC:2967214010", B = "AC:355004446";

class RaidServerTree : public ::testing::Test {
protected:
    // The script the machine is described with (none by default).
    virtual nlohmann::json script() const { return nlohmann::json(); }

    void SetUp() override
    {
        std::string error;
        const nlohmann::json steps = script();
        if (steps.is_null()) {
            machine = Sim::Machine::Named("raid-server", &error);
        } else {
            std::ifstream in(Sim::Machine::MachinesFolder() + "/raid-server.json");
            std::stringstream text;
            text << in.rdbuf();
            nlohmann::json description = nlohmann::json::parse(text.str());
            description["script"] = steps;
            machine = Sim::Machine::FromJson(description.dump(), &error);
        }
        ASSERT_TRUE(machine) << error;
        machine->Install();
        Interface::VORNMod::InitializeModule(false, false);
        Interface::StorageMod::InitializeModule();
        for (const char* name : {"OPERATION_DISCOVER_TASKS", "OPERATION_DISCOVER_PHYS"})
            for (const std::string& type : Core::OperationRegistryTables::instance().typesDeclaring(name))
                Core::Device::RegisterOperation(type, name);
        Core::DeviceFactory factory;
        root = factory.pRoot();
        ASSERT_TRUE(root);
        root->Reenumerate(everything);
        a = find(A);
        b = find(B);
        ASSERT_TRUE(a && b);
    }
    void TearDown() override
    {
        a = b = root = DevicePtr();
        if (machine)
            machine->Uninstall();
    }
    DevicePtr find(const std::string& id)
    {
        Core::DeviceFinder finder(root);
        finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>("ATTR_NAME_UNIQUE_ID", Core::AttributeValue(id)));
        return finder.find(Core::DeviceFinder::DIRECTION_DOWN);
    }
    static void set(DevicePtr device, const std::string& name, const std::string& value)
    {
        device->Receive(Core::Attribute(name, Core::AttributeValue(value)));
    }
    static std::vector<DevicePtr> children(DevicePtr device, const char* type)
    {
        std::vector<DevicePtr> found;
        for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it)
            if ((*it)->hasAttributeAndIs("ATTR_NAME_TYPE", type))
                found.push_back(*it);
        return found;
    }
    // Each controller re-enumerated: its information read publishes the
    // sensor and long-connector-name gates from the identify flags.
    void gateAndReenumerate()
    {
        a->Reenumerate(everything);
        b->Reenumerate(everything);
    }

    std::unique_ptr<Sim::Machine> machine;
    Core::Device::ReenumeratePredicate everything;
    DevicePtr root, a, b;
};

TEST_F(RaidServerTree, GatedChildrenAfterTheControllersAreDescribed)
{
    gateAndReenumerate();

    std::vector<std::string> names;
    for (const DevicePtr& port : children(a, "ATTR_VALUE_TYPE_PORT"))
        names.push_back(port->getValueFor("ATTR_NAME_PORT_NAME") + "/" + port->getValueFor("ATTR_NAME_PORT_ID"));
    // The read reports long connector names from the first pass on, so the
    // ports carry them from their creation, in the order of those names.
    EXPECT_EQ(names, (std::vector<std::string>{"CN1/2", "CN10/1", "CN2/0", "CN20/3"}));
    DevicePtr cn2 = find(A + ",Port:0");
    ASSERT_TRUE(cn2);
    EXPECT_EQ(cn2->getValueFor("ATTR_NAME_PORT_MODE"), "ATTR_VALUE_PORT_MODE_VELDRA");
    EXPECT_EQ(cn2->getValueFor("ATTR_NAME_PENDING_PORT_MODE"), "ATTR_VALUE_PENDING_PORT_MODE_HBA");
    EXPECT_EQ(cn2->getValueFor("ATTR_NAME_PORT_MODE_CHANGED"), "ATTR_VALUE_PORT_MODE_CHANGED_TRUE");

    std::vector<DevicePtr> sensors = children(a, "ATTR_VALUE_TYPE_SENSOR");
    ASSERT_EQ(sensors.size(), 3u);
    EXPECT_EQ(sensors[0]->getValueFor("ATTR_NAME_SENSOR_LOCATION"), "ATTR_VALUE_SENSOR_LOCATION_ASIC");
    EXPECT_EQ(sensors[2]->getValueFor("ATTR_NAME_SENSOR_MAX_VALUE_SINCE_POWER_ON"), "30");
    EXPECT_EQ(a->getValueFor("ATTR_NAME_CONTROLLER_TEMPERATURE"), "55");
    EXPECT_EQ(a->getValueFor("ATTR_NAME_CACHE_MODULE_TEMPERATURE"), "40");
    EXPECT_FALSE(a->hasAttribute("ATTR_NAME_SUPERCAP_TEMPERATURE"));

    DevicePtr tape = find(A + ",TD:20");
    ASSERT_TRUE(tape);
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_PORT"), "CN1");
    EXPECT_EQ(tape->getPublicValueFor("ATTR_NAME_MULTI_DOMAIN_PATHS").value<Core::AttributeValueList>().size(), 2u);

    std::vector<DevicePtr> onB = children(b, "ATTR_VALUE_TYPE_PHYSICAL_DRIVE");
    ASSERT_EQ(onB.size(), 4u);
    for (const DevicePtr& drive : onB)
        EXPECT_EQ(drive->getValueFor("ATTR_NAME_DRIVE_TYPE"), "ATTR_VALUE_DRIVE_TYPE_HBA_MODE");

    // The commands and their addressing reached controller A.
    bool secondLun = false, tapeInquiry = false, sensorsRead = false;
    for (const Sim::CommandRecord& r : machine->Controller("ciss-a")->Log()) {
        if (r.cdb.size() != 10 || r.cdb[0] != 0x26)
            continue;
        secondLun = secondLun || (r.cdb[6] == 0x15 && r.cdb[2] == 9 && r.cdb[3] == 1);
        tapeInquiry = tapeInquiry || (r.cdb[6] == 0x92 && r.cdb[2] == 20);
        sensorsRead = sensorsRead || r.cdb[6] == 0x78;
    }
    EXPECT_TRUE(secondLun);
    EXPECT_TRUE(tapeInquiry);
    EXPECT_TRUE(sensorsRead);
}

TEST_F(RaidServerTree, SecondPassKeepsTheObjects)
{
    gateAndReenumerate();
    std::vector<Core::Device*> first;
    for (Core::Device::ChildIterator it = a->beginChild(); it != a->endChild(); ++it)
        first.push_back(it->get());
    a->Reenumerate(everything);
    std::vector<Core::Device*> second;
    for (Core::Device::ChildIterator it = a->beginChild(); it != a->endChild(); ++it)
        second.push_back(it->get());
    EXPECT_EQ(second, first);
}

// The physical drives follow from the logical drives' status: when it
// cannot be read, the failure is recorded and the drives listed before stay.
TEST_F(RaidServerTree, FailedLogicalDriveStatusIsRecordedAndKeepsTheDrivesListedBefore)
{
    const std::vector<DevicePtr> drives = children(a, "ATTR_VALUE_TYPE_PHYSICAL_DRIVE");
    ASSERT_FALSE(drives.empty());
    Sim::BmicFaultSpec fault;
    fault.address.opcode = 0x12;
    fault.fault = Sim::Fault::Errno(5);
    fault.always = true;
    machine->Controller("ciss-a")->Bmic().faults.push_back(fault);
    Core::Device::OperationReturnList results = a->Reenumerate(everything);
    bool failed = false;
    for (const Core::OperationReturn& result : results)
        failed = failed || !result;
    EXPECT_TRUE(failed);
    EXPECT_EQ(children(a, "ATTR_VALUE_TYPE_PHYSICAL_DRIVE"), drives);
    EXPECT_FALSE(children(a, "ATTR_VALUE_TYPE_TAPE_DRIVE").empty());
}

TEST_F(RaidServerTree, CageOfControllerBTakesItsDrives)
{
    gateAndReenumerate();
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(b.get());
    ASSERT_TRUE(controller);
    PhysicalDriveMap installed(*controller);
    for (unsigned int d : {8u, 9u, 10u, 11u})
        installed.set(d);
    b->receive(DevicePtr(new Schema::DriveCage(0, 0, "1I", installed)));
    std::vector<DevicePtr> cages = children(b, "ATTR_VALUE_TYPE_DRIVE_CAGE");
    ASSERT_EQ(cages.size(), 1u);
    Operations::DiscoverPhysicalDrive operation;
    Schema::DriveCage& cage = dynamic_cast<Schema::DriveCage&>(*cages[0]);
    EXPECT_TRUE(static_cast<bool>(operation.discover(cage, cage)));
    std::vector<std::string> ids;
    for (const DevicePtr& drive : children(cages[0], "ATTR_VALUE_TYPE_PHYSICAL_DRIVE"))
        ids.push_back(drive->getValueFor("ATTR_NAME_DEVICE_NUMBER") + ":" + drive->getValueFor("ATTR_NAME_DRIVE_TYPE"));
    EXPECT_EQ(ids, (std::vector<std::string>{"8:ATTR_VALUE_DRIVE_TYPE_HBA_MODE", "9:ATTR_VALUE_DRIVE_TYPE_HBA_MODE",
                                             "10:ATTR_VALUE_DRIVE_TYPE_HBA_MODE", "11:ATTR_VALUE_DRIVE_TYPE_HBA_MODE"}));
}

// With the arrays below controller A: the logical drives from the stored
// details, and once their RAID levels are known, LD0's groups as the
// controller pairs its drives (0 with 2, 1 with 3).
TEST_F(RaidServerTree, ArraysLogicalDrivesAndGroups)
{
    gateAndReenumerate();
    std::vector<DevicePtr> arrays = children(a, "ATTR_VALUE_TYPE_ARRAY");
    ASSERT_EQ(arrays.size(), 2u);
    std::vector<DevicePtr> lds;
    for (const DevicePtr& array : arrays)
        for (const DevicePtr& ld : children(array, "ATTR_VALUE_TYPE_LOGICAL_DRIVE"))
            lds.push_back(ld);
    ASSERT_EQ(lds.size(), 2u);
    set(lds[0], "ATTR_NAME_RAID", "ATTR_VALUE_RAID_10");
    set(lds[1], "ATTR_NAME_RAID", "ATTR_VALUE_RAID_5");
    lds[0]->Reenumerate(everything);
    lds[1]->Reenumerate(everything);

    std::map<std::string, std::string> groups;
    for (const DevicePtr& group : children(lds[0], "ATTR_VALUE_TYPE_PARITY_GROUP")) {
        std::string members;
        for (unsigned short d : dynamic_cast<Schema::ParityGroup&>(*group).groupList())
            members += std::to_string(d) + " ";
        groups["PG" + group->getValueFor("ATTR_NAME_PARITY_GROUP_NUMBER")] = members;
    }
    for (const DevicePtr& group : children(lds[0], "ATTR_VALUE_TYPE_MIRROR_GROUP")) {
        std::string members;
        for (unsigned short d : dynamic_cast<Schema::MirrorGroup&>(*group).groupList())
            members += std::to_string(d) + " ";
        groups["MG" + group->getValueFor("ATTR_NAME_MIRROR_GROUP_NUMBER")] = members;
    }
    EXPECT_EQ(groups, (std::map<std::string, std::string>{
                          {"PG0", "0 2 "}, {"PG1", "1 3 "}, {"MG0", "0 1 "}, {"MG1", "2 3 "}}));
    EXPECT_TRUE(children(lds[1], "ATTR_VALUE_TYPE_PARITY_GROUP").empty());
    EXPECT_TRUE(children(lds[1], "ATTR_VALUE_TYPE_MIRROR_GROUP").empty());

    // Started at the array: the logical drives from its map, the same objects.
    DevicePtr ld0 = lds[0];
    arrays[0]->Reenumerate(everything);
    std::vector<DevicePtr> again = children(arrays[0], "ATTR_VALUE_TYPE_LOGICAL_DRIVE");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].get(), ld0.get());
}


// A listing command that fails for one pass keeps the children it listed
// before, the very objects, and the pass's results say it failed; the
// next good pass lists them again, the same objects still.
TEST_F(RaidServerTree, AFailedListingKeepsTheChildrenItListedBefore)
{
    gateAndReenumerate();
    auto logicalDrives = [this]() {
        std::vector<DevicePtr> lds;
        for (const DevicePtr& array : children(a, "ATTR_VALUE_TYPE_ARRAY"))
            for (const DevicePtr& ld : children(array, "ATTR_VALUE_TYPE_LOGICAL_DRIVE"))
                lds.push_back(ld);
        return lds;
    };
    std::vector<DevicePtr> lds = logicalDrives();
    ASSERT_FALSE(lds.empty());

    struct Case {
        const char* what;
        std::uint8_t opcode;
        const char* type;
        bool onDrive;  // children of logical drive 0, else of controller A
    };
    const Case cases[] = {
        {"identify controller (ports)", 0x11, "ATTR_VALUE_TYPE_PORT", false},
        {"subsystem information (ports)", 0x66, "ATTR_VALUE_TYPE_PORT", false},
        {"controller parameters (ports)", 0x64, "ATTR_VALUE_TYPE_PORT", false},
        {"sensor information", 0x78, "ATTR_VALUE_TYPE_SENSOR", false},
        {"mirror pairs (parity groups)", 0x5D, "ATTR_VALUE_TYPE_PARITY_GROUP", true},
        {"mirror pairs (mirror groups)", 0x5D, "ATTR_VALUE_TYPE_MIRROR_GROUP", true},
    };
    for (const Case& c : cases) {
        lds = logicalDrives();
        ASSERT_FALSE(lds.empty()) << c.what;
        DevicePtr parent = c.onDrive ? lds[0] : a;
        if (c.onDrive) {
            // Its groups follow from its RAID level, given by hand.
            set(lds[0], "ATTR_NAME_RAID", "ATTR_VALUE_RAID_10");
            lds[0]->Reenumerate(everything);
        }
        const std::vector<DevicePtr> before = children(parent, c.type);
        ASSERT_FALSE(before.empty()) << c.what;
        Sim::BmicFaultSpec fault;
        fault.address.opcode = c.opcode;
        fault.fault = Sim::Fault::ControllerStatus(1);
        fault.always = true;
        std::vector<Sim::BmicFaultSpec>& faults = machine->Controller("ciss-a")->Bmic().faults;
        faults.push_back(fault);
        Core::Device::OperationReturnList results = parent->Reenumerate(everything);
        faults.clear();
        bool failed = false;
        for (const Core::OperationReturn& result : results)
            failed = failed || !result;
        EXPECT_TRUE(failed) << c.what;
        EXPECT_EQ(children(parent, c.type), before) << c.what;
        if (c.onDrive)
            set(lds[0], "ATTR_NAME_RAID", "ATTR_VALUE_RAID_10");
        parent->Reenumerate(everything);
        EXPECT_EQ(children(parent, c.type), before) << c.what << ", the pass after";
    }
}

// Block writes to a logical drive's volume of the drive's volume handle.
std::size_t volumeWrites(Sim::Machine& machine, const std::string& disk)
{
    std::size_t written = 0;
    for (const Sim::CommandRecord& r : machine.Disk(disk)->Log())
        written += !r.cdb.empty() && r.cdb[0] == 0x8A;
    return written;
}

// A logical drive whose volume handle reaches another volume than its
// command handle: the boot-record writers prove the volume they would write
// through, so the other volume is never written, and a deletion says its
// boot records were left.
TEST_F(RaidServerTree, ABootRecordWriterProvesTheVolumeItWritesThrough)
{
    gateAndReenumerate();
    const DevicePtr ld0 = find(A + ",LD:0"), ld1 = find(A + ",LD:1");
    ASSERT_TRUE(ld0 && ld1);
    Schema::LogicalDrive& drive = dynamic_cast<Schema::LogicalDrive&>(*ld0);
    Schema::LogicalDrive& other = dynamic_cast<Schema::LogicalDrive&>(*ld1);
    ASSERT_TRUE(Schema::LogicalDrive::ReplaceBootSignatureOn(other, 512, 0, 0, 0x55, 0xAA));
    ASSERT_TRUE(Schema::LogicalDrive::HasMBR(other));
    static_cast<ConcreteLogicalIODevice&>(drive) = static_cast<const ConcreteLogicalIODevice&>(other);
    machine->ClearLogs();

    EXPECT_EQ(Schema::LogicalDrive::DeleteMBR(drive), Schema::LogicalDrive::VOLUME_WRITE_SKIPPED);
    EXPECT_EQ(Schema::LogicalDrive::DeleteGPT(drive), Schema::LogicalDrive::VOLUME_WRITE_SKIPPED);
    const Core::OperationReturn deleted =
        Schema::LogicalDrive::deleteLuns(*ld0, dynamic_cast<Schema::ArrayController&>(*a), true, false);
    EXPECT_TRUE(static_cast<bool>(deleted));
    EXPECT_EQ(deleted.getValueFor("ATTR_NAME_BOOT_RECORDS_NOT_WRITTEN"), "0");
    EXPECT_EQ(volumeWrites(*machine, "ciss-a:ld1"), 0u);
    EXPECT_EQ(volumeWrites(*machine, "ciss-a:ld0"), 0u);
    EXPECT_TRUE(Schema::LogicalDrive::HasMBR(other));
}

// Between two looks the controllers' nodes trade their numbers (sg0 and
// sg3), and so do the logical drives' (sg1 and sg2): every kept device takes
// the node of this look, and a raw command sent through the kept tree
// reaches the device it names, not the one that had its old node.
class RaidServerRenumbered : public RaidServerTree {
protected:
    nlohmann::json script() const override
    {
        return nlohmann::json::parse(R"([{"renumber_nodes": {"sg": {"0": 3, "3": 0, "1": 2, "2": 1}}}])");
    }

    static std::string raw(DevicePtr device, std::vector<unsigned char> cdb, std::vector<unsigned char>& data,
                           bool toDevice)
    {
        return DriveTest::RawSCSI(device, cdb, data, toDevice);
    }

    std::size_t writesTo(const std::string& disk)
    {
        std::size_t writes = 0;
        for (const Sim::CommandRecord& r : machine->Disk(disk)->Log())
            writes += !r.cdb.empty() && r.cdb[0] == 0x2A;
        return writes;
    }

    static std::string nodeOf(const std::string& handle)
    {
        Core::SysMod::DevicePropertyTable fields;
        Core::SysMod::toPropertyTable(handle, fields);
        return fields[Core::SysMod::SPID_DEVICE_NODE];
    }
};

TEST_F(RaidServerRenumbered, KeptDevicesTakeTheNewNodesAndARawWriteReachesTheDeviceItNames)
{
    gateAndReenumerate();
    const DevicePtr drive = find(A + ",PD:2.0"), tape = find(A + ",TD:20"), ld0 = find(A + ",LD:0"),
                    other = find(B + ",PD:2.0");
    ASSERT_TRUE(drive && tape && ld0 && other);
    auto handles = [&]() {
        return std::vector<std::string>{nodeOf(dynamic_cast<Schema::PhysicalDrive&>(*drive).ConcreteSCSIDevice::handle()),
                                        nodeOf(dynamic_cast<Schema::TapeDrive&>(*tape).ConcreteSCSIDevice::handle()),
                                        nodeOf(dynamic_cast<Schema::LogicalDrive&>(*ld0).ConcreteSCSIDevice::handle()),
                                        nodeOf(dynamic_cast<Schema::PhysicalDrive&>(*other).ConcreteSCSIDevice::handle())};
    };
    const std::vector<std::string> before = handles();
    EXPECT_EQ(before, (std::vector<std::string>{"/dev/sg0", "/dev/sg0", "/dev/sg0", "/dev/sg3"}));

    ASSERT_TRUE(machine->AdvanceScript());
    root->Reenumerate(everything);
    // The very objects, on this look's nodes.
    EXPECT_EQ(find(A + ",PD:2.0").get(), drive.get());
    EXPECT_EQ(find(A + ",LD:0").get(), ld0.get());
    EXPECT_EQ(handles(), (std::vector<std::string>{"/dev/sg3", "/dev/sg3", "/dev/sg3", "/dev/sg0"}));

    // An INQUIRY through the kept drive answers its own serial number.
    std::vector<unsigned char> page(64, 0);
    EXPECT_EQ(raw(drive, {0x12, 0x01, 0x80, 0x00, 64, 0x00}, page, false), "ATTR_VALUE_STATUS_SUCCESS");
    EXPECT_EQ(std::string(page.begin() + 4, page.begin() + 4 + 7), "RSA0002");

    // WRITE(10) of one block through the kept drive and the kept logical
    // drive: each reaches the device it names, nothing else is written.
    std::vector<unsigned char> block(512, 0x5A);
    machine->ClearLogs();
    EXPECT_EQ(raw(drive, {0x2A, 0, 0, 0, 0, 8, 0, 0, 1, 0}, block, true), "ATTR_VALUE_STATUS_SUCCESS");
    EXPECT_EQ(raw(ld0, {0x2A, 0, 0, 0, 0, 8, 0, 0, 1, 0}, block, true), "ATTR_VALUE_STATUS_SUCCESS");
    EXPECT_EQ(writesTo("ciss-a:disk2"), 1u);
    EXPECT_EQ(writesTo("ciss-a:ld0"), 1u);
    EXPECT_EQ(writesTo("pqi-b:disk2"), 0u);
    EXPECT_EQ(writesTo("ciss-a:ld1"), 0u);
}

// The boot-record writers after the logical drives' volume nodes traded
// their numbers: the kept logical drive proves its volume on this look's
// node and writes there, never to the volume that had its old node.
TEST_F(RaidServerRenumbered, ABootRecordWriteThroughTheKeptTreeReachesItsOwnVolume)
{
    gateAndReenumerate();
    const DevicePtr ld0 = find(A + ",LD:0");
    ASSERT_TRUE(ld0);
    ASSERT_TRUE(machine->AdvanceScript());
    root->Reenumerate(everything);
    ASSERT_EQ(find(A + ",LD:0").get(), ld0.get());
    Schema::LogicalDrive& drive = dynamic_cast<Schema::LogicalDrive&>(*ld0);
    // A boot signature on the volume, then the writer that marks it deleted:
    // it proves the volume (page 83h) on this look's node and writes there.
    std::vector<unsigned char> mbr(512, 0);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    ASSERT_EQ(raw(ld0, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, mbr, true), "ATTR_VALUE_STATUS_SUCCESS");
    machine->ClearLogs();
    EXPECT_EQ(Schema::LogicalDrive::DeleteMBR(drive), Schema::LogicalDrive::VOLUME_WRITTEN);
    std::size_t written = 0;
    for (const Sim::CommandRecord& r : machine->Disk("ciss-a:ld0")->Log())
        written += !r.cdb.empty() && r.cdb[0] == 0x8A;
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(machine->Disk("ciss-a:ld1")->Log().size(), 0u);
    EXPECT_FALSE(Schema::LogicalDrive::HasMBR(drive));
    EXPECT_EQ(Schema::LogicalDrive::RestoreMBR(drive), Schema::LogicalDrive::VOLUME_WRITTEN);
    EXPECT_TRUE(Schema::LogicalDrive::HasMBR(drive));
    EXPECT_EQ(machine->Disk("ciss-a:ld1")->Log().size(), 0u);
}

// Logical drive 0 is deleted and created again with its number between two
// looks: a new volume identifier at the same LUN, every block blank. The
// kept drive proves the new volume and a boot-record write through it
// reaches that volume only.
class RaidServerRecreated : public RaidServerRenumbered {
protected:
    nlohmann::json script() const override
    {
        return nlohmann::json::parse(R"([{"recreate_logical": {"controller": "ciss-a", "drive": 0,
                                          "unique_id": "600508B1001C5E3A9F2D4C7B8A6E1B00", "serial": "RLD0A0B0"}}])");
    }
};

TEST_F(RaidServerRecreated, ABootRecordWriteThroughTheKeptTreeReachesTheNewVolume)
{
    gateAndReenumerate();
    const DevicePtr ld0 = find(A + ",LD:0");
    ASSERT_TRUE(ld0);
    Schema::LogicalDrive& drive = dynamic_cast<Schema::LogicalDrive&>(*ld0);
    ASSERT_TRUE(Schema::LogicalDrive::ReplaceBootSignatureOn(drive, 512, 0, 0, 0x55, 0xAA));
    ASSERT_TRUE(Schema::LogicalDrive::HasMBR(drive));

    ASSERT_TRUE(machine->AdvanceScript());
    root->Reenumerate(everything);
    ASSERT_EQ(find(A + ",LD:0").get(), ld0.get());
    EXPECT_EQ(ld0->getValueFor("ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER"), "600508B1001C5E3A9F2D4C7B8A6E1B00");
    // The new volume is blank: the old boot record went with the old one.
    EXPECT_FALSE(Schema::LogicalDrive::HasMBR(drive));
    ASSERT_TRUE(Schema::LogicalDrive::ReplaceBootSignatureOn(drive, 512, 0, 0, 0xDE, 0xAD));
    machine->ClearLogs();
    EXPECT_EQ(Schema::LogicalDrive::RestoreMBR(drive), Schema::LogicalDrive::VOLUME_WRITTEN);
    EXPECT_TRUE(Schema::LogicalDrive::HasMBR(drive));
    EXPECT_EQ(volumeWrites(*machine, "ciss-a:ld0"), 1u);
    EXPECT_EQ(machine->Disk("ciss-a:ld1")->Log().size(), 0u);
}

}  // namespace
