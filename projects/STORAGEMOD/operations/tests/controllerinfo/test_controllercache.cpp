// Cache, accelerator, cache size and ratio, backup power, the cache page and
// surface scan and MNP of the controller information read, from cache-status
// and identify fixtures.
#include <gtest/gtest.h>

#include "controllerinfobuilders.h"

using namespace ControllerInfoTest;

namespace {

// Shorthand for the expected boolean texts. TRUE_ and FALSE_ drop the ten characters of
// "ATTR_NAME_" and put the rest between "ATTR_VALUE_" and the ending, so a name that lacks that
// prefix would give a wrong text.
std::string T(const char* name) { return TRUE_(name); }
std::string F(const char* name) { return FALSE_(name); }

typedef Common::copy_ptr<_CACHE_CONFIG_STATUS> Cache;

// A cache status reply on the cache path: cache operations supported on a
// hardware-RAID controller with a board.
struct CacheFixture {
    // Has to stay declared before the reference below it: members are initialised in declaration
    // order, and the reference points into the controller this pointer keeps alive.
    Common::shared_ptr<Core::Device> device = newController();
    Schema::ArrayController& c = asController(device);
    Cache cache;
    Info::Identify identify = IdentifyBuilder().get();
    CacheFixture(bool cachePath = true)
    {
        // Set to true for both values of cachePath, so a test that wants a controller without
        // cache operations has to clear this attribute itself after construction.
        c.Receive(Core::Attribute(AC::ATTR_NAME_CACHE_OPERATIONS_SUPPORTED,
                                  Core::AttributeValue(T(AC::ATTR_NAME_CACHE_OPERATIONS_SUPPORTED))));
        // With cachePath false the controller counts as software RAID and the board byte below is
        // written as 0. These are the only two things the argument changes.
        c.Receive(Core::Attribute(AC::ATTR_NAME_IS_SOFTWARE_RAID,
                                  Core::AttributeValue(cachePath ? F(AC::ATTR_NAME_IS_SOFTWARE_RAID)
                                                                 : T(AC::ATTR_NAME_IS_SOFTWARE_RAID))));
        set(210, cachePath ? 1 : 0, 1);  // bBoardPresent
        set(24, 512, 4);                 // dwFixedStructureLength
    }
    // Writes the value little-endian into the reply and returns the fixture for chaining. Later
    // writes win, so a row can replace the board byte or the fixed length that the constructor
    // stored.
    CacheFixture& set(std::size_t at, unsigned long long value, unsigned int width)
    {
        put(cache, at, value, width);
        return *this;
    }
    // Runs the publisher on the fixture's own device with empty subsystem parameters and an empty
    // page reply. Attributes stay on the device between calls, so a second call after a changed
    // reply shows what is updated or removed.
    void accelerator() { Info::publishAcceleratorInfo(c, cache, identify, Common::copy_ptr<_SUBSYSTEM_PARAMETERS>(), Info::SenseFeature(), false); }
    std::string value(const char* name) const { return valueOf(c, name); }
};

}  // namespace

// Three sources are tried against each other: the feature pages when the last argument is true,
// otherwise the extra word of a valid identify reply, otherwise the board byte of the cache
// status.
TEST(ControllerCacheSupport, PagesIdentifyAndBoard)
{
    Cache board;
    put(board, 210, 1, 1);
    EXPECT_TRUE(Info::areCacheOperationsSupported(IdentifyBuilder().get(), board, Info::SenseFeature(), false));
    EXPECT_FALSE(Info::areCacheOperationsSupported(IdentifyBuilder().get(), Cache(), Info::SenseFeature(), false));
    // A valid identify reply outranks the board: bit 7 of the extra word denies support although a
    // board is present, and the next line shows that the cleared bit grants it without one.
    EXPECT_FALSE(Info::areCacheOperationsSupported(IdentifyBuilder().extra(0x80).get(), board, Info::SenseFeature(), false));
    EXPECT_TRUE(Info::areCacheOperationsSupported(IdentifyBuilder().extra(0).get(), Cache(), Info::SenseFeature(), false));
    EXPECT_TRUE(Info::areCacheOperationsSupported(IdentifyBuilder().get(), Cache(), PageBuilder().page(1, 1, {0x04}).get(), true));
    // The page reports zero data bytes. The builder still writes 0x04 at offset 8, but the total
    // length is also 8, so the byte lies outside the reply and must not count. The board does not
    // step in as a fallback once pages are in use.
    EXPECT_FALSE(Info::areCacheOperationsSupported(IdentifyBuilder().get(), board, PageBuilder().page(1, 1, {0x04}, 0).get(), true));
}

