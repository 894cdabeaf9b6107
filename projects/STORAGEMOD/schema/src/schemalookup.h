// Look-ups in the live tree that the identity strings of the device classes
// share: the nearest device of a kind at or above a start device. They walk
// parents only and answer an empty pointer when nothing fits, so a device
// outside a tree (or under no such ancestor) gets an identity without the
// ancestor's part.
#ifndef VORN_SCHEMA_SCHEMALOOKUP_H
#define VORN_SCHEMA_SCHEMALOOKUP_H

#include <string>

#include "device.h"
#include "sharedptr.h"

namespace Schema {
namespace Lookup {

// The parent of a device, or an empty pointer for a detached device.
Common::shared_ptr<Core::Device> parentOf(const Core::Device& device);

// The nearest array controller at or above start, else the nearest host
// bus adapter, else the nearest failed array controller.
Common::shared_ptr<Core::Device> storageSystemAbove(Common::shared_ptr<Core::Device> start);

// The nearest array controller at or above start, else the nearest failed
// array controller.
Common::shared_ptr<Core::Device> arrayControllerAbove(Common::shared_ptr<Core::Device> start);

// The identity text of a device, or the empty text for no device.
std::string identityOf(Common::shared_ptr<Core::Device> device);

} // namespace Lookup
} // namespace Schema

#endif
