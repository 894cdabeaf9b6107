#ifndef VORN_OPERATIONS_CONTROLLERFEATURENAMES_H
#define VORN_OPERATIONS_CONTROLLERFEATURENAMES_H

// Name constants the controller information read publishes for the
// controller's feature pages, RAID capability, surface scan and MNP, cache, accelerator, backup power, logical-unit cache and online activation. Every constant is a text equal to its own name.

#include "controllerinfonames.h"

namespace Interface {
namespace StorageMod {
namespace ArrayController {
}  // namespace ArrayController
}  // namespace StorageMod
}  // namespace Interface

#endif
