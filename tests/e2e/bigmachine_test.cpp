// Discovery of the big simulated machine through the whole program: every
// array-controller drive under its enclosure's drive cage, every enclosure
// with its processor, every logical drive in its array with its OS volume,
// the CSMI adapters' drives in their expanders' enclosures, the NVMe drives.
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace E2e;

namespace {

using json = nlohmann::json;

class BigMachine : public VornTest {};

std::vector<json> childrenOfType(const json& node, const std::string& type)
{
    std::vector<json> found;
    for (const json& child : node.value("children", json::array()))
        if (child["type"] == type)
            found.push_back(child);
    return found;
}

std::string attribute(const json& node, const std::string& name)
{
    return node["attributes"].value(name, std::string());
}

TEST_F(BigMachine, DiscoveryPlacesEveryDevice)
{
    Outcome r = vornSim("big discover --json --attributes --activate OPERATION_DISCOVER_SEPS");
    ASSERT_EQ(r.status, 0) << r.err;
    // As on every other machine (KernelLimits): no command of the look
    // timed out on a slow device, none left while a signal could interrupt
    // it.
    EXPECT_FALSE(contains(r.err, "timed out")) << r.err;
    EXPECT_FALSE(contains(r.err, "while a signal could interrupt them")) << r.err;
    const json tree = json::parse(r.out);
    const json& root = tree["root"];

    std::set<std::string> wwids;
    std::size_t arrayDrives = 0;

    const std::vector<json> controllers = childrenOfType(root, "ATTR_VALUE_TYPE_ARRAY_CONTROLLER");
    ASSERT_EQ(controllers.size(), 4u);
    for (const json& controller : controllers) {
        SCOPED_TRACE(controller["id"].get<std::string>());
        // Drives live in their enclosures only: 8 enclosures, each with its
        // processor and one drive cage of 30 bays (the last two 29 drives).
        EXPECT_TRUE(childrenOfType(controller, "ATTR_VALUE_TYPE_PHYSICAL_DRIVE").empty());
        const std::vector<json> enclosures = childrenOfType(controller, "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE");
        ASSERT_EQ(enclosures.size(), 8u);
        std::multiset<std::size_t> drivesPerCage;
        for (const json& enclosure : enclosures) {
            const std::string box = attribute(enclosure, "ATTR_NAME_BOX_INDEX");
            const std::vector<json> seps = childrenOfType(enclosure, "ATTR_VALUE_TYPE_SEP");
            ASSERT_EQ(seps.size(), 1u) << enclosure["id"];
            EXPECT_EQ(attribute(seps[0], "ATTR_NAME_BOX"), box);
            const std::vector<json> cages = childrenOfType(enclosure, "ATTR_VALUE_TYPE_DRIVE_CAGE");
            ASSERT_EQ(cages.size(), 1u) << enclosure["id"];
            const std::vector<json> drives = childrenOfType(cages[0], "ATTR_VALUE_TYPE_PHYSICAL_DRIVE");
            drivesPerCage.insert(drives.size());
            for (const json& drive : drives) {
                EXPECT_EQ(attribute(drive, "ATTR_NAME_BOX"), box) << drive["id"];
                wwids.insert(attribute(drive, "ATTR_NAME_WWID"));
            }
            arrayDrives += drives.size();
        }
        EXPECT_EQ(drivesPerCage, (std::multiset<std::size_t>{29, 29, 30, 30, 30, 30, 30, 30}));

        // 16 arrays of two logical drives; each logical drive's OS volume
        // (sda.., past sdz sdaa..) is one of the controller's volumes.
        std::set<std::string> volumes;
        for (const json& volume : childrenOfType(controller, "ATTR_VALUE_TYPE_STORAGE_VOLUME"))
            volumes.insert(attribute(volume, "ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER"));
        EXPECT_EQ(volumes.size(), 32u);
        const std::vector<json> arrays = childrenOfType(controller, "ATTR_VALUE_TYPE_ARRAY");
        ASSERT_EQ(arrays.size(), 16u);
        for (const json& array : arrays) {
            const std::vector<json> logicalDrives = childrenOfType(array, "ATTR_VALUE_TYPE_LOGICAL_DRIVE");
            ASSERT_EQ(logicalDrives.size(), 2u) << array["id"];
            for (const json& logical : logicalDrives)
                EXPECT_EQ(volumes.count(attribute(logical, "ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER")), 1u) << logical["id"];
        }
    }
    EXPECT_EQ(arrayDrives, 952u);

    // Two CSMI adapters, each with two enclosures (one an expander, the
    // second cascaded below it) of 24 drives and a processor; eight NVMe
    // drives, each its own adapter with its namespace's volume.
    std::size_t adapterDrives = 0, expanderEnclosures = 0, nvmeDrives = 0;
    for (const json& adapter : childrenOfType(root, "ATTR_VALUE_TYPE_HBA")) {
        const std::string kind = attribute(adapter, "ATTR_NAME_ADAPTER_TYPE");
        if (kind == "ATTR_VALUE_ADAPTER_TYPE_NVME") {
            const std::vector<json> drives = childrenOfType(adapter, "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE");
            nvmeDrives += drives.size();
            EXPECT_EQ(drives.size(), 1u) << adapter["id"];
            EXPECT_EQ(childrenOfType(adapter, "ATTR_VALUE_TYPE_STORAGE_VOLUME").size(), 1u) << adapter["id"];
            continue;
        }
        if (kind != "ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA")
            continue;
        EXPECT_TRUE(childrenOfType(adapter, "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE").empty()) << adapter["id"];
        for (const json& enclosure : childrenOfType(adapter, "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE")) {
            ++expanderEnclosures;
            EXPECT_EQ(childrenOfType(enclosure, "ATTR_VALUE_TYPE_SEP").size(), 1u) << enclosure["id"];
            const std::vector<json> drives = childrenOfType(enclosure, "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE");
            EXPECT_EQ(drives.size(), 24u) << enclosure["id"];
            for (const json& drive : drives)
                wwids.insert(attribute(drive, "ATTR_NAME_WWID"));
            adapterDrives += drives.size();
        }
    }
    EXPECT_EQ(expanderEnclosures, 4u);
    EXPECT_EQ(adapterDrives, 96u);
    EXPECT_EQ(nvmeDrives, 8u);
    // Every drive names itself apart from every other.
    EXPECT_EQ(wwids.size(), arrayDrives + adapterDrives);
}

}  // namespace
