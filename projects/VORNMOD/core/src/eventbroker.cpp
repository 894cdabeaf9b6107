#include "eventbroker.h"

#include "device.h"
#include "deviceeventsource.h"
#include "eventsubscriber.h"
#include "lockhold.h"

using Common::Synchronization::LockHold;

namespace {

// One registered event source.
struct _EVENT_SOURCE_CREATOR {
    _EVENT_SOURCE_CREATOR() : source(nullptr), userCount(0) {}

    std::string name;
    Common::shared_ptr<EventSourceCreatorBase> creator;
    // Made by the first broker that names the source, destroyed by the last.
    Core::EventSource* source;
    // Live brokers whose configuration names the source.
    unsigned long long userCount;
};

typedef Common::list<_EVENT_SOURCE_CREATOR> EventSourceList;

// Registration order; entries are never removed. Lives until the process
// ends (a live source still used by a broker then is not destroyed).
EventSourceList& s_eventSourceList()
{
    static EventSourceList* list = new EventSourceList();
    return *list;
}

// The entry of exactly that name (same length, same bytes); called with
// brokerMutex held.
bool getEventSourceCreator(const std::string& name, EventSourceList::iterator& entry)
{
    EventSourceList& list = s_eventSourceList();
    for (EventSourceList::iterator it = list.begin(); it != list.end(); ++it) {
        if (it->name == name) {
            entry = it;
            return true;
        }
    }
    return false;
}

// The live source of a registered name when it is a device event source.
Core::DeviceEventSource* liveDeviceEventSource(const std::string& name)
{
    EventSourceList::iterator entry;
    if (!getEventSourceCreator(name, entry) || entry->source == nullptr)
        return nullptr;
    return dynamic_cast<Core::DeviceEventSource*>(entry->source);
}

// A source's answer; a source that throws supports nothing.
bool sourceSupports(Core::DeviceEventSource* source, const Common::shared_ptr<Core::Device>& device)
{
    try {
        return source->supportsEventsFor(device);
    } catch (...) {
        return false;
    }
}

} // namespace

Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> brokerMutex()
{
    // Thread-safe one-time initialisation; released at process exit.
    static Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> lock(
        new Common::Synchronization::RecursiveProcessMutex());
    return lock;
}

void RegisterEventSource(const std::string& name, Common::shared_ptr<EventSourceCreatorBase> creator)
{
    LockHold hold(brokerMutex());
    EventSourceList::iterator existing;
    if (getEventSourceCreator(name, existing))
        return;
    try {
        _EVENT_SOURCE_CREATOR entry;
        entry.name = name;
        entry.creator = creator;
        s_eventSourceList().push_back(entry);
    } catch (...) {
        // Out of memory: the source stays unregistered.
    }
}

namespace Core {

EventBroker::EventFilterPredicate::~EventFilterPredicate() {}

Common::shared_ptr<Core::EventBroker> EventBroker::getEventBrokerPtrFor(const Configuration& configuration)
{
    LockHold hold(brokerMutex());
    try {
        return Common::shared_ptr<Core::EventBroker>(new EventBroker(configuration));
    } catch (...) {
        return Common::shared_ptr<Core::EventBroker>();
    }
}

EventBroker::EventBroker(const Configuration& configuration) : m_configuration(configuration)
{
    LockHold hold(brokerMutex());
    for (Configuration::iterator it = m_configuration.begin(); it != m_configuration.end(); ++it) {
        EventSourceList::iterator entry;
        if (!getEventSourceCreator(it->first, entry))
            continue;
        if (entry->userCount == 0 && entry->source == nullptr && entry->creator) {
            try {
                entry->source = entry->creator->createPtr();
            } catch (...) {
                // No source: this broker still counts as a user, so the
                // counts stay balanced; a later first user tries again.
                entry->source = nullptr;
            }
        }
        ++entry->userCount;
    }
}

EventBroker::~EventBroker()
{
    {
        LockHold hold(brokerMutex());
        for (Configuration::iterator it = m_configuration.begin(); it != m_configuration.end(); ++it) {
            EventSourceList::iterator entry;
            if (!getEventSourceCreator(it->first, entry))
                continue;
            DeviceEventSource* source = liveDeviceEventSource(it->first);
            if (source != nullptr) {
                typedef Common::list<_BROKERED_DEVICE_SUBSCRIBER_PAIR>::iterator Iterator;
                for (Iterator sub = m_subscriptions.begin(); sub != m_subscriptions.end(); ++sub) {
                    if (!sourceSupports(source, sub->device))
                        continue;
                    try {
                        source->UnregisterForEvents(sub->device, sub->subscriber);
                    } catch (...) {
                    }
                }
            }
            if (entry->userCount > 0)
                --entry->userCount;
            if (entry->userCount == 0 && entry->source != nullptr) {
                EventSource* dead = entry->source;
                entry->source = nullptr;
                delete dead;
            }
        }
    }
    // The members are released after the lock.
}

bool EventBroker::supportsEventsFor(Common::shared_ptr<Core::Device> device) const
{
    LockHold hold(brokerMutex());
    for (Configuration::const_iterator it = m_configuration.begin(); it != m_configuration.end(); ++it) {
        DeviceEventSource* source = liveDeviceEventSource(it->first);
        if (source != nullptr && sourceSupports(source, device))
            return true;
    }
    return false;
}

void EventBroker::RegisterForEvents(Common::shared_ptr<Core::Device> device,
                                    Common::shared_ptr<Core::EventSubscriber> subscriber,
                                    Common::shared_ptr<Core::EventBroker::EventFilterPredicate> predicate)
{
    LockHold hold(brokerMutex());
    for (Configuration::iterator it = m_configuration.begin(); it != m_configuration.end(); ++it) {
        DeviceEventSource* source = liveDeviceEventSource(it->first);
        if (source == nullptr || !sourceSupports(source, device))
            continue;
        try {
            _BROKERED_DEVICE_SUBSCRIBER_PAIR brokered;
            brokered.device = device;
            brokered.subscriber = subscriber;
            m_subscriptions.push_back(brokered);
            source->RegisterForEvents(it->second, device, subscriber, predicate);
        } catch (...) {
            // The brokered element stays; withdrawing a subscription the
            // source never took changes nothing.
        }
    }
}

EventBroker::Configuration EventBroker::configuration() const
{
    LockHold hold(brokerMutex());
    return m_configuration;
}

} // namespace Core
