// Every operation whose commands after its discovery go only to the device
// that discovery found, on every kind of device it is offered on in the
// simulated machines: another device put at the device's place once the
// consent is given gets nothing but the question who it is, and the run
// fails saying that another device answers. The cases come from the
// machines and the operations each device offers, so a new operation or a
// new kind of device is covered here as it appears.
#include "firmwareimagelayout.h"
#include "machinejson.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace E2e;

namespace {

using json = nlohmann::json;

// Machines of the folder left out, with the reason.
const std::map<std::string, std::string> kMachinesLeftOut = {
    {"big", "generated for scale from the device kinds of the named machines; one look takes minutes here"},
    {"big-x2", "a scaled copy of big"},
    {"big-x4", "a scaled copy of big"},
};

// Device types whose operations send after the discovery but that the
// simulated machine cannot replace at their place, with the reason.
const std::map<std::string, std::string> kNotReplaceable = {
    {"ATTR_VALUE_TYPE_MOD_ROOT", "the machine itself, not a device in it"},
    {"ATTR_VALUE_TYPE_EXPANDER", "an expander is known by its SAS address alone: another one at the address is the "
                                 "same expander to every reader, the kernel's included"},
    {"ATTR_VALUE_TYPE_HBA", "a plain adapter publishes no identity of its own but its PCI address (a CSMI adapter is "
                            "an HBA too: its serial number is replaced with swap_controller where published)"},
    {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "its discovery publishes no serial number or other identity of its own: the "
                                         "same model at the same PCI function, host and nodes reads alike"},
    {"ATTR_VALUE_TYPE_PORT", "a port of its controller, no device of its own: replaced with the controller"},
    {"ATTR_VALUE_TYPE_DRIVE_CAGE", "a group of bays of its enclosure, no device of its own"},
    {"ATTR_VALUE_TYPE_ARRAY", "a grouping of its controller's drives with no identity of its own; its drives and "
                              "logical drives have rows of their own"},
    {"ATTR_VALUE_TYPE_STORAGE_ENCLOSURE", "a box without a backplane of its own (no chassis serial number in its 65h "
                                          "answer): nothing at its place to replace"},
};

// Cases not covered yet, by device type and operation, with the reason: the
// test runs them and says so when one is covered after all.
const std::map<std::pair<std::string, std::string>, std::string> kKnownGaps = {
    {{"ATTR_VALUE_TYPE_HBA", "OPERATION_WRITE_FLASH_SEP_FIRMWARE"},
     "an adapter's flash of the processors behind it names them by product (ATTR_NAME_PRODUCT_ID), which this "
     "table does not give, so the run stops at the argument; the adapter publishes no identity of its own"},
};

// The arguments each operation runs with here (none when not listed); the
// files named are written by the test.
const std::map<std::string, std::string> kArguments = {
    {"OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", "--image disk.img"},
    {"OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE", "--image disk.img"},
    {"OPERATION_WRITE_FLASH_TAPE_DRIVE", "--image tape.img"},
    {"OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE", "--image controller.img"},
    {"OPERATION_WRITE_FLASH_SEP_FIRMWARE", "--image sep.img"},
    {"OPERATION_WRITE_FLASH_SES_FIRMWARE", "--image sep.img ATTR_NAME_SCSI_WRITE_BUFFER_MODE=7"},
    {"OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE",
     "ATTR_NAME_BACKGROUND_ACTIVITY_STATE=ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE"},
    {"OPERATION_WRITE_FLASH_BACKPLANE_PIC", "--image backplane.img"},
    {"OPERATION_WRITE_FLASH_DRIVE_KESTRUNE", "--image carrier.img"},
    {"OPERATION_WRITE_FLASH_FBWC", "--image cache.img"},
    {"OPERATION_WRITE_FLASH_NVRAM", "--buffer 256 ATTR_NAME_BMIC_I2C_ID=5"},
    {"OPERATION_SENSE_DEFERRED_UPDATE_STATUS", "--buffer 156"},
    {"OPERATION_WRITE_DEVICE_BLINK", "ATTR_NAME_BLINK_INTERVAL=60"},
    {"OPERATION_READ_NVRAM", "ATTR_NAME_BMIC_I2C_ID=1 ATTR_NAME_OUTPUT_FILE_NAME=nvram.bin"},
    // Raw commands that are no question of who the device is.
    {"OPERATION_READ_SCSI_COMMAND", "--cdb 3c030000000000000400 --data-in 4"},
    {"OPERATION_WRITE_SCSI_COMMAND", "--cdb 3b0a0000000000000400 --data-out four"},
    {"OPERATION_READ_BMIC_COMMAND", "--bmic 0x4E --data-in 512"},
    {"OPERATION_WRITE_BMIC_COMMAND", "--bmic 0xC0 --data-out four"},
    {"OPERATION_SEND_ATA_COMMAND", "--ata 0000000000000000000000000000e500"},
    {"OPERATION_SEND_SMP_COMMAND", "--smp 4001 --response 60"},
};

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A device of the description that a scripted step replaces: the step,
// and the id its commands are logged under once replaced ("replaced:ID").
struct Replaceable {
    std::string kind;  // disk, logical drive, backplane, controller
    json step;
    std::string logged;
};

// Every replaceable device of a description, by the text that names it in
// what discovery publishes (a serial number, a volume identifier, a chassis
// serial number), upper case.
std::map<std::string, Replaceable> replaceables(const json& description)
{
    std::map<std::string, Replaceable> found;
    std::set<std::string> controllers;
    auto add = [&found](const json& key, const Replaceable& r) {
        if (key.is_string() && !trimmed(key.get<std::string>()).empty())
            found.emplace(upper(trimmed(key.get<std::string>())), r);
    };
    for (const json& controller : description.value("controllers", json::array())) {
        const std::string id = controller.value("id", "");
        controllers.insert(id);
        add(controller.value("serial", json()), {"controller", {{"swap_controller", {{"controller", id}, {"serial", "RPLCTL01"}}}}, id});
        const json logical = controller.value("logical", json::array());
        for (std::size_t i = 0; i < logical.size(); ++i) {
            const std::string logged = id + ":logical" + std::to_string(i);
            const json step = {{"recreate_logical",
                                {{"controller", id}, {"drive", i}, {"unique_id", "600508B1001C00000000000000FFEE00"}}}};
            add(logical[i].value("unique_id", json()), {"logical drive", step, logged});
            controllers.insert(logical[i].value("id", ""));
        }
        // An enclosure processor of the controller's list is named by its
        // drive number too (S:16), which is all a processor whose discovery
        // published no identifier has.
        for (const json& drive : controller.value("physical", json::array()))
            if (drive.value("type", 0) == 6 && drive.value("drive", json()).is_number_unsigned()) {
                const std::string disk = drive.value("id", drive.value("serial", ""));
                add(",S:" + std::to_string(drive["drive"].get<unsigned>()),
                    {"disk", {{"swap_disk", {{"disk", disk}, {"serial", "RPLSEP01"}, {"wwid", "5000E000000000EE"}}}}, disk});
            }
        for (const json& reply : controller.contains("bmic") ? controller["bmic"].value("replies", json::array())
                                                             : json::array())
            if ((reply.value("opcode", json()) == "0x65" || reply.value("opcode", json()) == 0x65) &&
                reply.value("box", json()).is_number_unsigned())
                add(reply.value("fields", json::object()).value("sChassisSerialNumber", json()),
                    {"backplane",
                     {{"swap_backplane", {{"controller", id}, {"box", reply["box"]}, {"serial", "BPSWAP"}}}},
                     id + ":box" + std::to_string(reply["box"].get<int>())});
    }
    if (description.contains("csmi"))
        for (const json& adapter : description["csmi"].value("adapters", json::array())) {
            controllers.insert(adapter.value("id", ""));
            add(adapter.value("serial", json()), {"controller",
                                    {{"swap_controller", {{"controller", adapter.value("id", "")}, {"serial", "RPLHBA01"}}}},
                                    adapter.value("id", "")});
        }
    // Every other object with an id and a serial number or world wide id
    // is a disk, an enclosure processor or a tape; one with a block node is
    // named by the node too (a disk whose discovery published no
    // identifier); an NVMe controller by its name.
    json copy = description;
    ForEachObject(copy, [&](json& object) {
        if (object.contains("nvme") && object["nvme"].is_object() && object["nvme"].contains("name")) {
            const std::string name = object["nvme"]["name"].get<std::string>();
            add(object["nvme"].value("serial", json()),
                {"disk", {{"swap_disk", {{"disk", name}, {"serial", "RPLNVME01"}, {"wwid", "7E5800000000FFEE"}}}}, name});
        }
        // An expander (its phys) is no disk.
        if (object.contains("phys"))
            return;
        const json id = object.contains("disk") ? object["disk"] : object.value("id", json());
        if (!id.is_string() || controllers.count(id.get<std::string>()))
            return;
        const std::string disk = id.get<std::string>();
        const Replaceable r{
            "disk", {{"swap_disk", {{"disk", disk}, {"serial", "RPLDISK01"}, {"wwid", "5000AAAA0000FFEE"}}}}, disk};
        for (const char* key : {"serial", "wwid", "wwn", "sas"})
            add(object.value(key, json()), r);
        if (object.contains("block") && object["block"].is_object() && object["block"].contains("name"))
            add("/dev/" + object["block"]["name"].get<std::string>(), r);
    });
    return found;
}

// A device found by a discovery, with what tells its kind apart.
struct Device {
    std::string machine;
    std::string id;
    std::string type;
    std::string kind;  // type, parent type, protocol, own node
    json attributes;
};

void collect(const std::string& machine, const json& node, const std::string& parentType, std::vector<Device>& out)
{
    Device d;
    d.machine = machine;
    d.id = node.value("id", "");
    d.type = node.value("type", "");
    d.attributes = node.value("attributes", json::object());
    d.kind = d.type + " below " + parentType;
    if (d.attributes.contains("ATTR_NAME_PROTOCOL"))
        d.kind += ", " + d.attributes["ATTR_NAME_PROTOCOL"].get<std::string>();
    if (d.attributes.contains("ATTR_NAME_DEVICE_NODE_NAME"))
        d.kind += ", own node";
    out.push_back(d);
    for (const json& child : node.value("children", json::array()))
        collect(machine, child, d.type, out);
}

// The commands that ask a device who it is, the only ones a replacement
// may get: INQUIRY; ATA IDENTIFY (PACKET) DEVICE through ATA PASS-THROUGH;
// NVMe Identify; the controller's identify and sense reads of a logical
// drive, a drive, a box and a tape (10h, 11h, 15h, 65h, 92h).
bool asksWhoItIs(const std::string& route, const std::vector<unsigned>& cdb)
{
    if (cdb.empty())
        return false;
    if (route == "NVME ADMIN")
        return cdb[0] == 0x06;
    if (cdb[0] == 0x12)
        return true;
    if (cdb[0] == 0x85 && cdb.size() > 14)
        return cdb[14] == 0xEC || cdb[14] == 0xA1;
    if (cdb[0] == 0xA1 && cdb.size() > 9)
        return cdb[9] == 0xEC || cdb[9] == 0xA1;
    if (cdb[0] == 0x26 && cdb.size() > 6)
        return cdb[6] == 0x10 || cdb[6] == 0x11 || cdb[6] == 0x15 || cdb[6] == 0x65 || cdb[6] == 0x92;
    return false;
}

// The commands of a --sim-log that reached the replacement and neither
// asked who it is nor were sent to the device replaced before the step (the
// discovery's own reads, which the look after a change sends again).
std::vector<std::string> reachedReplacement(const std::string& log, const std::string& logged)
{
    std::vector<std::string> reached;
    std::set<std::string> before;
    std::istringstream lines(log);
    std::string line;
    const std::string after = "replaced:" + logged + "\t", earlier = "before:" + logged + "\t";
    while (std::getline(lines, line)) {
        const bool replaced = line.compare(0, after.size(), after) == 0;
        if (!replaced && line.compare(0, earlier.size(), earlier) != 0)
            continue;
        const std::string rest = line.substr(replaced ? after.size() : earlier.size());
        const std::size_t tab = rest.find('\t');
        const std::string route = rest.substr(0, tab);
        const std::string bytesText = tab == std::string::npos ? std::string() : rest.substr(tab + 1);
        if (!replaced) {
            before.insert(bytesText);
            continue;
        }
        std::vector<unsigned> cdb;
        std::istringstream bytes(bytesText);
        std::string byte;
        while (bytes >> byte)
            cdb.push_back(static_cast<unsigned>(std::stoul(byte, nullptr, 16)));
        if (!asksWhoItIs(route, cdb) && !before.count(bytesText))
            reached.push_back(rest);
    }
    return reached;
}

class ReplacedDevice : public VornTest {
protected:
    void write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Runs vorn-sim in `cwd` with the command log written to `log`.
    Outcome simIn(const fs::path& cwd, const std::string& args, const fs::path& log = fs::path())
    {
        return runProgram(VORN_SIM_BIN, cwd, (log.empty() ? std::string() : "--sim-log '" + log.string() + "' ") + args,
                          cwd / ".stderr");
    }
};

struct Case {
    Device device;
    std::string operation;
    Replaceable replaceable;
    std::string activate;
};

// When the step replaces the device (--script-during-change: 0 once the
// discovery is done; N before the run's N-th command). A device whose
// discovery published nothing that tells it from another, or an enclosure
// processor on its own route (what it publishes is its port's SAS address,
// which stays at the port), is asked who it is when the change begins: it
// is replaced after that read, as at the consent. Through an array
// controller that read is one command (15h), on its own route three
// (standard INQUIRY, pages 80h and 83h).
unsigned moment(const Device& d)
{
    bool published = false;
    for (const char* name : {"ATTR_NAME_SERIAL_NUMBER", "ATTR_NAME_WWID", "ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER"})
        published = published || (d.attributes.contains(name) && !trimmed(d.attributes[name].get<std::string>()).empty());
    const bool throughController = d.id.compare(0, 3, "AC:") == 0;
    const bool nvme = d.attributes.value("ATTR_NAME_PROTOCOL", "") == "ATTR_VALUE_PROTOCOL_NVME";
    const bool ownRouteProcessor = d.type == "ATTR_VALUE_TYPE_SEP" && !throughController;
    if ((published || nvme) && !ownRouteProcessor)
        return 0;
    return throughController ? 2 : 4;
}

TEST_F(ReplacedDevice, AnotherDeviceAtItsPlaceGetsNothingAndTheRunSaysSo)
{
    write("disk.img", SimFirmwareImage(1, "C888", 20000, 7));
    write("tape.img", SimFirmwareImage(5, "T200", 20000, 3));
    write("controller.img", SimFirmwareImage(3, "9.99", 8192, 7));
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    write("backplane.img", SimFirmwareImage(9, "2.00", 4096, 5));
    write("carrier.img", SimFirmwareImage(6, "2", 4096, 5));
    write("cache.img", SimFirmwareImage(7, "2.00", 4096, 5));
    write("four", std::vector<unsigned char>(4, 0x5A));

    // The kinds of device of every machine, each looked at on one device
    // of the kind (in the first machine that has it): the operations it
    // offers with every operation run activates activated.
    std::vector<Case> cases;
    std::map<std::string, std::string> notReplaced;  // kind -> why, for kinds with operations
    std::set<std::string> kinds;                      // every kind looked at, in any machine
    for (const fs::directory_entry& file : fs::directory_iterator(VORN_SIM_MACHINES_DIR)) {
        if (file.path().extension() != ".json")
            continue;
        const std::string machine = file.path().stem().string();
        if (kMachinesLeftOut.count(machine))
            continue;
        const std::map<std::string, Replaceable> known = replaceables(json::parse(readFile(file.path())));
        // The device of the description that what discovery published names.
        auto replaceableOf = [&known](const Device& d) -> const Replaceable* {
            const std::size_t processor = d.id.rfind(",S:");
            if (processor != std::string::npos && known.count(upper(d.id.substr(processor))))
                return &known.find(upper(d.id.substr(processor)))->second;
            for (auto it = d.attributes.begin(); it != d.attributes.end(); ++it)
                if (it.value().is_string()) {
                    auto found = known.find(upper(trimmed(it.value().get<std::string>())));
                    if (found != known.end())
                        return &found->second;
                }
            return nullptr;
        };
        // Every operation run activates is activated for the look (its
        // filter then offers it or says why not), until a look finds no new
        // one; the last look decides.
        std::set<std::string> activated;
        std::map<std::string, Device> firsts;
        std::vector<json> listings;
        std::string activate;
        for (bool again = true; again;) {
            again = false;
            activate.clear();
            for (const std::string& name : activated)
                activate += " --activate " + name;
            const Outcome tree = vornSim(machine + " discover --json --attributes" + activate);
            // 3: a listing did not answer (info-server's info-d fails its
            // 66h every look); what it did list is walked.
            ASSERT_TRUE(tree.status == 0 || tree.status == 3) << machine << "\n" << tree.err;
            std::vector<Device> devices;
            collect(machine, json::parse(tree.out)["root"], "", devices);
            // The first device of each kind not looked at in another
            // machine, one that a step replaces where the kind has one.
            firsts.clear();
            for (const Device& d : devices)
                if (!kinds.count(d.kind) && (!firsts.count(d.kind) || (!replaceableOf(firsts[d.kind]) && replaceableOf(d))))
                    firsts[d.kind] = d;
            if (firsts.empty())
                break;
            std::ofstream lines(dir / "lines");
            for (const auto& first : firsts)
                lines << "operations '" << first.second.id << "' --json" << activate << "\n";
            lines.close();
            const Outcome listed = vornSim(machine + " batch lines");
            ASSERT_EQ(listed.status, 0) << machine << "\n" << listed.err;
            std::istringstream documents(listed.out);
            listings.clear();
            for (std::size_t i = 0; i < firsts.size(); ++i) {
                json operations;
                documents >> operations;
                for (const json& o : operations["activated_by_run"])
                    if (activated.insert(o["name"].get<std::string>()).second)
                        again = true;
                listings.push_back(operations);
            }
        }
        std::size_t at = 0;
        for (const auto& first : firsts) {
            const Device& d = first.second;
            const json& operations = listings[at++];
            kinds.insert(d.kind);
            std::set<std::string> names;
            for (const json& o : operations["operations"]) {
                const std::string kind = o.value("kind", "");
                if (kind != "discover" && kind != "associate" && o.value("discovered_device_only", false))
                    names.insert(o["name"].get<std::string>());
            }
            if (names.empty())
                continue;
            const Replaceable* replaceable = replaceableOf(d);
            if (!replaceable) {
                const auto why = kNotReplaceable.find(d.type);
                notReplaced[machine + ": " + d.kind] = why == kNotReplaceable.end() ? std::string() : why->second;
                continue;
            }
            for (const std::string& name : names)
                cases.push_back(Case{d, name, *replaceable, activate});
        }
    }
    // A kind whose operations send after the discovery is replaced here or
    // listed with the reason it cannot be.
    for (const auto& kind : notReplaced)
        EXPECT_FALSE(kind.second.empty()) << kind.first << ": no step replaces it and no reason is listed";
    ASSERT_FALSE(cases.empty());

    // Each case in a folder of its own, written before any case runs (a
    // file still open in one thread would be held open by another thread's
    // child), then a few cases at a time.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path folder = dir / ("case" + std::to_string(i));
        fs::create_directories(folder);
        for (const char* name : {"disk.img", "tape.img", "controller.img", "sep.img", "backplane.img", "carrier.img",
                                 "cache.img", "four"})
            fs::copy_file(dir / name, folder / name);
        json description = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (cases[i].device.machine + ".json")));
        description["script"] = json::array({cases[i].replaceable.step});
        std::ofstream(folder / "machine.json") << description.dump();
    }
    std::vector<std::string> failures(cases.size());
    std::atomic<std::size_t> next(0);
    auto work = [&]() {
        for (std::size_t i = next++; i < cases.size(); i = next++) {
            const Case& c = cases[i];
            const fs::path folder = dir / ("case" + std::to_string(i));
            const auto arguments = kArguments.find(c.operation);
            const std::string run = "--script-during-change " + std::to_string(moment(c.device)) +
                                    " machine.json run '" + c.device.id + "' " + c.operation +
                                    " " + (arguments == kArguments.end() ? std::string() : arguments->second) +
                                    " --yes" + c.activate + " </dev/null";
            const Outcome r = simIn(folder, run, folder / "log");
            std::string why;
            const std::vector<std::string> reached = reachedReplacement(readFile(folder / "log"), c.replaceable.logged);
            for (const std::string& command : reached)
                why += "\n  reached the replacement: " + command;
            if (r.status != 1)
                why += "\n  exit status " + std::to_string(r.status) + " (1 expected)";
            if (contains(r.out, "Status: success"))
                why += "\n  said success";
            if (!contains(r.err, "than the one discovered"))
                why += "\n  did not say that another device answers";
            const auto gap = kKnownGaps.find(std::make_pair(c.device.type, c.operation));
            if (gap != kKnownGaps.end()) {
                if (why.empty())
                    failures[i] = c.device.kind + " " + c.operation + ": covered now, take it off the known gaps";
                continue;
            }
            if (!why.empty())
                failures[i] = c.device.kind + " (" + c.device.machine + " " + c.device.id + ", " + c.replaceable.kind +
                              ") " + c.operation + ":" + why + "\n  " + run + "\n" + r.out + r.err;
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back(work);
    for (std::thread& worker : workers)
        worker.join();
    for (const std::string& failure : failures)
        EXPECT_TRUE(failure.empty()) << failure;
}

}  // namespace
