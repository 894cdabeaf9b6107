// The logical drive read and the expand/rebuild progress read, in process on
// the raid server (logical drive 1 recovering onto spare 7), and their
// decoders on their own.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "../deviceinfo/drivetestsupport.h"
#include "logicaldrive.h"
#include "readexpandrebuildinfo.h"
#include "readlogicaldriveinfo.h"
#include "simbmicreply.h"

namespace {

using DriveTest::DevicePtr;
// Address prefix of the controller under test. find(A) gives the controller itself, and the
// fixture appends ",LD:n" or ",PD:n.0" to reach its drives.
const std::string A = "AC:2967214010";
const char READ_LD[] = "OPERATION_READ_LOGICAL_DRIVE_INFO";
const char READ_PROGRESS[] = "OPERATION_READ_EXPAND_REBUILD_INFO";

// Returns a reference into the description, so a test can write through it to change what the
// machine will report. Take it again after description is reassigned, as the looping tests do,
// because the old reference then points into replaced data.
nlohmann::json& LogicalDrive(nlohmann::json& description, unsigned int number)
{
    for (nlohmann::json& l : DriveTest::Controller(description)["bmic"]["logical_drives"])
        if (l["number"] == number)
            return l;
    // ADD_FAILURE records the failure but does not stop the test. Something must still be returned
    // by reference, so the whole description goes back and the caller's write lands at its top
    // level.
    ADD_FAILURE() << "no logical drive " << number;
    return description;
}

// Holds the machine description between two steps: SetUp loads the raid server, the test edits it,
// and start() installs it. Edits meant for the first discovery must come before start().
// Attributes and faults put on live devices come after it, or the discovery's own reads would meet
// or overwrite them.
class LogicalDriveRead : public DriveTest::MachineTest {
protected:
    void SetUp() override { description = DriveTest::RaidServer(); }
    // A fatal failure inside install() ends start() but not the test that called it. This is why
    // the tests check their devices with ASSERT_TRUE straight afterwards.
    void start() { ASSERT_NO_FATAL_FAILURE(install(description)); }
    // The check here does not stop the test, so a null pointer can still be returned. Tests that
    // go on to use the drive repeatedly assert it first.
    DevicePtr ld(unsigned int n)
    {
        DevicePtr found = find(A + ",LD:" + std::to_string(n));
        EXPECT_TRUE(found) << n;
        return found;
    }
    DevicePtr pd(unsigned int n) { return find(A + ",PD:" + std::to_string(n) + ".0"); }
    // Lists, in sending order, byte 6 of each ten-byte command that starts with 0x26, which is
    // where these commands carry their BMIC opcode. Other commands in the log, such as inquiries,
    // are left out, so a comparison with {0x50} speaks of these reads alone. The log also holds
    // the discovery's traffic unless the test clears it first.
    std::vector<unsigned char> opcodes()
    {
        std::vector<unsigned char> sent;
        for (const Sim::CommandRecord& r : machine->Controller("ciss-a")->Log())
            if (r.cdb.size() == 10 && r.cdb[0] == 0x26)
                sent.push_back(r.cdb[6]);
        return sent;
    }
    // Makes the given opcode fail for one logical drive, on each attempt and not just the first,
    // so a retry cannot hide the failure. Faults add up in the list and stay until the machine
    // goes. Tests call this after start(), since the discovery needs the same opcodes to fill in
    // the drive.
    void failAlways(unsigned char opcode, int logical)
    {
        Sim::BmicFaultSpec fault;
        fault.address.opcode = opcode;
        fault.address.index = logical;
        fault.fault = Sim::Fault::ControllerStatus(1);
        fault.always = true;
        machine->Controller("ciss-a")->Bmic().faults.push_back(fault);
    }

