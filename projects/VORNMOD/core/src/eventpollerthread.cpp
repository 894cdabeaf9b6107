#include "eventpollerthread.h"

#include "devicefinder.h"
#include "deviceeventpublisher.h"
#include "eventsourcevornmodtreedelta.h"
#include "eventsubscriber.h"
#include "lockhold.h"
#include "vornmodnames.h"

using Common::Synchronization::LockHold;

namespace {

namespace DeviceNames = Interface::VORNMod::Device;
namespace RootNames = Interface::VORNMod::ModRoot;

// Takes a private tree apart and lets it go. The re-enumeration passes
// (Reset) are not used for this: they would touch the class-wide operation
// objects, which the client's thread may be using.
void discardTree(Common::shared_ptr<Core::Device>& root)
{
    if (!root)
        return;
    {
        LockHold hold(root->getLock());
        Common::list<Core::OperationReturn> unused;
        root->DeleteAssociations(unused, true);
        Core::DeviceList children;
        for (Core::Device::ChildIterator it = root->beginChild(); it != root->endChild(); ++it) {
            if (*it)
                children.push_back(*it);
        }
        for (Core::DeviceList::iterator it = children.begin(); it != children.end(); ++it)
            root->clear(*it);
    }
    root.reset();
}

} // namespace

EventPollerThread::EventPollerThread(Common::shared_ptr<std::atomic<bool> > running,
                                     Common::shared_ptr<std::atomic<unsigned int> > pollInterval,
                                     Common::shared_ptr<Core::Device> device,
                                     Common::shared_ptr<EventSubscriberList> subscribers)
    : m_running(running),
      m_pollInterval(pollInterval),
      m_device(device),
      m_subscribers(subscribers),
      m_sourceLock(subscriberSourceMutex()),
      m_clock(EventPollerClock::current()),
      m_self(),
      m_selfKnown(false),
      m_disposeOnExit(false),
      m_ownThread(nullptr),
      m_cycles(0)
{
}

EventPollerThread::~EventPollerThread()
{
    m_watched.reset();
    discardTree(m_snapshot);
}

bool EventPollerThread::keepRunning() const { return m_running && m_running->load(); }

bool EventPollerThread::runsOnCallingThread() const
{
    return m_selfKnown.load() && pthread_equal(m_self, pthread_self()) != 0;
}

void EventPollerThread::disposeOnExit(Common::Synchronization::Thread* thread)
{
    m_ownThread = thread;
    m_disposeOnExit.store(true);
}

unsigned long long EventPollerThread::cycleCount() const { return m_cycles.load(); }

void EventPollerThread::operator()()
{
    // The predicate of a poll cycle: no association is made, and write
    // operations are registered only when somebody asks for them.
    class EventRefreshPredicate : public Core::Device::ReenumeratePredicate {
    public:
        virtual bool canPerformAssociateFor(Common::shared_ptr<Core::Device>, const std::string&) const
        {
            return false;
        }
        virtual bool deferWriteOperationRegistration() const { return true; }
        // The cycle's results are not looked at.
        virtual bool keepsEveryResult() const { return false; }
    };

    m_self = pthread_self();
    m_selfKnown.store(true);

    try {
        EventRefreshPredicate predicate;
        bool watchingRoot = false;
        std::string uniqueId;

        // The private copy, made from the root above the subscribed device
        // while the client's tree is held still.
        if (m_device) {
            LockHold client(m_device->getLock());
            Core::DeviceFinder rootFinder(m_device);
            rootFinder.AddAttribute(Core::Attribute(DeviceNames::ATTR_NAME_TYPE,
                                                    Core::AttributeValue(std::string(RootNames::ATTR_VALUE_TYPE_MOD_ROOT))));
            Common::shared_ptr<Core::Device> root = rootFinder.find(Core::DeviceFinder::DIRECTION_UP);
            if (root) {
                m_snapshot = root->clone();
                // The type of a device never changes: the root test of the
                // detach check is made once.
                watchingRoot = m_device->hasAttributeAndIs(DeviceNames::ATTR_NAME_TYPE,
                                                           RootNames::ATTR_VALUE_TYPE_MOD_ROOT);
                uniqueId = m_device->getValueFor(DeviceNames::ATTR_NAME_UNIQUE_ID);
            }
        }
        if (m_snapshot) {
            Core::DeviceFinder watchedFinder(m_snapshot);
            watchedFinder.AddAttribute(Core::Attribute(DeviceNames::ATTR_NAME_UNIQUE_ID, Core::AttributeValue(uniqueId)));
            m_watched = watchedFinder.find(Core::DeviceFinder::DIRECTION_DOWN);
        }

        // Without a counterpart in the copy there is nothing to watch.
        while (m_watched && keepRunning()) {
            if (!watchingRoot && !m_device->hasParent())
                break;  // detached from the client's tree
            if (!waitInterval())
                break;
            if (watchingRoot || m_device->hasParent())
                refreshAndReport(predicate);
        }
    } catch (...) {
        // Nothing leaves the poller thread.
    }

    m_watched.reset();
    try {
        discardTree(m_snapshot);
    } catch (...) {
    }
}

