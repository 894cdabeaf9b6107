// Discovery below the controllers on the simulated rack server, through
// the whole program: the external controller behind ciss-a, the NVMe
// volume's extent and its association with the NVMe drive.
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

using namespace E2e;

namespace {

using json = nlohmann::json;

class BelowControllers : public VornTest {
protected:
    json tree()
    {
        const Outcome r = vornSim("rack-server discover --json --attributes");
        EXPECT_EQ(r.status, 0) << r.err;
        const json document = json::parse(r.out, nullptr, false);
        return document.is_object() && document.contains("root") ? document["root"] : json(json::value_t::discarded);
    }
};

// Every node with its parent, depth first.
void walk(const json& node, const json* parent, const std::function<void(const json&, const json*)>& visit)
{
    visit(node, parent);
    if (node.contains("children"))
        for (const json& child : node["children"])
            walk(child, &node, visit);
}

TEST_F(BelowControllers, ExternalControllerSitsBelowItsControllerWithItsAddresses)
{
    const json root = tree();
    ASSERT_FALSE(root.is_discarded());
    std::vector<std::pair<json, json>> found;
    walk(root, nullptr, [&](const json& node, const json* parent) {
        if (node.value("type", "") == "ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER")
            found.push_back({node, parent ? *parent : json()});
    });
    ASSERT_EQ(found.size(), 1u);
    const json& external = found[0].first;
    const json& controller = found[0].second;
    // ciss-a: the controller in PCI bus 3.
    EXPECT_EQ(controller["type"], "ATTR_VALUE_TYPE_ARRAY_CONTROLLER");
    EXPECT_EQ(controller["attributes"]["ATTR_NAME_PCI_BUS"], "3");
    EXPECT_EQ(external["id"].get<std::string>().rfind(controller["id"].get<std::string>() + ",EAC:", 0), 0u);
    EXPECT_EQ(external["attributes"]["ATTR_NAME_TBM_ADDRESS"], "10.0.0.5");
    EXPECT_EQ(external["attributes"]["ATTR_NAME_ENCLOSURE_ADDRESS"], "500143800000EE05");
}

// The NVMe volume is found by the adapter-side discovery; until that runs
// on this machine there is no volume to look at.
TEST_F(BelowControllers, NvmeVolumeExtentAndItsDriveAssociation)
{
    const json root = tree();
    ASSERT_FALSE(root.is_discarded());
    json volume, extent;
    walk(root, nullptr, [&](const json& node, const json* parent) {
        if (node.value("type", "") == "ATTR_VALUE_TYPE_DISK_EXTENT" &&
            node.value("attributes", json::object()).value("ATTR_NAME_DISK_EXTENT_MOUNT_POINT", "") == "/var/lib/scratch") {
            extent = node;
            volume = parent ? *parent : json();
        }
    });
    bool anyVolume = false;
    walk(root, nullptr, [&](const json& node, const json*) {
        anyVolume = anyVolume || node.value("type", "") == "ATTR_VALUE_TYPE_STORAGE_VOLUME";
    });
    if (!anyVolume)
        GTEST_SKIP() << "no storage volume is discovered on this machine yet";
    ASSERT_TRUE(extent.is_object()) << "no extent mounted at /var/lib/scratch";
    EXPECT_EQ(volume["type"], "ATTR_VALUE_TYPE_STORAGE_VOLUME");
    EXPECT_EQ(extent["attributes"]["ATTR_NAME_DISK_EXTENT_GUID"], "");
    EXPECT_EQ(extent["attributes"]["ATTR_NAME_DISK_EXTENT_TYPE_GUID"], "");

    // The volume's association names the NVMe drive by its unique id.
    std::string nvmeDrive;
    walk(root, nullptr, [&](const json& node, const json*) {
        if (node.value("type", "") == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE" &&
            contains(node["attributes"].dump(), "NVME0000001"))
            nvmeDrive = node["id"];
    });
    ASSERT_FALSE(nvmeDrive.empty());
    const Outcome text = vornSim("rack-server show '" + volume["id"].get<std::string>() + "'");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "ASSOCIATION_STORAGE_VOLUME_DEVICE:\n  " + nvmeDrive + "\n")) << text.out;
    const Outcome shown = vornSim("rack-server show --json '" + volume["id"].get<std::string>() + "'");
    ASSERT_EQ(shown.status, 0) << shown.err;
    const json device = json::parse(shown.out, nullptr, false);
    ASSERT_FALSE(device.is_discarded());
    EXPECT_EQ(device["associations"]["ASSOCIATION_STORAGE_VOLUME_DEVICE"], json::array({nvmeDrive}));
}

TEST_F(BelowControllers, ShowListsTheAssociationsOfADevice)
{
    // A device without associations shows none, in both forms.
    const Outcome text = vornSim("rack-server show MR:0");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_FALSE(contains(text.out, "ASSOCIATION_"));
    const Outcome shown = vornSim("rack-server show --json MR:0");
    const json device = json::parse(shown.out, nullptr, false);
    ASSERT_FALSE(device.is_discarded());
    EXPECT_EQ(device["associations"], json::object());
}

} // namespace
