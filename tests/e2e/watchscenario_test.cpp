// `vorn watch` over a machine that changes between its looks: the events a
// whole scripted scenario gives are exactly the differences between a fresh
// discovery of the machine before it and one of the machine after it: each
// device added or removed once, each changed attribute with its old and new
// value, nothing for a device that did not change (a listing that fails for
// one look changes nothing else). A device behind the host bus adapter that
// does not answer is kept with a mark no fresh discovery holds; the tests
// that silence one add its mark's events to the differences.
#include "machinejson.h"
#include "vornrun.h"
#include "watchevents.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace E2e;
using json = nlohmann::json;

// One event as `watch --json` prints it, or as two discoveries imply it.
typedef std::tuple<std::string, std::string, std::string, std::string, std::string> Event;  // event, id, attribute, old, new

const std::string ADDED = "ATTR_VALUE_EVENT_QUALIFIER_NEW_DEVICE";
const std::string REMOVED = "ATTR_VALUE_EVENT_QUALIFIER_DELETED_DEVICE";
const std::string CHANGED = "ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE";

// id -> attributes, from `discover --json --attributes`.
void collect(const json& node, std::map<std::string, json>& devices)
{
    devices[node["id"].get<std::string>()] = node.contains("attributes") ? node["attributes"] : json::object();
    for (const json& child : node["children"])
        collect(child, devices);
}

std::string text(const json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

class WatchScenario : public VornTest {
protected:
    // A named machine with `change` applied to its description.
    fs::path machine(const std::string& name, const std::string& as, const std::function<void(json&)>& change)
    {
        json description = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (name + ".json")));
        change(description);
        const fs::path path = dir / (as + ".json");
        std::ofstream(path) << description.dump();
        return path;
    }

    // A fresh discovery of the machine; with `steps`, of the machine its
    // first `steps` scripted steps made (a step the description cannot say
    // otherwise, a drive pulled).
    std::map<std::string, json> discover(const fs::path& machine, std::size_t steps = 0)
    {
        std::string state;
        if (steps != 0) {
            const fs::path file = dir / "steps.state";
            std::ofstream(file) << json{{"script_steps", steps}}.dump();
            state = "--state '" + file.string() + "' ";
        }
        Outcome r = vornSim(state + "'" + machine.string() + "' discover --json --attributes");
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::string, json> devices;
        collect(json::parse(r.out)["root"], devices);
        return devices;
    }

    // Each device's parent in a fresh look of the machine.
    std::map<std::string, std::string> parentsOf(const fs::path& machine)
    {
        const Outcome r = vornSim("'" + machine.string() + "' discover --json");
        EXPECT_TRUE(r.status == 0 || r.status == 3) << r.err;
        std::map<std::string, std::string> parents;
        std::vector<json> open = {json::parse(r.out, nullptr, false)["root"]};
        while (!open.empty()) {
            const json node = open.back();
            open.pop_back();
            if (!node.is_object() || !node.contains("children"))
                continue;
            for (const json& child : node["children"]) {
                parents[child.value("id", "")] = node.value("id", "");
                open.push_back(child);
            }
        }
        return parents;
    }

    // The events that turn the first discovery into the second.
    static std::multiset<Event> differences(const std::map<std::string, json>& before,
                                            const std::map<std::string, json>& after)
    {
        std::multiset<Event> events;
        for (const auto& device : before) {
            auto now = after.find(device.first);
            if (now == after.end()) {
                events.insert(Event(REMOVED, device.first, "", "", ""));
                continue;
            }
            for (auto it = device.second.begin(); it != device.second.end(); ++it) {
                const std::string newValue = now->second.contains(it.key()) ? text(now->second[it.key()]) : "";
                if (text(it.value()) != newValue)
                    events.insert(Event(CHANGED, device.first, it.key(), text(it.value()), newValue));
            }
            for (auto it = now->second.begin(); it != now->second.end(); ++it)
                if (!device.second.contains(it.key()))
                    events.insert(Event(CHANGED, device.first, it.key(), "", text(it.value())));
        }
        for (const auto& device : after)
            if (!before.count(device.first))
                events.insert(Event(ADDED, device.first, "", "", ""));
        return events;
    }

    // Runs watch over every look of the machine's script and one look after
    // it (vorn-sim interrupts it then; a watch still running after a few
    // minutes is interrupted too); answers every event printed, in order.
    std::vector<Event> watch(const fs::path& machine)
    {
        Outcome r = runProgram("timeout", dir, std::string("-s INT 240 '") + VORN_SIM_BIN + "' --end-with-script '" +
                                                   machine.string() + "' watch --interval 1 --json",
                               dir / ".stderr");
        EXPECT_EQ(r.status, 0) << r.err;
        // The time of the look a silent device's values are from, and the
        // mark of a device one of whose listings failed, come and go with
        // the silence: the listing walk checks them; these scenarios the
        // silent device's own mark.
        // The devices below a silent one are marked with it: the mark of a
        // device whose id extends a marked device's is left to the listing
        // walk too.
        const std::vector<Event> all = parseWatchEvents(r.out);
        std::set<std::string> marked;
        // (Silent: marked as not answering, not as a listing that failed.)
        for (const Event& e : all)
            if (std::get<2>(e) == "ATTR_NAME_NOT_ANSWERING" && std::get<4>(e) == "ATTR_VALUE_NOT_ANSWERING_TRUE")
                marked.insert(std::get<1>(e));
        auto belowMarked = [&marked](const std::string& id) {
            for (std::size_t comma = id.rfind(','); comma != std::string::npos && comma != 0;
                 comma = id.rfind(',', comma - 1))
                if (marked.count(id.substr(0, comma)) != 0)
                    return true;
            return false;
        };
        std::vector<Event> events;
        for (const Event& e : all)
            if (std::get<2>(e) != "ATTR_NAME_VALUES_FROM" && std::get<3>(e) != "ATTR_VALUE_NOT_ANSWERING_LISTING" &&
                std::get<4>(e) != "ATTR_VALUE_NOT_ANSWERING_LISTING" &&
                !(std::get<2>(e) == "ATTR_NAME_NOT_ANSWERING" && belowMarked(std::get<1>(e))))
                events.push_back(e);
        return events;
    }
};

