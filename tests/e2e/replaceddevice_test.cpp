// Every device of every simulated machine, with every operation that sends
// it commands after the discovery found it, two ways:
//
// - Unchanged: nothing is replaced, and no run is refused as another device
//   or as one that could not be asked who it is.
// - Replaced: another device is put at the device's place once the
//   consent is given, right before the question asked for its first command
//   that changes something (after the change's own reads), and again at
//   each point of a change where the change moves on to another kind of
//   command (between its download and its activation, before a command
//   that follows its pieces): the replacement gets nothing but the
//   questions who it is, and the run fails saying that another device
//   answers.
//
// Devices share a row only where their kind, the controller or adapter
// they sit behind and the operations they offer are all the same. The
// operations are those of the list below, which the registry is checked
// against, so a new operation, or one whose kind changed, fails here until
// it is listed. Each machine is walked in parts (a ctest test each), and
// the runs of one part share one vorn-sim process (a batch) wherever the
// step can be applied at the same moment of every run.
#include "firmwareimagelayout.h"
#include "simtrace.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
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

// The parts each machine is walked in (a ctest test each), so that no
// part takes much more than three minutes here; a machine not named has two.
const std::map<std::string, unsigned> kParts = {
    {"rack-server", 6},
    {"raid-server", 3},
    {"info-server", 3},
};

unsigned partsOf(const std::string& machine)
{
    const auto found = kParts.find(machine);
    return found == kParts.end() ? 2 : found->second;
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

// Which walk a known gap belongs to.
const char* const kReplacedWalk = "replaced";
const char* const kUnchangedWalk = "unchanged";

// Kinds not covered yet, by walk, the kind of device replaced, the machine
// and the operation (empty: any), with the reason: their runs still run; the
// gap fails here once none of its runs in a part fails any more (take it
// off, or name it more narrowly), and a run of it fails when it stops before
// its commands reach the device.
const std::map<std::tuple<std::string, std::string, std::string, std::string>, std::string> kKnownGaps = {
};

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
};

