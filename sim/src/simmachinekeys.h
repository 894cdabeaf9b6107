#pragma once

#include <nlohmann/json.hpp>

namespace Sim {

// Refuses a machine description holding a key its object does not take
// (a typing slip, or a key placed where nothing reads it), naming the key
// and where it lies ("pci[2].hosts[0].devices[1]: unknown key 'fial_nth'
// for a disk"). The accepted keys of each object kind are one table in
// simmachinekeys.cpp. Throws std::runtime_error.
void CheckMachineKeys(const nlohmann::json& description);

} // namespace Sim
