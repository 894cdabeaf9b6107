// Logical-drive code mappers and stripe rules per RAID level.
#include "logicaldriverules.h"
#include "logicaldrivenames.h"

#include <gtest/gtest.h>

namespace {

namespace LD = Interface::StorageMod::LogicalDrive;
using namespace Schema::LogicalDriveRules;

// Flag 0x80 turns only an OK volume into an erasing one: code 0 with 0x80 gives ERASE_IN_PROGRESS,
// while code 1 stays FAILED and code 200 stays UNKNOWN. Code 15 reports the erase without the
// flag. Codes 16 and 17 are a gap inside the known range, so a plain upper-bound check would not
// be enough.
TEST(LogicalDriveRules, VolumeStatusMapsCodesAndEraseFlag)
{
    struct Case {
        unsigned char code, flags;
        const char* expected;
    } cases[] = {
        {0, 0x00, LD::ATTR_VALUE_STATUS_OK},
        {0, 0x80, LD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS},
        {1, 0x80, LD::ATTR_VALUE_STATUS_FAILED},
        {3, 0x00, LD::ATTR_VALUE_STATUS_INTERIM_RECOVERY},
        {15, 0x00, LD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS},
        {16, 0x00, LD::ATTR_VALUE_STATUS_UNKNOWN},
        {17, 0x00, LD::ATTR_VALUE_STATUS_UNKNOWN},
        {18, 0x00, LD::ATTR_VALUE_STATUS_RPI_IN_PROGRESS},
        {28, 0x00, LD::ATTR_VALUE_STATUS_SED_LOCKED},
        {31, 0x00, LD::ATTR_VALUE_STATUS_MANAGED_SED_LOCKED},
        {32, 0x00, LD::ATTR_VALUE_STATUS_UNKNOWN},
        {200, 0x80, LD::ATTR_VALUE_STATUS_UNKNOWN},
    };
    // The cast to int makes a failure print the code as a number; an unsigned char would be
    // streamed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(volumeStatus(c.code, c.flags), c.expected) << "code " << int(c.code);
}

// The fault-tolerance code alone does not settle the level. Code 2 is split by the consumed count
// (1 gives RAID 1, 2 gives RAID 10), codes 3 and 5 by the mode (2 gives RAID 5 or 6, 7 gives RAID
// 50, 10 gives RAID 60). Code 6 needs mode 2 and then looks at the count: 2 gives 1RIR, 3 gives
// 10RIR. A combination with no match yields an empty string, not an UNKNOWN value.
TEST(LogicalDriveRules, FaultToleranceGivesRaidLevel)
{
    struct Case {
        unsigned char ft, mode;
        unsigned short consumed;
        const char* expected;
    } cases[] = {
        {0, 0, 0, LD::ATTR_VALUE_RAID_0},      {1, 0, 0, LD::ATTR_VALUE_RAID_4},
        {2, 0, 1, LD::ATTR_VALUE_RAID_1},      {2, 0, 2, LD::ATTR_VALUE_RAID_10},
        {3, 2, 0, LD::ATTR_VALUE_RAID_5},      {3, 7, 0, LD::ATTR_VALUE_RAID_50},
        {4, 0, 0, LD::ATTR_VALUE_RAID_51},     {5, 2, 0, LD::ATTR_VALUE_RAID_6},
        {5, 10, 0, LD::ATTR_VALUE_RAID_60},    {6, 2, 2, LD::ATTR_VALUE_RAID_1RIR},
        {6, 2, 3, LD::ATTR_VALUE_RAID_10RIR},  {6, 1, 2, ""},
        {7, 2, 0, ""},                         {255, 2, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(faultTolerance(c.ft, c.mode, c.consumed), c.expected)
            << "ft " << int(c.ft) << " mode " << int(c.mode) << " consumed " << c.consumed;
}

// Each mapper has its own fallback, so they can't share one default.
TEST(LogicalDriveRules, CodeMappersFallBackForUnknownCodes)
{
    EXPECT_EQ(dataDistributionMode(0), LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_OS_MAPPING);
    EXPECT_EQ(dataDistributionMode(7), LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_MULTIPLE_PARITY_GROUP_MAPPING);
    // 8 and 9 are unknown although 10 is known; the codes are not one unbroken range.
    EXPECT_EQ(dataDistributionMode(8), LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_UNKNOWN);
    EXPECT_EQ(dataDistributionMode(9), LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_UNKNOWN);
    EXPECT_EQ(dataDistributionMode(10), LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_DUAL_PARITY_GROUP_INTERLEAVE_MAPPING);
    EXPECT_EQ(dataDistributionMode(11), LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_UNKNOWN);

    EXPECT_EQ(expandFailureReason(0), LD::ATTR_VALUE_EXPAND_FAILURE_REASON_SUCCESS);
    EXPECT_EQ(expandFailureReason(1), LD::ATTR_VALUE_EXPAND_FAILURE_REASON_ANY);
    EXPECT_EQ(expandFailureReason(0x81), LD::ATTR_VALUE_EXPAND_FAILURE_REASON_CACHE_BOARD_MISSING);
    EXPECT_EQ(expandFailureReason(0x85), LD::ATTR_VALUE_EXPAND_FAILURE_REASON_FATAL_CACHE_ERROR);
    // Past 0x85 the answer is ANY, the same as for code 1.
    EXPECT_EQ(expandFailureReason(0x86), LD::ATTR_VALUE_EXPAND_FAILURE_REASON_ANY);

    EXPECT_EQ(transformationCapabilityStatus(0), LD::ATTR_VALUE_TRANSFORMATION_CAPABILITY_STATUS_OK);
    EXPECT_EQ(transformationCapabilityStatus(2), LD::ATTR_VALUE_TRANSFORMATION_CAPABILITY_STATUS_DRIVE_FAILED);
    EXPECT_EQ(transformationCapabilityStatus(3),
              LD::ATTR_VALUE_TRANSFORMATION_CAPABILITY_STATUS_NO_RESERVED_SECTORS);
    // The fallback here is OK, so a caller can't tell an unknown code from a real 0.
    EXPECT_EQ(transformationCapabilityStatus(4), LD::ATTR_VALUE_TRANSFORMATION_CAPABILITY_STATUS_OK);
}

// kUnchanged marks a count the rule leaves as it was.
const unsigned short kUnchanged = 0xBEEF;

// Three outcomes are told apart: valid with a count, invalid with a count still written (RAID 10
// on 5 drives gives 5 / 2 = 2), and invalid with the count untouched. Parity is taken per group:
// RAID 50 on 6 drives in 2 groups leaves 6 - 2 = 4, RAID 60 on 8 in 2 leaves 8 - 4 = 4. Mirrored
// parity halves first: RAID 61 on 8 drives leaves 8 / 2 - 2 = 2.
TEST(LogicalDriveRules, DriveCountValidityAndDataDrives)
{
    struct Case {
        const char* raid;
        // The group count decides only the RAID 50 and 60 rows; zero groups must be refused there,
        // not divided by.
        unsigned short drives, groups;
        bool valid;
        unsigned short dataDrives;
    } cases[] = {
        {LD::ATTR_VALUE_RAID_50, 6, 2, true, 4},
        {LD::ATTR_VALUE_RAID_50, 6, 3, false, kUnchanged},
        {LD::ATTR_VALUE_RAID_50, 6, 0, false, kUnchanged},
        {LD::ATTR_VALUE_RAID_60, 8, 2, true, 4},
        {LD::ATTR_VALUE_RAID_60, 8, 4, false, kUnchanged},
        {LD::ATTR_VALUE_RAID_6, 4, 0, true, 2},
        {LD::ATTR_VALUE_RAID_6, 3, 0, false, 1},
        // No wrap below zero drives.
        {LD::ATTR_VALUE_RAID_6, 0, 0, false, 0},
        {LD::ATTR_VALUE_RAID_6, 1, 0, false, 0},
        {LD::ATTR_VALUE_RAID_61, 8, 0, true, 2},
        {LD::ATTR_VALUE_RAID_61, 2, 0, false, 0},
        {LD::ATTR_VALUE_RAID_51, 6, 0, true, 2},
        {LD::ATTR_VALUE_RAID_51, 0, 0, false, 0},
        {LD::ATTR_VALUE_RAID_5, 3, 0, true, 2},
        {LD::ATTR_VALUE_RAID_5, 0, 0, false, 0},
        {LD::ATTR_VALUE_RAID_4, 2, 0, false, 1},
        {LD::ATTR_VALUE_RAID_1E, 4, 0, false, kUnchanged},
        {LD::ATTR_VALUE_RAID_10, 4, 0, true, 2},
        {LD::ATTR_VALUE_RAID_10, 5, 0, false, 2},
        {LD::ATTR_VALUE_RAID_10RIR, 6, 0, true, 2},
        {LD::ATTR_VALUE_RAID_10RIR, 3, 0, false, 1},
        {LD::ATTR_VALUE_RAID_1, 2, 0, true, 1},
        {LD::ATTR_VALUE_RAID_1, 4, 0, false, 2},
        {LD::ATTR_VALUE_RAID_1RIR, 3, 0, true, 1},
        {LD::ATTR_VALUE_RAID_0, 0, 0, false, 0},
        {LD::ATTR_VALUE_RAID_0, 7, 0, true, 7},
        {"NOT_A_RAID_LEVEL", 7, 0, false, kUnchanged},
    };
    for (const Case& c : cases) {
        // Set afresh for each row, so a rule that writes nothing shows up as the marker and not as
        // the previous row's count.
        unsigned short dataDrives = kUnchanged;
        EXPECT_EQ(isDriveCountValidFor(c.raid, c.drives, c.groups, dataDrives), c.valid)
            << c.raid << " " << c.drives << "/" << c.groups;
        EXPECT_EQ(dataDrives, c.dataDrives) << c.raid << " " << c.drives << "/" << c.groups;
        // With no count written, the multiplier is 0. Otherwise it equals the data drives even
        // where the drive count is invalid, so a non-zero multiplier does not prove a valid
        // layout.
        unsigned short expectedMultiplier = c.dataDrives == kUnchanged ? 0 : c.dataDrives;
        EXPECT_EQ(CalcTransformationStripeMultiplier(c.drives, c.raid, c.groups), expectedMultiplier)
            << c.raid << " " << c.drives << "/" << c.groups;
    }
}

// The full stripe counts parity drives and the user stripe leaves them out. RAID 60 on 12 drives
// in 2 groups has 12 / 2 = 6 per group, of which 6 - 2 = 4 hold user data.
TEST(LogicalDriveRules, FullStripeMultipliers)
{
    EXPECT_EQ(CalcFullStripeMultiplier(0, LD::ATTR_VALUE_RAID_0, 0), 0);
    EXPECT_EQ(CalcFullStripeMultiplier(5, LD::ATTR_VALUE_RAID_5, 0), 5);
    // Zero groups gives 0 instead of a division by zero.
    EXPECT_EQ(CalcFullStripeMultiplier(6, LD::ATTR_VALUE_RAID_50, 0), 0);
    EXPECT_EQ(CalcFullStripeMultiplier(6, LD::ATTR_VALUE_RAID_60, 0), 0);
    EXPECT_EQ(CalcFullStripeMultiplier(12, LD::ATTR_VALUE_RAID_60, 2), 6);
    EXPECT_EQ(CalcFullStripeMultiplier(4, LD::ATTR_VALUE_RAID_10, 0), 2);
    // Triple mirrors divide by three: 6 / 3 = 2.
    EXPECT_EQ(CalcFullStripeMultiplier(6, LD::ATTR_VALUE_RAID_10RIR, 0), 2);
    // RAID 0 ignores the group count, here 7.
    EXPECT_EQ(CalcFullStripeMultiplier(3, LD::ATTR_VALUE_RAID_0, 7), 3);

    EXPECT_EQ(CalcUserFullStripeMultiplier(12, LD::ATTR_VALUE_RAID_60, 2), 4);
    EXPECT_EQ(CalcUserFullStripeMultiplier(4, LD::ATTR_VALUE_RAID_5, 0), 3);
    // The user multiplier may go negative, 0 - 1 = -1, unlike the data drive count above, which
    // stops at 0. Callers must not store it in an unsigned type unchecked.
    EXPECT_EQ(CalcUserFullStripeMultiplier(0, LD::ATTR_VALUE_RAID_5, 0), -1);
    // RAID 4 gets 0 here, as does RAID 51 below, although both have a data drive count in the
    // rules above.
    EXPECT_EQ(CalcUserFullStripeMultiplier(4, LD::ATTR_VALUE_RAID_4, 0), 0);
    EXPECT_EQ(CalcUserFullStripeMultiplier(6, LD::ATTR_VALUE_RAID_50, 2), 2);
    EXPECT_EQ(CalcUserFullStripeMultiplier(6, LD::ATTR_VALUE_RAID_50, 0), 0);
    EXPECT_EQ(CalcUserFullStripeMultiplier(5, LD::ATTR_VALUE_RAID_6, 0), 3);
    EXPECT_EQ(CalcUserFullStripeMultiplier(1, LD::ATTR_VALUE_RAID_6, 0), -1);
    EXPECT_EQ(CalcUserFullStripeMultiplier(6, LD::ATTR_VALUE_RAID_1RIR, 0), 2);
    EXPECT_EQ(CalcUserFullStripeMultiplier(6, LD::ATTR_VALUE_RAID_51, 0), 0);
}

} // namespace
