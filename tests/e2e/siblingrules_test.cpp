// Rules that two routes to the same device read alike, as a user meets
// them on a simulated machine: the status of an enclosure reads the same
// whether discovery alone builds it or the enclosure read fills it in; an
// enclosure is linked with the port its own port attribute names.
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace E2e;
using json = nlohmann::json;

const char* const READ_ENCLOSURE = "--activate OPERATION_READ_STORAGE_ENCLOSURE_INFO";

// The attributes of every device of `type` found, in tree order.
void collect(const json& node, const std::string& type, std::vector<json>& found)
{
    if (node.value("type", std::string()) == type)
        found.push_back(node["attributes"]);
    for (const json& child : node["children"])
        collect(child, type, found);
}

class SiblingRules : public VornTest {
protected:
    // A named machine with `change` applied to its description.
    fs::path machine(const std::string& name, const std::function<void(json&)>& change)
    {
        json description = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (name + ".json")));
        change(description);
        const fs::path path = dir / (name + "-changed.json");
        std::ofstream(path) << description.dump();
        return path;
    }

    std::vector<json> devices(const fs::path& machine, const std::string& type, const std::string& activate = "")
    {
        Outcome r = vornSim("'" + machine.string() + "' discover --json --attributes " + activate);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<json> found;
        if (r.status == 0)
            collect(json::parse(r.out)["root"], type, found);
        return found;
    }
};

// Controller B of the raid server reports one box; its alarm bytes are set
// here. A failed fan or a critical temperature makes the box critical on
// both routes, whatever else is only degraded.
TEST_F(SiblingRules, EnclosureStatusReadsAlikeInDiscoveryAndTheRead)
{
    const struct {
        const char* what;
        int alarm, temperature, valid;
        const char* status;
    } cases[] = {
        {"failed fan, degraded power supply", 0x09, 0x00, 0x0B, "ATTR_VALUE_STATUS_CRITICAL"},
        {"failed fan, temperature warning", 0x01, 0x01, 0x03, "ATTR_VALUE_STATUS_CRITICAL"},
        {"degraded fan, critical temperature", 0x10, 0x02, 0x03, "ATTR_VALUE_STATUS_CRITICAL"},
        {"temperature warning only", 0x00, 0x01, 0x03, "ATTR_VALUE_STATUS_DEGRADED"},
    };
    for (const auto& c : cases) {
        const fs::path described = machine("raid-server", [&](json& d) {
            for (json& controller : d["controllers"])
                for (json& reply : controller["bmic"]["replies"])
                    if (reply["opcode"] == 0x65 && reply["fields"].contains("alarmData"))
                        reply["fields"]["alarmData"] = {
                            {"bAlarmStatus", c.alarm}, {"bTempStatus", c.temperature}, {"bValidAlarmBits", c.valid}};
        });
        const std::vector<json> discovered = devices(described, "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE");
        const std::vector<json> read = devices(described, "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE", READ_ENCLOSURE);
        ASSERT_EQ(discovered.size(), 1u) << c.what;
        ASSERT_EQ(read.size(), 1u) << c.what;
        EXPECT_EQ(discovered[0].value("ATTR_NAME_STATUS", ""), c.status) << c.what;
        EXPECT_EQ(read[0].value("ATTR_NAME_STATUS", ""), c.status) << c.what;
        for (const char* name : {"ATTR_NAME_FAN_STATUS", "ATTR_NAME_POWER_SUPPLY_STATUS", "ATTR_NAME_TEMPERATURE_STATUS"})
            EXPECT_EQ(discovered[0].value(name, ""), read[0].value(name, "")) << c.what << ": " << name;
    }
}

// Controller A of the raid server with one box on its external port, whose
// long connector name is blank: the port is named by its short name "1E",
// the box's paths have no long names either, and the box reads port "1E".
// The enclosure is linked with that port and no other.
TEST_F(SiblingRules, EnclosureWithoutLongNamesIsLinkedWithThePortItReads)
{
    const fs::path described = machine("raid-server", [](json& d) {
        for (json& controller : d["controllers"]) {
            if (controller["id"] != "ciss-a")
                continue;
            json& replies = controller["bmic"]["replies"];
            for (json& reply : replies) {
                if (reply["opcode"] == 0x11)
                    reply["fields"]["bEnclosureCount"] = 1;
                if (reply["opcode"] == 0x66)
                    reply["fields"]["@1648"] = "        ";  // the external port's long name
            }
            replies.push_back({{"opcode", 0x65},
                               {"box", 0},
                               {"fields",
                                {{"bInquiryValid", 1}, {"bBayCount", 4}, {"sPhysicalPort", "1E"}, {"bActivePathNumber", 0}}}});
        }
    });
    const std::string activate = " --json --activate OPERATION_DISCOVER_PORTS"
                                 " --activate OPERATION_ASSOCIATION_STORAGE_ENCLOSURE_PORT";
    const Outcome port = vornSim("'" + described.string() + "' show 'AC:2967214010,Port:3'" + activate);
    ASSERT_EQ(port.status, 0) << port.err;
    EXPECT_EQ(json::parse(port.out)["attributes"].value("ATTR_NAME_PORT_NAME", ""), "1E");
    const Outcome enclosure = vornSim("'" + described.string() + "' show 'AC:2967214010,SE:AC:296721401000'" + activate);
    ASSERT_EQ(enclosure.status, 0) << enclosure.err;
    const json shown = json::parse(enclosure.out);
    EXPECT_EQ(shown["attributes"].value("ATTR_NAME_PORT", ""), "1E");
    EXPECT_EQ(shown["associations"].value("ASSOCIATION_STORAGE_ENCLOSURE_PORT", json::array()),
              json::array({"AC:2967214010,Port:3"}));
}

} // namespace
