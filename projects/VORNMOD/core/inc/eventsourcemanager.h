#ifndef VORN_EVENTSOURCEMANAGER_H
#define VORN_EVENTSOURCEMANAGER_H

#include <atomic>

#include "eventbroker.h"
#include "list.h"
#include "sharedptr.h"
#include "thread.h"

namespace Core {
class Device;
class EventSubscriber;
} // namespace Core

class EventPollerThread;

// One subscription of the tree-delta source: the subscriber and the filter
// predicate it handed in (kept, never consulted).
struct _SUBSCRIBER_AND_PREDICATE {
    Common::shared_ptr<Core::EventSubscriber> subscriber;
    Common::shared_ptr<Core::EventBroker::EventFilterPredicate> predicate;
};

typedef Common::list<_SUBSCRIBER_AND_PREDICATE> EventSubscriberList;

// One subscribed device of the tree-delta source with its poller.
struct _DEVICE_AND_SUBSCRIBER {
    _DEVICE_AND_SUBSCRIBER() : poller(nullptr), thread(nullptr) {}

    // Deleted, with the thread, when the device's last subscriber leaves.
    EventPollerThread* poller;
    Common::Synchronization::Thread* thread;
    // Shared with the poller: true while it is to go on.
    Common::shared_ptr<std::atomic<bool> > running;
    // Shared with the poller: the subscribed device of the client's tree.
    Common::shared_ptr<Core::Device> device;
    // Shared with the poller, in subscription order.
    Common::shared_ptr<EventSubscriberList> subscribers;
};

// The ordered records of the tree-delta source's subscribed devices.
// Erasing a record or destroying the manager releases the records' shared
// pointers only: stopping pollers is the source's business.
class EventSourceManager {
public:
    typedef Common::list<_DEVICE_AND_SUBSCRIBER> RecordList;
    typedef RecordList::iterator iterator;

    EventSourceManager();
    ~EventSourceManager();

    iterator begin();
    iterator end();
    // Appends a copy of the record.
    void Add(const _DEVICE_AND_SUBSCRIBER& record);
    // Unlinks the record; answers the position that followed it.
    iterator Erase(const iterator& position);
    unsigned int size() const;

private:
    EventSourceManager(const EventSourceManager&);
    EventSourceManager& operator=(const EventSourceManager&);

    RecordList m_records;
};

#endif