    nlohmann::json description;
};

// No operation is performed here: the values are what the discovery's own read left on the drive.
// They belong together. Three data drives of 585871964 blocks make 1757615892 in total, one
// drive's worth goes to parity and leaves 1171743928, and halving that gives the size in KB. With
// 146467991 blocks left, a quarter of one drive, the rebuild stands at 75 percent.
TEST_F(LogicalDriveRead, TheRecoveringRaid5DriveShowsItsConfigurationAndProgress)
{
    start();
    DevicePtr d = ld(1);
    ASSERT_TRUE(d);
    const std::map<std::string, std::string> expected = {
        {"ATTR_NAME_RAID", "ATTR_VALUE_RAID_5"},
        {"ATTR_NAME_STRIPE_SIZE", "128"},
        {"ATTR_NAME_STRIPE_SIZE_KB", "64"},
        {"ATTR_NAME_BLOCKS_PER_DRIVE", "585871964"},
        {"ATTR_NAME_TOTAL_BLOCKS", "1757615892"},
        {"ATTR_NAME_USEABLE_BLOCKS", "1171743928"},
        {"ATTR_NAME_VOLUME_SIZE_KB", "585871964"},
        {"ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_RECOVERING"},
        {"ATTR_NAME_BLOCKS_LEFT_TO_REBUILD", "146467991"},
        {"ATTR_NAME_REBUILD_PERCENT_COMPLETE", "75.000000"},
        {"ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE", "75.000000"},
        {"ATTR_NAME_LOGICAL_DRIVE_NAME", "LD ONE"},
        {"ATTR_NAME_BACKUP_TIMESTAMP", "2023-07-04 09:05"},
        {"ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER", "600508B1001C5E3A9F2D4C7B8A6E1A01"},
        {"ATTR_NAME_PARITY_DISTRIBUTION", "ATTR_VALUE_PARITY_DISTRIBUTION_LEFT_ASYMMETRIC"},
        {"ATTR_NAME_PARITY_SHIFT", "ATTR_VALUE_PARITY_SHIFT_EVERY_STRIPE"},
        {"ATTR_NAME_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETED", "ATTR_VALUE_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETED_FALSE"},
        {"ATTR_NAME_LOGICAL_DRIVE_TYPE", "ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA"},
    };
    // Naming the attribute in the message tells which entry of the map failed, as the loop goes on
    // after a mismatch.
    for (const auto& e : expected)
        EXPECT_EQ(d->getValueFor(e.first), e.second) << e.first;
    // The read of logical drive 1 also writes to its physical drives: spare 7, which is taking
    // over, gets its status from there.
    EXPECT_EQ(pd(7)->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_REBUILDING");
    // The mirrored pair gets no parity layout.
    EXPECT_EQ(ld(0)->getValueFor("ATTR_NAME_RAID"), "ATTR_VALUE_RAID_10");
    EXPECT_FALSE(ld(0)->hasAttribute("ATTR_NAME_PARITY_SHIFT"));
}

// Opcode 0x50 is the configuration read, the first step of the operation. Once it fails the
// operation must stop, so the log holds that single opcode and nothing that a later step would
// publish, such as the boot target, appears on the drive.
TEST_F(LogicalDriveRead, AFailedConfigurationReadIsRecordedAndSendsNothingMore)
{
    start();
    DevicePtr d = ld(1);
    ASSERT_TRUE(d);
    failAlways(0x50, 1);
    // Drops the commands of the discovery, which had already sent 0x50 and others for this drive.
    // Without this the list compared below would hold them too.
    machine->Controller("ciss-a")->Log().clear();
    const Core::OperationReturn result = perform(d, READ_LD);
    EXPECT_FALSE(result);
    EXPECT_NE(result.getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_SUCCESS");
    EXPECT_EQ(opcodes(), std::vector<unsigned char>{0x50});
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_BOOT_TARGET"));
}

// The operation's visit is called directly with a bottom-up context in place of perform(), since
// the context is what selects the short pass. In that pass a single configuration read is enough
// to settle the drive's type.
TEST_F(LogicalDriveRead, TheBottomUpPassSendsOnlyTheTypesConfigurationRead)
{
    start();
    DevicePtr d = ld(1);
    ASSERT_TRUE(d);
    machine->Controller("ciss-a")->Log().clear();
    Operations::ReadLogicalDriveInfo read;
    Common::shared_ptr<Core::OperationContext> context(new Core::OperationContext(Core::OperationContext::REENUMERATE_CONTEXT_BOTTOM_UP));
    read.SetOperationContext(context);
    EXPECT_TRUE(read.visit(static_cast<Schema::LogicalDrive&>(*d)));
    EXPECT_EQ(opcodes(), std::vector<unsigned char>{0x50});
    EXPECT_EQ(d->getValueFor("ATTR_NAME_LOGICAL_DRIVE_TYPE"), "ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA");

    // A failed private read keeps the type it had.
    failAlways(0x50, 1);
    // The planted type differs from the DATA that the drive really has. If the failed read wrote a
    // default or the real type, the check below would see it, while an unchanged DATA would have
    // proved nothing.
    d->Receive(Core::Attribute("ATTR_NAME_LOGICAL_DRIVE_TYPE", Core::AttributeValue(std::string("ATTR_VALUE_LOGICAL_DRIVE_TYPE_CACHE"))));
    read.visit(static_cast<Schema::LogicalDrive&>(*d));
    EXPECT_EQ(d->getValueFor("ATTR_NAME_LOGICAL_DRIVE_TYPE"), "ATTR_VALUE_LOGICAL_DRIVE_TYPE_CACHE");
}

// Three drives are in the replacement map and the status names drive 3 as the one being rebuilt.
// Drive 3 is therefore marked as rebuilding and drive 5, in the map but not named, as waiting.
// Drive 7 is in the map as well, yet its failed status outranks the waiting mark.
TEST_F(LogicalDriveRead, RebuildingAndWaitingDrivesAreMarkedAndAFailedOneStays)
{
    LogicalDrive(description, 1)["rebuilding"] = {3, 5, 7};
    LogicalDrive(description, 1)["status"]["bBigDriveRebuilding"] = 3;
    start();
    DevicePtr d = ld(1);
    ASSERT_TRUE(d);
    // Both statuses are planted after start() because the discovery has already marked these
    // drives. Resetting drive 5 to OK shows that the waiting mark comes from the read performed
    // below and is not left over.
    pd(5)->Receive(Core::Attribute("ATTR_NAME_STATUS", Core::AttributeValue(std::string("ATTR_VALUE_STATUS_OK"))));
    pd(7)->Receive(Core::Attribute("ATTR_NAME_STATUS", Core::AttributeValue(std::string("ATTR_VALUE_STATUS_FAILED"))));
    EXPECT_TRUE(perform(d, READ_LD));
    EXPECT_EQ(pd(3)->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_REBUILDING");
    EXPECT_EQ(pd(5)->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_REBUILD_WAIT");
    EXPECT_EQ(pd(7)->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_FAILED");
}

// The same reads on controllers of 128 and 200 physical units (the 16-byte
// maps, then the extended maps of the 12h reply) and of 32 and 64 logical
// units (the 4-byte cache-disabled map of C1h, then the extended one). One
// machine a process: each limit is its own test.
struct UnitLimits {
    unsigned int physical, logical;
};

// WithParamInterface adds GetParam() to a fixture that already derives from the test base class,
// so the helpers of LogicalDriveRead can be used unchanged.
class LogicalDriveReadUnitLimits : public LogicalDriveRead, public ::testing::WithParamInterface<UnitLimits> {
};

// Drive 1 has its cache disabled and drive 0 does not, so a map read from the wrong place or with
// shifted bits would show up on one of the two. The expected values are the same for all four
// limits: the form of the map must not change the outcome.
TEST_P(LogicalDriveReadUnitLimits, DriveMapsAreReadInBothForms)
{
    // The limits have to be in the description before start(), because they decide which form of
    // each map the controller's replies use.
    DriveTest::Controller(description)["bmic"]["max_physical"] = GetParam().physical;
    DriveTest::Controller(description)["bmic"]["max_logical"] = GetParam().logical;
    LogicalDrive(description, 1)["rebuilding"] = {3, 5};
    LogicalDrive(description, 1)["status"]["bBigDriveRebuilding"] = 3;
    LogicalDrive(description, 1)["cache_disabled"] = true;
    start();
    DevicePtr d = ld(1), other = ld(0);
    ASSERT_TRUE(d && other);
    // Puts drive 5 back to OK so that the waiting status checked below must come from decoding the
    // map in this read.
    pd(5)->Receive(Core::Attribute("ATTR_NAME_STATUS", Core::AttributeValue(std::string("ATTR_VALUE_STATUS_OK"))));
    EXPECT_TRUE(perform(d, READ_LD));
    EXPECT_TRUE(perform(other, READ_LD));
    EXPECT_EQ(pd(3)->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_REBUILDING");
    EXPECT_EQ(pd(5)->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_REBUILD_WAIT");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_ARRAY_ACCELERATOR"), "ATTR_VALUE_ARRAY_ACCELERATOR_DISABLED");
    EXPECT_EQ(other->getValueFor("ATTR_NAME_ARRAY_ACCELERATOR"), "ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED");
}

INSTANTIATE_TEST_SUITE_P(Limits, LogicalDriveReadUnitLimits,
                         ::testing::Values(UnitLimits{128, 32}, UnitLimits{200, 32}, UnitLimits{128, 64},
                                           UnitLimits{200, 64}),
                         [](const ::testing::TestParamInfo<UnitLimits>& info) {
                             // Gives names such as "128Physical32Logical". GoogleTest wants
                             // parameter names that are unique and made of letters, digits or
                             // underscores, so a separator such as a dash is not possible.
                             return std::to_string(info.param.physical) + "Physical" +
                                    std::to_string(info.param.logical) + "Logical";
                         });

// One 16-bit word per drive holds the whole erase state. In 0x3A21 the low digit 1 is the status
// "queued", the next digit 2 the pattern, and the high byte 0x3A the 58 percent. In 0xFF02 the
// high byte reads as 127, the largest seven-bit number. A completed erase publishes neither
// pattern nor percentage.
TEST_F(LogicalDriveRead, AnEraseEntryIsReadOnlyInsideItsTable)
{
    struct Case {
        unsigned int count;  // entries the reply claims
        unsigned int word;
        const char* status;
        const char* pattern;
        const char* percent;
    } cases[] = {
        {4, 0x3A21, "ATTR_VALUE_ERASE_STATUS_QUEUED_FOR_ERASE", "ATTR_VALUE_ERASE_PATTERN_2", "58"},
        {4, 0xFF02, "ATTR_VALUE_ERASE_STATUS_ERASING", "ATTR_VALUE_ERASE_PATTERN_1", "127"},
        {4, 0x0003, "ATTR_VALUE_ERASE_STATUS_COMPLETED", "", ""},
        {1, 0x3A21, "", "", ""},  // drive 1 lies beyond a one-entry table
    };
    // Each row needs a controller that reports something else, so each pass loads a fresh
    // description, installs it and takes it down by hand before the next. GoogleTest calls
    // TearDown once more after the test body, so it has to tolerate a second call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        description = DriveTest::RaidServer();
        // Replaces the whole status object, which also drops the recovery fields of the raid
        // server. Unit status 15 is the one shown as an erase in progress.
        LogicalDrive(description, 1)["status"] = {{"bUnitStatus", 15}};
        LogicalDrive(description, 1)["erase_word"] = c.word;
        // The count is the number of entries the reply claims. Drives are looked up by number from
        // zero, so drive 1 needs a count of at least two. With a count of one the word is still in
        // the description, but the read must ignore it.
        DriveTest::Controller(description)["bmic"]["logical_erase_state"] = {
            {"offset", 1024}, {"count", c.count}, {"fixed_length", 64}};
        start();
        DevicePtr d = ld(1);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS");
        EXPECT_EQ(d->getValueFor("ATTR_NAME_ERASE_STATUS"), c.status);
        EXPECT_EQ(d->getValueFor("ATTR_NAME_ERASE_PATTERN"), c.pattern);
        EXPECT_EQ(d->getValueFor("ATTR_NAME_ERASE_PERCENT_COMPLETE"), c.percent);
        TearDown();
    }
}

TEST_F(LogicalDriveRead, TheBootTargetNeedsAnIdentifierOnBothSides)
{
    start();
    DevicePtr d = ld(1);
    DevicePtr controller = find(A);
    ASSERT_TRUE(d && controller);
    // This is the identifier that logical drive 1 reports. It is put on the controller after the
    // discovery, so the drive has to be read again before the two are compared.
    controller->Receive(Core::Attribute("ATTR_NAME_BOOT_VOLUME_PRIMARY",
                                        Core::AttributeValue(std::string("600508B1001C5E3A9F2D4C7B8A6E1A01"))));
    EXPECT_TRUE(perform(d, READ_LD));
    EXPECT_EQ(d->getValueFor("ATTR_NAME_BOOT_TARGET"), "ATTR_VALUE_BOOT_TARGET_TRUE");
    // Drive 0 has not been read since the controller received its boot volume, so this shows that
    // reading drive 1 marks no other drive.
    EXPECT_FALSE(ld(0)->hasAttribute("ATTR_NAME_BOOT_TARGET"));

    // Without the identify reply the identifier comes from the drive's own
    // page 83h; the name is not read, and the read says it did not answer
    // whole.
    failAlways(0x10, 1);
    EXPECT_FALSE(perform(d, READ_LD));
    EXPECT_EQ(d->getValueFor("ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER"), "600508B1001C5E3A9F2D4C7B8A6E1A01");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_BOOT_TARGET"), "ATTR_VALUE_BOOT_TARGET_TRUE");
}

// Here neither the drive's identifier nor the controller's secondary boot volume exists. Two
// absent values must not count as equal, or the drive would be taken for the secondary boot
// target. The primary is set, so the controller does have a boot volume to compare with.
TEST_F(LogicalDriveRead, ADriveWithoutAnIdentifierIsNoBootTargetOfAControllerWithoutASecondary)
{
    // The identifier has to be blanked in two places, here and in the identify reply below,
    // because the read falls back from one to the other when the first gives nothing.
    for (nlohmann::json& l : DriveTest::Controller(description)["logical"])
        if (l["id"] == "ciss-a:ld1")
            l["unique_id"] = std::string(32, '0');
    LogicalDrive(description, 1)["identify"]["bPage83Identifier"] = "hex:00000000000000000000000000000000";
    start();
    DevicePtr d = ld(1);
    DevicePtr controller = find(A);
    ASSERT_TRUE(d && controller);
    set(controller, "ATTR_NAME_BOOT_VOLUME_PRIMARY", "600508B1001C5E3A9F2D4C7B8A6E1A00");
    EXPECT_TRUE(perform(d, READ_LD));
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER"));
    // Without an identifier the attribute is left off entirely and is not set to a false value.
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_BOOT_TARGET"));
}

// Covers the surface scan reply in its extended layout, fixed length 1500, and its legacy one,
// length 1000. The extended layout gives offsets to separate arrays indexed by drive number. For
// drive 1 the four-byte entries lie at 6004, 6104 and 6204, and the two-byte status at 6302. A key
// such as "@6004:4" writes four bytes at offset 6004.
TEST_F(LogicalDriveRead, SurfaceDatesComeOnlyFromTheExtendedLayout)
{
    // A completion date is packed with the year in the upper 16 bits, the month in the next byte
    // and the day in the lowest. The time is a separate count of seconds since midnight: 86399 is
    // 23:59:59, while 86400 in the second row is past the end of the day. That row gets no
    // timestamp and does not count as completed, but keeps its pass time of 77.
    const unsigned int lastDay2024 = (2024u << 16) | (12u << 8) | 31u;
    struct Case {
        nlohmann::json surface;
        const char* stamp;
        const char* completed;
        const char* lastPass;
        const char* parity;
    } cases[] = {
        {{{"dwFixedStructureLength", 1500}, {"wMaximumLogicalDevicesSupported", 4},
          {"dwOffsetToSurfaceScanPassCompletionDateArray", 6000}, {"dwOffsetToSurfaceScanPassCompletionTimeArray", 6100},
          {"dwOffsetToExtendedSurfaceAnalysisPassTime", 6200}, {"dwOffsetToExtendedSurfaceAnalysisStatus", 6300},
          {"@6004:4", lastDay2024}, {"@6104:4", 86399}, {"@6204:4", 77}, {"@6302:2", 0x10B}},
         "2024-12-31 23:59:59", "ATTR_VALUE_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETED_TRUE", "77",
         "ATTR_VALUE_PARITY_INITIALIZATION_STATUS_FAILED"},
        {{{"dwFixedStructureLength", 1500}, {"wMaximumLogicalDevicesSupported", 4},
          {"dwOffsetToSurfaceScanPassCompletionDateArray", 6000}, {"dwOffsetToSurfaceScanPassCompletionTimeArray", 6100},
          {"dwOffsetToExtendedSurfaceAnalysisPassTime", 6200}, {"dwOffsetToExtendedSurfaceAnalysisStatus", 6300},
          {"@6004:4", lastDay2024}, {"@6104:4", 86400}, {"@6204:4", 77}},
         "", "ATTR_VALUE_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETED_FALSE", "77", ""},
        // The legacy layout has no dates, whatever the controller claims.
        {{{"dwFixedStructureLength", 1000}, {"pdwSurfaceAnalysisPassTime", {5, 66}}, {"pbBigSurfaceAnalysisStatus", {0, 0x0D}}},
         "", "ATTR_VALUE_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETED_FALSE", "66", "ATTR_VALUE_PARITY_INITIALIZATION_STATUS_COMPLETED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface.dump());
        description = DriveTest::RaidServer();
        DriveTest::Controller(description)["bmic"]["surface"] = c.surface;
        start();
        DevicePtr d = ld(1);
        DevicePtr controller = find(A);
        // The controller's date support is switched on after the discovery, so it takes the read
        // performed below to act on it. For the legacy row it shows that the switch alone does not
        // produce a date.
        ASSERT_TRUE(d && controller);
        set(controller, "ATTR_NAME_SURFACE_SCAN_DATE_TIME_COMPLETION_SUPPORTED",
            "ATTR_VALUE_SURFACE_SCAN_DATE_TIME_COMPLETION_SUPPORTED_TRUE");
        EXPECT_TRUE(perform(d, READ_LD));
        EXPECT_EQ(d->getValueFor("ATTR_NAME_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETION_TIMESTAMP"), c.stamp);
        EXPECT_EQ(d->getValueFor("ATTR_NAME_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETED"), c.completed);
        EXPECT_EQ(d->getValueFor("ATTR_NAME_SURFACE_SCAN_LOGICAL_DRIVE_LAST_PASS_TIME_SECONDS"), c.lastPass);
        EXPECT_EQ(d->getValueFor("ATTR_NAME_PARITY_INITIALIZATION_STATUS"), c.parity);
        TearDown();
    }
}

// Drive 1 is the cache half of the pair (bits 1) and drive 0 the primary half (bits 2), each
// naming the other as its other unit. Flush progress is a fraction of one: with 1000 lines dirty
// at the start and 250 left it is 1 - 250/1000 = 0.75. With 1200 left, more than at the start, it
// stays at zero and does not go negative.
TEST_F(LogicalDriveRead, AnSsdCachePairShowsItsAssociationStateAndFlushProgress)
{
    struct Case {
        unsigned int dirty;
        const char* progress;
    } cases[] = {{250, "0.750000"}, {1200, "0.000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dirty);
        description = DriveTest::RaidServer();
        LogicalDrive(description, 1)["config"]["bLUCacheBits"] = 1;
        LogicalDrive(description, 1)["config"]["wLUCacheOtherUnitNumber"] = 0;
        // An odd number of blocks shows the rounding: 513 blocks of 512 bytes are 256.5 KB,
        // published as 256.
        LogicalDrive(description, 1)["config"]["dwCacheLineSizeBlocks"] = 513;
        LogicalDrive(description, 0)["config"]["bLUCacheBits"] = 2;
        LogicalDrive(description, 0)["config"]["wLUCacheOtherUnitNumber"] = 1;
        // Statistics (selector 1) of the cache logical drive 1.
        DriveTest::Controller(description)["bmic"]["replies"].push_back(
            {{"opcode", 0xC1}, {"index", 1}, {"parameter", (1 << 16) | 1}, {"layout", "LU_CACHE_SENSE"},
             {"fields", {{"@3:1", 1}, {"@4:4", c.dirty}, {"@108:4", 1000}}}});
        start();
        DevicePtr cache = ld(1), primary = ld(0), controller = find(A);
        ASSERT_TRUE(cache && primary && controller);
        set(controller, "ATTR_NAME_SSD_CACHING_SUPPORTED", "ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE");
        // Both halves are read again because the controller's SSD caching switch was set after the
        // discovery, and the pair is reported from each side.
        EXPECT_TRUE(perform(cache, READ_LD));
        EXPECT_TRUE(perform(primary, READ_LD));
        const std::map<std::string, std::string> onCache = {
            {"ATTR_NAME_CACHING_ASSOCIATION", "ATTR_VALUE_CACHING_ASSOCIATION_CACHE_LUN"},
            {"ATTR_NAME_PRIMARY_LUN", "0"},
            {"ATTR_NAME_CACHE_LUN", "1"},
            {"ATTR_NAME_LU_CACHE_STATE", "ATTR_VALUE_LU_CACHE_STATE_GOOD"},
            {"ATTR_NAME_DIRTY_CACHE_LINES", std::to_string(c.dirty)},
            {"ATTR_NAME_STARTING_DIRTY_CACHE_LINES", "1000"},
            {"ATTR_NAME_CACHE_FLUSH_PROGRESS_PERCENT", c.progress},
            {"ATTR_NAME_SSD_CACHING_CACHE_LINE_SIZE_KB", "256"},
        };
        for (const auto& e : onCache)
            EXPECT_EQ(cache->getValueFor(e.first), e.second) << e.first;
        EXPECT_EQ(primary->getValueFor("ATTR_NAME_CACHING_ASSOCIATION"), "ATTR_VALUE_CACHING_ASSOCIATION_PRIMARY_LUN");
        EXPECT_EQ(primary->getValueFor("ATTR_NAME_CACHE_LUN"), "1");
        EXPECT_EQ(primary->getValueFor("ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR"), "ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_SSD_CACHE");
        TearDown();
    }
}

// Unit status 1 is a failed drive. The controller here has no SSD caching switched on, so a drive
// marked as half of a cache pair is shown as unsupported in place of its real status. Bits 0 and 4
// name no half and must leave the failure visible.
TEST_F(LogicalDriveRead, OnlyAKnownCachePairMakesADriveUnsupportedWithoutSsdCaching)
{
    struct Case {
        unsigned int bits;
        const char* status;
    } cases[] = {
        {0, "ATTR_VALUE_STATUS_FAILED"},
        {2, "ATTR_VALUE_STATUS_UNSUPPORTED_ON_THIS_CONTROLLER"},
        // Bits naming neither half: no association at all, the real status stays.
        {4, "ATTR_VALUE_STATUS_FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        description = DriveTest::RaidServer();
        LogicalDrive(description, 1)["config"]["bLUCacheBits"] = c.bits;
        // A length of 300 covers the cache pair fields, which count as present from 269 bytes on.
        // The outcome then depends on the bits alone and not on a reply too short to hold them.
        LogicalDrive(description, 1)["config"]["dwFixedStructureLength"] = 300;
        LogicalDrive(description, 1)["status"] = {{"bUnitStatus", 1}};
        start();
        DevicePtr d = ld(1);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->getValueFor("ATTR_NAME_STATUS"), c.status);
        TearDown();
    }
}

// Three status bytes and the controller switch each one waits for: managed
// SED flags (secured on the drive and its array, busy on the controller),
// the predictive spare bits 6 and 7, the path failure of multi-path cabling.
// Without its switch a byte publishes nothing. An empty value: absent.
TEST_F(LogicalDriveRead, StatusFlagsBehindTheirControllerSwitch)
{
    const char* const SED = "ATTR_NAME_CONTROLLER_MANAGED_SED_SUPPORTED";
    const char* const PREDICTIVE = "ATTR_NAME_PREDICTIVE_SPARE_REBUILD";
    const char* const MULTI = "ATTR_NAME_MULTI_PATH_SUPPORTED";
    // The value that turns each switch on. The loop also walks the keys of this map to clear the
    // switches, so a new switch has to be added here to take part in both.
    const std::map<std::string, std::string> on = {{SED, "ATTR_VALUE_CONTROLLER_MANAGED_SED_SUPPORTED_TRUE"},
                                                   {PREDICTIVE, "ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_ENABLED"},
                                                   {MULTI, "ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE"}};
    struct Case {
        const char* member;
        unsigned int value;
        const char* gate;   // null: no switch set
        // The expected attributes are listed by the device they land on, as one status byte can
        // publish to the drive, the controller and the array at once.
        std::vector<std::pair<std::string, std::string>> drive, controller, array;
    } cases[] = {
        {"bManagedSEDVolumeFlags", 0x03, SED,
         {{"ATTR_NAME_MANAGED_SED_VOLUME_SECURED", "ATTR_VALUE_MANAGED_SED_VOLUME_SECURED_TRUE"}},
         {{"ATTR_NAME_MANAGED_SED_CONTROLLER_BUSY", "ATTR_VALUE_MANAGED_SED_CONTROLLER_BUSY_TRUE"}},
         {{"ATTR_NAME_MANAGED_SED_ARRAY_SECURED", "ATTR_VALUE_MANAGED_SED_ARRAY_SECURED_TRUE"}}},
        {"bManagedSEDVolumeFlags", 0x02, SED,
         {{"ATTR_NAME_MANAGED_SED_VOLUME_SECURED", "ATTR_VALUE_MANAGED_SED_VOLUME_SECURED_FALSE"}},
         {{"ATTR_NAME_MANAGED_SED_CONTROLLER_BUSY", "ATTR_VALUE_MANAGED_SED_CONTROLLER_BUSY_TRUE"}},
         {{"ATTR_NAME_MANAGED_SED_ARRAY_SECURED", "ATTR_VALUE_MANAGED_SED_ARRAY_SECURED_FALSE"}}},
        {"bManagedSEDVolumeFlags", 0x03, nullptr,
         {{"ATTR_NAME_MANAGED_SED_VOLUME_SECURED", ""}},
         {{"ATTR_NAME_MANAGED_SED_CONTROLLER_BUSY", ""}},
         {{"ATTR_NAME_MANAGED_SED_ARRAY_SECURED", ""}}},
        {"bSpareStatus", 0x40, PREDICTIVE,
         {{"ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE", "ATTR_VALUE_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE_TRUE"},
          {"ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_COMPLETE", "ATTR_VALUE_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_COMPLETE_FALSE"}},
         {}, {}},
        {"bSpareStatus", 0x80, PREDICTIVE,
         {{"ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE", "ATTR_VALUE_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE_FALSE"},
          {"ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_COMPLETE", "ATTR_VALUE_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_COMPLETE_TRUE"}},
         {}, {}},
        {"bSpareStatus", 0xC0, nullptr,
         {{"ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE", ""},
          {"ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_COMPLETE", ""}},
         {}, {}},
        {"bRedundantCablingFlags", 0x02, MULTI,
         {{"ATTR_NAME_MULTI_DOMAIN_STATUS", "ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE"}}, {}, {}},
        {"bRedundantCablingFlags", 0xFD, MULTI,
         {{"ATTR_NAME_MULTI_DOMAIN_STATUS", "ATTR_VALUE_MULTI_DOMAIN_STATUS_OK"}}, {}, {}},
        {"bRedundantCablingFlags", 0x02, nullptr, {{"ATTR_NAME_MULTI_DOMAIN_STATUS", ""}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + std::to_string(c.value) + (c.gate ? " switched on" : " no switch"));
        description = DriveTest::RaidServer();
        LogicalDrive(description, 0)["status"][c.member] = c.value;
        start();
        DevicePtr d = ld(0), controller = find(A);
        // The parent is asserted too because it is the array, to which the SED flags are also
        // published and which is used without a further check below.
        ASSERT_TRUE(d && controller && d->pParent());
        // Clears all three switches, not just the one under test, so that whatever the discovery
        // set cannot open a gate the row expects closed.
        for (const auto& g : on)
            controller->Clear(g.first);
        if (c.gate)
            set(controller, c.gate, on.at(c.gate));
        // What the discovery's own read left is cleared: this read decides.
        const std::pair<DevicePtr, const std::vector<std::pair<std::string, std::string>>*> where[] = {
            {d, &c.drive}, {controller, &c.controller}, {d->pParent(), &c.array}};
        for (const auto& w : where)
            for (const auto& e : *w.second)
                w.first->Clear(e.first);
        EXPECT_TRUE(perform(d, READ_LD));
        for (const auto& w : where)
            for (const auto& e : *w.second) {
                // Absence is tested with hasAttribute, since comparing the value with an empty
                // string could not tell an absent attribute from one that holds empty text.
                if (e.second.empty())
                    EXPECT_FALSE(w.first->hasAttribute(e.first)) << e.first;
                else
                    EXPECT_EQ(w.first->getValueFor(e.first), e.second) << e.first;
            }
        TearDown();
    }
}

// ---- expand and rebuild progress -----------------------------------------

TEST_F(LogicalDriveRead, RebuildProgressGoesOntoTheDriveAndIntoTheResult)
{
    struct Case {
        unsigned int consumed;
        std::vector<int> rebuilding;
        const char* faultTolerance;
    } cases[] = {
        {2, {7}, "87.500000"},
        {2, {6, 7}, "37.500000"},
        {2, {5, 6, 7}, ""},
        // No drive in the replacement map: no share above 100 percent.
        {2, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faultTolerance);
        description = DriveTest::RaidServer();
        LogicalDrive(description, 1)["config"]["wDrivesConsumedForFaultTolerance"] = c.consumed;
        LogicalDrive(description, 1)["rebuilding"] = c.rebuilding;
        start();
        DevicePtr d = ld(1);
        ASSERT_TRUE(d);
        const Core::OperationReturn result = perform(d, READ_PROGRESS);
        EXPECT_EQ(result.getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_SUCCESS");
        // Result and drive are different types, so both are cast to their common base to go
        // through the same checks. Callers may read the progress from either.
        for (const Core::AttributeSource* where : {static_cast<const Core::AttributeSource*>(&result),
                                                   static_cast<const Core::AttributeSource*>(d.get())}) {
            EXPECT_EQ(where->getValueFor("ATTR_NAME_REBUILD_PERCENT_COMPLETE"), "75.000000");
            EXPECT_EQ(where->getValueFor("ATTR_NAME_BLOCKS_LEFT_TO_REBUILD"), "146467991");
            EXPECT_EQ(where->getValueFor("ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE"), c.faultTolerance);
        }
        TearDown();
    }
}

// The count of blocks left is published as reported even when no percentage can be. An all-ones
// 32-bit count gives way to the 64-bit field, here 8589934592, and stands as 4294967295 when that
// field is not given. A percentage needs a total above zero and no more blocks left than the
// total, so 1001 of 1000 gives none. The last row is expanding, so its blocks are not rebuild
// blocks.
TEST_F(LogicalDriveRead, NoPercentWithoutATotalOrWithMoreBlocksLeftThanTheTotal)
{
    struct Case {
        nlohmann::json status;
        unsigned int perDrive;
        const char* left;
        const char* percent;
    } cases[] = {
        {{{"bUnitStatus", 5}, {"dwBlocksLeftToRecover", "0xFFFFFFFF"}, {"qwBigBlocksLeftToRecover", 8589934592ull}},
         4000000000u, "8589934592", ""},
        {{{"bUnitStatus", 5}, {"dwBlocksLeftToRecover", "0xFFFFFFFF"}}, 1000, "4294967295", ""},
        {{{"bUnitStatus", 5}, {"dwBlocksLeftToRecover", 250}}, 0, "250", ""},
        {{{"bUnitStatus", 5}, {"dwBlocksLeftToRecover", 1001}}, 1000, "1001", ""},
        {{{"bUnitStatus", 10}, {"dwBlocksLeftToRecover", 500}}, 1000, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.dump());
        description = DriveTest::RaidServer();
        LogicalDrive(description, 1)["status"] = c.status;
        LogicalDrive(description, 1)["config"]["dwBlocksPerDrive"] = c.perDrive;
        start();
        DevicePtr d = ld(1);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->getValueFor("ATTR_NAME_BLOCKS_LEFT_TO_REBUILD"), c.left);
        EXPECT_EQ(d->getValueFor("ATTR_NAME_REBUILD_PERCENT_COMPLETE"), c.percent);
        EXPECT_FALSE(d->hasAttribute("ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE"));
        // The expanding row has no rebuild count, so its progress read is left out here: its
        // result would hold expansion values, which the next test covers.
        if (d->hasAttribute("ATTR_NAME_BLOCKS_LEFT_TO_REBUILD")) {
            const Core::OperationReturn result = perform(d, READ_PROGRESS);
            EXPECT_EQ(result.getValueFor("ATTR_NAME_BLOCKS_LEFT_TO_REBUILD"), c.left);
            EXPECT_EQ(result.getValueFor("ATTR_NAME_REBUILD_PERCENT_COMPLETE"), c.percent);
        }
        TearDown();
    }
}

// Expansion is measured against the usable size of the volume, not against one drive as a rebuild
// is. The 292935982 blocks left are a quarter of 1171743928, hence 75 percent; against the
// 585871964 blocks of one drive they would come out as 50.
TEST_F(LogicalDriveRead, ExpansionProgressAndAnOkDriveLosingItsProgress)
{
    // A quarter of the volume's 1171743928 blocks still to go.
    LogicalDrive(description, 1)["status"] = {{"bUnitStatus", 10}, {"dwBlocksLeftToRecover", 292935982}};
    start();
    DevicePtr d = ld(1);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getValueFor("ATTR_NAME_EXPAND_PERCENT_COMPLETE"), "75.000000");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_BLOCKS_LEFT_TO_EXPAND"), "292935982");
    const Core::OperationReturn result = perform(d, READ_PROGRESS);
    EXPECT_EQ(result.getValueFor("ATTR_NAME_EXPAND_PERCENT_COMPLETE"), "75.000000");

    // Finished: the progress goes and the operation is no longer offered.
    machine->Controller("ciss-a")->Bmic().replies.clear();
    perform(d, READ_PROGRESS);
    EXPECT_EQ(d->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK");
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_BLOCKS_LEFT_TO_EXPAND"));
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_EXPAND_PERCENT_COMPLETE"));
    Operations::ReadExpandRebuildInfo progress;
    // The filter decides from the drive's current attributes whether the operation is offered, so
    // it has to be asked after the read that removed the progress.
    EXPECT_FALSE(progress.pFilterImpl()->apply(d).allowed);
}

// Opcode 0x12 is the status read. When it fails the last known status is kept, but the percentage
// that the discovery had published is taken away, as progress that cannot be refreshed would
// mislead.
TEST_F(LogicalDriveRead, AFailedFreshStatusKeepsTheStatusAndRecordsTheFailure)
{
    start();
    DevicePtr d = ld(1);
    ASSERT_TRUE(d);
    failAlways(0x12, 1);
    const Core::OperationReturn result = perform(d, READ_PROGRESS);
    EXPECT_FALSE(result);
    EXPECT_EQ(d->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_RECOVERING");
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_REBUILD_PERCENT_COMPLETE"));
}

// ---- decoders --------------------------------------------------------------

TEST(LogicalDriveDecoders, VolumeLabelsAreCutAndCleaned)
{
    struct Case {
        std::vector<unsigned char> label;
        const char* name;
    } cases[] = {
        {{'D', 'A', 'T', 'A'}, "DATA"},
        {{'A', 'B', 0, 'C', 'D'}, "AB CD"},
        {{'A', 0x01, 'B', 0x7F, 0x7F}, "A B  "},
        {{' ', 'X', ' '}, " X "},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> label = c.label;
        // Labels are padded with zeros to 64 bytes, except the one ending in 0x7F. That one is
        // passed at its exact length, so it also shows that no terminating zero is needed. The
        // check for an empty label comes first because back() must not be called on an empty
        // vector.
        if (c.label.empty() || c.label.back() != 0x7F)
            label.resize(64, 0);
        EXPECT_EQ(Operations::ReadLogicalDriveInfo::cleanVolumeLabel(label.data(), label.size()), c.name);
    }
}

// Each row writes one field of the configuration; the decoded pair must
// change only where that field says.
TEST(LogicalDriveDecoders, CachePairFieldsComeFromTheirOwnBytesAndBits)
{
    using Operations::LogicalDriveCacheConfig;
    struct Case {
        const char* what;
        std::size_t offset;
        unsigned long long value;
        unsigned int width;
        // A plain function pointer is enough because the lambdas in the rows capture nothing.
        bool (*holds)(const LogicalDriveCacheConfig&);
    } cases[] = {
        {"cache drive", offsetof(_LOGICAL_DRIVE_CONFIG, bLUCacheBits), 0x01, 1,
         [](const LogicalDriveCacheConfig& c) { return c.pairBits == 1 && c.cacheLun && !c.primaryLun; }},
        {"primary drive", offsetof(_LOGICAL_DRIVE_CONFIG, bLUCacheBits), 0x02, 1,
         [](const LogicalDriveCacheConfig& c) { return c.pairBits == 2 && !c.cacheLun && c.primaryLun; }},
        {"other pair bit", offsetof(_LOGICAL_DRIVE_CONFIG, bLUCacheBits), 0x04, 1,
         [](const LogicalDriveCacheConfig& c) { return c.pairBits == 4 && !c.cacheLun && !c.primaryLun; }},
        {"other unit", offsetof(_LOGICAL_DRIVE_CONFIG, wLUCacheOtherUnitNumber), 0x0102, 2,
         [](const LogicalDriveCacheConfig& c) { return c.otherUnit == 0x0102 && c.pairBits == 0; }},
        {"I/O bypass", offsetof(_LOGICAL_DRIVE_CONFIG, bMoreUnitFlags), 0x08, 1,
         [](const LogicalDriveCacheConfig& c) { return c.ioBypass; }},
        {"a neighbouring unit flag", offsetof(_LOGICAL_DRIVE_CONFIG, bMoreUnitFlags), 0xF7, 1,
         [](const LogicalDriveCacheConfig& c) { return !c.ioBypass; }},
        {"length before the pair fields", offsetof(_LOGICAL_DRIVE_CONFIG, dwFixedStructureLength), 268, 4,
         [](const LogicalDriveCacheConfig& c) { return !c.pairFieldsPresent; }},
        {"length with the pair fields", offsetof(_LOGICAL_DRIVE_CONFIG, dwFixedStructureLength), 269, 4,
         [](const LogicalDriveCacheConfig& c) { return c.pairFieldsPresent; }},
        {"write policy", offsetof(_LOGICAL_DRIVE_CONFIG, bLUCacheWritePolicy), 3, 1,
         [](const LogicalDriveCacheConfig& c) { return c.writePolicy == 3 && c.algorithm == 0; }},
        {"algorithm", offsetof(_LOGICAL_DRIVE_CONFIG, bLUCacheCachingAlgorithm), 4, 1,
         [](const LogicalDriveCacheConfig& c) { return c.algorithm == 4 && c.writePolicy == 0; }},
        {"line size in blocks", offsetof(_LOGICAL_DRIVE_CONFIG, dwCacheLineSizeBlocks), 0x10001, 4,
         [](const LogicalDriveCacheConfig& c) { return c.cacheLineSizeKB == 0x8000; }},
    };
    for (const Case& c : cases) {
        // The rest of the reply is zero, including the structure length in the rows that do not
        // set it. The pair bits are still decoded there, so the decoder does not hide them in a
        // short structure: its caller has to look at pairFieldsPresent.
        std::vector<unsigned char> reply(sizeof(_LOGICAL_DRIVE_CONFIG), 0);
        // Writes the value with the lowest byte first, the order in which the decoder reads
        // multi-byte fields.
        for (unsigned int i = 0; i < c.width; ++i)
            reply[c.offset + i] = static_cast<unsigned char>(c.value >> (8 * i));
        const LogicalDriveCacheConfig decoded =
            Operations::decodeLogicalDriveCacheConfig(Common::ReplyReader(reply.data(), reply.size()));
        EXPECT_TRUE(c.holds(decoded)) << c.what;
    }
    // An empty reply is a drive in no pair, without the pair fields.
    const LogicalDriveCacheConfig empty = Operations::decodeLogicalDriveCacheConfig(Common::ReplyReader(nullptr, 0));
    EXPECT_FALSE(empty.pairFieldsPresent);
    EXPECT_EQ(empty.pairBits, 0u);
}

TEST(LogicalDriveDecoders, CachePairStatisticsAndSettingsOffsets)
{
    // 112 bytes is just enough for the starting count in bytes 108 to 111. Different values in
    // each byte reveal a wrong offset or byte order.
    std::vector<unsigned char> statistics(112, 0);
    statistics[2] = 0x20;  // next to the state: not it
    statistics[3] = 0x10;
    statistics[4] = 0x04, statistics[5] = 0x03, statistics[6] = 0x02, statistics[7] = 0x01;
    statistics[108] = 0x0D, statistics[109] = 0x0C, statistics[110] = 0x0B, statistics[111] = 0x0A;
    const Operations::LogicalDriveCacheStatistics read =
        Operations::decodeLogicalDriveCacheStatistics(Common::ReplyReader(statistics.data(), statistics.size()));
    EXPECT_EQ(read.state, 0x10u);
    EXPECT_EQ(read.dirtyLines, 0x01020304u);
    EXPECT_EQ(read.startingDirtyLines, 0x0A0B0C0Du);
    // A reply that ends before the starting count says no flush is under way.
    const Operations::LogicalDriveCacheStatistics shortRead =
        Operations::decodeLogicalDriveCacheStatistics(Common::ReplyReader(statistics.data(), 110));
    EXPECT_EQ(shortRead.dirtyLines, 0x01020304u);
    // The reply of 110 bytes holds half of the starting count. The field must read as zero and not
    // as the partial value 0x0C0D.
    EXPECT_EQ(shortRead.startingDirtyLines, 0u);

    // Offset 13 holds the requested policy and 14 the reason. The 7 and 9 on either side catch an
    // offset that is wrong by one.
    const unsigned char settings[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 2, 5, 9};
    const Operations::LogicalDriveCacheSettings policy =
        Operations::decodeLogicalDriveCacheSettings(Common::ReplyReader(settings, sizeof settings));
    EXPECT_EQ(policy.requestedWritePolicy, 2u);
    EXPECT_EQ(policy.writePolicyReason, 5u);
}

TEST(LogicalDriveDecoders, EraseCodesAndProgressBounds)
{
    // The index is the status code. Codes 6 and 7 give the same text as code 2, so a code outside
    // the named ones is shown as still erasing.
    const char* statuses[] = {"ERASING", "QUEUED_FOR_ERASE", "ERASING", "COMPLETED", "FAILED", "ABORTED", "ERASING", "ERASING"};
    for (unsigned int i = 0; i < 8; ++i)
        EXPECT_EQ(Operations::ReadLogicalDriveInfo::eraseStatusText(i), std::string("ATTR_VALUE_ERASE_STATUS_") + statuses[i]);
    EXPECT_EQ(Operations::ReadLogicalDriveInfo::erasePatternText(7), "ATTR_VALUE_ERASE_PATTERN_2");
    EXPECT_EQ(Operations::ReadLogicalDriveInfo::erasePatternText(6), "ATTR_VALUE_ERASE_UNMAP");
    // Starts at a value no percentage can have, so a call that reports success without writing its
    // result would be noticed.
    double p = -1;
    EXPECT_TRUE(Operations::progressPercent(1000, 250, true, p));
    EXPECT_DOUBLE_EQ(p, 75.0);
    // The refusals: a total of zero, which would be divided by, then more blocks left than the
    // total, and last an all-ones count with the flag off.
    EXPECT_FALSE(Operations::progressPercent(0, 0, true, p));
    EXPECT_FALSE(Operations::progressPercent(1000, 1001, true, p));
    EXPECT_FALSE(Operations::progressPercent(1000, 0xFFFFFFFFull, false, p));
}

}  // namespace
