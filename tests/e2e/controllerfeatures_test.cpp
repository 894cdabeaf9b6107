// The controller's feature, cache, backup, surface-scan and online
// activation attributes on the info server, as a user sees them.
#include "vornrun.h"

#include <map>
#include <sstream>
#include <string>

using namespace E2e;

namespace {

// The ids pick simulated controllers by what each must answer: INFO_A has to show the attribute
// values listed in the first two tests, while INFO_C has to refuse the online activation status
// read as not supported.
const std::string INFO_A = "AC:2967214010", INFO_C = "AC:355004446";

// Splits each line at its first " = ", so "ATTR_NAME_MNP_DELAY = 30" gives the key
// "ATTR_NAME_MNP_DELAY" and the value "30". Lines without that separator are skipped, blanks
// around names and values are kept, and a name printed twice keeps its last value.
std::map<std::string, std::string> attributesOf(const std::string& out)
{
    std::map<std::string, std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find(" = ");
        if (equals != std::string::npos)
            found[line.substr(0, equals)] = line.substr(equals + 3);
    }
    return found;
}

class ControllerFeatures : public VornTest {};

// Checks a subset: attributes shown but not expected pass unnoticed. `out` serves only the failure
// message. The function has to return void because ASSERT_NE leaves it with a plain return, and
// that return ends this helper, not the calling test.
void expectShown(const std::map<std::string, std::string>& shown, const std::map<std::string, std::string>& expected,
                 const std::string& out)
{
    for (const auto& attribute : expected) {
        auto it = shown.find(attribute.first);
        // Must come before the next line, which would otherwise dereference the end iterator. A
        // missing name also ends the loop, so later attributes go uncompared.
        ASSERT_NE(it, shown.end()) << attribute.first << "\n" << out;
        EXPECT_EQ(it->second, attribute.second) << attribute.first;
    }
}

} // namespace

TEST_F(ControllerFeatures, ShowGivesFeatureCacheBackupSurfaceAndMnpAttributes)
{
    Outcome r = vornSim("info-server show --attributes " + INFO_A);
    // Stops here on a failed run, whose output would otherwise be reported as a missing attribute.
    ASSERT_EQ(r.status, 0) << r.err;
    // Values are compared as text, numbers included, so a change in formatting fails as much as a
    // change in value.
    expectShown(attributesOf(r.out),
                {
                    {"ATTR_NAME_REQUERY_COMMAND_SUPPORTED", "ATTR_VALUE_REQUERY_COMMAND_SUPPORTED_TRUE"},
                    {"ATTR_NAME_NCQ_SUPPORTED", "ATTR_VALUE_NCQ_SUPPORTED_TRUE"},
                    {"ATTR_NAME_RAID_60_SUPPORTED", "ATTR_VALUE_RAID_60_SUPPORTED_TRUE"},
                    {"ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION",
                     "ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_CONFIGURATION_TRUE"},
                    {"ATTR_NAME_CACHE_OPERATIONS_SUPPORTED", "ATTR_VALUE_CACHE_OPERATIONS_SUPPORTED_TRUE"},
                    {"ATTR_NAME_CACHE_STATUS", "ATTR_VALUE_CACHE_STATUS_OK"},
                    {"ATTR_NAME_CACHE_SIZE_TOTAL", "8192"},
                    {"ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC_KB", "3072"},
                    {"ATTR_NAME_CACHE_RATIO", "ATTR_VALUE_CACHE_RATIO_25_75"},
                    {"ATTR_NAME_DEFAULT_CACHE_RATIO", "ATTR_VALUE_CACHE_RATIO_25_75"},
                    {"ATTR_NAME_BATTERY_PACK_COUNT", "1"},
                    {"ATTR_NAME_BATTERY_STATUS", "ATTR_VALUE_BATTERY_STATUS_OK"},
                    {"ATTR_NAME_SSD_CACHING_SUPPORTED", "ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE"},
                    {"ATTR_NAME_SSD_CACHING_ENABLED", "ATTR_VALUE_SSD_CACHING_ENABLED_TRUE"},
                    {"ATTR_NAME_SSD_CACHING_MEMORY_USED", "1048576"},
                    {"ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE",
                     "ATTR_VALUE_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE_TRUE"},
                    {"ATTR_NAME_BACKUP_POWER_STATUS", "ATTR_VALUE_BACKUP_POWER_STATUS_CHARGED"},
                    {"ATTR_NAME_GREEN_BACKUP_VERSION_MAJOR", "2"},
                    {"ATTR_NAME_SURFACE_ANALYSIS_DELAY_EXTENDED", "3"},
                    {"ATTR_NAME_MAX_PARALLEL_SURFACE_SCAN_COUNT", "4"},
                    {"ATTR_NAME_MNP_DELAY", "30"},
                },
                r.out);
}

TEST_F(ControllerFeatures, ActivationStatusReadPublishesDelayingProgressAndDelays)
{
    Outcome r = vornSim("info-server run " + INFO_A + " OPERATION_READ_CONTROLLER_OFA_STATUS");
    // EXPECT rather than ASSERT, so the attributes below are still compared when the read itself
    // reports a failure.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS"), std::string::npos) << r.out;

    Outcome s = vornSim("info-server show --attributes " + INFO_A);
    ASSERT_EQ(s.status, 0) << s.err;
    expectShown(attributesOf(s.out),
                {
                    {"ATTR_NAME_OFA_STATUS", "ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING"},
                    {"ATTR_NAME_OFA_STATUS_PERCENT_COMPLETE", "40"},
                    {"ATTR_NAME_OFA_DELAY_TIME_SET", "10"},
                    {"ATTR_NAME_OFA_DELAY_TIME_REMAINING", "4"},
                },
                s.out);
}

TEST_F(ControllerFeatures, ActivationStatusReadIsUnavailableWithoutSupport)
{
    // The listing is expected to exit with 0 although the operation is unavailable: the refusal is
    // part of the output, not an error of the command.
    Outcome r = vornSim("info-server operations " + INFO_C + " --activate OPERATION_READ_CONTROLLER_OFA_STATUS");
    ASSERT_EQ(r.status, 0) << r.err;
    // The two literals join into one text, so the two blanks after the operation name and the
    // exact reason wording are both part of the check.
    EXPECT_NE(r.out.find("OPERATION_READ_CONTROLLER_OFA_STATUS  ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE: OFA Not "
                         "supported on this controller"),
              std::string::npos)
        << r.out;
}
