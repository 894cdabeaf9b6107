/*
 * Decouples whoever builds capability nodes from whatever collects them, passing each node by
 * shared pointer.
 */
#ifndef VORN_CORE_CAPABILITYSUBSCRIBER_H
#define VORN_CORE_CAPABILITYSUBSCRIBER_H

#include "sharedptr.h"

namespace Core {

// Only declared: capability.h includes this header to derive Capability from CapabilitySubscriber.
class Capability;

// Receiver of capability nodes.
class CapabilitySubscriber {
public:
    virtual ~CapabilitySubscriber();
    virtual void Subscribe(Common::shared_ptr<Core::Capability> child) = 0;
    virtual void Unsubscribe(Common::shared_ptr<Core::Capability> child) = 0;
};

} // namespace Core

#endif
