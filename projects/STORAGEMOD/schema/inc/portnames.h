#ifndef VORN_STORAGEMOD_PORTNAMES_H
#define VORN_STORAGEMOD_PORTNAMES_H

// Name constants of the Port device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Port {
VORN_NAME(ATTR_VALUE_TYPE_PORT);

// Connector modes, current and pending.
VORN_NAME(ATTR_VALUE_PORT_MODE_VELDRA);
VORN_NAME(ATTR_VALUE_PORT_MODE_HBA);
VORN_NAME(ATTR_VALUE_PORT_MODE_MIXED);
VORN_NAME(ATTR_VALUE_PORT_MODE_UNKNOWN);
VORN_NAME(ATTR_VALUE_PENDING_PORT_MODE_VELDRA);
VORN_NAME(ATTR_VALUE_PENDING_PORT_MODE_HBA);
VORN_NAME(ATTR_VALUE_PENDING_PORT_MODE_MIXED);
VORN_NAME(ATTR_VALUE_PENDING_PORT_MODE_UNKNOWN);
}  // namespace Port
}  // namespace StorageMod
}  // namespace Interface

#endif
