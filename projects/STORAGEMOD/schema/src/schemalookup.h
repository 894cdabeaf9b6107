// Small look-ups that the identity strings of the device classes share,
// beside the tree finders (storagefinders.h): a device outside a tree, or
// under no such ancestor, gets an identity without the ancestor's part.
#ifndef VORN_SCHEMA_SCHEMALOOKUP_H
#define VORN_SCHEMA_SCHEMALOOKUP_H

#include <string>

#include "device.h"
#include "sharedptr.h"

namespace Schema {
namespace Lookup {

// The parent of a device, or an empty pointer for a detached device.
Common::shared_ptr<Core::Device> parentOf(const Core::Device& device);

// The identity text of a device, or the empty text for no device.
std::string identityOf(Common::shared_ptr<Core::Device> device);

} // namespace Lookup
} // namespace Schema

#endif
