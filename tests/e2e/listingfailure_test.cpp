// A listing that fails for one look is failed, never empty: whatever one
// look cannot read below an array controller or a SAS adapter (a command
// of its listing that fails, its node held by another program, the adapter
// busy with another program's requests), `vorn watch` keeps the devices it
// listed before, as they were, and reports only the marks that say what
// did not answer; every device showing values of that earlier look is
// marked; the look after it changes nothing back but the marks. The cases come from the operation registry and the simulated
// machines, so that a discover operation added later is covered as it is.
#include "machinejson.h"
#include "simmachine.h"
#include "vornrun.h"
#include "watchevents.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

using namespace E2e;
using json = nlohmann::json;

// One event as `watch --json` prints it: event, id, attribute, old, new.
typedef std::tuple<std::string, std::string, std::string, std::string, std::string> Event;

const std::string ADDED = "ATTR_VALUE_EVENT_QUALIFIER_NEW_DEVICE";
const std::string REMOVED = "ATTR_VALUE_EVENT_QUALIFIER_DELETED_DEVICE";
const std::string CHANGED = "ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE";

// What a look that could not read something may say of a device it keeps:
// that it did not answer (a controller whose identify did not come back
// also reads as not OK, in a communication error), and that its online
// activation's status is unknown for that look (so the operations it
// guards stay refused while the controller may be mid-activation).
const std::set<std::string> MARKS = {"ATTR_NAME_NOT_ANSWERING", "ATTR_NAME_VALUES_FROM", "ATTR_NAME_STATUS",
                                     "ATTR_NAME_CONTROLLER_STATE", "ATTR_NAME_OFA_STATUS"};

// SAS adapters the walk does not make busy, with the reason (machine, the
// sim's adapter id).
const std::map<std::pair<std::string, std::string>, std::string> NOT_BUSIED = {
    {{"rack-server", "hba2"}, "an adapter outside PCI domain 0 is filed as another kind while it is busy "
                              "(removed and added again); kept apart until it keeps its kind"},
};

// Machines left out of the walk, with the reason.
const std::map<std::string, std::string> NOT_WALKED = {
    {"big", "the same controllers as the others, many times over: minutes a look"},
    {"big-x2", "as big"},
    {"big-x4", "as big"},
};


// Discover operations that send no command of their own in a look: they
// read what another one sent first (a reply shared within the look), so
// that operation's case fails theirs too.
const std::map<std::string, std::string> READS_FIRST_SENT_BY = {
    {"OPERATION_DISCOVER_DRIVE_CAGES", "OPERATION_DISCOVER_STORAGE_ENCLOSURES"},
    {"OPERATION_DISCOVER_LOGICAL_DRIVES", "OPERATION_DISCOVER_ARRAYS"},
    {"OPERATION_DISCOVER_PARITY_GROUPS", "OPERATION_DISCOVER_MIRROR_GROUPS"},
};

// Discover operations the walk cannot make fail in the simulated machine,
// with the reason. Every other discover operation that runs on a simulated
// machine must send a command the sim can fail for one look.
const std::map<std::string, std::string> CANNOT_FAIL = {
    {"OPERATION_DISCOVER_ARRAY_CONTROLLERS", "lists the PCI functions and nodes of sysfs, which cannot fail; "
                                             "a controller's node held is a case of the walk"},
    {"OPERATION_DISCOVER_SERVER", "reads SMBIOS tables, which cannot fail"},
    {"OPERATION_DISCOVER_SLOTS", "reads SMBIOS tables, which cannot fail"},
    {"OPERATION_DISCOVER_STORAGE_VOLUMES", "lists sysfs block devices; a disk silent for a look is "
                                           "WatchScenario.ADiskWithAVolumeSilentForOneLook"},
    {"OPERATION_DISCOVER_DISK_EXTENTS", "lists a volume's partitions from sysfs, which cannot fail"},
};

std::string describe(const std::vector<Event>& events)
{
    std::string all;
    for (const Event& e : events)
        all += std::get<0>(e) + " " + std::get<1>(e) + " " + std::get<2>(e) + " " + std::get<3>(e) + " -> " +
               std::get<4>(e) + "\n";
    return all;
}