// Status and state from dwStatus and the disable code, one row per case.
TEST(ControllerAccelerator, StatusStateAndDisableCode)
{
    // The status is a bit mask. Bit 0 set gives the status OK even when bit 1 also reports a
    // disabled cache, as in 0x3. Without bit 0, 0x2 is a temporary disable and 0x6, with bit 2
    // added, a permanent one. The disable code counts only while bit 1 is set: code 0 publishes
    // nothing for status 0 but means a wrong board for status 0x2.
    struct Case {
        const char* label;
        unsigned int status;
        unsigned int code;
        std::string cacheStatus, state, disabled, disableCode, controllerState;
    } cases[] = {
        {"nothing", 0, 0, AC::ATTR_VALUE_CACHE_STATUS_NOT_CONFIGURED, "<absent>", F(AC::ATTR_NAME_CACHE_DISABLED),
         "<absent>", "<absent>"},
        {"configured, temporarily disabled", 0x3, 5, AC::ATTR_VALUE_CACHE_STATUS_OK, "<absent>",
         T(AC::ATTR_NAME_CACHE_DISABLED), AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_EXPAND_IN_PROGRESS, "<absent>"},
        {"permanently disabled", 0x6, 6, AC::ATTR_VALUE_CACHE_STATUS_PERMANENTLY_DISABLED,
         AC::ATTR_VALUE_CACHE_STATE_DISABLED_SNAPSHOT_IN_PROGRESS, T(AC::ATTR_NAME_CACHE_DISABLED),
         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_GB_FW_VERSION_MISMATCH, "<absent>"},
        {"code 33", 0x2, 33, AC::ATTR_VALUE_CACHE_STATUS_TEMPORARILY_DISABLED, AC::ATTR_VALUE_CACHE_STATE_DISABLED_CABLE_ERROR,
         T(AC::ATTR_NAME_CACHE_DISABLED), AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_CABLE_TO_BACKUP_SOURCE_ERROR, "<absent>"},
        {"code 34", 0x2, 34, AC::ATTR_VALUE_CACHE_STATUS_TEMPORARILY_DISABLED, AC::ATTR_VALUE_CACHE_STATE_DISABLED_RUN_XOD,
         T(AC::ATTR_NAME_CACHE_DISABLED), AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_UNKNOWN_OR_DEPRECATED, "<absent>"},
        {"code 65535", 0x2, 65535, AC::ATTR_VALUE_CACHE_STATUS_TEMPORARILY_DISABLED,
         AC::ATTR_VALUE_CACHE_STATE_DISABLED_RUN_XOD, T(AC::ATTR_NAME_CACHE_DISABLED),
         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_UNKNOWN_OR_DEPRECATED, "<absent>"},
        {"code 0 marks a cache problem", 0x2, 0, AC::ATTR_VALUE_CACHE_STATUS_TEMPORARILY_DISABLED,
         AC::ATTR_VALUE_CACHE_STATE_DISABLED_WRONG_BOARD, T(AC::ATTR_NAME_CACHE_DISABLED),
         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_WRONG_BOARD, AC::ATTR_VALUE_CONTROLLER_STATE_CACHE_PROBLEM},
        {"code 17 marks a cache problem", 0x2, 17, AC::ATTR_VALUE_CACHE_STATUS_TEMPORARILY_DISABLED,
         AC::ATTR_VALUE_CACHE_STATE_DISABLED_READ_ERROR, T(AC::ATTR_NAME_CACHE_DISABLED),
         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_UNRECOVERABLE_ECC_READ_ERRORS, AC::ATTR_VALUE_CONTROLLER_STATE_CACHE_PROBLEM},
        {"bits 3 and 19", 0x80009, 0, AC::ATTR_VALUE_CACHE_STATUS_OK,
         AC::ATTR_VALUE_CACHE_STATE_DISABLED_INCOMPATIBLE_CACHE_MODULE, F(AC::ATTR_NAME_CACHE_DISABLED), "<absent>",
         AC::ATTR_VALUE_CONTROLLER_STATE_INCOMPATIBLE_CACHE_MODULE_ATTACHED},
        {"bit 12 alone", 0x1001, 0, AC::ATTR_VALUE_CACHE_STATUS_OK, "<absent>", F(AC::ATTR_NAME_CACHE_DISABLED),
         "<absent>", "<absent>"},
        {"an error bit", 0x21, 0, AC::ATTR_VALUE_CACHE_STATUS_OK, AC::ATTR_VALUE_CACHE_STATE_ERROR_DETECTED_RUN_XOD,
         F(AC::ATTR_NAME_CACHE_DISABLED), "<absent>", "<absent>"},
    };
    // Each row gets its own fixture, because a state or disable code left on a shared device could
    // make a later "<absent>" check fail or hide a missing write.
    for (const Case& k : cases) {
        CacheFixture f;
        f.set(32, k.status, 4).set(36, k.code, 2);
        f.accelerator();
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_STATUS), k.cacheStatus) << k.label;
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_STATE), k.state) << k.label;
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_DISABLED), k.disabled) << k.label;
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_STATE_DISABLE_CODE), k.disableCode) << k.label;
        EXPECT_EQ(f.value(AC::ATTR_NAME_CONTROLLER_STATE), k.controllerState) << k.label;
    }
}

TEST(ControllerAccelerator, DirtyCacheFlagFromLogicalDriveCount)
{
    // The drive count is text on the device, so its parsing is part of the case: leading blanks
    // and a plus sign are accepted in "  +7", while "abc" behaves like zero.
    struct Case {
        const char* count;
        bool dirty;
    } cases[] = {{"  +7", true}, {"0", false}, {"abc", false}};
    for (const Case& k : cases) {
        CacheFixture f;
        f.identify = IdentifyBuilder().feature(3, 0x06).get();
        // Status 0x2 with code 0 is the wrong-board case, which also marks a controller cache
        // problem. With logical drives present, the dirty-cache state has to replace the first and
        // suppress the second; without drives both must come back.
        f.set(32, 0x2, 4).set(36, 0, 2).set(250, 1, 1).set(221, 7, 1);
        // The count has to be on the device before the accelerator runs, since it is taken from
        // this attribute and not from the identify reply, whose drive count is not set here.
        f.c.Receive(Core::Attribute(AC::ATTR_NAME_LOGICAL_DRIVE_COUNT, Core::AttributeValue(std::string(k.count))));
        f.accelerator();
        // Byte 221 is published as the revision in every row, whatever the dirty-cache decision
        // is.
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_AUTO_REVISION), "7") << k.count;
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_STATE), k.dirty ? AC::ATTR_VALUE_CACHE_STATE_DISABLED_DIRTY_ZORLETH_CACHE
                                                               : AC::ATTR_VALUE_CACHE_STATE_DISABLED_WRONG_BOARD)
            << k.count;
        EXPECT_EQ(f.value(AC::ATTR_NAME_CONTROLLER_STATE), k.dirty ? "<absent>" : AC::ATTR_VALUE_CONTROLLER_STATE_CACHE_PROBLEM)
            << k.count;
    }
}