std::string describe(const std::multiset<Event>& events)
{
    std::string all;
    for (const Event& e : events)
        all += std::get<0>(e) + " " + std::get<1>(e) + " " + std::get<2>(e) + " " + std::get<3>(e) + " -> " +
               std::get<4>(e) + "\n";
    return all;
}

// The id a fresh discovery of the hba server gives the device that the
// machine file names `simId` (its enclosure, for an enclosure processor):
// the device that holds its serial number.
std::string idOf(const std::map<std::string, json>& devices, const std::string& simId)
{
    const json description = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "hba-server.json"));
    std::string serial;
    for (const json& device : description["csmi"]["adapters"][0]["devices"])
        if (device["id"] == simId)
            serial = device["serial"].get<std::string>();
    std::string id;
    for (const auto& device : devices)
        if (!serial.empty() && device.second.value("ATTR_NAME_SERIAL_NUMBER", "") == serial) {
            EXPECT_TRUE(id.empty()) << simId << " is held by " << id << " and " << device.first;
            id = device.first;
        }
    EXPECT_FALSE(id.empty()) << simId;
    return id;
}

// A device that does not answer is kept with the values of an earlier look
// and marked so; the mark goes when it answers again. No fresh discovery
// holds the mark, so a scenario that silences a device expects, beyond the
// differences between fresh discoveries, the mark coming on the look the
// device falls silent and, when the silence ends within the scenario, going.
std::multiset<Event> silenceMarks(const std::string& id, bool ends)
{
    const std::string name = "ATTR_NAME_NOT_ANSWERING";
    const std::string mark = "ATTR_VALUE_NOT_ANSWERING_TRUE";
    std::multiset<Event> events = {Event(CHANGED, id, name, "", mark)};
    if (ends)
        events.insert(Event(CHANGED, id, name, mark, ""));
    return events;
}

std::size_t count(const std::multiset<Event>& events, const std::string& kind, const std::string& idPart)
{
    std::size_t n = 0;
    for (const Event& e : events)
        n += std::get<0>(e) == kind && std::get<1>(e).find(idPart) != std::string::npos;
    return n;
}

// On the hba server: E1's SAS disk is swapped for a new one at another
// address, then nothing changes for one look, then E2's disk reports a new
// firmware revision.
TEST_F(WatchScenario, HbaServerDiskSwapAndNewFirmware)
{
    const json newDisk = {{"sas", "5000C50000E1000A"}, {"type", 0},           {"vendor", "SIMDISK"},
                          {"product", "SAS 2.4TB"},    {"revision", "E1A1"},  {"serial", "E1DISKNEW"},
                          {"wwn", "5000C50000E1000A"}, {"rotation", 10000},   {"id", "e1:new"}};
    auto addDisk = [&](json& d) { d["csmi"]["adapters"][0]["devices"].push_back(newDisk); };
    const fs::path before = machine("hba-server", "before", addDisk);
    const fs::path after = machine("hba-server", "after", [&](json& d) {
        addDisk(d);
        d["csmi"]["adapters"][0]["expanders"][0]["phys"][1]["sas"] = "5000C50000E1000A";
        for (json& device : d["csmi"]["adapters"][0]["devices"])
            if (device["id"] == "e2:disk0")
                device["revision"] = "E2X1";
    });
    const json steps = json::parse(R"([
        {"expander_phy": {"expander": "e1", "phy": 1, "sas": "5000C50000E1000A"}},
        [],
        {"disk_revision": {"disk": "e2:disk0", "revision": "E2X1"}},
        []])");
    const fs::path scripted = machine("hba-server", "scripted", [&](json& d) {
        addDisk(d);
        d["script"] = steps;
    });

    const std::multiset<Event> expected = differences(discover(before), discover(after));
    // The swap and the revision, nothing else.
    EXPECT_EQ(count(expected, REMOVED, ""), 1u) << describe(expected);
    EXPECT_EQ(count(expected, ADDED, ""), 1u) << describe(expected);
    bool revision = false;
    for (const Event& e : expected)
        revision = revision || (std::get<0>(e) == CHANGED && std::get<3>(e) == "E201" && std::get<4>(e) == "E2X1");
    EXPECT_TRUE(revision) << describe(expected);

    const std::vector<Event> seen = watch(scripted);
    // Every event is one of the scenario's differences, each once.
    EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(expected));
}

// A device of the hba server that answers nothing for one look, then E2's
// disk reports a new firmware revision: beyond the revision, only the silent
// device's mark comes and goes; it, its enclosure and their drives keep
// their values.
TEST_F(WatchScenario, HbaServerDeviceSilentForOneLook)
{
    const fs::path before = machine("hba-server", "before", [](json&) {});
    const fs::path after = machine("hba-server", "after", [](json& d) {
        for (json& device : d["csmi"]["adapters"][0]["devices"])
            if (device["id"] == "e2:disk0")
                device["revision"] = "E2X1";
    });
    const std::map<std::string, json> fresh = discover(before);
    const std::multiset<Event> revision = differences(fresh, discover(after));
    ASSERT_EQ(revision.size(), 1u) << describe(revision);
    // E1's enclosure processor, a disk behind it, and E3's disk, which hangs
    // below the adapter (E3 has no enclosure processor).
    for (const char* silent : {"e1:sep", "e1:disk0", "e3:disk0"}) {
        SCOPED_TRACE(silent);
        std::multiset<Event> expected = revision;
        const std::multiset<Event> marks = silenceMarks(idOf(fresh, silent), true);
        expected.insert(marks.begin(), marks.end());
        const json steps = json::array({json{{"disk_fault", {{"disk", silent}}}}, json::array(),
                                        json{{"disk_revision", {{"disk", "e2:disk0"}, {"revision", "E2X1"}}}},
                                        json::array()});
        const fs::path scripted = machine("hba-server", "scripted", [&](json& d) { d["script"] = steps; });
        const std::vector<Event> seen = watch(scripted);
        EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(expected));
    }
}

