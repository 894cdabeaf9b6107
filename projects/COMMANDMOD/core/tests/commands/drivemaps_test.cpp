// Drive maps: free-standing maps and their set operations, the form each
// buffer map takes, reading maps out of controller replies and writing the
// maintenance flags back, and buffers whose offsets point nowhere.
#include "commandtestsupport.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "drivemaps.h"
#include "transportmixins.h"

#include <set>

namespace {

// A device that has nothing but its two limits. Every send fails, so maps built on it get their
// size and contents from the limits and the given buffer, never from a controller reply.
class Limits : public BMICDevice
{
public:
    Limits(unsigned short logical, unsigned short physical) : m_logical(logical), m_physical(physical) {}
    unsigned short maxLogicalUnits() const override { return m_logical; }
    unsigned short maxPhysicalUnits() const override { return m_physical; }
    bool sendBMICCommand(BmicCommand&) const override { return false; }
    unsigned int readSizeFromCacheFor(unsigned char const&) override { return 0; }
    void WriteSizeToCacheFor(unsigned char const&, unsigned int const&) override {}
    unsigned short m_logical, m_physical;
};

std::set<unsigned long long> Drives(const DriveMap& map)
{
    std::set<unsigned long long> set;
    // The length is in bytes with eight drives to each, so a 16-byte map is searched from drive 0
    // to 127. This suits bit maps; arrays with a byte or more per drive are read with at()
    // instead.
    for (unsigned long long d = 0; d < map.length * 8; ++d)
        if (map.isSet(d))
            set.insert(d);
    return set;
}

TEST(DriveMap, FreeStandingSizesFollowTheLimits)
{
    struct Case
    {
        unsigned short units;
        unsigned long long physicalBytes, logicalBytes;
    };
    // Logical maps take one bit per unit, rounded up to whole bytes: 100 units need 13 bytes and
    // 33 need 5. Physical maps round the same way but never go below 16 bytes, so 32 and 100 units
    // both give 16, while 129 gives 17 and 300 gives 38.
    const Case cases[] = {{100, 16, 13}, {128, 16, 16}, {129, 17, 17}, {300, 38, 38}, {32, 16, 4}, {33, 16, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        Limits controller(c.units, c.units);
        PhysicalDriveMap physical(controller);
        EXPECT_EQ(physical.length, c.physicalBytes);
        EXPECT_EQ(physical.size(), c.physicalBytes * 8);
        LogicalDriveMap logical(controller);
        EXPECT_EQ(logical.length, c.logicalBytes);
        EXPECT_EQ(physical.count(), 0u);
    }
}

TEST(DriveMap, BitsAndSetOperations)
{
    // The two limits give physical maps of different lengths, 16 bytes for 128 units and 38 bytes
    // for 300, which the mixed-length operations below depend on.
    Limits small(32, 128), large(32, 300);
    PhysicalDriveMap map(small);
    map.set(9);
    // Drive 9 is bit 1 of byte 1, since 9 = 1 * 8 + 1, which gives the value 0x02.
    EXPECT_EQ(map.data.bytes()[1], 0x02);
    EXPECT_EQ(map.count(), 1u);
    EXPECT_TRUE(map.isSet(9));
    EXPECT_FALSE(map.isSet(8));
    // Drive 200 lies outside the 128 bits of this map. Setting it is ignored and asking for it
    // gives false, so the count stays at 1.
    map.set(200);
    EXPECT_FALSE(map.isSet(200));
    EXPECT_EQ(map.count(), 1u);

    PhysicalDriveMap big(large);
    big.set(250);
    // A copy has its own bytes: setting drive 3 in the copy must not show up in the map it was
    // made from.
    PhysicalDriveMap copy(big);
    copy.set(3);
    EXPECT_FALSE(big.isSet(3));
    // The other map is shorter. Its drive 9 is merged in, and drive 250, which lies past its end,
    // is kept.
    big |= map;
    EXPECT_EQ(Drives(big), (std::set<unsigned long long>{9, 250}));
    PhysicalDriveMap emptyBig(large);
    // Both maps are empty but 16 and 38 bytes long, and maps of different length are not equal
    // even when no drive is set in either.
    EXPECT_FALSE(PhysicalDriveMap(small) == emptyBig);
    EXPECT_TRUE(PhysicalDriveMap(small) == PhysicalDriveMap(small));
    // An intersection with a shorter map works on the bytes both have. Drive 9 is set in both and
    // stays; drive 250 lies beyond the 16 bytes of the other map and is left as it was, not
    // cleared.
    big &= map;
    EXPECT_EQ(Drives(big), (std::set<unsigned long long>{9, 250}));
    PhysicalDriveMap none(large);
    // The short map is empty this time, so drive 9 goes, while drive 250 again survives because it
    // is out of the short map's reach.
    big &= PhysicalDriveMap(small);
    EXPECT_EQ(Drives(big), (std::set<unsigned long long>{250}));
    EXPECT_TRUE(DriveMap() == DriveMap());
}

TEST(DriveMap, PresentMapFormByPhysicalLimit)
{
    IdentifyControllerBuffer buffer = IdentifyControllerBuffer::allocate(1024);
    buffer->wOffsetToExtendedDrivePresentMap = 512;
    buffer.bytes()[512 + 31] = 0x80;   // drive 255 in the extended map
    buffer->pbBigDrivePresentMap[0] = 0x01;
    // The controller's physical limit picks the form. With 256 units the map is 32 bytes at the
    // offset in the buffer; with 128 it is the fixed 16-byte field, although the offset is set as
    // well. Each place has a different drive set, 255 or 0, so a map read from the wrong place is
    // noticed.
    Limits wide(32, 256), narrow(32, 128);
    DrivePresentMap extended(wide, buffer);
    EXPECT_EQ(extended.length, 32u);
    EXPECT_EQ(Drives(extended), (std::set<unsigned long long>{255}));
    DrivePresentMap fixed(narrow, buffer);
    EXPECT_EQ(fixed.length, 16u);
    EXPECT_EQ(Drives(fixed), (std::set<unsigned long long>{0}));

    // An extended map reaching past the buffer reads as all clear.
    buffer->wOffsetToExtendedDrivePresentMap = 1000;
    // The map would need bytes 1000 to 1031 of a 1024-byte buffer. It is not read in part, nor
    // replaced by the fixed map, in which drive 0 is set.
    EXPECT_TRUE(Drives(DrivePresentMap(wide, buffer)).empty());
    // Offset 0 means that there is no extended map. Taken literally, it would read the start of
    // the buffer as drive bits.
    buffer->wOffsetToExtendedDrivePresentMap = 0;
    EXPECT_TRUE(Drives(DrivePresentMap(wide, buffer)).empty());
}

// A bit map's element n is drive n's bit (size() counts bits), for every
// form: the fixed and extended present maps and the 4-byte logical map.
TEST(DriveMap, BitMapElementsAreTheDrivesBits)
{
    IdentifyControllerBuffer buffer = IdentifyControllerBuffer::allocate(1024);
    buffer->wOffsetToExtendedDrivePresentMap = 512;
    buffer.bytes()[512 + 31] = 0x80;   // drive 255 in the extended map
    buffer->pbBigDrivePresentMap[15] = 0x80;   // drive 127 in the fixed map
    Limits wide(32, 256), narrow(32, 128);
    DrivePresentMap extended(wide, buffer);
    ASSERT_EQ(extended.size(), 256u);
    EXPECT_EQ(extended.at(255), 1u);
    EXPECT_EQ(extended.at(254), 0u);
    // Asking for an element past the end gives 0 instead of reading beyond the map.
    EXPECT_EQ(extended.at(256), 0u);
    DrivePresentMap fixed(narrow, buffer);
    ASSERT_EQ(fixed.size(), 128u);
    EXPECT_EQ(fixed.at(127), 1u);
    EXPECT_EQ(fixed.at(126), 0u);

    CacheConfigStatusBuffer cache;
    // The last drive of the 4-byte logical map, checked for the same reason as drives 255 and 127
    // above: an element counted in bytes would end at 3 and miss it.
    cache->dwCacheDisabledMap = 1u << 31;
    cache->dwFixedStructureLength = 9;
    CacheDisabledMap logical(narrow, cache);
    ASSERT_EQ(logical.size(), 32u);
    EXPECT_EQ(logical.at(31), 1u);
    EXPECT_EQ(logical.at(0), 0u);
}

TEST(DriveMap, SurfaceArraysFollowTheBuffer)
{
    Limits controller(64, 128);
    // The buffer is large enough for both extended arrays. The pass times start at 7168 and take
    // 64 elements of 4 bytes, so the 2-byte status values follow at 7168 + 256.
    SurfaceStatusBuffer buffer = SurfaceStatusBuffer::allocate(8192);
    buffer->wMaximumLogicalDevicesSupported = 64;
    buffer->pdwSurfaceAnalysisPassTime[2] = 77;
    buffer->pbBigSurfaceAnalysisStatus[3] = 9;
    buffer->dwOffsetToExtendedSurfaceAnalysisPassTime = 7168;
    buffer->dwOffsetToExtendedSurfaceAnalysisStatus = 7168 + 256;
    // The low byte of pass time 40, so the element reads as 0x11.
    buffer.bytes()[7168 + 4 * 40] = 0x11;
    // The high byte of status 63, the last element. With the low byte first, the value is 0x0100.
    buffer.bytes()[7168 + 256 + 2 * 63 + 1] = 0x01;

    // The structure length reported in the buffer picks the form, and both sides of the limit are
    // tried. At 1398 the pass times are the 32 fixed elements, even though the controller has 64
    // logical units; at 1399 they come from the extended array.
    buffer->dwFixedStructureLength = 1398;
    SurfaceAnalysisPassTime fixedTime(controller, buffer);
    EXPECT_FALSE(fixedTime.Extended());
    EXPECT_EQ(fixedTime.size(), 32u);
    EXPECT_EQ(fixedTime.at(2), 77u);

    buffer->dwFixedStructureLength = 1399;
    SurfaceAnalysisPassTime extendedTime(controller, buffer);
    EXPECT_EQ(extendedTime.size(), 64u);
    EXPECT_EQ(extendedTime.at(40), 0x11u);
    EXPECT_EQ(extendedTime.at(64), 0u);

    // The status array has its own limit, four bytes lower: 1394 still means the fixed form and
    // 1395 the extended one. Each array has to be judged by its own limit.
    buffer->dwFixedStructureLength = 1394;
    SurfaceAnalysisStatus fixedStatus(controller, buffer);
    EXPECT_EQ(fixedStatus.size(), 32u);
    EXPECT_EQ(fixedStatus.at(3), 9u);
    buffer->dwFixedStructureLength = 1395;
    SurfaceAnalysisStatus extendedStatus(controller, buffer);
    EXPECT_EQ(extendedStatus.size(), 64u);
    EXPECT_EQ(extendedStatus.at(63), 0x0100u);

    // The completion date's fixed form is the 4 bytes of its own field.
    buffer->dwFixedStructureLength = 1458;
    buffer->dwOffsetToSurfaceScanPassCompletionDateArray = 0x01020304;
    SurfaceScanPassCompletionDate date(controller, buffer);
    EXPECT_EQ(date.size(), 1u);
    EXPECT_EQ(date.at(0), 0x01020304u);
    // Built without a buffer, so the size comes from the controller. It follows the 64 logical
    // units and not the 128 physical ones.
    InitializationPercentComplete percent(controller);
    EXPECT_EQ(percent.size(), 64u);
}

TEST(DriveMap, EraseStateArraysNeedTheExtendedForm)
{
    Limits controller(32, 128);
    // Nothing in this buffer announces extended arrays, and the erase states have no fixed form to
    // fall back on, so the array is empty rather than filled with zeros.
    EraseStateBuffer buffer;
    PhysicalDriveEraseState none(controller, buffer);
    EXPECT_EQ(none.size(), 0u);
    EraseStateBuffer grown = EraseStateBuffer::allocate(2048);
    grown->dwFixedStructureLength = 22;
    // The buffer's own limits, 256 and 64, differ on purpose from the controller's 128 and 32. The
    // sizes expected below show that the buffer's numbers win.
    grown->wMaximumPhysicalDevicesSupported = 256;
    grown->wMaximumLogicalDevicesSupported = 64;
    grown->wOffsetToPhysicalDriveEraseState = 1024;
    grown->wOffsetToLogicalDriveEraseState = 1536;
    // The two bytes of element 255, low byte first, so that 0x34 and 0x12 read as 0x1234. The
    // physical array takes 2 * 256 bytes from 1024 and ends exactly where the logical one starts,
    // at 1536.
    grown.bytes()[1024 + 2 * 255] = 0x34;
    grown.bytes()[1024 + 2 * 255 + 1] = 0x12;
    PhysicalDriveEraseState physical(controller, grown);
    EXPECT_EQ(physical.size(), 256u);
    EXPECT_EQ(physical.at(255), 0x1234u);
    LogicalDriveEraseState logical(controller, grown);
    EXPECT_EQ(logical.size(), 64u);
    // Offsets past the buffer read as all clear.
    grown->wOffsetToPhysicalDriveEraseState = 1800;
    // From 1800 the 512 bytes would end at 2312, past the 2048 of the buffer.
    EXPECT_EQ(PhysicalDriveEraseState(controller, grown).at(255), 0u);
}

TEST(DriveMap, CacheDisabledMapMovesAsOneValue)
{
    Limits controller(32, 128);
    CacheConfigStatusBuffer buffer;
    buffer->dwCacheDisabledMap = 1u << 5;
    buffer->dwFixedStructureLength = 9;
    CacheDisabledMap map(controller, buffer);
    EXPECT_EQ(map.copyAsValue, 1);
    EXPECT_EQ(map.length, 4u);
    EXPECT_EQ(Drives(map), (std::set<unsigned long long>{5}));
    // Added to the drive read from the buffer. WriteTo stores the whole 4-byte value, so drive 5
    // must still be there next to drive 31.
    map.set(31);
    EXPECT_TRUE(map.WriteTo(buffer));
    EXPECT_EQ(buffer->dwCacheDisabledMap, (1u << 5) | (1u << 31));
}

TEST(DriveMap, MaintenanceFlagsWrittenByForm)
{
    // One way of writing the flags back. The units are the physical limit and field is the offset
    // of the extended flags. The next two values tell whether drive 5's flag arrives in the fixed
    // array and at that offset, and stored is what WriteTo returns.
    struct Case
    {
        const char* name;
        unsigned short units;
        unsigned short field;
        bool atFixed, atField, stored;
    };
    // Up to 128 units the fixed array is written, and the place at the offset too when one is
    // given. With 256 units the flags go to the offset alone, so with offset 0 there is no place
    // for them and WriteTo returns false.
    const Case cases[] = {{"128 units, field set", 128, 300, true, true, true},
                          {"128 units, field 0", 128, 0, true, false, true},
                          {"256 units, extended", 256, 300, false, true, true},
                          {"256 units, field 0", 256, 0, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Limits controller(32, c.units);
        MaintenanceOperationBuffer buffer = MaintenanceOperationBuffer::allocate(1024);
        // A filler that is neither 0 nor 1, so that a cleared byte can be told from one nobody
        // touched.
        std::memset(buffer->pbMaintenanceFlags, 0xEE, sizeof buffer->pbMaintenanceFlags);
        buffer->wOffsetToExtendedMaintenanceFlags = c.field;
        MaintenanceFlags flags(controller, buffer);
        // These flags take one byte per drive, not one bit, so the index is the drive number.
        flags.data.bytes()[5] = 0x01;   // blink drive 5
        EXPECT_EQ(flags.WriteTo(buffer), c.stored);
        EXPECT_EQ(buffer->pbMaintenanceFlags[5], c.atFixed ? 0x01 : (c.units > 128 ? 0x00 : 0xEE));
        if (c.units > 128) {
            // With more than 128 units the fixed array ends up cleared, also when nothing could be
            // stored. Byte 200 shows that the clearing goes beyond the first 128 bytes.
            EXPECT_EQ(buffer->pbMaintenanceFlags[200], 0x00);
        }
        if (c.field) {
            EXPECT_EQ(buffer.bytes()[c.field + 5], c.atField ? 0x01 : 0x00);
        }
        // Nothing was written over the buffer's first bytes.
        EXPECT_EQ(buffer->dwDuration, 0u);
        // Drive 5's flag would land here if offset 0 were used as a real place.
        EXPECT_EQ(buffer.bytes()[5], 0);
    }
}

TEST(DriveMap, ExtendedWriteWithNoPlaceWritesNothing)
{
    Limits controller(32, 256);
    LogicalDriveConfigBuffer buffer;
    // Marks the start of the buffer, where a map written at offset 0 would leave its 32 bytes.
    std::memset(buffer.bytes(), 0x5A, 64);
    buffer->wOffsetToExtendedDriveAssignmentMap = 0;
    DriveAssignmentMap map(controller);
    map.set(7);
    EXPECT_FALSE(map.WriteTo(buffer));
    EXPECT_EQ(buffer.bytes()[0], 0x5A);
    EXPECT_EQ(buffer.bytes()[0 + 0], 0x5A);
    // Beyond the buffer: not written either.
    buffer->wOffsetToExtendedDriveAssignmentMap = 1020;
    EXPECT_FALSE(map.WriteTo(buffer));
    buffer->wOffsetToExtendedDriveAssignmentMap = 600;
    EXPECT_TRUE(map.WriteTo(buffer));
    // Drive 7 is the highest bit of the map's first byte, hence 0x80.
    EXPECT_EQ(buffer.bytes()[600], 0x80);
    // EXPECT_EQ takes its arguments by reference, which a packed field cannot give, so the value
    // is copied into a local first.
    const unsigned int small = buffer->dwDriveAssignmentMap;   // packed, unaligned
    EXPECT_EQ(small, 0u);   // the small map is cleared
}

class DriveMapReplyTest : public CommandTest::RackServerTest
{
};

// The maps read out of the simulated controller's replies, on a controller
// with 128 and with 256 physical units.
TEST_F(DriveMapReplyTest, MapsOfControllerRepliesRoundTrip)
{
    for (unsigned short units : {128, 256}) {
        SCOPED_TRACE(units);
        model->Bmic().maxPhysical = units;
        model->Bmic().maxLogical = 32;
        // Drive 200 exists just in the round with 256 units and can be found only through the
        // extended maps. With 128 units drive 100 takes its place, and drive 7 is used in both
        // rounds.
        const std::set<std::uint16_t> far = units > 128 ? std::set<std::uint16_t>{7, 200} : std::set<std::uint16_t>{7, 100};
        model->Bmic().externalDrives = far;
        Sim::ArrayController::LogicalDriveState& ld = model->Bmic().logicalDrives[0];
        ld.dataDrives = {0, 1};
        ld.spares = far;
        ld.failed = {2};
        ld.rebuilding = far;
        model->Bmic().busDrives[0] = far;
        // The device gets its limits when it is built, so each round needs a new one that agrees
        // with the model.
        ConcreteBMICDevice device(controller, 32, units);
        // The model keeps 16-bit drive numbers while Drives() returns a set of a wider type, and
        // sets of different types do not compare.
        const std::set<unsigned long long> farSet(far.begin(), far.end());

        SenseControllerCommand<IdentifyControllerTrait> identify;
        ASSERT_TRUE(identify(device));
        EXPECT_EQ(Drives(DrivePresentMap(device, identify.m_buffer)), (std::set<unsigned long long>{0, 1, 2, 3, 4}));
        EXPECT_EQ(Drives(ExternalDriveMap(device, identify.m_buffer)), farSet);
        EXPECT_EQ(Drives(NonDiskMap(device, identify.m_buffer)), (std::set<unsigned long long>{3, 4}));

        SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(0);
        ASSERT_TRUE(config(device));
        EXPECT_EQ(Drives(DriveAssignmentMap(device, config.m_buffer)), (std::set<unsigned long long>{0, 1}));
        EXPECT_EQ(Drives(SpareAssignmentMap(device, config.m_buffer)), farSet);

        SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(0);
        ASSERT_TRUE(status(device));
        EXPECT_EQ(Drives(DriveFailureMap(device, status.m_buffer)), (std::set<unsigned long long>{2}));
        EXPECT_EQ(Drives(ReplacementDriveMap(device, status.m_buffer)), farSet);
        EXPECT_EQ(Drives(ActiveSpareMap(device, status.m_buffer)), farSet);
        // Below the extended form these two differ: the spare map falls back to a fixed array of
        // 128 elements, whereas the rebuild percentages have no fixed array and are empty.
        EXPECT_EQ(SpareToReplaceMap(device, status.m_buffer).size(), units > 128 ? units : 128u);
        EXPECT_EQ(DriveRebuildPercentage(device, status.m_buffer).size(), units > 128 ? units : 0u);

        SenseControllerCommand<SenseBusParametersTrait> bus;
        ASSERT_TRUE(bus(device));
        EXPECT_EQ(Drives(InstalledDriveMap(device, bus.m_buffer)), farSet);
        EXPECT_EQ(Drives(BusDriveMap(device, bus.m_buffer)), farSet);

        // Maintenance flags: sense, blink drive 7, write back, read back.
        SenseControllerCommand<SenseMaintenanceTrait> sense;
        ASSERT_TRUE(sense(device));
        MaintenanceFlags flags(device, sense.m_buffer);
        EXPECT_EQ(flags.size(), units > 128 ? units : 128u);
        flags.data.bytes()[7] |= 0x01;
        SetControllerCommand<SetMaintenanceTrait> write;
        // The write buffer takes the size of the reply, not the default one, and a copy of its
        // bytes. The copy carries the offset that WriteTo looks up, and the space behind it, so
        // WriteTo must come after the copy and before the send.
        write.m_buffer = Common::copy_ptr<_MAINTENANCE_OPERATION>::allocate(sense.m_buffer.byteSize());
        std::memcpy(write.m_buffer.bytes(), sense.m_buffer.bytes(), sense.m_buffer.byteSize());
        ASSERT_TRUE(flags.WriteTo(write.m_buffer));
        ASSERT_TRUE(write(device));
        SenseControllerCommand<SenseMaintenanceTrait> again;
        ASSERT_TRUE(again(device));
        EXPECT_EQ(MaintenanceFlags(device, again.m_buffer).at(7), 1u);

        SenseControllerCommand<SenseControllerCacheConfigStatusTrait> cache;
        ASSERT_TRUE(cache(device));
        EXPECT_EQ(CacheDisabledMap(device, cache.m_buffer).length, 4u);
        SenseControllerCommand<SenseDriveEraseProgressTrait> erase;
        ASSERT_TRUE(erase(device));
        // The erase states follow the number of units in both rounds, also with 128. The surface
        // arrays further down stay at 32 because they go by logical drives, whose limit does not
        // change.
        EXPECT_EQ(PhysicalDriveEraseState(device, erase.m_buffer).size(), units);
        EXPECT_EQ(LogicalDriveEraseState(device, erase.m_buffer).size(), 32u);
        SenseControllerCommand<SenseSurfaceStatusTrait> surface;
        ASSERT_TRUE(surface(device));
        EXPECT_EQ(SurfaceAnalysisPassTime(device, surface.m_buffer).size(), 32u);
        EXPECT_EQ(SurfaceAnalysisPassCount(device, surface.m_buffer).size(), 32u);
        EXPECT_EQ(BlocksReassigned(device, surface.m_buffer).size(), 32u);
        EXPECT_EQ(SurfaceAnalysisStatus(device, surface.m_buffer).size(), 32u);
        EXPECT_EQ(SurfaceScanPassCompletionTime(device, surface.m_buffer).size(), 1u);
        // The blink flag written in this round would otherwise still be in the model when the next
        // round senses the flags.
        model->Bmic().maintenance.clear();
    }
}

} // namespace
