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
    if (!description.is_object() || !description.contains("script"))
        return;
    const json& steps = description["script"];
    if (!steps.is_array())
        Fail("a list of steps is expected");
    std::shared_ptr<Script> script(new Script());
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

}  // namespace Sim