// A disk with an operating-system volume answers nothing for one look: the
// CSMI adapter's disk of the rack server (its volume on the SAS adapter's
// block node) and a plain SAS adapter's disk (the drive read through its
// volume's node). The drive and its volume keep their ids and values; only
// their marks come and go (a volume whose serial was not read is no other
// volume, and the drive is not removed and added again).
TEST_F(WatchScenario, ADiskWithAVolumeSilentForOneLook)
{
    const struct {
        const char* machine;
        const char* disk;
        const char* serial;
    } rows[] = {{"rack-server", "hba0:disk0", "HBA0DISK0"}, {"sas-server", "sas:disk1", "MPT3DISK1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.machine);
        const std::map<std::string, json> fresh = discover(machine(row.machine, "before", [](json&) {}));
        std::multiset<Event> expected;
        std::size_t holders = 0;
        for (const auto& device : fresh)
            if (device.second.value("ATTR_NAME_SERIAL_NUMBER", "") == row.serial ||
                device.second.value("ATTR_NAME_VOLUME_SERIAL_NUMBER", "") == row.serial) {
                ++holders;
                const std::multiset<Event> marks = silenceMarks(device.first, true);
                expected.insert(marks.begin(), marks.end());
            }
        // The drive and its volume.
        ASSERT_EQ(holders, 2u) << describe(expected);
        const json steps = json::array({json{{"disk_fault", {{"disk", row.disk}}}}, json::array(), json::array()});
        const fs::path scripted = machine(row.machine, "scripted", [&](json& d) { d["script"] = steps; });
        const std::vector<Event> seen = watch(scripted);
        EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(expected));
    }
}

// E1's SAS disk is pulled while E1's enclosure processor falls silent for
// good: the kept enclosure still lists the disk on every later look, yet the
// adapter no longer reaches it and it answers nothing, so it is removed
// (once), the enclosure is marked as not answering, and nothing else changes
// up to the last look.
TEST_F(WatchScenario, HbaServerDiskPulledBehindASilentEnclosure)
{
    const fs::path before = machine("hba-server", "before", [](json&) {});
    const fs::path after = machine("hba-server", "after", [](json& d) {
        d["csmi"]["adapters"][0]["expanders"][0]["phys"][1] = {{"attached", "none"}};
    });
    const std::map<std::string, json> fresh = discover(before);
    std::multiset<Event> expected = differences(fresh, discover(after));
    ASSERT_EQ(count(expected, REMOVED, ""), 1u) << describe(expected);
    const std::multiset<Event> marks = silenceMarks(idOf(fresh, "e1:sep"), false);
    expected.insert(marks.begin(), marks.end());
    const json steps = json::array({json::array({json{{"expander_phy", {{"expander", "e1"}, {"phy", 1}, {"sas", ""}}}},
                                                 json{{"disk_fault", {{"disk", "e1:sep"}, {"lasting", true}}}}}),
                                    json::array(), json::array()});
    const fs::path scripted = machine("hba-server", "scripted", [&](json& d) { d["script"] = steps; });
    const std::vector<Event> seen = watch(scripted);
    EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(expected));
}

// One device behind the CSMI adapter falls silent for good while, in the
// same look, a disk elsewhere on the adapter is pulled or a whole other
// enclosure is unplugged: what is no longer reached is removed (once), and
// the silent device, kept with its values and marked as not answering (its
// enclosure, for a processor), holds back nothing else.
TEST_F(WatchScenario, HbaServerSilentDeviceHoldsBackNoRemovalBesideIt)
{
    struct Change {
        const char* name;
        const char* expander;
        unsigned int phy;
    };
    // E3's disk hangs below the adapter; E2's enclosure sits behind E1.
    const Change pullE3Disk = {"E3's disk pulled", "e3", 0};
    const Change unplugE2 = {"enclosure E2 unplugged", "e1", 3};
    const std::vector<std::pair<const char*, Change>> cases = {
        {"e1:sep", pullE3Disk}, {"e1:disk0", pullE3Disk}, {"e1:sep", unplugE2},
        {"e3:disk0", unplugE2}, {"e1:sata1", unplugE2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + ", " + c.second.name);
        const fs::path before = machine("hba-server", "before", [](json&) {});
        const fs::path after = machine("hba-server", "after", [&](json& d) {
            for (json& expander : d["csmi"]["adapters"][0]["expanders"])
                if (expander["id"] == c.second.expander)
                    expander["phys"][c.second.phy] = {{"attached", "none"}};
        });
        const std::map<std::string, json> fresh = discover(before);
        std::multiset<Event> expected = differences(fresh, discover(after));
        ASSERT_GE(count(expected, REMOVED, ""), 1u) << describe(expected);
        const std::multiset<Event> marks = silenceMarks(idOf(fresh, c.first), false);
        expected.insert(marks.begin(), marks.end());
        const json steps = json::array(
            {json::array({json{{"expander_phy", {{"expander", c.second.expander}, {"phy", c.second.phy}, {"sas", ""}}}},
                          json{{"disk_fault", {{"disk", c.first}, {"lasting", true}}}}}),
             json::array(), json::array()});
        const fs::path scripted = machine("hba-server", "scripted", [&](json& d) { d["script"] = steps; });
        const std::vector<Event> seen = watch(scripted);
        EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(expected));
    }
}

