// The controller-side discovery on the raid server, as a user runs it:
// the whole tree (ids, types, parents) with tasks and phys activated, and
// the attributes that tell drive roles, the tape and the task apart.
#include "shownattributes.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class RaidServer : public VornTest {
protected:
    const std::string activate = " --activate OPERATION_DISCOVER_TASKS --activate OPERATION_DISCOVER_PHYS";

    // "parent > id  type" lines of the tree, depth first.
    static void flatten(const nlohmann::json& node, const std::string& parent, std::vector<std::string>& lines)
    {
        const std::string id = node["id"];
        lines.push_back(parent + " > " + id + "  " + node["type"].get<std::string>());
        for (const nlohmann::json& child : node["children"])
            flatten(child, id, lines);
    }
    std::map<std::string, std::string> attributes(const std::string& id)
    {
        return ShownAttributes(vornSim("raid-server show '" + id + "' --json" + activate));
    }
};

TEST_F(RaidServer, DiscoversTheControllersChildren)
{
    Outcome r = vornSim("raid-server discover --json" + activate);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    flatten(nlohmann::json::parse(r.out)["root"], "", lines);
    const std::string A = "AC:2967214010", B = "AC:355004446";
    const std::string PD = "ATTR_VALUE_TYPE_PHYSICAL_DRIVE", PY = "ATTR_VALUE_TYPE_PHY";
    const std::vector<std::string> expected = {
        " > MR:0  ATTR_VALUE_TYPE_MOD_ROOT",
        "MR:0 > " + A + "  ATTR_VALUE_TYPE_ARRAY_CONTROLLER",
        // The controller reports long connector names and sensors: ports
        // in long-name order (CN1, CN10, CN2, then the external CN20), ids
        // in reply order, then the sensors.
        A + " > " + A + ",Port:2  ATTR_VALUE_TYPE_PORT",
        A + " > " + A + ",Port:1  ATTR_VALUE_TYPE_PORT",
        A + " > " + A + ",Port:0  ATTR_VALUE_TYPE_PORT",
        A + " > " + A + ",Port:3  ATTR_VALUE_TYPE_PORT",
        A + " > " + A + ",Sensor:0  ATTR_VALUE_TYPE_SENSOR",
        A + " > " + A + ",Sensor:1  ATTR_VALUE_TYPE_SENSOR",
        A + " > " + A + ",Sensor:2  ATTR_VALUE_TYPE_SENSOR",
        A + " > " + A + ",PD:0.0  " + PD,
        A + ",PD:0.0 > " + A + ",PD:0.0,PY:0  " + PY,
        A + ",PD:0.0 > " + A + ",PD:0.0,PY:1  " + PY,
        A + " > " + A + ",PD:1.0  " + PD,
        A + " > " + A + ",PD:2.0  " + PD,
        A + " > " + A + ",PD:3.0  " + PD,
        A + " > " + A + ",PD:4.0  " + PD,
        A + " > " + A + ",PD:5.0  " + PD,
        A + " > " + A + ",PD:6.0  " + PD,
        A + " > " + A + ",PD:7.0  " + PD,
        A + " > " + A + ",PD:8.0  " + PD,
        A + ",PD:8.0 > " + A + ",PD:8.0,PY:0  " + PY,
        A + ",PD:8.0 > " + A + ",PD:8.0,PY:1  " + PY,
        A + " > " + A + ",PD:9500.0  " + PD,
        A + " > " + A + ",PD:9501.1  " + PD,
        A + " > " + A + ",PD:12.0  " + PD,
        A + " > " + A + ",PD:15.0  " + PD,
        A + " > " + A + ",TD:20  ATTR_VALUE_TYPE_TAPE_DRIVE",
        A + " > RV:600508B1001C5E3A9F2D4C7B8A6E1AE0,V:2  ATTR_VALUE_TYPE_REMOTE_VOLUME",
        A + " > " + A + ",SV:600508B1001C5E3A9F2D4C7B8A6E1A00/dev/sda  ATTR_VALUE_TYPE_STORAGE_VOLUME",
        A + " > " + A + ",SV:600508B1001C5E3A9F2D4C7B8A6E1A01/dev/sdb  ATTR_VALUE_TYPE_STORAGE_VOLUME",
        A + " > " + A + ",Task:SurfaceScan  ATTR_VALUE_TYPE_TASK",
        // Arrays and enclosures follow the controller status of the
        // information read.
        A + " > " + A + ",A:0  ATTR_VALUE_TYPE_ARRAY",
        A + ",A:0 > " + A + ",LD:0  ATTR_VALUE_TYPE_LOGICAL_DRIVE",
        // The logical drive read gives LD0 its RAID 1+0 level, so its mirror
        // and parity groups are found below it.
        A + ",LD:0 > " + A + ",LD:0,MG:0  ATTR_VALUE_TYPE_MIRROR_GROUP",
        A + ",LD:0 > " + A + ",LD:0,MG:1  ATTR_VALUE_TYPE_MIRROR_GROUP",
        A + ",LD:0 > " + A + ",LD:0,PG:0  ATTR_VALUE_TYPE_PARITY_GROUP",
        A + ",LD:0 > " + A + ",LD:0,PG:1  ATTR_VALUE_TYPE_PARITY_GROUP",
        A + " > " + A + ",A:1  ATTR_VALUE_TYPE_ARRAY",
        A + ",A:1 > " + A + ",LD:1  ATTR_VALUE_TYPE_LOGICAL_DRIVE",
        "MR:0 > " + B + "  ATTR_VALUE_TYPE_ARRAY_CONTROLLER",
        // Drives 8-11 sit in the box, not under the controller.
        B + " > " + B + ",SE:AC:35500444600  ATTR_VALUE_TYPE_STORAGE_ENCLOSURE",
        B + ",SE:AC:35500444600 > " + B + ",DC:00  ATTR_VALUE_TYPE_DRIVE_CAGE",
        B + ",DC:00 > " + B + ",PD:8.0  " + PD,
        B + ",DC:00 > " + B + ",PD:9.0  " + PD,
        B + ",DC:00 > " + B + ",PD:10.0  " + PD,
        B + ",DC:00 > " + B + ",PD:11.0  " + PD,
        B + " > " + B + ",PD:0.0  " + PD,
        B + " > " + B + ",PD:1.0  " + PD,
        B + " > " + B + ",PD:2.0  " + PD,
        B + " > " + B + ",PD:3.0  " + PD,
        B + " > " + B + ",Task:SurfaceScan  ATTR_VALUE_TYPE_TASK",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(RaidServer, RolesTapeTaskPortsAndPhys)
{
    const std::string A = "AC:2967214010";
    struct Case {
        std::string id, name, value;
    } cases[] = {
        {A + ",PD:0.0", "ATTR_NAME_DRIVE_TYPE", "ATTR_VALUE_DRIVE_TYPE_DATA"},
        // Drive 7 sits on connectors 1 and 2, and connector 1 waits for HBA
        // mode: the drive read names that over the spare role discovery gave.
        {A + ",PD:7.0", "ATTR_NAME_DRIVE_TYPE", "ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING"},
        {A + ",PD:7.0", "ATTR_NAME_IS_ACTIVE_SPARE", "ATTR_VALUE_IS_ACTIVE_SPARE_TRUE"},
        // Unassigned by discovery; the drive read finds an NVMe drive on a
        // controller that does not configure NVMe drives.
        {A + ",PD:8.0", "ATTR_NAME_DRIVE_TYPE", "ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID"},
        {A + ",PD:12.0", "ATTR_NAME_TRANSIENT_DATA_DRIVE", "ATTR_VALUE_TRANSIENT_DATA_DRIVE_TRUE"},
        {A + ",PD:12.0", "ATTR_NAME_DRIVE_TYPE", "ATTR_VALUE_DRIVE_TYPE_DATA"},
        {A + ",PD:9501.1", "ATTR_NAME_DRIVE_TYPE", "ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID"},
        {A + ",PD:9501.1", "ATTR_NAME_LUN_NUMBER", "1"},
        {A + ",PD:15.0", "ATTR_NAME_DRIVE_TYPE", "ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID"},
        {A + ",TD:20", "ATTR_NAME_OBDR_MODE", "ATTR_VALUE_OBDR_MODE_SUPPORTED_ENABLED"},
        {A + ",TD:20", "ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_OK_OBDR_MODE"},
        {A + ",TD:20", "ATTR_NAME_MULTI_DOMAIN_STATUS", "ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE"},
        {A + ",Task:SurfaceScan", "ATTR_NAME_TASK_STATUS", "ATTR_VALUE_TASK_STATUS_RUNNING"},
        {A + ",Port:2", "ATTR_NAME_PORT_NAME", "CN1"},
        {A + ",Port:3", "ATTR_NAME_PORT_NAME", "CN20"},
        {A + ",Port:3", "ATTR_NAME_MANAGED_CABLE_CONNECTED", "ATTR_VALUE_MANAGED_CABLE_CONNECTED_TRUE"},
        {A + ",PD:0.0,PY:1", "ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_DEVICE_NOT_ATTACHED"},
        {"RV:600508B1001C5E3A9F2D4C7B8A6E1AE0,V:2", "ATTR_NAME_VOLUME_NUMBER", "2"},
    };
    std::map<std::string, std::map<std::string, std::string> > shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " " + c.name);
        if (!shown.count(c.id))
            shown[c.id] = attributes(c.id);
        EXPECT_EQ(shown[c.id][c.name], c.value);
    }
    // The PCIe drive's phys read their rates as PCIe, the SAS drive's not.
    const std::string pcie = attributes(A + ",PD:8.0,PY:0")["ATTR_NAME_NEGOTIATED_LINK_RATE"];
    const std::string sas = attributes(A + ",PD:0.0,PY:0")["ATTR_NAME_NEGOTIATED_LINK_RATE"];
    EXPECT_NE(pcie, sas);
    EXPECT_NE(pcie.find("PCIE"), std::string::npos) << pcie;
}