TEST(ControllerAccelerator, Batteries)
{
    struct Case {
        const char* label;
        // The good, failed and installed fields are bit masks with one bit per battery, while
        // count is a plain number. Failed 5 is binary 101 and so names batteries 0 and 2.
        unsigned int count, good, failed, fixedLength, installed, board;
        std::string status, failedList;
    } cases[] = {
        {"short reply, one of two charged", 2, 1, 0, 228, 0, 1, AC::ATTR_VALUE_BATTERY_STATUS_NOT_FULLY_CHARGED, "<absent>"},
        {"longer reply, one installed", 2, 1, 0, 240, 1, 1, AC::ATTR_VALUE_BATTERY_STATUS_OK, "<absent>"},
        {"failed 0 and 2", 3, 7, 5, 240, 7, 1, AC::ATTR_VALUE_BATTERY_STATUS_FAILED, "0,2"},
        {"no board", 1, 1, 0, 240, 1, 0, "<absent>", "<absent>"},
    };
    for (const Case& k : cases) {
        CacheFixture f;
        // The installed mask occupies bytes 228 and 229, so a fixed length of 228 ends just before
        // it and the count decides instead: two batteries but only bit 0 good means not fully
        // charged. At length 240 the mask is valid, and installed 1 with good 1 is OK although the
        // count is still 2.
        f.set(32, 1, 4).set(40, k.count, 2).set(42, k.good, 2).set(208, k.failed, 2).set(24, k.fixedLength, 4)
            .set(228, k.installed, 2).set(210, k.board, 1);
        f.accelerator();
        // The count is checked in the row without a board as well: there only the battery status
        // disappears.
        EXPECT_EQ(f.value(AC::ATTR_NAME_BATTERY_PACK_COUNT), std::to_string(k.count)) << k.label;
        // A failed battery outweighs the charge: in the third row all three good bits are set, yet
        // the status is failed.
        EXPECT_EQ(f.value(AC::ATTR_NAME_BATTERY_STATUS), k.status) << k.label;
        if (k.failed != 0) {
            // The failed list is a list value and not a text, so it is read as such and joined
            // with commas for the comparison.
            const Core::AttributeValue list = f.c.getPublicValueFor(AC::ATTR_NAME_BATTERY_FAILED_LIST);
            std::string text;
            for (const Core::AttributeValue& v : list.value<Core::AttributeValueList>())
                text += (text.empty() ? "" : ",") + v.getText();
            EXPECT_EQ(text, k.failedList) << k.label;
        } else {
            // With no failed battery the attribute must be missing altogether, not present with an
            // empty list.
            EXPECT_EQ(f.value(AC::ATTR_NAME_BATTERY_FAILED_LIST), "<absent>") << k.label;
        }
    }
}

// Flags the reply reports only when set are removed once it stops
// reporting them.
TEST(ControllerAccelerator, FlagsThatGoAwayAreRemoved)
{
    CacheFixture f;
    // 0x20001 is bit 17, the detached flash memory, plus bit 0 for a configured cache. The second
    // reply keeps bit 0, so the flag alone changes between the two calls.
    f.set(32, 0x20001, 4);
    f.accelerator();
    EXPECT_EQ(f.value(AC::ATTR_NAME_FLASH_MEMORY_DETACHED), T(AC::ATTR_NAME_FLASH_MEMORY_DETACHED));
    f.set(32, 0x1, 4);
    f.accelerator();
    EXPECT_EQ(f.value(AC::ATTR_NAME_FLASH_MEMORY_DETACHED), "<absent>");

    Common::shared_ptr<Core::Device> device = newController();
    Schema::ArrayController& c = asController(device);
    // In the first byte of page 1/1, bit 1 reports a split cache and bit 0 its read allocation
    // error. The error needs both, so 0x03 sets it and 0x02 leaves the split cache in place while
    // the error is removed.
    Info::publishCacheInfo(c, IdentifyBuilder().get(), PageBuilder().page(1, 1, {0x03}).get(), true);
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_SPLITCACHE_READ_ALLOCATION_ERROR), T(AC::ATTR_NAME_SPLITCACHE_READ_ALLOCATION_ERROR));
    Info::publishCacheInfo(c, IdentifyBuilder().get(), PageBuilder().page(1, 1, {0x02}).get(), true);
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_SPLITCACHE_READ_ALLOCATION_ERROR), "<absent>");
}

TEST(ControllerAccelerator, OverrideGeometryAndPathWithoutCacheOperations)
{
    CacheFixture f;
    // Bit 31 of the status turns the override on. The two sizes are multiplied by 1024 to give
    // KiB: 512 becomes 524288 and 256 becomes 262144.
    f.set(32, 0x80000001u, 4).set(269, 512, 2).set(271, 256, 2);
    Common::copy_ptr<_SUBSYSTEM_PARAMETERS> subsystem;
    // The value at 704 is the length that bounds the later fields. At 1258 it covers the data
    // width in bytes 1256 and 1257 and stops before the transfer rate, which therefore stays
    // absent although 1600 is stored there.
    put(subsystem, 704, 1258, 4);
    put(subsystem, 1256, 64, 2);
    put(subsystem, 1258, 1600, 2);
    Info::publishAcceleratorInfo(f.c, f.cache, f.identify, subsystem, Info::SenseFeature(), false);
    EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_READ_OVERRIDDEN_KIB), "524288");
    EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_WRITE_OVERRIDDEN_KIB), "262144");
    EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_MODULE_MEMORY_DATA_WIDTH), "64");
    EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_MODULE_MEMORY_TRANSFER_RATE), "<absent>");

    CacheFixture g(false);
    // Needed because the fixture sets this attribute even when built for the path without a cache;
    // left in place, the controller would still claim cache operations.
    g.c.Clear(AC::ATTR_NAME_CACHE_OPERATIONS_SUPPORTED);
    g.c.setTransformationMemorySize(100);
    g.accelerator();
    EXPECT_EQ(g.value(AC::ATTR_NAME_CACHE_STATUS), "<absent>");
    // The transformation size does not depend on the cache path. The plain attribute holds twice
    // the KiB number, so 100 is published as 200 here and as 100 in the KB attribute.
    EXPECT_EQ(g.value(AC::ATTR_NAME_TRANSFORMATION_CACHE_SIZE), "200");
    EXPECT_EQ(g.value(AC::ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB), "100");
}

