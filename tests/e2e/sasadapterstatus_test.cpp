// A SAS adapter's status as the adapter reported it, wherever the tree is
// shown: a failed, offline or powered-off adapter is never shown OK, one
// whose status request did not answer is shown not read, and a watch
// reports the change when the status changes.
#include "machinejson.h"
#include "vornrun.h"
#include "watchevents.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

const char* const kPci = "0000:07:00.0";  // rack-server's adapter hba0

struct StatusCase {
    const char* name;
    nlohmann::json status;  // the adapter's "status", or null: its status request fails
    const char* constant;
    const char* word;
};

class SasAdapterStatus : public VornTest {
protected:
    std::string machine(const StatusCase& c)
    {
        return EditedMachine(dir / (std::string(c.name) + ".json"), "rack-server", [&c](nlohmann::json& d) {
            for (nlohmann::json& adapter : d["csmi"]["adapters"])
                if (adapter["id"] == "hba0") {
                    if (c.status.is_null())
                        adapter["status_fails"] = true;
                    else
                        adapter["status"] = c.status;
                }
        });
    }

    // The id of the adapter at kPci, from the table.
    std::string adapterId(const std::string& machine)
    {
        const Outcome r = vornSim(machine + " discover -o ID,PCI");
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line))
            if (contains(line, kPci)) {
                std::istringstream words(line);
                std::string id;
                words >> id;
                return id;
            }
        return std::string();
    }
};

const StatusCase kCases[] = {
    {"good", 1, "ATTR_VALUE_STATUS_OK", "OK"},
    {"failed", 2, "ATTR_VALUE_STATUS_FAILED", "failed"},
    {"offline", 3, "ATTR_VALUE_STATUS_OFFLINE", "offline"},
    {"poweroff", 4, "ATTR_VALUE_STATUS_POWEROFF", "powered off"},
    {"strange", 9, "ATTR_VALUE_STATUS_UNKNOWN", "unknown"},
    {"unread", nullptr, "ATTR_VALUE_STATUS_NOT_READ", "not read this look: the adapter did not answer its status request"},
};

TEST_F(SasAdapterStatus, ShownAsReportedInTableJsonShowAndXml)
{
    for (const StatusCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string m = machine(c);
        const std::string id = adapterId(m);
        ASSERT_EQ(id.compare(0, 4, "HBA:"), 0) << id;

        const Outcome table = vornSim(m + " discover -o ID,TYPE,PCI,STATUS");
        bool found = false;
        std::istringstream lines(table.out);
        std::string line;
        while (std::getline(lines, line))
            if (contains(line, kPci)) {
                found = true;
                EXPECT_EQ(line.substr(line.size() - std::string(c.word).size()), c.word) << line;
            }
        EXPECT_TRUE(found) << table.out;

        const Outcome json = vornSim(m + " show '" + id + "' --json");
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(nlohmann::json::parse(json.out)["attributes"]["ATTR_NAME_STATUS"], c.constant);

        const Outcome shown = vornSim(m + " show '" + id + "'");
        EXPECT_TRUE(contains(shown.out, c.word)) << shown.out;

        const Outcome xml = vornSim(m + " discover --xml -o ID");
        ASSERT_EQ(xml.status, 0) << xml.err;
        const std::string dump = readFile(dir / "application.exe.xml");
        const std::string::size_type at = dump.find("ATTR_NAME_UNIQUE_ID=\"" + id + "\"");
        ASSERT_NE(at, std::string::npos);
        const std::string::size_type from = dump.rfind("<ATTR_VALUE_TYPE_HBA>", at);
        ASSERT_NE(from, std::string::npos);
        EXPECT_TRUE(contains(dump.substr(from, at - from), std::string("ATTR_NAME_STATUS=\"") + c.constant + "\""))
            << dump.substr(from, at - from);
    }
}

