// A SAS adapter's status as the adapter reported it, wherever the tree is
// shown: a failed, offline or powered-off adapter is never shown OK, one
// whose status request did not answer is shown not read, carries the mark
// of a read that did not answer and makes the look incomplete, and a watch
// reports the change when the status changes.
#include "machinejson.h"
#include "vornrun.h"
#include "watchevents.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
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

        // A status not read is a read that did not answer: the look is
        // incomplete (exit status 3) and standard error names the adapter.
        const bool unread = c.status.is_null();
        const int exit = unread ? 3 : 0;
        const Outcome table = vornSim(m + " discover -o ID,TYPE,PCI,STATUS");
        EXPECT_EQ(table.status, exit) << table.err;
        EXPECT_EQ(contains(table.err, id + ": OPERATION_DISCOVER_HOST_BUS_ADAPTERS did not answer; what it reads is "
                                           "not shown this look"),
                  unread)
            << table.err;
        const std::string row = RowOf(table.out, id);
        EXPECT_TRUE(contains(row, kPci)) << table.out;
        EXPECT_TRUE(contains(row, c.word)) << row;
        EXPECT_EQ(contains(row, "a read did not answer"), unread) << row;

        const std::string mark = unread ? "ATTR_VALUE_NOT_ANSWERING_NOT_READ" : "";
        const Outcome json = vornSim(m + " show '" + id + "' --json");
        ASSERT_EQ(json.status, 0) << json.err;
        const nlohmann::json attributes = nlohmann::json::parse(json.out)["attributes"];
        EXPECT_EQ(attributes["ATTR_NAME_STATUS"], c.constant);
        EXPECT_EQ(attributes.value("ATTR_NAME_NOT_ANSWERING", ""), mark) << attributes.dump(2);

        const Outcome shown = vornSim(m + " show '" + id + "'");
        EXPECT_TRUE(contains(shown.out, c.word)) << shown.out;
        EXPECT_EQ(contains(shown.out, "did not answer this look: what it reads is not shown"), unread) << shown.out;

        const Outcome xml = vornSim(m + " discover --xml -o ID");
        ASSERT_EQ(xml.status, exit) << xml.err;
        const std::string dump = readFile(dir / "application.exe.xml");
        const std::string::size_type at = dump.find("ATTR_NAME_UNIQUE_ID=\"" + id + "\"");
        ASSERT_NE(at, std::string::npos);
        const std::string::size_type from = dump.rfind("<ATTR_VALUE_TYPE_HBA>", at);
        ASSERT_NE(from, std::string::npos);
        const std::string element = dump.substr(from, dump.find('>', at) - from);
        EXPECT_TRUE(contains(element, std::string("ATTR_NAME_STATUS=\"") + c.constant + "\"")) << element;
        EXPECT_EQ(contains(element, "ATTR_NAME_NOT_ANSWERING=\"" + mark + "\""), unread) << element;

        // A later look of one process: the same.
        std::ofstream(dir / "lines") << "show '" << id << "'\ndiscover\n";
        const Outcome later = vornSim(m + " batch '" + (dir / "lines").string() + "'");
        EXPECT_EQ(later.status, exit) << later.err;
        EXPECT_EQ(contains(later.err, id + ": OPERATION_DISCOVER_HOST_BUS_ADAPTERS did not answer"), unread)
            << later.err;
    }
}

// The adapter fails, or stops answering its status request, while a watch
// runs: each change of status is reported, and the mark of a read that did
// not answer comes and goes with the status not read.
TEST_F(SasAdapterStatus, AWatchReportsTheChange)
{
    const std::string shipped = EditedMachine(dir / "shipped.json", "rack-server", [](nlohmann::json&) {});
    const std::string id = adapterId(shipped);
    ASSERT_FALSE(id.empty());
    const nlohmann::json failed = {{"csmi_status", {{"adapter", "hba0"}, {"status", 2}}}};
    const nlohmann::json offline = {{"csmi_status", {{"adapter", "hba0"}, {"status", 3}}}};
    const nlohmann::json ok = {{"csmi_status", {{"adapter", "hba0"}, {"status", 1}}}};
    const nlohmann::json silent = {{"csmi_status", {{"adapter", "hba0"}, {"fails", true}}}};
    const std::string changed = "ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE";
    const auto status = [&](const char* from, const char* to) {
        return WatchEvent(changed, id, "ATTR_NAME_STATUS", from, to);
    };
    const auto mark = [&](const char* from, const char* to) {
        return WatchEvent(changed, id, "ATTR_NAME_NOT_ANSWERING", from, to);
    };
    const char* const notRead = "ATTR_VALUE_NOT_ANSWERING_NOT_READ";
    const struct {
        const char* name;
        nlohmann::json script;
        std::vector<WatchEvent> events;
    } cases[] = {
        {"failed, then offline", nlohmann::json::array({failed, offline}),
         {status("ATTR_VALUE_STATUS_OK", "ATTR_VALUE_STATUS_FAILED"),
          status("ATTR_VALUE_STATUS_FAILED", "ATTR_VALUE_STATUS_OFFLINE")}},
        {"not read, then OK again", nlohmann::json::array({silent, ok}),
         {status("ATTR_VALUE_STATUS_OK", "ATTR_VALUE_STATUS_NOT_READ"), mark("", notRead),
          status("ATTR_VALUE_STATUS_NOT_READ", "ATTR_VALUE_STATUS_OK"), mark(notRead, "")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path scripted = dir / "scripted.json";
        EditedMachine(scripted, "rack-server", [&c](nlohmann::json& d) { d["script"] = c.script; });
        const Outcome r = runProgram("timeout", dir, std::string("-s INT 240 '") + VORN_SIM_BIN +
                                                         "' --end-with-script '" + scripted.string() +
                                                         "' watch --interval 1 --json",
                                     dir / ".stderr");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<WatchEvent> events;
        for (const WatchEvent& e : parseWatchEvents(r.out))
            if (std::get<1>(e) == id)
                events.push_back(e);
        // Each change once; their order within a look is the watch's.
        std::vector<WatchEvent> expected = c.events;
        std::sort(events.begin(), events.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(events, expected) << r.out;
    }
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