// ---------------------------------------------------------------------------
// Sizes and ratios.

namespace {

// Sizes in KiB with shift 0: total, read, write, non-backed, percents.
CacheFixture& sizes(CacheFixture& f, unsigned int total, unsigned int read, unsigned int write, unsigned int nonBacked,
                    unsigned int percentRead = 0, unsigned int percentWrite = 0)
{
    // Leaves the two percentage bytes at 0 unless told otherwise, and the ratio then comes from
    // the sizes. Returns the fixture so that a test can go on to set the default percentages at
    // 226 and 227.
    return f.set(38, total, 2).set(4, read, 2).set(6, write, 2).set(218, nonBacked, 2).set(224, percentRead, 1)
        .set(225, percentWrite, 1);
}

}  // namespace

// The write share is cut down to a multiple of 5 and the read share is the remainder. Write 27
// becomes 25, giving 75/25; sizes 250 and 774 of 1024 give 75.6 percent write, which becomes 75
// and leaves 25.
TEST(ControllerCacheSize, RatiosFromPercentsAndSizes)
{
    struct Case {
        const char* label;
        unsigned int total, read, write, nonBacked, percentRead, percentWrite;
        unsigned int logicalDrives;
        std::string ratio;
    } cases[] = {
        {"percents 75/25", 1024, 256, 768, 0, 75, 25, 1, "ATTR_VALUE_CACHE_RATIO_75_25"},
        {"percents 73/27", 1024, 256, 768, 0, 73, 27, 1, "ATTR_VALUE_CACHE_RATIO_75_25"},
        {"no sizes", 1024, 0, 0, 0, 0, 0, 1, "ATTR_VALUE_CACHE_RATIO_100_0"},
        {"sizes 256/768", 1024, 256, 768, 0, 0, 0, 1, "ATTR_VALUE_CACHE_RATIO_25_75"},
        {"sizes 250/774", 1024, 250, 774, 0, 0, 0, 1, "ATTR_VALUE_CACHE_RATIO_25_75"},
        {"no logical drives", 1024, 250, 774, 0, 0, 0, 0, "ATTR_VALUE_CACHE_RATIO_50_50"},
    };
    for (const Case& k : cases) {
        CacheFixture f;
        // Byte 0 of the identify reply holds the number of logical drives. At 0 the current ratio
        // follows the default ratio, so the last row gives 50/50 in spite of its 250/774 sizes.
        f.identify = IdentifyBuilder().set(0, k.logicalDrives, 1).get();
        sizes(f, k.total, k.read, k.write, k.nonBacked, k.percentRead, k.percentWrite);
        f.accelerator();
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_RATIO), k.ratio) << k.label;
    }
}

// Only ratio names that exist are published: percentage bytes above 100
// count as absent, a size above the total is 100 percent, and the read share
// is what the write share leaves.
TEST(ControllerCacheSize, OnlyExistingRatioNames)
{
    // The rows without logical drives expect the same text twice, because the current ratio then
    // repeats the default. In the rows with one drive the default comes from the backed memory and
    // the current ratio from the sizes.
    struct Case {
        const char* label;
        unsigned int read, write, defaultRead, defaultWrite, logicalDrives;
        std::string defaultRatio, ratio;
    } cases[] = {
        {"default 60/40", 0, 0, 60, 40, 0, "ATTR_VALUE_CACHE_RATIO_60_40", "ATTR_VALUE_CACHE_RATIO_60_40"},
        {"default write 97", 0, 0, 3, 97, 0, "ATTR_VALUE_CACHE_RATIO_5_95", "ATTR_VALUE_CACHE_RATIO_5_95"},
        {"default write 255", 0, 0, 0, 255, 0, "ATTR_VALUE_CACHE_RATIO_50_50", "ATTR_VALUE_CACHE_RATIO_50_50"},
        {"default both 255", 0, 0, 255, 255, 0, "ATTR_VALUE_CACHE_RATIO_50_50", "ATTR_VALUE_CACHE_RATIO_50_50"},
        {"default read 70, write 200", 0, 0, 70, 200, 0, "ATTR_VALUE_CACHE_RATIO_100_0",
         "ATTR_VALUE_CACHE_RATIO_100_0"},
        {"read size above the total", 2000, 0, 0, 0, 1, "ATTR_VALUE_CACHE_RATIO_50_50", "ATTR_VALUE_CACHE_RATIO_100_0"},
        {"write size above the total", 0, 3000, 0, 0, 1, "ATTR_VALUE_CACHE_RATIO_50_50", "ATTR_VALUE_CACHE_RATIO_0_100"},
        {"sizes 256/256", 256, 256, 0, 0, 1, "ATTR_VALUE_CACHE_RATIO_50_50", "ATTR_VALUE_CACHE_RATIO_75_25"},
    };
    for (const Case& k : cases) {
        CacheFixture f;
        f.identify = IdentifyBuilder().set(0, k.logicalDrives, 1).get();
        // With both default bytes above 100 or zero, the default falls back to 50/50 for this
        // fully backed cache. Read 70 with write 200 is different: the read byte is usable, the
        // write share counts as 0, and the remainder makes it 100/0 and not 70/30.
        sizes(f, 1024, k.read, k.write, 0).set(226, k.defaultRead, 1).set(227, k.defaultWrite, 1);
        f.accelerator();
        EXPECT_EQ(f.value(AC::ATTR_NAME_DEFAULT_CACHE_RATIO), k.defaultRatio) << k.label;
        // For sizes 256/256 the write share is measured against the total of 1024, not against the
        // sum of the two: 25 percent write leaves 75 for read, even though the read size is also
        // only a quarter.
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_RATIO), k.ratio) << k.label;
    }
}