void EventPollerThread::OnThreadExit()
{
    if (!m_disposeOnExit.load())
        return;
    Common::Synchronization::Thread* thread = m_ownThread;
    m_ownThread = nullptr;
    delete thread;  // detaches this very thread
    delete this;
}

bool EventPollerThread::waitInterval()
{
    // Read once per cycle: a change applies from the next cycle.
    const unsigned long long interval = m_pollInterval ? m_pollInterval->load() : 0;
    unsigned long long start = m_clock->secondsNow();
    unsigned long long now = m_clock->secondsNow();
    if (now < start)
        start = now;
    if (!keepRunning())
        return false;
    while (interval > (now - start) * 1000ULL) {
        m_clock->sleepMilliseconds(SLEEP_TICK_MILLISECONDS);
        now = m_clock->secondsNow();
        // A calendar set back would stretch the wait: measure from now.
        if (now < start)
            start = now;
        if (!keepRunning())
            return false;
    }
    return true;
}

void EventPollerThread::refreshAndReport(const Core::Device::ReenumeratePredicate& predicate)
{
    // The cycle performs operations and re-enumerates: the re-enumeration
    // lock comes first, before the source's lock and any device lock. It is
    // held through the deliveries too, so a subscriber may perform or
    // re-enumerate on the client's tree from within receiveEvent.
    Core::Device::ReenumerationHold reenumeration;
    LockHold source(m_sourceLock);
    // A withdrawal that came while this cycle waited for the lock ends it.
    if (!keepRunning())
        return;

    Common::shared_ptr<Core::Device> before = m_watched->clone();

    // Like any re-enumeration, announce it first.
    {
        LockHold copy(m_watched->getLock());
        if (OnBeforeReenumerateEventPublisher)
            OnBeforeReenumerateEventPublisher->Notify(m_watched->getDevicePtr());
    }

    {
        // The copy runs the same operation objects as the client's tree:
        // hold the client tree's lock so that no operation performed there
        // runs meanwhile (re-enumerations of it are kept out by the
        // re-enumeration lock, cycles of other pollers by both).
        LockHold client(m_device->getLock());
        LockHold copy(m_watched->getLock());
        Common::list<Core::OperationReturn> unused = m_watched->DoReenumerate(predicate);
    }
    m_cycles.fetch_add(1);

    // A copy of the list: a subscriber may withdraw during its delivery.
    EventSubscriberList subscribers(*m_subscribers);
    for (EventSubscriberList::iterator it = subscribers.begin(); it != subscribers.end(); ++it)
        GenerateEventDeltas(it->subscriber, before, m_watched);

    discardTree(before);
}
