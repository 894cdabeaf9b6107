// Array-controller discovery on the simulated rack server, through the
// whole program: which controllers appear below the root, their identities,
// what one of them shows, and which controller commands reached them.
#include "vornrun.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <vector>

using namespace E2e;

namespace {

// The identity of a controller from the fields of its adapter handle: the
// CRC-32 of a 256-byte zero-filled buffer holding slot ":" PCI location ":"
// base id.
std::string identity(const std::string& slot, const std::string& location, const std::string& baseId)
{
    const std::string text = slot + ":" + location + ":" + baseId;
    unsigned char buffer[256] = {};
    for (size_t i = 0; i < text.size() && i < 255; ++i)
        buffer[i] = static_cast<unsigned char>(text[i]);
    return std::to_string(crc32(0L, buffer, sizeof buffer));
}

std::string baseId(const std::string& bus)
{
    const unsigned int bridge = std::stoul(bus, nullptr, 16) & 0x1f;
    char device[8];
    std::snprintf(device, sizeof device, "%02x", bridge);
    return "/sys/devices/pci0000:00/0000:00:" + std::string(device) + ".0/0000:" + bus + ":00.0";
}

// rack-server's array functions that the controller table names, by sim
// controller id: operating-system layer's PCI location text and the unique
// id expected. The bsg-only one cannot be reached: a failed controller.
// The driver-less array function (0a:00.0) and the host without a PCI
// function are not listed as named controllers.
struct Expected {
    std::string simId, uniqueId, controllerName;
};

std::vector<Expected> expectedControllers()
{
    return {
        {"ciss-a", "AC:" + identity("UNKNOWN", "0000030000", baseId("03")), "ATTR_VALUE_CONTROLLER_NAME_MODEL_234"},
        {"ciss-bsg", "FAC:" + identity("UNKNOWN", "00000400.0", baseId("04")), "ATTR_VALUE_CONTROLLER_NAME_MODEL_257"},
        {"pqi-a", "AC:" + identity("UNKNOWN", "0000050000", baseId("05")), "ATTR_VALUE_CONTROLLER_NAME_MODEL_325"},
        {"aac-a", "AC:" + identity("UNKNOWN", "00000600.0", baseId("06")), "ATTR_NAME_CONTROLLER_NAME_MODEL_007"},
        {"cciss-a", "AC:" + identity("UNKNOWN", "00000B0000", baseId("0b")), "ATTR_VALUE_CONTROLLER_NAME_MODEL_235"},
    };
}

class ArrayControllers : public VornTest {};

TEST_F(ArrayControllers, DiscoverListsTheNamedControllersBelowTheRoot)
{
    const fs::path log = dir / "sim.log";
    Outcome r = vornSim("rack-server discover --json --attributes", log);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json tree = nlohmann::json::parse(r.out);
    std::map<std::string, nlohmann::json> below;
    // The adapters below the root are not this test's.
    for (const nlohmann::json& child : tree["root"]["children"])
        if (child["type"] != "ATTR_VALUE_TYPE_HBA")
            below[child["id"].get<std::string>()] = child;

    std::set<std::string> expectedIds;
    for (const Expected& e : expectedControllers()) {
        expectedIds.insert(e.uniqueId);
        ASSERT_EQ(below.count(e.uniqueId), 1u) << e.simId << " " << e.uniqueId << "\n" << r.out;
        const nlohmann::json& attributes = below[e.uniqueId]["attributes"];
        EXPECT_EQ(attributes["ATTR_NAME_CONTROLLER_NAME"], e.controllerName) << e.simId;
        EXPECT_EQ(attributes["ATTR_NAME_UNIQUE_ID"], e.uniqueId) << e.simId;
        if (e.simId == "ciss-bsg") {
            EXPECT_EQ(below[e.uniqueId]["type"], "ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER");
            EXPECT_EQ(attributes["ATTR_NAME_STATUS"], "ATTR_VALUE_STATUS_MISSING_NODE");
        } else {
            EXPECT_EQ(below[e.uniqueId]["type"], "ATTR_VALUE_TYPE_ARRAY_CONTROLLER") << e.simId;
        }
    }
    std::set<std::string> ids;
    for (const auto& entry : below)
        ids.insert(entry.first);
    EXPECT_EQ(ids, expectedIds);

    // Each healthy controller was identified first; the sense feature pages
    // were read twice by discovery (the information read takes the second
    // reply in the top-down pass and asks again in the bottom-up pass, after
    // its bus rescan) only by those that report them; nothing was sent to
    // the one without a usable node. (The discoveries below each controller
    // send their own commands after these.)
    std::map<std::string, std::vector<std::string>> opcodes;
    std::istringstream lines(readFile(log));
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
        ASSERT_NE(second, std::string::npos) << line;
        const std::string id = line.substr(0, tab);
        std::istringstream words(line.substr(second + 1));
        std::vector<std::string> cdb;
        for (std::string byte; words >> byte;)
            cdb.push_back(byte);
        // Identify and sense features; what discovery below the
        // controllers sends is not counted here.
        if (cdb.size() == 10 && cdb[0] == "26" && (cdb[6] == "11" || cdb[6] == "61"))
            opcodes[id].push_back(cdb[6]);
    }
    const std::map<std::string, std::vector<std::string>> expected = {
        {"ciss-a", {"11", "61", "61"}}, {"pqi-a", {"11", "61", "61"}}, {"aac-a", {"11"}}, {"cciss-a", {"11"}}};
    std::map<std::string, std::vector<std::string>> first;
    for (const auto& entry : opcodes) {
        const auto wanted = expected.find(entry.first);
        const size_t n = wanted == expected.end() ? entry.second.size() : wanted->second.size();
        first[entry.first].assign(entry.second.begin(), entry.second.begin() + std::min(n, entry.second.size()));
        // The information read asks for them again in the bottom-up pass.
        const std::ptrdiff_t byDiscovery =
            wanted == expected.end() ? 0 : std::count(wanted->second.begin(), wanted->second.end(), "61");
        EXPECT_EQ(std::count(entry.second.begin(), entry.second.end(), "61"), byDiscovery + (byDiscovery ? 1 : 0))
            << entry.first;
    }
    EXPECT_EQ(first, expected) << readFile(log);
}

