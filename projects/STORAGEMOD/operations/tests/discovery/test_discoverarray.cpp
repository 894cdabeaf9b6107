// Array discovery against a simulated controller whose logical-drive
// configuration and status replies the tests write: grouping, the rapid
// parity rule, spare and accelerated-IO modes, extended maps, carried-over
// empty arrays, a failed command, and the filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "array.h"
#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "arraynames.h"
#include "discoverarray.h"
#include "discoverytestmachine.h"
#include "modroot.h"
#include "physicaldrivenames.h"
#include "testdevice.h"

namespace {

namespace AC = Interface::StorageMod::ArrayController;
namespace PD = Interface::StorageMod::PhysicalDrive;
using Operations::DiscoverArray;
// Checks how logical drives are grouped into arrays, and when a filter refuses a controller. Tests
// describe logical drives as sets of drive numbers; answer() turns these into raw reply bytes for
// the simulated controller, builds the controller device under a root and clears the command log.
// run() then performs discovery on that device, and arrays() and bits() read the resulting tree
// back as sets. answer() has to come before run(), with changes to replies or to the tree made in
// between. The filter test at the end leaves this fixture aside and builds a small device tree for
// each case.
typedef std::set<unsigned int> Drives;

// What the simulated controller reports about one logical drive. A default object has no drives,
// status 0 and no flags, so a test sets just what it is about. An empty original set also clears
// the flag at byte 57 of the configuration reply.
struct LogicalDrive {
    Drives data, spares, activeSpares, failed, original;
    std::uint8_t status = 0;
    std::uint8_t moreUnitFlags = 0;
    bool fail = false;  // the status command fails
};

// Drive d is bit d % 8 of byte d / 8, lowest bit first: drive 150 sets bit 6 (0x40) of byte at +
// 18. Bits are added to what is there, and nothing checks the range, so the reply must reach past
// the highest drive.
void setBits(std::vector<std::uint8_t>& reply, std::size_t at, const Drives& drives)
{
    for (unsigned int d : drives)
        reply[at + d / 8] |= static_cast<std::uint8_t>(1u << (d % 8));
}

// Puts a map where the controller's size rule reads it: the 16-byte map for
// up to 128 drives, else at an offset held in the 16-bit field.
void putMap(std::vector<std::uint8_t>& reply, unsigned int maxPhysical, std::size_t big, std::size_t field,
            std::size_t extendedAt, const Drives& drives)
{
    // A 16-byte map ends at drive 127, so a controller with 200 positions has to take the other
    // branch even for low drive numbers.
    if (maxPhysical <= 128) {
        setBits(reply, big, drives);
        return;
    }
    // The offset is stored low byte first: 600 is 0x0258, so the field holds 0x58 and then 0x02.
    // With that offset drive 150 lands in byte 618.
    reply[field] = static_cast<std::uint8_t>(extendedAt);
    reply[field + 1] = static_cast<std::uint8_t>(extendedAt >> 8);
    setBits(reply, extendedAt, drives);
}

// Fixture that makes the controller's replies follow a table of logical drives.
class ArrayDiscovery : public RackServerController {
protected:
    // Installs replies for the given logical drives, keyed by index, and then builds the device.
    // The maximum drive count must be set before the device is built, as it is among the sizes the
    // device takes from the controller.
    void answer(const std::map<unsigned int, LogicalDrive>& drives, unsigned int maxPhysical = 128)
    {
        logical = drives;
        model->Bmic().maxPhysical = static_cast<std::uint16_t>(maxPhysical);
        // Makes the number of listed logical drives match the table, filling new places with
        // copies of the first entry. This needs at least one entry to be present beforehand.
        model->LogicalEntries().resize(drives.size(), model->LogicalEntries().front());
        // The logical drive index is split over the command: low byte in CDB byte 1, high byte in
        // byte 9. Bytes 2 and 1 would mean index 258.
        const auto index = [](const Sim::ScsiCommand& command) { return command.cdb[1] | (command.cdb[9] << 8); };
        // Builds the handler for both configuration opcodes, which differ just in whether current
        // or original data drives are reported. The inner lambda holds copies of index and
        // maxPhysical because it is called after answer() has returned.
        const auto config = [this, index, maxPhysical](bool original) {
            return [this, index, maxPhysical, original](Sim::ArrayController&, const Sim::ScsiCommand& command) {
                std::vector<std::uint8_t> reply(1024, 0);
                auto it = logical.find(index(command));
                // An index missing from the table gets an all-zero reply, not an error.
                if (it != logical.end()) {
                    const LogicalDrive& ld = it->second;
                    const Drives& data = original ? ld.original : ld.data;
                    // The count follows the set that is reported, so it agrees with the map
                    // written below. It is one byte and can't express more than 255 drives.
                    reply[10] = static_cast<std::uint8_t>(data.size());
                    reply[26] = ld.moreUnitFlags;
                    reply[57] = ld.original.empty() ? 0 : 0x02;
                    // Both possible places for a map are passed, and maxPhysical picks one. The
                    // extended maps at 600 and 700 leave 100 bytes each, enough for 200 positions,
                    // which take 25.
                    putMap(reply, maxPhysical, 98, 250, 600, data);
                    putMap(reply, maxPhysical, 114, 252, 700, ld.spares);
                }
                Sim::ScsiReply out;
                out.Answer(reply, command.dataInLength);
                return out;
            };
        };
        // Opcode 0x50 reports the current data drives and 0x55 the original ones.
        model->SetBmicAnswer(0x50, config(false));
        model->SetBmicAnswer(0x55, config(true));
        model->SetBmicAnswer(0x12, [this, index, maxPhysical](Sim::ArrayController&, const Sim::ScsiCommand& command) {
            std::vector<std::uint8_t> reply(3584, 0);
            auto it = logical.find(index(command));
            if (it != logical.end()) {
                // Just this status command fails; the configuration commands for the same logical
                // drive still succeed.
                if (it->second.fail)
                    return Sim::ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
                reply[0] = it->second.status;
                putMap(reply, maxPhysical, 539, 1004, 2000, it->second.failed);
                putMap(reply, maxPhysical, 827, 1008, 2200, it->second.activeSpares);
            }
            Sim::ScsiReply out;
            out.Answer(reply, command.dataInLength);
            return out;
        });
        // The controller as discovery builds it, with the sizes it reports,
        // below a root.
        device = Operations::DiscoverArrayController::deviceForAdapter(cissHandle);
        root.receive(device);
        // Takes the device back from the root, so that run() and the tests use the one in the
        // tree.
        device = *root.beginChild();
        // Building the device may have sent commands of its own; after this, opcodes() covers
        // discovery alone.
        model->Log().clear();
    }

