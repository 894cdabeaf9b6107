// Arrays (recognition, updates, the SSD caching table of each controller)
// and logical drives (defaults, split-mirror siblings, states, data offset).
#include "array.h"
#include "arraycontrollernames.h"
#include "arraynames.h"
#include "deviceassociation.h"
#include "storagevolume.h"
#include "storagevolumenames.h"
#include "logicaldrive.h"
#include "logicaldrivenames.h"
#include "schemaclasstestsupport.h"
#include "sep.h"
#include "sepnames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace SchemaTest;
namespace AC = Interface::StorageMod::ArrayController;
namespace AN = Interface::StorageMod::Array;
namespace LD = Interface::StorageMod::LogicalDrive;

// Builds an array whose transient, spare, active spare and failed maps are all empty. The data map
// comes before the logical map here, while the constructor takes them the other way round. The
// spare type is an int so that tests can pass numbers by value. The caller owns the returned
// pointer and puts it in a unique_ptr or a DevicePtr.
Schema::Array* newArray(unsigned short number, const PhysicalDriveMap& data, const LogicalDriveMap& logical,
                        int spareType = 0)
{
    // One empty map serves all four drive lists that these tests leave unused.
    PhysicalDriveMap none = driveMap({});
    return new Schema::Array(number, logical, data, none, none, none, none,
                             Common::list<Schema::Array::LogicalDriveDetails>(),
                             static_cast<Schema::Array::ArraySpareType>(spareType), false);
}

// Goes through Receive, so the attribute replaces or adds to what the device's constructor
// published, and later queries read it from the device.
void set(DevicePtr device, const std::string& name, const std::string& value)
{
    device->Receive(Core::Attribute(name, Core::AttributeValue(value)));
}

TEST(ArrayDevice, SpareTypePublishesRebuildMode)
{
    std::unique_ptr<Schema::Array> dedicated(newArray(0, driveMap({}), logicalMap({}), 0));
    std::unique_ptr<Schema::Array> roaming(newArray(7, driveMap({}), logicalMap({}), 1));
    std::unique_ptr<Schema::Array> other(newArray(0, driveMap({}), logicalMap({}), 2));
    EXPECT_EQ(dedicated->getValueFor(AN::ATTR_NAME_SPARE_REBUILD_MODE), AN::ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED);
    EXPECT_EQ(roaming->getValueFor(AN::ATTR_NAME_SPARE_REBUILD_MODE), AN::ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING);
    EXPECT_EQ(roaming->getValueFor(AN::ATTR_NAME_ARRAY_NUMBER), "7");
    // Spare type 2 publishes no rebuild mode at all rather than a fallback value, so a reader has
    // to test for the attribute before using it.
    EXPECT_FALSE(other->hasAttribute(AN::ATTR_NAME_SPARE_REBUILD_MODE));
}

// Two arrays are the same if their data maps match in length and bytes, whatever their logical
// drives. Failing that, they are the same if their logical maps match and at least one data drive
// is in both, as with {1, 2} and {1, 3} under logical drive 0.
TEST(ArrayDevice, RecognisedByDataDrivesOrByLogicalDrivesAndASharedDataDrive)
{
    struct Case {
        PhysicalDriveMap dataA, dataB;
        LogicalDriveMap logicalA, logicalB;
        bool equal;
        const char* what;
    } cases[] = {
        {driveMap({}), driveMap({}), logicalMap({0}), logicalMap({1}), true, "empty data maps of one length"},
        {driveMap({1, 2}), driveMap({1, 2}), logicalMap({0}), logicalMap({1}), true, "same data drives"},
        {driveMap({1, 2}), driveMap({1, 3}), logicalMap({0}), logicalMap({0}), true, "same logical, one shared"},
        {driveMap({1, 2}), driveMap({3, 4}), logicalMap({0}), logicalMap({0}), false, "same logical, none shared"},
        {driveMap({1, 2}), driveMap({1, 3}), logicalMap({0}), logicalMap({1}), false, "other logical drives"},
        {driveMap({}), driveMap({}, 17), logicalMap({0}), logicalMap({1}), false, "data maps of other lengths"},
        // Bytes beyond the other map's length count as shared.
        {driveMap({130}, 17), driveMap({1}), logicalMap({0}), logicalMap({0}), true, "beyond the shorter map"},
    };
    for (const Case& c : cases) {
        // The two arrays get different numbers, 0 and 1, so the expected matches also show that
        // the array number plays no part in the comparison.
        std::unique_ptr<Schema::Array> a(newArray(0, c.dataA, c.logicalA)), b(newArray(1, c.dataB, c.logicalB));
        EXPECT_EQ(*a == *b, c.equal) << c.what;
    }
    std::unique_ptr<Schema::Array> a(newArray(0, driveMap({}), logicalMap({})));
    // Comparing with a device of another class answers false instead of failing on the cast.
    EXPECT_FALSE(*a == Schema::SEP(handleWith("1"), false, ""));
}