// The adapter fails while a watch runs: the change of status is reported.
TEST_F(SasAdapterStatus, AWatchReportsTheChange)
{
    const std::string shipped = EditedMachine(dir / "shipped.json", "rack-server", [](nlohmann::json&) {});
    const std::string id = adapterId(shipped);
    ASSERT_FALSE(id.empty());
    const fs::path scripted = dir / "scripted.json";
    EditedMachine(scripted, "rack-server", [](nlohmann::json& d) {
        d["script"] = nlohmann::json::array({{{"csmi_status", {{"adapter", "hba0"}, {"status", 2}}}},
                                             {{"csmi_status", {{"adapter", "hba0"}, {"status", 3}}}}});
    });
    const Outcome r = runProgram("timeout", dir, std::string("-s INT 240 '") + VORN_SIM_BIN + "' --end-with-script '" +
                                                     scripted.string() + "' watch --interval 1 --json",
                                 dir / ".stderr");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<WatchEvent> statuses;
    for (const WatchEvent& e : parseWatchEvents(r.out))
        if (std::get<1>(e) == id)
            statuses.push_back(e);
    const std::string changed = "ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE";
    EXPECT_EQ(statuses, (std::vector<WatchEvent>{
                            WatchEvent(changed, id, "ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_OK", "ATTR_VALUE_STATUS_FAILED"),
                            WatchEvent(changed, id, "ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_FAILED",
                                       "ATTR_VALUE_STATUS_OFFLINE")}))
        << r.out;
}

// An enclosure-processor flash through an adapter is refused saying why:
// the adapter did not answer as OK (failed, or not told apart from another
// adapter), or no processor is listed below it; offered where one is.
TEST_F(SasAdapterStatus, AFlashThroughTheAdapterSaysWhyItIsRefused)
{
    const std::string failed = machine(kCases[1]);
    const std::string untold = EditedMachine(dir / "untold.json", "rack-server", [](nlohmann::json& d) {
        // hba2 beside hba0 at bus 7 in another PCI domain, nothing in sysfs
        // telling the two apart.
        for (nlohmann::json& function : d["pci"]) {
            if (function["address"] == "0001:40:00.0")
                function["address"] = "0001:07:00.0";
            if (function["address"] == "0000:07:00.0" || function["address"] == "0001:07:00.0")
                function.erase("hosts");
        }
        for (nlohmann::json& adapter : d["csmi"]["adapters"])
            if (adapter["id"] == "hba2")
                adapter["pci"] = "0001:07:00.0";
    });
    struct Case {
        const char* name;
        std::string machine, device, activate, reason, comment;
    };
    const std::string seps = " --activate OPERATION_DISCOVER_SEPS";
    const std::vector<Case> cases = {
        {"failed", failed, "", seps, "ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK",
         "The host bus adapter's status is ATTR_VALUE_STATUS_FAILED: nothing is sent through it"},
        {"not told apart", untold, "HBA:1_7_0_0", seps, "ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK",
         "The host bus adapter's status is ATTR_VALUE_STATUS_NOT_TOLD_APART: nothing is sent through it"},
        {"no processor listed", "rack-server", "", "", "ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE",
         "No enclosure processor is listed below the device"},
        {"offered", "rack-server", "", seps, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string device = c.device.empty() ? adapterId(c.machine) : c.device;
        const Outcome r = vornSim(c.machine + " operations '" + device +
                                  "' --json --activate OPERATION_WRITE_FLASH_SEP_FIRMWARE" + c.activate);
        const nlohmann::json ops = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(ops.is_object()) << r.out << r.err;
        nlohmann::json refusal;
        bool offered = false;
        for (const nlohmann::json& op : ops["unavailable"])
            if (op["name"] == "OPERATION_WRITE_FLASH_SEP_FIRMWARE")
                refusal = op;
        for (const nlohmann::json& op : ops["operations"])
            offered = offered || op["name"] == "OPERATION_WRITE_FLASH_SEP_FIRMWARE";
        EXPECT_EQ(offered, c.reason.empty()) << r.out;
        if (!c.reason.empty()) {
            EXPECT_EQ(refusal.value("reason", ""), c.reason) << r.out;
            EXPECT_EQ(refusal.value("comment", ""), c.comment) << r.out;
        }
    }
}

}  // namespace