    // Uses a new operation object each time, so a second run can know about the first solely
    // through the tree and the controller. The reference cast throws if device is not an array
    // controller.
    Core::OperationReturn run()
    {
        return DiscoverArray().visit(dynamic_cast<Schema::ArrayController&>(*device));
    }

    // Gives the arrays in child order, skipping children of other types. The pointers own nothing
    // and are good only while the tree keeps those devices.
    std::vector<Schema::Array*> arrays()
    {
        std::vector<Schema::Array*> found;
        for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it)
            if (Schema::Array* array = dynamic_cast<Schema::Array*>(it->get()))
                found.push_back(array);
        return found;
    }

    // Walks the whole map up to its own size, so an unexpected extra bit shows up in the
    // comparison too.
    static Drives bits(const DriveMap& map)
    {
        Drives set;
        for (unsigned long long n = 0; n < map.size(); ++n)
            if (map.isSet(n))
                set.insert(static_cast<unsigned int>(n));
        return set;
    }

    Schema::ModRoot root;
    // The handlers look here at each command, so this table must live as long as they can be
    // called.
    std::map<unsigned int, LogicalDrive> logical;
};

LogicalDrive on(Drives data)
{
    LogicalDrive ld;
    ld.data = data;
    return ld;
}

TEST_F(ArrayDiscovery, LogicalDrivesSharingDataDrivesFormOneArray)
{
    // Logical drives 0 and 1 both lie on drives 0 and 1 and form one array; logical drive 2 shares
    // nothing with them and starts the second.
    answer({{0, on({0, 1})}, {1, on({0, 1})}, {2, on({2, 3})}});
    EXPECT_TRUE(static_cast<bool>(run()));
    std::vector<Schema::Array*> found = arrays();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(bits(found[0]->logicalDriveMap()), Drives({0, 1}));
    EXPECT_EQ(bits(found[0]->dataDriveList()), Drives({0, 1}));
    EXPECT_EQ(bits(found[1]->logicalDriveMap()), Drives({2}));
    EXPECT_EQ(found[0]->getValueFor(Interface::StorageMod::Array::ATTR_NAME_ARRAY_NUMBER), "0");
    EXPECT_EQ(found[1]->getValueFor(Interface::StorageMod::Array::ATTR_NAME_ARRAY_NUMBER), "1");
    // A second run keeps the same two arrays.
    EXPECT_TRUE(static_cast<bool>(run()));
    // Compares pointers, so the second run must leave the very same device objects in place, not
    // equal replacements.
    EXPECT_EQ(arrays(), found);
}