TEST(ArrayDevice, UpdateTakesOverMapsDetailsAndClearsDeleted)
{
    std::unique_ptr<Schema::Array> kept(newArray(0, driveMap({1}), logicalMap({0})));
    // Marked as deleted first, so that the last check on the flag shows UpdateWith clearing it.
    kept->isDeleted(true);
    Common::list<Schema::Array::LogicalDriveDetails> details;
    details.push_back(Schema::Array::LogicalDriveDetails{"handle", 4});
    PhysicalDriveMap none = driveMap({});
    // Every map holds a different drive number, so two lists swapped in the constructor or in
    // UpdateWith would show up below. All of these values differ from what `kept` started with.
    DevicePtr fresh(new Schema::Array(3, logicalMap({4}), driveMap({1, 2}), driveMap({5}), driveMap({6}), driveMap({7}),
                                      driveMap({8}), details, Schema::Array::SPARE_TYPE_ROAMING, true));
    kept->UpdateWith(fresh);
    EXPECT_EQ(kept->arrayNumber(), 3);
    EXPECT_TRUE(kept->logicalDriveMap() == logicalMap({4}));
    EXPECT_TRUE(kept->dataDriveList() == driveMap({1, 2}));
    EXPECT_TRUE(kept->transientDataDriveList() == driveMap({5}));
    EXPECT_TRUE(kept->spareDriveList() == driveMap({6}));
    EXPECT_TRUE(kept->activeSpareList() == driveMap({7}));
    EXPECT_TRUE(kept->failedDriveList() == driveMap({8}));
    EXPECT_EQ(kept->spareType(), Schema::Array::SPARE_TYPE_ROAMING);
    EXPECT_TRUE(kept->isAcceleratedIOMode());
    EXPECT_FALSE(kept->isDeleted());
    // The size is an ASSERT because the next line dereferences begin(), which is not allowed on an
    // empty list.
    ASSERT_EQ(kept->logicalDriveDetails().size(), 1u);
    EXPECT_EQ(kept->logicalDriveDetails().begin()->driveNumber, 4);

    kept->AddLogicalDriveNumber(31);
    // In a map of 32 units, 31 is the last bit (byte 3, bit 7) and 32 lies past the end. Adding 32
    // must leave bit 31 as it was.
    kept->AddLogicalDriveNumber(32);
    EXPECT_TRUE(kept->logicalDriveMap().isSet(31));
    kept->RemoveLogicalDriveNumber(4);
    EXPECT_FALSE(kept->logicalDriveMap().isSet(4));
    EXPECT_EQ(Schema::Array::driveTypeMixing(4), AN::ATTR_VALUE_DRIVE_TYPE_MIXING_SSD_ONLY);
    EXPECT_EQ(Schema::Array::driveTypeMixing(9), AN::ATTR_VALUE_DRIVE_TYPE_MIXING_NVME_ONLY);
    EXPECT_EQ(Schema::Array::driveTypeMixing(10), AN::ATTR_VALUE_DRIVE_TYPE_MIXING_NOT_ALLOWED);
}