// Controller replies that come back shorter than their commands must carry:
// a controller's identify (11h) ending just past its reply-length field, or
// the identify of drive 2 (15h) ending at byte 200. Nothing past their ends
// is published as the buffer's zero fill: a controller that cannot be
// identified is a failed controller, a drive whose identify is short shows
// no value of it. The library's log says which reply was short, and what
// other commands read still shows. On the first controller's pass-through
// the driver counts what it did not move; the second controller's driver
// (smartpqi) reports the underrun but clears the count, so its log can only
// say the reply is shorter than asked.
TEST_F(RaidServer, NothingPastTheEndOfAShortControllerReplyIsPublished)
{
    struct Route {
        int controller;
        std::string id;
        std::string other;
        std::string otherDriveCount;
        std::string identifyShort;
        std::string driveShort;
        std::string driveType;
    };
    const Route routes[] = {
        {0, "AC:2967214010", "AC:355004446", "8", "Controller command 11h failed: its reply holds 200 of 1024 bytes",
         "Controller command 15h failed: its reply holds 200 of 3072 bytes", "ATTR_VALUE_DRIVE_TYPE_DATA"},
        {1, "AC:355004446", "AC:2967214010", "13",
         "Controller command 11h failed: its reply holds fewer than the 1024 bytes asked for",
         "Controller command 15h failed: its reply holds fewer than the 3072 bytes asked for",
         "ATTR_VALUE_DRIVE_TYPE_HBA_MODE"},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.id);
        const auto shortened = [&](const char* name, const nlohmann::json& fault) {
            nlohmann::json description =
                nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "raid-server.json"));
            description["controllers"][route.controller]["bmic"]["faults"].push_back(fault);
            const fs::path file = dir / (std::to_string(route.controller) + name);
            std::ofstream(file) << description.dump();
            return "'" + file.string() + "'";
        };
        const std::string shortIdentify =
            shortened("short-identify.json", {{"opcode", "0x11"}, {"kind", "short"}, {"length", 200}, {"times", 0}});
        const std::string shortDrive = shortened(
            "short-drive.json", {{"opcode", "0x15"}, {"drive", 2}, {"kind", "short"}, {"length", 200}, {"times", 0}});

        // Before, the controller showed slot 255, an empty vendor and product,
        // no sensor support and a pending firmware version, all read from the
        // zero fill.
        Outcome f = vornSim(shortIdentify + " -v show 'F" + route.id + "' --json");
        ASSERT_EQ(f.status, 0) << f.err;
        EXPECT_NE(f.err.find(route.identifyShort), std::string::npos) << f.err;
        std::map<std::string, std::string> failed = ShownAttributes(f);
        EXPECT_EQ(failed["ATTR_NAME_STATUS"], "ATTR_VALUE_STATUS_COMMUNICATION_FAILED");
        for (const char* name : {"ATTR_NAME_PHYSICAL_DRIVE_COUNT", "ATTR_NAME_CONTROLLER_VENDOR_ID",
                                 "ATTR_NAME_CONTROLLER_PRODUCT_ID", "ATTR_NAME_BMIC_SENSOR_SUPPORTED"})
            EXPECT_EQ(failed.count(name), 0u) << name << " = " << failed[name];
        // The other controller, read whole, shows as always.
        std::map<std::string, std::string> second =
            ShownAttributes(vornSim(shortIdentify + " show '" + route.other + "' --json"));
        EXPECT_EQ(second["ATTR_NAME_CONTROLLER_VENDOR_ID"], "VORNSIM ");
        EXPECT_EQ(second["ATTR_NAME_PHYSICAL_DRIVE_COUNT"], route.otherDriveCount);

        // Before, drive 2 showed a LUN count and phy numbers of 0 and the drive
        // type of a zero flag byte.
        Outcome d = vornSim(shortDrive + " -v show '" + route.id + ",PD:2.0' --json");
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_NE(d.err.find(route.driveShort), std::string::npos) << d.err;
        std::map<std::string, std::string> drive = ShownAttributes(d);
        for (const char* name : {"ATTR_NAME_LUN_COUNT", "ATTR_NAME_DRIVE_CONNECTOR_PHY0", "ATTR_NAME_PHY_COUNT"})
            EXPECT_EQ(drive.count(name), 0u) << name << " = " << drive[name];
        // Drive 3, read whole, shows as always.
        std::map<std::string, std::string> other =
            ShownAttributes(vornSim(shortDrive + " show '" + route.id + ",PD:3.0' --json"));
        EXPECT_EQ(other["ATTR_NAME_LUN_COUNT"], "1");
        EXPECT_EQ(other["ATTR_NAME_DRIVE_TYPE"], route.driveType);
    }
}

