// What the staged drive update and its status read share: the array
// controller a drive's staging commands go through, the controller's check
// of the staging format it supports, and the drive number the commands address.
#ifndef VORN_FLASH_DEFERREDUPDATECOMMON_H
#define VORN_FLASH_DEFERREDUPDATECOMMON_H

#include "device.h"
#include "filterreturn.h"
#include "sharedptr.h"

#include <cstdint>
#include <string>

namespace Operations {
namespace DeferredUpdate {

// From the storage system above (or at) the drive, the first device at or
// below it whose type is array controller; empty when there is none.
Common::shared_ptr<Core::Device> ControllerOf(Common::shared_ptr<Core::Device> drive);

// The filters' common start: the controller status (unavailable, not
// applicable, without a controller), the online activation state (`strict`:
// a pending initiation also refuses), then the staging format the
// controller reports against the drive's protocol.
Core::FilterReturn ControllerVerdict(Common::shared_ptr<Core::Device> drive, bool strict);

// The drive's ATTR_NAME_DEVICE_NUMBER: false when it is missing or not a
// whole decimal number of 16 bits (never read as 0 or cut to 16 bits).
bool DriveNumber(Core::Device& drive, unsigned short& number);

} // namespace DeferredUpdate
} // namespace Operations

#endif
