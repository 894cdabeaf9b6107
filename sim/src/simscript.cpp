// Scripted changes of a machine between two looks at it: a drive taken
// away, a drive put back, a status or a revision that changes. The description's
// "script" is a list of steps, each one action object or a list of them;
// AdvanceScript applies the next step.
#include "simmachine.h"

#include "simbmicentries.h"
#include "simstate.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace Sim {

struct Script {
    struct Action {
        enum Kind {
            REMOVE_PHYSICAL,
            ADD_PHYSICAL,
            CSMI_STATUS,
            ADAPTER_BUSY,
            DISK_REVISION,
            EXPANDER_PHY,
            DISK_FAULT,
            BMIC_FAULT,
            BMIC_REPLY,
            PCI_REMOVE,
            RENUMBER_NODES,
            RECREATE_LOGICAL,
            SWAP_DISK,
            HOLD_NODE,
            RELEASE_NODE,
            NVME_RESET,
            NVME_TEARDOWN,
            SWAP_BACKPLANE,
            SWAP_CONTROLLER,
            SWAP_EXPANDER,
            SWAP_CACHE_MODULE,
            RECREATE_NAMESPACE,
            KILL_PROCESS
        } kind;
        std::string device;       // controller, CSMI adapter, disk or expander id; PCI address
        std::string revision;
        std::uint16_t drive = 0;  // drive number of a physical entry; expander phy
        std::uint32_t status = 0;   // a CSMI status; the requests an adapter stays busy
        LunAddress address{};     // the SAS address an expander phy now reaches (0: none)
        std::vector<std::uint8_t> sense;
        // A disk fault of one opcode only: the next `times` commands with it
        // (0: every command, whatever its opcode), ended by `host` when not 0.
        std::uint8_t opcode = 0;
        unsigned int times = 0;
        std::uint32_t host = 0;
        BmicFaultSpec fault;
        BmicReplySpec reply;
        std::map<unsigned int, unsigned int> renumbered;  // generic node number -> its new number
        bool lasting = false;     // a disk fault that outlasts its step; a CSMI status request
                                  // that fails from this step on
        std::array<std::uint8_t, 16> uniqueId{};  // a re-created logical drive's new identifier
        std::string uniqueText;   // ... as given
        std::string serial;       // ... its volume's serial number; a swapped disk's
        std::string wwid;         // a swapped disk's world wide id (16 hexadecimal digits; "": kept)
        std::uint64_t milliseconds = 0;  // an NVMe reset's length on the clock (0: one look)
        bool atCommand = false;          // ... begun by the next admin command
        std::string replaced;     // the id the replacement is logged under
    };
    std::vector<std::vector<Action>> steps;
    size_t next = 0;
    // The faults of the step applied last: they last for one look at the
    // machine and go when the next step is applied.
    std::vector<std::string> faultedDisks;
    std::map<std::string, size_t> faultedControllers;  // id -> faults it had before
    std::vector<std::string> resetNvme;  // NVMe controllers held in a reset for one look
    // Entries taken away, by controller and drive number, with their place.
    std::map<std::pair<std::string, std::uint16_t>, std::pair<size_t, ArrayController::PhysicalEntry>> removed;
    // ... and the drives pulled with them, which answer nothing meanwhile.
    std::map<std::pair<std::string, std::uint16_t>, std::shared_ptr<ScsiTarget>> pulled;
    // Disks that keep their revision, with it ("firmware_kept").
    std::map<std::string, std::string> kept;
    // Each device replaced at its place: the log that carries its commands
    // and where the replacement began in it.
    struct Replacement {
        std::string id;
        const CommandLog* log;
        size_t start;
    };
    std::vector<Replacement> replacements;
};

namespace {

using json = nlohmann::json;

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error("script: " + why); }

// The controller's described read answer that `reply` addresses (its
// opcode, index, drive, LUN and box), or null.
BmicReplySpec* AnswerFor(ArrayController& controller, const BmicReplySpec& reply)
{
    for (BmicReplySpec& answer : controller.Bmic().replies)
        if (answer.address.opcode == reply.address.opcode && !answer.address.write &&
            answer.address.index == reply.address.index && answer.address.drive == reply.address.drive &&
            answer.address.lun == reply.address.lun && answer.address.box == reply.address.box)
            return &answer;
    return nullptr;
}

// The answer `reply` addresses takes its fields; without one, `reply` goes
// ahead of the others.
void PatchAnswer(ArrayController& controller, const BmicReplySpec& reply)
{
    if (BmicReplySpec* answer = AnswerFor(controller, reply)) {
        answer->patches.insert(answer->patches.end(), reply.patches.begin(), reply.patches.end());
        return;
    }
    std::vector<BmicReplySpec>& replies = controller.Bmic().replies;
    replies.insert(replies.begin(), reply);
}

// From now on, what reaches `log` reached the replacement `id`.
void NoteReplacement(Script& script, const std::string& id, const CommandLog& log)
{
    script.replacements.push_back(Script::Replacement{id, &log, log.size()});
}

// "key": 16 hexadecimal digits, as 8 bytes (first byte most significant).
LunAddress SasFrom(const std::string& action, const json& body, const char* key)
{
    if (!body.contains(key) || !body[key].is_string())
        Fail(action + ": \"" + key + "\" (16 hexadecimal digits) is required");
    const std::string text = body[key].get<std::string>();
    if (text.size() != 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Fail(action + ": \"" + key + "\" is 16 hexadecimal digits");
    LunAddress address{};
    for (size_t i = 0; i < 8; ++i)
        address[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    return address;
}

// The expander entries of the controllers' lists that stand for the
// expander `id`: the entry given that id, and every entry whose SAS address
// is that of the expander model of that id.
std::vector<std::pair<std::shared_ptr<ArrayController>, size_t>> ExpanderEntries(const Machine& machine,
                                                                                const std::string& id)
{
    std::vector<std::pair<std::shared_ptr<ArrayController>, size_t>> found;
    const std::shared_ptr<SmpExpander> model = machine.Expander(id);
    for (const auto& controller : machine.Controllers()) {
        std::vector<ArrayController::PhysicalEntry>& entries = controller.second->PhysicalEntries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].deviceType == 5 &&
                ((!entries[i].id.empty() && entries[i].id == id) ||
                 (model && std::equal(entries[i].wwid.begin(), entries[i].wwid.end(), model->sasAddress.begin()))))
                found.emplace_back(controller.second, i);
    }
    return found;
}