void collect(const json& node, std::vector<json>& devices)
{
    devices.push_back(node);
    for (const json& child : node["children"])
        collect(child, devices);
}

// The ids of the controllers a machine description's part names.
void controllersIn(const json& part, std::set<std::string>& ids)
{
    if (part.is_object()) {
        for (auto it = part.begin(); it != part.end(); ++it) {
            if (it.key() == "controller" && it.value().is_string())
                ids.insert(it.value().get<std::string>());
            controllersIn(it.value(), ids);
        }
    } else if (part.is_array()) {
        for (const json& item : part)
            controllersIn(item, ids);
    }
}


// One case of a machine's walk: a script step, what it does, and the step
// that undoes it (with the next case's).
struct Case {
    std::string what;
    json step;
    json undo;
};

class ListingFailure : public VornTest {
protected:
    fs::path described(const std::string& name, const std::string& as, const std::function<void(json&)>& change)
    {
        json description = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (name + ".json")));
        change(description);
        const fs::path path = dir / (as + ".json");
        std::ofstream(path) << description.dump();
        return path;
    }

    Outcome sim(const std::string& args, const std::string& errName)
    {
        return runProgram(VORN_SIM_BIN, dir, args, dir / errName);
    }

    static std::string activating(const std::set<std::string>& operations)
    {
        std::string words;
        for (const std::string& name : operations)
            words += " --activate " + name;
        return words;
    }

    // The events of a watch over every look of the machine's script and
    // one look after it.
    std::vector<Event> watch(const fs::path& machine, const std::string& activate, const std::string& errName,
                             std::string* log = nullptr)
    {
        Outcome r = runProgram("timeout", dir,
                               std::string("-s INT 900 '") + VORN_SIM_BIN + "' --end-with-script '" + machine.string() +
                                   "' watch --interval 1 --json" + (log ? " -v" : "") + activate,
                               dir / errName);
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
        if (log)
            log->swap(r.err);
        return parseWatchEvents(r.out);
    }

    // Every device the library's log says shows values of an earlier look
    // (a read that did not answer kept them, a failed listing kept it) is
    // marked as not answering in some look.
    static void expectKeptMarked(const std::vector<Event>& events, const std::string& log, const std::string& what)
    {
        std::set<std::string> marked;
        for (const Event& e : events)
            if (std::get<2>(e) == "ATTR_NAME_NOT_ANSWERING" && std::get<4>(e) == "ATTR_VALUE_NOT_ANSWERING_TRUE")
                marked.insert(std::get<1>(e));
        const std::regex kept(R"(\] (\S+) (shows values of an earlier look|kept as an earlier look listed it))");
        std::set<std::string> unmarked;
        std::istringstream in(log);
        std::smatch m;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, m, kept) && !marked.count(m[1]))
                unmarked.insert(m[1]);
        std::string list;
        for (const std::string& id : unmarked)
            list += id + "\n";
        EXPECT_TRUE(unmarked.empty()) << what << ": shown with values of an earlier look, never marked:\n" << list;
    }

    // The listings standard error names as not answered ("  DEVICE: OP, OP
    // did not answer; ...").
    static std::set<std::string> listingsSaid(const std::string& log)
    {
        std::set<std::string> said;
        const std::regex line(R"(^  \S+: (\S+(, \S+)*) did not answer; )");
        std::istringstream in(log);
        std::smatch m;
        for (std::string text; std::getline(in, text);) {
            if (!std::regex_search(text, m, line))
                continue;
            std::istringstream names(m[1].str());
            for (std::string name; std::getline(names >> std::ws, name, ',');)
                if (name.compare(0, 19, "OPERATION_DISCOVER_") == 0)
                    said.insert(name);
        }
        return said;
    }

    // Only marks, each undone: no device added or removed, and every mark
    // attribute ends as it was before its first change (a mark may pass
    // through another value on the way: a failed listing's, then an earlier
    // look's).
    static void expectOnlyMarks(const std::vector<Event>& events, const std::string& what)
    {
        std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> span;  // first old, last new
        for (const Event& e : events) {
            EXPECT_EQ(std::get<0>(e), CHANGED) << what << "\n" << describe(events);
            EXPECT_TRUE(MARKS.count(std::get<2>(e))) << what << "\n" << describe(events);
            const auto key = std::make_pair(std::get<1>(e), std::get<2>(e));
            auto found = span.find(key);
            if (found == span.end())
                span[key] = std::make_pair(std::get<3>(e), std::get<4>(e));
            else
                found->second.second = std::get<4>(e);
        }
        std::string open;
        for (const auto& s : span)
            if (s.second.first != s.second.second)
                open += s.first.first + " " + s.first.second + " " + s.second.first + " -> " + s.second.second + "\n";
        EXPECT_TRUE(open.empty()) << what << ": not taken back\n" << open;
    }
};

