// Logical-drive, parity-group and mirror-group discovery below an array:
// stored and source cases, the pair walk, controller numbering, halves and
// thirds, and readings that give no group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "array.h"
#include "discovergroups.h"
#include "discoverlogicaldrive.h"
#include "fakecontroller.h"
#include "logicaldrive.h"
#include "mirrorgroup.h"
#include "operationcontext.h"
#include "paritygroup.h"

namespace {

using namespace DiscoveryTest;
typedef Common::shared_ptr<Core::Device> DevicePtr;
// Opcode whose reply carries the pair words; logicalDrive() stores them under it, and one test
// makes it fail.
const unsigned int PAIRS = 0x5D;

// Fixture that builds an array with one logical drive and feeds the group operations through a
// fake channel. logicalDrive() prepares the tree and the pair reply, the tests then call
// discover(), and groups() reads back what was hung below the logical drive. arrayPtr and ldPtr
// refer to the most recently built pair, so groups() reports on the last logicalDrive() call.
class GroupDiscovery : public ControllerTest {
protected:
    // An array with the data drives given, one logical drive 0 of that
    // RAID level, and pair words by drive.
    Schema::LogicalDrive* logicalDrive(const std::vector<unsigned int>& data, const char* raid,
                                       const std::vector<unsigned int>& words)
    {
        // The maps are built from the channel, so a test that needs higher drive numbers has to
        // change the channel before it calls this method.
        LogicalDriveMap lds(channel);
        lds.set(0);
        // The empty map fills the four drive map arguments of the array that these tests do not
        // use.
        PhysicalDriveMap dataMap(channel), none(channel);
        for (unsigned int d : data)
            dataMap.set(d);
        Common::list<Schema::Array::LogicalDriveDetails> details;
        // Each array on a controller of its own: arrays with equal maps are
        // twins.
        root->receive(DevicePtr(new Schema::ArrayController(cissHandle, 32, 128, std::to_string(++nextArray))));
        // The controller just received is the last child of the root. The array and the logical
        // drive are taken back from their parents in the same way, so the pointers refer to the
        // nodes in the tree.
        DevicePtr owner = childrenOf(*root).back();
        DevicePtr array(new Schema::Array(0, lds, dataMap, none, none, none, none, details,
                                          Schema::Array::SPARE_TYPE_DEDICATED, false));
        owner->receive(array);
        arrayPtr = childrenOf(*owner).back();
        arrayPtr->receive(DevicePtr(new Schema::LogicalDrive(0, "")));
        ldPtr = childrenOf(*arrayPtr).back();
        // The discovery picks its rules by this attribute; the RAID level is not passed in any
        // other way.
        Core::AttributePublisher::Publish(
            *ldPtr, Common::pair<std::string, Core::AttributeValue>("ATTR_NAME_RAID", Core::AttributeValue(std::string(raid))),
            false);
        std::vector<unsigned char>& reply = channel.reply(PAIRS, 0, 0, 1536);
        // Words are indexed by drive number and not by position in the data list: the word of
        // drive d is at byte 2 * d.
        for (unsigned int d = 0; d < words.size(); ++d)
            put16(reply, 2 * d, words[d]);
        // The raw pointer is owned by the tree and by ldPtr; the next logicalDrive() call moves
        // ldPtr to another drive.
        return dynamic_cast<Schema::LogicalDrive*>(ldPtr.get());
    }
    // Groups of one class under the logical drive, as number -> members.
    template <class Group>
    std::map<unsigned int, std::vector<unsigned short> > groups()
    {
        // Keyed by the published group number, so the comparison does not depend on the order of
        // the children. Children of the other group class are skipped, which lets parity and
        // mirror groups be checked below the same logical drive.
        std::map<unsigned int, std::vector<unsigned short> > found;
        for (const DevicePtr& child : childrenOf(*ldPtr)) {
            Group* group = dynamic_cast<Group*>(child.get());
            if (group)
                found[std::stoul(child->getValueFor(numberName<Group>()))] =
                    std::vector<unsigned short>(group->groupList().begin(), group->groupList().end());
        }
        return found;
    }
    // Chooses the number attribute that belongs to the group class; a class other than ParityGroup
    // gets the mirror name.
    template <class Group>
    static const char* numberName()
    {
        return std::is_same<Group, Schema::ParityGroup>::value ? "ATTR_NAME_PARITY_GROUP_NUMBER"
                                                               : "ATTR_NAME_MIRROR_GROUP_NUMBER";
    }