// A controller describing its caching algorithms: slot 0 of type `type`
// with the given data-volume bits.
DevicePtr cachingController(const std::string& identity, const std::string& type, const std::string& bits,
                            bool line128 = true)
{
    // The type matters: the caching functions look for a device of the array controller type, and
    // one of another type is not taken as a controller. Slot 0 can carry any algorithm type, so
    // the record filled depends on `type` and not on the slot number.
    DevicePtr controller = fixed(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, identity);
    set(controller, AC::ATTR_NAME_SSD_CACHING_ALGO0_TYPE, type);
    set(controller, AC::ATTR_NAME_SSD_CACHING_ALGO0_MAXDATAVOL_BITS, bits);
    set(controller, AC::ATTR_NAME_SSD_CACHING_ALGO0_FIXED_HEADER_SIZE, "100");
    set(controller, AC::ATTR_NAME_SSD_CACHING_ALGO0_BYTES_PER_CACHE_LINE, "50");
    set(controller, AC::ATTR_NAME_SSD_CACHING_MEMORY_AVAILABLE, "1100");
    set(controller, AC::ATTR_NAME_SSD_CACHING_128KB_CACHE_LINE_SUPPORTED,
        line128 ? AC::ATTR_VALUE_SSD_CACHING_128KB_CACHE_LINE_SUPPORTED_TRUE
                : AC::ATTR_VALUE_SSD_CACHING_128KB_CACHE_LINE_SUPPORTED_FALSE);
    return controller;
}

TEST(ArrayCaching, EachControllerKeepsItsOwnTable)
{
    const SetSSDCacheConfigCreate::eCachingAlgorithm two = SetSSDCacheConfigCreate::CACHING_ALGORITHM_2;
    DevicePtr first = cachingController("AC:CACHE1", "2", "20");
    DevicePtr second = cachingController("AC:CACHE2", "2", "10", false);
    // The volume is 2^bits cache lines times the line size in 512-byte blocks. With 128 KB lines
    // that is 256 blocks, so 20 bits give 2^20 * 256 = 268435456 blocks.
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleIn512BlocksByAlgo(first, two), 256ull << 20);
    // The second controller is not answered from the first one's table.
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleIn512BlocksByAlgo(second, two), 128ull << 10);
    // Asked again after the second controller was answered: with one table shared by both, this
    // would now give 131072.
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleIn512BlocksByAlgo(first, two), 256ull << 20);

    // Algorithm 7 reads the record of algorithm 2; the record of algorithm 1
    // was never filled.
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleIn512BlocksByAlgo(
                  first, static_cast<SetSSDCacheConfigCreate::eCachingAlgorithm>(7)),
              256ull << 20);
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleIn512BlocksByAlgo(first, SetSSDCacheConfigCreate::CACHING_ALGORITHM_1),
              0u);

    // A device below the controller finds its controller's table.
    DevicePtr root = fixed("ROOT", "ROOT");
    // The tree is built only here, so the calls above worked on a controller without a parent. The
    // search therefore has to accept the given device itself before it climbs to the devices above
    // it.
    ASSERT_TRUE(root->receive(first));
    DevicePtr below = fixed("BELOW", "BELOW");
    ASSERT_TRUE(first->receive(below));
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleIn512BlocksByAlgo(below, two), 256ull << 20);

    // The table is kept until refreshed: a changed attribute is read by
    // UpdateCachingInfo.
    set(first, AC::ATTR_NAME_SSD_CACHING_ALGO0_MAXDATAVOL_BITS, "64");
    // Still the answer for 20 bits, because the attribute is not read again while a table exists
    // for this controller.
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleIn512BlocksByAlgo(first, two), 256ull << 20);
    // The refresh is asked for through the child device, so UpdateCachingInfo must find the
    // controller above it just as the query does.
    Schema::Array::UpdateCachingInfo(below);
    // 2^64 lines cannot be held in 64 bits, so the line count is capped at 2^56 - 1. Times 256
    // this gives 2^64 - 256, the largest multiple of 256 that still fits.
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleIn512BlocksByAlgo(first, two), 256ull * 0x00FFFFFFFFFFFFFFull);
    // The lines are the memory left after the fixed header, divided by the bytes per line: (1100 -
    // 100) / 50 = 20. This call takes no device and answers from the shared state filled by the
    // last refresh.
    EXPECT_EQ(Schema::Array::MaxCacheLinesByAlgorithm(two), 20u);
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleBlocks(DevicePtr(), two, 256), 512ull * 0x00FFFFFFFFFFFFFFull);
    // With a null device this function still works from the shared state, unlike the query by
    // controller, which answers 0 for null. A line size of 32 gives 0.
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleBlocks(DevicePtr(), two, 32), 0u);

    // Bits whose product leaves 64 bits answer as 64 bits.
    DevicePtr wide = cachingController("AC:CACHE3", "2", "60");
    // 2^60 lines of 256 blocks would be 2^68, so the same cap applies as for 64 bits, although
    // 2^60 alone would fit.
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleIn512BlocksByAlgo(wide, two), 256ull * 0x00FFFFFFFFFFFFFFull);
}