// The machine's name, the discover operations the registry gives its device
// types (those to activate apart), the operations that ran, the discover
// operations whose commands the walk fails, and the cases of its walk.
struct Walk {
    std::string machine;
    std::set<std::string> discover, toActivate, ran, failed;
    std::vector<Case> cases;
};

// Every discover operation of the registry, on every simulated machine where
// it runs below an array controller: each command it sends there fails for
// one look (the sim's fault of that controller and opcode, for the look its
// step lasts), and each array controller's node is held by another program
// for one look. The watch reports only marks, each taken back the look
// after.
TEST_F(ListingFailure, EveryDiscoverOperationKeepsWhatItListedForOneLook)
{
    std::vector<std::string> machines;
    for (const std::string& name : Sim::Machine::ShippedNames())
        if (!NOT_WALKED.count(name))
            machines.push_back(name);
    ASSERT_FALSE(machines.empty());

    auto learn = [this](const std::string& name) {
        Walk walk;
        walk.machine = name;
        const json description = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (name + ".json")));
        // A controller some of whose listings never answer makes the look
        // incomplete (exit status 3): its tree is there all the same.
        Outcome tree = sim(name + " discover --json --attributes", name + ".tree.err");
        EXPECT_TRUE(tree.status == 0 || tree.status == 3) << name << ": " << tree.err;
        if (tree.status != 0 && tree.status != 3)
            return walk;
        std::vector<json> devices;
        collect(json::parse(tree.out)["root"], devices);

        // The registry: `operations` of every array controller and of one
        // device of each other type.
        std::set<std::string> typesAsked;
        std::string lines;
        std::map<std::string, std::string> controllerOf;  // AC id -> the sim's controller id
        std::map<std::string, std::string> nodeOf;        // AC id -> its node
        for (const json& device : devices) {
            const std::string id = device["id"], type = device.value("type", "");
            const json attributes = device.value("attributes", json::object());
            if (type == "ATTR_VALUE_TYPE_ARRAY_CONTROLLER") {
                // The sim's controller: the one its PCI function holds.
                auto number = [&](const char* key) { return std::stoul(attributes.value(key, "0")); };
                char address[32];
                std::snprintf(address, sizeof address, "%04lx:%02lx:%02lx.%lx", number("ATTR_NAME_PCI_DOMAIN"),
                              number("ATTR_NAME_PCI_BUS"), number("ATTR_NAME_PCI_DEVICE"), number("ATTR_NAME_PCI_FUNCTION"));
                for (const json& function : description.value("pci", json::array()))
                    if (function.value("address", "") == address) {
                        std::set<std::string> held;
                        controllersIn(function, held);
                        if (held.size() == 1)
                            controllerOf[id] = *held.begin();
                    }
                nodeOf[id] = attributes.value("ATTR_NAME_DEVICE_NODE_NAME", "");
            } else if (!typesAsked.insert(type).second) {
                continue;
            }
            lines += "operations '" + id + "' --json\n";
        }
        std::ofstream(dir / (name + ".batch")) << lines;
        Outcome registry = sim(name + " batch --keep-going '" + (dir / (name + ".batch")).string() + "'",
                               name + ".batch.err");
        for (const json& listed : Documents(registry.out)) {
            for (const json& op : listed.value("operations", json::array()))
                if (op.value("kind", "") == "discover")
                    walk.discover.insert(op["name"].get<std::string>());
            for (const json& op : listed.value("activated_by_run", json::array()))
                if (op.value("kind", "") == "discover") {
                    walk.discover.insert(op["name"].get<std::string>());
                    walk.toActivate.insert(op["name"].get<std::string>());
                }
        }

        // One look with every discover operation active: which operation,
        // on which device, sent which controller command (the debug log).
        Outcome look = sim(name + " -vvvv discover" + activating(walk.toActivate), name + ".look.err");
        EXPECT_EQ(look.status, tree.status) << name;
        std::map<std::pair<std::string, std::string>, std::set<std::string>> sent;  // (AC id, operation) -> commands
        const std::regex processing(R"(\] Processing device: ([^,\s]+))");
        const std::regex performing(R"(\] Performing Operation:\s+(\S+))");
        const std::regex bmic(R"(\] BMIC\(([0-9A-F]{2}),)");
        const std::regex passThrough(R"(\] SCSIPT?\(([0-9A-F]{2})[0-9A-F]{10}([0-9A-F]{2}))");
        std::istringstream in(look.err);
        std::string line, controller, operation;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_search(line, m, processing)) {
                controller = m[1];
                operation.clear();
            } else if (std::regex_search(line, m, performing)) {
                operation = m[1];
                walk.ran.insert(operation);
            } else if (walk.discover.count(operation) && controllerOf.count(controller)) {
                std::string command;
                if (std::regex_search(line, m, bmic))
                    command = "bmic " + m[1].str();
                else if (std::regex_search(line, m, passThrough))
                    command = m[1] == "26" ? "bmic " + m[2].str() : "scsi " + m[1].str();
                if (!command.empty())
                    sent[std::make_pair(controller, operation)].insert(command);
            }
        }

        // The commands each discover operation sent first on each
        // controller (a reply shared within the look is sent once), once per
        // set: each fails, for one look, for every operation that reads it.
        // Then each controller's node held.
        std::set<std::pair<std::string, std::set<std::string>>> done;
        for (const auto& s : sent) {
            const std::string simId = controllerOf[s.first.first];
            walk.failed.insert(s.first.second);
            if (!done.insert(std::make_pair(simId, s.second)).second)
                continue;
            Case c;
            c.what = s.first.second + " on " + s.first.first + " (" + simId + "):";
            c.step = json::array();
            for (const std::string& command : s.second) {
                const unsigned long opcode = std::stoul(command.substr(5), nullptr, 16);
                json fault = {{"controller", simId}, {"opcode", opcode}};
                if (command.compare(0, 4, "scsi") == 0)
                    fault["scsi"] = true;
                c.step.push_back(json{{"bmic_fault", fault}});
                c.what += " " + command;
            }
            c.undo = json::array();
            walk.cases.push_back(c);
        }
        // Each SAS adapter busy with another program's requests for one look
        // (the next step frees it).
        for (const json& adapter : description.value("csmi", json::object()).value("adapters", json::array())) {
            const std::string id = adapter.value("id", "");
            if (id.empty() || NOT_BUSIED.count(std::make_pair(name, id)))
                continue;
            walk.cases.push_back(
                Case{"adapter " + id + " busy", json::array({json{{"adapter_busy", {{"adapter", id}, {"requests", 100000}}}}}),
                     json::array({json{{"adapter_busy", {{"adapter", id}, {"requests", 0}}}}})});
        }
        for (const auto& node : nodeOf) {
            if (node.second.empty())
                continue;
            walk.cases.push_back(Case{"node " + node.second + " of " + node.first + " held",
                                      json::array({json{{"hold_node", {{"node", node.second}}}}}),
                                      json::array({json{{"release_node", {{"node", node.second}}}}})});
        }
        return walk;
    };

    // One process a machine, four at a time.
    std::vector<Walk> walks;
    for (std::size_t first = 0; first < machines.size(); first += 4) {
        std::vector<std::future<Walk>> running;
        for (std::size_t i = first; i < machines.size() && i < first + 4; ++i)
            running.push_back(std::async(std::launch::async, learn, machines[i]));
        for (auto& r : running)
            walks.push_back(r.get());
    }

    std::vector<std::function<std::set<std::string>()>> watches;
    for (const Walk& walk : walks) {
        if (walk.cases.empty())
            continue;
        // Each case's look, its undoing with the next case's step, and a
        // look with nothing.
        json steps = json::array();
        std::string what;
        json undo = json::array();
        for (const Case& c : walk.cases) {
            json step = undo;
            for (const json& action : c.step)
                step.push_back(action);
            steps.push_back(step);
            undo = c.undo;
            what += c.what + "\n";
        }
        steps.push_back(undo);
        steps.push_back(json::array());
        const fs::path scripted = described(walk.machine, walk.machine + "-scripted", [&](json& d) { d["script"] = steps; });
        const std::string activate = activating(walk.toActivate), name = walk.machine;
        watches.push_back([this, scripted, activate, name, what]() {
            std::string log;
            const std::vector<Event> events = watch(scripted, activate, name + ".watch.err", &log);
            expectOnlyMarks(events, name + "\n" + what);
            expectKeptMarked(events, log, name);
            return listingsSaid(log);
        });
    }
    // The listings the looks said did not answer.
    std::set<std::string> said;
    for (std::size_t first = 0; first < watches.size(); first += 4) {
        std::vector<std::future<std::set<std::string>>> group;
        for (std::size_t i = first; i < watches.size() && i < first + 4; ++i)
            group.push_back(std::async(std::launch::async, watches[i]));
        for (auto& g : group) {
            const std::set<std::string> one = g.get();
            said.insert(one.begin(), one.end());
        }
    }

    // Every discover operation of the registry that runs on a simulated
    // machine sent a command the walk failed, or is named above with the
    // reason it cannot fail.
    std::set<std::string> ran, failed;
    for (const Walk& walk : walks) {
        for (const std::string& name : walk.ran)
            if (walk.discover.count(name))
                ran.insert(name);
        failed.insert(walk.failed.begin(), walk.failed.end());
    }
    failed.insert(said.begin(), said.end());
    for (const auto& reader : READS_FIRST_SENT_BY)
        if (failed.count(reader.second))
            failed.insert(reader.first);
    for (const std::string& name : ran)
        EXPECT_TRUE(failed.count(name) || CANNOT_FAIL.count(name))
            << name << " runs on a simulated machine but sent no command the walk fails, and is not named as "
                       "one that cannot fail";
}

