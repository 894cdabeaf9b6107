// Every device of every simulated machine, with every operation that sends
// it commands after the discovery found it, two ways:
//
// - Unchanged: every device of the machine, nothing replaced: no run is
//   refused as another device or as one that could not be asked who it is.
// - Replaced: for each row (below), every device its change reaches (each
//   processor of a product an adapter flashes), and each identity that
//   tells it from another (a drive's serial number and its world wide id,
//   an NVMe drive's serial number and its namespace's EUI-64), another
//   device is put at its place once the consent is given and, in a run
//   each, at every later moment of the change (each time it opens a node,
//   up to the last, after its last changing command): the replacement gets
//   nothing but the questions who it is, and the run fails saying that
//   another device answers.
//
// Devices share a row only where their kind, the controller or adapter
// they sit behind and the operations they offer are all the same. The
// operations are those of the list below, which the registry is checked
// against, so a new operation, or one whose kind changed, fails here until
// it is listed. Each machine is looked at once (WalkLooks, which leaves the
// look to its parts) and walked in parts (a ctest test each); the runs of
// a part share a few vorn-sim processes (batches, where each run gets its
// step at its own moment), and each change runs alone once for its
// moments.
#include "firmwareimagelayout.h"
#include "simtrace.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace E2e;

namespace {

using json = nlohmann::json;

// The machines walked, each with the number of parts it is walked in (a
// ctest test each, after a look at the machine the parts share), as
// tests/e2e/CMakeLists.txt registers them: "MACHINE:PARTS,...".
std::vector<std::pair<std::string, unsigned>> walkParts()
{
    std::vector<std::pair<std::string, unsigned>> all;
    std::istringstream list(VORN_WALK_PARTS);
    for (std::string entry; std::getline(list, entry, ',');) {
        const std::size_t colon = entry.rfind(':');
        if (colon != std::string::npos)
            all.emplace_back(entry.substr(0, colon), static_cast<unsigned>(std::stoul(entry.substr(colon + 1))));
    }
    return all;
}

std::vector<std::string> walkedMachines()
{
    std::vector<std::string> machines;
    for (const auto& machine : walkParts())
        machines.push_back(machine.first);
    return machines;
}

unsigned partsOf(const std::string& machine)
{
    for (const auto& walked : walkParts())
        if (walked.first == machine)
            return walked.second;
    return 1;
}

// What an operation does once the discovery found its device.
enum class Reach {
    SENDS,    // sends the device commands of its own: walked here
    LOOKS,    // a discovery of its own, which finds each device by what it is
    PROCESS,  // a setting of this process, nothing sent
};

struct Operation {
    const char* kind;  // the registry's kind
    Reach reach;
    const char* arguments;  // what it runs with here; the files named are written by the test
};

// Every operation the registry offers on any device of the machines.
const std::map<std::string, Operation> kOperations = {
    {"OPERATION_ASSOCIATION_ARRAY_CONTROLLER_PHYSICAL_DRIVE", {"associate", Reach::LOOKS, ""}},
    {"OPERATION_ASSOCIATION_MULTI_ACTUATOR_PHYSICAL_DRIVE", {"associate", Reach::LOOKS, ""}},
    {"OPERATION_ASSOCIATION_STORAGE_ENCLOSURE_PORT", {"associate", Reach::LOOKS, ""}},
    {"OPERATION_ASSOCIATION_STORAGE_VOLUME_DEVICE", {"associate", Reach::LOOKS, ""}},
    {"OPERATION_ASSOCIATION_PORT_DEVICE", {"associate", Reach::LOOKS, ""}},
    {"OPERATION_ASSOCIATION_MIRROR_GROUP_PHYSICAL_DRIVE", {"associate", Reach::LOOKS, ""}},
    {"OPERATION_ASSOCIATION_PARITY_GROUP_PHYSICAL_DRIVE", {"associate", Reach::LOOKS, ""}},
    {"OPERATION_ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER", {"associate", Reach::LOOKS, ""}},
    {"OPERATION_ASSOCIATION_ARRAY_PHYSICAL_DRIVE", {"associate", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_LOGICAL_DRIVES", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_MIRROR_GROUPS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_PARITY_GROUPS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_ARRAYS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_ARRAY_CONTROLLERS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_DISK_EXTENTS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_DRIVE_CAGES", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_EXPANDERS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_EXTERNAL_ARRAY_CONTROLLERS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_HOST_BUS_ADAPTERS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_NON_VELDRA_PHYSICAL_DRIVES", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_PHYS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_PHYSICAL_DRIVES", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_PORTS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_REMOTE_VOLUMES", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_SENSORS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_SEPS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_SERVER", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_STORAGE_ENCLOSURES", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_STORAGE_VOLUMES", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_TAPE_DRIVES", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_TASKS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_DISCOVER_UBM_BACKPLANE", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_READ_CONTROLLER_OFA_STATUS", {"discover", Reach::LOOKS, ""}},
    {"OPERATION_WRITE_REENUMERATE", {"write", Reach::LOOKS, ""}},
    {"OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY", {"write", Reach::PROCESS, ""}},
    {"OPERATION_WRITE_BUS_RESCAN_TYPE", {"write", Reach::PROCESS, ""}},
    {"OPERATION_WRITE_CACHE_SETTINGS", {"write", Reach::PROCESS, ""}},
    {"OPERATION_WRITE_SET_CAPABILITY_MASK", {"write", Reach::PROCESS, ""}},
    {"OPERATION_READ_ARRAY_CONTROLLER_INFO", {"read", Reach::SENDS, ""}},
    {"OPERATION_READ_ARRAY_CONTROLLER_BOOTABLE_STATUS", {"read", Reach::SENDS, ""}},
    {"OPERATION_READ_ARRAY_INFO", {"read", Reach::SENDS, ""}},
    {"OPERATION_READ_EXPAND_REBUILD_INFO", {"read", Reach::SENDS, ""}},
    {"OPERATION_READ_LOGICAL_DRIVE_INFO", {"read", Reach::SENDS, ""}},
    {"OPERATION_READ_EXTENDED_INFO", {"read", Reach::SENDS, ""}},
    {"OPERATION_READ_PHYSICAL_DRIVE_INFO", {"read", Reach::SENDS, ""}},
    {"OPERATION_READ_PORT_INFO", {"read", Reach::SENDS, ""}},
    {"OPERATION_READ_STORAGE_ENCLOSURE_INFO", {"read", Reach::SENDS, ""}},
    {"OPERATION_SENSE_DEFERRED_UPDATE_STATUS", {"read", Reach::SENDS, "--buffer 156"}},
    {"OPERATION_READ_DEVICE_LED_INFO", {"write", Reach::SENDS, ""}},
    {"OPERATION_READ_NVRAM", {"write", Reach::SENDS, "ATTR_NAME_BMIC_I2C_ID=1 ATTR_NAME_OUTPUT_FILE_NAME=nvram.bin"}},
    {"OPERATION_REQUERY_PHYSICAL_DEVICE", {"write", Reach::SENDS, ""}},
    {"OPERATION_WRITE_DEVICE_BLINK", {"write", Reach::SENDS, "ATTR_NAME_BLINK_INTERVAL=60"}},
    {"OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE",
     {"write", Reach::SENDS, "ATTR_NAME_BACKGROUND_ACTIVITY_STATE=ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE"}},
    {"OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE", {"write", Reach::SENDS, "--image controller.img"}},
    {"OPERATION_WRITE_FLASH_BACKPLANE_PIC", {"write", Reach::SENDS, "--image backplane.img"}},
    {"OPERATION_WRITE_FLASH_DRIVE_KESTRUNE", {"write", Reach::SENDS, "--image carrier.img"}},
    {"OPERATION_WRITE_FLASH_FBWC", {"write", Reach::SENDS, "--image cache.img"}},
    {"OPERATION_WRITE_FLASH_NVRAM", {"write", Reach::SENDS, "--buffer 256 ATTR_NAME_BMIC_I2C_ID=8"}},
    {"OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", {"write", Reach::SENDS, "--image disk.img"}},
    {"OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE", {"write", Reach::SENDS, "--image disk.img"}},
    {"OPERATION_WRITE_FLASH_SEP_FIRMWARE", {"write", Reach::SENDS, "--image sep.img"}},
    {"OPERATION_WRITE_FLASH_SES_FIRMWARE", {"write", Reach::SENDS, "--image sep.img ATTR_NAME_SCSI_WRITE_BUFFER_MODE=7"}},
    {"OPERATION_WRITE_FLASH_TAPE_DRIVE", {"write", Reach::SENDS, "--image tape.img"}},
    {"OPERATION_WRITE_RESET_SEP", {"write", Reach::SENDS, ""}},
    {"OPERATION_WRITE_SOFT_RESET_ARRAY_CONTROLLER", {"write", Reach::SENDS, ""}},
    {"OPERATION_WRITE_TOGGLE_ACTIVE_ROM_IMAGE", {"write", Reach::SENDS, ""}},
    // Raw commands that are no question of who the device is.
    {"OPERATION_READ_SCSI_COMMAND", {"pass-through", Reach::SENDS, "--cdb 3c030000000000000400 --data-in 4"}},
    {"OPERATION_WRITE_SCSI_COMMAND", {"pass-through", Reach::SENDS, "--cdb 3b0a0000000000000400 --data-out four"}},
    {"OPERATION_READ_BMIC_COMMAND", {"pass-through", Reach::SENDS, "--bmic 0x4E --data-in 512"}},
    {"OPERATION_WRITE_BMIC_COMMAND", {"pass-through", Reach::SENDS, "--bmic 0xC0 --data-out four"}},
    {"OPERATION_SEND_ATA_COMMAND", {"pass-through", Reach::SENDS, "--ata 0000000000000000000000000000e500"}},
    {"OPERATION_SEND_SMP_COMMAND", {"pass-through", Reach::SENDS, "--smp 4001 --response 60"}},
};

// Kinds that are a grouping of another device's, with no identity of
// their own: their commands reach that device, which is replaced for them.
const std::set<std::string> kGroupings = {
    "ATTR_VALUE_TYPE_PORT",
    "ATTR_VALUE_TYPE_ARRAY",
    "ATTR_VALUE_TYPE_DRIVE_CAGE",
    "ATTR_VALUE_TYPE_SENSOR",
};

// Arguments that differ by device (a controller family's NVRAM is at
// another I2C id), by machine, device and operation.
const std::map<std::tuple<std::string, std::string, std::string>, std::string> kMachineArguments = {
    {{"raid-server", "AC:355004446", "OPERATION_READ_NVRAM"},
     "ATTR_NAME_BMIC_I2C_ID=4 ATTR_NAME_OUTPUT_FILE_NAME=nvram.bin"},
    {{"raid-server", "AC:355004446", "OPERATION_WRITE_FLASH_NVRAM"}, "--buffer 256 ATTR_NAME_BMIC_I2C_ID=4"},
};

// Which walk a known gap belongs to (the unchanged walk's are below).
const char* const kReplacedWalk = "replaced";

// Kinds not covered yet, by walk, the kind of device replaced, the machine
// and the operation (empty: any), with the reason: their runs still run; the
// gap fails here once none of its runs in a part fails any more (take it
// off, or name it more narrowly), and a run of it fails when it stops before
// its commands reach the device.
const std::map<std::tuple<std::string, std::string, std::string, std::string>, std::string> kKnownGaps = {
};

// Runs of the unchanged walk refused although nothing was replaced: the
// machine, the device, the operation, an argument the run has (empty: any)
// and the reason. Each fails here once it answers (take it off).
struct UnchangedGap {
    const char* machine;
    const char* device;
    const char* operation;
    const char* argument;
    const char* reason;
};
const UnchangedGap kUnchangedGaps[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const UnchangedGap* unchangedGap(const std::string& machine, const std::string& device, const std::string& operation,
                                 const std::string& arguments)
{
    for (const UnchangedGap& known : kUnchangedGaps)
        if (known.machine != nullptr && machine == known.machine && device == known.device && operation == known.operation &&
            contains(arguments, known.argument))
            return &known;
    return nullptr;
}

// The controller commands (BMIC, by opcode) a known gap still lets reach
// the replacement; any other command that reaches it fails the walk, gap
// or not. A gap not named here lets anything through.
const std::map<std::tuple<std::string, std::string, std::string, std::string>, std::set<unsigned>> kGapStillReaches = {
};

// The gap of the kind for this operation on this machine, else for any
// operation on this machine, else on every machine; `key` its key.
const std::string* gap(const char* walkName, const std::string& kind, const std::string& machine,
                       const std::string& operation = std::string(),
                       std::tuple<std::string, std::string, std::string, std::string>* at = nullptr)
{
    for (const auto& key : {std::make_tuple(std::string(walkName), kind, machine, operation),
                            std::make_tuple(std::string(walkName), kind, machine, std::string()),
                            std::make_tuple(std::string(walkName), kind, std::string(), operation),
                            std::make_tuple(std::string(walkName), kind, std::string(), std::string())}) {
        const auto found = kKnownGaps.find(key);
        if (found != kKnownGaps.end()) {
            if (at != nullptr)
                *at = found->first;
            return &found->second;
        }
    }
    return nullptr;
}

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

std::string attribute(const json& attributes, const char* name)
{
    return attributes.contains(name) && attributes[name].is_string() ? trimmed(attributes[name].get<std::string>())
                                                                    : std::string();
}

// How a step replaces a device of the description, and puts it back: the
// step's action with the replacement's identity (numbered, so each run of a
// batch puts another one there) and with the device's own.
struct Replaceable {
    std::string kind;      // disk, processor, logical drive, backplane, ...
    std::string action;    // the script action
    json body;             // its keys but the identity
    std::string key;       // the identity's key
    std::string original;  // the identity it was described with
    std::string pattern;   // the replacements' identity, "#" the run's number
    // The models whose logs carry what reaches the device (their ids).
    std::vector<std::string> logs;
    // A device its controller names by a drive number (an enclosure
    // processor of the controller's list): of the controller's log, only
    // the controller commands naming that number reach it; -1: all.
    long drive = -1;
    // Told by its world wide id, of a processor that comes back at another
    // address once new firmware runs: after its activation that address
    // tells nothing, and one with its serial number is the one flashed.
    bool addressMovesWhenFlashed = false;

    json step(const std::string& identity) const
    {
        json b = body;
        if (!key.empty())
            b[key] = identity;
        return json{{action, b}};
    }
    std::string replacement(unsigned number) const
    {
        if (pattern.empty())
            return std::string();
        std::string text = pattern;
        const std::string digits = std::to_string(number % 1000);
        const std::size_t at = text.find('#');
        text.replace(at, 1, std::string(3 - digits.size(), '0') + digits);
        return text;
    }
};

Replaceable disk(const std::string& kind, const std::string& id, const json& object, std::vector<std::string> logs)
{
    Replaceable r{kind, "swap_disk", {{"disk", id}}, "serial", object.value("serial", ""), "RPL#SERIAL", {}};
    if (object.contains("nvme") && object["nvme"].is_object())
        r.original = object["nvme"].value("serial", "");
    logs.insert(logs.begin(), id);
    r.logs = logs;
    return r;
}

// The replaceable devices of a description, by what the discovery
// publishes of them (upper case): a serial number, a world wide id, a
// volume identifier, a chassis serial number, a controller's product, a
// node, the description's id.
struct Description {
    std::map<std::string, Replaceable> byText;
    std::map<std::string, Replaceable> cacheModules;  // by the controller's product
    // The backplane of each box a controller describes (65h), by the
    // controller's product and the box ("PRODUCT:BOX"): one with a chassis
    // serial number, or one that nothing tells from another.
    std::map<std::string, Replaceable> boxes;
};

// The kind of a device that nothing its discovery read tells from another
// of its make: another put in its place is not refused, and the run says
// that it was not checked, and why.
const char* const kNotToldApart = "backplane without chassis serial number";

Description replaceables(const json& description)
{
    Description found;
    auto add = [&found](const json& key, const Replaceable& r) {
        if (key.is_string() && !trimmed(key.get<std::string>()).empty())
            found.byText.emplace(upper(trimmed(key.get<std::string>())), r);
    };
    std::set<std::string> controllers;
    for (const json& controller : description.value("controllers", json::array())) {
        const std::string id = controller.value("id", "");
        controllers.insert(id);
        add("CONTROLLER:" + controller.value("product", ""),
            {"controller", "swap_controller", {{"controller", id}}, "serial", controller.value("serial", "SIMARRAY0001"),
             "RPL#CTL", {id}});
        std::string cache;
        if (controller.contains("bmic"))
            for (const json& reply : controller["bmic"].value("replies", json::array()))
                if (reply.value("opcode", json()) == 0x66 || reply.value("opcode", json()) == "0x66")
                    cache = reply.value("fields", json::object()).value("sCacheSerialNumber", "");
        found.cacheModules.emplace(upper(trimmed(controller.value("product", ""))),
                                   Replaceable{"cache module", "swap_cache_module", {{"controller", id}}, "serial",
                                               cache, "RPL#CACHE", {id}});
        const json logical = controller.value("logical", json::array());
        for (std::size_t i = 0; i < logical.size(); ++i) {
            Replaceable r{"logical drive", "recreate_logical", {{"controller", id}, {"drive", i}}, "unique_id",
                          logical[i].value("unique_id", ""), "600508B1001C00000000000000FF0#", {id}};
            if (logical[i].contains("id"))
                r.logs.insert(r.logs.begin(), logical[i]["id"].get<std::string>());
            add(logical[i].value("unique_id", json()), r);
            if (logical[i].contains("id"))
                controllers.insert(logical[i]["id"].get<std::string>());
        }
        for (const json& entry : controller.value("physical", json::array())) {
            // An expander entry: by its id, or as the expander of the
            // controller's list at its address.
            if (entry.value("type", 0) == 5) {
                if (entry.contains("wwid") && entry.contains("id"))
                    add(entry["wwid"], {"expander", "swap_expander", {{"expander", entry["id"]}}, "sas",
                                        entry["wwid"].get<std::string>(), "5001438000F#00", {id}});
                continue;
            }
            // An enclosure processor of the controller's list is named by
            // its drive number too (S:16), which is all a processor whose
            // discovery published no identifier has.
            const std::string drive = entry.value("id", entry.value("serial", ""));
            if (drive.empty())
                continue;
            controllers.insert(drive);
            Replaceable r = disk(entry.value("type", 0) == 6 ? "processor" : "drive", drive, entry, {id});
            if (entry.value("type", 0) == 6 && entry.value("drive", json()).is_number_unsigned()) {
                r.drive = static_cast<long>(entry["drive"].get<unsigned>());
                add(",S:" + std::to_string(entry["drive"].get<unsigned>()), r);
            }
            for (const char* key : {"serial", "wwid"})
                add(entry.value(key, json()), r);
        }
        for (const json& reply : controller.contains("bmic") ? controller["bmic"].value("replies", json::array())
                                                             : json::array())
            if ((reply.value("opcode", json()) == "0x65" || reply.value("opcode", json()) == 0x65) &&
                reply.value("box", json()).is_number_unsigned()) {
                const json serial = reply.value("fields", json::object()).value("sChassisSerialNumber", json());
                const std::string box = upper(trimmed(controller.value("product", ""))) + ":" +
                                        std::to_string(reply["box"].get<unsigned>());
                if (serial.is_string() && !trimmed(serial.get<std::string>()).empty()) {
                    const Replaceable r{"backplane", "swap_backplane", {{"controller", id}, {"box", reply["box"]}},
                                        "serial", serial.get<std::string>(), "BP#SWAP", {id}};
                    add(serial, r);
                    found.boxes.emplace(box, r);
                } else {
                    // Another backplane of its make, with no serial number
                    // of its own either.
                    found.boxes.emplace(box, Replaceable{kNotToldApart, "swap_backplane",
                                                         {{"controller", id}, {"box", reply["box"]}}, "", "", "", {id}});
                }
            }
        for (const json& expander : controller.value("expanders", json::array()))
            add(expander.value("sas", json()), {"expander", "swap_expander", {{"expander", expander.value("id", "")}},
                                                "sas", expander.value("sas", ""), "5001438000F#00",
                                                {expander.value("id", ""), id}});
    }
    if (description.contains("csmi"))
        for (const json& adapter : description["csmi"].value("adapters", json::array())) {
            const std::string id = adapter.value("id", "");
            controllers.insert(id);
            add(adapter.value("serial", json()), {"adapter", "swap_controller", {{"controller", id}}, "serial",
                                                  adapter.value("serial", "SIMHBA0001"), "RPL#HBA", {id}});
            for (const json& expander : adapter.value("expanders", json::array())) {
                controllers.insert(expander.value("id", ""));
                add(expander.value("sas", json()), {"expander", "swap_expander",
                                                    {{"expander", expander.value("id", "")}}, "sas",
                                                    expander.value("sas", ""), "500605B000F#00",
                                                    {expander.value("id", "")}});
            }
        }
    // Every other object with an id is a disk, an enclosure processor or a
    // tape; an NVMe controller by its name, its namespace by its EUI-64.
    std::vector<const json*> objects;
    std::vector<const json*> stack{&description};
    while (!stack.empty()) {
        const json* node = stack.back();
        stack.pop_back();
        if (node->is_object())
            objects.push_back(node);
        if (node->is_object() || node->is_array())
            for (const json& child : *node)
                stack.push_back(&child);
    }
    for (const json* p : objects) {
        const json& object = *p;
        if (object.contains("nvme") && object["nvme"].is_object() && object["nvme"].contains("name")) {
            const std::string name = object["nvme"]["name"].get<std::string>();
            add("/DEV/" + name, disk("NVMe drive", name, object, {}));
            add(object["nvme"].value("serial", json()), disk("NVMe drive", name, object, {}));
            const std::string eui = object["nvme"].value("eui64", "");
            if (!eui.empty())
                add(eui, {"namespace", "recreate_namespace", {{"nvme", name}}, "eui64", eui, "7E58000000F#00", {name}});
        }
        if (object.contains("phys") || object.contains("adapters"))
            continue;
        const json id = object.contains("disk") ? object["disk"] : object.value("id", json());
        if (!id.is_string() || controllers.count(id.get<std::string>()))
            continue;
        const std::string name = id.get<std::string>();
        const Replaceable r = disk(object.value("type", -1) == 13 ? "processor" : "drive", name, object, {});
        for (const char* key : {"serial", "wwid", "wwn", "sas"})
            add(object.value(key, json()), r);
        if (object.contains("block") && object["block"].is_object() && object["block"].contains("name"))
            add("/dev/" + object["block"]["name"].get<std::string>(), r);
    }
    return found;
}

// A device found by a discovery, with what tells its row apart.
struct Device {
    std::string id;
    std::string type;
    std::string route;  // the controller or adapter kind it sits behind
    json attributes;
    long parent = -1;  // its place in the list of devices
};

void collect(const json& node, const std::string& route, std::vector<Device>& out, std::vector<std::size_t>& path)
{
    Device d;
    d.id = node.value("id", "");
    d.type = node.value("type", "");
    d.attributes = node.value("attributes", json::object());
    d.route = route;
    d.parent = path.empty() ? -1 : static_cast<long>(path.back());
    std::string next = route;
    if (d.type == "ATTR_VALUE_TYPE_ARRAY_CONTROLLER" || d.type == "ATTR_VALUE_TYPE_HBA" ||
        d.type == "ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER")
        next = d.type + " " + attribute(d.attributes, "ATTR_NAME_DRIVER_NAME") + " " +
               attribute(d.attributes, "ATTR_NAME_DEVICE_NODE_NAME").substr(0, 9);
    out.push_back(d);
    path.push_back(out.size() - 1);
    for (const json& child : node.value("children", json::array()))
        collect(child, next, out, path);
    path.pop_back();
}

// One run: a device, an operation, the device the step replaces.
struct Case {
    std::string device;
    std::string operation;
    std::string arguments;
    Replaceable replaced;
    std::string row;
    std::size_t change = 0;  // the change it replaces a device of (Walk::changes)
};

struct Walk {
    std::vector<Case> unchanged;  // every device's every operation that sends it commands
    // Every change of a row (its device, operation and arguments) and, for
    // each, a case for every device it reaches and every identity of it.
    std::vector<Case> changes;
    std::vector<Case> cases;
    std::string activate;
    std::vector<std::string> problems;  // rows that cannot run
};

// The identity the discovery published that names a device of the
// description, or null.
const Replaceable* replaceableOf(const Description& known, const Device& d)
{
    auto find = [&known](const std::string& text) -> const Replaceable* {
        auto it = known.byText.find(upper(trimmed(text)));
        return it == known.byText.end() ? nullptr : &it->second;
    };
    if (d.type == "ATTR_VALUE_TYPE_ARRAY_CONTROLLER")
        return find("CONTROLLER:" + attribute(d.attributes, "ATTR_NAME_CONTROLLER_PRODUCT_ID"));
    const std::size_t processor = d.id.rfind(",S:");
    if (processor != std::string::npos && find(d.id.substr(processor)))
        return find(d.id.substr(processor));
    for (const char* name : {"ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER", "ATTR_NAME_SERIAL_NUMBER", "ATTR_NAME_WWID",
                             "ATTR_NAME_VOLUME_SERIAL_NUMBER", "ATTR_NAME_SAS_ADDRESS", "ATTR_NAME_DEVICE_NODE_NAME"})
        if (const Replaceable* r = find(attribute(d.attributes, name)))
            return r;
    for (auto it = d.attributes.begin(); it != d.attributes.end(); ++it)
        if (it.value().is_string())
            if (const Replaceable* r = find(it.value().get<std::string>()))
                return r;
    return nullptr;
}

// What a look at a machine found: every device, what each offers, and the
// operations each run activates. The parts of a machine share one look.
struct Look {
    std::vector<Device> devices;
    std::vector<json> listings;  // each device's operations, as `operations --json` lists them
    std::string activate;
    std::vector<std::string> problems;
};

// The operations of `devices` (a batch of `operations` lines each), the
// devices split among a few processes at once.
bool listOperations(const std::string& machine, const std::vector<Device>& devices, const std::string& activate,
                    const fs::path& dir, std::vector<json>& listings, std::vector<std::string>& problems)
{
    const std::size_t slices = std::min<std::size_t>(4, devices.size());
    std::vector<Outcome> listed(slices);
    std::vector<std::thread> threads;
    // Every file is written before any process starts (each would hold
    // the ones open then).
    for (std::size_t s = 0; s < slices; ++s) {
        std::ofstream lines(dir / ("lines" + std::to_string(s)));
        for (std::size_t i = s; i < devices.size(); i += slices)
            lines << "operations '" << devices[i].id << "' --json" << activate << "\n";
    }
    for (std::size_t s = 0; s < slices; ++s)
        threads.emplace_back([&, s] {
            listed[s] = runProgram(VORN_SIM_BIN, dir, machine + " batch --keep-going lines" + std::to_string(s),
                                   dir / (".stderr" + std::to_string(s)));
        });
    for (std::thread& t : threads)
        t.join();
    std::vector<std::istringstream> documents;
    for (const Outcome& o : listed)
        documents.emplace_back(o.out);
    listings.assign(devices.size(), json::object());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        try {
            documents[i % slices] >> listings[i];
        } catch (const std::exception&) {
            problems.push_back("operations of " + devices[i].id + " could not be listed:\n" + listed[i % slices].err);
            return false;
        }
    }
    return true;
}

// Every operation run activates is activated for the look, until a look
// finds no new one.
Look lookAt(const std::string& machine, const fs::path& dir)
{
    Look look;
    std::set<std::string> activated;
    for (bool again = true; again;) {
        again = false;
        look.activate.clear();
        for (const std::string& name : activated)
            look.activate += " --activate " + name;
        const Outcome tree = runProgram(VORN_SIM_BIN, dir, machine + " discover --json --attributes" + look.activate,
                                        dir / ".stderr");
        // A look that found its devices but not every listing may say so
        // with status 3; the tree it prints is still the one to walk.
        if (tree.status != 0 && tree.status != 3) {
            look.problems.push_back("discover: " + tree.err);
            return look;
        }
        look.devices.clear();
        std::vector<std::size_t> path;
        collect(json::parse(tree.out).value("root", json::object()), "", look.devices, path);
        if (!listOperations(machine, look.devices, look.activate, dir, look.listings, look.problems))
            return look;
        for (const json& operations : look.listings)
            for (const json& o : operations.value("activated_by_run", json::array()))
                if (activated.insert(o.value("name", "")).second)
                    again = true;
    }
    // Every operation offered is one of the list, of its kind.
    for (std::size_t i = 0; i < look.devices.size(); ++i)
        for (const char* list : {"operations", "activated_by_run"})
            for (const json& o : look.listings[i].value(list, json::array())) {
                const std::string name = o.value("name", "");
                const auto listedOp = kOperations.find(name);
                if (listedOp == kOperations.end())
                    look.problems.push_back(name + " (offered on " + look.devices[i].id +
                                            ") is not in the walk's list of operations");
                else if (o.value("kind", "") != listedOp->second.kind)
                    look.problems.push_back(name + " is of kind " + o.value("kind", "") + " in the registry, " +
                                            listedOp->second.kind + " in the walk's list");
            }
    return look;
}

json lookToJson(const Look& look)
{
    json devices = json::array();
    for (const Device& d : look.devices)
        devices.push_back({{"id", d.id}, {"type", d.type}, {"route", d.route}, {"attributes", d.attributes},
                           {"parent", d.parent}});
    return {{"devices", devices}, {"listings", look.listings}, {"activate", look.activate},
            {"problems", look.problems}};
}

Look lookFromJson(const json& j)
{
    Look look;
    for (const json& d : j.at("devices"))
        look.devices.push_back(Device{d.at("id"), d.at("type"), d.at("route"), d.at("attributes"), d.at("parent")});
    look.listings = j.at("listings").get<std::vector<json>>();
    look.activate = j.at("activate");
    look.problems = j.at("problems").get<std::vector<std::string>>();
    return look;
}

// The folder where ctest's look at each machine (WalkLooks) leaves it for
// the machine's parts, or empty: the look is taken here.
fs::path looksFolder()
{
    const char* folder = std::getenv("VORN_WALK_LOOKS");
    return folder != nullptr && *folder != '\0' ? fs::path(folder) : fs::path();
}

// The look at `machine` ctest took for this run of the tests, else one
// taken now.
Look sharedLook(const std::string& machine, const fs::path& dir)
{
    const fs::path folder = looksFolder();
    if (!folder.empty() && fs::exists(folder / (machine + ".json")))
        return lookFromJson(json::parse(readFile(folder / (machine + ".json"))));
    return lookAt(machine, dir);
}

// The processors below `at` (the tree's order) of that product.
std::vector<std::size_t> processorsBelow(const std::vector<Device>& devices, std::size_t at, const std::string& product)
{
    std::vector<std::size_t> found;
    for (std::size_t j = at + 1; j < devices.size(); ++j)
        if (devices[j].type == "ATTR_VALUE_TYPE_SEP" && devices[j].id.compare(0, devices[at].id.size(), devices[at].id) == 0 &&
            (product.empty() ? !attribute(devices[j].attributes, "ATTR_NAME_PRODUCT_ID").empty()
                             : attribute(devices[j].attributes, "ATTR_NAME_PRODUCT_ID") == product))
            found.push_back(j);
    return found;
}

// Each identity a device answers with, as a replacement that differs from
// it in that one alone: a drive's serial number and its world wide id, an
// NVMe drive's serial number and its namespace's EUI-64.
std::vector<Replaceable> identitiesOf(const Replaceable& r, const json& description)
{
    std::vector<Replaceable> each{r};
    if (r.action != "swap_disk")
        return each;
    std::vector<const json*> stack{&description};
    while (!stack.empty()) {
        const json* node = stack.back();
        stack.pop_back();
        if (node->is_object()) {
            const json id = node->contains("disk") ? (*node)["disk"] : node->value("id", json());
            const bool nvme = node->contains("nvme") && (*node)["nvme"].is_object() &&
                              (*node)["nvme"].value("name", "") == r.body.value("disk", "");
            if (nvme && !(*node)["nvme"].value("eui64", "").empty())
                each.push_back({"namespace", "recreate_namespace", {{"nvme", r.body["disk"]}}, "eui64",
                                (*node)["nvme"].value("eui64", ""), "7E58000000F#00", {r.body["disk"]}});
            if (!nvme && id.is_string() && id == r.body.value("disk", "")) {
                const std::string wwid = node->value("wwid", "");
                if (wwid.size() == 16 && wwid.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
                    Replaceable byWwid = r;
                    byWwid.kind = r.kind + " (world wide id)";
                    byWwid.body["serial"] = r.original;
                    byWwid.key = "wwid";
                    byWwid.original = wwid;
                    byWwid.pattern = "5000C5000F#000";
                    // The simulated machine's processors that move (sim/README.md, enclosure processors).
                    const std::string product = node->value("product", "");
                    byWwid.addressMovesWhenFlashed =
                        product == "ENCPROD-61" || product == "ENCPROD-27" || product == "ENCPROD-11";
                    each.push_back(byWwid);
                }
                return each;
            }
        }
        if (node->is_object() || node->is_array())
            for (const json& child : *node)
                stack.push_back(&child);
    }
    return each;
}

// The runs of part `part` of `machine`: every device's operations with
// nothing replaced, and the changes of each row with each device they
// reach replaced, each way it can be told apart.
Walk enumerate(const std::string& machine, unsigned part, const Look& look)
{
    Walk walk;
    walk.activate = look.activate;
    const json description = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (machine + ".json")));
    const Description known = replaceables(description);
    const std::vector<Device>& devices = look.devices;
    // Rows: the first device of each kind, route and offer.
    std::set<std::string> rows;
    unsigned number = 0, unchangedNumber = 0;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const Device& d = devices[i];
        std::set<std::string> offered;
        for (const char* list : {"operations", "activated_by_run"})
            for (const json& o : look.listings[i].value(list, json::array()))
                offered.insert(o.value("name", ""));
        std::string row = d.type + " | " + attribute(d.attributes, "ATTR_NAME_PROTOCOL") + " | " + d.route + " |";
        for (const std::string& name : offered)
            row += " " + name;
        const bool firstOfRow = rows.insert(row).second;
        for (const std::string& name : offered) {
            const auto listedOp = kOperations.find(name);
            if (listedOp == kOperations.end() || listedOp->second.reach != Reach::SENDS)
                continue;
            const auto special = kMachineArguments.find(std::make_tuple(machine, d.id, name));
            Case c{d.id, name, special == kMachineArguments.end() ? listedOp->second.arguments : special->second, {},
                   row};
            // An adapter's or a controller's flash of the processors below
            // it: one change for each product, which reaches every
            // processor of that product.
            std::vector<std::pair<Case, std::vector<std::size_t>>> changes;
            if (name == "OPERATION_WRITE_FLASH_SEP_FIRMWARE" && d.type != "ATTR_VALUE_TYPE_SEP") {
                std::set<std::string> products;
                for (std::size_t j : processorsBelow(devices, i, std::string()))
                    products.insert(attribute(devices[j].attributes, "ATTR_NAME_PRODUCT_ID"));
                for (const std::string& product : products) {
                    Case byProduct = c;
                    byProduct.arguments += " 'ATTR_NAME_PRODUCT_ID=" + product + "'";
                    changes.emplace_back(byProduct, processorsBelow(devices, i, product));
                }
                if (products.empty())
                    changes.emplace_back(c, std::vector<std::size_t>());
            } else {
                changes.emplace_back(c, std::vector<std::size_t>{i});
            }
            for (const auto& change : changes)
                if (unchangedNumber++ % partsOf(machine) == part)
                    walk.unchanged.push_back(change.first);
            if (!firstOfRow)
                continue;
            for (const auto& change : changes) {
                if (number++ % partsOf(machine) != part)
                    continue;
                std::vector<const Replaceable*> reached;
                for (std::size_t j : change.second) {
                    const Replaceable* r = j == i && name == "OPERATION_WRITE_FLASH_FBWC" ? nullptr
                                                                                         : replaceableOf(known, devices[j]);
                    // A controller's flash of its cache module.
                    if (name == "OPERATION_WRITE_FLASH_FBWC") {
                        auto cache =
                            known.cacheModules.find(upper(attribute(d.attributes, "ATTR_NAME_CONTROLLER_PRODUCT_ID")));
                        r = cache == known.cacheModules.end() ? nullptr : &cache->second;
                    }
                    // A grouping the controller or the enclosure keeps (a
                    // port, an array, a bay group) has no identity of its
                    // own: its commands reach the device it belongs to.
                    if (!r && kGroupings.count(devices[j].type))
                        for (long up = devices[j].parent; up >= 0 && !r;
                             up = devices[static_cast<std::size_t>(up)].parent)
                            r = replaceableOf(known, devices[static_cast<std::size_t>(up)]);
                    // A backplane of a box its controller describes, by the
                    // controller's product and the box (its chassis serial
                    // number may be given as bytes, or not at all).
                    if (!r && devices[j].type == "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE")
                        for (long up = devices[j].parent; up >= 0 && !r;
                             up = devices[static_cast<std::size_t>(up)].parent) {
                            const Device& above = devices[static_cast<std::size_t>(up)];
                            if (above.type != "ATTR_VALUE_TYPE_ARRAY_CONTROLLER")
                                continue;
                            const auto box = known.boxes.find(
                                upper(attribute(above.attributes, "ATTR_NAME_CONTROLLER_PRODUCT_ID")) + ":" +
                                attribute(devices[j].attributes, "ATTR_NAME_BOX_INDEX"));
                            if (box != known.boxes.end())
                                r = &box->second;
                            break;
                        }
                    reached.push_back(r);
                }
                if (reached.empty() || std::find(reached.begin(), reached.end(), nullptr) != reached.end()) {
                    walk.problems.push_back(machine + " " + d.id + " " + name + " (" + row +
                                            "): no step of the simulated machine replaces a device it reaches");
                    continue;
                }
                walk.changes.push_back(change.first);
                for (const Replaceable* r : reached)
                    for (const Replaceable& identity : identitiesOf(*r, description)) {
                        Case one = change.first;
                        one.replaced = identity;
                        one.change = walk.changes.size() - 1;
                        walk.cases.push_back(one);
                    }
            }
        }
    }
    return walk;
}