struct Walk {
    std::vector<Case> cases;
    std::string activate;
    std::vector<std::string> problems;  // rows that cannot run, operations not listed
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

// Lists every row of `machine` and the runs of part `part`.
Walk enumerate(const std::string& machine, unsigned part, const fs::path& dir)
{
    Walk walk;
    const json description = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (machine + ".json")));
    const Description known = replaceables(description);
    // Every operation run activates is activated for the look, until a look
    // finds no new one.
    std::set<std::string> activated;
    std::vector<Device> devices;
    std::vector<json> listings;
    for (bool again = true; again;) {
        again = false;
        walk.activate.clear();
        for (const std::string& name : activated)
            walk.activate += " --activate " + name;
        const Outcome tree = runProgram(VORN_SIM_BIN, dir, machine + " discover --json --attributes" + walk.activate,
                                        dir / ".stderr");
        // A look that found its devices but not every listing may say so
        // with status 3; the tree it prints is still the one to walk.
        if (tree.status != 0 && tree.status != 3) {
            walk.problems.push_back("discover: " + tree.err);
            return walk;
        }
        devices.clear();
        std::vector<std::size_t> path;
        collect(json::parse(tree.out).value("root", json::object()), "", devices, path);
        std::ofstream lines(dir / "lines");
        for (const Device& d : devices)
            lines << "operations '" << d.id << "' --json" << walk.activate << "\n";
        lines.close();
        const Outcome listed = runProgram(VORN_SIM_BIN, dir, machine + " batch --keep-going lines", dir / ".stderr");
        std::istringstream documents(listed.out);
        listings.clear();
        for (std::size_t i = 0; i < devices.size(); ++i) {
            json operations = json::object();
            try {
                documents >> operations;
            } catch (const std::exception&) {
                walk.problems.push_back("operations of " + devices[i].id + " could not be listed:\n" + listed.err);
                return walk;
            }
            for (const json& o : operations.value("activated_by_run", json::array()))
                if (activated.insert(o.value("name", "")).second)
                    again = true;
            listings.push_back(operations);
        }
    }
    // Rows: the first device of each kind, route and offer.
    std::set<std::string> rows;
    unsigned number = 0;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const Device& d = devices[i];
        std::set<std::string> offered;
        for (const char* list : {"operations", "activated_by_run"})
            for (const json& o : listings[i].value(list, json::array())) {
                const std::string name = o.value("name", "");
                offered.insert(name);
                const auto listedOp = kOperations.find(name);
                if (listedOp == kOperations.end())
                    walk.problems.push_back(name + " (offered on " + d.id + ") is not in the walk's list of operations");
                else if (o.value("kind", "") != listedOp->second.kind)
                    walk.problems.push_back(name + " is of kind " + o.value("kind", "") + " in the registry, " +
                                            listedOp->second.kind + " in the walk's list");
            }
        std::string row = d.type + " | " + attribute(d.attributes, "ATTR_NAME_PROTOCOL") + " | " + d.route + " |";
        for (const std::string& name : offered)
            row += " " + name;
        if (!rows.insert(row).second)
            continue;
        for (const std::string& name : offered) {
            const auto listedOp = kOperations.find(name);
            if (listedOp == kOperations.end() || listedOp->second.reach != Reach::SENDS)
                continue;
            if (number++ % partsOf(machine) != part)
                continue;
            const auto special = kMachineArguments.find(std::make_tuple(machine, d.id, name));
            Case c{d.id, name, special == kMachineArguments.end() ? listedOp->second.arguments : special->second, {},
                   row};
            const Replaceable* r = replaceableOf(known, d);
            // The changes that reach other devices than the one named:
            // an adapter's or a controller's flash of the processors below it
            // (by their product), a controller's flash of its cache module.
            if (name == "OPERATION_WRITE_FLASH_SEP_FIRMWARE" && d.type != "ATTR_VALUE_TYPE_SEP") {
                r = nullptr;
                for (std::size_t j = i + 1; j < devices.size() && !r; ++j)
                    if (devices[j].type == "ATTR_VALUE_TYPE_SEP" && devices[j].id.compare(0, d.id.size(), d.id) == 0 &&
                        !attribute(devices[j].attributes, "ATTR_NAME_PRODUCT_ID").empty()) {
                        r = replaceableOf(known, devices[j]);
                        c.arguments +=
                            " 'ATTR_NAME_PRODUCT_ID=" + attribute(devices[j].attributes, "ATTR_NAME_PRODUCT_ID") + "'";
                    }
            }
            if (name == "OPERATION_WRITE_FLASH_FBWC") {
                auto cache = known.cacheModules.find(upper(attribute(d.attributes, "ATTR_NAME_CONTROLLER_PRODUCT_ID")));
                r = cache == known.cacheModules.end() ? nullptr : &cache->second;
            }
            // A grouping the controller or the enclosure keeps (a port, an
            // array, a bay group) has no identity of its own: its commands
            // reach the device it belongs to.
            if (!r && kGroupings.count(d.type))
                for (long up = d.parent; up >= 0 && !r; up = devices[static_cast<std::size_t>(up)].parent)
                    r = replaceableOf(known, devices[static_cast<std::size_t>(up)]);
            // A backplane of a box its controller describes, by the
            // controller's product and the box (its chassis serial number
            // may be given as bytes, or not at all).
            if (!r && d.type == "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE")
                for (long up = d.parent; up >= 0 && !r; up = devices[static_cast<std::size_t>(up)].parent) {
                    const Device& above = devices[static_cast<std::size_t>(up)];
                    if (above.type != "ATTR_VALUE_TYPE_ARRAY_CONTROLLER")
                        continue;
                    const auto box =
                        known.boxes.find(upper(attribute(above.attributes, "ATTR_NAME_CONTROLLER_PRODUCT_ID")) + ":" +
                                         attribute(d.attributes, "ATTR_NAME_BOX_INDEX"));
                    if (box != known.boxes.end())
                        r = &box->second;
                    break;
                }
            if (!r) {
                walk.problems.push_back(machine + " " + d.id + " " + name + " (" + row +
                                        "): no step of the simulated machine replaces the device it reaches");
                continue;
            }
            c.replaced = *r;
            walk.cases.push_back(c);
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

// The moments of one run (from its moment 0 to the next run's) and the
// sequence range of its commands.
struct RunSpan {
    std::vector<std::pair<unsigned long, std::uint64_t>> moments;
    std::uint64_t begin = 0;  // after the previous run's last command
    std::uint64_t end = ~0ULL;
};

std::vector<RunSpan> runsOf(const Trace& trace)
{
    std::vector<RunSpan> runs;
    std::uint64_t previous = 0;
    for (const auto& moment : trace.moments) {
        if (moment.first == 0) {
            if (!runs.empty())
                runs.back().end = moment.second;  // an approximation: its look after ends before the next discovery
            runs.push_back(RunSpan());
            runs.back().begin = previous;
        }
        runs.back().moments.push_back(moment);
        previous = moment.second;
    }
    return runs;
}

// The moments of a change, after the consent, at which another device is
// put in the place: right before the device's first command that changes
// something, or before the question who it is asked right before that
// command (what the change read before it leaves time for another device
// to come); and where the change moves from one kind of command to another
// after its download started: the first moment after the last command of
// the kind before and before the next command's request, up to three. A
// command a controller carries to a device inside a request of its own
// (aacraid's wrapped SCSI) is logged twice, the wrapper by the controller
// and the command by the device right after it: the two are one request,
// judged by the command inside and begun by the wrapper.
std::vector<unsigned long> checkPoints(const Trace& trace, const RunSpan& run, const Replaceable& r)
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
    // The device's first write of the change, and the questions who it is
    // carried for it right before (the first of them: a question of
    // several reads is one).
    const Command* asking = nullptr;
    for (const Command& c : trace.commands) {
        if (c.sequence <= start || c.sequence > run.end || !carries(r, c) || wraps(c))
            continue;
        if (reaches(r, c) && writes(c) && !asksWhoItIs(c)) {
            const Command* asked = asking != nullptr ? asking : &c;
            const auto outer = carried.find(asked->sequence - 1);
            const std::uint64_t begins =
                outer != carried.end() && wraps(*outer->second) ? outer->second->sequence : asked->sequence;
            // The last moment before its request; one at the consent is
            // the consent's own.
            const std::pair<unsigned long, std::uint64_t>* last = nullptr;
            for (const auto& moment : run.moments)
                if (moment.second < begins)
                    last = &moment;
            if (last != nullptr && last->second != start)
                points.push_back(last->first);
            break;
        }
        if (!reaches(r, c) || !asksWhoItIs(c))
            asking = nullptr;
        else if (asking == nullptr)
            asking = &c;
    }
    const std::size_t firstWrite = points.size();
    const Command* previous = nullptr;
    for (const Command& c : trace.commands) {
        if (c.sequence <= start || c.sequence > run.end || !carries(r, c) || asksWhoItIs(c) || !writes(c) ||
            wraps(c))
            continue;
        const auto outer = carried.find(c.sequence - 1);
        const std::uint64_t begins =
            outer != carried.end() && wraps(*outer->second) ? outer->second->sequence : c.sequence;
        // A check point is one where the next command is addressed to the
        // device; the command before it may be another's of the change (the
        // controller paused before a processor's pieces).
        if (previous && signature(*previous) != signature(c) && reaches(r, c)) {
            for (const auto& moment : run.moments)
                if (moment.second >= previous->sequence && moment.second < begins) {
                    if (std::find(points.begin(), points.end(), moment.first) == points.end())
                        points.push_back(moment.first);
                    break;
                }
        }
        previous = &c;
        if (points.size() == firstWrite + 3)
            break;
    }
    return points;
}