// The looks a user meets: a controller's node held by another program for
// one look, or one of its listing commands failing once. Its drive cages,
// drives, remote volumes, external controllers, expanders and enclosures
// stay as they were; the only events are marks coming and going: the held
// controller's, and those of the devices whose values are that look's
// earlier ones.
TEST_F(ListingFailure, ADevicesControllerHeldOrFailingForOneLookKeepsItsDevices)
{
    auto held = [](const std::string& node) {
        return json::array({json::array({json{{"hold_node", {{"node", node}}}}}),
                            json::array({json{{"release_node", {{"node", node}}}}}), json::array()});
    };
    auto marks = [](const std::string& id) {
        const std::string name = "ATTR_NAME_NOT_ANSWERING", mark = "ATTR_VALUE_NOT_ANSWERING_TRUE";
        return std::vector<Event>{Event(CHANGED, id, name, "", mark), Event(CHANGED, id, name, mark, "")};
    };
    // A controller one of whose listings failed says so for that look.
    auto listing = [](const std::string& id) {
        const std::string name = "ATTR_NAME_NOT_ANSWERING", mark = "ATTR_VALUE_NOT_ANSWERING_LISTING";
        return std::vector<Event>{Event(CHANGED, id, name, "", mark), Event(CHANGED, id, name, mark, "")};
    };
    const struct {
        const char* machine;
        json steps;
        const char* activate;
        std::vector<Event> events;  // among the events
    } rows[] = {
        {"raid-server", held("/dev/sg3"), "", marks("AC:355004446")},
        {"raid-server", held("/dev/sg0"), "", marks("AC:2967214010")},
        {"raid-server",
         json::array({json{{"bmic_fault", {{"controller", "pqi-b"}, {"opcode", 0x65}}}}, json::array()}), "",
         listing("AC:355004446")},
        {"raid-server",
         json::array({json{{"bmic_fault", {{"controller", "ciss-a"}, {"opcode", 0xC2}, {"scsi", true}}}},
                      json::array()}),
         "", listing("AC:2967214010")},
        {"rack-server", held("/dev/sg0"), " --activate OPERATION_DISCOVER_EXPANDERS", marks("AC:2967214010")},
        {"hba-server", held("/dev/sg0"), "", marks("AC:2967214010")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.machine) + " " + row.steps.dump() + row.activate);
        const fs::path scripted = described(row.machine, "scripted", [&](json& d) { d["script"] = row.steps; });
        const std::vector<Event> events = watch(scripted, row.activate, ".watch.err");
        expectOnlyMarks(events, row.machine);
        for (const Event& e : row.events)
            EXPECT_TRUE(std::find(events.begin(), events.end(), e) != events.end())
                << describe({e}) << "not among\n" << describe(events);
    }
}

