/*
 * Publishes a node by handing it straight to the subscriber's Subscribe.
 */
#include "capabilitypublisher.h"

namespace Core {

CapabilityPublisher::~CapabilityPublisher() {}

void CapabilityPublisher::Publish(Core::CapabilitySubscriber& subscriber, Common::shared_ptr<Core::Capability> node)
{
    subscriber.Subscribe(node);
}

} // namespace Core