Script::Action ActionFrom(const json& object, const Machine& machine)
{
    if (!object.is_object() || object.size() != 1)
        Fail("each action is an object with one key");
    const std::string key = object.begin().key();
    const json& body = object.begin().value();
    if (!body.is_object())
        Fail(key + ": an object is expected");
    Script::Action action;
    if (key == "remove_physical" || key == "add_physical") {
        action.kind = key == "remove_physical" ? Script::Action::REMOVE_PHYSICAL : Script::Action::ADD_PHYSICAL;
        if (!body.contains("controller") || !body["controller"].is_string() || !body.contains("drive") ||
            !body["drive"].is_number_unsigned() || body["drive"].get<unsigned long>() > 0xFFFF)
            Fail(key + ": \"controller\" (text) and \"drive\" (number) are required");
        action.device = body["controller"].get<std::string>();
        action.drive = static_cast<std::uint16_t>(body["drive"].get<unsigned long>());
        if (!machine.Controller(action.device))
            Fail(key + ": no controller '" + action.device + "'");
    } else if (key == "csmi_status") {
        // {"adapter", "status"}: GET CNTLR STATUS answers with that status;
        // {"adapter", "fails": true}: it fails (the driver's failed return
        // code) until a step gives a status again.
        action.kind = Script::Action::CSMI_STATUS;
        const bool fails = body.contains("fails") && body["fails"].is_boolean() && body["fails"].get<bool>();
        if (!body.contains("adapter") || !body["adapter"].is_string() || body.contains("status") == fails ||
            (!fails && (!body["status"].is_number_unsigned() || body["status"].get<unsigned long>() > 0xFFFFFFFFUL)) ||
            (body.contains("fails") && !fails))
            Fail(key + ": \"adapter\" (text) and either \"status\" (number) or \"fails\": true are required");
        action.device = body["adapter"].get<std::string>();
        action.lasting = fails;
        if (!fails)
            action.status = body["status"].get<std::uint32_t>();
        if (!machine.Csmi(action.device))
            Fail(key + ": no CSMI adapter '" + action.device + "'");
    } else if (key == "adapter_busy") {
        // {"adapter", "requests"}: another program's request holds the CSMI
        // adapter's control lock for that many requests.
        action.kind = Script::Action::ADAPTER_BUSY;
        if (!body.contains("adapter") || !body["adapter"].is_string() || !body.contains("requests") ||
            !body["requests"].is_number_unsigned() || body["requests"].get<unsigned long>() > 0xFFFFFFFFUL)
            Fail(key + ": \"adapter\" (text) and \"requests\" (number) are required");
        action.device = body["adapter"].get<std::string>();
        action.status = body["requests"].get<std::uint32_t>();
        if (!machine.Csmi(action.device))
            Fail(key + ": no CSMI adapter '" + action.device + "'");
    } else if (key == "disk_revision") {
        action.kind = Script::Action::DISK_REVISION;
        if (!body.contains("disk") || !body["disk"].is_string() || !body.contains("revision") ||
            !body["revision"].is_string())
            Fail(key + ": \"disk\" (text) and \"revision\" (text) are required");
        action.device = body["disk"].get<std::string>();
        action.revision = body["revision"].get<std::string>();
        if (!machine.Disk(action.device))
            Fail(key + ": no disk '" + action.device + "'");
    } else if (key == "expander_phy") {
        // {"expander", "phy", "sas"}: the end device the phy reaches is now
        // the one at "sas" ("" or absent: nothing attached).
        action.kind = Script::Action::EXPANDER_PHY;
        if (!body.contains("expander") || !body["expander"].is_string() || !body.contains("phy") ||
            !body["phy"].is_number_unsigned())
            Fail(key + ": \"expander\" (text) and \"phy\" (number) are required");
        action.device = body["expander"].get<std::string>();
        const std::shared_ptr<SmpExpander> expander = machine.Expander(action.device);
        if (!expander)
            Fail(key + ": no expander '" + action.device + "'");
        if (body["phy"].get<unsigned long>() >= expander->Phys().size())
            Fail(key + ": expander '" + action.device + "' has no phy " + body["phy"].dump());
        action.drive = static_cast<std::uint16_t>(body["phy"].get<unsigned long>());
        const std::string sas = body.contains("sas") && body["sas"].is_string() ? body["sas"].get<std::string>() : "";
        if (!sas.empty()) {
            if (sas.size() != 16 || sas.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                Fail(key + ": \"sas\" is 16 hexadecimal digits");
            for (size_t i = 0; i < 8; ++i)
                action.address[i] = static_cast<std::uint8_t>(std::stoul(sas.substr(2 * i, 2), nullptr, 16));
        }
    } else if (key == "disk_fault") {
        // {"disk", "sense": [key, asc, ascq], "lasting"}: every command to
        // the disk ends in CHECK CONDITION while this step is the last one
        // applied ("lasting": true, from this step on, to the end).
        action.kind = Script::Action::DISK_FAULT;
        if (!body.contains("disk") || !body["disk"].is_string())
            Fail(key + ": \"disk\" (text) is required");
        if (body.contains("lasting")) {
            if (!body["lasting"].is_boolean())
                Fail(key + ": \"lasting\" is true or false");
            action.lasting = body["lasting"].get<bool>();
        }
        action.device = body["disk"].get<std::string>();
        if (!machine.Disk(action.device))
            Fail(key + ": no disk '" + action.device + "'");
        // {"opcode", "times" (1 unless given), "host"}: only the next
        // commands with that opcode fail, from this step on while it lasts;
        // with "host" the transport ends them with that host status.
        if (body.contains("opcode")) {
            if (!body["opcode"].is_number_unsigned() || body["opcode"].get<unsigned long>() > 0xFF)
                Fail(key + ": \"opcode\" is a byte");
            action.opcode = static_cast<std::uint8_t>(body["opcode"].get<unsigned long>());
            action.times = 1;
            if (body.contains("times")) {
                if (!body["times"].is_number_unsigned() || body["times"].get<unsigned long>() == 0 ||
                    body["times"].get<unsigned long>() > 0xFFFF)
                    Fail(key + ": \"times\" is 1 to 65535");
                action.times = static_cast<unsigned int>(body["times"].get<unsigned long>());
            }
            if (body.contains("host")) {
                if (!body["host"].is_number_unsigned() || body["host"].get<unsigned long>() == 0 ||
                    body["host"].get<unsigned long>() > 0xFF)
                    Fail(key + ": \"host\" is 1 to 255");
                action.host = static_cast<std::uint32_t>(body["host"].get<unsigned long>());
            }
        } else if (body.contains("times") || body.contains("host")) {
            Fail(key + ": \"times\" and \"host\" go with \"opcode\"");
        }
        action.sense = {0x04, 0x44, 0x00};
        if (body.contains("sense")) {
            const json& sense = body["sense"];
            if (!sense.is_array() || sense.size() != 3)
                Fail(key + ": \"sense\" is [key, asc, ascq]");
            for (size_t i = 0; i < 3; ++i) {
                if (!sense[i].is_number_unsigned() || sense[i].get<unsigned long>() > 0xFF)
                    Fail(key + ": \"sense\" holds bytes");
                action.sense[i] = static_cast<std::uint8_t>(sense[i].get<unsigned long>());
            }
        }
    } else if (key == "bmic_fault" || key == "bmic_reply") {
        // {"controller", and a "faults" or "replies" entry of the
        // controller's description}: a fault lasts while this step is the
        // last one applied; a reply stays, ahead of the others.
        action.kind = key == "bmic_fault" ? Script::Action::BMIC_FAULT : Script::Action::BMIC_REPLY;
        if (!body.contains("controller") || !body["controller"].is_string())
            Fail(key + ": \"controller\" (text) is required");
        action.device = body["controller"].get<std::string>();
        if (!machine.Controller(action.device))
            Fail(key + ": no controller '" + action.device + "'");
        json entry = body;
        entry.erase("controller");
        try {
            if (action.kind == Script::Action::BMIC_FAULT) {
                if (!entry.contains("times"))
                    entry["times"] = 0;
                action.fault = ReadBmicFault(entry);
            } else {
                action.reply = ReadBmicReply(entry);
            }
        } catch (const std::exception& e) {
            Fail(key + ": " + e.what());
        }
    } else if (key == "pci_remove") {
        // {"address"}: the PCI function is unplugged, with every host,
        // device and node below it.
        action.kind = Script::Action::PCI_REMOVE;
        if (!body.contains("address") || !body["address"].is_string())
            Fail(key + ": \"address\" (text) is required");
        action.device = body["address"].get<std::string>();
        std::error_code error;
        if (action.device.find('/') != std::string::npos ||
            !std::filesystem::exists(machine.HostPath("/sys/bus/pci/devices/" + action.device), error))
            Fail(key + ": no PCI function '" + action.device + "'");
    } else if (key == "renumber_nodes") {
        // {"sg": {"0": 3, "3": 0}}: the devices of those generic nodes come
        // back with the numbers given (as after they were taken away and
        // found again in another order); the numbers given are the numbers
        // taken, so no two devices share one.
        action.kind = Script::Action::RENUMBER_NODES;
        if (!body.contains("sg") || !body["sg"].is_object() || body["sg"].empty())
            Fail(key + ": \"sg\" maps generic node numbers to their new numbers");
        std::set<unsigned int> to;
        for (auto it = body["sg"].begin(); it != body["sg"].end(); ++it) {
            const std::string& from = it.key();
            if (from.empty() || from.size() > 5 || from.find_first_not_of("0123456789") != std::string::npos ||
                !it.value().is_number_unsigned() || it.value().get<unsigned long>() > 0xFFFF)
                Fail(key + ": \"sg\" maps node numbers to node numbers");
            const unsigned int number = static_cast<unsigned int>(std::stoul(from));
            std::error_code error;
            if (!std::filesystem::is_symlink(machine.HostPath("/sys/class/scsi_generic/sg" + from), error))
                Fail(key + ": no generic node sg" + from + " (the class-folder layout of sysfs only)");
            action.renumbered[number] = static_cast<unsigned int>(it.value().get<unsigned long>());
            to.insert(action.renumbered[number]);
        }
        std::set<unsigned int> from;
        for (const auto& entry : action.renumbered)
            from.insert(entry.first);
        if (from != to)
            Fail(key + ": the new numbers are the numbers taken, each once");
    } else if (key == "recreate_logical") {
        // {"controller", "drive", "unique_id", "serial"}: the logical drive
        // of that number is deleted and created again with the same number:
        // a new volume (new identifier, its blocks blank) at the same LUN.
        action.kind = Script::Action::RECREATE_LOGICAL;
        if (!body.contains("controller") || !body["controller"].is_string() || !body.contains("drive") ||
            !body["drive"].is_number_unsigned() || !body.contains("unique_id") || !body["unique_id"].is_string())
            Fail(key + ": \"controller\" (text), \"drive\" (number) and \"unique_id\" (text) are required");
        action.device = body["controller"].get<std::string>();
        const std::shared_ptr<ArrayController> controller = machine.Controller(action.device);
        if (!controller)
            Fail(key + ": no controller '" + action.device + "'");
        if (body["drive"].get<unsigned long>() >= controller->LogicalEntries().size())
            Fail(key + ": controller '" + action.device + "' has no logical drive " + body["drive"].dump());
        action.drive = static_cast<std::uint16_t>(body["drive"].get<unsigned long>());
        action.uniqueText = body["unique_id"].get<std::string>();
        if (action.uniqueText.size() != 32 || action.uniqueText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            Fail(key + ": \"unique_id\" is 32 hexadecimal digits");
        for (size_t i = 0; i < 16; ++i)
            action.uniqueId[i] = static_cast<std::uint8_t>(std::stoul(action.uniqueText.substr(2 * i, 2), nullptr, 16));
        action.serial = action.uniqueText;
        if (body.contains("serial")) {
            if (!body["serial"].is_string())
                Fail(key + ": \"serial\" is text");
            action.serial = body["serial"].get<std::string>();
        }
        action.replaced = action.device + ":logical" + std::to_string(action.drive);
        // The controller's identify reply of the drive carries the new
        // identifier too.
        try {
            action.reply = ReadBmicReply(
                json{{"opcode", 0x10}, {"logical", action.drive}, {"fields", {{"bPage83Identifier", "hex:" + action.uniqueText}}}});
        } catch (const std::exception& e) {
            Fail(key + ": " + e.what());
        }
    } else if (key == "swap_disk") {
        // {"disk", "serial", "wwid"}: another drive of the same make takes
        // the disk's place (its bay, its port, its PCIe slot) and answers
        // with its own identity; what the drive runs and keeps stays.
        action.kind = Script::Action::SWAP_DISK;
        if (!body.contains("disk") || !body["disk"].is_string() || !body.contains("serial") ||
            !body["serial"].is_string())
            Fail(key + ": \"disk\" (text) and \"serial\" (text) are required");
        action.device = body["disk"].get<std::string>();
        if (!machine.Disk(action.device) && !machine.Nvme(action.device))
            Fail(key + ": no disk or NVMe controller '" + action.device + "'");
        action.serial = body["serial"].get<std::string>();
        if (body.contains("wwid")) {
            if (!body["wwid"].is_string())
                Fail(key + ": \"wwid\" is text");
            action.wwid = body["wwid"].get<std::string>();
            if (action.wwid.size() != 16 || action.wwid.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                Fail(key + ": \"wwid\" is 16 hexadecimal digits");
        }
        action.replaced = action.device;
    } else if (key == "swap_backplane") {
        // {"controller", "box", "serial"}: another backplane in the box's
        // place: the controller's 65h answer for the box gives that
        // chassis serial number. Without "serial" the backplane put there
        // has none of its own, as the box's described answer may have none:
        // the answer keeps its backplane data and gives no chassis serial
        // number.
        action.kind = Script::Action::SWAP_BACKPLANE;
        if (!body.contains("controller") || !body["controller"].is_string() || !body.contains("box") ||
            !body["box"].is_number_unsigned() || body["box"].get<unsigned long>() > 0xFF ||
            (body.contains("serial") && !body["serial"].is_string()))
            Fail(key + ": \"controller\" (text) and \"box\" (number) are required, \"serial\" is text");
        action.device = body["controller"].get<std::string>();
        const std::shared_ptr<ArrayController> controller = machine.Controller(action.device);
        if (!controller)
            Fail(key + ": no controller '" + action.device + "'");
        action.drive = static_cast<std::uint16_t>(body["box"].get<unsigned long>());
        action.serial = body.contains("serial") ? body["serial"].get<std::string>() : std::string();
        try {
            action.reply = ReadBmicReply(
                json{{"opcode", 0x65}, {"box", action.drive}, {"fields", {{"sChassisSerialNumber", action.serial}}}});
        } catch (const std::exception& e) {
            Fail(key + ": " + e.what());
        }
        if (!AnswerFor(*controller, action.reply))
            Fail(key + ": controller '" + action.device + "' describes no 65h answer for box " + body["box"].dump());
        action.replaced = action.device + ":box" + std::to_string(action.drive);
    } else if (key == "swap_controller") {
        // {"controller", "serial"}: another controller (an array controller
        // or a CSMI adapter) at the same PCI function, host and nodes,
        // answering with that serial number.
        action.kind = Script::Action::SWAP_CONTROLLER;
        if (!body.contains("controller") || !body["controller"].is_string() || !body.contains("serial") ||
            !body["serial"].is_string())
            Fail(key + ": \"controller\" (text) and \"serial\" (text) are required");
        action.device = body["controller"].get<std::string>();
        if (!machine.Controller(action.device) && !machine.Csmi(action.device))
            Fail(key + ": no array controller or CSMI adapter '" + action.device + "'");
        action.serial = body["serial"].get<std::string>();
        if (body.contains("sas")) {
            if (!machine.Csmi(action.device))
                Fail(key + ": \"sas\" is a CSMI adapter's address only");
            action.address = SasFrom(key, body, "sas");
            action.wwid = body["sas"].get<std::string>();
        }
        action.replaced = action.device;
    } else if (key == "swap_expander") {
        // {"expander", "sas"}: another expander at the expander's place (an
        // expander model's id, or the id of an expander entry of a
        // controller's list), answering with that SAS address.
        action.kind = Script::Action::SWAP_EXPANDER;
        if (!body.contains("expander") || !body["expander"].is_string())
            Fail(key + ": \"expander\" (text) and \"sas\" (16 hexadecimal digits) are required");
        action.device = body["expander"].get<std::string>();
        if (!machine.Expander(action.device) && ExpanderEntries(machine, action.device).empty())
            Fail(key + ": no expander '" + action.device + "'");
        action.address = SasFrom(key, body, "sas");
        action.replaced = action.device;
    } else if (key == "swap_cache_module") {
        // {"controller", "serial"}: another cache module on the controller:
        // its sense subsystem parameters (66h) give that cache serial
        // number.
        action.kind = Script::Action::SWAP_CACHE_MODULE;
        if (!body.contains("controller") || !body["controller"].is_string() || !body.contains("serial") ||
            !body["serial"].is_string())
            Fail(key + ": \"controller\" (text) and \"serial\" (text) are required");
        action.device = body["controller"].get<std::string>();
        if (!machine.Controller(action.device))
            Fail(key + ": no controller '" + action.device + "'");
        action.serial = body["serial"].get<std::string>();
        try {
            action.reply =
                ReadBmicReply(json{{"opcode", 0x66}, {"fields", {{"sCacheSerialNumber", action.serial}}}});
        } catch (const std::exception& e) {
            Fail(key + ": " + e.what());
        }
        action.replaced = action.device + ":cache";
    } else if (key == "recreate_namespace") {
        // {"nvme", "eui64"}: the NVMe controller's namespace is deleted and
        // created again at its number: a new namespace (that EUI-64) on the
        // same controller.
        action.kind = Script::Action::RECREATE_NAMESPACE;
        if (!body.contains("nvme") || !body["nvme"].is_string())
            Fail(key + ": \"nvme\" (text) and \"eui64\" (16 hexadecimal digits) are required");
        action.device = body["nvme"].get<std::string>();
        if (!machine.Nvme(action.device))
            Fail(key + ": no NVMe controller '" + action.device + "'");
        action.address = SasFrom(key, body, "eui64");
        action.replaced = action.device + ":namespace1";
    } else if (key == "hold_node" || key == "release_node") {
        // {"node"}: another program opens the node with O_EXCL, or closes
        // it (machine key "held_exclusively").
        action.kind = key == "hold_node" ? Script::Action::HOLD_NODE : Script::Action::RELEASE_NODE;
        if (!body.contains("node") || !body["node"].is_string())
            Fail(key + ": \"node\" (text) is required");
        action.device = body["node"].get<std::string>();
        const std::vector<std::string> paths = machine.NodePaths();
        if (std::find(paths.begin(), paths.end(), action.device) == paths.end())
            Fail(key + ": no device node \"" + action.device + "\"");
    } else if (key == "nvme_reset") {
        // {"nvme", "ms", "dead"}: the NVMe controller resets, for "ms" of
        // the machine's clock from now, or without it until the next step;
        // with "dead" the reset fails and leaves it dead.
        action.kind = Script::Action::NVME_RESET;
        if (!body.contains("nvme") || !body["nvme"].is_string())
            Fail(key + ": \"nvme\" (text) is required");
        action.device = body["nvme"].get<std::string>();
        if (!machine.Nvme(action.device))
            Fail(key + ": no NVMe controller '" + action.device + "'");
        if (body.contains("ms")) {
            if (!body["ms"].is_number_unsigned() || body["ms"].get<std::uint64_t>() == 0)
                Fail(key + ": \"ms\" is a number of milliseconds from 1");
            action.milliseconds = body["ms"].get<std::uint64_t>();
        }
        // "at": "command": the reset begins when an admin command next
        // reaches the controller, after the node it went through opened (a
        // reset that starts in the middle of a look).
        if (body.contains("at")) {
            if (!body["at"].is_string() || body["at"].get<std::string>() != "command")
                Fail(key + ": \"at\" is \"command\"");
            action.atCommand = true;
        }
        // "dead": true: the reset fails and the controller stays dead.
        if (body.contains("dead")) {
            if (!body["dead"].is_boolean())
                Fail(key + ": \"dead\" is true or false");
            action.lasting = body["dead"].get<bool>();
            if (action.lasting && action.milliseconds != 0)
                Fail(key + ": a reset that leaves the controller dead takes no \"ms\"");
            if (action.lasting && action.atCommand)
                Fail(key + ": a reset that leaves the controller dead takes no \"at\"");
        }
    } else if (key == "nvme_teardown") {
        // {"nvme", "stage"}: the kernel removes the NVMe controller named
        // "nvme" (its name in /sys/class/nvme), up to the stage given of
        // its removal (nvme_remove), each stage with those before it:
        // "deleting": its state reads "deleting", it is live no more;
        // "namespaces": "deleting (no IO)", and the path devices of its
        // subsystem's namespaces (nvme<S>c<C>n<N>) read size 0;
        // "paths": those path devices are being deleted: a look that
        // listed /sys/block and followed their links before finds their
        // folders emptied of every attribute (their device links kept);
        // "controller": the path devices are gone, and so are the
        // controller's node, its class link and every attribute of its
        // folder, while its subsystem still links it (the kernel drops
        // that link with the last reference to the controller).
        // A pci_remove of its function ends the removal.
        action.kind = Script::Action::NVME_TEARDOWN;
        if (!body.contains("nvme") || !body["nvme"].is_string() || !body.contains("stage") ||
            !body["stage"].is_string())
            Fail(key + ": \"nvme\" (text) and \"stage\" (text) are required");
        action.device = body["nvme"].get<std::string>();
        std::error_code error;
        if (!machine.Nvme(action.device) || action.device.find('/') != std::string::npos ||
            !std::filesystem::exists(machine.HostPath("/sys/class/nvme/" + action.device), error))
            Fail(key + ": no NVMe controller '" + action.device + "' in /sys/class/nvme");
        static const char* const kStages[] = {"deleting", "namespaces", "paths", "controller"};
        const std::string stage = body["stage"].get<std::string>();
        const auto found = std::find(std::begin(kStages), std::end(kStages), stage);
        if (found == std::end(kStages))
            Fail(key + ": \"stage\" is deleting, namespaces, paths or controller");
        action.drive = static_cast<std::uint16_t>(found - std::begin(kStages));
    } else if (key == "kill_process") {
        // {}: the process running the machine is killed (SIGKILL), as a
        // power cut or the OOM killer would end it: nothing of it runs on.
        action.kind = Script::Action::KILL_PROCESS;
        if (!body.empty())
            Fail(key + ": no keys are taken");
    } else {
        Fail("unknown action '" + key + "'");
    }
    return action;
}

// The device node a class folder of sysfs stands for ("" when none): the
// DEVNAME of its uevent, else a generic or bsg node by its folder's name.
std::string NodeOf(const std::filesystem::path& folder)
{
    std::ifstream uevent(folder / "uevent");
    std::string line;
    while (std::getline(uevent, line))
        if (line.compare(0, 8, "DEVNAME=") == 0)
            return "/dev/" + line.substr(8);
    const std::string kind = folder.parent_path().filename().string();
    if (kind == "scsi_generic")
        return "/dev/" + folder.filename().string();
    if (kind == "bsg")
        return "/dev/bsg/" + folder.filename().string();
    return std::string();
}

// Unplugs a PCI function as the kernel does: its folder and everything below
// it go, so do the device nodes of those devices and every link of sysfs and
// /dev that pointed into it.
void RemovePciFunction(Machine& machine, const std::string& address)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path function = fs::canonical(machine.HostPath("/sys/bus/pci/devices/" + address), error);
    if (error)
        return;
    std::vector<std::string> nodes;
    for (fs::recursive_directory_iterator it(function, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error) && fs::exists(it->path() / "dev", error)) {
            const std::string node = NodeOf(it->path());
            if (!node.empty())
                nodes.push_back(node);
        }
    fs::remove_all(function, error);
    for (const std::string& node : nodes) {
        if (machine.Node(node))
            machine.Platform().RemoveNode(node);
        fs::remove(machine.HostPath(node), error);
    }
    for (const char* top : {"/sys", "/dev"}) {
        std::vector<fs::path> dangling;
        for (fs::recursive_directory_iterator it(machine.HostPath(top), error), end; !error && it != end;
             it.increment(error))
            if (it->is_symlink(error) && !fs::exists(it->path(), error))
                dangling.push_back(it->path());
        for (const fs::path& link : dangling)
            fs::remove(link, error);
    }
}

// Whether `name` is one the kernel gives the path devices of NVMe native
// multipath alone: nvme<S>c<C>n<N>.
bool NvmePathName(const std::string& name)
{
    unsigned int subsystem = 0, controller = 0, space = 0;
    int end = 0;
    return std::sscanf(name.c_str(), "nvme%uc%un%u%n", &subsystem, &controller, &space, &end) == 3 &&
           static_cast<std::size_t>(end) == name.size() && name.find_first_of("+- ") == std::string::npos;
}

// The NVMe controller `name` taken away by the kernel up to `stage` (0
// deleting, 1 namespaces, 2 paths, 3 controller; see "nvme_teardown").
void TearDownNvme(Machine& machine, const std::string& name, unsigned int stage)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const std::shared_ptr<NvmeController> controller = machine.Nvme(name);
    const fs::path folder = fs::canonical(machine.HostPath("/sys/class/nvme/" + name), error);
    if (error || !controller)
        return;  // taken away by an earlier step
    controller->SetDeleting(stage == 0 ? "deleting" : "deleting (no IO)");
    if (stage == 0)
        return;
    std::vector<fs::path> paths;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (NvmePathName(it->path().filename().string()))
            paths.push_back(it->path());
    for (const fs::path& path : paths) {
        const std::string pathName = path.filename().string();
        if (stage == 1) {
            std::ofstream(path / "size") << "0\n";
        } else if (stage == 2) {
            std::vector<fs::path> attributes;
            for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
                if (it->path().filename() != "device")
                    attributes.push_back(it->path());
            for (const fs::path& attribute : attributes)
                fs::remove_all(attribute, error);
        } else {
            fs::remove_all(path, error);
            fs::remove(machine.HostPath("/sys/block/" + pathName), error);
            fs::remove(machine.HostPath("/sys/class/block/" + pathName), error);
        }
    }
    if (stage < 3)
        return;
    std::vector<fs::path> attributes;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        attributes.push_back(it->path());
    for (const fs::path& attribute : attributes)
        fs::remove_all(attribute, error);
    fs::remove(machine.HostPath("/sys/class/nvme/" + name), error);
    const std::string node = "/dev/" + name;
    if (machine.Node(node))
        machine.Platform().RemoveNode(node);
    fs::remove(machine.HostPath(node), error);
    // Its character device's link in /sys/dev leads nowhere now.
    const fs::path chars = machine.HostPath("/sys/dev/char");
    std::vector<fs::path> dangling;
    for (fs::directory_iterator it(chars, error), end; !error && it != end; it.increment(error)) {
        std::error_code unresolved;
        if (it->is_symlink(unresolved) && fs::equivalent(it->path(), folder, unresolved))
            dangling.push_back(it->path());
    }
    for (const fs::path& link : dangling)
        fs::remove(link, error);
}

// The generic nodes of the class-folder layout come back with new numbers:
// each device's scsi_generic folder takes its new name and device number,
// the class and /sys/dev links and the device's "generic" link follow it,
// and the node at each path is now the one of the device renumbered to it.
void RenumberGenericNodes(Machine& machine, const std::map<unsigned int, unsigned int>& renumbered)
{
    namespace fs = std::filesystem;
    const unsigned int sgMajor = 21;
    std::error_code error;
    // Each device's folder, found before anything moves.
    std::map<unsigned int, fs::path> devices;
    for (const auto& entry : renumbered) {
        const fs::path folder =
            fs::canonical(machine.HostPath("/sys/class/scsi_generic/sg" + std::to_string(entry.first)), error);
        if (error || folder.parent_path().filename() != "scsi_generic")
            return;  // taken away by an earlier step
        devices[entry.first] = folder.parent_path().parent_path();
    }
    // Out of the way first, so that two folders may trade their names.
    for (const auto& entry : renumbered) {
        const fs::path generic = devices[entry.first] / "scsi_generic";
        fs::rename(generic / ("sg" + std::to_string(entry.first)), generic / ".renumbered", error);
    }
    std::map<std::string, std::shared_ptr<DeviceNode>> nodes;
    for (const auto& entry : renumbered)
        nodes["/dev/sg" + std::to_string(entry.second)] =
            machine.Platform().SharedNode("/dev/sg" + std::to_string(entry.first));
    for (const auto& entry : renumbered) {
        const std::string name = "sg" + std::to_string(entry.second);
        const fs::path device = devices[entry.first];
        const fs::path folder = device / "scsi_generic" / name;
        fs::rename(device / "scsi_generic" / ".renumbered", folder, error);
        std::ofstream(folder / "dev") << sgMajor << ":" << entry.second << "\n";
        const fs::path classLink = machine.HostPath("/sys/class/scsi_generic/" + name);
        const fs::path charLink =
            machine.HostPath("/sys/dev/char/" + std::to_string(sgMajor) + ":" + std::to_string(entry.second));
        for (const fs::path& link : {classLink, charLink, device / "generic"}) {
            if (link == device / "generic" && !fs::is_symlink(link, error))
                continue;
            fs::remove(link, error);
            fs::create_symlink(fs::relative(folder, link.parent_path(), error), link, error);
        }
    }
    for (const auto& node : nodes)
        machine.Platform().ReplaceNode(node.first, node.second);
}

// A logical drive deleted and created again with its number: the list entry
// and the controller's identify reply take the new identifier, and the
// volume at its LUN is a new one (new serial number and page 83h
// identifier, every block blank).
void RecreateLogicalDrive(Script& script, Machine& machine, const Script::Action& action)
{
    const std::shared_ptr<ArrayController> controller = machine.Controller(action.device);
    ArrayController::LogicalEntry& entry = controller->LogicalEntries()[action.drive];
    entry.uniqueId = action.uniqueId;
    PatchAnswer(*controller, action.reply);
    ScsiDisk* volume = dynamic_cast<ScsiDisk*>(controller->FindTarget(entry.lun));
    if (!volume) {
        NoteReplacement(script, action.replaced, controller->Log());
        return;
    }
    NoteReplacement(script, action.replaced, volume->Log());
    ScsiDisk::Identity& identity = volume->GetIdentity();
    identity.serial = action.serial;
    const std::vector<std::uint8_t> naa = ScsiDisk::NaaDesignator(action.uniqueText);
    bool replaced = false;
    for (std::vector<std::uint8_t>& designator : identity.designators)
        if (designator.size() >= 2 && (designator[1] & 0x0F) == 0x03) {
            designator = naa;
            replaced = true;
        }
    if (!replaced)
        identity.designators.insert(identity.designators.begin(), naa);
    volume->EraseBlocks();
}

// Another drive in the disk's place: its serial number everywhere it is
// read (INQUIRY page 80h, ATA IDENTIFY DEVICE, the controller's identify
// physical drive, NVMe identify controller) and, when given, its world wide
// id (the NAA designator of page 83h, the ATA world wide name, the
// controller's entry of the drive, the NVMe namespace's EUI-64).
void SwapDisk(Script& script, Machine& machine, const Script::Action& action)
{
    std::uint64_t wwid = 0;
    std::array<std::uint8_t, 8> bytes{};
    for (size_t i = 0; i < action.wwid.size() / 2; ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::stoul(action.wwid.substr(2 * i, 2), nullptr, 16));
        wwid = (wwid << 8) | bytes[i];
    }
    if (const std::shared_ptr<NvmeController> nvme = machine.Nvme(action.device)) {
        NoteReplacement(script, action.replaced, nvme->Log());
        nvme->serialNumber = action.serial;
        if (!action.wwid.empty())
            nvme->eui64 = wwid;
        return;
    }
    const std::shared_ptr<ScsiDisk> disk = machine.Disk(action.device);
    NoteReplacement(script, action.replaced, disk->Log());
    ScsiDisk::Identity& identity = disk->GetIdentity();
    identity.serial = action.serial;
    if (action.wwid.empty())
        return;
    for (std::vector<std::uint8_t>& designator : identity.designators)
        if (designator.size() >= 2 && (designator[1] & 0x0F) == 0x03)
            designator = ScsiDisk::NaaDesignator(action.wwid);
    if (identity.worldWideName != 0)
        identity.worldWideName = wwid;
    for (const auto& controller : machine.Controllers())
        for (ArrayController::PhysicalEntry& entry : controller.second->PhysicalEntries())
            if (controller.second->FindTarget(entry.lun) == disk.get())
                entry.wwid = bytes;
}

