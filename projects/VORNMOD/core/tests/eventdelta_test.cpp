#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "device.h"
#include "eventdelta.h"
#include "eventsubscriber.h"
#include "testdevice.h"
#include "vornmodnames.h"

using Core::Attribute;
using Core::AttributeValue;

namespace Event = Interface::VORNMod::Event;

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;
typedef std::map<std::string, std::string> EventTexts;

// Keeps every event as name -> text.
class RecordingSubscriber : public Core::EventSubscriber {
public:
    virtual void receiveEvent(const Core::AttributeSource& event)
    {
        EventTexts texts;
        for (Core::AttributeSource::const_iterator it = event.beginAttribute(); it != event.endAttribute(); ++it)
            texts[it->first] = it->second.getText();
        events.push_back(texts);
    }
    std::vector<EventTexts> events;

    // "<qualifier> <unique id>[ <attribute>: <old> -> <new>]" per event,
    // absent attributes shown as "-".
    std::vector<std::string> summary() const
    {
        std::vector<std::string> lines;
        for (const EventTexts& e : events) {
            std::string line = text(e, Event::ATTR_NAME_EVENT_QUALIFIER) + " " + text(e, Event::ATTR_NAME_UNIQUE_ID);
            if (e.count(Event::ATTR_NAME_ATTR_NAME))
                line += " " + text(e, Event::ATTR_NAME_ATTR_NAME) + ": " + text(e, Event::ATTR_NAME_OLD_VALUE) + " -> " +
                        text(e, Event::ATTR_NAME_NEW_VALUE);
            lines.push_back(line);
        }
        return lines;
    }

private:
    static std::string text(const EventTexts& e, const char* name)
    {
        EventTexts::const_iterator it = e.find(name);
        return it == e.end() ? "-" : it->second;
    }
};

// A tree node: a TestDevice attached to parent (which gives it its unique id).
DevicePtr node(const DevicePtr& parent, const std::string& id,
               const std::vector<std::pair<std::string, std::string> >& attributes = {})
{
    DevicePtr device = TestSupport::makeDevice("DRIVE", id);
    for (const auto& attribute : attributes)
        device->Receive(Attribute(attribute.first, AttributeValue(attribute.second)));
    if (parent)
        parent->receive(device);
    return device;
}

DevicePtr controller() { return node(DevicePtr(), "ctl", {{"ATTR_NAME_FIRMWARE", "1.0"}}); }

const std::string NEW = Event::ATTR_VALUE_EVENT_QUALIFIER_NEW_DEVICE;
const std::string DELETED = Event::ATTR_VALUE_EVENT_QUALIFIER_DELETED_DEVICE;
const std::string CHANGED = Event::ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE;

std::vector<std::string> deltas(const DevicePtr& before, const DevicePtr& after)
{
    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    EventDelta::GenerateEventDeltas(subscriber, before, after);
    return subscriber->summary();
}

} // namespace

TEST(EventDelta, IdenticalSubtreesGiveNoEvent)
{
    DevicePtr before = controller();
    node(node(before, "a", {{"ATTR_NAME_SIZE", "10"}}), "a1");
    node(before, "b");
    EXPECT_TRUE(deltas(before, before->clone()).empty());
}

TEST(EventDelta, ReportsAttributeChangesOfOneDevice)
{
    DevicePtr before = controller();
    before->Receive(Attribute("ATTR_NAME_UNIQUE_ID", AttributeValue(std::string("id-before"))));
    before->Receive(Attribute("ATTR_NAME_EMPTIED", AttributeValue(std::string("X"))));
    before->Receive(Attribute("ATTR_NAME_GONE", AttributeValue(std::string("Y"))));
    before->Receive(Attribute("ATTR_NAME_NUMBER", AttributeValue(5u)));
    DevicePtr after = before->clone();
    after->Receive(Attribute("ATTR_NAME_UNIQUE_ID", AttributeValue(std::string("id-after"))));
    after->Receive(Attribute("ATTR_NAME_EMPTIED", AttributeValue(std::string())));
    after->Clear("ATTR_NAME_GONE");
    after->Receive(Attribute("ATTR_NAME_NUMBER", AttributeValue(std::string("5"))));
    after->Receive(Attribute("ATTR_NAME_APPEARED", AttributeValue(std::string("Z"))));
    after->Receive(Attribute("ATTR_NAME_FIRMWARE", AttributeValue(std::string("2.0"))));

    // Changed and vanished attributes in the before side's attribute order,
    // identified by the before device; then the appeared ones, identified by
    // the after device. A number and the same text differ by type.
    EXPECT_EQ((std::vector<std::string>{
                  CHANGED + " id-before ATTR_NAME_EMPTIED: X -> -",
                  CHANGED + " id-before ATTR_NAME_FIRMWARE: 1.0 -> 2.0",
                  CHANGED + " id-before ATTR_NAME_GONE: Y -> -",
                  CHANGED + " id-before ATTR_NAME_NUMBER: 5 -> 5",
                  CHANGED + " id-before ATTR_NAME_UNIQUE_ID: id-before -> id-after",
                  CHANGED + " id-after ATTR_NAME_APPEARED: - -> Z",
              }),
              deltas(before, after));
}