// In a batch, a drive behind a controller whose node another program holds
// for the look is still shown, with its values.
TEST_F(ListingFailure, ADriveBehindAHeldControllerIsShownInABatch)
{
    const fs::path scripted = described("raid-server", "scripted", [](json& d) {
        d["script"] = json::array({json::array({json{{"hold_node", {{"node", "/dev/sg3"}}}}})});
    });
    std::ofstream(dir / "lines") << "watch --interval 1 --count 1\nshow AC:355004446,PD:8.0\n";
    Outcome r = sim("'" + scripted.string() + "' batch '" + (dir / "lines").string() + "'", ".batch.err");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "/dev/sg3 is held by another program")) << r.err;
    EXPECT_TRUE(contains(r.out, "AC:355004446,PD:8.0")) << r.out;
    EXPECT_TRUE(contains(r.out, "RSB0008")) << r.out;
    EXPECT_FALSE(contains(r.out + r.err, "no device")) << r.out << r.err;
}

}  // namespace

namespace {

// The attribute lines of one device in the debug XML dump: the run of
// "<Attribute .../>" lines holding its unique id.
std::string xmlAttributesOf(const std::string& xml, const std::string& id)
{
    std::vector<std::string> lines;
    std::istringstream in(xml);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::string unique = "<Attribute ATTR_NAME_UNIQUE_ID=\"" + id + "\"";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!contains(lines[i], unique))
            continue;
        std::size_t first = i, last = i;
        while (first > 0 && contains(lines[first - 1], "<Attribute "))
            --first;
        while (last + 1 < lines.size() && contains(lines[last + 1], "<Attribute "))
            ++last;
        std::string block;
        for (std::size_t k = first; k <= last; ++k)
            block += lines[k] + "\n";
        return block;
    }
    return std::string();
}

}  // namespace