TEST(ControllerCacheSize, BackedAndUnbackedMemory)
{
    // Backed memory is the total minus the unbacked part. Its share of the total, cut to a
    // multiple of 5, limits the write percentage and sets the default ratio: 700 of 1000 gives a
    // maximum of 70 and a default of 30/70. The large-shift row has 65534 of 65535 units backed,
    // just under 100 percent, and so lands on 95.
    struct Case {
        const char* label;
        unsigned int shift, total, nonBacked;
        bool split;
        std::string totalKB, backedKB, nonBackedKB, notFullyBacked, hasBBWC, defaultRatio, maxWrite;
    } cases[] = {
        {"all unbacked", 0, 1024, 1024, false, "1024", "0", "1024", F(AC::ATTR_NAME_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED),
         F(AC::ATTR_NAME_CACHE_HAS_BBWC), "ATTR_VALUE_CACHE_RATIO_100_0", "<absent>"},
        {"all backed", 0, 1024, 0, false, "1024", "1024", "0", F(AC::ATTR_NAME_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED),
         T(AC::ATTR_NAME_CACHE_HAS_BBWC), "ATTR_VALUE_CACHE_RATIO_50_50", "<absent>"},
        {"partly backed", 0, 1000, 300, false, "1000", "700", "300", T(AC::ATTR_NAME_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED),
         T(AC::ATTR_NAME_CACHE_HAS_BBWC), "ATTR_VALUE_CACHE_RATIO_30_70", "70"},
        // A split cache publishes no total; the share still comes from the
        // reply's own sizes.
        {"split, partly backed", 0, 1000, 300, true, "<absent>", "700", "300",
         T(AC::ATTR_NAME_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED), T(AC::ATTR_NAME_CACHE_HAS_BBWC),
         "ATTR_VALUE_CACHE_RATIO_30_70", "70"},
        // More unbacked memory than memory backs nothing (no wrap to 4 G).
        {"unbacked above total", 0, 1000, 2000, false, "1000", "0", "2000",
         F(AC::ATTR_NAME_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED), F(AC::ATTR_NAME_CACHE_HAS_BBWC),
         "ATTR_VALUE_CACHE_RATIO_100_0", "<absent>"},
        // Shifted in 64 bits: 65535 << 31 KiB.
        {"large shift", 31, 65535, 1, false, "140735340871680", "140733193388032", "2147483648",
         T(AC::ATTR_NAME_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED), T(AC::ATTR_NAME_CACHE_HAS_BBWC),
         "ATTR_VALUE_CACHE_RATIO_5_95", "95"},
    };
    for (const Case& k : cases) {
        CacheFixture f;
        // The shift applies to each size field of the reply. With 31 the total is 65535 *
        // 2147483648 = 140735340871680 KiB, far beyond 32 bits, so any narrowing in the
        // calculation would show in the expected texts.
        f.set(217, k.shift, 1);
        sizes(f, k.total, 0, 0, k.nonBacked);
        if (k.split)
            f.c.Receive(Core::Attribute(AC::ATTR_NAME_HAS_SPLITCACHE, Core::AttributeValue(T(AC::ATTR_NAME_HAS_SPLITCACHE))));
        f.accelerator();
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_SIZE_TOTAL_KB), k.totalKB) << k.label;
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC_KB), k.backedKB) << k.label;
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_SIZE_TOTAL_NON_BBBWC_KB), k.nonBackedKB) << k.label;
        // True only for a real mixture of backed and unbacked memory. A cache with no backed
        // memory at all reports false here, and the separate write-cache flag below tells it apart
        // from a fully backed one.
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED), k.notFullyBacked) << k.label;
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_HAS_BBWC), k.hasBBWC) << k.label;
        EXPECT_EQ(f.value(AC::ATTR_NAME_DEFAULT_CACHE_RATIO), k.defaultRatio) << k.label;
        // A maximum is published only for partly backed memory. It is compared as a double because
        // the attribute holds a number, and the text form of that number is not what is being
        // tested.
        if (k.maxWrite == "<absent>")
            EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_RATIO_MAX_WRITE_PERCENT), k.maxWrite) << k.label;
        else
            EXPECT_EQ(f.c.getPublicValueFor(AC::ATTR_NAME_CACHE_RATIO_MAX_WRITE_PERCENT).value<double>(),
                      std::stod(k.maxWrite))
                << k.label;
        // A split cache publishes its read size even when the reply gives 0, while its total is
        // left out.
        if (k.split) {
            EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_SIZE_READ_KB), "0") << k.label;
        }
    }
}