    // Raised before use, so the first controller is "1" and no two controllers of a test share a
    // number.
    unsigned short nextArray = 0;
    // Source of the replies for the maps and for both operations; its settings last for the whole
    // test unless they are put back.
    FakeChannel channel;
    DevicePtr arrayPtr, ldPtr;
    Operations::DiscoverParityGroup parity;
    Operations::DiscoverMirrorGroup mirror;
};

// Expected results in the form groups() returns: group number to member drives.
typedef std::map<unsigned int, std::vector<unsigned short> > Groups;

// The words name the partner of each drive: 0 with 2 and 1 with 3. Each pair is a parity group,
// {0, 2} and {1, 3}. A mirror group takes one drive from each pair, so {0, 1} faces {2, 3}.
TEST_F(GroupDiscovery, RaidTenPairsGiveParityAndMirrorGroups)
{
    Schema::LogicalDrive* ld = logicalDrive({0, 1, 2, 3}, "ATTR_VALUE_RAID_10", {2, 3, 0, 1});
    EXPECT_TRUE(static_cast<bool>(mirror.discover(*ld, channel)));
    EXPECT_TRUE(static_cast<bool>(parity.discover(*ld, channel)));
    EXPECT_EQ(groups<Schema::ParityGroup>(), (Groups{{0, {0, 2}}, {1, {1, 3}}}));
    EXPECT_EQ(groups<Schema::MirrorGroup>(), (Groups{{0, {0, 1}}, {1, {2, 3}}}));
}

// For RAID 50 the word is the group number itself. Drives 0 to 2 carry 1 and drives 3 to 5 carry
// 2; drive 6 carries 256, whose low byte is 0, so it forms group 0. The mirror operation finds
// nothing at this level.
TEST_F(GroupDiscovery, ControllerNumberingCutToOneByte)
{
    Schema::LogicalDrive* ld = logicalDrive({0, 1, 2, 3, 4, 5, 6}, "ATTR_VALUE_RAID_50", {1, 1, 1, 2, 2, 2, 256});
    parity.discover(*ld, channel);
    mirror.discover(*ld, channel);
    EXPECT_EQ(groups<Schema::ParityGroup>(), (Groups{{0, {6}}, {1, {0, 1, 2}}, {2, {3, 4, 5}}}));
    EXPECT_TRUE(groups<Schema::MirrorGroup>().empty());
}

// The words give the mirror set of each drive, and each set is split into three groups. In the
// first case set 0 holds drives 0, 1 and 2, and the groups get them from the end: group 0 has
// drive 2, group 1 drive 1 and group 2 drive 0. The other three cases must give no group at all.
TEST_F(GroupDiscovery, ThreeWayMirrorsInThirds)
{
    struct Case {
        std::vector<unsigned int> data, words;
        Groups expected;
    } cases[] = {
        {{0, 1, 2}, {0, 0, 0}, Groups{{0, {2}}, {1, {1}}, {2, {0}}}},
        {{0, 1, 2, 3}, {0, 0, 0, 0}, Groups{}},                 // not a multiple of 3
        {{0, 1, 2}, {0, 0, 96}, Groups{}},                      // no such mirror set
        {{0, 1, 2, 3, 4, 5}, {0, 0, 0, 2, 2, 2}, Groups{}},     // set 1 empty
    };
    for (const Case& c : cases) {
        // Each case gets a new logical drive, so groups from the case before cannot be counted.
        Schema::LogicalDrive* ld = logicalDrive(c.data, "ATTR_VALUE_RAID_1RIR", c.words);
        mirror.discover(*ld, channel);
        EXPECT_EQ(groups<Schema::MirrorGroup>(), c.expected);
    }
}

// Goes through the situations in which no group may appear. Only the refused command is reported
// as a failure; the unusable drive number and the missing array still count as success.
TEST_F(GroupDiscovery, NoGroupWithoutAUsableReading)
{
    // Other levels.
    Schema::LogicalDrive* ld = logicalDrive({0, 1, 2}, "ATTR_VALUE_RAID_5", {0, 0, 0});
    parity.discover(*ld, channel);
    mirror.discover(*ld, channel);
    EXPECT_TRUE(childrenOf(*ldPtr).empty());
    // A failed pair command: a failed listing (the groups listed before
    // are kept by the re-enumeration).
    ld = logicalDrive({0, 1}, "ATTR_VALUE_RAID_1", {1, 0});
    // Set after the tree is built, so just the discovery command below fails.
    channel.failingOpcodes = {PAIRS};
    EXPECT_FALSE(static_cast<bool>(mirror.discover(*ld, channel)));
    EXPECT_TRUE(childrenOf(*ldPtr).empty());
    // The list has to be emptied again, or the next case would fail for this reason and not for
    // its own.
    channel.failingOpcodes.clear();
    // A data drive numbered 256 or more: its word would lie past the table.
    channel.physical = 512;
    // Drive 300 is a valid member of the larger map, but the pair table cannot describe it. The
    // word of drive 0 does name 300, and still no group is made from half a pair.
    ld = logicalDrive({0, 300}, "ATTR_VALUE_RAID_1", {300});
    EXPECT_TRUE(static_cast<bool>(mirror.discover(*ld, channel)));
    EXPECT_TRUE(childrenOf(*ldPtr).empty());
    // Takes the channel back from the 512 drives that only the case above needs.
    channel.physical = 128;
    // A logical drive without an array above it.
    Schema::LogicalDrive loose(0, "");
    Core::AttributePublisher::Publish(
        loose, Common::pair<std::string, Core::AttributeValue>("ATTR_NAME_RAID", Core::AttributeValue(std::string("ATTR_VALUE_RAID_1"))),
        false);
    // The drive has a RAID level but no parent, so there is no data map to pair; the operation
    // ends with success.
    EXPECT_TRUE(static_cast<bool>(mirror.discover(loose, channel)));
}

// Shows the two sources of logical drive numbers. Normally they come from the array's stored
// details in list order; if the re-enumeration started at this very array, its logical drive map
// is used instead.
TEST_F(GroupDiscovery, LogicalDrivesFromDetailsOrFromTheMapAtTheSource)
{
    // The maps and the details share no number: the details hold 5 and 1, the maps 7 or 0 and 3.
    // The numbers found therefore tell which source was read.
    LogicalDriveMap lds(channel), other(channel);
    lds.set(0);
    lds.set(3);
    other.set(7);
    // The two arrays get different data drives, since arrays with equal maps would be taken for
    // the same one.
    PhysicalDriveMap none(channel), data1(channel), data2(channel);
    data1.set(1);
    data2.set(2);
    Common::list<Schema::Array::LogicalDriveDetails> details;
    // 5 before 1 on purpose: the expected {5, 1} shows that the stored order is kept and not
    // sorted.
    details.push_back(Schema::Array::LogicalDriveDetails{"h5", 5});
    details.push_back(Schema::Array::LogicalDriveDetails{"h1", 1});
    controller->receive(DevicePtr(
        new Schema::Array(0, other, data1, none, none, none, none, details, Schema::Array::SPARE_TYPE_DEDICATED, false)));
    DevicePtr array = childrenOf(*controller).back();
    Operations::DiscoverLogicalDrive operation;
    operation.visit(*dynamic_cast<Schema::Array*>(array.get()));
    std::vector<unsigned short> numbers;
    for (const DevicePtr& child : childrenOf(*array))
        numbers.push_back(dynamic_cast<Schema::LogicalDrive*>(child.get())->logicalDriveNumber());
    EXPECT_EQ(numbers, (std::vector<unsigned short>{5, 1}));

    // Started at this array: the map's drives in ascending order.
    Common::shared_ptr<Core::OperationContext> context(
        new Core::OperationContext(static_cast<Core::OperationContext::EnOperationReenumerateContext>(1)));
    context->addContextItem(Core::OperationContext::ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID,
                            array->getValueFor("ATTR_NAME_UNIQUE_ID"));
    // The operation shares the context with the test, and the source id is set again below once
    // the second array is in the tree.
    operation.SetOperationContext(context);
    // This array also has the details 5 and 1, so finding 0 and 3 proves that they were passed
    // over.
    DevicePtr fresh(new Schema::Array(1, lds, data2, none, none, none, none, details,
                                      Schema::Array::SPARE_TYPE_DEDICATED, false));
    controller->receive(fresh);
    // The source id must be that of the node in the tree, so the array is fetched back from the
    // controller before its id is read.
    fresh = childrenOf(*controller).back();
    context->addContextItem(Core::OperationContext::ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID,
                            fresh->getValueFor("ATTR_NAME_UNIQUE_ID"));
    operation.visit(*dynamic_cast<Schema::Array*>(fresh.get()));
    numbers.clear();
    for (const DevicePtr& child : childrenOf(*fresh))
        numbers.push_back(dynamic_cast<Schema::LogicalDrive*>(child.get())->logicalDriveNumber());
    EXPECT_EQ(numbers, (std::vector<unsigned short>{0, 3}));
}

}  // namespace
