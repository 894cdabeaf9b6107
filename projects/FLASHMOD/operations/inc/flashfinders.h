// Devices the flash operations look for around the device they act on.
#ifndef VORN_FLASH_FLASHFINDERS_H
#define VORN_FLASH_FLASHFINDERS_H

#include "device.h"
#include "sharedptr.h"

namespace Operations {

// The first device at or below the storage system whose type is array
// controller; empty without a storage system or such a device.
Common::shared_ptr<Core::Device> ArrayControllerBelow(Common::shared_ptr<Core::Device> storageSystem);

} // namespace Operations

#endif