// E1's SAS disk is moved to E2's free bay while E1's enclosure processor is
// silent for good, alone or with E3's disk pulled in the same look: the
// disk is listed once, at its new place (its old entry goes, the new one
// comes), never under both enclosures, and the pulled disk goes; the kept
// enclosure is marked as not answering.
TEST_F(WatchScenario, HbaServerDiskMovedOutOfASilentEnclosure)
{
    for (const bool pullE3Disk : {false, true}) {
        SCOPED_TRACE(pullE3Disk ? "and E3's disk pulled" : "alone");
        const fs::path before = machine("hba-server", "before", [](json&) {});
        const fs::path after = machine("hba-server", "after", [&](json& d) {
            json& expanders = d["csmi"]["adapters"][0]["expanders"];
            expanders[0]["phys"][1] = {{"attached", "none"}};
            expanders[1]["phys"][3] = {{"attached", "end"}, {"protocols", {"ssp"}}, {"sas", "5000C50000E10001"}};
            if (pullE3Disk)
                expanders[2]["phys"][0] = {{"attached", "none"}};
        });
        const std::map<std::string, json> fresh = discover(before);
        std::multiset<Event> expected = differences(fresh, discover(after));
        ASSERT_EQ(count(expected, REMOVED, ""), pullE3Disk ? 2u : 1u) << describe(expected);
        ASSERT_EQ(count(expected, ADDED, ""), 1u) << describe(expected);
        const std::multiset<Event> marks = silenceMarks(idOf(fresh, "e1:sep"), false);
        expected.insert(marks.begin(), marks.end());
        json steps = json::parse(R"([
            [{"expander_phy": {"expander": "e1", "phy": 1, "sas": ""}},
             {"expander_phy": {"expander": "e2", "phy": 3, "sas": "5000C50000E10001"}},
             {"disk_fault": {"disk": "e1:sep", "lasting": true}}],
            [], []])");
        if (pullE3Disk)
            steps[0].push_back(json{{"expander_phy", {{"expander", "e3"}, {"phy", 0}, {"sas", ""}}}});
        const fs::path scripted = machine("hba-server", "scripted", [&](json& d) { d["script"] = steps; });
        const std::vector<Event> seen = watch(scripted);
        EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(expected));
    }
}

// E1's enclosure processor is replaced by another one at another address,
// alone or in the same look in which a drive of that enclosure does not
// answer (for that look, or for good): the events are the differences
// between fresh discoveries before and after it (its enclosure goes and the
// new one comes), and E1's drives, which did not change, are neither
// deleted nor new: the silent one stands once in the tree, below the new
// enclosure, marked as not answering while it is silent.
TEST_F(WatchScenario, HbaServerEnclosureProcessorReplaced)
{
    const json newProcessor = {{"sas", "500605B0001E103F"}, {"type", 13},          {"vendor", "VORNSIM"},
                               {"product", "ENCPROD-24"},     {"revision", "0102"}, {"serial", "E1SEP0002"},
                               {"id", "e1:newsep"}};
    auto addProcessor = [&](json& d) { d["csmi"]["adapters"][0]["devices"].push_back(newProcessor); };
    const fs::path before = machine("hba-server", "before", addProcessor);
    const fs::path after = machine("hba-server", "after", [&](json& d) {
        addProcessor(d);
        d["csmi"]["adapters"][0]["expanders"][0]["phys"][0]["sas"] = "500605B0001E103F";
    });
    const std::map<std::string, json> fresh = discover(before);
    const std::multiset<Event> expected = differences(fresh, discover(after));
    // The old processor's enclosure goes, the new one's comes; nothing else
    // is deleted or new.
    EXPECT_EQ(count(expected, REMOVED, ""), 1u) << describe(expected);
    EXPECT_EQ(count(expected, REMOVED, ",SE:500605B0001E103E"), 1u) << describe(expected);
    EXPECT_EQ(count(expected, ADDED, ""), 1u) << describe(expected);
    EXPECT_EQ(count(expected, ADDED, ",SE:500605B0001E103F"), 1u) << describe(expected);
    const json swap = {{"expander_phy", {{"expander", "e1"}, {"phy", 0}, {"sas", "500605B0001E103F"}}}};
    const json silentForOneLook = {{"disk_fault", {{"disk", "e1:sata1"}}}};
    const json silentForGood = {{"disk_fault", {{"disk", "e1:sata1"}, {"lasting", true}}}};
    const std::string sata = idOf(fresh, "e1:sata1");
    const std::vector<std::pair<json, std::multiset<Event>>> rows = {
        {json::array({swap}), {}},
        {json::array({swap, silentForOneLook}), silenceMarks(sata, true)},
        {json::array({swap, silentForGood}), silenceMarks(sata, false)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first.dump());
        const fs::path scripted = machine("hba-server", "scripted", [&](json& d) {
            addProcessor(d);
            d["script"] = json::array({row.first, json::array(), json::array()});
        });
        std::multiset<Event> all = expected;
        all.insert(row.second.begin(), row.second.end());
        const std::vector<Event> seen = watch(scripted);
        EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(all));
    }
}