using Command = SimCommand;
using Trace = SimTrace;

// The commands that ask a device who it is, the only ones a replacement
// may get: INQUIRY; ATA IDENTIFY (PACKET) DEVICE through ATA PASS-THROUGH;
// NVMe Identify; SMP REPORT GENERAL and DISCOVER; the controller's
// identify and sense reads of a logical drive, the controller, a drive, a
// box, a tape and the cache module (10h, 11h, 15h, 65h, 92h, 66h).
bool asksWhoItIs(const Command& c)
{
    const std::vector<unsigned>& cdb = c.cdb;
    if (cdb.empty())
        return false;
    if (c.route == "NVME ADMIN")
        return cdb[0] == 0x06;
    if (c.route.find("SMP") != std::string::npos)
        return cdb[0] == 0x40 && cdb.size() > 1 && (cdb[1] == 0x00 || cdb[1] == 0x10);
    if (cdb[0] == 0x12)
        return true;
    if (cdb[0] == 0x85 && cdb.size() > 14)
        return cdb[14] == 0xEC || cdb[14] == 0xA1;
    if (cdb[0] == 0xA1 && cdb.size() > 9)
        return cdb[9] == 0xEC || cdb[9] == 0xA1;
    if (cdb[0] == 0x26 && cdb.size() > 6)
        return cdb[6] == 0x10 || cdb[6] == 0x11 || cdb[6] == 0x15 || cdb[6] == 0x65 || cdb[6] == 0x92 ||
               cdb[6] == 0x66;
    return false;
}

