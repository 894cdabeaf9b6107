#ifndef VORN_OPERATIONS_CONTROLLERSETTINGSNAMES_H
#define VORN_OPERATIONS_CONTROLLERSETTINGSNAMES_H

// Name constants the controller information read publishes for the
// controller's subsystem information, parameters, power mode, out-of-band management, encryption, managed self-encrypting drives, reboot status and drive counts. Every constant is a text equal to its own name.

#include "controllerinfonames.h"

namespace Interface {
namespace StorageMod {
namespace ArrayController {
}  // namespace ArrayController
}  // namespace StorageMod
}  // namespace Interface

#endif