TEST(ArrayCaching, NoControllerChangesNothingAndAnswersZero)
{
    DevicePtr controller = cachingController("AC:CACHE4", "1", "20");
    set(controller, AC::ATTR_NAME_SSD_CACHING_VERSION, "2");
    // Besides the table this refreshes m_supportedAlgorithms, a list shared by the whole class.
    // Version "2" replaces its content with algorithm 2 alone, even though slot 0 describes
    // algorithm 1.
    Schema::Array::UpdateCachingInfo(controller);
    ASSERT_EQ(Schema::Array::m_supportedAlgorithms.size(), 1u);
    EXPECT_EQ(*Schema::Array::m_supportedAlgorithms.begin(), SetSSDCacheConfigCreate::CACHING_ALGORITHM_2);
    // Remembered so that the check after the calls without a controller can show that the shared
    // state did not move.
    const unsigned long long lines = Schema::Array::MaxCacheLinesByAlgorithm(SetSSDCacheConfigCreate::CACHING_ALGORITHM_1);

    DevicePtr loose = fixed("NOT_A_CONTROLLER", "LOOSE");
    // Neither a device with no controller above it nor a null pointer may clear the shared list or
    // table. The values left by the last real controller have to survive all three calls.
    Schema::Array::UpdateCachingInfo(loose);
    Schema::Array::UpdateCachingInfo(DevicePtr());
    Schema::Array::UpdateAlgorithmList(DevicePtr());
    // Algorithm 1 was filled for the controller above, so 0 here means that no controller was
    // found; an answer taken from the last table would be 2^20 * 256.
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleIn512BlocksByAlgo(loose, SetSSDCacheConfigCreate::CACHING_ALGORITHM_1),
              0u);
    EXPECT_EQ(Schema::Array::MaxDataVolumePossibleIn512BlocksByAlgo(DevicePtr(),
                                                                    SetSSDCacheConfigCreate::CACHING_ALGORITHM_1),
              0u);
    EXPECT_EQ(*Schema::Array::m_supportedAlgorithms.begin(), SetSSDCacheConfigCreate::CACHING_ALGORITHM_2);
    EXPECT_EQ(Schema::Array::MaxCacheLinesByAlgorithm(SetSSDCacheConfigCreate::CACHING_ALGORITHM_1), lines);

    // A missing version, or "3", leaves {1}.
    set(controller, AC::ATTR_NAME_SSD_CACHING_VERSION, "3");
    // Reads the version straight from the controller, so the list changes without a call to
    // UpdateCachingInfo.
    Schema::Array::UpdateAlgorithmList(controller);
    EXPECT_EQ(*Schema::Array::m_supportedAlgorithms.begin(), SetSSDCacheConfigCreate::CACHING_ALGORITHM_1);
}