// What reached the replacement after the step at `moment` of `run`: the
// commands neither asking who it is nor sent to the device by the
// discovery before the change (which the look after a change sends again).
std::vector<std::string> reachedReplacement(const Trace& trace, const RunSpan& run, unsigned long moment,
                                            const Replaceable& r, bool& reachedAnything,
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
    for (const Command& c : trace.commands) {
        if (!carries(r, c) || c.sequence <= run.begin || c.sequence > run.end)
            continue;
        if (c.sequence <= zero) {
            discovery.insert(c.text);
            continue;
        }
        if (c.sequence <= start || asksWhoItIs(c) || !reaches(r, c))
            continue;
        reachedAnything = true;
        if (discovery.count(c.text) && !writes(c))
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

    Outcome sim(const std::string& args) { return runProgram(VORN_SIM_BIN, dir, args + " 2>&1 </dev/null"); }

    // The batch of every case's run, each followed by a --version line.
    void writeBatch(const Walk& walk)
    {
        std::ofstream lines(dir / "runs");
        for (const Case& c : walk.cases)
            lines << "run '" << c.device << "' " << c.operation << " " << c.arguments << " --yes" << walk.activate
                  << "\n--version\n";
    }

    static const std::string* gap(const char* walkName, const std::string& machine, const Case& c,
                                  std::tuple<std::string, std::string, std::string, std::string>* at = nullptr)
    {
        return ::gap(walkName, c.replaced.kind, machine, c.operation, at);
    }
};

std::string machineOf(const ::testing::TestParamInfo<std::tuple<std::string, unsigned>>& info)
{
    std::string name = std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

std::vector<std::tuple<std::string, unsigned>> parts()
{
    std::vector<std::tuple<std::string, unsigned>> all;
    std::vector<std::string> machines;
    for (const fs::directory_entry& file : fs::directory_iterator(VORN_SIM_MACHINES_DIR))
        if (file.path().extension() == ".json" && !kMachinesLeftOut.count(file.path().stem().string()))
            machines.push_back(file.path().stem().string());
    std::sort(machines.begin(), machines.end());
    for (const std::string& machine : machines)
        for (unsigned part = 0; part < partsOf(machine); ++part)
            all.emplace_back(machine, part);
    return all;
}

// Nothing replaced: every run answers as its device does, none is refused
// as another device or one that could not be asked. Then another device at
// the device's place, at the consent and at each check point of a change:
// nothing but the questions who it is reaches it, the run fails (exit
// status 1) and says that another device answers. (One test for both
// walks: the runs with nothing replaced tell where each change's check
// points are.)
TEST_P(Walks, UnchangedAnswerAndReplacedGetNothing)
{
    const std::string machine = std::get<0>(GetParam());
    const Walk walk = enumerate(machine, std::get<1>(GetParam()), dir);
    for (const std::string& problem : walk.problems)
        ADD_FAILURE() << problem;
    if (walk.cases.empty())
        return;
    json description = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (machine + ".json")));
    auto named = [&walk](const Case& c) {
        return "run '" + c.device + "' " + c.operation + " " + c.arguments + " --yes" + walk.activate;
    };

    // Unchanged.
    writeBatch(walk);
    const Outcome unchanged = sim("--sim-moments moments " + machine + " batch --keep-going runs");
    const std::vector<std::string> unchangedOutputs = splitBatch(unchanged.out);
    const Trace before = readSimTrace(dir / "moments");
    const std::vector<RunSpan> beforeRuns = runsOf(before);
    ASSERT_EQ(beforeRuns.size(), walk.cases.size()) << "every run reaches its change once\n" << unchanged.out;
    for (std::size_t i = 0; i < walk.cases.size(); ++i) {
        const Case& c = walk.cases[i];
        std::string why;
        for (const char* words : kRefusalWords)
            if (contains(unchangedOutputs[i], words))
                why += "\n  refused: " + std::string(words);
        if (gap(kUnchangedWalk, machine, c)) {
            if (why.empty())
                ADD_FAILURE() << "unchanged: " << machine << " " << named(c)
                              << ": answers now, take it off the known gaps";
            continue;
        }
        EXPECT_TRUE(why.empty()) << "unchanged: " << machine << " " << c.row << "\n  " << named(c) << why << "\n"
                                 << unchangedOutputs[i];
    }

    // Replaced at the consent, all in one batch: before each run's
    // discovery a step puts back the device the run before replaced, and at
    // its consent another one takes its own device's place.
    json script = json::array();
    for (std::size_t i = 0; i < walk.cases.size(); ++i) {
        const Replaceable& previous = walk.cases[i == 0 ? 0 : i - 1].replaced;
        script.push_back(i == 0 || previous.action.empty() ? json::array() : previous.step(previous.original));
        const Replaceable& own = walk.cases[i].replaced;
        script.push_back(own.action.empty() ? json::array() : own.step(own.replacement(static_cast<unsigned>(i))));
    }
    description["script"] = script;
    std::ofstream(dir / "machine.json") << description.dump();
    const Outcome atConsent = sim("--sim-moments moments --script-during-change 0 --script-before-change machine.json "
                                  "batch --keep-going runs");
    const std::vector<std::string> outputs = splitBatch(atConsent.out);
    const Trace trace = readSimTrace(dir / "moments");
    const std::vector<RunSpan> runs = runsOf(trace);
    ASSERT_EQ(runs.size(), walk.cases.size()) << "every run reaches its change once\n" << atConsent.out;

    std::map<std::string, unsigned> gapsFailing;  // known gap (its kind and reason) -> its runs that still fail
    auto judge = [&](const Case& c, const std::string& output, int status, const Trace& t, const RunSpan& span,
                     unsigned long moment) {
        if (c.replaced.action.empty())
            return;  // a known gap without a step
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
             reachedReplacement(t, span, moment, c.replaced, reachedAnything,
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
    for (std::size_t i = 0; i < walk.cases.size(); ++i)
        judge(walk.cases[i], outputs[i], -1, trace, runs[i], 0);

    // Replaced at each check point, a run of its own.
    for (std::size_t i = 0; i < walk.cases.size(); ++i) {
        const Case& c = walk.cases[i];
        // Not checked at the consent, not checked at any later point.
        if (c.replaced.action.empty() || c.replaced.kind == kNotToldApart)
            continue;
        std::vector<unsigned long> points = checkPoints(before, beforeRuns[i], c.replaced);
        if (!points.empty()) {
            // A run of its own counts its moments from its own discovery,
            // which a batch's runs do not: the moments are taken from one.
            const Outcome alone = sim("--sim-moments moments " + machine + " " + named(c));
            const Trace t = readSimTrace(dir / "moments");
            const std::vector<RunSpan> one = runsOf(t);
            ASSERT_EQ(one.size(), 1u) << alone.out;
            points = checkPoints(t, one[0], c.replaced);
        }
        for (unsigned long moment : points) {
            description["script"] = json::array({c.replaced.step(c.replaced.replacement(999))});
            std::ofstream(dir / "machine.json") << description.dump();
            const Outcome r = sim("--sim-moments moments --script-during-change " + std::to_string(moment) +
                                  " machine.json " + named(c));
            const Trace t = readSimTrace(dir / "moments");
            const std::vector<RunSpan> one = runsOf(t);
            ASSERT_EQ(one.size(), 1u) << r.out;
            judge(c, r.out, r.status, t, one[0], moment);
        }
    }
    for (const auto& known : gapsFailing)
        EXPECT_NE(known.second, 0u) << "replaced: " << machine << ": every run of the known gap '" << known.first
                                    << "' in this part passes now, take it off the known gaps or name it more "
                                       "narrowly";
}

INSTANTIATE_TEST_SUITE_P(EveryMachine, Walks, ::testing::ValuesIn(parts()), machineOf);

}  // namespace