TEST_F(ArrayControllers, ShowGivesDriverPciSlotIdsAndNames)
{
    const std::string id = expectedControllers()[0].uniqueId;
    Outcome r = vornSim("rack-server show " + id + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json shown = nlohmann::json::parse(r.out)["attributes"];
    const std::map<std::string, std::string> expected = {
        {"ATTR_NAME_DRIVER_NAME", "qvdrv01"},
        {"ATTR_NAME_DRIVER_SUPPORTS_JOSKARN", "ATTR_VALUE_DRIVER_SUPPORTS_JOSKARN_TRUE"},
        {"ATTR_NAME_BUS_TYPE", "ATTR_VALUE_BUS_TYPE_PCI"},
        {"ATTR_NAME_PCI_DOMAIN", "0"},
        {"ATTR_NAME_PCI_BUS", "3"},
        {"ATTR_NAME_PCI_DEVICE", "0"},
        {"ATTR_NAME_PCI_FUNCTION", "0"},
        // The controller's own report of its slot.
        {"ATTR_NAME_SLOT", "3"},
        {"ATTR_NAME_SUBSYSTEM_ID_HEX", "7E570011"},
        {"ATTR_NAME_SUBSYSTEM_ID", std::to_string(0x7E570011u)},
        {"ATTR_NAME_DEVICE_ID_HEX", "7E570001"},
        {"ATTR_NAME_DEVICE_ID", std::to_string(0x7E570001u)},
        {"ATTR_NAME_CONTROLLER_NAME", "ATTR_VALUE_CONTROLLER_NAME_MODEL_234"},
        {"ATTR_NAME_MARKETING_NAME", "VORN Sim Veldra S100i"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(shown.value(e.first, std::string("(absent)")), e.second) << e.first;
    EXPECT_TRUE(shown.contains("ATTR_NAME_DRIVER_VERSION"));
}

}  // namespace
