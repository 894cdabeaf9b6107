/*
 * Checks how an event broker finds its sources by name, shares them with other brokers and passes
 * subscriptions on to them. A creator is registered under a name, and a broker made from a
 * configuration with that name obtains the source from it. The sources used here write their
 * creation, destruction and calls to a log owned by the test, which is what the tests compare.
 * Registration has to come before the broker is requested. The last test uses the source that the
 * module initialiser registers instead of a logging one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device.h"
#include "deviceeventsource.h"
#include "eventbroker.h"
#include "eventsourcetreedeltanames.h"
#include "eventsourcevornmodtreedelta.h"
#include "eventsubscriber.h"
#include "modroot.h"
#include "testdevice.h"
#include "vornmodinterface.h"

using Core::EventBroker;

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

// Counts the sources of its kind alive and the calls they receive.
struct SourceLog {
    // Goes up with each source and never down, whereas alive drops again in the destructor.
    // Together they tell a shared source from one that was destroyed and made anew.
    int made = 0;
    int alive = 0;
    std::vector<std::string> calls;
};

// A device event source that supports devices of one test type, or every
// device when the type is empty, and logs its calls.
class LoggingSource : public Core::DeviceEventSource {
public:
    LoggingSource(SourceLog& log, const std::string& type) : m_log(log), m_type(type)
    {
        ++m_log.made;
        ++m_log.alive;
    }
    virtual ~LoggingSource() { --m_log.alive; }

    // The device pointer is tested first, so an empty pointer is turned down even by a source with
    // an empty type.
    virtual bool supportsEventsFor(DevicePtr device) const
    {
        return device && (m_type.empty() || device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) == m_type);
    }
    // The configuration arrives by reference. The source logs the SETTING it was given and writes
    // ADDED into the same map, so a test can see whether the change reaches the broker's copy.
    virtual void RegisterForEvents(Common::map<std::string, Core::AttributeValue>& configuration, DevicePtr device,
                                   Common::shared_ptr<Core::EventSubscriber>,
                                   Common::shared_ptr<EventBroker::EventFilterPredicate>)
    {
        m_log.calls.push_back("register " + device->toString() + " " + configuration["SETTING"].getText());
        configuration["ADDED"] = Core::AttributeValue(std::string("yes"));
    }
    virtual void UnregisterForEvents(DevicePtr device, Common::shared_ptr<Core::EventSubscriber>)
    {
        m_log.calls.push_back("unregister " + device->toString());
    }

private:
    SourceLog& m_log;
    std::string m_type;
};

class LoggingCreator : public EventSourceCreatorBase {
public:
    LoggingCreator(SourceLog& log, const std::string& type = "") : m_log(log), m_type(type) {}
    // Returns a raw pointer that the receiver has to own. The alive counter falling to zero in the
    // tests shows that it is released.
    virtual Core::EventSource* createPtr() { return new LoggingSource(m_log, m_type); }

private:
    SourceLog& m_log;
    std::string m_type;
};

// A source that is not a device event source.
class PlainSource : public Core::EventSource {};

class NullSubscriber : public Core::EventSubscriber {
public:
    virtual void receiveEvent(const Core::AttributeSource&) {}
};

// Builds the name into the setting, as in "value-of-EVENT_TEST_SHARED", so a log entry shows which
// part of the configuration a source was handed.
EventBroker::Configuration configurationFor(const std::vector<std::string>& names)
{
    EventBroker::Configuration configuration;
    for (const std::string& name : names)
        configuration[name]["SETTING"] = Core::AttributeValue(std::string("value-of-" + name));
    return configuration;
}

DevicePtr newRoot() { return (new Schema::ModRoot())->getDevicePtr(); }

} // namespace

TEST(EventBroker, KeepsTheFirstCreatorRegisteredUnderAName)
{
    // Registered creators keep references to these logs and may live longer than the test body, so
    // the logs are static.
    static SourceLog first, second;
    RegisterEventSource("EVENT_TEST_FIRST_WINS", Common::shared_ptr<EventSourceCreatorBase>(new LoggingCreator(first)));
    RegisterEventSource("EVENT_TEST_FIRST_WINS", Common::shared_ptr<EventSourceCreatorBase>(new LoggingCreator(second)));

    // The static counter is not reset when the test is repeated in one process, so the checks
    // compare against its value at this point.
    const int made = first.made;
    Common::shared_ptr<EventBroker> broker = EventBroker::getEventBrokerPtrFor(configurationFor({"EVENT_TEST_FIRST_WINS"}));
    EXPECT_EQ(made + 1, first.made);
    EXPECT_EQ(0, second.made);

    // Names are exact: another case is another (unregistered) name.
    Common::shared_ptr<EventBroker> other = EventBroker::getEventBrokerPtrFor(configurationFor({"event_test_first_wins"}));
    EXPECT_EQ(made + 1, first.made);
    // A logging source with an empty type would accept this device, so the refusal shows that the
    // broker has no source.
    EXPECT_FALSE(other->supportsEventsFor(TestSupport::makeDevice("ANY", "1")));
}

TEST(EventBroker, BrokersNamingOneSourceShareOneLiveSource)
{
    static SourceLog log;
    RegisterEventSource("EVENT_TEST_SHARED", Common::shared_ptr<EventSourceCreatorBase>(new LoggingCreator(log)));
    const EventBroker::Configuration configuration = configurationFor({"EVENT_TEST_SHARED"});
    const int made = log.made;

    Common::shared_ptr<EventBroker> a = EventBroker::getEventBrokerPtrFor(configuration);
    Common::shared_ptr<EventBroker> b = EventBroker::getEventBrokerPtrFor(configuration);
    EXPECT_EQ(made + 1, log.made);
    EXPECT_EQ(1, log.alive);

    a.reset();
    // Dropping one broker leaves the source alive because b still uses it. It is destroyed with
    // the last broker.
    EXPECT_EQ(1, log.alive);
    b.reset();
    EXPECT_EQ(0, log.alive);

    Common::shared_ptr<EventBroker> c = EventBroker::getEventBrokerPtrFor(configuration);
    // The earlier source was not kept for reuse after its last broker went, so the creator is
    // called a second time: made + 2 in total, with one alive.
    EXPECT_EQ(made + 2, log.made);
    EXPECT_EQ(1, log.alive);
}

TEST(EventBroker, HandsSubscriptionsToSupportingSourcesAndWithdrawsThemAtDestruction)
{
    static SourceLog disks, shelves;
    RegisterEventSource("EVENT_TEST_B_DISKS", Common::shared_ptr<EventSourceCreatorBase>(new LoggingCreator(disks, "DISK")));
    RegisterEventSource("EVENT_TEST_A_SHELVES",
                        Common::shared_ptr<EventSourceCreatorBase>(new LoggingCreator(shelves, "SHELF")));
    // This source is created like the others but is no device event source, so it must not be
    // offered any device.
    RegisterEventSource("EVENT_TEST_PLAIN", Common::shared_ptr<EventSourceCreatorBase>(
                                                new EventSourceCreator<PlainSource>()));
    // The logs are static, so calls from an earlier run of this test would otherwise show up in
    // the comparisons.
    disks.calls.clear();
    shelves.calls.clear();

    Common::shared_ptr<EventBroker> broker = EventBroker::getEventBrokerPtrFor(
        configurationFor({"EVENT_TEST_B_DISKS", "EVENT_TEST_A_SHELVES", "EVENT_TEST_PLAIN", "EVENT_TEST_UNREGISTERED"}));
    const DevicePtr disk = TestSupport::makeDevice("DISK", "1");
    const DevicePtr shelf = TestSupport::makeDevice("SHELF", "2");
    const DevicePtr fan = TestSupport::makeDevice("FAN", "3");
    Common::shared_ptr<Core::EventSubscriber> subscriber(new NullSubscriber());

    EXPECT_TRUE(broker->supportsEventsFor(disk));
    EXPECT_TRUE(broker->supportsEventsFor(shelf));
    EXPECT_FALSE(broker->supportsEventsFor(fan));
    EXPECT_FALSE(broker->supportsEventsFor(DevicePtr()));

    broker->RegisterForEvents(disk, subscriber, Common::shared_ptr<EventBroker::EventFilterPredicate>());
    // The same device and subscriber are registered again on purpose: the broker does not merge
    // the two, and the source is called twice.
    broker->RegisterForEvents(disk, subscriber, Common::shared_ptr<EventBroker::EventFilterPredicate>());
    broker->RegisterForEvents(shelf, subscriber, Common::shared_ptr<EventBroker::EventFilterPredicate>());
    // No source supports the fan, so this call leaves no trace in either log.
    broker->RegisterForEvents(fan, subscriber, Common::shared_ptr<EventBroker::EventFilterPredicate>());

    // Each source got its own configuration entry, and may complete it.
    EXPECT_EQ((std::vector<std::string>{"register DISK:1 value-of-EVENT_TEST_B_DISKS",
                                        "register DISK:1 value-of-EVENT_TEST_B_DISKS"}),
              disks.calls);
    EXPECT_EQ((std::vector<std::string>{"register SHELF:2 value-of-EVENT_TEST_A_SHELVES"}), shelves.calls);
    EXPECT_EQ("yes", broker->configuration()["EVENT_TEST_B_DISKS"]["ADDED"].getText());
    // All four names stay in the configuration, including the one without a creator.
    EXPECT_EQ(4u, broker->configuration().size());

    // Emptied so that what the logs hold after the reset are the calls made during the broker's
    // destruction.
    disks.calls.clear();
    shelves.calls.clear();
    broker.reset();
    // The same subscriber subscribed twice is withdrawn twice.
    EXPECT_EQ((std::vector<std::string>{"unregister DISK:1", "unregister DISK:1"}), disks.calls);
    EXPECT_EQ((std::vector<std::string>{"unregister SHELF:2"}), shelves.calls);
    // The withdrawals reach the sources while these still exist, and afterwards the broker gives
    // up its hold on them.
    EXPECT_EQ(0, disks.alive);
    EXPECT_EQ(0, shelves.alive);
}

TEST(EventBroker, ABrokerWithoutRegisteredSourcesDoesNothing)
{
    Common::shared_ptr<EventBroker> broker =
        EventBroker::getEventBrokerPtrFor(configurationFor({"EVENT_TEST_NEVER_REGISTERED"}));
    const DevicePtr root = newRoot();
    EXPECT_FALSE(broker->supportsEventsFor(root));
    broker->RegisterForEvents(root, Common::shared_ptr<Core::EventSubscriber>(new NullSubscriber()),
                              Common::shared_ptr<EventBroker::EventFilterPredicate>());
    // The unknown name stays in the configuration although no source belongs to it, and the
    // registration above passes without effect.
    EXPECT_EQ(1u, broker->configuration().size());
}

TEST(EventBroker, CoreInitialiserRegistersTheTreeDeltaSourceForTheRootOnly)
{
    // Has to run before the broker is requested, since this call registers the source that is
    // looked up by name below.
    Interface::VORNMod::InitializeModule(false, false);
    Common::shared_ptr<EventBroker> broker = EventBroker::getEventBrokerPtrFor(
        configurationFor({Interface::VORNMod::EventSourceTreeDelta::EVENT_SOURCE_VORNMOD_TREE_DELTA}));
    // The texts are spelled out here so that a change to either constant makes the test fail.
    EXPECT_STREQ("EVENT_SOURCE_VORNMOD_TREE_DELTA",
                 Interface::VORNMod::EventSourceTreeDelta::EVENT_SOURCE_VORNMOD_TREE_DELTA);
    EXPECT_STREQ("ATTR_NAME_POLL_INTERVAL_DELAY", Interface::VORNMod::EventSourceTreeDelta::ATTR_NAME_POLL_INTERVAL_DELAY);

    const DevicePtr root = newRoot();
    EXPECT_TRUE(broker->supportsEventsFor(root));
    // A test device made with this type text is refused while the real ModRoot is accepted, so
    // carrying the text is not enough to be taken for the root.
    EXPECT_FALSE(broker->supportsEventsFor(TestSupport::makeDevice("ATTR_VALUE_TYPE_MOD_ROOT", "fake")));
    EXPECT_FALSE(broker->supportsEventsFor(DevicePtr()));
}