// Controller, array of data drives {0, 1, 2, 3}, logical drives 1 and 2.
struct LogicalDriveTree {
    // The members are created in this order and linked afterwards in the constructor. The tree
    // holds shared pointers to every device, so all of them live as long as the test's tree
    // object.
    DevicePtr root = fixed("ROOT", "ROOT");
    DevicePtr controller = fixed(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "AC:LD");
    // The logical map {1, 2} has to agree with the numbers of the two drives created below, and
    // the four data drives are what the stripe multipliers are worked out from.
    DevicePtr array = DevicePtr(newArray(0, driveMap({0, 1, 2, 3}), logicalMap({1, 2})));
    DevicePtr one = DevicePtr(new Schema::LogicalDrive(1, ""));
    DevicePtr two = DevicePtr(new Schema::LogicalDrive(2, ""));
    LogicalDriveTree()
    {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(root->receive(controller));
        EXPECT_TRUE(controller->receive(array));
        EXPECT_TRUE(array->receive(one));
        EXPECT_TRUE(array->receive(two));
    }
    // Any number other than 1 gives drive 2. The cast to a reference throws if the device is not a
    // logical drive, so no null check is needed.
    Schema::LogicalDrive& drive(int n) { return dynamic_cast<Schema::LogicalDrive&>(n == 1 ? *one : *two); }
};

TEST(LogicalDriveDevice, MultipliersTakeTheirDefaultsFromTheDriveAndItsArray)
{
    LogicalDriveTree t;
    set(t.one, LD::ATTR_NAME_RAID, LD::ATTR_VALUE_RAID_5);
    // The arguments 0, "" and 0xFFFF stand for "not given": drive count, RAID level and parity
    // groups then come from the drive and its array. RAID 5 over four data drives leaves 4 - 1 = 3
    // for user data.
    EXPECT_EQ(t.drive(1).GetUserFullStripeMultiplier(0, "", 0xFFFF), 3);
    EXPECT_EQ(t.drive(1).GetTransformationStripeMultiplier(0, "", 0xFFFF), 3);
    // The full stripe counts the parity drive too, so all four drives are included.
    EXPECT_EQ(t.drive(1).GetFullStripeMultiplier(0, "", 0xFFFF), 4);
    set(t.one, LD::ATTR_NAME_RAID, LD::ATTR_VALUE_RAID_50);
    set(t.one, LD::ATTR_NAME_PARITY_GROUP_COUNT, "2");
    // The result is for one parity group: four drives in two groups make two per group, less one
    // for parity, which leaves 1.
    EXPECT_EQ(t.drive(1).GetUserFullStripeMultiplier(0, "", 0xFFFF), 1);
    // Given values win over the defaults.
    EXPECT_EQ(t.drive(1).GetUserFullStripeMultiplier(12, LD::ATTR_VALUE_RAID_60, 2), 4);

    // Detached: no array, no drives.
    Schema::LogicalDrive loose(9, "");
    // No drives less two for parity would be negative, and the group count given is 0 as well; the
    // answer is held at 0 and no division by zero takes place.
    EXPECT_EQ(loose.GetTransformationStripeMultiplier(0, LD::ATTR_VALUE_RAID_6, 0), 0);
    EXPECT_EQ(loose.logicalDriveBlockSize(), 512);
    EXPECT_EQ(loose.logicalDriveNumber(), 9);
}

TEST(LogicalDriveDevice, StatesAccumulateAndStatusTests)
{
    LogicalDriveTree t;
    t.drive(1).AddState(LD::ATTR_VALUE_STATE_POTENTIAL_STRIPE_SIZE_LOCK_UP);
    t.drive(1).AddState(LD::ATTR_VALUE_STATE_POTENTIAL_STRIPE_SIZE_LOCK_UP);
    Core::AttributeValueList states = t.one->getPublicValueFor(LD::ATTR_NAME_STATE).value<Core::AttributeValueList>();
    // The same state added twice is kept twice: AddState appends to the list without looking for
    // duplicates.
    ASSERT_EQ(states.size(), 2u);
    for (const Core::AttributeValue& v : states)
        EXPECT_EQ(v.getText(), LD::ATTR_VALUE_STATE_POTENTIAL_STRIPE_SIZE_LOCK_UP);

    // A drive with no status attribute counts as OK.
    EXPECT_TRUE(Schema::LogicalDrive::IsStatusOK(&t.drive(2)));
    set(t.two, LD::ATTR_NAME_STATUS, LD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS);
    EXPECT_FALSE(Schema::LogicalDrive::IsStatusOK(&t.drive(2)));
    set(t.two, LD::ATTR_NAME_STATUS, LD::ATTR_VALUE_STATUS_SED_QUAL_FAILED);
    // A failed SED qualification still passes as OK and is reported by hasBadSEDStatus instead, so
    // a caller who cares about it must ask both.
    EXPECT_TRUE(Schema::LogicalDrive::IsStatusOK(&t.drive(2)));
    EXPECT_TRUE(t.drive(2).hasBadSEDStatus());
    EXPECT_FALSE(Schema::LogicalDrive::IsStatusOK(nullptr));

    Common::copy_ptr<_LOGICAL_DRIVE_STATUS> status;
    status->bUnitStatus = 0;
    status->bUnitFlags = 0x80;
    // The unit flag decides although the unit status is 0: bit 7 of the flags alone gives the
    // erase status.
    EXPECT_EQ(Schema::LogicalDrive::volumeStatus(status), LD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS);
}