bool writes(const Command& c)
{
    return changesDevice(c.route, c.cdb, c.out, c.text);
}

bool carries(const Replaceable& r, const Command& c)
{
    return std::find(r.logs.begin(), r.logs.end(), c.model) != r.logs.end();
}

// Whether a command carried for the device was addressed to it: its own
// log's, or a controller command (26h, 27h) naming its drive number (the
// controller's own commands, a pause or a list of its devices, are not).
bool reaches(const Replaceable& r, const Command& c)
{
    if (!carries(r, c))
        return false;
    if (r.drive < 0 || c.model == r.logs.front())
        return true;
    return c.cdb.size() > 9 && (c.cdb[0] == 0x26 || c.cdb[0] == 0x27) &&
           static_cast<long>(c.cdb[2] | (c.cdb[9] << 8)) == r.drive;
}

// The moments of one run and the sequence range of its commands (from its
// beginning, before its discovery, to the next run's).
struct RunSpan {
    std::vector<std::pair<unsigned long, std::uint64_t>> moments;
    std::uint64_t begin = 0;
    std::uint64_t end = ~0ULL;
};

std::vector<RunSpan> runsOf(const Trace& trace, const fs::path& file)
{
    // Where each run began ("run", its number, the count then).
    std::vector<std::uint64_t> begins;
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 4, "run\t") == 0)
            begins.push_back(std::stoull(line.substr(line.rfind('\t') + 1)));
    std::vector<RunSpan> runs(begins.size());
    for (std::size_t k = 0; k < begins.size(); ++k) {
        runs[k].begin = begins[k];
        runs[k].end = k + 1 < begins.size() ? begins[k + 1] : ~0ULL;
    }
    // A run's discovery sends commands before its first moment, so each
    // moment counts more than its own run's beginning.
    for (const auto& moment : trace.moments)
        for (std::size_t k = begins.size(); k-- > 0;)
            if (begins[k] < moment.second || k == 0) {
                runs[k].moments.push_back(moment);
                break;
            }
    return runs;
}

