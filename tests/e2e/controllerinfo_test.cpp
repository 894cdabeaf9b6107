// The controller information read on the info server, as a user runs it:
// what a controller shows after discovery, a read whose subsystem sense
// fails, and the bus-rescan write on the root.
#include "vornrun.h"

#include <map>
#include <sstream>
#include <string>

using namespace E2e;

namespace {

// INFO_A is the controller whose read succeeds; INFO_D is the one whose read has to end in a
// communication error.
const std::string INFO_A = "AC:2967214010", INFO_D = "AC:1204978636";

// "NAME = value" lines of a show.
std::map<std::string, std::string> attributesOf(const std::string& out)
{
    std::map<std::string, std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Only the first " = " splits a line, so a value may contain another one. The three
        // characters of the separator are dropped and nothing else is trimmed: the trailing blanks
        // that the expected vendor, product and serial values carry depend on this.
        const std::size_t equals = line.find(" = ");
        if (equals != std::string::npos)
            found[line.substr(0, equals)] = line.substr(equals + 3);
    }
    return found;
}

// Adds nothing to VornTest; TEST_F needs a fixture class, and its name groups the tests below.
class ControllerInfo : public VornTest {};

} // namespace

TEST_F(ControllerInfo, ShowGivesTheIdentityFirmwareAndModeOfTheRead)
{
    // No read operation is run first, unlike in the settings test further down, so these values
    // have to be there from a plain show.
    Outcome r = vornSim("info-server show --attributes " + INFO_A);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, std::string> shown = attributesOf(r.out);
    // Vendor and product keep their padding blank, while the marketing name joins the two with a
    // single blank and no padding at the end: "VORNSIM " and "SIM QUORVEL 222 " become "VORNSIM
    // SIM QUORVEL 222". The pending firmware version differs from the running one, so mixing up
    // the two fields would fail here.
    const std::map<std::string, std::string> expected = {
        {"ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_OK"},
        {"ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY", "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT"},
        {"ATTR_NAME_CONTROLLER_OEM_ID", "ATTR_VALUE_CONTROLLER_OEM_ID_QVN"},
        {"ATTR_NAME_ADAPTER_TYPE", "ATTR_VALUE_ADAPTER_TYPE_QUORVEL"},
        {"ATTR_NAME_CONTROLLER_VENDOR_ID", "VORNSIM "},
        {"ATTR_NAME_CONTROLLER_PRODUCT_ID", "SIM QUORVEL 222 "},
        {"ATTR_NAME_MARKETING_NAME", "VORNSIM SIM QUORVEL 222"},
        {"ATTR_NAME_FIRMWARE_VERSION", "4.52"},
        {"ATTR_NAME_FIRMWARE_VERSION_PENDING", "4.60"},
        {"ATTR_NAME_FIRMWARE_BUILD", "1234"},
        {"ATTR_NAME_FIRMWARE_TAG", "QV-4.52-B1234"},
        {"ATTR_NAME_FIRMWARE_COMPILE_STAMP", "Nov 20 2026 10:15:00 QV-4.52-B1234"},
        {"ATTR_NAME_FIRMWARE_PART_NUMBER", "QV222-0452"},
        {"ATTR_NAME_CONTROLLER_MODE", "ATTR_VALUE_CONTROLLER_MODE_VELDRA"},
        {"ATTR_NAME_HBA_MODE_SUPPORTED", "ATTR_VALUE_HBA_MODE_SUPPORTED_TRUE"},
        {"ATTR_NAME_PENDING_CONTROLLER_MODE", "ATTR_VALUE_PENDING_CONTROLLER_MODE_VELDRA"},
        {"ATTR_NAME_PHYSICAL_DRIVE_COUNT", "4"},
        {"ATTR_NAME_LOGICAL_DRIVE_COUNT", "2"},
    };
    for (const auto& attribute : expected) {
        auto it = shown.find(attribute.first);
        // Guards the dereference below; being in the test body, it ends the whole test at the
        // first missing name and prints the full output.
        ASSERT_NE(it, shown.end()) << attribute.first << "\n" << r.out;
        EXPECT_EQ(it->second, attribute.second) << attribute.first;
    }
    // The state attribute has to be absent on a healthy controller, not merely hold a good value;
    // the failed read in the next test is what makes it appear.
    EXPECT_EQ(shown.count("ATTR_NAME_CONTROLLER_STATE"), 0u);
}

