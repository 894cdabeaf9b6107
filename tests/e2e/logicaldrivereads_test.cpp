// The logical drive reads as a user sees them on the raid server: logical
// drive 1, a RAID 5 drive recovering onto spare 7, and its progress read.
#include "machinejson.h"
#include "shownattributes.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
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

// An encrypted logical drive on an array of the accelerated I/O path, on a
// controller that cannot mix the two, shows the mixing warning on the first
// look: the warning follows the encryption flag of the same read.
TEST_F(LogicalDriveReads, TheEncryptionMixingWarningShowsOnTheFirstLook)
{
    nlohmann::json description =
        nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "info-server.json"));
    nlohmann::json& bmic = description["controllers"][0]["bmic"];
    for (nlohmann::json& page : bmic["pages"])
        if (page["page"] == 8 && page["subpage"] == 1)
            page["fields"]["bFlags"] = "0x43";  // with I/O bypass
    for (nlohmann::json& drive : bmic["logical_drives"])
        if (drive["number"] == 0) {
            drive["config"] = {{"bMoreUnitFlags", "0x08"}};  // served by the I/O bypass
            drive["status"] = {{"bEncryptionFlags", "0x01"}};
        }
    const fs::path machine = dir / "mixing.json";
    std::ofstream(machine) << description.dump();
    const std::string id = "AC:2967214010,LD:0";
    std::map<std::string, std::string> a =
        ShownAttributes(vornSim("'" + machine.string() + "' show '" + id + "' --json"));
    EXPECT_EQ(a["ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION"], "ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON");
    EXPECT_EQ(a["ATTR_NAME_ENCRYPTION_JOSKARN_MIXING_WARNING"], "ATTR_VALUE_ENCRYPTION_JOSKARN_MIXING_WARNING_TRUE");
}