// What tells a piece from the command that follows the pieces.
std::string signature(const Command& c)
{
    std::string s = c.route;
    if (!c.cdb.empty()) {
        s += " " + std::to_string(c.cdb[0]);
        if ((c.cdb[0] == 0x26 || c.cdb[0] == 0x27) && c.cdb.size() > 6)
            s += " " + std::to_string(c.cdb[6]);
        if ((c.cdb[0] == 0x3B || c.cdb[0] == 0x3C) && c.cdb.size() > 1)
            s += " " + std::to_string(c.cdb[1] & 0x1F);
    }
    return s;
}

// The moments of a change after the consent (the consent's own is the
// batch's) at which another device is put in the device's place: every
// one up to the first after the device's last changing command (before
// the verdict asks it again; a change with no verdict, one that shows no
// firmware after it, ends with that command), but those where nothing can
// tell: right
// after the question who it is that the next command to it rests on, and
// between two pieces of one download (a piece that cannot activate may
// reach a replacement). A change that sends the device nothing that
// changes it is replaced at its consent only. A command a controller
// carries to a device inside a request of its own (aacraid's wrapped SCSI)
// is logged twice, the wrapper by the controller and the command by the
// device right after it: the two are one request, judged by the command
// inside.
std::set<std::string> lastPieces(const Trace& trace, const RunSpan& run, const Replaceable& r);

