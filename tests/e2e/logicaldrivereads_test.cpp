// The logical drive reads as a user sees them on the raid server: logical
// drive 1, a RAID 5 drive recovering onto spare 7, and its progress read.
#include "shownattributes.h"
#include "vornrun.h"

#include <map>
#include <string>

using namespace E2e;

namespace {

const std::string LD1 = "AC:2967214010,LD:1";

class LogicalDriveReads : public VornTest {
protected:
    std::map<std::string, std::string> shown(const std::string& id)
    {
        return ShownAttributes(vornSim("raid-server show '" + id + "' --json"));
    }
};

TEST_F(LogicalDriveReads, TheRecoveringDriveShowsItsLevelSizesAndProgress)
{
    std::map<std::string, std::string> a = shown(LD1);
    const std::map<std::string, std::string> expected = {
        {"ATTR_NAME_RAID", "ATTR_VALUE_RAID_5"},
        {"ATTR_NAME_STRIPE_SIZE", "128"},
        {"ATTR_NAME_STRIPE_SIZE_KB", "64"},
        {"ATTR_NAME_BLOCKS_PER_DRIVE", "585871964"},
        {"ATTR_NAME_USEABLE_BLOCKS", "1171743928"},
        {"ATTR_NAME_VOLUME_SIZE_KB", "585871964"},
        {"ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_RECOVERING"},
        {"ATTR_NAME_BLOCKS_LEFT_TO_REBUILD", "146467991"},
        {"ATTR_NAME_REBUILD_PERCENT_COMPLETE", "75.000000"},
        {"ATTR_NAME_LOGICAL_DRIVE_NAME", "LD ONE"},
        {"ATTR_NAME_BACKUP_TIMESTAMP", "2023-07-04 09:05"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(a[e.first], e.second) << e.first;
    EXPECT_EQ(shown("AC:2967214010,PD:7.0")["ATTR_NAME_STATUS"], "ATTR_VALUE_STATUS_REBUILDING");
}

TEST_F(LogicalDriveReads, TheProgressReadPrintsPercentAndBlocksLeft)
{
    Outcome r = vornSim("raid-server run '" + LD1 + "' OPERATION_READ_EXPAND_REBUILD_INFO");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "ATTR_NAME_REBUILD_PERCENT_COMPLETE = 75.000000")) << r.out;
    EXPECT_TRUE(contains(r.out, "ATTR_NAME_BLOCKS_LEFT_TO_REBUILD = 146467991")) << r.out;
}

TEST_F(LogicalDriveReads, TheRecoveringDrivesArrayShowsLabelTypeGeometryAndStatus)
{
    std::map<std::string, std::string> a = shown("AC:2967214010,A:1");
    // Data drive 6 failed (predictive spare activation): the geometry is
    // not common to all data drives, so the sizes and free space are 0.
    const std::map<std::string, std::string> expected = {
        {"ATTR_NAME_ARRAY_LABEL", "B"},
        {"ATTR_NAME_ARRAY_TYPE", "ATTR_VALUE_ARRAY_TYPE_DATA"},
        {"ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE", "0"},
        {"ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE", "512"},
        {"ATTR_NAME_ALIGNMENT_SIZE", "512"},
        {"ATTR_NAME_FREE_BLOCKS", "0"},
        {"ATTR_NAME_PERCENT_FREE", "0"},
        {"ATTR_NAME_IS_ARRAY_TRANSFORMING", "ATTR_VALUE_IS_ARRAY_TRANSFORMING_TRUE"},
        {"ATTR_NAME_NEXT_DATA_OFFSET", "585871964"},
        {"ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_HAS_FAILED_PHYSICAL_DRIVE"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(a[e.first], e.second) << e.first;
    // Array 0: four healthy 900GB drives of 1758174768 blocks, 292935982 used
    // on each (two reserved).
    std::map<std::string, std::string> zero = shown("AC:2967214010,A:0");
    EXPECT_EQ(zero["ATTR_NAME_ARRAY_LABEL"], "A");
    EXPECT_EQ(zero["ATTR_NAME_STATUS"], "ATTR_VALUE_STATUS_OK");
    EXPECT_EQ(zero["ATTR_NAME_FREE_BLOCKS"], "5860955136");
    EXPECT_EQ(zero["ATTR_NAME_PERCENT_USED"], "16.66");
    EXPECT_EQ(zero["ATTR_NAME_PERCENT_FREE"], "83.34");
}

}  // namespace