TEST(EventDelta, AnAttributeEventCarriesOnlyTheIdentityAndTheChange)
{
    DevicePtr before = controller();
    DevicePtr drive = node(before, "d", {{"ATTR_NAME_STATE", "OK"}});
    DevicePtr after = before->clone();
    (*after->beginChild())->Receive(Attribute("ATTR_NAME_STATE", AttributeValue(std::string("FAILED"))));

    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    EventDelta::GenerateEventDeltas(subscriber, before, after);
    ASSERT_EQ(1u, subscriber->events.size());
    EventTexts e = subscriber->events[0];
    EXPECT_TRUE(std::regex_match(e[Event::ATTR_NAME_EVENT_TIME_STAMP],
                                 std::regex("[0-9]{4}:[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{2}")));
    e.erase(Event::ATTR_NAME_EVENT_TIME_STAMP);
    EXPECT_EQ((EventTexts{{"ATTR_NAME_TYPE", "DRIVE"},
                          {"ATTR_NAME_UNIQUE_ID", "DRIVE:d"},
                          {"ATTR_NAME_EVENT_QUALIFIER", CHANGED},
                          {"ATTR_NAME_ATTR_NAME", "ATTR_NAME_STATE"},
                          {"ATTR_NAME_OLD_VALUE", "OK"},
                          {"ATTR_NAME_NEW_VALUE", "FAILED"}}),
              e);
}

TEST(EventDelta, NewAndDeletedSubtreesReportEveryDeviceParentsFirst)
{
    DevicePtr before = controller();
    DevicePtr after = before->clone();
    // A device attribute named like an event attribute gives way to it.
    DevicePtr added = node(after, "new",
                           {{"ATTR_NAME_SERIAL", "S1"}, {"ATTR_NAME_BLANK", ""}, {"ATTR_NAME_EVENT_QUALIFIER", "STALE"}});
    node(added, "new-1");
    node(added, "new-2");

    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    EventDelta::GenerateEventDeltas(subscriber, before, after);
    EXPECT_EQ((std::vector<std::string>{NEW + " DRIVE:new", NEW + " DRIVE:new-1", NEW + " DRIVE:new-2"}),
              subscriber->summary());
    // A new-device event carries the device's non-empty attributes.
    EXPECT_EQ("S1", subscriber->events[0]["ATTR_NAME_SERIAL"]);
    EXPECT_EQ(0u, subscriber->events[0].count("ATTR_NAME_BLANK"));
    EXPECT_EQ(0u, subscriber->events[0].count(Event::ATTR_NAME_ATTR_NAME));

    EXPECT_EQ((std::vector<std::string>{DELETED + " DRIVE:new", DELETED + " DRIVE:new-1", DELETED + " DRIVE:new-2"}),
              deltas(after, before));
}

TEST(EventDelta, MatchesChildrenByEqualityAndWalksDepthFirst)
{
    DevicePtr before = controller();
    DevicePtr a = node(before, "a");
    node(a, "a1", {{"ATTR_NAME_STATE", "OK"}});
    node(before, "b");
    node(before, "c");

    DevicePtr after = controller();
    node(after, "c");  // moved: no event
    node(after, "new");
    DevicePtr a2 = node(after, "a", {{"ATTR_NAME_MODE", "RAID"}});
    node(a2, "a1", {{"ATTR_NAME_STATE", "FAILED"}});
    node(after, "new-2");

    // a's own event, then its subtree, then b (deleted), then c (no event),
    // then what is new in the after side's order.
    EXPECT_EQ((std::vector<std::string>{CHANGED + " DRIVE:a ATTR_NAME_MODE: - -> RAID",
                                        CHANGED + " DRIVE:a1 ATTR_NAME_STATE: OK -> FAILED", DELETED + " DRIVE:b",
                                        NEW + " DRIVE:new", NEW + " DRIVE:new-2"}),
              deltas(before, after));
}

