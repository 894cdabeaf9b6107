// The host-bus-adapter side of discovery on the simulated hba-server,
// through the whole program: adapters, the drives behind them and their
// volumes, and the server discovery a re-enumeration never runs.
#include "machinejson.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class HbaServerTree : public VornTest {};

std::string crcText(const std::string& text)
{
    return std::to_string(crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

std::vector<nlohmann::json> childrenOfType(const nlohmann::json& node, const std::string& type)
{
    std::vector<nlohmann::json> found;
    for (const nlohmann::json& child : node["children"])
        if (child["type"] == type)
            found.push_back(child);
    return found;
}

std::vector<std::string> attributeOf(const std::vector<nlohmann::json>& nodes, const std::string& name)
{
    std::vector<std::string> values;
    for (const nlohmann::json& node : nodes)
        values.push_back(node["attributes"].value(name, std::string()));
    return values;
}

TEST_F(HbaServerTree, AdaptersWithTheirDrivesAndVolumes)
{
    Outcome r = vornSim("hba-server discover --json --attributes --activate OPERATION_DISCOVER_SEPS");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json tree = nlohmann::json::parse(r.out);
    // The array controller keeps its own enclosure processor, outside every
    // box; with the status of its information read, its enclosures are found.
    std::vector<nlohmann::json> controllers = childrenOfType(tree["root"], "ATTR_VALUE_TYPE_ARRAY_CONTROLLER");
    ASSERT_EQ(controllers.size(), 1u);
    std::vector<nlohmann::json> controllerSeps = childrenOfType(controllers[0], "ATTR_VALUE_TYPE_SEP");
    ASSERT_EQ(controllerSeps.size(), 1u);
    EXPECT_EQ(controllerSeps[0]["id"], controllers[0]["id"].get<std::string>() + ",S:16");
    EXPECT_EQ(controllerSeps[0]["attributes"]["ATTR_NAME_MARKETING_NAME"], "SEP");
    EXPECT_EQ(controllerSeps[0]["attributes"]["ATTR_NAME_PRODUCT_ID"], "ENCPROD-19      ");
    EXPECT_FALSE(childrenOfType(controllers[0], "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE").empty());

    std::vector<nlohmann::json> adapters = childrenOfType(tree["root"], "ATTR_VALUE_TYPE_HBA");
    ASSERT_EQ(adapters.size(), 3u) << r.out;

    // CSMI, then NVMe, then the AHCI host; identities from the node name or
    // the PCI location.
    const nlohmann::json& csmi = adapters[0];
    const nlohmann::json& nvme = adapters[1];
    const nlohmann::json& ahci = adapters[2];
    EXPECT_EQ(csmi["attributes"]["ATTR_NAME_MARKETING_NAME"], "VORN Sim H11 Host Bus Adapter");
    EXPECT_EQ(csmi["attributes"]["ATTR_NAME_HBA_NAME"], "ATTR_VALUE_HBA_NAME_MODEL_1");
    EXPECT_EQ(csmi["id"], "HBA:" + crcText(csmi["attributes"]["ATTR_NAME_DEVICE_NODE_NAME"].get<std::string>()));
    EXPECT_EQ(nvme["attributes"]["ATTR_NAME_ADAPTER_TYPE"], "ATTR_VALUE_ADAPTER_TYPE_NVME");
    EXPECT_EQ(ahci["id"], "HBA:0_0_31_2");

    // The CSMI adapter keeps the direct drive and E3's; E1's and E2's
    // drives belong to their enclosures.
    std::vector<nlohmann::json> csmiDrives = childrenOfType(csmi, "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE");
    EXPECT_EQ(attributeOf(csmiDrives, "ATTR_NAME_SERIAL_NUMBER"), (std::vector<std::string>{"CSMIDIRECT", "E3DISK0"}));
    for (const nlohmann::json& drive : csmiDrives)
        EXPECT_EQ(drive["id"].get<std::string>().compare(0, 8, "NONVLPD:"), 0) << drive["id"];

    // E1 (box 1) then E2 (box 2) below it, each with its drives; the
    // identity is the adapter's, ",SE:" and the processor's SAS address.
    std::vector<nlohmann::json> enclosures = childrenOfType(csmi, "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE");
    ASSERT_EQ(enclosures.size(), 2u);
    EXPECT_EQ(enclosures[0]["id"], csmi["id"].get<std::string>() + ",SE:500605B0001E103E");
    EXPECT_EQ(enclosures[1]["id"], csmi["id"].get<std::string>() + ",SE:500605B0001E203E");
    EXPECT_EQ(attributeOf(enclosures, "ATTR_NAME_BOX"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(attributeOf(enclosures, "ATTR_NAME_MARKETING_NAME"), (std::vector<std::string>{"ENCMODEL-09", "ENCMODEL-05"}));
    EXPECT_EQ(attributeOf(childrenOfType(enclosures[0], "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE"),
                          "ATTR_NAME_SERIAL_NUMBER"),
              (std::vector<std::string>{"E1DISK0", "E1SATA1"}));
    EXPECT_EQ(attributeOf(childrenOfType(enclosures[1], "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE"),
                          "ATTR_NAME_SERIAL_NUMBER"),
              (std::vector<std::string>{"E2DISK0"}));

    // Each enclosure holds its processor, known by its SAS address; E1's
    // reports its configuration page's revision.
    const char* const processors[] = {"500605B0001E103E", "500605B0001E203E"};
    for (std::size_t i = 0; i < 2; ++i) {
        std::vector<nlohmann::json> seps = childrenOfType(enclosures[i], "ATTR_VALUE_TYPE_SEP");
        ASSERT_EQ(seps.size(), 1u) << i;
        EXPECT_EQ(seps[0]["id"], csmi["id"].get<std::string>() + ",S:" + processors[i]);
        EXPECT_FALSE(seps[0]["attributes"].contains("ATTR_NAME_MARKETING_NAME"));
    }
    EXPECT_EQ(childrenOfType(enclosures[0], "ATTR_VALUE_TYPE_SEP")[0]["attributes"]["ATTR_NAME_SEP_VERSION"], "(1) 0102");

    std::vector<nlohmann::json> nvmeDrives = childrenOfType(nvme, "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE");
    ASSERT_EQ(nvmeDrives.size(), 1u);
    const nlohmann::json& flash = nvmeDrives[0]["attributes"];
    EXPECT_EQ(flash["ATTR_NAME_INTERFACE"], "ATTR_VALUE_INTERFACE_NVME_SSD_4K");
    EXPECT_EQ(flash["ATTR_NAME_BLOCK_SIZE"], "4096");
    EXPECT_EQ(flash["ATTR_NAME_NVME_FW_SLOT_COUNT"], "7");
    EXPECT_EQ(flash["ATTR_NAME_NVME_FW_SLOT_1_READ_ONLY"], "ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_FALSE");

    std::vector<nlohmann::json> sataDrives = childrenOfType(ahci, "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE");
    ASSERT_EQ(sataDrives.size(), 1u);
    EXPECT_EQ(sataDrives[0]["attributes"]["ATTR_NAME_FIRMWARE_REVISION"], "FW01");

    // One volume each for the NVMe and AHCI adapters, with geometry.
    for (const nlohmann::json* adapter : {&nvme, &ahci}) {
        std::vector<nlohmann::json> volumes = childrenOfType(*adapter, "ATTR_VALUE_TYPE_STORAGE_VOLUME");
        ASSERT_EQ(volumes.size(), 1u) << (*adapter)["id"];
        EXPECT_TRUE(volumes[0]["attributes"].contains("ATTR_NAME_USEABLE_BYTES")) << (*adapter)["id"];
        EXPECT_EQ(volumes[0]["id"].get<std::string>().compare(0, (*adapter)["id"].get<std::string>().size() + 4,
                                                              (*adapter)["id"].get<std::string>() + ",SV:"),
                  0);
    }
    EXPECT_EQ(childrenOfType(nvme, "ATTR_VALUE_TYPE_STORAGE_VOLUME")[0]["attributes"]["ATTR_NAME_BLOCK_SIZE"], "4096");
}

TEST_F(HbaServerTree, ServerDiscoveryIsNeverOfferedToTheRoot)
{
    Outcome r = vornSim("hba-server operations MR:0 --activate OPERATION_DISCOVER_SERVER");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("OPERATION_DISCOVER_SERVER  ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_UNSUPPORTED"),
              std::string::npos)
        << r.out;
}

// SCSI hosts without a PCI function (scsi_debug's, for one) have no node
// and the all-zero PCI location: each is still an adapter of its own, told
// apart by its host name (a host alone keeps the identity it always had).
// Their disks stay unlisted: non-array drive discovery refuses adapters
// without subsystem id.
TEST_F(HbaServerTree, ScsiHostsWithoutPciFunctionAreAdaptersOfTheirOwn)
{
    const std::string machine = R"({
      "name": "pseudo-hosts",
      "hosts": [
        {"host": 2, "proc_name": "scsi_debug", "platform": "pseudo_0/adapter0", "devices": [
          {"address": "2:0:0:0", "type": 0, "vendor": "Linux", "product": "scsi_debug", "serial": "PSEUDO0",
           "sg": 0, "block": {"name": "sda", "size": 32768}}]},
        {"host": 3, "proc_name": "other_pseudo", "platform": "pseudo_0/adapter1", "devices": [
          {"address": "3:0:0:0", "type": 0, "vendor": "Linux", "product": "scsi_debug", "serial": "PSEUDO1",
           "sg": 1, "block": {"name": "sdb", "size": 32768}}]},
        {"host": 4, "proc_name": "third_pseudo", "platform": "pseudo_0/adapter2"}
      ]
    })";
    std::ofstream(dir / "pseudo.json") << machine;
    Outcome r = vornSim("pseudo.json discover --json --attributes");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json tree = nlohmann::json::parse(r.out);
    const std::vector<nlohmann::json> adapters = childrenOfType(tree["root"], "ATTR_VALUE_TYPE_HBA");
    ASSERT_EQ(adapters.size(), 3u) << r.out;
    std::map<std::string, std::string> names;
    for (const nlohmann::json& adapter : adapters) {
        names[adapter["id"]] = adapter["attributes"]["ATTR_NAME_MARKETING_NAME"];
        EXPECT_TRUE(childrenOfType(adapter, "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE").empty());
    }
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"HBA:0_0_0_0:host2", "scsi_debug"},
                                                         {"HBA:0_0_0_0:host3", "other_pseudo"},
                                                         {"HBA:0_0_0_0:host4", "third_pseudo"}}));

    // Alone, such a host keeps its identity.
    std::ofstream(dir / "alone.json")
        << R"({"name": "alone", "hosts": [{"host": 2, "proc_name": "scsi_debug", "platform": "pseudo_0/adapter0"}]})";
    r = vornSim("alone.json discover --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<nlohmann::json> alone =
        childrenOfType(nlohmann::json::parse(r.out)["root"], "ATTR_VALUE_TYPE_HBA");
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0]["id"], "HBA:0_0_0_0");
}