// The faults of the previous step go.
void EndFaults(Script& script, Machine& machine)
{
    for (const std::string& disk : script.faultedDisks) {
        machine.Disk(disk)->Faults().Clear();
        machine.Disk(disk)->EndNextFaults();
    }
    script.faultedDisks.clear();
    for (const auto& controller : script.faultedControllers) {
        std::vector<BmicFaultSpec>& faults = machine.Controller(controller.first)->Bmic().faults;
        if (faults.size() > controller.second)
            faults.resize(controller.second);
    }
    script.faultedControllers.clear();
    for (const std::string& nvme : script.resetNvme)
        machine.Nvme(nvme)->HoldInReset(false);
    script.resetNvme.clear();
}

void Apply(Script& script, const Script::Action& action, Machine& machine)
{
    switch (action.kind) {
    case Script::Action::REMOVE_PHYSICAL: {
        std::vector<ArrayController::PhysicalEntry>& entries = machine.Controller(action.device)->PhysicalEntries();
        for (size_t i = 0; i < entries.size(); ++i) {
            std::uint16_t number = 0;
            if (ArrayController::DriveNumber(entries[i], number) && number == action.drive) {
                script.removed[std::make_pair(action.device, action.drive)] = std::make_pair(i, entries[i]);
                script.pulled[std::make_pair(action.device, action.drive)] =
                    machine.Controller(action.device)->TakeTarget(entries[i].lun);
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
        return;
    }
    case Script::Action::ADD_PHYSICAL: {
        auto found = script.removed.find(std::make_pair(action.device, action.drive));
        if (found == script.removed.end())
            return;
        std::vector<ArrayController::PhysicalEntry>& entries = machine.Controller(action.device)->PhysicalEntries();
        const size_t place = std::min(found->second.first, entries.size());
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(place), found->second.second);
        const std::shared_ptr<ScsiTarget> pulled = script.pulled[found->first];
        if (pulled)
            machine.Controller(action.device)->AddTarget(found->second.second.lun, pulled);
        script.pulled.erase(found->first);
        script.removed.erase(found);
        return;
    }
    case Script::Action::CSMI_STATUS:
        machine.Csmi(action.device)->statusFails = action.lasting;
        if (!action.lasting)
            machine.Csmi(action.device)->status = action.status;
        return;
    case Script::Action::ADAPTER_BUSY:
        machine.Csmi(action.device)->busyRequests = action.status;
        return;
    case Script::Action::DISK_REVISION:
        machine.Disk(action.device)->GetIdentity().revision = action.revision;
        return;
    case Script::Action::EXPANDER_PHY: {
        SmpExpander::Phy& phy = machine.Expander(action.device)->Phys()[action.drive];
        const bool attached = action.address != LunAddress{};
        phy.attachedSasAddress = action.address;
        if (attached && phy.attachedType == 0) {
            phy.attachedType = 1;
            phy.targetProtocols = 0x08;
        } else if (!attached) {
            phy.attachedType = 0;
            phy.targetProtocols = 0;
        }
        return;
    }
    case Script::Action::DISK_FAULT: {
        if (action.times != 0) {
            ScsiDisk::NthFault next;
            next.opcode = action.opcode;
            next.key = action.sense[0];
            next.asc = action.sense[1];
            next.ascq = action.sense[2];
            next.host = action.host;
            machine.Disk(action.device)->FailNext(next, action.times);
            if (!action.lasting)
                script.faultedDisks.push_back(action.device);
            return;
        }
        Fault fault = Fault::CheckCondition(action.sense);
        fault.remaining = ~0u;
        machine.Disk(action.device)->Faults().Push(fault);
        if (!action.lasting)
            script.faultedDisks.push_back(action.device);
        return;
    }
    case Script::Action::BMIC_FAULT: {
        std::vector<BmicFaultSpec>& faults = machine.Controller(action.device)->Bmic().faults;
        script.faultedControllers.emplace(action.device, faults.size());
        faults.push_back(action.fault);
        return;
    }
    case Script::Action::PCI_REMOVE:
        RemovePciFunction(machine, action.device);
        return;
    case Script::Action::RENUMBER_NODES:
        RenumberGenericNodes(machine, action.renumbered);
        return;
    case Script::Action::RECREATE_LOGICAL:
        RecreateLogicalDrive(script, machine, action);
        return;
    case Script::Action::SWAP_DISK:
        SwapDisk(script, machine, action);
        return;
    case Script::Action::SWAP_BACKPLANE: {
        const std::shared_ptr<ArrayController> controller = machine.Controller(action.device);
        NoteReplacement(script, action.replaced, controller->Log());
        PatchAnswer(*controller, action.reply);
        return;
    }
    case Script::Action::SWAP_CONTROLLER:
        if (const std::shared_ptr<ArrayController> controller = machine.Controller(action.device)) {
            NoteReplacement(script, action.replaced, controller->Log());
            controller->serial = action.serial;
        } else {
            const std::shared_ptr<CsmiAdapter> adapter = machine.Csmi(action.device);
            NoteReplacement(script, action.replaced, adapter->Log());
            adapter->serialNumber = action.serial;
            if (!action.wwid.empty())
                for (CsmiAdapter::Phy& phy : adapter->Phys())
                    phy.sasAddress = action.address;
        }
        return;
    case Script::Action::SWAP_EXPANDER: {
        // Its commands reach its own model (SMP) and, for an entry of a
        // controller's list, the controller, which answers for it.
        const std::vector<std::pair<std::shared_ptr<ArrayController>, size_t>> entries =
            ExpanderEntries(machine, action.device);
        if (const std::shared_ptr<SmpExpander> model = machine.Expander(action.device)) {
            NoteReplacement(script, action.replaced, model->Log());
            model->sasAddress = action.address;
        }
        for (const auto& entry : entries) {
            NoteReplacement(script, action.replaced, entry.first->Log());
            std::copy(action.address.begin(), action.address.end(), entry.first->PhysicalEntries()[entry.second].wwid.begin());
        }
        return;
    }
    case Script::Action::SWAP_CACHE_MODULE: {
        const std::shared_ptr<ArrayController> controller = machine.Controller(action.device);
        NoteReplacement(script, action.replaced, controller->Log());
        PatchAnswer(*controller, action.reply);
        return;
    }
    case Script::Action::RECREATE_NAMESPACE: {
        const std::shared_ptr<NvmeController> nvme = machine.Nvme(action.device);
        NoteReplacement(script, action.replaced, nvme->Log());
        std::uint64_t eui64 = 0;
        for (std::uint8_t byte : action.address)
            eui64 = (eui64 << 8) | byte;
        nvme->eui64 = eui64;
        return;
    }
    case Script::Action::HOLD_NODE:
    case Script::Action::RELEASE_NODE:
        // A node an earlier step took away (pci_remove) is held by no one
        // and cannot be opened: the step changes nothing.
        if (DeviceNode* node = machine.Node(action.device))
            node->heldExclusively = action.kind == Script::Action::HOLD_NODE;
        return;
    case Script::Action::NVME_RESET:
        if (action.lasting) {
            machine.Nvme(action.device)->SetDead(true);
        } else if (action.atCommand) {
            machine.Nvme(action.device)->ResetAtNextCommand(action.milliseconds);
            if (action.milliseconds == 0)
                script.resetNvme.push_back(action.device);
        } else if (action.milliseconds != 0) {
            machine.Nvme(action.device)->StartReset(action.milliseconds);
        } else {
            machine.Nvme(action.device)->HoldInReset(true);
            script.resetNvme.push_back(action.device);
        }
        return;
    case Script::Action::NVME_TEARDOWN:
        // Each stage with those before it.
        for (unsigned int stage = 0; stage <= action.drive; ++stage)
            TearDownNvme(machine, action.device, stage);
        return;
    case Script::Action::KILL_PROCESS:
        ::kill(::getpid(), SIGKILL);
        return;
    case Script::Action::BMIC_REPLY: {
        std::vector<BmicReplySpec>& replies = machine.Controller(action.device)->Bmic().replies;
        replies.insert(replies.begin(), action.reply);
        return;
    }
    }
}

}  // namespace

