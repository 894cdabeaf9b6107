/*
 * Delivers tree changes to subscribers by running one poller thread per subscribed device.
 * Registering joins the record of an equal device or creates a record and starts its thread;
 * withdrawing the last subscriber stops that thread and frees it. The pollers share one interval,
 * which registrations set and can then only shorten. The record list and the subscriber lists are
 * guarded by subscriberSourceMutex, which a poller also holds through its whole cycle.
 */
#include "eventsourcevornmodtreedelta.h"

#include <cctype>

#include "device.h"
#include "eventpollerthread.h"
#include "eventsubscriber.h"
#include "lockhold.h"
#include "modroot.h"

using Common::Synchronization::LockHold;

namespace {

namespace TreeDeltaNames = Interface::VORNMod::EventSourceTreeDelta;

typedef Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> LockPtr;

// Devices are matched by their own equality, not by address, so a root and its clone share one
// record. With a null on either side only two nulls match.
bool sameDevice(const Common::shared_ptr<Core::Device>& recorded, const Common::shared_ptr<Core::Device>& device)
{
    if (!recorded || !device)
        return recorded.get() == device.get();
    return *recorded == *device;
}

} // namespace

Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> subscriberSourceMutex()
{
    // Thread-safe one-time initialisation; released at process exit.
    static LockPtr lock(new Common::Synchronization::RecursiveProcessMutex());
    // Returned by value: each poller keeps its own reference to the lock.
    return lock;
}

EventSourceVORNModTreeDelta::EventSourceVORNModTreeDelta()
    : m_pollInterval(new std::atomic<unsigned int>(POLL_INTERVAL_UNSET))
{
}

EventSourceVORNModTreeDelta::~EventSourceVORNModTreeDelta() {}

// Only a ModRoot qualifies; a null device gives false.
bool EventSourceVORNModTreeDelta::supportsEventsFor(Common::shared_ptr<Core::Device> device) const
{
    LockHold hold(subscriberSourceMutex());
    return device && dynamic_cast<Schema::ModRoot*>(device.get()) != nullptr;
}

unsigned int EventSourceVORNModTreeDelta::pollInterval() const { return m_pollInterval->load(); }

// Counts records, not threads: a poller whose last subscriber withdrew during a delivery is no
// longer counted, though it is still finishing its cycle.
unsigned int EventSourceVORNModTreeDelta::pollerCount()
{
    LockHold hold(subscriberSourceMutex());
    return m_manager.size();
}

// Reads leading blanks, an optional sign and digits, and ignores what follows: "250ms" gives 250.
// No digits or a zero, even "-0", is no request; "-5" and "4294967296" are refused. The output
// stays 0 unless a value is returned.
EventSourceVORNModTreeDelta::EnIntervalRequest EventSourceVORNModTreeDelta::readIntervalRequest(
    const std::string& text, unsigned int& milliseconds)
{
    milliseconds = 0;
    std::string::size_type i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned long long value = 0;
    bool tooLarge = false;
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        digits = true;
        // Accumulation stops once the value passes 32 bits, so a long run of digits cannot wrap
        // round to a small, acceptable number.
        if (!tooLarge) {
            value = value * 10 + static_cast<unsigned long long>(text[i] - '0');
            if (value > 0xFFFFFFFFULL)
                tooLarge = true;
        }
        ++i;
    }
    if (!digits || (!tooLarge && value == 0))
        return REQUEST_NONE;
    if (negative || tooLarge)
        return REQUEST_REFUSED;
    milliseconds = static_cast<unsigned int>(value);
    return REQUEST_VALUE;
}

// Runs under the lock RegisterForEvents holds, so two registrations cannot interleave between the
// load and the store; pollers only read the interval.
void EventSourceVORNModTreeDelta::applyIntervalRequest(const std::string& text)
{
    unsigned int requested = 0;
    const EnIntervalRequest request = readIntervalRequest(text, requested);
    // Raised before the comparison below, so no request can bring the interval under the minimum.
    if (request == REQUEST_VALUE && requested < POLL_INTERVAL_MINIMUM_MILLISECONDS)
        requested = POLL_INTERVAL_MINIMUM_MILLISECONDS;

    const unsigned int current = m_pollInterval->load();
    if (current == POLL_INTERVAL_UNSET) {
        // The first request sets the interval; none, or a refused one, means
        // the default: never polling back to back.
        m_pollInterval->store(request == REQUEST_VALUE ? requested : POLL_INTERVAL_DEFAULT_MILLISECONDS);
    } else if (request == REQUEST_VALUE && requested < current) {
        // The shortest request wins for all pollers: with 10000 in force, 4000 takes over and a
        // later 8000 changes nothing. Withdrawing does not lengthen it again.
        m_pollInterval->store(requested);
    }
}