// Two RAID 0 drives with crossed signatures and equal layout.
void makeSiblings(LogicalDriveTree& t)
{
    set(t.one, LD::ATTR_NAME_SIGNATURE, "A");
    set(t.one, LD::ATTR_NAME_SIGNATURE_OTHER, "B");
    set(t.two, LD::ATTR_NAME_SIGNATURE, "B");
    set(t.two, LD::ATTR_NAME_SIGNATURE_OTHER, "A");
    // The list holds copies of the shared pointers, so the attributes still reach the tree's own
    // devices. Each case starts from this matching pair and then changes the attributes it is
    // about.
    for (DevicePtr d : {t.one, t.two}) {
        set(d, LD::ATTR_NAME_RAID, LD::ATTR_VALUE_RAID_0);
        set(d, LD::ATTR_NAME_TOTAL_BLOCKS, "1000");
        set(d, LD::ATTR_NAME_STRIPE_SIZE, "256");
        set(d, LD::ATTR_NAME_SECTORS, "32");
        set(d, LD::ATTR_NAME_ARRAY_ACCELERATOR, "ENABLED");
        set(d, LD::ATTR_NAME_DATA_OFFSET, "0");
    }
}

TEST(LogicalDriveDevice, SplitMirrorSiblings)
{
    {
        // Every block builds a new tree, so attributes set for one case do not carry over to the
        // next.
        LogicalDriveTree t;
        makeSiblings(t);
        EXPECT_TRUE(t.drive(1).isSplitMirrorSibling(t.controller, t.drive(2)));
        // The signatures must cross: the own signature of one drive is the other signature of its
        // partner, and the reverse. Compared with itself, drive 1 has "A" against "B" and fails.
        EXPECT_FALSE(t.drive(1).isSplitMirrorSibling(t.controller, t.drive(1)));
        set(t.two, LD::ATTR_NAME_DATA_OFFSET, "8");
        EXPECT_FALSE(t.drive(1).isSplitMirrorSibling(t.controller, t.drive(2)));
    }
    {
        // RAID 0 with RAID 1: only with n-way mirroring, the RAID 1 drive's
        // blocks counting half.
        LogicalDriveTree t;
        makeSiblings(t);
        set(t.two, LD::ATTR_NAME_RAID, LD::ATTR_VALUE_RAID_1);
        set(t.two, LD::ATTR_NAME_TOTAL_BLOCKS, "2000");
        // The sizes already agree, as 2000 / 2 = 1000, so the missing n-way setting on the
        // controller is what makes this false.
        EXPECT_FALSE(t.drive(1).isSplitMirrorSibling(t.controller, t.drive(2)));
        set(t.controller, AC::ATTR_NAME_NWAY_MIRRORING_ENABLED, AC::ATTR_VALUE_NWAY_MIRRORING_ENABLED_TRUE);
        EXPECT_TRUE(t.drive(1).isSplitMirrorSibling(t.controller, t.drive(2)));
    }
    {
        // With encryption on the controller the encryption states must agree.
        LogicalDriveTree t;
        makeSiblings(t);
        set(t.controller, AC::ATTR_NAME_ENCRYPTION_ENABLED, AC::ATTR_VALUE_ENCRYPTION_ENABLED_TRUE);
        // Neither drive has an encryption attribute yet. Both lacking it does not count as
        // agreement.
        EXPECT_FALSE(t.drive(1).isSplitMirrorSibling(t.controller, t.drive(2)));
        for (DevicePtr d : {t.one, t.two}) {
            set(d, LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON);
            for (const char* name : {LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT,
                                     LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_WAIT,
                                     LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_RUNNING,
                                     LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_WAITING,
                                     LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING})
                set(d, name, "FALSE");
        }
        // The volatile-key attribute is still missing on both drives and does not prevent the
        // match; set on one drive alone, as below, it does.
        EXPECT_TRUE(t.drive(1).isSplitMirrorSibling(t.controller, t.drive(2)));
        set(t.one, LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE, "TRUE");
        EXPECT_FALSE(t.drive(1).isSplitMirrorSibling(t.controller, t.drive(2)));
    }
}