TEST_F(ArrayDiscovery, ALaterLogicalDriveJoinsTheFirstGroupOnlyAndGroupsNeverMerge)
{
    // Logical drive 2 overlaps both groups: drive 1 is in the first, drive 2 in the second. It
    // joins the first, whose data drives grow to 0, 1 and 2, and the second keeps logical drive 1
    // alone.
    answer({{0, on({0, 1})}, {1, on({2, 3})}, {2, on({1, 2})}});
    run();
    std::vector<Schema::Array*> found = arrays();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(bits(found[0]->logicalDriveMap()), Drives({0, 2}));
    EXPECT_EQ(bits(found[0]->dataDriveList()), Drives({0, 1, 2}));
    EXPECT_EQ(bits(found[1]->logicalDriveMap()), Drives({1}));
}

TEST_F(ArrayDiscovery, RapidParityWithoutSupportLeavesTheDriveOutAndWritesNothing)
{
    LogicalDrive pending = on({4, 5});
    // Status 18 is what makes logical drive 1 depend on the support attribute: it is left out
    // without the attribute and grouped once that is published.
    pending.status = 18;
    answer({{0, on({0, 1})}, {1, pending}, {2, on({2, 3})}});
    run();
    std::vector<Schema::Array*> found = arrays();
    // Uncounted: the loop went on to logical drive 2.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(bits(found[1]->logicalDriveMap()), Drives({2}));
    // Looks for opcode 0x51 in the command log, and the next check looks for data stored under it,
    // so neither a command nor its payload may have arrived.
    for (unsigned int opcode : opcodes())
        EXPECT_NE(opcode, 0x51u);
    EXPECT_TRUE(model->Bmic().written[0x51].empty());

    // With support it is grouped.
    Core::AttributePublisher::Publish(*device, AC::ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED,
                                      AC::ATTR_VALUE_RAPID_PARITY_INITIALIZATION_SUPPORTED_TRUE);
    run();
    EXPECT_EQ(arrays().size(), 3u);
}

TEST_F(ArrayDiscovery, RoamingSparesWinAndAcceleratedIoNeedsEveryLogicalDrive)
{
    LogicalDrive roaming = on({0, 1});
    roaming.spares = {6};
    // Sets the roaming bit 0x01 and the accelerated IO bit 0x08 on one of the two logical drives
    // of the first array. The plain one has neither, so the array still counts as roaming but not
    // as accelerated.
    roaming.moreUnitFlags = 0x01 | 0x08;
    LogicalDrive plain = on({0, 1});
    LogicalDrive fast = on({2, 3});
    fast.moreUnitFlags = 0x08;
    LogicalDrive flagOnly = on({4});
    flagOnly.moreUnitFlags = 0x01;  // roaming bit without spares: dedicated
    answer({{0, roaming}, {1, plain}, {2, fast}, {3, flagOnly}});
    Core::AttributePublisher::Publish(*device, AC::ATTR_NAME_IO_BYPASS_SUPPORTED, AC::ATTR_VALUE_IO_BYPASS_SUPPORTED_TRUE);
    run();
    std::vector<Schema::Array*> found = arrays();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->spareType(), Schema::Array::SPARE_TYPE_ROAMING);
    EXPECT_FALSE(found[0]->isAcceleratedIOMode());
    EXPECT_EQ(bits(found[0]->spareDriveList()), Drives({6}));
    // Logical drive 2 is alone in its array and carries 0x08, so all members agree.
    EXPECT_TRUE(found[1]->isAcceleratedIOMode());
    EXPECT_EQ(found[2]->spareType(), Schema::Array::SPARE_TYPE_DEDICATED);
}