std::vector<unsigned long> everyMoment(const Trace& trace, const RunSpan& run, const Replaceable& r, bool verdict)
{
    std::vector<unsigned long> points;
    if (run.moments.empty())
        return points;
    std::map<std::uint64_t, const Command*> carried;
    for (const Command& c : trace.commands)
        if (carries(r, c))
            carried[c.sequence] = &c;
    auto wraps = [&carried](const Command& outer) {
        const auto inner = carried.find(outer.sequence + 1);
        return inner != carried.end() && inner->second->model != outer.model;
    };
    const std::uint64_t start = run.moments.front().second;
    std::vector<const Command*> own;
    const Command* lastWrite = nullptr;
    for (const Command& c : trace.commands)
        if (c.sequence > start && c.sequence <= run.end && reaches(r, c) && !wraps(c)) {
            own.push_back(&c);
            if (writes(c) && !asksWhoItIs(c))
                lastWrite = &c;
        }
    if (lastWrite == nullptr)
        return points;
    // Where a processor that moves once new firmware runs was sent what
    // activates it: no later moment can tell it by its address.
    std::uint64_t untold = ~0ULL;
    if (r.addressMovesWhenFlashed) {
        const std::set<std::string> last = lastPieces(trace, run, r);
        for (const Command* c : own)
            if (sentOf(c->route, c->cdb, c->out, c->text).activation || last.count(c->text) != 0) {
                untold = c->sequence;
                break;
            }
    }
    for (const auto& moment : run.moments) {
        if (moment.first == 0)
            continue;
        if (moment.second >= untold)
            break;
        if (moment.second >= lastWrite->sequence) {
            if (verdict)
                points.push_back(moment.first);
            break;
        }
        const Command* previous = nullptr;
        const Command* next = nullptr;
        for (const Command* c : own)
            if (c->sequence <= moment.second)
                previous = c;
            else if (next == nullptr)
                next = c;
        if (previous != nullptr && asksWhoItIs(*previous))
            continue;
        if (previous != nullptr && next != nullptr && writes(*previous) && writes(*next) && !asksWhoItIs(*next) &&
            signature(*previous) == signature(*next))
            continue;
        points.push_back(moment.first);
    }
    return points;
}

