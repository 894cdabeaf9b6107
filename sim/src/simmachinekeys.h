#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Sim {

// Refuses a machine description holding a key its object does not take
// (a typing slip, or a key placed where nothing reads it), naming the key
// and where it lies ("pci[2].hosts[0].devices[1]: unknown key 'fial_nth'
// for a disk"). The accepted keys of each object kind are one table in
// simmachinekeys.cpp. Throws std::runtime_error.
void CheckMachineKeys(const nlohmann::json& description);

// The names of the script's actions, from the same table.
std::vector<std::string> ScriptActionNames();

// While a description is read (one of these in scope on the thread), the
// place of an object or of a member's value in it, named as unknown keys
// are, followed by ": " ("pci[0].hosts[0].devices[1]: " for that object
// and for the values of its keys); empty for anything else, so that a
// value of the wrong type is refused where it stands.
class DescriptionBeingRead
{
public:
    explicit DescriptionBeingRead(const nlohmann::json& description);
    ~DescriptionBeingRead();
    DescriptionBeingRead(const DescriptionBeingRead&) = delete;
    DescriptionBeingRead& operator=(const DescriptionBeingRead&) = delete;

private:
    const nlohmann::json* m_previous;
};
std::string PlaceOf(const nlohmann::json& node);

} // namespace Sim
