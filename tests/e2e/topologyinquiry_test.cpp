// An end device a SAS adapter's topology reaches (a disk behind the adapter
// or an expander, a tape, an enclosure processor) whose INQUIRY does not
// answer in a look, or answers only on a later path, keeps its place, its
// kind and its id: the drive stays in its enclosure, a tape is never taken
// for a physical drive, and nothing is listed that the look did not find.
// What did not answer is marked and named, and the look exits 3.
#include "machinejson.h"
#include "simmachine.h"
#include "vornrun.h"
#include "watchevents.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace E2e;
using json = nlohmann::json;

// The replies an INQUIRY may meet in place of its answer, as a disk fault's
// fields: once (the first INQUIRY the device gets in the look), or on every
// INQUIRY of the look. The walk reads an aborted command as it reads a
// host time-out; a later look meets those two (and the unit attention) in
// a watch, whose looks cost most.
const struct {
    const char* what;
    json fault;
    bool laterLook;
} kReplies[] = {
    {"one unit attention", {{"sense", {6, 0x29, 0}}}, true},
    {"one aborted command", {{"sense", {0x0B, 0x47, 0x03}}}, false},
    {"one host time-out", {{"host", 3}}, true},
    {"a host time-out on every INQUIRY of the look", {{"host", 3}, {"times", 64}}, true},
};

// A shipped machine (but the ones generated for scale from the others)
// whose SAS adapters have a topology to walk, with the end devices it
// reaches, from the machine's description: the enclosure processors apart
// (one that does not answer hides its enclosure, and the drives in it).
struct Walked {
    std::string machine;
    std::vector<std::string> devices;
    std::vector<std::string> processors;
};

std::vector<Walked> walkedDevices()
{
    std::vector<Walked> machines;
    for (const std::string& name : Sim::Machine::ShippedNames()) {
        if (name.compare(0, 3, "big") == 0)
            continue;
        const json d = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (name + ".json")));
        Walked walked{name, {}, {}};
        if (d.contains("csmi"))
            for (const json& adapter : d["csmi"].value("adapters", json::array()))
                for (const json& device : adapter.value("devices", json::array()))
                    (device.value("type", 0) == 0x0D ? walked.processors : walked.devices)
                        .push_back(device.at("id").get<std::string>());
        if (!walked.devices.empty() || !walked.processors.empty())
            machines.push_back(walked);
    }
    return machines;
}

// The devices a table of ids and types lists but its volumes and their extents (read by
// other listings), each by its id and type.
std::set<std::string> topologyRows(const std::string& table)
{
    std::set<std::string> rows;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string id, kind;
        words >> id;
        std::getline(words >> std::ws, kind);
        kind.erase(kind.find_last_not_of(' ') + 1);
        if (id.empty() || id == "ID")
            continue;
        if (kind != "volume" && kind != "extent")
            rows.insert(id + " " + kind);
    }
    return rows;
}

std::string joined(const std::set<std::string>& rows)
{
    std::string all;
    for (const std::string& row : rows)
        all += row + "\n";
    return all;
}

class TopologyInquiry : public VornTest {
protected:
    std::string machine(const std::string& shipped, const std::string& name, const std::function<void(json&)>& change)
    {
        return EditedMachine(dir / (shipped + "-" + name + ".json"), shipped, change);
    }
};

// The first look of a process, the walked devices' INQUIRYs meeting the
// reply (every drive and tape at once, then every enclosure processor): no
// device is listed that the whole look does not list, nor as another kind
// (a tape as a physical drive); a look that misses one says so and exits 3.
TEST_F(TopologyInquiry, AFirstLookListsNoDeviceItDidNotFind)
{
    for (const Walked& walked : walkedDevices()) {
        SCOPED_TRACE(walked.machine);
        const Outcome whole = vornSim(walked.machine + " discover -o ID,TYPE");
        ASSERT_EQ(whole.status, 0) << whole.err;
        const std::set<std::string> found = topologyRows(whole.out);
        for (const std::vector<std::string>* group : {&walked.devices, &walked.processors}) {
            if (group->empty())
                continue;
            for (const auto& reply : kReplies) {
                SCOPED_TRACE(std::string(reply.what) + " to " + group->front() + " ...");
                const std::string edited = machine(walked.machine, "first", [&](json& d) {
                    for (const std::string& device : *group) {
                        json fault = {{"opcode", 0x12}, {"nth", reply.fault.contains("times") ? 0 : 1}};
                        for (const char* key : {"sense", "host"})
                            if (reply.fault.contains(key))
                                fault[key] = reply.fault[key];
                        ASSERT_TRUE(AddNthFault(d, device, fault)) << device;
                    }
                });
                const Outcome r = vornSim(edited + " discover -o ID,TYPE");
                const std::set<std::string> listed = topologyRows(r.out);
                std::set<std::string> strange;
                for (const std::string& row : listed)
                    if (!found.count(row))
                        strange.insert(row);
                EXPECT_EQ(joined(strange), "") << r.out << r.err;
                if (listed != found) {
                    EXPECT_EQ(r.status, 3) << r.out << r.err;
                    EXPECT_TRUE(contains(r.err, " did not answer; ")) << r.err;
                }
                if (r.status == 0) {
                    EXPECT_EQ(r.err, "");
                }
            }
        }
    }
}

// A later look, each walked device in turn meeting each reply (one look of
// a watch each): nothing is removed or added, and what changes is only the
// mark of what did not answer, which standard error names.
TEST_F(TopologyInquiry, ALaterLookKeepsEveryDeviceWhereItWas)
{
    for (const Walked& walked : walkedDevices()) {
        SCOPED_TRACE(walked.machine);
        json steps = json::array();
        for (const auto& reply : kReplies)
            for (const std::vector<std::string>* group : {&walked.devices, &walked.processors})
                for (const std::string& device : *group) {
                    if (!reply.laterLook)
                        continue;
                    json fault = reply.fault;
                    fault["disk"] = device;
                    fault["opcode"] = 0x12;
                    steps.push_back({{"disk_fault", fault}});
                }
        const std::string scripted = machine(walked.machine, "scripted", [&](json& d) { d["script"] = steps; });
        const Outcome r = runProgram("timeout", dir,
                                     "-s INT 600 '" + std::string(VORN_SIM_BIN) + "' --end-with-script " + scripted +
                                         " watch --interval 1 --json",
                                     dir / ".watch.err");
        EXPECT_EQ(r.status, 0) << r.err;
        bool marked = false;
        for (const WatchEvent& e : parseWatchEvents(r.out)) {
            const std::string& attribute = std::get<2>(e);
            EXPECT_TRUE(attribute == "ATTR_NAME_NOT_ANSWERING" || attribute == "ATTR_NAME_VALUES_FROM")
                << std::get<0>(e) << " " << std::get<1>(e) << " " << attribute << "\n"
                << r.out << r.err;
            marked = marked || (attribute == "ATTR_NAME_NOT_ANSWERING" && !std::get<4>(e).empty());
        }
        if (marked) {
            EXPECT_TRUE(contains(r.err, " did not answer; ")) << r.err;
        }
    }
}

}  // namespace