// A disk of a plain adapter whose size could not be read shows no size: not
// 0 blocks of 512 bytes, nor a marketing size made of them. Its identity
// stays, and the disk beside it keeps its own size.
TEST_F(HbaServerTree, ADiskWhoseCapacityReadFailsShowsNoSize)
{
    struct Case {
        const char* what;
        const char* opcode;   // the READ CAPACITY that fails
        long long blocks;     // the disk's size; 0 keeps the description's
    } cases[] = {
        {"READ CAPACITY(10)", "0x25", 0},
        {"READ CAPACITY(16) of a disk too large for (10)", "0x9E", 5000000000LL},
    };
    for (const Case& c : cases) {
        nlohmann::json description =
            nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "plain-server.json"));
        ForEachObject(description, [&](nlohmann::json& node) {
            if (c.blocks != 0 && node.value("id", "") == "plain:sas0")
                node["blocks"] = c.blocks;
        });
        ASSERT_TRUE(AddNthFault(description, "plain:sas0",
                                {{"opcode", c.opcode}, {"nth", 1}, {"sense", {5, 0x20, 0}}}));
        std::ofstream(dir / "machine.json") << description.dump();
        const Outcome r = vornSim("machine.json discover --json --attributes");
        ASSERT_EQ(r.status, 0) << r.err;
        nlohmann::json tree = nlohmann::json::parse(r.out);
        std::map<std::string, nlohmann::json> drives;
        ForEachObject(tree, [&](nlohmann::json& node) {
            if (node.value("type", "") == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE")
                drives[node["attributes"].value("ATTR_NAME_SERIAL_NUMBER", "")] = node["attributes"];
        });
        ASSERT_EQ(drives.count("PLAINSAS0"), 1u) << c.what;
        const nlohmann::json& unread = drives["PLAINSAS0"];
        for (const char* name : {"ATTR_NAME_TOTAL_BLOCKS", "ATTR_NAME_TOTAL_KB", "ATTR_NAME_BLOCK_SIZE",
                                 "ATTR_NAME_MARKETING_BLOCKS"})
            EXPECT_FALSE(unread.contains(name)) << c.what << ": " << name << " " << unread.value(name, "");
        EXPECT_EQ(unread.value("ATTR_NAME_INTERFACE", ""), "ATTR_VALUE_INTERFACE_SAS") << c.what;
        ASSERT_EQ(drives.count("PLAINSAS1"), 1u) << c.what;
        EXPECT_EQ(drives["PLAINSAS1"].value("ATTR_NAME_TOTAL_BLOCKS", ""), "1172123568") << c.what;
    }
}

}  // namespace