// A node busy for a moment on the rack server: the array controller's
// generic node held by another program for one look, the NVMe controller
// resetting for one look, or resetting for a while that vorn waits out, or
// the SAS adapter busy with another program's request through every retry
// for one look; the NVMe controller resetting from the middle of a look
// (adapter discovery opened its node, the drive's commands meet the reset).
// Nothing is removed or added: the controller or adapter
// that could not be read is kept with its drives, enclosures and volumes
// and marked as not answering (the NVMe controller's drive likewise, its
// adapter showing the reset that look), and the marks go when it answers
// again; a reset waited out gives no event at all.
TEST_F(WatchScenario, RackServerNodeBusyForAMoment)
{
    const std::string adapter = "HBA:2870009343", status = "ATTR_NAME_STATUS";
    const std::string ok = "ATTR_VALUE_STATUS_OK", resetting = "ATTR_VALUE_STATUS_RESETTING";
    std::multiset<Event> reset = silenceMarks("NONVLPD:3316001179", true);
    // The adapter read that look is not answered either: marked with it.
    const std::multiset<Event> adapterMarks = silenceMarks(adapter, true);
    reset.insert(adapterMarks.begin(), adapterMarks.end());
    // Met by the reset at the drive's first command, the adapter's own read
    // that look does not answer either: marked with its drive.
    std::multiset<Event> atCommand = silenceMarks("NONVLPD:3316001179", true);
    atCommand.insert(adapterMarks.begin(), adapterMarks.end());
    reset.insert(Event(CHANGED, adapter, status, ok, resetting));
    reset.insert(Event(CHANGED, adapter, status, resetting, ok));
    // A busy SAS adapter's drives are kept as it listed them, and marked
    // with it; their ids do not extend the adapter's.
    const std::map<std::string, std::string> parents = parentsOf(machine("rack-server", "plain", [](json&) {}));
    auto withDrivesBelow = [&parents](const std::string& silent) {
        std::multiset<Event> marks = silenceMarks(silent, true);
        for (const auto& device : parents) {
            bool below = false;
            for (auto up = parents.find(device.first); !below && up != parents.end(); up = parents.find(up->second))
                below = up->second == silent;
            if (below && device.first.compare(0, silent.size() + 1, silent + ",") != 0) {
                const std::multiset<Event> drive = silenceMarks(device.first, true);
                marks.insert(drive.begin(), drive.end());
            }
        }
        return marks;
    };
    const std::vector<std::pair<json, std::multiset<Event>>> rows = {
        {json::array({json{{"hold_node", {{"node", "/dev/sg3"}}}}, json{{"release_node", {{"node", "/dev/sg3"}}}},
                      json::array()}),
         silenceMarks("AC:355004446", true)},
        {json::array({json{{"nvme_reset", {{"nvme", "nvme0"}}}}, json::array(), json::array()}), reset},
        {json::array({json{{"nvme_reset", {{"nvme", "nvme0"}, {"ms", 3000}}}}, json::array()}), {}},
        // The reset begins after adapter discovery found the controller's
        // node open, at the drive's first command: the drive is kept,
        // marked, and its adapter keeps how its drives are read.
        {json::array({json{{"nvme_reset", {{"nvme", "nvme0"}, {"at", "command"}}}}, json::array(), json::array()}),
         atCommand},
        {json::array({json{{"nvme_reset", {{"nvme", "nvme0"}, {"at", "command"}, {"ms", 3000}}}}, json::array()}),
         {}},
        {json::array({json{{"adapter_busy", {{"adapter", "hba0"}, {"requests", 1000}}}},
                      json{{"adapter_busy", {{"adapter", "hba0"}, {"requests", 0}}}}, json::array()}),
         withDrivesBelow("HBA:4166875301")},
        // hba2 sits in PCI domain 0001: the same SAS adapter, busy or not.
        {json::array({json{{"adapter_busy", {{"adapter", "hba2"}, {"requests", 1000}}}},
                      json{{"adapter_busy", {{"adapter", "hba2"}, {"requests", 0}}}}, json::array()}),
         withDrivesBelow("HBA:374544777")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first.dump());
        const fs::path scripted = machine("rack-server", "scripted", [&](json& d) { d["script"] = row.first; });
        const std::vector<Event> seen = watch(scripted);
        EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(row.second));
    }
}

// The rack server's NVMe controller dies in a reset (the kernel leaves it
// dead, its node in place, every open refused as during a reset): the
// watch reports what fresh discoveries before and after tell apart (the
// adapter failed, its drive and volume gone), not the drive kept as not
// answering with the values of the look before.
TEST_F(WatchScenario, RackServerNvmeControllerDeadInAReset)
{
    const auto dead = [](json& node) {
        if (node.value("name", "") == "nvme0" && node.contains("namespaces"))
            node["dead"] = true;
    };
    const fs::path before = machine("rack-server", "before", [](json&) {});
    const fs::path after = machine("rack-server", "after", [&](json& d) { ForEachObject(d, dead); });
    const std::multiset<Event> expected = differences(discover(before), discover(after));
    EXPECT_GE(count(expected, CHANGED, "HBA:2870009343"), 1u) << describe(expected);
    EXPECT_GE(count(expected, REMOVED, ""), 1u) << describe(expected);
    const fs::path scripted = machine("rack-server", "scripted", [](json& d) {
        d["script"] = json::array({json{{"nvme_reset", {{"nvme", "nvme0"}, {"dead", true}}}}, json::array()});
    });
    const std::vector<Event> seen = watch(scripted);
    EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(expected));
}

// Logical drive 0 of the raid server rebuilds a drive: the reply that says
// so, as a scripted step.
json rebuildStep()
{
    return json{{"bmic_reply",
                 {{"controller", "ciss-a"}, {"opcode", "0x12"}, {"index", 0}, {"fields", {{"bUnitStatus", 5}}}}}};
}