void EventSourceVORNModTreeDelta::RegisterForEvents(Common::map<std::string, Core::AttributeValue>& configuration,
                                                    Common::shared_ptr<Core::Device> device,
                                                    Common::shared_ptr<Core::EventSubscriber> subscriber,
                                                    Common::shared_ptr<Core::EventBroker::EventFilterPredicate> predicate)
{
    LockHold hold(subscriberSourceMutex());

    // The index operation adds the name, with the empty text, when absent.
    applyIntervalRequest(configuration[TreeDeltaNames::ATTR_NAME_POLL_INTERVAL_DELAY].getText());

    // The interval request above has taken effect even when there is no device to watch.
    if (!device)
        return;

    _SUBSCRIBER_AND_PREDICATE pair;
    pair.subscriber = subscriber;
    pair.predicate = predicate;

    for (EventSourceManager::iterator it = m_manager.begin(); it != m_manager.end(); ++it) {
        if (sameDevice(it->device, device)) {
            // No check for duplicates: a subscriber registered twice gets each delivery twice.
            // This may run inside a delivery, since the poller walks a copy of the list.
            it->subscribers->push_back(pair);
            return;
        }
    }

    _DEVICE_AND_SUBSCRIBER record;
    // The flag and the subscriber list live on the heap because the poller and the stored record
    // must see the same ones.
    record.running = Common::shared_ptr<std::atomic<bool> >(new std::atomic<bool>(true));
    record.device = device;
    record.subscribers = Common::shared_ptr<EventSubscriberList>(new EventSubscriberList());
    record.subscribers->push_back(pair);
    record.poller = new EventPollerThread(record.running, m_pollInterval, record.device, record.subscribers);
    try {
        m_manager.Add(record);
    } catch (...) {
        // No record owns the poller yet, so it is freed here.
        delete record.poller;
        throw;
    }
    // The record is in place before the thread starts; the poller's first
    // cycle waits for this lock anyway.
    for (EventSourceManager::iterator it = m_manager.begin(); it != m_manager.end(); ++it) {
        // Add was given the local record, so the thread must be entered in the stored one, where
        // UnregisterForEvents looks for it.
        if (it->poller == record.poller) {
            it->thread = new Common::Synchronization::Thread(*record.poller);
            break;
        }
    }
}

void EventSourceVORNModTreeDelta::UnregisterForEvents(Common::shared_ptr<Core::Device> device,
                                                      Common::shared_ptr<Core::EventSubscriber> subscriber)
{
    LockHold hold(subscriberSourceMutex());

    EventSourceManager::iterator record = m_manager.end();
    for (EventSourceManager::iterator it = m_manager.begin(); it != m_manager.end(); ++it) {
        if (sameDevice(it->device, device)) {
            record = it;
            break;
        }
    }
    if (record == m_manager.end())
        return;

    EventSubscriberList& subscribers = *record->subscribers;
    for (EventSubscriberList::iterator it = subscribers.begin(); it != subscribers.end(); ++it) {
        // Subscribers are matched by address, and one entry goes per call: one registered twice
        // must withdraw twice.
        if (it->subscriber.get() == subscriber.get()) {
            subscribers.erase(it);
            break;
        }
    }
    if (!subscribers.empty())
        return;

    // The poller tests this flag after each sleep tick and again once it has the lock, so it
    // starts no further cycle.
    record->running->store(false);
    // Copied out first, because erasing the record destroys the fields that hold these pointers.
    EventPollerThread* poller = record->poller;
    Common::Synchronization::Thread* thread = record->thread;
    const bool fromPoller = poller != nullptr && poller->runsOnCallingThread();
    m_manager.Erase(record);

    if (fromPoller) {
        // A subscriber withdrew from within its own delivery: the poller
        // cannot wait for itself. It ends after this cycle and frees itself.
        poller->disposeOnExit(thread);
        // Both objects now belong to the poller, whose OnThreadExit deletes them; they must not be
        // joined or touched here.
        return;
    }

    // The poller takes this lock every cycle: wait for it only once the
    // lock is released.
    hold.Release();
    if (thread != nullptr) {
        thread->Join();
        delete thread;
    }
    // Only after the join, since the thread runs on this object until it ends.
    delete poller;
}
