// The state of a machine's models that outlives one run of the test
// program: firmware revisions and what the models keep of a firmware
// update. Saved as JSON; loading sets the state as it was and is no reset
// (an image waiting for a reset still waits).
//
// {"disks": {id: {"revision", "unit_attention", "activations",
//                 "pieces": {offset: hex}, "saved": hex, "deferred"}},
//  "nvme": {id: {"firmware", "active", "pending", "last", "slots": {slot: hex}}},
//  "controllers": {id: {"revision", "rom", "rom_inactive", "pending",
//                       "pending_image": hex, "ofa_delaying",
//                       "staged": staged drive updates (simstagedupdate.h),
//                       "carriers": {drive: revision}, "cache_module": revision,
//                       "backplanes": {box: revision}}},
//  "script_steps": the description's scripted steps applied (simscript.cpp):
//                  loading applies those not applied yet, in order, first}
//  (a carrier, cache module or backplane the description lacks is not made)
// Models the file does not name keep the state the description gave them;
// ids the machine does not have are ignored.
#ifndef VORN_SIM_SIMSTATE_H
#define VORN_SIM_SIMSTATE_H

#include <cstdint>
#include <string>

namespace Sim {

class Machine;

// A count that moves whenever a model changes what SaveState keeps (the
// models call StateChanged where they change it), so that a caller can
// tell whether the state moved since it last saved it without building
// its text.
void StateChanged();
std::uint64_t StateGeneration();

// The text SaveState writes: equal texts, equal states.
std::string StateText(const Machine& machine);
// Writes as root writes its own files (a new private file renamed over the
// state; never through a link or into another user's file).
bool SaveState(const Machine& machine, const std::string& path, std::string* error = nullptr);
// A missing file is an empty state (true); an unreadable or malformed one,
// or one reached through a link the kernel would not follow, is an error.
bool LoadState(Machine& machine, const std::string& path, std::string* error = nullptr);

} // namespace Sim

#endif