namespace {

class VpdRefused : public VornTest {};

// A SATA disk of an AHCI adapter that refuses every INQUIRY (its vital
// product data among them) still answers IDENTIFY: its volume is listed
// with the ATA bus, below its drive, read through the ATA commands its
// node takes; the look is whole.
TEST_F(VpdRefused, AnAhciDiskThatRefusesVitalProductDataKeepsItsVolumeAndDrive)
{
    const struct {
        const char* machine;
        const char* disk;
        const char* node;
    } rows[] = {{"hba-server", "ahci:sata0", "/dev/sdc"}, {"rack-server", "boot-ssd", "/dev/sdf"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.machine);
        const std::string machine =
            EditedMachine(dir / (std::string(row.machine) + ".json"), row.machine, [&](nlohmann::json& d) {
                ASSERT_TRUE(AddNthFault(d, row.disk, {{"opcode", "0x12"}, {"nth", 0}, {"sense", {5, 0x24, 0}}}));
            });
        const Outcome r = vornSim(machine + " discover --json --attributes");
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json tree = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_FALSE(tree.is_discarded()) << r.out;
        std::string bus, drive;
        std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
            const nlohmann::json attributes = node.value("attributes", nlohmann::json::object());
            if (node.value("type", "") == "ATTR_VALUE_TYPE_STORAGE_VOLUME" &&
                attributes.value("ATTR_NAME_DRIVE_ACCESS_NAME", "") == row.node)
                bus = attributes.value("ATTR_NAME_VOLUME_BUS_TYPE", "?");
            if (node.value("type", "") == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE" &&
                attributes.value("ATTR_NAME_DEVICE_NODE_NAME", "") == row.node)
                drive = node.value("id", "");
            for (const nlohmann::json& child : node.value("children", nlohmann::json::array()))
                walk(child);
        };
        walk(tree["root"]);
        EXPECT_EQ(bus, "ATTR_VALUE_VOLUME_BUS_TYPE_ATA") << r.out;
        EXPECT_FALSE(drive.empty()) << r.out;
    }
}

}  // namespace