TEST(EventDelta, SwappedChildrenGiveNoEventAndASurplusTwinIsDeleted)
{
    DevicePtr before = controller();
    node(before, "x");
    node(before, "y");
    DevicePtr after = controller();
    node(after, "y");
    node(after, "x");
    EXPECT_TRUE(deltas(before, after).empty());

    // Two equal children before (attached directly: receive would merge
    // them), one after: the first is matched, the second reported deleted.
    DevicePtr twins = controller();
    DevicePtr first = TestSupport::makeDevice("DRIVE", "t");
    first->Receive(Attribute("ATTR_NAME_UNIQUE_ID", AttributeValue(std::string("first"))));
    DevicePtr second = TestSupport::makeDevice("DRIVE", "t");
    second->Receive(Attribute("ATTR_NAME_UNIQUE_ID", AttributeValue(std::string("second"))));
    twins->addChildImpl(first);
    twins->addChildImpl(second);
    DevicePtr single = controller();
    DevicePtr one = TestSupport::makeDevice("DRIVE", "t");
    one->Receive(Attribute("ATTR_NAME_UNIQUE_ID", AttributeValue(std::string("first"))));
    single->addChildImpl(one);
    EXPECT_EQ((std::vector<std::string>{DELETED + " second"}), deltas(twins, single));
}

// A device that moves to another parent keeps its unique id: it is matched
// by that id wherever it now is, whichever parent the walk reaches first,
// and reports only what changed on it (never deleted while present).
TEST(EventDelta, ADeviceMovedToAnotherParentIsMatchedByItsId)
{
    for (bool toLater : {true, false}) {
        SCOPED_TRACE(toLater ? "to a parent walked later" : "to a parent walked earlier");
        DevicePtr before = controller();
        DevicePtr a = node(before, "a");
        DevicePtr b = node(before, "b");
        node(node(toLater ? a : b, "x", {{"ATTR_NAME_BAY", "1"}}), "x1");
        DevicePtr after = controller();
        DevicePtr a2 = node(after, "a");
        DevicePtr b2 = node(after, "b");
        node(node(toLater ? b2 : a2, "x", {{"ATTR_NAME_BAY", "2"}}), "x1");
        EXPECT_EQ((std::vector<std::string>{CHANGED + " DRIVE:x ATTR_NAME_BAY: 1 -> 2"}), deltas(before, after));
    }

    // Its old parent is replaced by a new one: the parents come and go,
    // the device below them only changes.
    DevicePtr before = controller();
    node(node(before, "sep-old"), "y");
    DevicePtr after = controller();
    node(node(after, "sep-new"), "y");
    EXPECT_EQ((std::vector<std::string>{DELETED + " DRIVE:sep-old", NEW + " DRIVE:sep-new"}), deltas(before, after));
}

TEST(EventDelta, UnequalPairsAndMissingIdentityGiveNoSuchEventOrAttribute)
{
    // Two unequal devices give no event of their own; their children are
    // still compared.
    DevicePtr before = controller();
    node(before, "k");
    DevicePtr after = node(DevicePtr(), "other-controller");
    node(after, "k");
    EXPECT_TRUE(deltas(before, after).empty());

    // A device without unique id (never attached) and without type.
    DevicePtr bare = TestSupport::makeDevice("", "bare");
    bare->Clear(Interface::VORNMod::Device::ATTR_NAME_TYPE);
    Common::shared_ptr<RecordingSubscriber> subscriber(new RecordingSubscriber());
    EventDelta::GenerateEventDeltas(subscriber, DevicePtr(), bare);
    ASSERT_EQ(1u, subscriber->events.size());
    EXPECT_EQ(1u, subscriber->events[0].count(Event::ATTR_NAME_EVENT_TIME_STAMP));
    EXPECT_EQ(0u, subscriber->events[0].count(Event::ATTR_NAME_TYPE));
    EXPECT_EQ(0u, subscriber->events[0].count(Event::ATTR_NAME_UNIQUE_ID));
}

TEST(EventDelta, ValuesHoldingNothingOnBothSidesAreNoChange)
{
    DevicePtr before = controller();
    before->Receive(Attribute("ATTR_NAME_NOTHING", AttributeValue(static_cast<const char*>(nullptr))));
    DevicePtr after = before->clone();
    EXPECT_TRUE(deltas(before, after).empty());
}

namespace {
// Throws on every event after counting it.
class ThrowingSubscriber : public Core::EventSubscriber {
public:
    virtual void receiveEvent(const Core::AttributeSource&)
    {
        ++count;
        throw std::runtime_error("subscriber failure");
    }
    int count = 0;
};
} // namespace

TEST(EventDelta, ASubscriberThatThrowsStillGetsEveryEvent)
{
    DevicePtr before = controller();
    DevicePtr after = before->clone();
    node(after, "p");
    node(after, "q");
    Common::shared_ptr<ThrowingSubscriber> subscriber(new ThrowingSubscriber());
    EventDelta::GenerateEventDeltas(subscriber, before, after);
    EXPECT_EQ(2, subscriber->count);
}
