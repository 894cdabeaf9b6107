#ifndef VORN_EVENTSOURCEVORNMODTREEDELTA_H
#define VORN_EVENTSOURCEVORNMODTREEDELTA_H

#include <atomic>
#include <string>

#include "attributevalue.h"
#include "deviceeventsource.h"
#include "eventsourcemanager.h"
#include "eventsourcetreedeltanames.h"
#include "map.h"
#include "recursiveprocessmutex.h"
#include "sharedptr.h"

// The tree-delta event source, registered by the core module's initialiser
// under EVENT_SOURCE_VORNMOD_TREE_DELTA. Only the root device
// (Schema::ModRoot) can be subscribed. For each subscribed device one
// poller thread (EventPollerThread) re-enumerates a private copy of the
// tree every poll interval and reports the differences to the device's
// subscribers.
//
// Poll interval: asked for by a subscription's configuration attribute
// ATTR_NAME_POLL_INTERVAL_DELAY, in milliseconds, shared by every poller of
// the source. The first subscription sets it; later ones can only lower it.
// A missing, empty or zero request means the default; a request below the
// minimum is raised to it; a negative or out-of-range request is refused
// (the first subscription then gets the default, later ones change
// nothing).
//
// Locking: subscriberSourceMutex() guards the source's records, the
// subscriber lists and each poller's refresh-and-report step. It comes
// after the broker's lock and before the re-enumeration and device locks.
// A withdrawal waits for the poller thread to end without holding it.
class EventSourceVORNModTreeDelta : public Core::DeviceEventSource {
public:
    // Marks an interval not set yet.
    static constexpr unsigned int POLL_INTERVAL_UNSET = 300001;
    static constexpr unsigned int POLL_INTERVAL_DEFAULT_MILLISECONDS = 30000;
    static constexpr unsigned int POLL_INTERVAL_MINIMUM_MILLISECONDS = 1000;

    EventSourceVORNModTreeDelta();
    // Releases the records; the broker withdraws every subscription before.
    virtual ~EventSourceVORNModTreeDelta();

    // True for the root device only.
    virtual bool supportsEventsFor(Common::shared_ptr<Core::Device> device) const;
    // Applies the requested interval, then adds the subscriber to the
    // device's record, or makes the record and starts its poller.
    virtual void RegisterForEvents(Common::map<std::string, Core::AttributeValue>& configuration,
                                   Common::shared_ptr<Core::Device> device,
                                   Common::shared_ptr<Core::EventSubscriber> subscriber,
                                   Common::shared_ptr<Core::EventBroker::EventFilterPredicate> predicate);
    // Removes the subscriber's first subscription for the device; the last
    // one stops the poller and returns after its thread has ended.
    virtual void UnregisterForEvents(Common::shared_ptr<Core::Device> device,
                                     Common::shared_ptr<Core::EventSubscriber> subscriber);

    // The current poll interval in milliseconds (POLL_INTERVAL_UNSET before
    // the first subscription).
    unsigned int pollInterval() const;
    // Number of subscribed devices (each with its poller).
    unsigned int pollerCount();

    // How a request text reads.
    enum EnIntervalRequest { REQUEST_NONE, REQUEST_REFUSED, REQUEST_VALUE };
    // Leading white space, one optional sign, decimal digits up to the first
    // other character. No digits or a value of 0 is no request; a negative
    // value or one beyond 32 bits is refused.
    static EnIntervalRequest readIntervalRequest(const std::string& text, unsigned int& milliseconds);

private:
    EventSourceVORNModTreeDelta(const EventSourceVORNModTreeDelta&);
    EventSourceVORNModTreeDelta& operator=(const EventSourceVORNModTreeDelta&);

    void applyIntervalRequest(const std::string& text);

    // Shared with the pollers, which read it once per cycle.
    Common::shared_ptr<std::atomic<unsigned int> > m_pollInterval;
    EventSourceManager m_manager;
};

// The process-wide re-entrant lock of the tree-delta source, made on first
// use.
Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> subscriberSourceMutex();

#endif
