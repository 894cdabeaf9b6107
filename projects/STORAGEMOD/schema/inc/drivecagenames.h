#ifndef VORN_STORAGEMOD_DRIVECAGENAMES_H
#define VORN_STORAGEMOD_DRIVECAGENAMES_H

// Name constants of the DriveCage device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace DriveCage {
VORN_NAME(ATTR_VALUE_TYPE_DRIVE_CAGE);
VORN_NAME(ATTR_NAME_PORT);
VORN_NAME(ATTR_NAME_PRODUCT_ID);
VORN_NAME(ATTR_NAME_VENDOR_ID);
VORN_NAME(ATTR_NAME_FIRMWARE_REVISION);
VORN_NAME(ATTR_NAME_DRIVE_BAYS);
VORN_NAME(ATTR_NAME_STATUS);
VORN_NAME(ATTR_VALUE_STATUS_OK);
}  // namespace DriveCage
}  // namespace StorageMod
}  // namespace Interface

#endif