TEST(LogicalDriveDevice, InUseFollowsTheBackingVolume)
{
    namespace SV = Interface::StorageMod::StorageVolume;
    LogicalDriveTree t;
    EXPECT_FALSE(t.drive(1).isLogicalDriveInUse());
    DevicePtr volume(new Schema::StorageVolume("", "ID", "", "", "/dev/sdb"));
    // The volume is not a direct child of the drive: the association sits between them, and its
    // type is how the drive finds its backing volume.
    Common::shared_ptr<Core::DeviceAssociation> link(new Core::DeviceAssociation(SV::ASSOCIATION_STORAGE_VOLUME_DEVICE));
    ASSERT_TRUE(link->receive(volume));
    ASSERT_TRUE(t.one->receive(link));
    // A linked volume without the in-use attribute does not make the drive used. The attribute is
    // set only after this call, so the next answer has to be read afresh.
    EXPECT_FALSE(t.drive(1).isLogicalDriveInUse());
    set(volume, SV::ATTR_NAME_VOLUME_IN_USE, SV::ATTR_VALUE_VOLUME_IN_USE_TRUE);
    EXPECT_TRUE(t.drive(1).isLogicalDriveInUse());
}

TEST(LogicalDriveDevice, DataOffsetUsesWideFieldsOnlyWithLargeDriveSupport)
{
    LogicalDriveTree t;
    Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> config;
    // The narrow and wide fields hold different values, so each result shows which field it came
    // from. The narrow offset has all 32 bits set; the narrow block count is an ordinary number.
    config->dwDataOffset = 0xFFFFFFFFu;
    config->dwBlocksPerDrive = 0x1000;
    config->qwExtendedOffsetToData = 0x123456789ull;
    config->qwExtendedBlocksPerDrive = 0x2000;
    unsigned long long offset = 0, blocks = 0;
    Schema::LogicalDrive::ReadDataOffsetAndBlocksPerDrive(*t.one, config, offset, blocks);
    EXPECT_EQ(offset, 0xFFFFFFFFull);
    EXPECT_EQ(blocks, 0x1000u);

    set(t.controller, AC::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED,
        AC::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE);
    Schema::LogicalDrive::ReadDataOffsetAndBlocksPerDrive(*t.one, config, offset, blocks);
    EXPECT_EQ(offset, 0x123456789ull);
    // Offset and block count are decided separately: the offset now comes from the wide field,
    // while the block count stays at the narrow 0x1000 and not 0x2000.
    EXPECT_EQ(blocks, 0x1000u);

    // A drive outside any tree keeps the 32-bit fields.
    Schema::LogicalDrive loose(1, "");
    // `offset` still holds the wide value from the call before, so this also shows that the
    // function writes its results when it finds no controller.
    Schema::LogicalDrive::ReadDataOffsetAndBlocksPerDrive(loose, config, offset, blocks);
    EXPECT_EQ(offset, 0xFFFFFFFFull);
}