TEST(ControllerCacheSize, ReadWriteSizesTransformationAndSurfaceUpdate)
{
    // Percents summing to 99: no read/write sizes without a split cache.
    CacheFixture f;
    // 50 and 49 add up to 99, which is treated as a full split in the same way as 100, so this
    // publication must come first, while no size is on the device.
    sizes(f, 1024, 512, 512, 0, 50, 49);
    f.accelerator();
    EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_SIZE_READ), "<absent>");
    // 50 and 48 add up to only 98, and now the sizes appear: 512 KiB is published as 1024 in the
    // plain attribute and as 512 in the KB one.
    sizes(f, 1024, 512, 512, 0, 50, 48);
    f.accelerator();
    EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_SIZE_READ), "1024");
    EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_SIZE_WRITE_KB), "512");

    // Transformation size: limited to 65535 unless large caches are allowed.
    for (bool large : {false, true}) {
        // 40000 KiB doubles to 80000, which is above the limit. The limited value 65535 is then
        // halved for the KB attribute, giving 32767 and not 40000, so the two attributes stay
        // consistent with each other.
        CacheFixture g;
        g.c.setPowerlessTransformSupport(true);
        g.c.setTransformationMemorySize(40000);
        g.c.Receive(Core::Attribute(AC::ATTR_NAME_FIRMWARE_VERSION, Core::AttributeValue(std::string("1.00"))));
        g.c.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_NAME, Core::AttributeValue(std::string("other"))));
        // Bit 2 of identify byte 41 is what allows large caches; with it both values are published
        // in full.
        g.identify = IdentifyBuilder().set(41, large ? 0x04 : 0, 1).get();
        g.accelerator();
        EXPECT_EQ(g.value(AC::ATTR_NAME_TRANSFORMATION_CACHE_SIZE), large ? "80000" : "65535");
        EXPECT_EQ(g.value(AC::ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB), large ? "40000" : "32767");
    }

    // For this model the update is needed at 2.01 and no longer at 2.02. A version that is not a
    // number counts as old, so "abc" also asks for the update.
    struct Version {
        const char* text;
        bool update;
    } versions[] = {{"2.01", true}, {"2.02", false}, {"abc", true}};
    for (const Version& v : versions) {
        CacheFixture g;
        g.c.Receive(Core::Attribute(AC::ATTR_NAME_FIRMWARE_VERSION, Core::AttributeValue(std::string(v.text))));
        g.c.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_NAME,
                                    Core::AttributeValue(std::string(AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_316))));
        g.accelerator();
        // This check is false both for a missing attribute and for one holding the false value, so
        // the 2.02 row accepts either.
        EXPECT_EQ(g.c.hasAttributeAndIsTrue(AC::ATTR_NAME_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE), v.update) << v.text;
    }

    // A model without ratios.
    CacheFixture h;
    // The model name suppresses only the ratios; the sizes are still published, which shows that
    // the publisher ran.
    h.c.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_NAME,
                                Core::AttributeValue(std::string(AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_302))));
    sizes(h, 1024, 0, 0, 0);
    h.accelerator();
    EXPECT_EQ(h.value(AC::ATTR_NAME_CACHE_SIZE_TOTAL_KB), "1024");
    EXPECT_EQ(h.value(AC::ATTR_NAME_CACHE_RATIO), "<absent>");
    EXPECT_EQ(h.value(AC::ATTR_NAME_DEFAULT_CACHE_RATIO), "<absent>");
}

TEST(ControllerCacheSize, OverriddenRatio)
{
    // The shares are taken from the sum of the two override sizes, not from the cache total: 300
    // and 700 give 30/70. When both are 0 there is no sum to divide by and nothing is published.
    // The last row has the same sizes as the first but bit 31 clear, so they are ignored.
    struct Case {
        unsigned int status, read, write;
        std::string ratio;
    } cases[] = {{0x80000001u, 300, 700, "ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_30_70"},
                 {0x80000001u, 0, 0, "<absent>"},
                 // 12 and 87 percent round to 10 and 85: the read share is
                 // what the write share leaves.
                 {0x80000001u, 1, 7, "ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_15_85"},
                 {0x1, 300, 700, "<absent>"}};
    for (const Case& k : cases) {
        CacheFixture f;
        f.set(32, k.status, 4).set(269, k.read, 2).set(271, k.write, 2);
        f.accelerator();
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_RATIO_OVERRIDDEN), k.ratio) << k.read << "/" << k.write;
    }
}

// ---------------------------------------------------------------------------
// Backup power and the cache page.

TEST(ControllerBackupPower, GreenBackupAttributes)
{
    Common::shared_ptr<Core::Device> device = newController();
    Schema::ArrayController& c = asController(device);
    Cache cache;
    // The reply is filled completely before the first call, so the absent result that follows can
    // only come from the missing support attribute and not from missing data.
    put(cache, 232, 9, 1);
    put(cache, 233, 12, 2);
    put(cache, 235, 0xFFFFFFFFu, 4);
    put(cache, 243, 2, 1);
    put(cache, 244, 5, 1);
    put(cache, 245, 0x0006, 2);
    put(cache, 247, 0x02, 1);
    Info::publishGreenBackupInfo(c, cache);
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_BACKUP_POWER_STATUS), "<absent>");

    // Bit 4 of page 1/1 marks the backup status as supported. This call stores that on the device,
    // where the next one reads it, so the order of the two matters.
    Info::publishCacheInfo(c, IdentifyBuilder().get(), PageBuilder().page(1, 1, {0x10}).get(), true);
    Info::publishGreenBackupInfo(c, cache);
    // Status 9 has no name: the attribute exists with an empty text, which differs from being
    // absent.
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_BACKUP_POWER_STATUS), "");
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_TOTAL_NUMBER_OF_BACKUPS), "12");
    // All 32 bits set must come out as an unsigned number, not as -1.
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_LAST_BACKUP_TIME), "4294967295");
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_GREEN_BACKUP_VERSION_MINOR), "5");
    // Bits 1 and 2 are both set in 0x0006, yet one name is published. 0x0100 further down has no
    // name of its own and gives the unknown error instead.
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_BACKUP_HARDWARE_ERROR), AC::ATTR_VALUE_BACKUP_HARDWARE_ERROR_REGION_ERROR);
    // Byte 247 holds two separate flags. 0x02 sets only the second, so a mix-up of the bits would
    // swap these two results.
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_GREEN_BACKUP_PRESERVATION_ENABLE), F(AC::ATTR_NAME_GREEN_BACKUP_PRESERVATION_ENABLE));
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_GREEN_BACKUP_PRESERVATION_SET), T(AC::ATTR_NAME_GREEN_BACKUP_PRESERVATION_SET));
    put(cache, 245, 0x0100, 2);
    put(cache, 232, 3, 1);
    Info::publishGreenBackupInfo(c, cache);
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_BACKUP_HARDWARE_ERROR), AC::ATTR_VALUE_BACKUP_HARDWARE_ERROR_UNKNOWN_ERROR);
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_BACKUP_POWER_STATUS), AC::ATTR_VALUE_BACKUP_POWER_STATUS_CHARGED);

    // Support gone: all nine removed.
    Info::publishCacheInfo(c, IdentifyBuilder().get(), PageBuilder().page(1, 1, {0x00}).get(), true);
    // The page is still there but its support bit is clear. The call above records that, and it
    // takes this second call to remove the attributes, although the cache reply still carries
    // valid values.
    Info::publishGreenBackupInfo(c, cache);
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_TOTAL_NUMBER_OF_BACKUPS), "<absent>");
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_GREEN_BACKUP_PRESERVATION_SET), "<absent>");

    // No-battery write cache: page 3/1 missing gives FALSE whatever the
    // identify says.
    Info::publishControllerBackupInfo(c, IdentifyBuilder().yetMore(1u << 27).get(), PageBuilder().get(), true);
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE),
              F(AC::ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE));
    // The same identify bit 27 now counts, because pages are declared unsupported and the identify
    // reply becomes the source.
    Info::publishControllerBackupInfo(c, IdentifyBuilder().yetMore(1u << 27).get(), PageBuilder().get(), false);
    EXPECT_EQ(valueOf(c, AC::ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE),
              T(AC::ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE));
}