TEST_F(ArrayDiscovery, TwoHundredDrivePositionsReadTheExtendedMaps)
{
    LogicalDrive wide = on({150, 199});
    wide.spares = {140};
    wide.failed = {199};
    wide.activeSpares = {140};
    // Includes a drive for each way out of the transient list: 150 and 199 are still data drives
    // and 140 is a spare, which leaves 170.
    wide.original = {150, 199, 170, 140};
    // 200 positions exceed 128, so each map is read through its offset field.
    answer({{0, wide}}, 200);
    EXPECT_TRUE(static_cast<bool>(run()));
    std::vector<Schema::Array*> found = arrays();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(bits(found[0]->dataDriveList()), Drives({150, 199}));
    EXPECT_EQ(bits(found[0]->spareDriveList()), Drives({140}));
    EXPECT_EQ(bits(found[0]->failedDriveList()), Drives({199}));
    EXPECT_EQ(bits(found[0]->activeSpareList()), Drives({140}));
    // Original minus current data minus every spare.
    EXPECT_EQ(bits(found[0]->transientDataDriveList()), Drives({170}));
}

TEST_F(ArrayDiscovery, ExtendedMapOffsetOutsideTheReplyGivesAnEmptyMap)
{
    // Sets up the device and the other replies first; the handler for 0x50 is then replaced, since
    // answer() would overwrite it.
    answer({{0, on({150})}}, 200);
    // The offset field points past the reply.
    model->SetBmicAnswer(0x50, [](Sim::ArrayController&, const Sim::ScsiCommand& command) {
        std::vector<std::uint8_t> reply(1024, 0);
        // Claims one data drive although no map can be read, so the array is still expected, just
        // with an empty drive list.
        reply[10] = 1;
        // Low byte first this is offset 0xFFF0, or 65520, far beyond the 1024 bytes of the reply.
        reply[250] = 0xF0;
        reply[251] = 0xFF;
        Sim::ScsiReply out;
        out.Answer(reply, command.dataInLength);
        return out;
    });
    EXPECT_TRUE(static_cast<bool>(run()));
    std::vector<Schema::Array*> found = arrays();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(bits(found[0]->dataDriveList()).empty());
}

// The run fails, and the array of the logical drive whose command failed is
// not listed; the other logical drive's array is.
TEST_F(ArrayDiscovery, OneFailedLogicalDriveCommandKeepsOnlyItsArrayOut)
{
    LogicalDrive broken = on({2, 3});
    // Drives 2 and 3 are still reported by the configuration reply, so the failed status command
    // alone keeps this array out.
    broken.fail = true;
    answer({{0, on({0, 1})}, {1, broken}});
    EXPECT_FALSE(static_cast<bool>(run()));
    const std::vector<Schema::Array*> found = arrays();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(bits(found[0]->dataDriveList()), Drives({0, 1}));
}

TEST_F(ArrayDiscovery, NoConfiguredLogicalDriveSendsNoLogicalDriveCommand)
{
    answer({{0, on({0})}});
    // Cleared after answer(), which needs an existing entry to copy. The replies for logical drive
    // 0 stay installed, so only the empty list can stop discovery from asking for them.
    model->LogicalEntries().clear();
    EXPECT_TRUE(static_cast<bool>(run()));
    EXPECT_TRUE(arrays().empty());
    // The log must hold this single command; a configuration or status request would add 0x50,
    // 0x55 or 0x12.
    EXPECT_EQ(opcodes(), std::vector<unsigned int>({0x11}));
}

