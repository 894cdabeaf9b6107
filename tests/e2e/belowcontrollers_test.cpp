// Discovery below the controllers on the simulated rack server, through
// the whole program: the external controller behind ciss-a, the NVMe
// volume's extent and its association with the NVMe drive.
#include "machinejson.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <initializer_list>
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

// The value at a path of keys; null where a key is missing, so that a
// missing key fails a check instead of stopping the test program.
json field(const json& node, std::initializer_list<const char*> keys)
{
    const json* at = &node;
    for (const char* key : keys) {
        if (!at->is_object() || !at->contains(key))
            return json();
        at = &(*at)[key];
    }
    return *at;
}

// Every node with its parent, depth first.
void walk(const json& node, const json* parent, const std::function<void(const json&, const json*)>& visit)
{
    visit(node, parent);
    if (node.is_object() && node.contains("children") && node["children"].is_array())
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
    EXPECT_EQ(field(controller, {"type"}), "ATTR_VALUE_TYPE_ARRAY_CONTROLLER");
    EXPECT_EQ(field(controller, {"attributes", "ATTR_NAME_PCI_BUS"}), "3");
    EXPECT_EQ(external.value("id", "").rfind(controller.value("id", "?") + ",EAC:", 0), 0u);
    EXPECT_EQ(field(external, {"attributes", "ATTR_NAME_TBM_ADDRESS"}), "10.0.0.5");
    EXPECT_EQ(field(external, {"attributes", "ATTR_NAME_ENCLOSURE_ADDRESS"}), "500143800000EE05");
    // Its own identity, not that of a drive with the same number.
    EXPECT_EQ(field(external, {"attributes", "ATTR_NAME_VENDOR_ID"}), "VORNSIM ");
    EXPECT_EQ(field(external, {"attributes", "ATTR_NAME_PRODUCT_ID"}), "SIM EXT ARRAY   ");
}

// Two external controllers whose index and box index would run together
// into one text (index 16 box 0, index 1 box 60: "160") are two devices
// with two ids; the one whose box index is a single digit keeps the id it
// always had.
TEST_F(BelowControllers, ExternalControllersWhoseIndicesRunTogetherKeepTwoIds)
{
    const std::string machine = EditedMachine(dir / "externals.json", "rack-server", [](json& d) {
        for (json& controller : d["controllers"])
            if (controller.value("id", "") == "ciss-a")
                controller["physical"].push_back({{"lun", "0100003C00000000"}, {"type", 7}, {"vendor", "VORNSIM"},
                                                  {"product", "SIM EXT ARRAY"}, {"serial", "EXT0A0002"},
                                                  {"id", "ciss-a:external2"},
                                                  {"designators", {"01030008500143800000EA02"}}});
    });
    const Outcome r = vornSim(machine + " discover --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const json document = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(document.is_object() && document.contains("root")) << r.out;
    std::vector<std::string> ids;
    std::string controller;
    walk(document["root"], nullptr, [&](const json& node, const json* parent) {
        if (node.value("type", "") == "ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER") {
            ids.push_back(node.value("id", ""));
            controller = parent ? parent->value("id", "") : "";
        }
    });
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{controller + ",EAC:160", controller + ",EAC:1@60"})) << r.out;
}

// The NVMe volume is found by the adapter-side discovery.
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
    // Volumes lost from the discovery fail here, never pass unseen.
    ASSERT_TRUE(anyVolume) << "no storage volume is discovered on the rack server";
    ASSERT_TRUE(extent.is_object()) << "no extent mounted at /var/lib/scratch";
    ASSERT_EQ(field(volume, {"type"}), "ATTR_VALUE_TYPE_STORAGE_VOLUME");
    EXPECT_EQ(field(extent, {"attributes", "ATTR_NAME_DISK_EXTENT_GUID"}), "");
    EXPECT_EQ(field(extent, {"attributes", "ATTR_NAME_DISK_EXTENT_TYPE_GUID"}), "");
    const std::string volumeId = volume.value("id", "");
    ASSERT_FALSE(volumeId.empty());

    // The volume carries the namespace's identity as the kernel shows it:
    // the controller's model and serial and the namespace's EUI-64, which
    // is the drive's WWID from Identify Namespace.
    EXPECT_EQ(field(volume, {"attributes", "ATTR_NAME_VOLUME_MODEL"}), "SIM NVME 1.6TB");
    EXPECT_EQ(field(volume, {"attributes", "ATTR_NAME_VOLUME_SERIAL_NUMBER"}), "NVME0000001");
    EXPECT_EQ(field(volume, {"attributes", "ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER"}), "7E58000000A00001");

    // The volume's association names the NVMe drive.
    std::string nvmeDrive;
    walk(root, nullptr, [&](const json& node, const json*) {
        if (node.value("type", "") == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE" &&
            field(node, {"attributes", "ATTR_NAME_SERIAL_NUMBER"}) == "NVME0000001")
            nvmeDrive = node.value("id", "");
    });
    ASSERT_FALSE(nvmeDrive.empty());
    const Outcome text = vornSim("rack-server show '" + volumeId + "'");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "ASSOCIATION_STORAGE_VOLUME_DEVICE:\n  " + nvmeDrive + "\n")) << text.out;
    const Outcome shown = vornSim("rack-server show --json '" + volumeId + "'");
    ASSERT_EQ(shown.status, 0) << shown.err;
    const json device = json::parse(shown.out, nullptr, false);
    ASSERT_FALSE(device.is_discarded());
    EXPECT_EQ(field(device, {"associations", "ASSOCIATION_STORAGE_VOLUME_DEVICE"}), json::array({nvmeDrive}));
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
    EXPECT_EQ(field(device, {"associations"}), json::object());
}

} // namespace
