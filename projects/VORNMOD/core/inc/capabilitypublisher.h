#ifndef VORN_CORE_CAPABILITYPUBLISHER_H
#define VORN_CORE_CAPABILITYPUBLISHER_H

#include "capability.h"
#include "capabilitysubscriber.h"
#include "sharedptr.h"

namespace Core {

// Base of the operation classes that build capability trees.
class CapabilityPublisher {
public:
    virtual ~CapabilityPublisher();
    // Hands node to the subscriber's Subscribe.
    static void Publish(Core::CapabilitySubscriber& subscriber, Common::shared_ptr<Core::Capability> node);
};

} // namespace Core

#endif