TEST_F(ArrayDiscovery, EmptyArrayOfTheTreeIsCarriedOverAndNumberedLast)
{
    answer({{0, on({0, 1})}, {1, on({2, 3})}});
    // An array that lost its logical drives: drives 7 and 8.
    Schema::ArrayController& controller = dynamic_cast<Schema::ArrayController&>(*device);
    PhysicalDriveMap data(controller), none(controller);
    // Drives 7 and 8 belong to neither logical drive, so this array forms a group of its own.
    // Groups from logical drives take numbers 0 and 1, and its old number 5 becomes 2.
    data.set(7);
    data.set(8);
    device->receive(Common::shared_ptr<Core::Device>(new Schema::Array(
        5, LogicalDriveMap(controller), data, none, none, none, none, Common::list<Schema::Array::LogicalDriveDetails>(),
        Schema::Array::SPARE_TYPE_DEDICATED, false)));
    // And one sharing drive 1 with a group built from logical drives: no
    // group of its own.
    PhysicalDriveMap shared(controller);
    // Drive 1 is already in the group of logical drive 0, and that one shared drive is enough to
    // keep this array from being carried over, although drive 9 is free.
    shared.set(1);
    shared.set(9);
    device->receive(Common::shared_ptr<Core::Device>(new Schema::Array(
        6, LogicalDriveMap(controller), shared, none, none, none, none, Common::list<Schema::Array::LogicalDriveDetails>(),
        Schema::Array::SPARE_TYPE_DEDICATED, false)));
    run();
    std::vector<Schema::Array*> found = arrays();
    // The numbers serve as the failure message of the count check below.
    std::vector<std::string> numbers;
    for (Schema::Array* array : found)
        numbers.push_back(array->getValueFor(Interface::StorageMod::Array::ATTR_NAME_ARRAY_NUMBER));
    // The one sharing a drive was not handed over again (a re-enumeration
    // removes it as stale): it keeps its old number.
    ASSERT_EQ(found.size(), 4u) << ::testing::PrintToString(numbers);
    // Looks arrays up by their data drives, so the checks don't depend on child order.
    std::map<Drives, std::string> byDrives;
    for (Schema::Array* array : found)
        byDrives[bits(array->dataDriveList())] = array->getValueFor(Interface::StorageMod::Array::ATTR_NAME_ARRAY_NUMBER);
    EXPECT_EQ(byDrives[Drives({7, 8})], "2");
    EXPECT_EQ(byDrives[Drives({0, 1})], "0");
    EXPECT_EQ(byDrives[Drives({2, 3})], "1");
    EXPECT_EQ(byDrives[Drives({1, 9})], "6");
}

// Runs the filter on a controller with one drive, once per row. The HBA flag refuses even when the
// mode attribute says mixed, and a drive with mismatched ports refuses unless its status is
// failed.
TEST(FilterControllerStatusHBAMode, RefusesHbaModeAndMismatchedWorkingDrives)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> controller;
        std::vector<std::pair<std::string, std::string>> drive;
        const char* reason;  // null: available
    } cases[] = {
        {"RAID", {}, {}, nullptr},
        {"HBA mode", {{AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_HBA}}, {}, AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_HBA_MODE},
        {"mode not HBA, flag set",
         {{AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_MIXED}, {AC::ATTR_NAME_HBA_MODE_ENABLED, AC::ATTR_VALUE_HBA_MODE_ENABLED_TRUE}},
         {}, AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_HBA_MODE},
        {"mixed, mismatched drive",
         {{AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, "ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE"}},
         {{PD::ATTR_NAME_DRIVE_PORTS_MATCH, "ATTR_VALUE_DRIVE_PORTS_MATCH_FALSE"}},
         AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_HAS_MISMATCHED_PORTS},
        {"mixed, mismatched but failed drive",
         {{AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, "ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE"}},
         {{PD::ATTR_NAME_DRIVE_PORTS_MATCH, "ATTR_VALUE_DRIVE_PORTS_MATCH_FALSE"}, {PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_FAILED}},
         nullptr},
    };
    for (const Case& c : cases) {
        // Each case gets a tree of its own, so attributes of one row can't leak into the next.
        Common::shared_ptr<Core::Device> root(new TestSupport::TestDevice("ATTR_VALUE_TYPE_MOD_ROOT", "0"));
        Common::shared_ptr<Core::Device> fresh(new TestSupport::TestDevice(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "1"));
        for (const auto& a : c.controller)
            Core::AttributePublisher::Publish(*fresh, a.first, a.second);
        // Attributes are published before the root receives the device, and the controller is then
        // read back from the root, as the drive has to be added to the one in the tree.
        root->receive(fresh);
        Common::shared_ptr<Core::Device> controller = *root->beginChild();
        Common::shared_ptr<Core::Device> drive(new TestSupport::TestDevice(PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "d"));
        for (const auto& a : c.drive)
            Core::AttributePublisher::Publish(*drive, a.first, a.second);
        controller->receive(drive);
        Core::FilterReturn verdict = Operations::FilterControllerStatusHBAMode().applyImpl(controller);
        EXPECT_EQ(c.reason == nullptr, verdict.allowed) << c.what;
        // A reason is compared only for refused rows; an allowed verdict has none to check.
        if (c.reason) {
            EXPECT_EQ(c.reason, verdict.getValueFor("ATTR_NAME_UNAVAILABLE_REASON")) << c.what;
        }
    }
}

} // namespace
