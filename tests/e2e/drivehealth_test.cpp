// Health logs, wear and usage as a user sees them: the raid server's NVMe
// drive with both health logs read through its controller, its SAS SSD
// whose wear comes from the drive's own log pages (the controller keeps no
// gas gauge), and the hba server's NVMe drive read natively.
#include "machinejson.h"
#include "shownattributes.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

using namespace E2e;

namespace {

class DriveHealth : public VornTest {
protected:
    std::map<std::string, std::string> shown(const std::string& machine, const std::string& id,
                                             const std::string& extra = std::string(),
                                             const fs::path& log = fs::path())
    {
        return ShownAttributes(vornSim(machine + " show '" + id + "' --json" + extra, log));
    }
    static unsigned int countPrefix(const std::map<std::string, std::string>& a, const std::string& prefix)
    {
        unsigned int n = 0;
        for (const auto& e : a)
            n += e.first.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
};

TEST_F(DriveHealth, TheNvmeDriveBehindTheControllerShowsBothHealthLogs)
{
    const fs::path log = dir / "sim.log";
    std::map<std::string, std::string> a = shown("raid-server", "AC:2967214010,PD:8.0", "", log);
    EXPECT_EQ(countPrefix(a, "ATTR_NAME_LOG1_"), 30u);
    EXPECT_EQ(countPrefix(a, "ATTR_NAME_LOG2_"), 35u);
    const std::map<std::string, std::string> expected = {
        {"ATTR_NAME_INTERFACE", "ATTR_VALUE_INTERFACE_NVME_HDD"},
        {"ATTR_NAME_DRIVE_HEALTH_LOG_SUPPORT", "ATTR_VALUE_DRIVE_HEALTH_LOG_SUPPORT_TRUE"},
        {"ATTR_NAME_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT", "ATTR_VALUE_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT_TRUE"},
        {"ATTR_NAME_LOG1_COMPOSITE_TEMP", "310"},
        {"ATTR_NAME_LOG1_PERCENTAGE_USED", "4"},
        {"ATTR_NAME_LOG1_POWER_ON_HOURS", "000000000000000000000000000003E8"},
        {"ATTR_NAME_LOG1_WARNING_COMPOSITE_TEMP_TIME", "10000"},
        {"ATTR_NAME_LOG2_DSSD_POINT_VERSION", "4660"},
        {"ATTR_NAME_LOG2_REFRESH_COUNT", "00000000000001"},
        {"ATTR_NAME_LOG2_LOG_PAGE_VERSION", "3"},
        {"ATTR_NAME_LOG2_LOG_PAGE_GUID", "D2A3F7E0118B6A8D4FE3A30E2810AFC5"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(a[e.first], e.second) << e.first;
    // The controller was asked for drive 8's logs: AAh with the drive's low
    // byte in CDB byte 2.
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("26 00 08 00 00 00 AA"), std::string::npos) << text.str().substr(0, 2000);
}

TEST_F(DriveHealth, TheSasSsdShowsWearFromItsOwnLogPages)
{
    std::map<std::string, std::string> a = shown("raid-server", "AC:2967214010,PD:2.0");
    EXPECT_EQ(a["ATTR_NAME_EXINFO_SSD_UTILIZATION"], "7.000000");
    EXPECT_EQ(a["ATTR_NAME_EXINFO_POWER_ON_HOURS"], "12000");
    EXPECT_EQ(a["ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT"], "6642");
    EXPECT_EQ(a.count("ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST"), 0u);

    std::map<std::string, std::string> read =
        shown("raid-server", "AC:2967214010,PD:2.0", " --activate OPERATION_READ_EXTENDED_INFO");
    EXPECT_EQ(read["ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST"], "00 0d 11 15 2f 36 ");
    EXPECT_EQ(read["ATTR_NAME_EXINFO_SUPPORTED"], "ATTR_VALUE_EXINFO_SUPPORTED_TRUE");
    EXPECT_EQ(read["ATTR_NAME_EXINFO_POWER_CYCLES"], "1234");
    EXPECT_EQ(read["ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT"], "ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_FALSE");
    // One source for each value: the extended read tells what the drive
    // read told, whichever ran last.
    EXPECT_EQ(read["ATTR_NAME_EXINFO_SSD_UTILIZATION"], "7.000000");
    EXPECT_EQ(read["ATTR_NAME_EXINFO_POWER_ON_HOURS"], "12000");
    EXPECT_EQ(read["ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT"], "6642");
}

TEST_F(DriveHealth, TheSataSsdShowsItsDeviceStatistics)
{
    std::map<std::string, std::string> read =
        shown("raid-server", "AC:2967214010,PD:3.0", " --activate OPERATION_READ_EXTENDED_INFO");
    EXPECT_EQ(read["ATTR_NAME_EXINFO_POWER_ON_HOURS"], "960");
    EXPECT_EQ(read["ATTR_NAME_EXINFO_SSD_UTILIZATION"], "2");
    EXPECT_EQ(read["ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT"], "1960");
}

TEST_F(DriveHealth, TheAdaptersNvmeDriveShowsItsSmartLog)
{
    Outcome r = vornSim("hba-server discover --json --attributes");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.out.find("NONVLPD:770253685");
    ASSERT_NE(at, std::string::npos);
    std::map<std::string, std::string> a = shown("hba-server", "NONVLPD:770253685");
    const std::map<std::string, std::string> expected = {
        {"ATTR_NAME_CURRENT_TEMPERATURE", "45"},
        {"ATTR_NAME_EXINFO_SSD_UTILIZATION", "12"},
        {"ATTR_NAME_EXINFO_POWER_ON_HOURS", "5000"},
        {"ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT", "1527"},
        {"ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_PREDICTIVE_FAILURE"},
        {"ATTR_NAME_WARNING_AVAILABLE_SPARE_SPACE_BELOW_THRESHOLD",
         "ATTR_VALUE_WARNING_AVAILABLE_SPARE_SPACE_BELOW_THRESHOLD_TRUE"},
        {"ATTR_NAME_WARNING_TEMPERATURE_EXCEEDED_CRITICAL_THRESHOLD",
         "ATTR_VALUE_WARNING_TEMPERATURE_EXCEEDED_CRITICAL_THRESHOLD_FALSE"},
        {"ATTR_NAME_WARNING_DEVICE_RELIABILITY_DEGRADED", "ATTR_VALUE_WARNING_DEVICE_RELIABILITY_DEGRADED_FALSE"},
        {"ATTR_NAME_WARNING_MEDIA_IN_READ_ONLY_MODE", "ATTR_VALUE_WARNING_MEDIA_IN_READ_ONLY_MODE_FALSE"},
        {"ATTR_NAME_WARNING_VOLATILE_MEMORY_BACKUP_DEVICE_FAILED",
         "ATTR_VALUE_WARNING_VOLATILE_MEMORY_BACKUP_DEVICE_FAILED_FALSE"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(a[e.first], e.second) << e.first;
}

// The named machine with the drive of `serial` given wear log pages and a
// power-on page (15h) that comes back 8 bytes long (its header and the
// parameter's), though its page length promises the parameter's value;
// `noGeneric` takes the drive's SCSI generic node away, leaving its disk's.
fs::path ShortPowerOnPage(const fs::path& dir, const std::string& machine, const std::string& serial, bool noGeneric)
{
    nlohmann::json description = nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (machine + ".json")));
    bool found = false;
    E2e::ForEachObject(description, [&](nlohmann::json& node) {
        if (node.contains("serial") && node["serial"] == serial) {
            found = true;
            node["log_pages"] = {{"0x11", {{{"code", 1}, {"hex", "00000007"}}}},
                                 {"0x15", {{{"code", 0}, {"hex", "000AFC800000000000000000"}}}}};
            node["short_reply"] = {{{"cdb", "4d0055"}, {"length", 8}}};
            // A SAS SSD of 512-byte blocks, to whichever reads it.
            node["rotation"] = 1;
            node["block_size"] = 512;
            if (node.contains("lun") || node.contains("bay"))
                node["identify"]["dwRPM"] = 1;  // a controller's drive: as its controller reports it
            if (noGeneric)
                node.erase("sg");
        }
    });
    EXPECT_TRUE(found) << machine << " " << serial;
    const fs::path path = dir / (machine + "-short-" + serial + ".json");
    std::ofstream(path) << description.dump();
    return path;
}

// A value the drive did not send is not published: the power-on count
// lies past the end of the reply that came back, on every route that
// carries the drive's log pages; the utilization beside it, read whole,
// still is.
TEST_F(DriveHealth, APowerOnCountPastTheEndOfAShortReplyIsNotPublishedOnAnyRoute)
{
    const E2e::DriveRoute routes[] = {
        {"SG_IO on a SCSI generic node", "sas-server", "MPT3DISK0", false},
        {"SG_IO on a disk's block node", "sas-server", "MPT3DISK1", true},
        {"CISS pass-through", "raid-server", "RSA0002", false},
        {"aacraid SRB", "sis-server", "SAS0V0001", false},
        {"CSMI SSP pass-through", "hba-server", "E1DISK0", false},
    };
    for (const auto& r : routes) {
        const fs::path machine = ShortPowerOnPage(dir, r.machine, r.serial, r.noGeneric);
        std::map<std::string, std::string> a =
            shown("'" + machine.string() + "'", r.serial, " --activate OPERATION_READ_EXTENDED_INFO");
        EXPECT_EQ(a["ATTR_NAME_EXINFO_SSD_UTILIZATION"], "7.000000") << r.route;
        EXPECT_EQ(a.count("ATTR_NAME_EXINFO_POWER_ON_HOURS"), 0u) << r.route << ": " << a["ATTR_NAME_EXINFO_POWER_ON_HOURS"];
    }
}

}  // namespace
