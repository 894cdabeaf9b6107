#ifndef VORN_STORAGEMOD_SENSORNAMES_H
#define VORN_STORAGEMOD_SENSORNAMES_H

// Name constants of the Sensor device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Sensor {
VORN_NAME(ATTR_VALUE_TYPE_SENSOR);
}  // namespace Sensor
}  // namespace StorageMod
}  // namespace Interface

#endif