// A read that does not answer for one look keeps the values its last
// answered look published, and the device says so wherever it is shown:
// the not-answering mark with the time of the look its values are from,
// in show's words, its JSON, the debug XML dump and the table, whose
// status is never shown as read; standard error names the read once per
// look. The logical drive really fails in the look where its status read
// does not answer.
TEST_F(ListingFailure, ValuesOfAnEarlierLookAreMarkedWhereverShown)
{
    const struct {
        const char* what;
        json faults;  // actions of the step whose look does not answer
        const char* id;
        const char* named;      // the device standard error names
        const char* operation;  // and its read or listing
    } rows[] = {
        {"a logical drive that fails while its status read does not answer",
         json::array({json{{"bmic_reply",
                            {{"controller", "ciss-a"}, {"opcode", "0x12"}, {"index", 0}, {"fields", {{"bUnitStatus", 1}}}}}},
                       json{{"bmic_fault", {{"controller", "ciss-a"}, {"opcode", "0x12"}, {"logical", 0}}}}}),
         "AC:2967214010,LD:0", "AC:2967214010,LD:0", "OPERATION_READ_LOGICAL_DRIVE_INFO"},
        {"a tape drive whose special inquiry does not answer",
         json::array({json{{"bmic_fault", {{"controller", "ciss-a"}, {"opcode", "0x92"}, {"drive", 20}}}}}),
         "AC:2967214010,TD:20", "AC:2967214010", "OPERATION_DISCOVER_TAPE_DRIVES"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The first look of the watch does not answer; its second holds
        // another controller's node, so that a watch that reports nothing
        // of the first still ends while the fault lasts.
        json second = json::array();
        for (const json& action : row.faults)
            if (action.count("bmic_fault"))
                second.push_back(action);
        second.push_back(json{{"hold_node", {{"node", "/dev/sg3"}}}});
        const fs::path scripted = described("raid-server", "scripted", [&](json& d) {
            d["script"] = json::array({row.faults, second});
        });
        fs::remove(dir / "application.exe.xml");
        const std::string id = row.id;
        std::ofstream(dir / "lines") << "discover --xml\nwatch --interval 1 --count 1\nshow " << id << "\nshow " << id
                                     << " --json\ndiscover\n";
        Outcome r = sim("'" + scripted.string() + "' batch '" + (dir / "lines").string() + "'", ".batch.err");
        // The last look is incomplete: its discover exits 3.
        EXPECT_EQ(r.status, 3) << r.out << r.err;

        // Output in order: the first table, the watch's event, show's
        // words, its JSON, the last table.
        const std::string::size_type jsonStart = r.out.find("\n{\n");
        ASSERT_NE(jsonStart, std::string::npos) << r.out;
        const std::string::size_type jsonEnd = r.out.find("\n}\n", jsonStart);
        ASSERT_NE(jsonEnd, std::string::npos) << r.out;

        // show: the mark in words, the time, and a status not shown as read.
        const std::string shown = r.out.substr(0, jsonStart + 1);
        EXPECT_TRUE(std::regex_search(shown, std::regex("\nAnswer +did not answer this look; values from an earlier look\n")))
            << shown;
        EXPECT_TRUE(std::regex_search(shown, std::regex("\nValues from +\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
            << shown;
        EXPECT_TRUE(std::regex_search(shown, std::regex("\nStatus +not read this look \\(OK[^\n]* at \\d{4}-")))
            << shown;

        // JSON: the mark and the time beside the status.
        const json shownJson = json::parse(r.out.substr(jsonStart + 1, jsonEnd + 2 - jsonStart - 1));
        const json attributes = shownJson.value("attributes", json::object());
        EXPECT_EQ(attributes.value("ATTR_NAME_NOT_ANSWERING", ""), "ATTR_VALUE_NOT_ANSWERING_TRUE") << shownJson.dump(2);
        EXPECT_FALSE(attributes.value("ATTR_NAME_VALUES_FROM", "").empty()) << shownJson.dump(2);

        // The table of the look after: still not answering, never "OK".
        const std::string table = r.out.substr(jsonEnd + 3);
        EXPECT_TRUE(contains(RowOf(table, id), "not read this look (OK")) << table;

        // The debug XML dump of the last look.
        const std::string xml = xmlAttributesOf(readFile(dir / "application.exe.xml"), id);
        EXPECT_TRUE(contains(xml, "ATTR_NAME_NOT_ANSWERING=\"ATTR_VALUE_NOT_ANSWERING_TRUE\"")) << xml;
        EXPECT_TRUE(contains(xml, "ATTR_NAME_VALUES_FROM=\"")) << xml;

        // Standard error: what did not answer, with the device, each look.
        EXPECT_TRUE(std::regex_search(r.err, std::regex("\n  " + std::regex_replace(std::string(row.named), std::regex("[,:]"), ".") +
                                                        ": [^\n]*" + row.operation + "[^\n]* did not answer")))
            << r.err;
    }
}

// A fresh look whose listing fails does not drop devices in silence: the
// listing is named on standard error (which controller, which listing,
// that what it would list is not shown), the controller is marked, and
// discover exits 3. One logical drive whose status or configuration does
// not answer hides neither the physical drives nor the other logical drives
// it leaves known.
TEST_F(ListingFailure, AFreshLookWhoseListingFailsSaysSo)
{
    const Outcome whole = sim("raid-server discover", ".whole.err");
    ASSERT_EQ(whole.status, 0) << whole.err;
    auto idsWith = [](const std::string& table, const std::string& part) {
        std::set<std::string> ids;
        std::istringstream in(table);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string first;
            words >> first;
            if (contains(first, part))
                ids.insert(first);
        }
        return ids;
    };
    const std::set<std::string> drives = idsWith(whole.out, "AC:2967214010,PD:");
    ASSERT_FALSE(drives.empty());

    const struct {
        const char* what;
        json fault;
        const char* listing;
        const char* shown;  // what the warning says is shown in its place
        const char* drivesShown;  // "all", "none", or "some": those whose role is known
        const char* logicalShown;  // a logical drive still listed, or null
    } rows[] = {
        {"the controller's REPORT PHYSICAL LUNS fails", json{{"opcode", "0xC3"}, {"scsi", true}, {"times", 0}},
         "OPERATION_DISCOVER_PHYSICAL_DRIVES", "what it would list is not shown this look", "none", "AC:2967214010,LD:1"},
        {"one logical drive's status read fails",
         json{{"opcode", "0x12"}, {"logical", 0}, {"kind", "command_status"}, {"times", 0}}, "OPERATION_DISCOVER_ARRAYS",
         "what it listed before it failed is shown, the rest is not shown this look", "all", "AC:2967214010,LD:1"},
        {"one logical drive's configuration read fails",
         json{{"opcode", "0x50"}, {"logical", 1}, {"kind", "command_status"}, {"times", 0}}, "OPERATION_DISCOVER_ARRAYS",
         "what it listed before it failed is shown, the rest is not shown this look", "some", "AC:2967214010,LD:0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path machine = described("raid-server", "faulty", [&](json& d) {
            d["controllers"][0]["bmic"]["faults"].push_back(row.fault);
        });
        const Outcome r = sim("'" + machine.string() + "' discover", ".faulty.err");
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(std::string("\n  AC:2967214010: [^\n]*") + row.listing +
                                                        "[^\n]* did not answer; " + row.shown)))
            << r.err;
        EXPECT_TRUE(contains(RowOf(r.out, "AC:2967214010"), "a listing did not answer")) << r.out;
        const std::set<std::string> shown = idsWith(r.out, "AC:2967214010,PD:");
        if (std::string(row.drivesShown) == "all") {
            EXPECT_EQ(shown, drives) << r.out;
        } else if (std::string(row.drivesShown) == "none") {
            EXPECT_TRUE(shown.empty()) << r.out;
        } else {
            // The drives of the logical drives read (a drive in none of
            // them may be the unread one's).
            EXPECT_TRUE(shown.count("AC:2967214010,PD:0.0") && shown.size() < drives.size()) << r.out;
        }
        if (row.logicalShown) {
            EXPECT_FALSE(RowOf(r.out, row.logicalShown).empty()) << r.out;
        }
    }
}

