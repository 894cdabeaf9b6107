#ifndef VORN_CORE_EVENTBROKER_H
#define VORN_CORE_EVENTBROKER_H

#include <string>

#include "attributevalue.h"
#include "eventsourcecreator.h"
#include "list.h"
#include "map.h"
#include "recursiveprocessmutex.h"
#include "sharedptr.h"

namespace Core {

class Device;
class EventSubscriber;

// Brings the event sources a client names into being and hands them the
// client's subscriptions.
//
// A broker is made for a configuration: source name to that source's
// configuration attributes. For every named source whose creator is
// registered, the registry keeps one live source shared by all brokers that
// name it, made by the first such broker and destroyed by the last one.
// A subscription for a device goes to every named source that supports the
// device; all of a broker's subscriptions end when the broker is destroyed.
// Names without a registered creator are kept and otherwise ignored.
//
// Locking: brokerMutex() serialises the registry and every broker. It comes
// before every other lock of the event machinery and of the device tree, so
// a subscriber must not make, use or destroy a broker from inside
// receiveEvent, and no broker call may be made while holding a device lock.
class EventBroker {
public:
    // Handed in with each subscription; sources keep it beside the
    // subscriber and release it with the subscription. The client derives
    // from it; nothing in the system consults it.
    class EventFilterPredicate {
    public:
        virtual ~EventFilterPredicate();
    };

    typedef Common::map<std::string, Core::AttributeValue> SourceConfiguration;
    typedef Common::map<std::string, SourceConfiguration> Configuration;

    // A new broker for the configuration.
    static Common::shared_ptr<Core::EventBroker> getEventBrokerPtrFor(const Configuration& configuration);

    // Copies the configuration and counts this broker as a user of every
    // named source that is registered, making the live source when it is
    // the first user.
    explicit EventBroker(const Configuration& configuration);
    // Withdraws every subscription made through this broker from every
    // named source, then stops using the sources (the last user destroys a
    // source).
    ~EventBroker();

    // Whether some named source is a device event source that supports the
    // device.
    bool supportsEventsFor(Common::shared_ptr<Core::Device> device) const;
    // Subscribes with every named device event source that supports the
    // device, in source-name order, handing each its own configuration
    // entry (which the source may complete with defaults).
    void RegisterForEvents(Common::shared_ptr<Core::Device> device,
                           Common::shared_ptr<Core::EventSubscriber> subscriber,
                           Common::shared_ptr<Core::EventBroker::EventFilterPredicate> predicate);

    // A copy of the configuration as the sources have left it.
    Configuration configuration() const;

private:
    struct _BROKERED_DEVICE_SUBSCRIBER_PAIR {
        Common::shared_ptr<Core::Device> device;
        Common::shared_ptr<Core::EventSubscriber> subscriber;
    };

    EventBroker(const EventBroker&);
    EventBroker& operator=(const EventBroker&);

    Configuration m_configuration;
    Common::list<_BROKERED_DEVICE_SUBSCRIBER_PAIR> m_subscriptions;
};

} // namespace Core

// Registers the creator of an event source under a name (exact, case
// matters). The first registration of a name stays; later ones are ignored.
void RegisterEventSource(const std::string& name, Common::shared_ptr<EventSourceCreatorBase> creator);

// The process-wide re-entrant lock of the broker machinery, made on first use.
Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> brokerMutex();

#endif
