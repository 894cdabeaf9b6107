// SSP pass-through as CSMI carries it, for the adapter's own requests and
// the payloads an array controller unwraps.
#ifndef VORN_SIM_SIMCSMISSP_H
#define VORN_SIM_SIMCSMISSP_H

#include "simscsitarget.h"

#include "csmistructures.h"

#include <cstdint>

namespace Sim {

// The data direction of the request's uFlags (1 read, 2 write, 3 both).
ScsiCommand::Direction SspDirection(std::uint32_t flags);

// The device's status, sense and data into the request's status block and
// its data area of `dataLength` bytes.
void PutSspStatus(Core::SysMod::_CSMI_SAS_SSP_PASSTHRU_STATUS& status, const ScsiReply& reply, std::uint8_t* area,
                  std::uint32_t dataLength, ScsiCommand::Direction direction);

} // namespace Sim

#endif