// A controller of older firmware answers with an older, shorter version of
// a structure that reports its own length, and its reply is accepted whole:
// the identify (11h) of the info server's first controller ending before
// its pending firmware version (455 bytes), and the subsystem information
// (66h) of the raid server's first controller ending just past its
// reply-length field (708 bytes), before the additional port tables, the
// managed cables and the long connector names, and a logical drive status
// (12h) of the info server cut likewise. A field past the end the
// controller reports is not published; what lies before it shows as
// always.
TEST_F(RaidServer, NothingPastTheLengthAnOlderControllerReportsIsPublished)
{
    const std::string A = "AC:2967214010";
    const std::vector<std::string> ports = {A + ",Port:0", A + ",Port:1", A + ",Port:2", A + ",Port:3"};
    const struct Case {
        const char* machine;
        const char* opcode;
        unsigned int length;
        std::vector<std::string> ids;
        // Shown before the mend from the zero fill past the end: the
        // controller's managed-SED mode as disabled; every port's SAS
        // address as 0000000000000000, its connection number as 0, and the
        // pending mode and mode change of connection 0.
        std::vector<const char*> absent;
        std::map<std::string, std::string> shown;
    } cases[] = {
        {"info-server", "0x11", 455, {A},
         {"ATTR_NAME_CONTROLLER_MANAGED_SED_ENABLED", "ATTR_NAME_CONTROLLER_MANAGED_SED_ENABLED_LOCAL_MODE",
          "ATTR_NAME_CONTROLLER_MANAGED_SED_MASTER_KEY_IDENTIFIER"},
         // An identify without a pending version names the ROM image's.
         {{"ATTR_NAME_FIRMWARE_VERSION", "4.52"},
          {"ATTR_NAME_FIRMWARE_VERSION_PENDING", "4.52"},
          {"ATTR_NAME_CONTROLLER_VENDOR_ID", "VORNSIM"},
          {"ATTR_NAME_CONTROLLER_MANAGED_SED_SUPPORTED", "ATTR_VALUE_CONTROLLER_MANAGED_SED_SUPPORTED_TRUE"}}},
        {"raid-server", "0x66", 708, ports,
         {"ATTR_NAME_SAS_ADDRESS", "ATTR_NAME_PORT_CONNECTION_NUMBER", "ATTR_NAME_PENDING_PORT_MODE",
          "ATTR_NAME_PORT_MODE_CHANGED", "ATTR_NAME_MANAGED_CABLE_CONNECTED"},
         // Without the long names, the short ones the port table carries.
         {{"ATTR_NAME_PORT_LOCATION", ""}, {"ATTR_NAME_PORT_NAME", ""}}},
        // A logical drive status (12h) ending at its reply-length field
        // (1024 bytes), before the encryption and managed-SED flags: before
        // the mend, encryption "off" and "not secured" from the zero fill.
        {"info-server", "0x12", 1024, {A + ",LD:0"},
         {"ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION", "ATTR_NAME_MANAGED_SED_VOLUME_SECURED"},
         {{"ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_OK"}}},
    };
    for (const Case& c : cases) {
        nlohmann::json description =
            nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (std::string(c.machine) + ".json")));
        description["controllers"][0]["bmic"]["faults"].push_back(
            {{"opcode", c.opcode}, {"kind", "older"}, {"length", c.length}, {"times", 0}});
        const std::string name = std::string(c.machine) + "-older-" + c.opcode + ".json";
        std::ofstream(dir / name) << description.dump();
        for (const std::string& id : c.ids) {
            SCOPED_TRACE(name + " " + id);
            std::map<std::string, std::string> shown =
                ShownAttributes(vornSim("'" + (dir / name).string() + "' show '" + id + "' --json" + activate));
            for (const char* attribute : c.absent)
                EXPECT_EQ(shown.count(attribute), 0u) << attribute << " = " << shown[attribute];
            for (const auto& expected : c.shown) {
                EXPECT_EQ(shown.count(expected.first), 1u) << expected.first;
                if (shown.count(expected.first) && !expected.second.empty()) {
                    EXPECT_EQ(shown[expected.first].substr(0, expected.second.size()), expected.second)
                        << expected.first;
                }
            }
        }
    }
}

}  // namespace
