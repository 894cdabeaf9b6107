#ifndef VORN_EVENTPOLLERTHREAD_H
#define VORN_EVENTPOLLERTHREAD_H

#include <pthread.h>

#include <atomic>
#include <string>

#include "cloneconsumer.h"
#include "device.h"
#include "eventdelta.h"
#include "eventpollerclock.h"
#include "eventsourcemanager.h"
#include "recursiveprocessmutex.h"
#include "sharedptr.h"
#include "thread.h"
#include "threadable.h"

// The poller of one device subscribed to the tree-delta source, run on a
// thread of its own.
//
// It keeps a private copy of the client's tree (cloned from the root above
// the subscribed device), and at every poll interval re-enumerates the copy
// of the subscribed device and reports the differences between the copy
// before and after to every subscriber (EventDelta), on this thread. The
// client's tree is read when the copy is made and afterwards only to see
// whether the subscribed device was detached.
//
// Sharing with the client's thread:
// - the running flag and the poll interval are atomics, set by the source;
// - a cycle holds, in this order (see the lock order in device.h), the
//   re-enumeration lock (Core::Device::ReenumerationHold), the source's
//   lock, and for its re-enumeration the client tree's device lock and then
//   the copy's;
// - operation objects are shared by every device of a class, so the copy's
//   re-enumeration never overlaps an operation performed on, or a
//   re-enumeration of, the client's tree. A client that sets an operation's
//   arguments and then performs it holds a Core::Device::TreeHold across
//   both, or the poller may run the same operation in between and clear
//   them;
// - subscribers are called with the re-enumeration lock and the source's
//   lock held but not the client tree's lock, so they may perform or
//   re-enumerate. A subscriber must not make, use or destroy an event
//   broker (the broker's lock comes before the source's); withdrawing from
//   within receiveEvent is answered, but the poller then ends on its own
//   after the cycle.
class EventPollerThread : public Common::Synchronization::Threadable, public EventDelta, public Core::CloneConsumer {
public:
    // The wait between cycles is measured in whole calendar seconds and
    // tested at this period.
    static constexpr unsigned int SLEEP_TICK_MILLISECONDS = 500;

    EventPollerThread(Common::shared_ptr<std::atomic<bool> > running,
                      Common::shared_ptr<std::atomic<unsigned int> > pollInterval,
                      Common::shared_ptr<Core::Device> device,
                      Common::shared_ptr<EventSubscriberList> subscribers);
    virtual ~EventPollerThread();

    // The poller loop.
    virtual void operator()();
    // Frees the poller and its thread object when the last subscriber left
    // from within one of this poller's own deliveries.
    virtual void OnThreadExit();

    // Whether the calling thread is this poller's thread.
    bool runsOnCallingThread() const;
    // Hands the poller and its thread object to the poller itself: it frees
    // both when its loop has ended. Only for a withdrawal made on the
    // poller's own thread (which cannot wait for itself).
    void disposeOnExit(Common::Synchronization::Thread* thread);

    // Cycles whose re-enumeration has completed.
    unsigned long long cycleCount() const;

private:
    EventPollerThread(const EventPollerThread&);
    EventPollerThread& operator=(const EventPollerThread&);

    bool keepRunning() const;
    // Waits one poll interval; false when the poller is to stop.
    bool waitInterval();
    // The step of one cycle: refresh the watched copy, report, discard.
    void refreshAndReport(const Core::Device::ReenumeratePredicate& predicate);

    Common::shared_ptr<std::atomic<bool> > m_running;
    Common::shared_ptr<std::atomic<unsigned int> > m_pollInterval;
    Common::shared_ptr<Core::Device> m_device;
    Common::shared_ptr<EventSubscriberList> m_subscribers;

    // Kept for the poller's life, so the locks and the clock outlive it.
    Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> m_sourceLock;
    Common::shared_ptr<EventPollerClock> m_clock;

    // The private copy of the client's tree and the subscribed device's
    // counterpart in it.
    Common::shared_ptr<Core::Device> m_snapshot;
    Common::shared_ptr<Core::Device> m_watched;

    pthread_t m_self;
    std::atomic<bool> m_selfKnown;
    std::atomic<bool> m_disposeOnExit;
    Common::Synchronization::Thread* m_ownThread;
    std::atomic<unsigned long long> m_cycles;
};

#endif
