// The controller information read on the info server, as a user runs it:
// what a controller shows after discovery, a read whose subsystem sense
// fails, and the bus-rescan write on the root.
#include "vornrun.h"

#include <map>
#include <sstream>
#include <string>

using namespace E2e;

namespace {

const std::string INFO_A = "AC:2967214010", INFO_D = "AC:1204978636";

// "NAME = value" lines of a show.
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

class ControllerInfo : public VornTest {};

} // namespace

TEST_F(ControllerInfo, ShowGivesTheIdentityFirmwareAndModeOfTheRead)
{
    Outcome r = vornSim("info-server show " + INFO_A);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, std::string> shown = attributesOf(r.out);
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
        ASSERT_NE(it, shown.end()) << attribute.first << "\n" << r.out;
        EXPECT_EQ(it->second, attribute.second) << attribute.first;
    }
    EXPECT_EQ(shown.count("ATTR_NAME_CONTROLLER_STATE"), 0u);
}

TEST_F(ControllerInfo, AFailedSubsystemSenseFailsTheReadAndMarksTheController)
{
    Outcome r = vornSim("info-server run " + INFO_D + " OPERATION_READ_ARRAY_CONTROLLER_INFO");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("ATTR_NAME_STATUS = ATTR_VALUE_STATUS_COMMUNICATION_ERROR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ATTR_NAME_LOW_LEVEL_STATUS"), std::string::npos) << r.out;

    Outcome s = vornSim("info-server show " + INFO_D);
    ASSERT_EQ(s.status, 0) << s.err;
    const std::map<std::string, std::string> shown = attributesOf(s.out);
    EXPECT_EQ(shown.at("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_NOT_OK");
    EXPECT_EQ(shown.at("ATTR_NAME_CONTROLLER_STATE"), "ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR");
}

TEST_F(ControllerInfo, BusRescanWriteTakesItsThreeValuesOnly)
{
    Outcome ok = vornSim("info-server run MR:0 OPERATION_WRITE_BUS_RESCAN_TYPE "
                         "ATTR_NAME_BUS_RESCAN_TYPE=ATTR_VALUE_BUS_RESCAN_TYPE_DISCOVERY_DISABLED");
    EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
    EXPECT_NE(ok.out.find("ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS"), std::string::npos) << ok.out;

    Outcome bad = vornSim("info-server run MR:0 OPERATION_WRITE_BUS_RESCAN_TYPE ATTR_NAME_BUS_RESCAN_TYPE=x");
    EXPECT_EQ(bad.status, 1) << bad.out << bad.err;
    EXPECT_NE(bad.out.find("ATTR_NAME_STATUS = ATTR_VALUE_STATUS_ARGUMENT_INVALID"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("ATTR_NAME_ARGUMENT_NAME = ATTR_NAME_BUS_RESCAN_TYPE"), std::string::npos) << bad.out;
}
