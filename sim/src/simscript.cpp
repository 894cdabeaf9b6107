// Scripted changes of a machine between two looks at it: a drive taken
// away, a drive put back, a status or a revision that changes. The description's
// "script" is a list of steps, each one action object or a list of them;
// AdvanceScript applies the next step.
#include "simmachine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace Sim {

struct Script {
    struct Action {
        enum Kind { REMOVE_PHYSICAL, ADD_PHYSICAL, CSMI_STATUS, DISK_REVISION } kind;
        std::string device;       // controller, CSMI adapter or disk id
        std::string revision;
        std::uint16_t drive = 0;  // drive number of a physical entry
        std::uint32_t status = 0;
    };
    std::vector<std::vector<Action>> steps;
    size_t next = 0;
    // Entries taken away, by controller and drive number, with their place.
    std::map<std::pair<std::string, std::uint16_t>, std::pair<size_t, ArrayController::PhysicalEntry>> removed;
    // Disks that keep their revision, with it ("firmware_kept").
    std::map<std::string, std::string> kept;
};

namespace {

using json = nlohmann::json;

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error("script: " + why); }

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
        action.kind = Script::Action::CSMI_STATUS;
        if (!body.contains("adapter") || !body["adapter"].is_string() || !body.contains("status") ||
            !body["status"].is_number_unsigned())
            Fail(key + ": \"adapter\" (text) and \"status\" (number) are required");
        action.device = body["adapter"].get<std::string>();
        action.status = body["status"].get<std::uint32_t>();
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
    } else {
        Fail("unknown action '" + key + "'");
    }
    return action;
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
        script.removed.erase(found);
        return;
    }
    case Script::Action::CSMI_STATUS:
        machine.Csmi(action.device)->status = action.status;
        return;
    case Script::Action::DISK_REVISION:
        machine.Disk(action.device)->GetIdentity().revision = action.revision;
        return;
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

bool Machine::AdvanceScript()
{
    if (!m_script || m_script->next >= m_script->steps.size())
        return false;
    for (const Script::Action& action : m_script->steps[m_script->next])
        Apply(*m_script, action, *this);
    ++m_script->next;
    return true;
}

void Machine::KeepRevisions()
{
    if (!m_script)
        return;
    for (const auto& disk : m_script->kept)
        Disk(disk.first)->GetIdentity().revision = disk.second;
}

}  // namespace Sim