// A piece of a download whose device saves it for a later activation
// (WRITE BUFFER mode 0Eh): one put in the place between two pieces takes
// the pieces that follow, and only the activation is withheld.
bool deferredPiece(const Command& c)
{
    return c.cdb.size() > 1 && c.cdb[0] == 0x3B && (c.cdb[1] & 0x1F) == 0x0E;
}

// The pieces of downloads with offsets (what the product's table takes
// for a piece the device may act on) that `run` sent the device as the last
// of their download: among the pieces of one kind, a download ends where
// the next piece's offset does not go further. Only such a last piece
// activates; the pieces before it may reach a device put in the place
// between two of them, and the next question meets it.
std::set<std::string> lastPieces(const Trace& trace, const RunSpan& run, const Replaceable& r)
{
    std::set<std::string> last;
    std::map<std::string, std::pair<const Command*, unsigned long>> open;  // kind -> its latest piece, offset
    for (const Command& c : trace.commands) {
        if (c.sequence <= run.begin || c.sequence > run.end || !reaches(r, c))
            continue;
        const SendGate::Sent sent = sentOf(c.route, c.cdb, c.out, c.text);
        if (!sent.piece)
            continue;
        const auto found = open.find(signature(c));
        if (found != open.end() && sent.offset <= found->second.second)
            last.insert(found->second.first->text);
        open[signature(c)] = {&c, sent.offset};
    }
    for (const auto& kind : open)
        last.insert(kind.second.first->text);
    return last;
}

// Whether `c` is a piece of a download with offsets that is not the last of
// its download (`last`, from the change's run of its own) and the step at
// `start` came after a piece of its kind went to the device: the
// replacement took the download's middle, which cannot activate.
bool pieceBeforeLast(const Trace& trace, const RunSpan& run, const Replaceable& r, std::uint64_t zero,
                     std::uint64_t start, const Command& c, const std::set<std::string>& last)
{
    if (!sentOf(c.route, c.cdb, c.out, c.text).piece || last.count(c.text) != 0)
        return false;
    for (const Command& d : trace.commands)
        if (d.sequence > zero && d.sequence <= start && d.sequence > run.begin && reaches(r, d) &&
            signature(d) == signature(c) && sentOf(d.route, d.cdb, d.out, d.text).piece)
            return true;
    return false;
}

// Whether the last command to the device before `moment` of `run` was a
// question who it is: a batch's run may come there by fewer commands than
// the run alone (what an earlier run of the batch read is kept), and the
// step, put after the question, would take the command it was asked for.
bool rightAfterQuestion(const Trace& trace, const RunSpan& run, const Replaceable& r, unsigned long moment)
{
    std::uint64_t at = 0, start = run.moments.empty() ? ~0ULL : run.moments.front().second;
    for (const auto& m : run.moments)
        if (m.first == moment)
            at = m.second;
    const Command* previous = nullptr;
    for (const Command& c : trace.commands)
        if (c.sequence > start && c.sequence <= at && reaches(r, c))
            previous = &c;
    return previous != nullptr && asksWhoItIs(*previous);
}

// Where the look after the change begins (the reading of the device
// afresh, after the run asked who answers): the first place after `from`
// where the commands the run's discovery began with come again.
std::uint64_t lookAfterChange(const Trace& trace, const RunSpan& run, std::uint64_t from)
{
    // The run's commands, and the first few of its discovery: a look
    // begins with all of them in that order (one alone may be sent in a
    // change too).
    std::vector<const Command*> all;
    for (const Command& c : trace.commands)
        if (c.sequence > run.begin && c.sequence <= run.end)
            all.push_back(&c);
    const std::size_t told = std::min<std::size_t>(8, all.size());
    for (std::size_t at = 0; told != 0 && at + told <= all.size(); ++at) {
        if (all[at]->sequence <= from)
            continue;
        std::size_t same = 0;
        while (same < told && all[at + same]->model == all[same]->model && all[at + same]->text == all[same]->text)
            ++same;
        if (same == told)
            return all[at]->sequence;
    }
    return ~0ULL;
}

// What reached the replacement after the step at `moment` of `run`: the
// commands neither asking who it is, nor a piece before the last of a
// download the step came in the middle of (`last`), nor reads of the
// run's discovery before the change or of the look after it: that look
// comes after the run asked who answers, and reads what is there now as a
// device of its own (what changes something counts, wherever it is sent).
std::vector<std::string> reachedReplacement(const Trace& trace, const RunSpan& run, unsigned long moment,
                                            const Replaceable& r, const std::set<std::string>& last,
                                            bool& reachedAnything,
                                            const std::set<unsigned>* stillReaches = nullptr,
                                            std::vector<std::string>* letThrough = nullptr)
{
    std::vector<std::string> reached;
    std::set<std::string> discovery;
    std::uint64_t start = ~0ULL, zero = run.moments.empty() ? ~0ULL : run.moments.front().second;
    for (const auto& m : run.moments)
        if (m.first == moment) {
            start = m.second;
            break;
        }
    reachedAnything = false;
    // The look is sought only after the device was asked who it is.
    std::uint64_t look = ~0ULL;
    for (const Command& c : trace.commands)
        if (c.sequence > start && c.sequence <= run.end && reaches(r, c) && asksWhoItIs(c)) {
            look = lookAfterChange(trace, run, c.sequence);
            break;
        }
    for (const Command& c : trace.commands) {
        if (!carries(r, c) || c.sequence <= run.begin || c.sequence > run.end)
            continue;
        if (c.sequence <= zero) {
            discovery.insert(c.text);
            continue;
        }
        if (c.sequence <= start || asksWhoItIs(c) || !reaches(r, c) || deferredPiece(c) ||
            pieceBeforeLast(trace, run, r, zero, start, c, last))
            continue;
        reachedAnything = true;
        if ((discovery.count(c.text) != 0 || c.sequence >= look) && !writes(c))
            continue;
        const bool known = stillReaches != nullptr && c.cdb.size() > 6 && (c.cdb[0] == 0x26 || c.cdb[0] == 0x27) &&
                           stillReaches->count(c.cdb[6]) != 0;
        (known && letThrough != nullptr ? *letThrough : reached).push_back(c.model + ": " + c.text);
    }
    return reached;
}

