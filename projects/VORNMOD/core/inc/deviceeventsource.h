#ifndef VORN_CORE_DEVICEEVENTSOURCE_H
#define VORN_CORE_DEVICEEVENTSOURCE_H

#include <string>

#include "attributevalue.h"
#include "eventbroker.h"
#include "eventsource.h"
#include "map.h"
#include "sharedptr.h"

namespace Core {

class Device;
class EventSubscriber;

// A source of events about a device and the tree below it. The broker calls
// it under brokerMutex().
class DeviceEventSource : public EventSource {
public:
    virtual ~DeviceEventSource();

    // Whether this source can deliver events for the device.
    virtual bool supportsEventsFor(Common::shared_ptr<Core::Device> device) const = 0;
    // Subscribes; configuration is the broker's own entry for this source,
    // which the source may complete with defaults.
    virtual void RegisterForEvents(Common::map<std::string, Core::AttributeValue>& configuration,
                                   Common::shared_ptr<Core::Device> device,
                                   Common::shared_ptr<Core::EventSubscriber> subscriber,
                                   Common::shared_ptr<Core::EventBroker::EventFilterPredicate> predicate) = 0;
    // Withdraws one subscription of the subscriber for the device.
    virtual void UnregisterForEvents(Common::shared_ptr<Core::Device> device,
                                     Common::shared_ptr<Core::EventSubscriber> subscriber) = 0;
};

} // namespace Core

#endif
