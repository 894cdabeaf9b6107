// The simulated machines look like real ones to a user comparing numbers:
// drive sizes match their model names, logical drives and their volumes
// agree with the RAID level, and every drive tells its own identity.
#include "shownattributes.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>

using namespace E2e;

namespace {

using json = nlohmann::json;

class SimulatedMachines : public VornTest {
protected:
    // Unique id -> SIZE in bytes, as the tree prints it.
    std::map<std::string, unsigned long long> sizes(const std::string& machine)
    {
        const Outcome r = vornSim(machine + " discover -o ID,SIZE --bytes");
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::string, unsigned long long> out;
        std::istringstream rows(r.out);
        std::string line;
        while (std::getline(rows, line)) {
            std::istringstream cells(line);
            std::string id, size;
            cells >> id >> size;
            if (!size.empty() && size.find_first_not_of("0123456789") == std::string::npos)
                out[id] = std::stoull(size);
        }
        return out;
    }

    // Every device of the tree with its attributes.
    std::vector<json> devices(const std::string& machine)
    {
        const Outcome r = vornSim(machine + " discover --json --attributes");
        EXPECT_EQ(r.status, 0) << r.err;
        const json document = json::parse(r.out, nullptr, false);
        std::vector<json> out;
        std::function<void(const json&)> walk = [&](const json& node) {
            out.push_back(node);
            if (node.contains("children"))
                for (const json& child : node["children"])
                    walk(child);
        };
        if (document.is_object() && document.contains("root"))
            walk(document["root"]);
        return out;
    }
};

std::string attribute(const json& device, const char* name)
{
    return device.contains("attributes") ? device["attributes"].value(name, "") : "";
}

// A drive named "SAS 600GB" holds about 600 decimal gigabytes, as real ones
// do; and every drive behind a controller or adapter tells its model and
// serial (a SATA drive through its page 83h, an AHCI drive without "ATA"
// glued to its model).
TEST_F(SimulatedMachines, DrivesHoldWhatTheirModelNamesSay)
{
    for (const std::string machine : {"rack-server", "raid-server"}) {
        SCOPED_TRACE(machine);
        const std::map<std::string, unsigned long long> size = sizes(machine);
        unsigned int checked = 0;
        for (const json& device : devices(machine)) {
            const std::string type = device.value("type", "");
            if (type != "ATTR_VALUE_TYPE_PHYSICAL_DRIVE" && type != "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE")
                continue;
            const std::string id = device.value("id", "");
            const std::string model = attribute(device, "ATTR_NAME_DRIVE_MODEL");
            EXPECT_NE(model.find_first_not_of(' '), std::string::npos) << id << " has no model";
            EXPECT_NE(attribute(device, "ATTR_NAME_SERIAL_NUMBER").find_first_not_of(' '), std::string::npos)
                << id << " has no serial";
            // "ATA" padded to 8 is an INQUIRY vendor field; "ATA " glued to a
            // model is not what a drive reports.
            EXPECT_FALSE(std::regex_search(model, std::regex("^ATA [^ ]"))) << id << ": '" << model << "'";
            std::smatch named;
            if (!std::regex_search(model, named, std::regex("([0-9.]+)(GB|TB)")))
                continue;
            const double marketed = std::stod(named[1]) * (named[2] == "TB" ? 1e12 : 1e9);
            ASSERT_TRUE(size.count(id)) << id;
            EXPECT_GE(size.at(id), marketed) << id << " " << model;
            EXPECT_LT(size.at(id), marketed * 1.02) << id << " " << model;
            ++checked;
        }
        EXPECT_GT(checked, 0u);
    }
}

// A logical drive holds what its RAID level leaves of its members' blocks,
// and the volume the system sees is that size.
TEST_F(SimulatedMachines, LogicalDrivesAgreeWithTheirRaidLevelAndTheirVolumes)
{
    const std::map<std::string, unsigned long long> size = sizes("raid-server");
    struct Case {
        const char* drive;
        const char* raid;
        unsigned int dataDrives;  // member drives' worth of usable blocks
        const char* volume;
    } cases[] = {
        {"AC:2967214010,LD:0", "ATTR_VALUE_RAID_10", 2, "AC:2967214010,SV:600508B1001C5E3A9F2D4C7B8A6E1A00/dev/sda"},
        {"AC:2967214010,LD:1", "ATTR_VALUE_RAID_5", 2, "AC:2967214010,SV:600508B1001C5E3A9F2D4C7B8A6E1A01/dev/sdb"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> a = ShownAttributes(vornSim(std::string("raid-server show '") + c.drive + "' --json"));
        EXPECT_EQ(a["ATTR_NAME_RAID"], c.raid) << c.drive;
        ASSERT_FALSE(a["ATTR_NAME_BLOCKS_PER_DRIVE"].empty()) << c.drive;
        const unsigned long long usable = std::stoull(a["ATTR_NAME_USEABLE_BLOCKS"]);
        EXPECT_EQ(usable, c.dataDrives * std::stoull(a["ATTR_NAME_BLOCKS_PER_DRIVE"])) << c.drive;
        EXPECT_GT(usable * 512, 100ULL << 30) << c.drive << ": a logical drive of a real size";
        ASSERT_TRUE(size.count(c.volume)) << c.volume;
        EXPECT_EQ(size.at(c.volume), usable * 512) << c.drive;
        EXPECT_EQ(size.at(c.drive), usable * 512) << c.drive;
    }
}

// A volume's model is the whole of what the kernel shows for the device:
// vendor, then every word of the model ("SIM SSD 480GB", not "SIM").
TEST_F(SimulatedMachines, VolumesShowTheirWholeModel)
{
    const std::map<std::string, std::string> expected = {
        {"HBA:0_0_31_2,SV:5001B44A1F2E3D4C/dev/sdf", "ATA     SIM SSD 480GB"},
        {"HBA:4166875301,SV:VSN_HBA0DISK0/dev/sde", "SIMDISK SAS 600GB"},
        {"AC:2967214010,SV:600508B1001C5E3A9F2D4C7B8A6E1F20/dev/sda", "VORNSIM LOGICAL VOLUME"},
    };
    unsigned int found = 0;
    for (const json& device : devices("rack-server")) {
        const auto it = expected.find(device.value("id", ""));
        if (it == expected.end())
            continue;
        EXPECT_EQ(attribute(device, "ATTR_NAME_VOLUME_MODEL"), it->second) << it->first;
        ++found;
    }
    EXPECT_EQ(found, expected.size());
}

}  // namespace

// Every controller command with data in goes out on the controller's sg
// node, which the kernel's sg driver refuses (EPERM) for a pass-through sent
// on a descriptor not opened read-write. The simulated kernel applies that
// rule to every node and request: each array controller still answers and
// lists everything behind it.
TEST_F(SimulatedMachines, ArrayControllersAnswerOnTheNodesTheKernelOpensForThem)
{
    const struct
    {
        const char* machine;
        std::size_t rows;
        int status;
    } cases[] = {// rack-server's rows include the disk behind its SAS adapter in PCI domain 0001.
                 // info-server's info-d fails its 66h: its listings are not
                 // shown, and the look says it is incomplete (exit 3).
                 {"raid-server", 45, 0}, {"rack-server", 46, 0}, {"info-server", 22, 3}, {"enclosure-server", 11, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        const Outcome r = vornSim(std::string(c.machine) + " discover -o ID,TYPE,STATUS");
        EXPECT_EQ(r.status, c.status) << r.err;
        std::istringstream rows(r.out);
        std::string line;
        std::size_t count = 0;
        std::getline(rows, line);   // the header
        while (std::getline(rows, line)) {
            ++count;
            // rack-server has one controller whose node is missing on purpose.
            if (line.find("FAC:") != std::string::npos) {
                EXPECT_TRUE(contains(line, "missing node")) << "a controller that did not answer: " << line;
            }
        }
        EXPECT_EQ(count, c.rows) << r.out;
    }
}

// rack-server's CISS controller lists an expander of its own (in no box):
// the expander discovery, once activated, shows it with what the
// controller's identify reports. An expander the controller places in a box
// belongs to that box's enclosure, not to the controller. The controller's
// generic node offers no SMP route, so the SMP pass-through is not offered.
TEST_F(SimulatedMachines, ControllerListsItsExpanderOnlyWhenItsDiscoveryIsActivated)
{
    const std::string activate = " --activate OPERATION_DISCOVER_EXPANDERS";
    const std::string expander = "AC:2967214010,E:5";
    EXPECT_FALSE(contains(vornSim("rack-server discover").out, expander));

    const Outcome listed = vornSim("rack-server show " + expander + " --json --attributes" + activate);
    EXPECT_EQ(listed.status, 0) << listed.err;
    json shown = json::parse(listed.out, nullptr, false);
    ASSERT_TRUE(shown.is_object()) << "no " << expander;
    EXPECT_EQ(shown.value("type", ""), "ATTR_VALUE_TYPE_EXPANDER");
    EXPECT_EQ(attribute(shown, "ATTR_NAME_VENDOR_ID"), "VORNSIM ");
    EXPECT_EQ(attribute(shown, "ATTR_NAME_PRODUCT_ID"), "SIM EXPANDER 12G");
    EXPECT_EQ(attribute(shown, "ATTR_NAME_FIRMWARE_REVISION"), "2.10    ");
    EXPECT_EQ(attribute(shown, "ATTR_NAME_WWID"), "50014380000A0B3F");
    EXPECT_EQ(attribute(shown, "ATTR_NAME_PORT"), "1I");
    EXPECT_EQ(attribute(shown, "ATTR_NAME_BOX"), "");

    const Outcome smp =
        vornSim("rack-server run " + expander + " OPERATION_SEND_SMP_COMMAND --smp 4000 --response 28 --yes" + activate);
    EXPECT_NE(smp.status, 0);
    EXPECT_TRUE(contains(smp.err, "ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE")) << smp.out << smp.err;

    json machine = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
    for (json& controller : machine["controllers"])
        if (controller.contains("physical"))
            for (json& entry : controller["physical"])
                if (entry.value("type", 0) == 5)
                    entry["box"] = 2;
    const fs::path boxed = dir / "boxed.json";
    std::ofstream(boxed) << machine.dump();
    const Outcome r = vornSim("'" + boxed.string() + "' discover" + activate);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.out, expander)) << r.out;
}