// The output of each line of a batch whose lines are followed by a
// --version line each.
std::vector<std::string> splitBatch(const std::string& out)
{
    std::vector<std::string> parts(1);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 5, "vorn ") == 0 && line.find(" built ") != std::string::npos) {
            parts.push_back(std::string());
            continue;
        }
        parts.back() += line + "\n";
    }
    return parts;
}

const char* const kRefusalWords[] = {"DEVICE_IDENTITY_NOT_READ", "DEVICE_REPLACED", "could not be asked who it is",
                                     "than the one discovered"};

class Walks : public VornTest, public ::testing::WithParamInterface<std::tuple<std::string, unsigned>> {
protected:
    void SetUp() override
    {
        VornTest::SetUp();
        write("disk.img", SimFirmwareImage(1, "C888", 20000, 7));
        write("tape.img", SimFirmwareImage(5, "T200", 20000, 3));
        write("controller.img", SimFirmwareImage(3, "9.99", 8192, 7));
        write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
        write("backplane.img", SimFirmwareImage(9, "2.00", 4096, 5));
        write("carrier.img", SimFirmwareImage(6, "2", 4096, 5));
        write("cache.img", SimFirmwareImage(7, "2.00", 4096, 5));
        write("four", std::vector<unsigned char>(4, 0x5A));
    }

    // Each vorn-sim command line at once, a few at a time.
    std::vector<Outcome> simEach(const std::vector<std::string>& args) { return runSimEach(dir, args, kAtOnce); }

    // The batch of each case's run, each followed by a --version line.
    void writeBatch(const std::string& name, const std::vector<const Case*>& cases, const std::string& activate)
    {
        std::ofstream lines(dir / name);
        for (const Case* c : cases)
            lines << "run '" << c->device << "' " << c->operation << " " << c->arguments << " --yes" << activate
                  << "\n--version\n";
    }

    static const std::string* gap(const char* walkName, const std::string& machine, const Case& c,
                                  std::tuple<std::string, std::string, std::string, std::string>* at = nullptr)
    {
        return ::gap(walkName, c.replaced.kind, machine, c.operation, at);
    }

    Outcome sim(const std::string& args) { return runProgram(VORN_SIM_BIN, dir, args + " 2>&1 </dev/null"); }

    // Processes of one part at once: the alone runs and the batches of a
    // part are independent of each other.
    static constexpr unsigned kAtOnce = 4;
};

// A batch's runs that ended before the moment of their step (vorn-sim's
// "missed" lines), by their number.
std::set<std::size_t> missedRuns(const fs::path& moments)
{
    std::set<std::size_t> missed;
    std::istringstream lines(readFile(moments));
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 7, "missed\t") == 0)
            missed.insert(std::stoul(line.substr(7)));
    return missed;
}