TEST_F(ControllerInfo, AFailedSubsystemSenseFailsTheReadAndMarksTheController)
{
    Outcome r = vornSim("info-server run " + INFO_D + " OPERATION_READ_ARRAY_CONTROLLER_INFO");
    // An operation that ran and failed exits with 1, in contrast to the 2 expected below for a
    // command refused before it runs.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("ATTR_NAME_STATUS = ATTR_VALUE_STATUS_COMMUNICATION_ERROR"), std::string::npos) << r.out;
    // Only the presence of the low-level status is checked, so its value may change without
    // breaking the test.
    EXPECT_NE(r.out.find("ATTR_NAME_LOW_LEVEL_STATUS"), std::string::npos) << r.out;

    Outcome s = vornSim("info-server show --attributes " + INFO_D);
    // Showing a controller marked as not OK is still a successful command: the exit status speaks
    // for the show, the attributes for the controller.
    ASSERT_EQ(s.status, 0) << s.err;
    const std::map<std::string, std::string> shown = attributesOf(s.out);
    // The map is const, which rules out operator[]; at() throws when the name is missing, so an
    // absent attribute fails the test instead of comparing as an empty string.
    EXPECT_EQ(shown.at("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_NOT_OK");
    EXPECT_EQ(shown.at("ATTR_NAME_CONTROLLER_STATE"), "ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR");
}

TEST_F(ControllerInfo, BusRescanWriteTakesItsThreeValuesOnly)
{
    // The write goes to the root, MR:0, not to a controller. The first literal ends in a blank
    // that separates the operation from its argument once the two are joined.
    Outcome ok = vornSim("info-server run MR:0 OPERATION_WRITE_BUS_RESCAN_TYPE "
                         "ATTR_NAME_BUS_RESCAN_TYPE=ATTR_VALUE_BUS_RESCAN_TYPE_DISCOVERY_DISABLED");
    EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
    EXPECT_NE(ok.out.find("ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS"), std::string::npos) << ok.out;

    // A value outside the operation's closed range is refused by the client
    // before anything runs (the operation's own ARGUMENT_INVALID answer is
    // shown in process).
    Outcome bad = vornSim("info-server run MR:0 OPERATION_WRITE_BUS_RESCAN_TYPE ATTR_NAME_BUS_RESCAN_TYPE=x");
    EXPECT_EQ(bad.status, 2) << bad.out << bad.err;
    // The refusal has to name the offending argument and say that nothing was run, and both belong
    // on the error stream rather than in the normal output.
    EXPECT_NE(bad.err.find("ATTR_NAME_BUS_RESCAN_TYPE"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("nothing was run"), std::string::npos) << bad.err;
}

TEST_F(ControllerInfo, ReadShowsSettingsEncryptionCountsAndRebootStatus)
{
    Outcome run = vornSim("info-server run " + INFO_A + " OPERATION_READ_ARRAY_CONTROLLER_INFO");
    // A failed read ends the test here, since the values compared below are meant to be those
    // shown after a successful one.
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    Outcome r = vornSim("info-server show --attributes " + INFO_A);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, std::string> shown = attributesOf(r.out);
    // Whole values are compared, padding included: the serial number is 12 characters followed by
    // 20 blanks, 32 in all. The port total has to agree with its parts, 2 internal and 1 external
    // giving 3.
    const std::map<std::string, std::string> expected = {
        {"ATTR_NAME_WWN_PORT", "500143800AB1C2D0"},
        {"ATTR_NAME_CONTROLLER_SERIAL_NUMBER", "INFOA0000001" + std::string(20, ' ')},  // untrimmed
        {"ATTR_NAME_CONTROLLER_CACHE_SERIAL_NUMBER", "INFOACACHE01"},
        {"ATTR_NAME_PORTS_INTERNAL", "2"},
        {"ATTR_NAME_PORTS_EXTERNAL", "1"},
        {"ATTR_NAME_PORTS", "3"},
        {"ATTR_NAME_CONTROLLER_TEMPERATURE", "48"},
        {"ATTR_NAME_CACHE_MODULE_TEMPERATURE", "41"},
        {"ATTR_NAME_SUPERCAP_TEMPERATURE", "33"},
        {"ATTR_NAME_BACKUP_POWER_TYPE", "ATTR_VALUE_BACKUP_POWER_TYPE_SUPERCAP"},
        {"ATTR_NAME_POST_PROMPT_TIMEOUT", "15"},
        {"ATTR_NAME_ELEVATOR_SORT", "ATTR_VALUE_ELEVATOR_SORT_ENABLED"},
        {"ATTR_NAME_ENCRYPTION_SUPPORTED", "ATTR_VALUE_ENCRYPTION_SUPPORTED_TRUE"},
        {"ATTR_NAME_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED", "ATTR_VALUE_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED_TRUE"},
        {"ATTR_NAME_ENCRYPTION_ENABLED", "ATTR_VALUE_ENCRYPTION_ENABLED_TRUE"},
        {"ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_UNLOCK_ATTEMPTS", "3"},
        {"ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK", "ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_OBTAINED"},
        {"ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION", "First pet's name?"},
        {"ATTR_NAME_CONTROLLER_MANAGED_SED_ENABLED", "ATTR_VALUE_CONTROLLER_MANAGED_SED_ENABLED_TRUE"},
        {"ATTR_NAME_CONTROLLER_MANAGED_SED_MASTER_KEY_IDENTIFIER", "INFOA-MASTER-KEY-01"},
        {"ATTR_NAME_POWER_MODE_OPERATIONAL", "ATTR_VALUE_POWER_MODE_PERFORMANT"},
        {"ATTR_NAME_CONTROLLER_MCTP_EID", "9"},
        {"ATTR_NAME_CONTROLLER_COLD_REBOOT_REQUIRED", "ATTR_VALUE_CONTROLLER_COLD_REBOOT_REQUIRED_FALSE"},
        // Two arrays of two data drives each below the controller; encryption
        // is enabled but no logical drive is encrypted.
        {"ATTR_NAME_ARRAY_COUNT", "2"},
        {"ATTR_NAME_DATA_PHYSICAL_DRIVE_COUNT", "4"},
        {"ATTR_NAME_SPARE_PHYSICAL_DRIVE_COUNT", "0"},
        {"ATTR_NAME_ENCRYPTION_PHYSICAL_DRIVE_COUNT", "0"},
    };
    for (const auto& e : expected) {
        auto found = shown.find(e.first);
        ASSERT_NE(found, shown.end()) << e.first << "\n" << r.out;
        EXPECT_EQ(found->second, e.second) << e.first;
    }
    // For the reboot status and the rebuild priority only the name is looked for, in the raw
    // output, so no particular value is required.
    EXPECT_NE(r.out.find("ATTR_NAME_CONTROLLER_REBOOT_STATUS"), std::string::npos);
    EXPECT_NE(r.out.find("ATTR_NAME_REBUILD_PRIORITY"), std::string::npos);

    Outcome ops = vornSim("info-server operations " + INFO_A);
    ASSERT_EQ(ops.status, 0) << ops.err;
    const std::size_t at = ops.out.find("OPERATION_READ_ARRAY_CONTROLLER_BOOTABLE_STATUS");
    // Has to precede the substr below, which throws when its start is npos.
    ASSERT_NE(at, std::string::npos) << ops.out;
    // Cuts out the one line of this operation, so that the same reason given for another operation
    // cannot satisfy the check. If the line is the last and has no newline, `end` is npos and
    // substr simply takes the rest of the text.
    const std::size_t end = ops.out.find('\n', at);
    EXPECT_NE(ops.out.substr(at, end - at).find("ATTR_VALUE_UNAVAILABLE_REASON_EV_NOT_SUPPORTED"), std::string::npos)
        << ops.out.substr(at, end - at);
}
