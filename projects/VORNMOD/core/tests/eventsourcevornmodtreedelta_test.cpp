/*
 * Drives a tree-delta event source through its pollers and checks what reaches the subscribers. A
 * fixture installs a fake clock and puts a scripted discover into the static operation list of the
 * root class, so a test changes the hardware by calling setDrives and then waits for the matching
 * event. Fake time moves only when someone sleeps on the clock, which makes intervals measurable
 * without real waiting. Poller threads, the test thread and helper threads share the clock, the
 * discover and the subscribers, so each of these guards its state with a mutex or atomics. Pollers
 * must be withdrawn before the objects they use go away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device.h"
#include "deviceoperation.h"
#include "deviceoperationcreator.h"
#include "deviceoperationregistry.h"
#include "eventbroker.h"
#include "eventpollerclock.h"
#include "eventsourcetreedeltanames.h"
#include "eventsourcevornmodtreedelta.h"
#include "eventsubscriber.h"
#include "modroot.h"
#include "operationregistrytables.h"
#include "cloneableinherit.h"
#include "scriptedoperation.h"
#include "devicecomposite.h"
#include "visitormodroot.h"
#include "vornmodinterface.h"
#include "vornmodnames.h"

using Core::Attribute;
using Core::AttributeValue;
using Core::EventBroker;

namespace Event = Interface::VORNMod::Event;
namespace TreeDelta = Interface::VORNMod::EventSourceTreeDelta;

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;
typedef std::map<std::string, std::string> EventTexts;
typedef std::chrono::steady_clock SteadyClock;

// Generous: the ThreadSanitizer build on a loaded machine is slow, and a
// passing test never waits this long.
const std::chrono::seconds kWait(10);

// Runs work on a helper thread; a deadlock fails the test instead of
// hanging it.
void bounded(const char* what, const std::function<void()>& work)
{
    // The worker refers to these locals, so this function may return only after the join; on a
    // timeout there is no way to leave it and keep the locals valid.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // Work must not throw: an exception that leaves a thread function ends the whole process
    // through std::terminate.
    std::thread worker([&] {
        work();
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    // The predicate is tested before the first wait, so a worker that finished earlier is not
    // missed, and a spurious wakeup does not count as done.
    if (!cv.wait_for(lock, kWait, [&] { return done; })) {
        std::fprintf(stderr, "deadlock: %s did not return\n", what);
        // A stuck thread can be neither joined nor destroyed while joinable, so the process is
        // ended here, and the tests after this one do not run.
        std::abort();
    }
    lock.unlock();
    worker.join();
}

// Polls a condition for a few seconds.
bool eventually(const std::function<bool()>& condition)
{
    // The steady clock keeps the deadline independent of changes to the system time. The fake
    // clock plays no part here, as this is real waiting for other threads.
    const SteadyClock::time_point end = SteadyClock::now() + kWait;
    while (SteadyClock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last try after the deadline, so a condition that came true during the final sleep still
    // counts. The condition is called many times and may keep state between calls.
    return condition();
}

// The poller's clock: every sleep advances the fake calendar at once (and
// yields for a millisecond). A closed gate holds a sleeping poller until
// opened.
class FakeClock : public EventPollerClock {
public:
    // Whole seconds, rounded down: at 1000500 fake milliseconds this still gives 1000, and at
    // 1001000 it gives 1001.
    virtual unsigned long long secondsNow()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_milliseconds / 1000;
    }
    // Time and the sleep count move before the gate is looked at, so a poller held at the gate has
    // already used up its sleep on the fake calendar. Opening the gate adds no further time.
    virtual void sleepMilliseconds(unsigned int milliseconds)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_milliseconds += milliseconds;
            ++m_sleeps;
            if (m_gateClosed) {
                // Set and announced under the mutex, so that waitAtGate returns only when a
                // sleeper really is held. The wait then releases the mutex, which leaves the other
                // methods usable meanwhile.
                m_atGate = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return !m_gateClosed; });
                m_atGate = false;
            }
        }
        // Done after the mutex is released, so that the test thread can read the clock. Without
        // this real pause a poller would spin through fake time at full speed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    unsigned long long milliseconds()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_milliseconds;
    }
    unsigned long long sleeps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }
    void closeGate()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gateClosed = true;
    }
    // Every sleeper held at the gate is woken. Each checks the gate again under the mutex, so
    // closing it at once could catch a sleeper that has not yet run.
    void openGate()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gateClosed = false;
        m_changed.notify_all();
    }
    // Gives false if no sleeper arrived at the gate within the real time limit. It needs a closed
    // gate, since an open one never sets the flag.
    bool waitAtGate()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kWait, [this] { return m_atGate; });
    }

private:
    std::mutex m_mutex;
    // Serves both directions: a sleeper tells the test that it has arrived, and the test tells the
    // sleeper that the gate is open. Hence notify_all and a predicate on each wait.
    std::condition_variable m_changed;
    // Starts on a whole second (1000000 / 1000 = 1000 exactly), which the test of the 1500 ms
    // interval relies on when it counts ticks.
    unsigned long long m_milliseconds = 1000000;
    unsigned long long m_sleeps = 0;
    bool m_gateClosed = false;
    bool m_atGate = false;
};

// The drives the scripted discover publishes. Made on the client's thread
// and on the poller's at once, so it keeps no process-wide count.
class EventTestDrive
    : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, EventTestDrive> {
public:
    explicit EventTestDrive(const std::string& id) : m_id(id)
    {
        Receive(Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE, AttributeValue(std::string("EVENT_TEST_DRIVE"))));
    }
    // Equality looks at the id alone and not at the state. A drive whose state goes from OK to
    // FAILED therefore still matches its earlier self and is reported as changed, not as deleted
    // and new.
    virtual bool operator==(const Core::Device& other) const
    {
        const EventTestDrive* drive = dynamic_cast<const EventTestDrive*>(&other);
        return drive != nullptr && drive->m_id == m_id;
    }
    // The tests look for this same text as the unique id in events, for example
    // EVENT_TEST_DRIVE:d1 for the id d1.
    virtual std::string toStringImpl() const { return "EVENT_TEST_DRIVE:" + m_id; }
    virtual Core::OperationReturn performImpl(Core::VisitorDevice&)
    {
        return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    }

private:
    std::string m_id;
};

// A discover on the root that publishes the scripted drives (id and state)
// and notes the fake time of every run and any overlap of two runs.
class RootDiscover : public Core::DeviceOperation, public Schema::VisitorModRoot {
public:
    // The clock is kept as a plain pointer and must outlive this object. A shared pointer here
    // would add a holder and disturb the use count by which the fixture tells that the pollers are
    // gone.
    explicit RootDiscover(FakeClock* clock) : Core::DeviceOperation(7u), m_clock(clock) {}

    virtual std::string nameImpl() const { return "OPERATION_EVENT_TEST_DISCOVER"; }
    virtual EnType eTypeImpl() const { return DISCOVER; }
    using Core::DeviceOperation::visit;

    // May be entered from the client's thread and from a poller's. The run time is noted at the
    // start and the run is counted at the end, so once runs() has reached n, runTimes() holds at
    // least n entries.
    virtual Core::OperationReturn visit(Schema::ModRoot& root)
    {
        // fetch_add returns the value before the addition, so anything but 0 means that another
        // run is still inside. If two threads meet here, the second sees 1 and records an overlap.
        if (m_inFlight.fetch_add(1) != 0)
            m_overlaps.fetch_add(1);
        std::vector<std::pair<std::string, std::string> > drives;
        {
            // The list is copied so that publishing happens without this mutex. The clock's mutex
            // is taken inside it; that order is harmless because the clock never calls back into
            // this class.
            std::lock_guard<std::mutex> lock(m_mutex);
            drives = m_drives;
            m_runTimes.push_back(m_clock ? m_clock->milliseconds() : 0);
        }
        for (const auto& drive : drives) {
            // A new device object is made for every run, so a client's tree and a poller's copy do
            // not end up sharing drives.
            DevicePtr device(new EventTestDrive(drive.first));
            device->Receive(Attribute("ATTR_NAME_STATE", AttributeValue(drive.second)));
            publish(root, device);
        }
        // Keeps the run open a little longer in real time, so that two runs which are not kept
        // apart are likely to meet and be counted.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        m_inFlight.fetch_sub(1);
        m_runs.fetch_add(1);
        return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    }

    // Takes effect with the next run that copies the list; a run already past its copy still
    // publishes the old drives. Tests therefore wait for the event rather than expect it at once.
    void setDrives(const std::vector<std::pair<std::string, std::string> >& drives)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_drives = drives;
    }
    std::vector<unsigned long long> runTimes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_runTimes;
    }
    int runs() const { return m_runs.load(); }
    int overlaps() const { return m_overlaps.load(); }

private:
    FakeClock* m_clock;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string> > m_drives;
    std::vector<unsigned long long> m_runTimes;
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_overlaps{0};
    std::atomic<int> m_runs{0};
};

// Keeps the events it receives (on the poller thread) for the test thread.
class RecordingSubscriber : public Core::EventSubscriber {
public:
    // The attribute texts are copied out, so nothing kept here refers to the event after the call
    // returns.
    virtual void receiveEvent(const Core::AttributeSource& event)
    {
        EventTexts texts;
        for (Core::AttributeSource::const_iterator it = event.beginAttribute(); it != event.endAttribute(); ++it)
            texts[it->first] = it->second.getText();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(texts);
        // Called with the mutex still held: a callback that used has() or count() on this
        // subscriber would deadlock on itself.
        if (onEvent)
            onEvent();
    }
    // With the two defaults this finds events that carry no attribute change, such as a new
    // device. A changed-device event needs the attribute and its new value as well, since all four
    // texts must be equal.
    bool has(const std::string& qualifier, const std::string& uniqueId, const std::string& attribute = "",
             const std::string& newValue = "")
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The reference is not const because operator[] adds an empty text for a missing name.
        // That is what lets an absent attribute name equal the default "".
        for (EventTexts& e : m_events) {
            if (e[Event::ATTR_NAME_EVENT_QUALIFIER] == qualifier && e[Event::ATTR_NAME_UNIQUE_ID] == uniqueId &&
                e[Event::ATTR_NAME_ATTR_NAME] == attribute && e[Event::ATTR_NAME_NEW_VALUE] == newValue)
                return true;
        }
        return false;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.size();
    }
    // Not guarded against assignment, so set it before subscribing and change it only when no
    // poller can deliver any more.
    std::function<void()> onEvent;

private:
    std::mutex m_mutex;
    std::vector<EventTexts> m_events;
};

typedef DeviceOperationRegistry<Schema::ModRoot> RootRegistry;

const std::string NEW = Event::ATTR_VALUE_EVENT_QUALIFIER_NEW_DEVICE;
const std::string CHANGED = Event::ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE;

// A client's root with a scripted discover in the root's class-wide list,
// and the fake clock installed for the pollers.
class TreeDeltaPoller : public ::testing::Test {
protected:
    void SetUp()
    {
        clock = Common::shared_ptr<FakeClock>(new FakeClock());
        // Must come before any subscription, so that the pollers a test starts find the fake
        // clock.
        EventPollerClock::setCurrent(clock);
        // Taken after setCurrent, so that a reference kept there belongs to the baseline.
        // pollersGone() later compares against this number, and further lasting holders of the
        // clock would make it fail.
        clockHolders = clock.use_count();
        discover = Common::shared_ptr<RootDiscover>(new RootDiscover(clock.get()));
        // The list is static and shared by all roots, so both the client's root and the copy a
        // poller works on run this one discover object.
        RootRegistry::sm_operations.push_back(discover);
        root = (new Schema::ModRoot())->getDevicePtr();
        RegisterEventSource(TreeDelta::EVENT_SOURCE_VORNMOD_TREE_DELTA,
                            Common::shared_ptr<EventSourceCreatorBase>(
                                new EventSourceCreator<EventSourceVORNModTreeDelta>()));
    }
    void TearDown()
    {
        // The list outlives the test. A discover left in it would run in later tests with a
        // pointer to a clock that is gone. It is found by identity, and the loop stops at once
        // because erase makes the iterator invalid.
        for (Core::RegisteredOperationList::iterator it = RootRegistry::sm_operations.begin();
             it != RootRegistry::sm_operations.end(); ++it) {
            if (it->get() == discover.get()) {
                RootRegistry::sm_operations.erase(it);
                break;
            }
        }
        EventPollerClock::setCurrent(Common::shared_ptr<EventPollerClock>());
    }

    static EventBroker::SourceConfiguration interval(const std::string& text)
    {
        EventBroker::SourceConfiguration configuration;
        configuration[TreeDelta::ATTR_NAME_POLL_INTERVAL_DELAY] = AttributeValue(text);
        return configuration;
    }
    // The configuration is taken by value because registering may add an entry to it. This lets
    // callers pass a temporary and leaves their own copy as it was.
    void subscribe(EventSourceVORNModTreeDelta& source, EventBroker::SourceConfiguration configuration,
                   const Common::shared_ptr<Core::EventSubscriber>& subscriber)
    {
        source.RegisterForEvents(configuration, root, subscriber,
                                 Common::shared_ptr<EventBroker::EventFilterPredicate>());
    }
    // Only the test holds the clock: every poller that used it is gone.
    bool pollersGone() { return clock.use_count() == clockHolders; }

    Common::shared_ptr<FakeClock> clock;
    unsigned long long clockHolders = 0;
    Common::shared_ptr<RootDiscover> discover;
    DevicePtr root;
};

} // namespace

// Goes the whole way through a broker: the configuration maps the source's name to its settings,
// and the broker alone owns the source. A new drive, a changed state and a second drive must each
// arrive as an event.
TEST_F(TreeDeltaPoller, DeliversChangesOfAPrivateCopyAndStopsWhenTheBrokerGoes)
{
    discover->setDrives({{"d1", "OK"}});
    EventBroker::Configuration configuration;
    configuration[TreeDelta::EVENT_SOURCE_VORNMOD_TREE_DELTA] = interval("1000");
    Common::shared_ptr<EventBroker> broker = EventBroker::getEventBrokerPtrFor(configuration);
    ASSERT_TRUE(broker->supportsEventsFor(root));
    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    broker->RegisterForEvents(root, subscriber, Common::shared_ptr<EventBroker::EventFilterPredicate>());

    EXPECT_TRUE(eventually([&] { return subscriber->has(NEW, "EVENT_TEST_DRIVE:d1"); }));
    discover->setDrives({{"d1", "FAILED"}, {"d2", "OK"}});
    EXPECT_TRUE(eventually([&] { return subscriber->has(CHANGED, "EVENT_TEST_DRIVE:d1", "ATTR_NAME_STATE", "FAILED"); }));
    EXPECT_TRUE(eventually([&] { return subscriber->has(NEW, "EVENT_TEST_DRIVE:d2"); }));

    // The client's own tree was only copied, never re-enumerated.
    EXPECT_TRUE(root->beginChild() == root->endChild());

    // Dropping the broker must stop its poller without an explicit withdrawal. The bound turns a
    // destructor that waits forever into a failure.
    bounded("destroying the broker", [&] { broker.reset(); });
    EXPECT_TRUE(pollersGone());
    const size_t events = subscriber->count();
    const unsigned long long sleeps = clock->sleeps();
    // A live poller would pass through its one-millisecond pause several times in these 20 real
    // milliseconds, so an unchanged sleep count shows that none is running.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(events, subscriber->count());
    EXPECT_EQ(sleeps, clock->sleeps());
}

// Leading blanks and a plus sign are accepted, and reading stops at the first character that is no
// digit, so "12abc" gives 12. Zero or no number counts as no request. Negative values are refused,
// as is anything above 4294967295, the largest 32-bit value.
TEST(TreeDeltaPollInterval, ReadsTheRequestText)
{
    struct Case {
        const char* text;
        EventSourceVORNModTreeDelta::EnIntervalRequest request;
        unsigned int milliseconds;
    } cases[] = {
        {" \t+1500", EventSourceVORNModTreeDelta::REQUEST_VALUE, 1500},
        {"12abc", EventSourceVORNModTreeDelta::REQUEST_VALUE, 12},
        {"4294967295", EventSourceVORNModTreeDelta::REQUEST_VALUE, 4294967295u},
        {"", EventSourceVORNModTreeDelta::REQUEST_NONE, 0},
        {"abc", EventSourceVORNModTreeDelta::REQUEST_NONE, 0},
        {"0", EventSourceVORNModTreeDelta::REQUEST_NONE, 0},
        {"-0", EventSourceVORNModTreeDelta::REQUEST_NONE, 0},
        {"-1", EventSourceVORNModTreeDelta::REQUEST_REFUSED, 0},
        {"4294967296", EventSourceVORNModTreeDelta::REQUEST_REFUSED, 0},
        {"99999999999999999999999", EventSourceVORNModTreeDelta::REQUEST_REFUSED, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so the zeros in the table prove that the function
        // also writes its result when there is no request or a refused one.
        unsigned int milliseconds = 77;
        EXPECT_EQ(c.request, EventSourceVORNModTreeDelta::readIntervalRequest(c.text, milliseconds)) << c.text;
        EXPECT_EQ(c.milliseconds, milliseconds) << c.text;
    }
}

TEST_F(TreeDeltaPoller, TheIntervalIsSetOnceAndThenOnlyLowered)
{
    clock->closeGate();  // the poller waits in its first sleep throughout
    struct Step {
        const char* request;  // nullptr: no interval attribute
        unsigned int expected;
    };
    // Each inner list is one source's life. In the first, 5000 sets the interval, 2000 lowers it,
    // and 8000, "", 0 and -1 leave it alone; 200 is first raised to 1000, which is still below
    // 2000 and so applies. In the second, 45000 cannot raise the interval, while 1500 lowers it.
    const std::vector<std::vector<Step> > runs = {
        {{"5000", 5000}, {"2000", 2000}, {"8000", 2000}, {"", 2000}, {"0", 2000}, {"-1", 2000}, {"200", 1000}},
        {{nullptr, EventSourceVORNModTreeDelta::POLL_INTERVAL_DEFAULT_MILLISECONDS}, {"45000", 30000}, {"1500", 1500}},
        {{"0", EventSourceVORNModTreeDelta::POLL_INTERVAL_DEFAULT_MILLISECONDS}},
        {{"-1", EventSourceVORNModTreeDelta::POLL_INTERVAL_DEFAULT_MILLISECONDS}},
        {{"3", EventSourceVORNModTreeDelta::POLL_INTERVAL_MINIMUM_MILLISECONDS}},
    };
    for (const std::vector<Step>& run : runs) {
        // The interval belongs to the source, so every run needs a fresh one that starts out
        // unset.
        EventSourceVORNModTreeDelta source;
        EXPECT_EQ(EventSourceVORNModTreeDelta::POLL_INTERVAL_UNSET, source.pollInterval());
        // Keeps every subscriber at hand, because each one has to be withdrawn by its own pointer
        // at the end of the run.
        std::vector<Common::shared_ptr<Core::EventSubscriber> > subscribers;
        for (const Step& step : run) {
            EventBroker::SourceConfiguration configuration;
            if (step.request != nullptr)
                configuration = interval(step.request);
            subscribers.push_back(Common::shared_ptr<Core::EventSubscriber>(new RecordingSubscriber()));
            source.RegisterForEvents(configuration, root, subscribers.back(),
                                     Common::shared_ptr<EventBroker::EventFilterPredicate>());
            EXPECT_EQ(step.expected, source.pollInterval()) << (step.request ? step.request : "(none)");
            // A missing request is added to the configuration with the empty text.
            EXPECT_EQ(1u, configuration.count(TreeDelta::ATTR_NAME_POLL_INTERVAL_DELAY));
            if (step.request == nullptr) {
                EXPECT_EQ("", configuration[TreeDelta::ATTR_NAME_POLL_INTERVAL_DELAY].getText());
            }
        }
        // Every subscription for the root shares one poller.
        EXPECT_EQ(1u, source.pollerCount());
        // Has to precede the withdrawal, which waits for the poller: with the gate closed the
        // poller could never leave its sleep. It is closed again only after the withdrawal, ready
        // for the next run's poller.
        clock->openGate();
        bounded("withdrawing", [&] {
            for (const Common::shared_ptr<Core::EventSubscriber>& subscriber : subscribers)
                source.UnregisterForEvents(root, subscriber);
        });
        EXPECT_EQ(0u, source.pollerCount());
        clock->closeGate();
    }
    clock->openGate();
    EXPECT_TRUE(pollersGone());
}

TEST_F(TreeDeltaPoller, WithoutARequestedIntervalTheFirstCycleWaitsTheDefault)
{
    EventSourceVORNModTreeDelta source;
    // Read before subscribing, so that the measured wait cannot come out too short because the
    // poller had already slept.
    const unsigned long long subscribedAt = clock->milliseconds();
    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    subscribe(source, EventBroker::SourceConfiguration(), subscriber);
    ASSERT_TRUE(eventually([&] { return discover->runs() >= 2; }));
    bounded("withdrawing", [&] { source.UnregisterForEvents(root, subscriber); });

    const std::vector<unsigned long long> runs = discover->runTimes();
    ASSERT_GE(runs.size(), 2u);
    // Shows that a poller waits before its first cycle too, instead of enumerating as soon as it
    // is started.
    EXPECT_GE(runs[0] - subscribedAt, EventSourceVORNModTreeDelta::POLL_INTERVAL_DEFAULT_MILLISECONDS);
    EXPECT_GE(runs[1] - runs[0], EventSourceVORNModTreeDelta::POLL_INTERVAL_DEFAULT_MILLISECONDS);
}

TEST_F(TreeDeltaPoller, AWaitEndsWhenTheWholeSecondsPassedReachTheInterval)
{
    // 1500 ms: from a whole second, the wait ends at the first 500 ms tick
    // at which two whole seconds have passed: four ticks.
    EventSourceVORNModTreeDelta source;
    // Traced from second 1000 on the fake clock, the ticks reach 1000.5, 1001, 1001.5 and 1002
    // seconds. The whole seconds passed are 0, 1, 1 and 2, and only 2000 ms reaches 1500. The wait
    // ends on a whole second again, so the next one takes just as long.
    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    subscribe(source, interval("1500"), subscriber);
    ASSERT_TRUE(eventually([&] { return discover->runs() >= 3; }));
    bounded("withdrawing", [&] { source.UnregisterForEvents(root, subscriber); });
    const std::vector<unsigned long long> runs = discover->runTimes();
    // Exact equality is possible because the single poller's sleeps alone move the fake time; the
    // discover itself costs none.
    EXPECT_EQ(2000u, runs[1] - runs[0]);
    EXPECT_EQ(2000u, runs[2] - runs[1]);
}

TEST_F(TreeDeltaPoller, SubscribersShareOnePollerThatStopsWithTheLast)
{
    EventSourceVORNModTreeDelta source;
    Common::shared_ptr<RecordingSubscriber> first(new RecordingSubscriber());
    Common::shared_ptr<RecordingSubscriber> second(new RecordingSubscriber());
    // The drive appears only once both have subscribed: a cycle that runs
    // between the two subscriptions must not leave the second without it.
    subscribe(source, interval("1000"), first);
    subscribe(source, interval("1000"), second);
    EXPECT_EQ(1u, source.pollerCount());
    // Both subscribers must be told of the same drive, though one shared poller does the
    // comparing.
    discover->setDrives({{"s1", "OK"}});
    EXPECT_TRUE(eventually([&] { return first->has(NEW, "EVENT_TEST_DRIVE:s1") && second->has(NEW, "EVENT_TEST_DRIVE:s1"); }));

    // Unknown subscribers and devices change nothing.
    source.UnregisterForEvents(root, Common::shared_ptr<Core::EventSubscriber>(new RecordingSubscriber()));
    // A known subscriber with a different root: the device has to match as well, so the poller
    // stays.
    source.UnregisterForEvents((new Schema::ModRoot())->getDevicePtr(), first);
    EXPECT_EQ(1u, source.pollerCount());

    bounded("withdrawing the first", [&] { source.UnregisterForEvents(root, first); });
    EXPECT_EQ(1u, source.pollerCount());
    discover->setDrives({{"s1", "OK"}, {"s2", "OK"}});
    EXPECT_TRUE(eventually([&] { return second->has(NEW, "EVENT_TEST_DRIVE:s2"); }));
    // Checked only after the second subscriber has the event, so the cycle that found s2 has
    // certainly happened and the absence means something.
    EXPECT_FALSE(first->has(NEW, "EVENT_TEST_DRIVE:s2"));

    bounded("withdrawing the last", [&] { source.UnregisterForEvents(root, second); });
    EXPECT_EQ(0u, source.pollerCount());
    EXPECT_TRUE(pollersGone());
}

TEST_F(TreeDeltaPoller, WithdrawalWaitsForThePollerWithoutHoldingTheSourceLock)
{
    EventSourceVORNModTreeDelta source;
    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    clock->closeGate();
    subscribe(source, interval("1000"), subscriber);
    // The poller must be held in its sleep before the withdrawal starts; otherwise it might end
    // early and there would be no waiting to observe.
    ASSERT_TRUE(clock->waitAtGate());

    // The withdrawal clears the flag and waits for the poller, which is held
    // in its sleep. Meanwhile the source's lock (which a poller takes every
    // cycle) must be free.
    std::thread withdrawal([&] { source.UnregisterForEvents(root, subscriber); });
    std::atomic<bool> lockFree(false);
    std::thread prober([&] {
        for (;;) {
            // Takes the source's lock as a poller would. If the withdrawal kept it while waiting,
            // Lock would block here and the flag would stay false. The loop ends once the poller's
            // record is gone, which happens while its thread is still asleep.
            Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> lock = subscriberSourceMutex();
            lock->Lock();
            // Asked with the lock already held by this thread, which a recursive mutex permits
            // even if the call takes it again.
            const bool erased = source.pollerCount() == 0;
            lock->Unlock();
            if (erased)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        lockFree.store(true);
    });
    const bool sawLockFree = eventually([&] { return lockFree.load(); });
    // A failed expectation does not leave the test here, and it must not: both threads still have
    // to be joined, since destroying a joinable std::thread ends the process.
    EXPECT_TRUE(sawLockFree) << "the withdrawal held the source lock while waiting for the poller";
    EXPECT_FALSE(pollersGone());  // the poller is still held in its sleep

    // The gate comes first, because the withdrawal cannot finish before the poller does. Once it
    // has finished, the record is erased and the prober's loop ends too.
    clock->openGate();
    bounded("the withdrawal", [&] { withdrawal.join(); });
    prober.join();
    EXPECT_TRUE(pollersGone());
}

TEST_F(TreeDeltaPoller, TheCopyNeverRunsAnOperationWhileTheClientRunsIt)
{
    // Operation objects are shared by every device of a class: the same
    // discover runs on the client's root and on the poller's copy.
    EventSourceVORNModTreeDelta source;
    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    discover->setDrives({{"x", "OK"}});
    subscribe(source, interval("1000"), subscriber);

    // The discover counts the runs of both sides together, so the poller's share is the total
    // minus the client's own. With 90 runs in all and 50 by the client, the poller has done 40 and
    // the loop goes on.
    int clientRuns = 0;
    const SteadyClock::time_point end = SteadyClock::now() + kWait;
    while (SteadyClock::now() < end && (clientRuns < 50 || discover->runs() - clientRuns < 50)) {
        Core::OperationReturn result = root->perform(discover);
        ++clientRuns;
    }
    bounded("withdrawing", [&] { source.UnregisterForEvents(root, subscriber); });
    EXPECT_GE(discover->runs() - clientRuns, 50);
    // The overlap count proves something only because both sides ran at least 50 times; the check
    // before this one guards that.
    EXPECT_EQ(0, discover->overlaps());
}

namespace {
// A write operation that counts how often its filter is asked for.
class CountingWrite : public TestSupport::ScriptedOperation {
public:
    CountingWrite() : TestSupport::ScriptedOperation("OPERATION_EVENT_TEST_WRITE", WRITE, MODIFIER_NONE) {}
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const
    {
        // Counted on whichever thread asks, and in a const method, hence the mutable atomic.
        filterAsks.fetch_add(1);
        return TestSupport::ScriptedOperation::pFilterImpl();
    }
    mutable std::atomic<int> filterAsks{0};
};
} // namespace

TEST_F(TreeDeltaPoller, ACycleNeitherAssociatesNorRegistersWriteOperations)
{
    Common::shared_ptr<TestSupport::ScriptedOperation> associate(new TestSupport::ScriptedOperation(
        "OPERATION_EVENT_TEST_ASSOCIATE", Core::DeviceOperation::ASSOCIATE, Core::DeviceOperation::MODIFIER_ASSOCIATE));
    Common::shared_ptr<CountingWrite> write(new CountingWrite());
    RootRegistry::sm_operations.push_back(associate);
    RootRegistry::sm_operations.push_back(write);

    EventSourceVORNModTreeDelta source;
    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    subscribe(source, interval("1000"), subscriber);
    // A second run means that the first cycle is over, so a whole cycle has had the chance to
    // touch the two operations.
    ASSERT_TRUE(eventually([&] { return discover->runs() >= 2; }));
    // Stops the poller before the counters are read, so the re-enumeration further down is the
    // only thing that can raise them afterwards.
    bounded("withdrawing", [&] { source.UnregisterForEvents(root, subscriber); });
    EXPECT_EQ(0u, associate->runCount());
    EXPECT_EQ(0, write->filterAsks.load());

    // An ordinary re-enumeration runs both.
    root->Reenumerate(Core::Device::ReenumeratePredicate());
    EXPECT_LT(0u, associate->runCount());
    EXPECT_LT(0, write->filterAsks.load());

    // TearDown removes only the discover, so these two are taken out here. The iterator goes on
    // from what erase returns, because the erased one is no longer valid.
    for (Core::RegisteredOperationList::iterator it = RootRegistry::sm_operations.begin();
         it != RootRegistry::sm_operations.end();) {
        if (it->get() == associate.get() || it->get() == write.get())
            it = RootRegistry::sm_operations.erase(it);
        else
            ++it;
    }
}

// The withdrawal is called on the poller's own thread, in the middle of a delivery. Waiting for
// the poller to end, as a withdrawal from another thread does, would make it wait for itself.
TEST_F(TreeDeltaPoller, ASubscriberMayWithdrawFromItsOwnDelivery)
{
    Common::shared_ptr<EventSourceVORNModTreeDelta> source(new EventSourceVORNModTreeDelta());
    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    std::atomic<int> withdrawals(0);
    subscriber->onEvent = [&] {
        // Only the first event withdraws. Two drives are published, so a second event may follow,
        // and it must not withdraw again.
        if (withdrawals.fetch_add(1) == 0)
            source->UnregisterForEvents(root, Common::shared_ptr<Core::EventSubscriber>(subscriber));
    };
    discover->setDrives({{"w1", "OK"}, {"w2", "OK"}});
    subscribe(*source, interval("1000"), subscriber);

    EXPECT_TRUE(eventually([&] { return withdrawals.load() > 0; }));
    // Polled rather than expected at once, since a withdrawal made from inside the poller returns
    // before that poller has ended.
    EXPECT_TRUE(eventually([&] { return pollersGone(); }));
    EXPECT_EQ(0u, source->pollerCount());
    // Safe to assign now that no poller is left to read it. The callback refers to locals of this
    // test and must not be run after them.
    subscriber->onEvent = nullptr;
}

TEST_F(TreeDeltaPoller, APollerEndsOnItsOwnWhenItsDeviceIsDetachedOrHasNoRoot)
{
    // Only the root is offered through a broker; a source handed another
    // device still behaves: it watches that device's copy until the device
    // leaves the client's tree.
    EventSourceVORNModTreeDelta source;
    DevicePtr drive(new EventTestDrive("watched"));
    root->receive(drive);
    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    EventBroker::SourceConfiguration configuration = interval("1000");
    source.RegisterForEvents(configuration, drive, subscriber, Common::shared_ptr<EventBroker::EventFilterPredicate>());
    EXPECT_TRUE(eventually([&] { return clock->sleeps() > 3; }));

    root->clear(drive);
    // The condition keeps its last sample in this variable. With 10 remembered and 12 read, it is
    // not yet still; on the next call 12 equals 12, and if the count is 12 once more after 20 real
    // milliseconds, the poller has ended.
    unsigned long long sleeps = clock->sleeps();
    EXPECT_TRUE(eventually([&] {
        const unsigned long long now = clock->sleeps();
        const bool still = now == sleeps;
        sleeps = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return still && clock->sleeps() == now;
    }));
    EXPECT_EQ(1u, source.pollerCount());  // the record stays until withdrawn
    bounded("withdrawing", [&] { source.UnregisterForEvents(drive, subscriber); });

    // A device without a root above it: nothing to watch.
    DevicePtr lone(new EventTestDrive("lone"));
    source.RegisterForEvents(configuration, lone, subscriber, Common::shared_ptr<EventBroker::EventFilterPredicate>());
    bounded("withdrawing", [&] { source.UnregisterForEvents(lone, subscriber); });
    // Holds for both pollers: the one whose device was detached and the one that never had a root
    // to watch.
    EXPECT_TRUE(pollersGone());
}

namespace {
// Reads of the root that the client activates by name while a poller runs.
template <int N>
class ActivatedRead : public TestSupport::ScriptedOperation {
public:
    // The name function is static because it supplies an argument to the base constructor, before
    // the object itself exists. The template number makes each instance a separate type with its
    // own name.
    ActivatedRead() : TestSupport::ScriptedOperation(nameOf(), READ, 7) {}
    static std::string nameOf() { return "OPERATION_EVENT_TEST_ACTIVATED_" + std::to_string(N); }
};

// Counts the before-re-enumerate events it hears, from any thread.
class CountingBeforeSubscriber : public Core::DeviceEventSubscriber {
public:
    virtual void receiveDeviceEvent(DevicePtr) { calls.fetch_add(1); }
    std::atomic<int> calls{0};
};
} // namespace

// The client activates operations (appending to the class-wide list the
// poller's passes walk), attaches before-re-enumerate subscribers (to the
// publisher the poller notifies) and re-enumerates, all while a poller
// runs. Shown race-free by the ThreadSanitizer build.
TEST_F(TreeDeltaPoller, TheClientMayReenumerateAndActivateWhileAPollerRuns)
{
    const std::string type = "ATTR_VALUE_TYPE_EVENT_TEST_ROOT";
    // Ties the type name to the list that the root class already uses, so that an operation
    // activated under this name shows up on every root, including a poller's copy.
    RegisterSchema(type, &RootRegistry::sm_operations);
    RegisterOperation(type, Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<ActivatedRead<0> >()), false);
    RegisterOperation(type, Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<ActivatedRead<1> >()), false);
    RegisterOperation(type, Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<ActivatedRead<2> >()), false);
    RegisterOperation(type, Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<ActivatedRead<3> >()), false);
    const std::vector<std::string> names = {ActivatedRead<0>::nameOf(), ActivatedRead<1>::nameOf(),
                                            ActivatedRead<2>::nameOf(), ActivatedRead<3>::nameOf()};

    EventSourceVORNModTreeDelta source;
    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    discover->setDrives({{"a1", "OK"}});
    subscribe(source, interval("1000"), subscriber);
    ASSERT_TRUE(eventually([&] { return subscriber->has(NEW, "EVENT_TEST_DRIVE:a1"); }));

    std::vector<Common::shared_ptr<CountingBeforeSubscriber> > heard;
    int clientCycles = 0;
    // The discover has already run for the poller by now, so later counts are taken relative to
    // this number.
    const int pollerRunsBefore = discover->runs();
    const SteadyClock::time_point end = SteadyClock::now() + kWait;
    // Each client re-enumeration also runs the discover, so the client's cycles are subtracted to
    // get the poller's share. The loop wants 40 from each side, which gives the two many chances
    // to meet, and gives up at the deadline.
    while (SteadyClock::now() < end && (clientCycles < 40 || discover->runs() - pollerRunsBefore - clientCycles < 40)) {
        // The first four passes activate one operation each, so the shared list grows while a
        // poller may be walking it, rather than before it starts.
        if (clientCycles < static_cast<int>(names.size()))
            Core::Device::RegisterOperation(type, names[clientCycles]);
        if (clientCycles < 40) {
            heard.push_back(Common::shared_ptr<CountingBeforeSubscriber>(new CountingBeforeSubscriber()));
            Core::Device::AddDeviceEventSubscriber(Event::ATTR_VALUE_DEVICE_EVENT_TYPE_BEFORE_REENUMERATE, heard.back());
        }
        EXPECT_TRUE(root->Reenumerate(Core::Device::ReenumeratePredicate()).back());
        ++clientCycles;
    }
    bounded("withdrawing", [&] { source.UnregisterForEvents(root, subscriber); });

    EXPECT_GE(discover->runs() - pollerRunsBefore - clientCycles, 40);
    for (const std::string& name : names)
        EXPECT_TRUE(root->hasOperation(name)) << name;
    // The first subscriber heard every re-enumeration of the client and
    // every cycle of the poller since it was attached.
    EXPECT_GE(heard.front()->calls.load(), clientCycles);

    // The activated operations were built by the creators and the test holds no pointers to them,
    // so they are recognised by name here and not by identity.
    for (Core::RegisteredOperationList::iterator it = RootRegistry::sm_operations.begin();
         it != RootRegistry::sm_operations.end();) {
        if (std::find(names.begin(), names.end(), (*it)->name()) != names.end())
            it = RootRegistry::sm_operations.erase(it);
        else
            ++it;
    }
}
