// One "replies" or "faults" entry of a controller's "bmic" description, read
// into the model's form (tests add them to a running model).
#ifndef VORN_SIM_SIMBMICENTRIES_H
#define VORN_SIM_SIMBMICENTRIES_H

#include "simbmicreply.h"

#include <nlohmann/json.hpp>

namespace Sim {

BmicReplySpec ReadBmicReply(const nlohmann::json& entry);
BmicFaultSpec ReadBmicFault(const nlohmann::json& entry);

} // namespace Sim

#endif