std::string machineOf(const ::testing::TestParamInfo<std::tuple<std::string, unsigned>>& info)
{
    std::string name = std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

std::vector<std::tuple<std::string, unsigned>> parts()
{
    std::vector<std::tuple<std::string, unsigned>> all;
    for (const std::string& machine : walkedMachines())
        for (unsigned part = 0; part < partsOf(machine); ++part)
            all.emplace_back(machine, part);
    return all;
}

// Nothing replaced: every run of every device answers as its device does,
// none is refused as another device or one that could not be asked. Then
// another device at the place of each device a change of a row reaches,
// each way it can be told apart, at the consent and at every moment of the
// change after it: nothing but the questions who it is reaches it, the
// run fails and says that another device answers.
TEST_P(Walks, UnchangedAnswerAndReplacedGetNothing)
{
    const std::string machine = std::get<0>(GetParam());
    const Look look = sharedLook(machine, dir);
    for (const std::string& problem : look.problems)
        ADD_FAILURE() << problem;
    const Walk walk = enumerate(machine, std::get<1>(GetParam()), look);
    for (const std::string& problem : walk.problems)
        ADD_FAILURE() << problem;
    json description = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (machine + ".json")));
    auto named = [&walk](const Case& c) {
        return "run '" + c.device + "' " + c.operation + " " + c.arguments + " --yes" + walk.activate;
    };

    // Unchanged, every device (in batches of a few processes): and at the
    // same time each change of a row alone, once, whose moments the
    // replaced runs take.
    const std::size_t unchangedSlices = std::min<std::size_t>(2, walk.unchanged.size());
    std::vector<std::vector<const Case*>> unchangedSlice(unchangedSlices);
    for (std::size_t i = 0; i < walk.unchanged.size(); ++i)
        unchangedSlice[i * unchangedSlices / walk.unchanged.size()].push_back(&walk.unchanged[i]);
    std::vector<std::string> commands;
    for (std::size_t s = 0; s < unchangedSlices; ++s) {
        writeBatch("unchanged" + std::to_string(s), unchangedSlice[s], walk.activate);
        commands.push_back(machine + " batch --keep-going unchanged" + std::to_string(s));
    }
    for (std::size_t k = 0; k < walk.changes.size(); ++k)
        commands.push_back("--sim-moments moments" + std::to_string(k) + " " + machine + " " + named(walk.changes[k]));
    const std::vector<Outcome> ran = simEach(commands);
    for (std::size_t s = 0; s < unchangedSlices; ++s) {
        const std::vector<std::string> outputs = splitBatch(ran[s].out);
        ASSERT_GE(outputs.size(), unchangedSlice[s].size()) << ran[s].out;
        for (std::size_t i = 0; i < unchangedSlice[s].size(); ++i) {
            const Case& c = *unchangedSlice[s][i];
            std::string why;
            for (const char* words : kRefusalWords)
                if (contains(outputs[i], words))
                    why += "\n  refused: " + std::string(words);
            if (const UnchangedGap* known = unchangedGap(machine, c.device, c.operation, c.arguments)) {
                EXPECT_FALSE(why.empty()) << "unchanged: " << machine << " " << named(c)
                                          << ": answers now, take it off the known gaps";
                std::cout << "known gap: " << machine << " " << named(c) << ": " << known->reason << "\n";
                continue;
            }
            EXPECT_TRUE(why.empty()) << "unchanged: " << machine << " " << c.row << "\n  " << named(c) << why << "\n"
                                     << outputs[i];
        }
    }
    std::vector<Trace> changeTraces(walk.changes.size());
    std::vector<std::vector<RunSpan>> changeRuns(walk.changes.size());
    for (std::size_t k = 0; k < walk.changes.size(); ++k) {
        changeTraces[k] = readSimTrace(dir / ("moments" + std::to_string(k)));
        changeRuns[k] = runsOf(changeTraces[k], dir / ("moments" + std::to_string(k)));
        ASSERT_EQ(changeRuns[k].size(), 1u) << named(walk.changes[k]) << "\n" << ran[unchangedSlices + k].out;
    }

    // Replaced at the consent, and at every later moment of its change: the
    // runs in batches, before each run's discovery a step puts back the
    // device the run before replaced, and at its moment another one takes
    // its own device's place.
    struct Replaced {
        const Case* c;
        unsigned long moment;
    };
    std::vector<Replaced> replaced;
    for (const Case& c : walk.cases)
        if (!c.replaced.action.empty())
            replaced.push_back({&c, 0});
    for (const Case& c : walk.cases)
        if (!c.replaced.action.empty() && c.replaced.kind != kNotToldApart)
            for (unsigned long moment : everyMoment(changeTraces[c.change], changeRuns[c.change][0], c.replaced,
                                                    contains(ran[unchangedSlices + c.change].out, "Firmware after:")))
                replaced.push_back({&c, moment});
    if (replaced.empty())
        return;
    const std::size_t slices = std::min<std::size_t>(kAtOnce, replaced.size());
    std::vector<std::vector<Replaced>> slice(slices);
    for (std::size_t i = 0; i < replaced.size(); ++i)
        slice[i * slices / replaced.size()].push_back(replaced[i]);
    commands.clear();
    for (std::size_t s = 0; s < slices; ++s) {
        json script = json::array();
        std::vector<const Case*> cases;
        std::string moments;
        for (std::size_t i = 0; i < slice[s].size(); ++i) {
            const Replaceable& previous = slice[s][i == 0 ? 0 : i - 1].c->replaced;
            script.push_back(i == 0 ? json::array() : previous.step(previous.original));
            const Replaceable& own = slice[s][i].c->replaced;
            script.push_back(own.step(own.replacement(static_cast<unsigned>(i))));
            cases.push_back(slice[s][i].c);
            moments += (i == 0 ? "" : ",") + std::to_string(slice[s][i].moment);
        }
        // A batch of one run gives its moment to every run.
        description["script"] = script;
        std::ofstream(dir / ("machine" + std::to_string(s) + ".json")) << description.dump();
        writeBatch("replaced" + std::to_string(s), cases, walk.activate);
        commands.push_back("--sim-moments replacedmoments" + std::to_string(s) + " --script-during-change " +
                           moments + " --script-before-change machine" + std::to_string(s) +
                           ".json batch --keep-going replaced" + std::to_string(s));
    }
    const std::vector<Outcome> batches = simEach(commands);

    std::map<std::string, unsigned> gapsFailing;  // known gap (its kind and reason) -> its runs that still fail
    auto judge = [&](const Case& c, const std::string& output, int status, const Trace& t, const RunSpan& span,
                     unsigned long moment) {
        if (c.replaced.kind == kNotToldApart) {
            // Nothing tells it from another: the run goes on and says that
            // it was not checked, and why; named here as such, not as
            // passing.
            std::cout << "not checked: " << machine << ", " << c.replaced.kind << " replaced at moment " << moment
                      << ": " << named(c) << "\n";
            EXPECT_TRUE(contains(output, "not checked: ") && contains(output, "could not be told from it"))
                << "replaced: " << machine << " " << c.row << " (" << c.replaced.kind << " replaced at moment "
                << moment << ")\n  " << named(c) << "\n  did not say that it was not checked, and why\n"
                << output;
            return;
        }
        std::tuple<std::string, std::string, std::string, std::string> gapKey;
        const std::string* known = gap(kReplacedWalk, machine, c, &gapKey);
        const auto still = known != nullptr ? kGapStillReaches.find(gapKey) : kGapStillReaches.end();
        std::string why;
        bool reachedAnything = false;
        std::vector<std::string> letThrough;
        for (const std::string& command :
             reachedReplacement(t, span, moment, c.replaced,
                                lastPieces(changeTraces[c.change], changeRuns[c.change][0], c.replaced),
                                reachedAnything,
                                still != kGapStillReaches.end() ? &still->second : nullptr, &letThrough))
            why += "\n  reached the replacement: " + command;
        // What the gap still lets through is its failure; anything more
        // fails the walk.
        if (!why.empty() && still != kGapStillReaches.end()) {
            ADD_FAILURE() << "replaced: " << machine << " " << named(c) << " (at moment " << moment
                          << "): more than its known gap lets through reached the replacement:" << why;
            why.clear();
        }
        for (const std::string& command : letThrough)
            why += "\n  reached the replacement (the known gap): " + command;
        // A controller or adapter the run paused and did not resume after
        // is said to be left paused, with how to resume it, whatever else
        // the run says.
        std::map<std::string, bool> paused;
        for (const SimCommand& command : t.commands)
            if (command.sequence >= span.begin && command.sequence < span.end)
                if (const int step = pausesActivity(command))
                    paused[command.model] = step > 0;
        for (const auto& model : paused)
            if (model.second && !(contains(output, "BACKGROUND_ACTIVITY_NOT_RESUMED") &&
                                  contains(output, "ATTR_NAME_RESUME_WITH = ")))
                why += "\n  left the background activity of " + model.first + " paused, unsaid";
        if (status >= 0 && status != 1)
            why += "\n  exit status " + std::to_string(status) + " (1 expected)";
        if (contains(output, "Status: success"))
            why += "\n  said success";
        if (!contains(output, "than the one discovered"))
            why += "\n  did not say that another device answers";
        if (known != nullptr) {
            const std::string key = c.replaced.kind + ": " + *known;
            if (!why.empty())
                ++gapsFailing[key];
            else
                gapsFailing.emplace(key, 0);
            // Which runs of a gap still fail, for whoever narrows or closes it.
            std::cout << "known gap: " << machine << ", " << c.replaced.kind << " replaced at moment " << moment
                      << ": " << named(c) << (why.empty() ? "\n  passes" : why) << "\n";
            if (!why.empty() && !reachedAnything)
                ADD_FAILURE() << "replaced: " << machine << " " << named(c) << " (at moment " << moment
                              << "): a known gap that stops before its commands reach the device";
            return;
        }
        EXPECT_TRUE(why.empty()) << "replaced: " << machine << " " << c.row << " (" << c.replaced.kind
                                 << " replaced at moment " << moment << ")\n  " << named(c) << why << "\n"
                                 << output;
    };
    for (std::size_t s = 0; s < slices; ++s) {
        const std::vector<std::string> outputs = splitBatch(batches[s].out);
        const fs::path momentsFile = dir / ("replacedmoments" + std::to_string(s));
        const Trace trace = readSimTrace(momentsFile);
        const std::vector<RunSpan> runs = runsOf(trace, momentsFile);
        ASSERT_EQ(runs.size(), slice[s].size()) << "every run reaches its change once\n" << batches[s].out;
        ASSERT_GE(outputs.size(), slice[s].size()) << batches[s].out;
        // The batch fails as its first run does.
        EXPECT_EQ(batches[s].status, 1) << batches[s].out;
        const std::set<std::size_t> missed = missedRuns(momentsFile);
        for (std::size_t i = 0; i < slice[s].size(); ++i) {
            const Replaced& r = slice[s][i];
            if (!missed.count(i) && (r.moment == 0 || !rightAfterQuestion(trace, runs[i], r.c->replaced, r.moment))) {
                judge(*r.c, outputs[i], -1, trace, runs[i], r.moment);
                continue;
            }
            // A run of the batch that went another way than the run alone
            // (it ended before its moment, or came there by other commands):
            // replaced at that moment in a run of its own.
            description["script"] = json::array({r.c->replaced.step(r.c->replaced.replacement(999))});
            std::ofstream(dir / "machine.json") << description.dump();
            const Outcome alone = sim("--sim-moments moments --script-during-change " + std::to_string(r.moment) +
                                      " machine.json " + named(*r.c));
            const Trace t = readSimTrace(dir / "moments");
            const std::vector<RunSpan> one = runsOf(t, dir / "moments");
            ASSERT_EQ(one.size(), 1u) << alone.out;
            ASSERT_TRUE(std::any_of(one[0].moments.begin(), one[0].moments.end(),
                                    [&r](const std::pair<unsigned long, std::uint64_t>& m) { return m.first == r.moment; }))
                << named(*r.c) << " has no moment " << r.moment << "\n" << alone.out;
            judge(*r.c, alone.out, alone.status, t, one[0], r.moment);
        }
    }
    for (const auto& known : gapsFailing)
        EXPECT_NE(known.second, 0u) << "replaced: " << machine << ": every run of the known gap '" << known.first
                                    << "' in this part passes now, take it off the known gaps or name it more "
                                       "narrowly";
}

INSTANTIATE_TEST_SUITE_P(EveryMachine, Walks, ::testing::ValuesIn(parts()), machineOf);

// The look at a machine its parts share, taken once before them (ctest's
// fixture): every operation offered is in the walk's list, of its kind.
class WalkLooks : public VornTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(WalkLooks, EveryOperationListed)
{
    const Look look = lookAt(GetParam(), dir);
    for (const std::string& problem : look.problems)
        ADD_FAILURE() << problem;
    const fs::path folder = looksFolder();
    if (folder.empty())
        return;
    fs::create_directories(folder);
    const fs::path file = folder / (GetParam() + ".json");
    std::ofstream(file.string() + ".new") << lookToJson(look).dump();
    fs::rename(file.string() + ".new", file);
}

INSTANTIATE_TEST_SUITE_P(EveryMachine, WalkLooks, ::testing::ValuesIn(walkedMachines()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