class RaidWatchScenario : public WatchScenario {
protected:
    // The events of the rebuild: the differences between fresh discoveries
    // of the raid server before and after it.
    std::multiset<Event> rebuildEvents()
    {
        const fs::path before = machine("raid-server", "before", [](json&) {});
        const fs::path after = machine("raid-server", "after", [&](json& d) {
            json reply = rebuildStep()["bmic_reply"];
            reply.erase("controller");
            for (json& controller : d["controllers"])
                if (controller["id"] == "ciss-a")
                    controller["bmic"]["replies"].insert(controller["bmic"]["replies"].begin(), reply);
        });
        const std::multiset<Event> expected = differences(discover(before), discover(after));
        bool recovering = false;
        for (const Event& e : expected)
            recovering = recovering || (std::get<0>(e) == CHANGED && std::get<4>(e) == "ATTR_VALUE_STATUS_RECOVERING");
        EXPECT_TRUE(recovering) << describe(expected);
        EXPECT_EQ(count(expected, ADDED, "") + count(expected, REMOVED, ""), 0u) << describe(expected);
        return expected;
    }

    // Watches the raid server through `steps`, the rebuild last: the events
    // are the rebuild's, each once, and nothing for the steps before it.
    void expectOnlyTheRebuild(json steps, const std::multiset<Event>& also = std::multiset<Event>(),
                              bool marksAside = false)
    {
        steps.push_back(rebuildStep());
        steps.push_back(json::array());
        const fs::path scripted = machine("raid-server", "scripted", [&](json& d) { d["script"] = steps; });
        std::multiset<Event> expected = rebuildEvents();
        expected.insert(also.begin(), also.end());
        std::multiset<Event> seen;
        for (const Event& e : watch(scripted))
            if (!marksAside || std::get<2>(e) != "ATTR_NAME_NOT_ANSWERING")
                seen.insert(e);
        EXPECT_EQ(describe(seen), describe(expected)) << steps.dump();
    }
};

// A look where nothing changes, then the rebuild.
TEST_F(RaidWatchScenario, Rebuild)
{
    expectOnlyTheRebuild(json::array({json::array()}));
}

// A controller command that fails for one look, then the rebuild: the
// controller keeps what it read before (no emptied values, no unreachable
// state), its ports stay, and nothing below it changes for that look.
TEST_F(RaidWatchScenario, ACommandFailingForOneLookChangesNothing)
{
    // Subsystem information, controller parameters, the drives' identify,
    // the controller's identify, the logical drives' status and
    // configuration.
    // The subsystem information and the parameters are parts the
    // controller may lack: its refusal of one is its answer that it has
    // none, so they meet BUSY, which is no answer; the others its refusal.
    for (const char* opcode : {"0x66", "0x64", "0x15", "0x11", "0x12", "0x50"}) {
        SCOPED_TRACE(opcode);
        json failing = {{"controller", "ciss-a"}, {"opcode", opcode}};
        if (std::string(opcode) == "0x66" || std::string(opcode) == "0x64") {
            failing["kind"] = "scsi_status";
            failing["status"] = 0x08;
        }
        const json fault = {{"bmic_fault", failing}};
        // A controller that does not answer its identify is marked so for
        // that look (and nothing below it changes).
        std::multiset<Event> marked;
        if (std::string(opcode) == "0x11") {
            const std::string id = "AC:2967214010", state = "ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR";
            marked = {Event(CHANGED, id, "ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_OK", "ATTR_VALUE_STATUS_NOT_OK"),
                      Event(CHANGED, id, "ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_NOT_OK", "ATTR_VALUE_STATUS_OK"),
                      Event(CHANGED, id, "ATTR_NAME_CONTROLLER_STATE", "", state),
                      Event(CHANGED, id, "ATTR_NAME_CONTROLLER_STATE", state, "")};
        }
        // Without the logical drives' status, whether the spare is active is
        // not said for that look.
        if (std::string(opcode) == "0x12") {
            const std::string spare = "AC:2967214010,PD:7.0", active = "ATTR_VALUE_IS_ACTIVE_SPARE_TRUE";
            marked = {Event(CHANGED, spare, "ATTR_NAME_IS_ACTIVE_SPARE", "", active),
                      Event(CHANGED, spare, "ATTR_NAME_IS_ACTIVE_SPARE", active, "")};
        }
        // The device whose read failed is marked not answering for that
        // look (the listing walk checks the marks): set aside here.
        expectOnlyTheRebuild(json::array({fault, json::array()}), marked, true);
    }
}

// Logical drive 0 of the raid server is deleted and created again with its
// number between two looks (a new volume identifier and serial number at
// the same LUN), then nothing changes: the events are exactly the
// differences between fresh discoveries before and after it. The drive
// keeps its id (it is neither deleted nor new) and takes the new
// identifier; its operating-system volume is another one (the old one goes,
// the new one comes).
TEST_F(RaidWatchScenario, ALogicalDriveRecreatedWithItsNumber)
{
    const std::string unique = "600508B1001C5E3A9F2D4C7B8A6E1B00", serial = "RLD0A0B0";
    const fs::path before = machine("raid-server", "before", [](json&) {});
    const fs::path after = machine("raid-server", "after", [&](json& d) {
        for (json& controller : d["controllers"])
            if (controller["id"] == "ciss-a") {
                controller["logical"][0]["unique_id"] = unique;
                controller["logical"][0]["serial"] = serial;
                controller["bmic"]["logical_drives"][0]["identify"]["bPage83Identifier"] = "hex:" + unique;
            }
    });
    const std::multiset<Event> expected = differences(discover(before), discover(after));
    EXPECT_EQ(count(expected, ADDED, ",LD:") + count(expected, REMOVED, ",LD:"), 0u) << describe(expected);
    EXPECT_EQ(count(expected, REMOVED, ""), 1u) << describe(expected);
    EXPECT_EQ(count(expected, REMOVED, ",SV:600508B1001C5E3A9F2D4C7B8A6E1A00"), 1u) << describe(expected);
    EXPECT_EQ(count(expected, ADDED, ""), 1u) << describe(expected);
    EXPECT_EQ(count(expected, ADDED, ",SV:" + unique), 1u) << describe(expected);
    bool identifier = false;
    for (const Event& e : expected)
        identifier = identifier || (std::get<0>(e) == CHANGED && std::get<1>(e) == "AC:2967214010,LD:0" &&
                                    std::get<2>(e) == "ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER" && std::get<4>(e) == unique);
    EXPECT_TRUE(identifier) << describe(expected);

    const json steps = json::array({json::array(),
                                    json{{"recreate_logical",
                                          {{"controller", "ciss-a"}, {"drive", 0}, {"unique_id", unique}, {"serial", serial}}}},
                                    json::array()});
    const fs::path scripted = machine("raid-server", "scripted", [&](json& d) { d["script"] = steps; });
    const std::vector<Event> seen = watch(scripted);
    EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(expected));
}

