/*
 * Gives CapabilitySubscriber its destructor, with nothing of its own to release.
 */
#include "capabilitysubscriber.h"

#include "capability.h"

namespace Core {

CapabilitySubscriber::~CapabilitySubscriber() {}

} // namespace Core
