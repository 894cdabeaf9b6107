// Physical drive discovery on byte fixtures: roles from the controller's
// maps, LUNs of multi-actuator drives, drives outside the maps, placement
// under cages, the box scan, failures, and a map of 65536 drives.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "discoverphysicaldrive.h"
#include "drivecage.h"
#include "drivemaps.h"
#include "fakecontroller.h"
#include "physicaldrive.h"

namespace {

using namespace DiscoveryTest;
typedef Common::shared_ptr<Core::Device> DevicePtr;

const unsigned int IDENTIFY = 0x11, LD_STATUS = 0x12, IDENTIFY_PD = 0x15, LD_CONFIG = 0x50, LD_ORIGINAL = 0x55,
                   BUS = 0x65, SPECIAL_INQUIRY = 0x92;

class PhysicalDriveDiscovery : public ControllerTest {
protected:
    std::vector<unsigned char>& identify() { return channel.reply(IDENTIFY, 0, 0, 1024); }
    std::vector<unsigned char>& config(unsigned int ld) { return channel.reply(LD_CONFIG, ld, 0, 1024); }
    std::vector<unsigned char>& status(unsigned int ld) { return channel.reply(LD_STATUS, ld, 0, 3584); }
    std::vector<unsigned char>& drive(unsigned int n, unsigned int lun = 0)
    {
        return channel.reply(IDENTIFY_PD, driveIndex(n), driveParameter(n, lun), 3072);
    }

    // LD0 on drives 0-1 with spare 2 (active), LD1 on 5 with an original
    // configuration adding 4; 8 and 9 present and unassigned, 9 with two
    // LUNs; the tape listed at index 3 is a disk outside the maps.
    void raidServer()
    {
        identify()[0] = 2;
        for (unsigned int n : {0u, 1u, 2u, 4u, 5u, 8u, 9u})
            setBit(identify(), 54, n);
        put16(config(0), 10, 2);
        setBit(config(0), 98, 0);
        setBit(config(0), 98, 1);
        setBit(config(0), 114, 2);
        setBit(status(0), 827, 2);
        put16(config(1), 10, 1);
        setBit(config(1), 98, 5);
        config(1)[57] = 0x02;
        std::vector<unsigned char>& original = channel.reply(LD_ORIGINAL, 1, 0, 1024);
        put16(original, 10, 2);
        setBit(original, 98, 4);
        setBit(original, 98, 5);
        drive(9)[1763] = 2;
        channel.reply(SPECIAL_INQUIRY, driveIndex(3), driveParameter(3), 802)[280] = 0x00;
        put16(drive(3), 2, 512);
    }

    std::map<unsigned int, DevicePtr> drivesUnder(Core::Device& parent)
    {
        std::map<unsigned int, DevicePtr> found;
        for (const DevicePtr& child : childrenOf(parent)) {
            Schema::PhysicalDrive* pd = dynamic_cast<Schema::PhysicalDrive*>(child.get());
            if (pd)
                found[pd->physicalDriveNumber()] = child;
        }
        return found;
    }
    static unsigned int typeOf(const DevicePtr& device)
    {
        return dynamic_cast<Schema::PhysicalDrive*>(device.get())->driveType();
    }