// A value read before a write is not shown after it: after the active
// image is switched, the controller's identify does not answer, and the
// look after it keeps the controller (its listing failed) without the
// revisions read before the switch, marked as not read (nothing its reads
// gave is shown) and as a failed listing.
TEST_F(ListingFailure, AValueReadBeforeAWriteIsNotShownAfterIt)
{
    const fs::path machine = described("rack-server", "toggled", [](json& d) {
        json& bmic = d["controllers"][0]["bmic"];
        bmic["firmware"] = {{"rom_inactive", "3.00"}};
        bmic["faults"].push_back(
            {{"opcode", "0x11"}, {"kind", "errno"}, {"error", 5}, {"times", 0}, {"after_write", "0xFC"}});
    });
    std::ofstream(dir / "lines") << "show AC:2967214010 --json\n"
                                    "run AC:2967214010 OPERATION_WRITE_TOGGLE_ACTIVE_ROM_IMAGE --yes --json\n"
                                    "show AC:2967214010 --json\n";
    const Outcome r = sim("'" + machine.string() + "' batch --keep-going '" + (dir / "lines").string() + "'",
                          ".batch.err");
    const std::vector<json> shown = Documents(r.out);
    ASSERT_EQ(shown.size(), 3u) << r.out << r.err;
    const json before = shown.front()["attributes"], after = shown.back()["attributes"];
    ASSERT_EQ(before.value("ATTR_NAME_INACTIVE_FIRMWARE_REVISION", ""), "3.00") << before.dump(2);
    EXPECT_FALSE(after.contains("ATTR_NAME_INACTIVE_FIRMWARE_REVISION")) << after.dump(2);
    EXPECT_FALSE(after.contains("ATTR_NAME_FIRMWARE_VERSION")) << after.dump(2);
    EXPECT_EQ(after.value("ATTR_NAME_NOT_ANSWERING", ""), "ATTR_VALUE_NOT_ANSWERING_NOT_READ_AND_LISTING")
        << after.dump(2);
}