TEST(SEPDevice, NumbersTypesAndZoning)
{
    namespace SN = Interface::StorageMod::SEP;
    Schema::SEP sep(handleWith("-1"), false, "");
    // The number -1 is published as 65535, its value in 16 unsigned bits.
    EXPECT_EQ(sep.getValueFor(SN::ATTR_NAME_DEVICE_NUMBER), "65535");
    EXPECT_EQ(Schema::SEP::sepType(3), SN::ATTR_VALUE_SEP_TYPE_SSP);
    EXPECT_EQ(Schema::SEP::sepType(5), SN::ATTR_VALUE_SEP_TYPE_SIMPLE);

    // The product is compared with its padding to 16 characters, which is why the same name
    // without blanks fails. For product 12, SEP zoning starts somewhere above revision 3.09 and no
    // later than 3.10.
    struct Case {
        const char* product;
        const char* revision;
        bool staticZoning, sepZoning;
    } cases[] = {
        {"ENCPROD-12      ", "3.10", false, true},
        {"ENCPROD-12      ", "3.09", false, false},
        {"ENCPROD-12", "3.10", false, false},
        {"ENCPROD-10      ", "2.00", true, false},
        {"ENCPROD-11      ", "1.99", false, false},
        {"ENCPROD-14      ", nullptr, false, false},
    };
    for (const Case& c : cases) {
        Schema::SEP s(handleWith("1"), false, "");
        s.Receive(Core::Attribute(SN::ATTR_NAME_PRODUCT_ID, Core::AttributeValue(std::string(c.product))));
        // A null revision leaves the attribute missing, which has to make both answers false. It
        // is also replaced by "-" in the messages, since a null char pointer must not be streamed.
        if (c.revision)
            s.Receive(Core::Attribute(SN::ATTR_NAME_FIRMWARE_REVISION, Core::AttributeValue(std::string(c.revision))));
        EXPECT_EQ(s.SupportsStaticZoningModes(), c.staticZoning) << c.product << " " << (c.revision ? c.revision : "-");
        EXPECT_EQ(s.SupportSEPZoning(), c.sepZoning) << c.product << " " << (c.revision ? c.revision : "-");
    }
}

TEST(DriveMaps, BitsBeyondTheMapAreIgnored)
{
    // 17 bytes hold the bits 0 to 135, so 136 is the first number past the end.
    PhysicalDriveMap map = driveMap({}, 17);
    map.set(9);
    map.set(136);
    EXPECT_TRUE(map.isSet(9));
    // Drive n is bit n % 8 of byte n / 8: drive 9 is bit 1 of byte 1, which is 0x02.
    EXPECT_EQ(map.bytes()[1], 0x02);
    EXPECT_FALSE(map.isSet(136));
    EXPECT_EQ(map.count(), 1u);
    EXPECT_EQ(map.size(), 136u);
    PhysicalDriveMap copy(map);
    // A copy has bytes of its own, so setting a bit in it must not show in the map it was made
    // from.
    copy.set(0);
    EXPECT_FALSE(map.isSet(0));
    EXPECT_FALSE(copy == map);
    EXPECT_TRUE(DriveMap() == DriveMap());
}

TEST(DriveMaps, SizedFromTheControllersUnitCounts)
{
    // Physical maps have a minimum of 16 bytes: 100 units would need 13. Above 128 units the
    // length is rounded up to whole bytes, so 129 units take 17.
    EXPECT_EQ(PhysicalDriveMap(Units(32, 100)).length, 16u);
    EXPECT_EQ(PhysicalDriveMap(Units(32, 128)).length, 16u);
    EXPECT_EQ(PhysicalDriveMap(Units(32, 129)).length, 17u);
    // The first count sizes the logical map and the second the physical one: 32 units take 4 bytes
    // here, and the 100 has no effect.
    EXPECT_EQ(LogicalDriveMap(Units(32, 100)).length, 4u);
    EXPECT_EQ(LogicalDriveMap(Units(64, 100)).length, 8u);
    EXPECT_EQ(PhysicalDriveMap(Units(0, 1024)).count(), 0u);
}

} // namespace