TEST(ControllerCachePage, SplitCacheSources)
{
    // With pages, bit 1 of page 1/1 means split cache, bit 0 its error, bit 4 backup status, and
    // bit 0 of page 1/3 the override. Without pages, bits 13 and 26 of the even-more identify word
    // give the split cache and its error. In the short reply the length is set back to 268 after
    // evenMore(), which itself writes 400; the word starts at 268 and is then no longer covered.
    struct Case {
        const char* label;
        bool veldra;
        Info::Identify identify;
        PageBuilder pages;
        bool pagesSupported;
        std::string split, error, backup, override_;
    } cases[] = {
        {"error bit without split", true, IdentifyBuilder().get(), PageBuilder().page(1, 1, {0x01}), true,
         F(AC::ATTR_NAME_HAS_SPLITCACHE), "<absent>", F(AC::ATTR_NAME_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED),
         F(AC::ATTR_NAME_CACHE_READ_WRITE_OVERRIDE_SUPPORTED)},
        {"pages, override", true, IdentifyBuilder().get(), PageBuilder().page(1, 1, {0x12}).page(1, 3, {0x01}), true,
         T(AC::ATTR_NAME_HAS_SPLITCACHE), "<absent>", T(AC::ATTR_NAME_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED),
         T(AC::ATTR_NAME_CACHE_READ_WRITE_OVERRIDE_SUPPORTED)},
        {"identify", true, IdentifyBuilder().evenMore((1u << 13) | (1u << 26)).get(), PageBuilder(), false,
         T(AC::ATTR_NAME_HAS_SPLITCACHE), T(AC::ATTR_NAME_SPLITCACHE_READ_ALLOCATION_ERROR),
         F(AC::ATTR_NAME_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED), F(AC::ATTR_NAME_CACHE_READ_WRITE_OVERRIDE_SUPPORTED)},
        {"identify too short", true,
         IdentifyBuilder().evenMore((1u << 13) | (1u << 26)).set(240, 268, 4).get(), PageBuilder(), false,
         F(AC::ATTR_NAME_HAS_SPLITCACHE), "<absent>", F(AC::ATTR_NAME_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED),
         F(AC::ATTR_NAME_CACHE_READ_WRITE_OVERRIDE_SUPPORTED)},
        {"outside RAID mode", false, IdentifyBuilder().get(), PageBuilder().page(1, 1, {0x12}), true, "<absent>",
         "<absent>", T(AC::ATTR_NAME_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED),
         F(AC::ATTR_NAME_CACHE_READ_WRITE_OVERRIDE_SUPPORTED)},
    };
    for (const Case& k : cases) {
        Common::shared_ptr<Core::Device> device = newController(k.veldra);
        Schema::ArrayController& c = asController(device);
        Info::publishCacheInfo(c, k.identify, k.pages.get(), k.pagesSupported);
        // Outside RAID mode the split-cache attribute is absent, not false, although the page has
        // the bit set. The backup and override attributes below are still published there.
        EXPECT_EQ(valueOf(c, AC::ATTR_NAME_HAS_SPLITCACHE), k.split) << k.label;
        EXPECT_EQ(valueOf(c, AC::ATTR_NAME_SPLITCACHE_READ_ALLOCATION_ERROR), k.error) << k.label;
        EXPECT_EQ(valueOf(c, AC::ATTR_NAME_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED), k.backup) << k.label;
        EXPECT_EQ(valueOf(c, AC::ATTR_NAME_CACHE_READ_WRITE_OVERRIDE_SUPPORTED), k.override_) << k.label;
    }
}

// ---------------------------------------------------------------------------
// Surface scan and MNP.