    FakeChannel channel;
    Operations::DiscoverPhysicalDrive operation;
};

TEST_F(PhysicalDriveDiscovery, RolesFollowTheControllerMaps)
{
    raidServer();
    Core::OperationReturn result = operation.discover(*controller, channel);
    EXPECT_TRUE(static_cast<bool>(result));

    std::map<unsigned int, DevicePtr> drives = drivesUnder(*controller);
    struct Case {
        unsigned int number, type;
        const char* transient;
        const char* activeSpare;
    } cases[] = {
        {0, 0, nullptr, nullptr},
        {1, 0, nullptr, nullptr},
        {2, 1, nullptr, "ATTR_VALUE_IS_ACTIVE_SPARE_TRUE"},
        {3, 7, nullptr, nullptr},  // outside the maps
        {4, 0, "ATTR_VALUE_TRANSIENT_DATA_DRIVE_TRUE", nullptr},
        {5, 0, nullptr, nullptr},  // current and original: not transient
        {8, 2, nullptr, nullptr},
        {9500, 2, nullptr, nullptr},
        {9501, 7, nullptr, nullptr},
    };
    EXPECT_EQ(drives.size(), sizeof cases / sizeof cases[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ASSERT_TRUE(drives.count(c.number));
        const DevicePtr& drive = drives[c.number];
        EXPECT_EQ(typeOf(drive), c.type);
        EXPECT_EQ(drive->getValueFor("ATTR_NAME_TRANSIENT_DATA_DRIVE"), c.transient ? c.transient : "");
        EXPECT_EQ(drive->getValueFor("ATTR_NAME_IS_ACTIVE_SPARE"), c.activeSpare ? c.activeSpare : "");
    }
    EXPECT_EQ(drives[9501]->getValueFor("ATTR_NAME_LUN_NUMBER"), "1");
    // The second LUN is identified with its LUN in CDB byte 3.
    EXPECT_NE(std::find(channel.sent.begin(), channel.sent.end(),
                        Address(IDENTIFY_PD, driveIndex(9), driveParameter(9, 1))),
              channel.sent.end());
    // No enclosure: no bus parameters asked.
    EXPECT_EQ(channel.count(BUS), 0u);

    // A second pass keeps the same objects.
    EXPECT_TRUE(static_cast<bool>(operation.discover(*controller, channel)));
    std::map<unsigned int, DevicePtr> again = drivesUnder(*controller);
    EXPECT_EQ(again.size(), drives.size());
    for (auto& entry : drives)
        EXPECT_EQ(again[entry.first].get(), entry.second.get());
}

TEST_F(PhysicalDriveDiscovery, UnassignedDrivesFollowTheControllerMode)
{
    raidServer();
    struct Case {
        const char* name;
        const char* value;
        unsigned int type;
    } cases[] = {
        {"ATTR_NAME_CONTROLLER_MODE", "ATTR_VALUE_CONTROLLER_MODE_HBA", 3},
        {"ATTR_NAME_PENDING_CONTROLLER_MODE", "ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA", 4},
        {"ATTR_NAME_HBA_MODE_ENABLED", "ATTR_VALUE_HBA_MODE_ENABLED_TRUE", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Common::shared_ptr<Core::Device> fresh(new Schema::ArrayController(cissHandle, 32, 128, c.name));
        root->receive(fresh);
        Core::AttributePublisher::Publish(
            *fresh, Common::pair<std::string, Core::AttributeValue>(c.name, Core::AttributeValue(std::string(c.value))),
            false);
        operation.discover(*fresh, channel);
        std::map<unsigned int, DevicePtr> drives = drivesUnder(*fresh);
        ASSERT_TRUE(drives.count(8));
        EXPECT_EQ(typeOf(drives[8]), c.type);
    }
}

// A failed read fails the listing and hides only what it leaves unknown:
// without the controller's identify nothing is known; without the logical
// drives' configuration no disk of the drive map has a known role (any may
// be a logical drive's), while a device outside the map is still listed;
// without their status every role is known but which spare is active.
TEST_F(PhysicalDriveDiscovery, FailuresAreRecordedAndHideOnlyWhatTheyLeaveUnknown)
{
    raidServer();
    struct Case {
        unsigned int opcode;
        std::set<unsigned int> listed;
    } cases[] = {
        {IDENTIFY, {}},
        {LD_CONFIG, {3}},
        {LD_STATUS, {0, 1, 2, 3, 4, 5, 8, 9500, 9501}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        channel.failingOpcodes = {c.opcode};
        Common::shared_ptr<Core::Device> fresh(new Schema::ArrayController(cissHandle, 32, 128, std::to_string(c.opcode)));
        root->receive(fresh);
        Core::OperationReturn result = operation.discover(*fresh, channel);
        EXPECT_FALSE(static_cast<bool>(result));
        std::map<unsigned int, DevicePtr> drives = drivesUnder(*fresh);
        std::set<unsigned int> listed;
        for (const auto& drive : drives)
            listed.insert(drive.first);
        EXPECT_EQ(listed, c.listed);
        if (c.opcode == LD_STATUS) {
            // The spare's role is known; whether it is active is not said.
            ASSERT_TRUE(drives.count(2));
            EXPECT_EQ(typeOf(drives[2]), 1u);
            EXPECT_EQ(drives[2]->getValueFor("ATTR_NAME_IS_ACTIVE_SPARE"), "");
        }
    }
    // Identify-drive and special-inquiry failures: the drives in the maps
    // are still created, yet the listing is not whole (a kept tree keeps
    // what it listed before).
    channel.failingOpcodes = {IDENTIFY_PD, SPECIAL_INQUIRY};
    EXPECT_FALSE(static_cast<bool>(operation.discover(*controller, channel)));
    std::map<unsigned int, DevicePtr> drives = drivesUnder(*controller);
    EXPECT_TRUE(drives.count(9));  // one LUN when nothing came back
    EXPECT_FALSE(drives.count(3));
}

TEST_F(PhysicalDriveDiscovery, BoxScanAsksUntilTheEnclosuresAreFoundAndCagesTakeTheirDrives)
{
    raidServer();
    identify()[160] = 2;  // two enclosures
    // Box 0 answers empty, box 1 installs 8, box 2 installs 9.
    channel.reply(BUS, 0, 0, 1537);
    std::vector<unsigned char>& box1 = channel.reply(BUS, 0, 1, 1537);
    box1[36] = 1;
    setBit(box1, 216, 8);
    std::vector<unsigned char>& box2 = channel.reply(BUS, 0, 2, 1537);
    box2[266] = 4;
    setBit(box2, 216, 9);
    EXPECT_TRUE(static_cast<bool>(operation.discover(*controller, channel)));
    EXPECT_EQ(channel.count(BUS), 3u);
    std::map<unsigned int, DevicePtr> underController = drivesUnder(*controller);
    EXPECT_FALSE(underController.count(8));
    EXPECT_FALSE(underController.count(9500));
    EXPECT_TRUE(underController.count(0));

    // A cage installing drive 8 gets it, and nothing else.
    PhysicalDriveMap installed(channel);
    installed.set(8);
    DevicePtr cage(new Schema::DriveCage(1, 0, "1I", installed));
    controller->receive(cage);
    DevicePtr adopted = childrenOf(*controller).back();
    EXPECT_TRUE(static_cast<bool>(operation.discover(*adopted, channel)));
    std::map<unsigned int, DevicePtr> underCage = drivesUnder(*adopted);
    ASSERT_EQ(underCage.size(), 1u);
    EXPECT_EQ(underCage.begin()->first, 8u);
}

// A controller of 65535 units has a map of 65536 bits: the drive-number
// loop ends, and the last drive is found.
TEST_F(PhysicalDriveDiscovery, LargestMapEndsTheDriveLoop)
{
    FakeChannel wide(32, 65535);
    std::vector<unsigned char>& id = wide.reply(IDENTIFY, 0, 0, 1024 + 8192);
    put32(id, 196, 1024 + 8192);
    put16(id, 162, 1024);  // extended drive-present map
    setBit(id, 1024, 65535);
    Common::shared_ptr<Core::Device> fresh(new Schema::ArrayController(cissHandle, 32, 65535, "wide"));
    root->receive(fresh);
    EXPECT_TRUE(static_cast<bool>(operation.discover(*fresh, wide)));
    std::map<unsigned int, DevicePtr> drives = drivesUnder(*fresh);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives.begin()->first, 65535u);
}

}  // namespace
