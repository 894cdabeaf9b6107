// The enclosures of hba-server as shipped, every one of them: each box of
// the array controller is an enclosure of its own (box 1, chassis "QX1",
// and box 11, chassis "QX", whose names run together into one text), and
// every read and the locate LED of every enclosure answer.
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class EnclosureBoxes : public VornTest {};

void collectEnclosures(const nlohmann::json& node, std::vector<nlohmann::json>& found)
{
    if (node.value("type", "") == "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE")
        found.push_back(node);
    for (const nlohmann::json& child : node["children"])
        collectEnclosures(child, found);
}

TEST_F(EnclosureBoxes, EveryBoxListedAndEveryEnclosureAnswers)
{
    const Outcome r = vornSim("hba-server discover --json --attributes");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<nlohmann::json> enclosures;
    collectEnclosures(nlohmann::json::parse(r.out)["root"], enclosures);

    // The controller's boxes, each with its own box number and serial.
    std::map<std::string, std::string> boxes;  // box index -> serial
    std::map<std::string, std::string> ids;    // box index -> id
    for (const nlohmann::json& e : enclosures) {
        const std::string id = e["id"];
        if (id.compare(0, 3, "AC:") != 0)
            continue;
        const std::string box = e["attributes"].value("ATTR_NAME_BOX_INDEX", "");
        EXPECT_EQ(boxes.count(box), 0u) << "box " << box << " twice";
        std::string serial = e["attributes"].value("ATTR_NAME_SERIAL_NUMBER", "");
        boxes[box] = serial.erase(serial.find_last_not_of(' ') + 1);
        ids[box] = id;
    }
    EXPECT_EQ(boxes, (std::map<std::string, std::string>{{"0", std::string("SER\x7F") + "0"}, {"1", "QX1"}, {"11", "QX"}}));
    // A box 0 to 9 keeps the name it always had; box 11 is told apart.
    EXPECT_EQ(ids["1"], "AC:2967214010,SE:QX110");
    EXPECT_EQ(ids["11"], "AC:2967214010,SE:QX@11.0");
    EXPECT_EQ(ids["0"].compare(0, 21, "AC:2967214010,SE:CHK_"), 0) << ids["0"];

    // Every enclosure of the machine (the adapter's too): each read it
    // offers, and its locate LED, with every operation run can activate
    // activated, answer.
    ASSERT_EQ(enclosures.size(), 5u) << r.out;
    for (const nlohmann::json& e : enclosures) {
        const std::string id = e["id"];
        SCOPED_TRACE(id);
        const Outcome declared = vornSim("hba-server operations '" + id + "' --json");
        ASSERT_EQ(declared.status, 0) << declared.err;
        std::string activate;
        const nlohmann::json declaredOps = nlohmann::json::parse(declared.out);
        for (const nlohmann::json& op : declaredOps["activated_by_run"])
            activate += " --activate " + op["name"].get<std::string>();
        const Outcome ops = vornSim("hba-server operations '" + id + "' --json" + activate);
        ASSERT_EQ(ops.status, 0) << ops.err;
        std::vector<std::string> runs;
        const nlohmann::json offered = nlohmann::json::parse(ops.out);
        for (const nlohmann::json& op : offered["operations"])
            if (op["kind"] == "read")
                runs.push_back(op["name"].get<std::string>());
            else if (op["name"] == "OPERATION_WRITE_DEVICE_BLINK")
                runs.push_back("OPERATION_WRITE_DEVICE_BLINK ATTR_NAME_BLINK_INTERVAL=60");
        if (id.compare(0, 3, "AC:") == 0)
            EXPECT_EQ(runs.size(), 2u) << ops.out;
        for (const std::string& run : runs) {
            const Outcome done = vornSim("hba-server run '" + id + "' " + run);
            EXPECT_EQ(done.status, 0) << run << "\n" << done.out << done.err;
            EXPECT_TRUE(contains(done.out, "Status: success")) << run << "\n" << done.out;
        }
    }
}

}  // namespace