TEST(ControllerSurfaceScan, DelayModeAndParallelScan)
{
    // The plain delay is the extended one divided by 10 without rounding, so 65535 gives 6553 and
    // 5 gives 0. Only a delay of exactly 1 means aggressive mode; 0 does not. Bit 11 of the
    // yet-more word selects the alternate algorithm, for which none of these attributes is
    // published.
    struct Case {
        const char* label;
        unsigned int yetMore, delay, fixedLength, maxParallel, currentParallel;
        std::string extended, delayText, aggressive, parallel, current, maximum;
    } cases[] = {
        {"delay 1", 0, 1, 0, 0, 0, "1", "0", T(AC::ATTR_NAME_SURFACE_ANALYSIS_MODE_AGGRESSIVE),
         F(AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED), "<absent>", "<absent>"},
        {"delay 0", 0, 0, 0, 0, 0, "0", "0", F(AC::ATTR_NAME_SURFACE_ANALYSIS_MODE_AGGRESSIVE),
         F(AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED), "<absent>", "<absent>"},
        {"delay 65535", 0, 65535, 0, 0, 0, "65535", "6553", F(AC::ATTR_NAME_SURFACE_ANALYSIS_MODE_AGGRESSIVE),
         F(AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED), "<absent>", "<absent>"},
        {"fixed length 1447", 0, 5, 1447, 4, 1, "5", "0", F(AC::ATTR_NAME_SURFACE_ANALYSIS_MODE_AGGRESSIVE),
         F(AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED), "<absent>", "<absent>"},
        {"fixed length 1448", 0, 5, 1448, 2, 1, "5", "0", F(AC::ATTR_NAME_SURFACE_ANALYSIS_MODE_AGGRESSIVE),
         T(AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED), "1", "2"},
        {"maximum 1", 0, 5, 1448, 1, 1, "5", "0", F(AC::ATTR_NAME_SURFACE_ANALYSIS_MODE_AGGRESSIVE),
         F(AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED), "<absent>", "<absent>"},
        {"alternate algorithm", 0x800, 5, 1448, 2, 1, "<absent>", "<absent>", "<absent>", "<absent>", "<absent>",
         "<absent>"},
    };
    for (const Case& k : cases) {
        Common::shared_ptr<Core::Device> device = newController();
        Common::copy_ptr<_SURFACE_STATUS> surface;
        put(surface, 100, k.delay, 2);
        // The current count is the single byte at 1447, so the fixed length must reach 1448 to
        // cover it. One byte less makes parallel scan unsupported, even with a maximum of 4. A
        // maximum of 1 is no parallel scan either.
        put(surface, 1430, k.fixedLength, 4);
        put(surface, 1446, k.maxParallel, 1);
        put(surface, 1447, k.currentParallel, 1);
        // An old value from an earlier read. Rows that expect "<absent>" prove that it is removed,
        // and the supported row that it is replaced by 2.
        device->Receive(Core::Attribute(AC::ATTR_NAME_MAX_PARALLEL_SURFACE_SCAN_COUNT, Core::AttributeValue(std::string("9"))));
        Info::publishSurfaceStatusInfo(*device, IdentifyBuilder().yetMore(k.yetMore).get(), surface);
        EXPECT_EQ(valueOf(*device, AC::ATTR_NAME_SURFACE_ANALYSIS_DELAY_EXTENDED), k.extended) << k.label;
        EXPECT_EQ(valueOf(*device, AC::ATTR_NAME_SURFACE_ANALYSIS_DELAY), k.delayText) << k.label;
        EXPECT_EQ(valueOf(*device, AC::ATTR_NAME_SURFACE_ANALYSIS_MODE_AGGRESSIVE), k.aggressive) << k.label;
        EXPECT_EQ(valueOf(*device, AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED), k.parallel) << k.label;
        EXPECT_EQ(valueOf(*device, AC::ATTR_NAME_CURRENT_PARALLEL_SURFACE_SCAN_COUNT), k.current) << k.label;
        EXPECT_EQ(valueOf(*device, AC::ATTR_NAME_MAX_PARALLEL_SURFACE_SCAN_COUNT), k.maximum) << k.label;
    }
}

TEST(ControllerSurfaceScan, MnpDelay)
{
    // A configured count of 0xFF refers to the 16-bit extended count at offset 154. If that is 0
    // there are no drives, and 60 is published in place of the reply's 30. With drives the reply's
    // delay is used as it is, including 0.
    struct Case {
        const char* label;
        bool vod;
        unsigned int configured, extended, delay;
        std::string expected;
    } cases[] = {
        {"extended count 0", true, 0xFF, 0, 30, "60"},
        {"three drives, delay 0", true, 3, 0, 0, "0"},
        {"three drives", true, 3, 0, 45, "45"},
        {"neither VOD nor software RAID", false, 3, 0, 45, "<absent>"},
    };
    for (const Case& k : cases) {
        Common::shared_ptr<Core::Device> device = newController();
        // An old delay that has to vanish in the row where neither feature is present, and be
        // overwritten in the others.
        device->Receive(Core::Attribute(AC::ATTR_NAME_MNP_DELAY, Core::AttributeValue(std::string("99"))));
        device->Receive(Core::Attribute(AC::ATTR_NAME_VOD_SUPPORTED,
                                        Core::AttributeValue(k.vod ? T(AC::ATTR_NAME_VOD_SUPPORTED) : F(AC::ATTR_NAME_VOD_SUPPORTED))));
        Common::copy_ptr<_MNP_STATUS> mnp;
        put(mnp, 4, k.delay, 2);
        Info::publishMNPStatusInfo(*device, IdentifyBuilder().set(0, k.configured, 1).set(154, k.extended, 2).get(), mnp);
        EXPECT_EQ(valueOf(*device, AC::ATTR_NAME_MNP_DELAY), k.expected) << k.label;
    }
}

// The fan-out's split-cache flag reaches the accelerator: a split cache
// publishes read and write sizes and no total.
TEST(ControllerCacheSize, SplitCacheFromTheFeaturePassReachesTheAccelerator)
{
    for (bool split : {false, true}) {
        // The accelerator helper passes an empty page reply and a plain identify, so the split
        // flag can reach it only through the attribute that the feature pass leaves on this
        // device. That pass must therefore run first.
        CacheFixture f;
        Info::publishControllerFeatureInfo(f.c, IdentifyBuilder().withPages().get(),
                                           PageBuilder().page(1, 1, {static_cast<unsigned char>(split ? 0x06 : 0x04)}).get(),
                                           true);
        // The percentages add up to 100, so without a split cache the read and write sizes are
        // held back and only the total appears. With one, 256 KiB is the read size and 768 KiB is
        // published as 1536 in the plain write attribute.
        sizes(f, 1024, 256, 768, 0, 25, 75);
        f.accelerator();
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_SIZE_TOTAL_KB), split ? "<absent>" : "1024") << split;
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_SIZE_READ_KB), split ? "256" : "<absent>") << split;
        EXPECT_EQ(f.value(AC::ATTR_NAME_CACHE_SIZE_WRITE), split ? "1536" : "<absent>") << split;
    }
}