// A data drive of the raid server's array 0 is pulled between two looks:
// the drive fails in place and the array can no longer tell its space. The
// events are exactly the differences between fresh discoveries before and
// after it: what the array no longer publishes (its free, total and used
// space, its SED type) goes from the array kept over the looks, as it is
// absent from a fresh one.
TEST_F(RaidWatchScenario, ADataDrivePulledFromAnArray)
{
    const json steps = json::array(
        {json::array(), json{{"remove_physical", {{"controller", "ciss-a"}, {"drive", 3}}}}, json::array()});
    const fs::path scripted = machine("raid-server", "scripted", [&](json& d) { d["script"] = steps; });
    const std::multiset<Event> expected = differences(discover(scripted), discover(scripted, steps.size()));
    const std::string array = "AC:2967214010,A:0";
    for (const char* gone : {"ATTR_NAME_FREE_KB", "ATTR_NAME_TOTAL_KB", "ATTR_NAME_USED_KB", "ATTR_NAME_ARRAY_MANAGED_SED_TYPE"}) {
        std::size_t removed = 0;
        for (const Event& e : expected)
            removed += std::get<1>(e) == array && std::get<2>(e) == gone && std::get<4>(e).empty();
        EXPECT_EQ(removed, 1u) << gone << "\n" << describe(expected);
    }
    const std::vector<Event> seen = watch(scripted);
    EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(expected));
}

// The two controllers' generic nodes trade their numbers (sg0 and sg3)
// while the controller on sg0 fails one command for that look, and back
// again: the events are those of the renumbering alone, in the same looks
// (each controller's node), with a controller that does not answer its
// identify marked so for that look, and nothing else: no device is deleted
// or new, and none shows what the other controller's devices hold.
TEST_F(WatchScenario, RenumberedNodesWithACommandFailingInTheSameLook)
{
    const json renumber = {{"renumber_nodes", {{"sg", {{"0", 3}, {"3", 0}}}}}};
    const std::string a = "AC:2967214010", state = "ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR";
    const std::multiset<Event> marks = {
        Event(CHANGED, a, "ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_OK", "ATTR_VALUE_STATUS_NOT_OK"),
        Event(CHANGED, a, "ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_NOT_OK", "ATTR_VALUE_STATUS_OK"),
        Event(CHANGED, a, "ATTR_NAME_CONTROLLER_STATE", "", state),
        Event(CHANGED, a, "ATTR_NAME_CONTROLLER_STATE", state, "")};
    for (const char* name : {"raid-server", "rack-server"}) {
        SCOPED_TRACE(name);
        const fs::path alone = machine(name, "renumbered", [&](json& d) {
            d["script"] = json::array({renumber, json::array(), renumber, json::array()});
        });
        // Both controllers' nodes, in the first and in the third look.
        const std::vector<Event> reference = watch(alone);
        ASSERT_EQ(reference.size(), 4u) << describe(std::multiset<Event>(reference.begin(), reference.end()));
        for (const Event& e : reference)
            EXPECT_EQ(std::get<2>(e), "ATTR_NAME_DEVICE_NODE_NAME");

        for (const char* opcode : {"0x11", "0x15", "0x12", "0x50", "0x66"}) {
            SCOPED_TRACE(opcode);
            // The subsystem information is a part the controller may lack:
            // it meets BUSY, no answer; the others the controller's refusal.
            json fault = {{"controller", "ciss-a"}, {"opcode", opcode}};
            if (std::string(opcode) == "0x66") {
                fault["kind"] = "scsi_status";
                fault["status"] = 0x08;
            }
            const json failing = json::array({renumber, {{"bmic_fault", fault}}});
            const fs::path scripted = machine(name, "scripted", [&](json& d) {
                d["script"] = json::array({failing, json::array(), failing, json::array()});
            });
            // In order: a node published a look late would come after the
            // other controller's.
            std::vector<Event> seen = watch(scripted);
            // The device whose read failed is marked not answering for that
            // look (the listing walk checks the marks): set aside here.
            seen.erase(std::remove_if(seen.begin(), seen.end(),
                                      [](const Event& e) { return std::get<2>(e) == "ATTR_NAME_NOT_ANSWERING"; }),
                       seen.end());
            // Without the logical drives' status, whether a spare is active
            // is not said for that look: set aside here.
            if (std::string(opcode) == "0x12")
                seen.erase(std::remove_if(seen.begin(), seen.end(),
                                          [](const Event& e) { return std::get<2>(e) == "ATTR_NAME_IS_ACTIVE_SPARE"; }),
                           seen.end());
            std::multiset<Event> marked;
            if (std::string(opcode) == "0x11")
                for (std::vector<Event>::iterator e = seen.begin(); e != seen.end();)
                    if (marks.count(*e) != 0) {
                        marked.insert(*e);
                        e = seen.erase(e);
                    } else {
                        ++e;
                    }
            EXPECT_EQ(seen, reference) << describe(std::multiset<Event>(seen.begin(), seen.end()));
            if (std::string(opcode) == "0x11") {
                std::multiset<Event> twice(marks);
                twice.insert(marks.begin(), marks.end());
                EXPECT_EQ(describe(marked), describe(twice));
            }
        }
    }
}