void Machine::LoadScript(const nlohmann::json& description)
{
    if (!description.is_object() || (!description.contains("script") && !description.contains("firmware_kept")))
        return;
    std::shared_ptr<Script> script(new Script());
    if (description.contains("firmware_kept")) {
        const json& kept = description["firmware_kept"];
        if (!kept.is_array())
            Fail("firmware_kept: a list of disk ids is expected");
        for (const json& id : kept) {
            if (!id.is_string() || !Disk(id.get<std::string>()))
                Fail("firmware_kept: no disk " + id.dump());
            script->kept[id.get<std::string>()] = Disk(id.get<std::string>())->GetIdentity().revision;
        }
    }
    const json steps = description.contains("script") ? description["script"] : json::array();
    if (!steps.is_array())
        Fail("a list of steps is expected");
    for (const json& step : steps) {
        std::vector<Script::Action> actions;
        if (step.is_array()) {
            for (const json& action : step)
                actions.push_back(ActionFrom(action, *this));
        } else {
            actions.push_back(ActionFrom(step, *this));
        }
        script->steps.push_back(actions);
    }
    m_script = script;
}

std::size_t Machine::ScriptStepsApplied() const
{
    return m_script ? m_script->next : 0;
}

bool Machine::AdvanceScript()
{
    if (!m_script)
        return false;
    EndFaults(*m_script, *this);
    if (m_script->next >= m_script->steps.size())
        return false;
    for (const Script::Action& action : m_script->steps[m_script->next])
        Apply(*m_script, action, *this);
    ++m_script->next;
    StateChanged();
    return true;
}

std::vector<Machine::Replaced> Machine::ReplacedLogs() const
{
    std::vector<Replaced> logs;
    if (!m_script)
        return logs;
    for (const Script::Replacement& replacement : m_script->replacements)
        for (size_t i = 0; i < replacement.log->size(); ++i)
            logs.push_back(Replaced{replacement.id, (*replacement.log)[i], i >= replacement.start});
    return logs;
}

void Machine::KeepRevisions()
{
    if (!m_script)
        return;
    for (const auto& disk : m_script->kept)
        Disk(disk.first)->GetIdentity().revision = disk.second;
    StateChanged();
}

}  // namespace Sim
