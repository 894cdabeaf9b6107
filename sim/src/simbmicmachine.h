// Reads the "bmic" object of a controller in a machine description into the
// controller model's state. Throws std::runtime_error with the reason when
// the description is bad.
#ifndef VORN_SIM_SIMBMICMACHINE_H
#define VORN_SIM_SIMBMICMACHINE_H

#include "simarraycontroller.h"
#include "simbmicentries.h"

#include <nlohmann/json.hpp>

namespace Sim {

void ReadBmicState(const nlohmann::json& bmic, ArrayController& controller);
// Its "carriers" and "cache_module" keys (simcomponentflash.cpp).
void ReadComponentFlashState(const nlohmann::json& bmic, ArrayController& controller);


// The sense-feature pages of a "bmic" object (simbmicinfo.cpp).
void ReadFeaturePages(const nlohmann::json& bmic, ArrayController& controller);
// Its "identifying" and "identify_duration" keys (simmaintenance.cpp).
void ReadMaintenanceState(const nlohmann::json& bmic, ArrayController& controller);

} // namespace Sim

#endif