// A list attribute's change keeps its items: the tape drive's active path
// moves to its second path (and the failed one comes back). JSON gives the
// old and new lists as lists, as discover does, and the text line shows
// them in brackets.
TEST_F(WatchScenario, AListAttributeChangeKeepsItsItems)
{
    // The tape drive's identify reply, with its paths (present, failed,
    // active path) at 1736-1738.
    auto tapeReply = [](int failed, int active) {
        return json{{"opcode", 21},
                    {"drive", 20},
                    {"fields",
                     {{"@2:2", 0}, {"@112", "1I"}, {"@114:1", 0}, {"@115:1", 3}, {"@142", "hex:500143800020A0B0"},
                      {"@1736:1", 3}, {"@1737:1", failed}, {"@1738:1", active}, {"@1739", "1I2I"},
                      {"@1755", "hex:0001"}, {"@1951", "CN1     CN10    "}}}};
    };
    const fs::path before = machine("raid-server", "before", [](json&) {});
    const fs::path after = machine("raid-server", "after", [&](json& d) {
        json& replies = d["controllers"][0]["bmic"]["replies"];
        replies.insert(replies.begin(), tapeReply(0, 1));
    });
    const std::multiset<Event> expected = differences(discover(before), discover(after));
    bool listed = false;
    for (const Event& e : expected)
        listed = listed || (std::get<2>(e) == "ATTR_NAME_MULTI_DOMAIN_PATHS" && std::get<3>(e).compare(0, 2, "[{") == 0 &&
                            std::get<4>(e).compare(0, 2, "[{") == 0 && std::get<3>(e) != std::get<4>(e));
    EXPECT_TRUE(listed) << describe(expected);

    json step = {{"bmic_reply", tapeReply(0, 1)}};
    step["bmic_reply"]["controller"] = "ciss-a";
    const fs::path scripted =
        machine("raid-server", "scripted", [&](json& d) { d["script"] = json::array({json::array(), step, json::array()}); });
    const std::vector<Event> seen = watch(scripted);
    EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(expected));

    Outcome text = runProgram("timeout", dir, std::string("-s INT 240 '") + VORN_SIM_BIN + "' --end-with-script '" +
                                                  scripted.string() + "' watch --interval 1",
                              dir / ".stderr");
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Multi domain paths: [{"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("Multi domain paths:  "), std::string::npos) << text.out;
}

// The info server's online-activation status read fails for one look: the
// activation state reads as unknown for that look (which keeps the guarded
// operations refused) and back after it; nothing below the controller is
// deleted or added, and nothing else changes.
TEST_F(WatchScenario, InfoServerActivationStatusFailingForOneLookKeepsTheDevices)
{
    const json fault = {{"bmic_fault", {{"controller", "info-a"}, {"opcode", "0xD4"}}}};
    const fs::path scripted = machine("info-server", "scripted", [&](json& d) {
        d["script"] = json::array({json::array(), fault, json::array(), json::array()});
    });
    const std::vector<Event> seen = watch(scripted);
    const std::multiset<Event> events(seen.begin(), seen.end());
    EXPECT_EQ(count(events, ADDED, "") + count(events, REMOVED, ""), 0u) << describe(events);
    bool unknown = false;
    for (const Event& e : seen) {
        // The controller is marked for the look its read did not answer.
        if (std::get<2>(e) == "ATTR_NAME_NOT_ANSWERING")
            continue;
        EXPECT_EQ(std::get<2>(e).compare(0, 13, "ATTR_NAME_OFA"), 0) << describe(events);
        EXPECT_EQ(std::get<1>(e).find(','), std::string::npos) << describe(events);
        unknown = unknown || std::get<4>(e) == "ATTR_VALUE_OFA_STATUS_UNKNOWN";
    }
    EXPECT_TRUE(unknown) << describe(events);
}

// The raid server's second controller is unplugged between two looks: it
// and every device below it are removed once, nothing else changes, and the
// tree is then that of the machine without it.
TEST_F(WatchScenario, RaidServerControllerUnplugged)
{
    const char* const address = "0000:05:00.0";
    const fs::path before = machine("raid-server", "before", [](json&) {});
    const fs::path after = machine("raid-server", "after", [&](json& d) {
        json pci = json::array();
        for (const json& function : d["pci"])
            if (function["address"] != address)
                pci.push_back(function);
        d["pci"] = pci;
        json controllers = json::array();
        for (const json& controller : d["controllers"])
            if (controller["id"] != "pqi-b")
                controllers.push_back(controller);
        d["controllers"] = controllers;
    });
    const std::multiset<Event> expected = differences(discover(before), discover(after));
    ASSERT_GT(count(expected, REMOVED, ""), 1u) << describe(expected);
    EXPECT_EQ(count(expected, REMOVED, ""), expected.size()) << describe(expected);

    const json steps = json::array({json::array(), json{{"pci_remove", {{"address", address}}}}, json::array()});
    const fs::path scripted = machine("raid-server", "scripted", [&](json& d) { d["script"] = steps; });
    const std::vector<Event> seen = watch(scripted);
    EXPECT_EQ(describe(std::multiset<Event>(seen.begin(), seen.end())), describe(expected));
}

} // namespace
