// What the simulated controller answers about its logical drives beyond
// their drive maps: the configuration (50h), status (12h) and identify (10h)
// members a description sets by member name, the logical-drive words of the
// erase-progress reply (E5h) and the surface-status reply (70h).
#ifndef VORN_SIM_SIMLOGICALDRIVEINFO_H
#define VORN_SIM_SIMLOGICALDRIVEINFO_H

#include <nlohmann/json.hpp>

namespace Sim {

// Turns the keys "config", "status", "identify" and "erase_word" of each
// entry of a controller's "bmic"/"logical_drives", and the controller's
// "surface" and "logical_erase_state", into entries of its "bmic"/"replies"
// list, ahead of the entries already there.
void AddLogicalDriveInfoReplies(nlohmann::json& controller);

} // namespace Sim

#endif
