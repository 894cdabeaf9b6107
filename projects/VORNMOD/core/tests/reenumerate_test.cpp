#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "debuglogger.h"
#include "device.h"
#include "deviceassociation.h"
#include "deviceassociationoperation.h"
#include "devicefinder.h"
#include "deviceoperationcreator.h"
#include "deviceoperationregistry.h"
#include "modroot.h"
#include "operationregistrytables.h"
#include "recordingoutputstream.h"
#include "scriptedoperation.h"
#include "testdevice.h"
#include "vornmodnames.h"

using Core::Device;
using Core::OperationReturnList;
using TestSupport::ChildSpec;
using TestSupport::TestDiscoverOperation;
using TestSupport::TestReadOperation;
using TestSupport::TestWriteOperation;

namespace Names = Interface::VORNMod::OperationReturn;
namespace Reasons = Interface::VORNMod::UnavailableOperationReason;

namespace {

typedef Common::shared_ptr<Device> DevicePtr;

ChildSpec spec(const std::string& type, const std::string& id)
{
    ChildSpec child;
    child.type = type;
    child.id = id;
    return child;
}

// "<operation>@<unique id>" per result, in order.
std::vector<std::string> trace(const OperationReturnList& results)
{
    std::vector<std::string> lines;
    for (OperationReturnList::const_iterator it = results.begin(); it != results.end(); ++it)
        lines.push_back(it->getValueFor(Names::ATTR_NAME_OPERATION_NAME) + "@" +
                        it->getValueFor(Names::ATTR_NAME_UNIQUE_ID));
    return lines;
}

std::vector<std::string> childIds(const DevicePtr& parent)
{
    std::vector<std::string> ids;
    for (Device::ChildIterator it = parent->beginChild(); it != parent->endChild(); ++it)
        ids.push_back((*it)->toString());
    return ids;
}

DevicePtr childById(const DevicePtr& parent, const std::string& id)
{
    for (Device::ChildIterator it = parent->beginChild(); it != parent->endChild(); ++it) {
        if ((*it)->toString() == id)
            return *it;
    }
    return DevicePtr();
}

// Defers the write-operation registration and would refuse every write
// operation if it were asked.
class DeferringPredicate : public Device::ReenumeratePredicate {
public:
    virtual bool deferWriteOperationRegistration() const { return true; }
    virtual bool canRegisterWriteOperationsFor(DevicePtr, const std::string&) const { return false; }
};

// A read that starts a re-enumeration of the device it runs on.
class NestedReenumerateOperation : public TestReadOperation {
public:
    NestedReenumerateOperation() : TestReadOperation("OPERATION_TEST_NESTED", 1) {}
    OperationReturnList nested;

protected:
    virtual void doRun(Device& device, Core::OperationReturn&) { nested = device.Reenumerate(Device::ReenumeratePredicate()); }
};

// A read whose filter asks the device it judges whether it offers the write
// operation, as a filter depending on another operation does.
class QueryingRead : public TestReadOperation {
public:
    QueryingRead() : TestReadOperation("OPERATION_TEST_QUERYING_READ", 7) {}
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const
    {
        return Common::shared_ptr<Core::Filter>(new Querying());
    }

private:
    class Querying : public Core::Filter {
    public:
        virtual Core::FilterReturn applyImpl(DevicePtr device) const
        {
            if (device)
                device->hasOperation("OPERATION_TEST_WRITE");
            return Core::FilterReturn();
        }
    };
};

// A read that removes what it publishes before it asks (as a status read
// that starts afresh does), then publishes its values unless told to fail,
// in which case it may publish some of them first.
class StartingAfreshRead : public TestReadOperation {
public:
    StartingAfreshRead() : TestReadOperation("OPERATION_TEST_AFRESH_READ", 7) {}
    enum Removal { REMOVES_ITS_OWN, REMOVES_EVERYTHING, REMOVES_NOTHING };
    Removal removal = REMOVES_ITS_OWN;
    bool fails = false;
    std::vector<std::pair<std::string, std::string> > values;
    std::vector<std::pair<std::string, std::string> > beforeFailing;
    // Names it asks the last answered look for, when it fails, as the
    // status read asks keepFromEarlierPass; its answer.
    std::vector<std::string> askEarlier;
    bool earlierHeld = false;

protected:
    virtual void doRun(Device& device, Core::OperationReturn& result)
    {
        if (removal == REMOVES_EVERYTHING) {
            // Empties the device and takes back what is not its own.
            Core::AttributeSource others;
            for (Core::AttributeSource::const_iterator it = device.beginAttribute(); it != device.endAttribute(); ++it)
                if (it->first != "ATTR_NAME_A" && it->first != "ATTR_NAME_B")
                    others.Receive(*it);
            device.Clear();
            device.Receive(others);
        } else if (removal == REMOVES_ITS_OWN)
            for (const auto& value : values)
                device.Clear(value.first);
        const auto& published = fails ? beforeFailing : values;
        for (const auto& value : published)
            device.Receive(Core::Attribute(value.first, Core::AttributeValue(value.second)));
        if (fails) {
            if (!askEarlier.empty())
                earlierHeld = device.keepFromEarlierPass("OPERATION_TEST_AFRESH_READ", askEarlier);
            result = Core::OperationReturn(Names::ATTR_VALUE_STATUS_FAILURE);
        }
    }
};

// Performed by the client on the root: says it is running, waits until
// asked to go on, then re-enumerates the root from inside its run.
class ReenumerateFromPerform : public TestReadOperation {
public:
    ReenumerateFromPerform() : TestReadOperation("OPERATION_TEST_REENUMERATE_FROM_PERFORM", 0) {}
    std::promise<void> running;
    std::shared_future<void> goOn;
    OperationReturnList nested;

protected:
    virtual void doRun(Device& device, Core::OperationReturn&)
    {
        running.set_value();
        goOn.wait();
        nested = device.Reenumerate(Device::ReenumeratePredicate());
    }
};

class Reenumeration : public ::testing::Test {
protected:
    void SetUp() override { freshRoot(); }
    // No operations registered and a new, empty root.
    void freshRoot()
    {
        clearLists();
        root = (new Schema::ModRoot())->getDevicePtr();
        rootId = root->toString();
    }
    void TearDown() override
    {
        root.reset();
        clearLists();
    }
    static void clearLists()
    {
        TestSupport::clearRegisteredOperations();
        DeviceOperationRegistry<Schema::ModRoot>::sm_operations.clear();
    }
    static Core::RegisteredOperationList& rootOps() { return DeviceOperationRegistry<Schema::ModRoot>::sm_operations; }
    static Core::RegisteredOperationList& deviceOps()
    {
        return DeviceOperationRegistry<TestSupport::TestDevice>::sm_operations;
    }
    template <class Op>
    static Common::shared_ptr<Op> add(Core::RegisteredOperationList& list, Op* operation)
    {
        Common::shared_ptr<Op> held(operation);
        list.push_back(Common::shared_ptr<Core::DeviceOperation>(held));
        return held;
    }
    // A discover on the root and on test devices, scripted for
    // root -> CTRL:c1 -> DRIVE:d1.
    Common::shared_ptr<TestDiscoverOperation> smallTree()
    {
        Common::shared_ptr<TestDiscoverOperation> discover = add(rootOps(), new TestDiscoverOperation());
        deviceOps().push_back(Common::shared_ptr<Core::DeviceOperation>(discover));
        discover->setChildren(rootId, {spec("CTRL", "c1")});
        discover->setChildren("CTRL:c1", {spec("DRIVE", "d1")});
        return discover;
    }
    // A new, empty root whose discover lists one controller, CTRL:c1.
    Common::shared_ptr<TestDiscoverOperation> freshRootWithOneController()
    {
        freshRoot();
        Common::shared_ptr<TestDiscoverOperation> discover = add(rootOps(), new TestDiscoverOperation());
        discover->setChildren(rootId, {spec("CTRL", "c1")});
        return discover;
    }

    DevicePtr root;
    std::string rootId;
};

struct Visited : Core::VisitorDevice {
    std::vector<std::string> order;
    Core::OperationReturn visit(Core::Device& device) override
    {
        order.push_back(device.toString());
        return Core::OperationReturn();
    }
};

} // namespace

// A null entry in a children list (addChildImpl takes one) is passed by
// every walk over children: the visitor's, the finders' with and without
// a copy, and each pass of a re-enumeration.
TEST_F(Reenumeration, EveryWalkOverChildrenPassesANullChildBy)
{
    Common::shared_ptr<TestDiscoverOperation> discover = smallTree();
    discover->setChildren(rootId, {spec("CTRL", "c1"), spec("CTRL", "c2")});
    discover->setChildren("CTRL:c1", {spec("DRIVE", "d1")});
    ASSERT_TRUE(root->Reenumerate(Device::ReenumeratePredicate()).back());
    DevicePtr c1 = childById(root, "CTRL:c1");
    DevicePtr c2 = childById(root, "CTRL:c2");
    root->addChildImpl(DevicePtr());
    // The null entry between the two controllers.
    root->removeChildImpl(c2);
    root->addChildImpl(c2);
    c2->Receive(Core::Attribute("N", Core::AttributeValue("5")));

    Visited visited;
    root->Accept(visited);
    EXPECT_EQ(visited.order, (std::vector<std::string>{"DRIVE:d1", "CTRL:c1", "CTRL:c2", rootId}));

    for (bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "a copy of the children" : "the children list");
        Core::DeviceFinder all(root);
        Core::DeviceFinder five(root);
        five.AddAttribute(Core::Attribute("N", Core::AttributeValue("5")));
        if (filtered) {
            // A filter refusing no type lets every device through: a finder
            // with a filter walks a copy of the children, one without walks
            // the list itself.
            all.AddFilter(Common::shared_ptr<Core::Filter>(new TestSupport::ScriptedFilter({}, "", "")));
            five.AddFilter(Common::shared_ptr<Core::Filter>(new TestSupport::ScriptedFilter({}, "", "")));
        }
        Common::list<DevicePtr> found;
        all.find(found, Core::DeviceFinder::DIRECTION_DOWN);
        std::vector<std::string> ids;
        for (const DevicePtr& device : found)
            ids.push_back(device->toString());
        EXPECT_EQ(ids, (std::vector<std::string>{rootId, "CTRL:c1", "DRIVE:d1", "CTRL:c2"}));
        EXPECT_EQ(five.find(Core::DeviceFinder::DIRECTION_DOWN).get(), c2.get());
    }

    const OperationReturnList again = root->Reenumerate(Device::ReenumeratePredicate());
    EXPECT_TRUE(again.back());
    EXPECT_TRUE(root->hasChild(c1));
    EXPECT_TRUE(root->hasChild(c2));
    EXPECT_TRUE(c1->isValid());
}

TEST_F(Reenumeration, ScriptedDiscoverBuildsThreeLevelsAndRemovesWhatIsNoLongerPublished)
{
    const int before = TestSupport::TestDevice::liveCount();
    Common::shared_ptr<TestDiscoverOperation> discover = smallTree();
    discover->setChildren(rootId, {spec("CTRL", "c1"), spec("CTRL", "c2")});
    discover->setChildren("CTRL:c1", {spec("DRIVE", "d1"), spec("DRIVE", "d2")});
    discover->setChildren("CTRL:c2", {spec("DRIVE", "d3")});

    OperationReturnList results = root->Reenumerate(Device::ReenumeratePredicate());
    const std::string D = "OPERATION_TEST_DISCOVER@";
    EXPECT_EQ(trace(results), (std::vector<std::string>{D + rootId, D + "CTRL:c1", D + "DRIVE:d1", D + "DRIVE:d2",
                                                        D + "CTRL:c2", D + "DRIVE:d3",
                                                        "OPERATION_DEVICE_INTERFACE@" + rootId}));
    EXPECT_TRUE(results.back());
    EXPECT_EQ(childIds(root), (std::vector<std::string>{"CTRL:c1", "CTRL:c2"}));
    DevicePtr c1 = childById(root, "CTRL:c1");
    DevicePtr c2 = childById(root, "CTRL:c2");
    EXPECT_EQ(childIds(c1), (std::vector<std::string>{"DRIVE:d1", "DRIVE:d2"}));
    EXPECT_EQ(childIds(c2), (std::vector<std::string>{"DRIVE:d3"}));
    DevicePtr d1 = childById(c1, "DRIVE:d1");
    DevicePtr d3 = childById(c2, "DRIVE:d3");
    EXPECT_EQ(d1->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID), "DRIVE:d1");
    EXPECT_TRUE(d1->hasOperation("OPERATION_TEST_DISCOVER"));
    EXPECT_EQ(TestSupport::TestDevice::liveCount(), before + 5);

    // c1 is no longer published: it goes with its subtree; c2 keeps its
    // object and its child.
    discover->setChildren(rootId, {spec("CTRL", "c2")});
    root->Reenumerate(Device::ReenumeratePredicate());
    EXPECT_EQ(childIds(root), (std::vector<std::string>{"CTRL:c2"}));
    EXPECT_EQ(childById(root, "CTRL:c2").get(), c2.get());
    EXPECT_EQ(childById(c2, "DRIVE:d3").get(), d3.get());
    EXPECT_FALSE(c1->hasParent());
    EXPECT_FALSE(c1->isValid());
    EXPECT_FALSE(d1->isValid());
    EXPECT_FALSE(d1->hasParent());

    c1.reset();
    d1.reset();
    EXPECT_EQ(TestSupport::TestDevice::liveCount(), before + 2);
}

TEST_F(Reenumeration, ResultsComeTopDownThenAssociationThenBottomUpThenClosing)
{
    smallTree();
    Common::shared_ptr<TestReadOperation> read = add(deviceOps(), new TestReadOperation("OPERATION_TEST_READ", 15));
    add(deviceOps(), new TestSupport::TestAssociationOperation("OPERATION_TEST_ASSOCIATE", 7));
    // Registration order on the test devices: discover, read, associate.

    OperationReturnList results = root->Reenumerate(Device::ReenumeratePredicate());
    const std::string D = "OPERATION_TEST_DISCOVER@", R = "OPERATION_TEST_READ@", A = "OPERATION_TEST_ASSOCIATE@";
    EXPECT_EQ(trace(results),
              (std::vector<std::string>{D + rootId, D + "CTRL:c1", R + "CTRL:c1", D + "DRIVE:d1", R + "DRIVE:d1",
                                        A + "CTRL:c1", A + "DRIVE:d1", R + "DRIVE:d1", R + "CTRL:c1",
                                        "OPERATION_DEVICE_INTERFACE@" + rootId}));

    // Association operations are run, never offered.
    DevicePtr c1 = childById(root, "CTRL:c1");
    EXPECT_FALSE(c1->hasOperation("OPERATION_TEST_ASSOCIATE"));

    // The read saw the top-down context (1), then the bottom-up one (2),
    // both naming the device the re-enumeration started from; afterwards it
    // points at the default context.
    ASSERT_EQ(read->runCount(), 4u);
    EXPECT_EQ(read->runs()[0].contextValue, 1u);
    EXPECT_EQ(read->runs()[2].contextValue, 2u);
    EXPECT_EQ(read->runs()[3].contextValue, 2u);
    EXPECT_EQ(read->runs()[0].sourceDeviceId, rootId);
    EXPECT_EQ(read->runs()[3].sourceDeviceId, rootId);
    EXPECT_EQ(read->getOperationContext().get(), DefaultOperationContext.get());
}

// A caller that looks only at failures and the closing result gets just
// those; every operation still runs, and the tree is the same.
TEST_F(Reenumeration, APredicateKeepingOnlyFailuresListsNoSuccessfulResult)
{
    class FailuresOnly : public Device::ReenumeratePredicate {
    public:
        bool keepsEveryResult() const override { return false; }
    };
    const std::string D = "OPERATION_TEST_DISCOVER@", R = "OPERATION_TEST_READ@", A = "OPERATION_TEST_ASSOCIATE@";
    const std::string closing = "OPERATION_DEVICE_INTERFACE@" + rootId;
    struct Case {
        bool readFails;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {false, {closing}},
        {true, {R + "CTRL:c1", R + "DRIVE:d1", R + "DRIVE:d1", R + "CTRL:c1", closing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readFails ? "a read that fails" : "every operation succeeds");
        clearLists();
        smallTree();
        Common::shared_ptr<TestReadOperation> read = add(deviceOps(), new TestReadOperation("OPERATION_TEST_READ", 15));
        if (c.readFails)
            read->setStatus(Names::ATTR_VALUE_STATUS_FAILURE);
        add(deviceOps(), new TestSupport::TestAssociationOperation("OPERATION_TEST_ASSOCIATE", 7));
        OperationReturnList results = root->Reenumerate(FailuresOnly());
        EXPECT_EQ(trace(results), c.listed);
        EXPECT_TRUE(results.back());
        EXPECT_EQ(read->runCount(), 4u);
        EXPECT_EQ(childIds(root), (std::vector<std::string>{"CTRL:c1"}));
        EXPECT_EQ(childIds(childById(root, "CTRL:c1")), (std::vector<std::string>{"DRIVE:d1"}));
    }
}

TEST_F(Reenumeration, TypeModifierSelectsThePasses)
{
    struct Case {
        unsigned int modifier;
        unsigned int runsPerDevice;
        bool offered;
    };
    const Case cases[] = {{7, 1, true}, {15, 2, true}, {0, 0, true}, {8, 1, true}, {2, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modifier);
        clearLists();
        smallTree();
        Common::shared_ptr<TestReadOperation> read =
            add(deviceOps(), new TestReadOperation("OPERATION_TEST_READ", c.modifier));
        root->Reenumerate(Device::ReenumeratePredicate());
        EXPECT_EQ(read->runCount(), 2 * c.runsPerDevice);
        EXPECT_EQ(childById(root, "CTRL:c1")->hasOperation("OPERATION_TEST_READ"), c.offered);
    }
}

// Without leave to remove stale children, children discovery no longer
// publishes stay; a read the predicate refuses is offered but runs in
// neither pass.
TEST_F(Reenumeration, PredicateKeepsUnpublishedChildrenAndHoldsBackReads)
{
    class KeepAndNoReads : public Device::ReenumeratePredicate {
    public:
        virtual bool canRemoveStaleChildrenFor(DevicePtr) const { return false; }
        virtual bool canPerformReadFor(DevicePtr, const std::string&) const { return false; }
    };
    Common::shared_ptr<TestDiscoverOperation> discover = smallTree();
    Common::shared_ptr<TestReadOperation> read = add(deviceOps(), new TestReadOperation("OPERATION_TEST_READ", 15));
    root->Reenumerate(Device::ReenumeratePredicate());
    DevicePtr c1 = childById(root, "CTRL:c1");
    read->forgetRuns();
    discover->forgetRuns();

    discover->setChildren(rootId, {spec("CTRL", "c2")});
    root->Reenumerate(KeepAndNoReads());
    EXPECT_EQ(childIds(root), (std::vector<std::string>{"CTRL:c1", "CTRL:c2"}));
    EXPECT_EQ(childById(root, "CTRL:c1").get(), c1.get());
    EXPECT_TRUE(c1->isValid());
    EXPECT_EQ(childIds(c1), (std::vector<std::string>{"DRIVE:d1"}));
    EXPECT_EQ(discover->runCount(), 4u);  // root, c1, d1, c2
    EXPECT_EQ(read->runCount(), 0u);
    EXPECT_TRUE(c1->hasOperation("OPERATION_TEST_READ"));
}

// A device published again shows what this look published on it, as a
// fresh discovery would: what neither its listing nor its reads published
// again goes. One kept as it was (its parent's listing failed), one a read
// failed on this look and one whose reads the predicate held back keep what
// they had.
TEST_F(Reenumeration, ADevicePublishedAgainKeepsOnlyWhatThisLookPublished)
{
    class NoReads : public Device::ReenumeratePredicate {
    public:
        virtual bool canPerformReadFor(DevicePtr, const std::string&) const { return false; }
    };
    struct Case {
        const char* name;
        bool listingFails;
        bool readFails;
        bool readsHeldBack;
        bool keeps;
    } cases[] = {{"published again", false, false, false, false},
                 {"kept by its parent's failed listing", true, false, false, true},
                 {"a read failed on it", false, true, false, true},
                 {"its reads held back", false, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRoot();
        Common::shared_ptr<TestDiscoverOperation> discover = add(rootOps(), new TestDiscoverOperation());
        ChildSpec listed = spec("CTRL", "c1");
        listed.attributes = {{"ATTR_NAME_LISTED", "x"}};
        discover->setChildren(rootId, {listed});
        Common::shared_ptr<TestReadOperation> read = add(deviceOps(), new TestReadOperation("OPERATION_TEST_READ", 7));
        read->setAttribute("ATTR_NAME_READ", "1");
        Common::shared_ptr<TestReadOperation> other =
            add(deviceOps(), new TestReadOperation("OPERATION_TEST_OTHER_READ", 7));
        root->Reenumerate(Device::ReenumeratePredicate());
        const DevicePtr c1 = childById(root, "CTRL:c1");
        ASSERT_TRUE(c1);
        ASSERT_EQ(c1->getValueFor("ATTR_NAME_LISTED"), "x");
        ASSERT_EQ(c1->getValueFor("ATTR_NAME_READ"), "1");

        // The next look lists c1 without the attribute, or fails to list
        // at all; the read no longer applies; the other read may fail.
        discover->setChildren(rootId, {spec("CTRL", "c1")});
        if (c.listingFails) {
            discover->setChildren(rootId, {});
            discover->setStatus(Names::ATTR_VALUE_STATUS_FAILURE);
        }
        read->refuseTypes({"CTRL"}, Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        other->setThrows(c.readFails);
        if (c.readsHeldBack)
            root->Reenumerate(NoReads());
        else
            root->Reenumerate(Device::ReenumeratePredicate());
        ASSERT_EQ(childById(root, "CTRL:c1").get(), c1.get());
        EXPECT_EQ(c1->hasAttribute("ATTR_NAME_LISTED"), c.keeps);
        EXPECT_EQ(c1->hasAttribute("ATTR_NAME_READ"), c.keeps);
        EXPECT_EQ(c1->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID), "CTRL:c1");
        EXPECT_EQ(c1->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE), "CTRL");
    }
}

// Whatever a device's reads did to its store during a look (published a
// name twice, removed one, emptied it first or in between), the end of the
// look leaves exactly what this look published and kept.
TEST_F(Reenumeration, TheEndOfALookLeavesWhatItPublishedWhateverTheReadsRemoved)
{
    // "+X" publishes ATTR_NAME_X, "-X" removes it, "*" empties the device
    // and takes back what is not the read's own.
    class StepsRead : public TestReadOperation {
    public:
        StepsRead() : TestReadOperation("OPERATION_TEST_STEPS_READ", 7) {}
        std::vector<std::string> steps;

    protected:
        void doRun(Device& device, Core::OperationReturn&) override
        {
            for (const std::string& step : steps) {
                const std::string name = "ATTR_NAME_" + step.substr(1);
                if (step == "*") {
                    Core::AttributeSource others;
                    for (Core::AttributeSource::const_iterator it = device.beginAttribute();
                         it != device.endAttribute(); ++it)
                        if (it->first.compare(0, 10, "ATTR_NAME_") != 0 || it->first.size() != 11)
                            others.Receive(*it);
                    device.Clear();
                    device.Receive(others);
                } else if (step[0] == '-') {
                    device.Clear(name);
                } else {
                    device.Receive(Core::Attribute(name, Core::AttributeValue(step)));
                }
            }
        }
    };
    struct Case {
        const char* name;
        std::vector<std::string> before, now;
        std::string left;
    } cases[] = {
        {"the same names again", {"+A", "+B", "+C"}, {"+C", "+A", "+B"}, "ABC"},
        {"one name twice, another not again", {"+A", "+B"}, {"+A", "+A"}, "A"},
        {"one name twice, as many as the store held", {"+A", "+B"}, {"+A", "+A", "+C"}, "AC"},
        {"one removed, another not again", {"+A", "+B", "+C"}, {"+A", "+B", "-B"}, "A"},
        {"one removed and published again", {"+A", "+B"}, {"-B", "+A", "+B"}, "AB"},
        {"emptied, then published", {"+A", "+B"}, {"*", "+A"}, "A"},
        {"published, emptied, published", {"+A", "+B"}, {"+A", "*", "+B"}, "B"},
        {"emptied, published, one removed", {"+A", "+B"}, {"*", "+A", "+B", "-A"}, "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRootWithOneController();
        Common::shared_ptr<StepsRead> read = add(deviceOps(), new StepsRead());
        read->steps = c.before;
        root->Reenumerate(Device::ReenumeratePredicate());
        const DevicePtr c1 = childById(root, "CTRL:c1");
        ASSERT_TRUE(c1);
        read->steps = c.now;
        root->Reenumerate(Device::ReenumeratePredicate());
        ASSERT_EQ(childById(root, "CTRL:c1").get(), c1.get());
        std::string left;
        for (const char name : std::string("ABCD"))
            if (c1->hasAttribute(std::string("ATTR_NAME_") + name))
                left += name;
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(c1->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID), "CTRL:c1");
    }
}

// A child its parent's failed listing keeps obeys the rule every kept value
// obeys: what was read of it before a write is not shown, whether its own
// read fails this look or is held back; with no write between, it keeps
// what it had.
TEST_F(Reenumeration, AChildKeptByAFailedListingShowsNothingReadBeforeAWrite)
{
    class NoReads : public Device::ReenumeratePredicate {
    public:
        virtual bool canPerformReadFor(DevicePtr, const std::string&) const { return false; }
    };
    for (const bool writeBetween : {false, true})
        for (const bool heldBack : {false, true}) {
            SCOPED_TRACE(std::string(writeBetween ? "a write came between" : "no write") +
                         (heldBack ? ", its read held back" : ", its read fails"));
            Common::shared_ptr<TestDiscoverOperation> discover = freshRootWithOneController();
            Common::shared_ptr<TestReadOperation> read =
                add(deviceOps(), new TestReadOperation("OPERATION_TEST_READ", 7));
            read->setAttribute("ATTR_NAME_READ", "1");
            add(deviceOps(), new TestWriteOperation());
            root->Reenumerate(Device::ReenumeratePredicate());
            const DevicePtr c1 = childById(root, "CTRL:c1");
            ASSERT_TRUE(c1);
            ASSERT_EQ(c1->getValueFor("ATTR_NAME_READ"), "1");
            if (writeBetween)
                c1->perform(c1->getOperation("OPERATION_TEST_WRITE"));
            discover->setChildren(rootId, {});
            discover->setStatus(Names::ATTR_VALUE_STATUS_FAILURE);
            read->setThrows(true);
            if (heldBack)
                root->Reenumerate(NoReads());
            else
                root->Reenumerate(Device::ReenumeratePredicate());
            ASSERT_EQ(childById(root, "CTRL:c1").get(), c1.get());
            EXPECT_EQ(c1->hasAttribute("ATTR_NAME_READ"), !writeBetween);
        }
}

// A read that does not answer for one look puts back what it published in
// its last answered look where the device no longer holds it: what it
// removed itself before failing, what was removed between the looks, all
// of it when it or another emptied the device (once or twice); never what
// it published this look, and nothing across a write.
TEST_F(Reenumeration, AReadThatDoesNotAnswerPutsBackItsLastAnsweredValuesWhereMissing)
{
    struct Case {
        const char* name;
        StartingAfreshRead::Removal removal;
        bool removedBetween;  // B removed from the device between the looks
        bool emptiedBetween;  // the device emptied between the looks
        bool writeBetween;    // a write operation performed between the looks
        std::vector<std::pair<std::string, std::string> > beforeFailing;
        std::string a, b;     // what the device holds after the failed look ("" none)
    } cases[] = {
        {"removes its own, then fails", StartingAfreshRead::REMOVES_ITS_OWN, false, false, false, {}, "1", "2"},
        {"empties the device, then fails", StartingAfreshRead::REMOVES_EVERYTHING, false, false, false, {}, "1", "2"},
        {"removed between the looks", StartingAfreshRead::REMOVES_NOTHING, true, false, false, {}, "1", "2"},
        {"emptied between the looks", StartingAfreshRead::REMOVES_NOTHING, false, true, false, {}, "1", "2"},
        {"emptied between the looks, empties it again, then fails", StartingAfreshRead::REMOVES_EVERYTHING, false, true,
         false, {}, "1", "2"},
        {"emptied between the looks, publishes one afresh, then fails", StartingAfreshRead::REMOVES_ITS_OWN, false,
         true, false, {{"ATTR_NAME_A", "8"}}, "8", "2"},
        {"publishes one afresh, then fails", StartingAfreshRead::REMOVES_ITS_OWN, false, false, false,
         {{"ATTR_NAME_A", "9"}}, "9", "2"},
        {"a write came between", StartingAfreshRead::REMOVES_ITS_OWN, false, false, true, {}, "", ""},
        {"emptied and a write came between", StartingAfreshRead::REMOVES_NOTHING, false, true, true, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRootWithOneController();
        Common::shared_ptr<StartingAfreshRead> read = add(deviceOps(), new StartingAfreshRead());
        read->values = {{"ATTR_NAME_A", "1"}, {"ATTR_NAME_B", "2"}};
        Common::shared_ptr<TestWriteOperation> write = add(deviceOps(), new TestWriteOperation());
        root->Reenumerate(Device::ReenumeratePredicate());
        const DevicePtr c1 = childById(root, "CTRL:c1");
        ASSERT_TRUE(c1);
        ASSERT_EQ(c1->getValueFor("ATTR_NAME_A"), "1");

        if (c.removedBetween)
            c1->Clear("ATTR_NAME_B");
        if (c.emptiedBetween)
            c1->Clear();
        if (c.writeBetween)
            c1->perform(c1->getOperation("OPERATION_TEST_WRITE"));
        read->removal = c.removal;
        read->fails = true;
        read->beforeFailing = c.beforeFailing;
        root->Reenumerate(Device::ReenumeratePredicate());
        ASSERT_EQ(childById(root, "CTRL:c1").get(), c1.get());
        EXPECT_EQ(c1->hasAttribute("ATTR_NAME_A") ? c1->getValueFor("ATTR_NAME_A") : "", c.a);
        EXPECT_EQ(c1->hasAttribute("ATTR_NAME_B") ? c1->getValueFor("ATTR_NAME_B") : "", c.b);
        EXPECT_EQ(c1->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID), "CTRL:c1");

        // A third look that fails too still has the same answered look to
        // put back; one that answers replaces it.
        if (!c.writeBetween) {
            root->Reenumerate(Device::ReenumeratePredicate());
            EXPECT_EQ(c1->getValueFor("ATTR_NAME_B"), "2");
            read->fails = false;
            read->values = {{"ATTR_NAME_A", "3"}};
            root->Reenumerate(Device::ReenumeratePredicate());
            read->fails = true;
            read->beforeFailing = {};
            read->removal = StartingAfreshRead::REMOVES_EVERYTHING;
            root->Reenumerate(Device::ReenumeratePredicate());
            EXPECT_EQ(c1->getValueFor("ATTR_NAME_A"), "3");
            EXPECT_FALSE(c1->hasAttribute("ATTR_NAME_B"));
        }
    }
}

// A read that asks for named values of its last answered look gets back
// those it published there, and hears whether it published any.
TEST_F(Reenumeration, KeepFromEarlierPassPutsBackOnlyTheNamedValuesOfTheLastAnsweredLook)
{
    freshRootWithOneController();
    Common::shared_ptr<StartingAfreshRead> read = add(deviceOps(), new StartingAfreshRead());
    read->values = {{"ATTR_NAME_A", "1"}, {"ATTR_NAME_B", "2"}};
    root->Reenumerate(Device::ReenumeratePredicate());
    const DevicePtr c1 = childById(root, "CTRL:c1");
    ASSERT_TRUE(c1);

    // Asked from inside the failing run, before the pass puts back the rest.
    read->fails = true;
    read->askEarlier = {"ATTR_NAME_B"};
    c1->Clear("ATTR_NAME_A");
    read->removal = StartingAfreshRead::REMOVES_EVERYTHING;
    EXPECT_FALSE(c1->keepFromEarlierPass("OPERATION_TEST_OTHER", {"ATTR_NAME_B"}));
    EXPECT_FALSE(c1->keepFromEarlierPass("OPERATION_TEST_AFRESH_READ", {"ATTR_NAME_C"}));
    root->Reenumerate(Device::ReenumeratePredicate());
    EXPECT_TRUE(read->earlierHeld);
    EXPECT_EQ(c1->getValueFor("ATTR_NAME_A"), "1");
    EXPECT_EQ(c1->getValueFor("ATTR_NAME_B"), "2");
}

// Every re-enumeration first tells the before-re-enumerate subscribers
// which device it starts from.
TEST_F(Reenumeration, BeforeReenumerateSubscribersHearOfTheStartedDevice)
{
    class Recording : public Core::DeviceEventSubscriber {
    public:
        std::vector<std::string> ids;
        bool listening = true;
        virtual void receiveDeviceEvent(DevicePtr device)
        {
            if (listening)
                ids.push_back(device ? device->toString() : std::string("(none)"));
        }
    };
    // The publisher keeps its subscribers for the process; this one stops
    // listening when the test ends.
    Common::shared_ptr<Recording> subscriber(new Recording());
    ASSERT_TRUE(Device::AddDeviceEventSubscriber(
        Interface::VORNMod::Event::ATTR_VALUE_DEVICE_EVENT_TYPE_BEFORE_REENUMERATE, subscriber));
    smallTree();
    root->Reenumerate(Device::ReenumeratePredicate());
    childById(root, "CTRL:c1")->Refresh();
    subscriber->listening = false;
    EXPECT_EQ(subscriber->ids, (std::vector<std::string>{rootId, "CTRL:c1"}));
}

TEST_F(Reenumeration, RefusedFiltersLeaveUnavailableReasons)
{
    smallTree();
    Common::shared_ptr<TestReadOperation> read = add(deviceOps(), new TestReadOperation("OPERATION_TEST_READ", 15));
    read->refuseTypes({"DRIVE"}, Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE, "drives have none");
    Common::shared_ptr<TestWriteOperation> write = add(deviceOps(), new TestWriteOperation());
    write->refuseTypes({"DRIVE"}, Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_IMPLEMENTED);
    Common::shared_ptr<TestSupport::TestAssociationOperation> associate =
        add(deviceOps(), new TestSupport::TestAssociationOperation());
    associate->refuseTypes({"DRIVE"}, Reasons::ATTR_VALUE_UNAVAILABLE_REASON_UNKNOWN);

    root->Reenumerate(Device::ReenumeratePredicate());
    DevicePtr c1 = childById(root, "CTRL:c1");
    DevicePtr d1 = childById(c1, "DRIVE:d1");

    EXPECT_EQ(read->runCount(), 2u);  // both passes on the controller only
    EXPECT_TRUE(c1->hasOperation("OPERATION_TEST_READ"));
    EXPECT_TRUE(c1->hasOperation("OPERATION_TEST_WRITE"));
    EXPECT_FALSE(c1->hasUnavailableOperationReason("OPERATION_TEST_READ"));

    EXPECT_FALSE(d1->hasOperation("OPERATION_TEST_READ"));
    EXPECT_FALSE(d1->hasOperation("OPERATION_TEST_WRITE"));
    Common::shared_ptr<Core::AttributeSource> reason = d1->getUnavailableOperationReason("OPERATION_TEST_READ");
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->getValueFor(Reasons::ATTR_NAME_UNAVAILABLE_REASON),
              Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
    EXPECT_EQ(reason->getValueFor(Names::ATTR_NAME_OPERATION_NAME), "OPERATION_TEST_READ");
    EXPECT_EQ(reason->getValueFor(Core::FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT), "drives have none");
    EXPECT_TRUE(d1->hasUnavailableOperationReason("OPERATION_TEST_WRITE"));
    EXPECT_TRUE(d1->hasUnavailableOperationReason("OPERATION_TEST_ASSOCIATE"));
}

TEST_F(Reenumeration, DeferredWriteRegistrationRunsOnFirstQueryAndKeepsClientArguments)
{
    Common::shared_ptr<TestSupport::RecordingOutputStream> log(new TestSupport::RecordingOutputStream());
    Common::DebugLogger::RegisterDebugOutputStream(0x1000, log);

    Common::shared_ptr<TestDiscoverOperation> discover = smallTree();
    discover->setChildren(rootId, {spec("CTRL", "c1"), spec("CTRL", "c2")});
    Common::shared_ptr<TestWriteOperation> write = add(deviceOps(), new TestWriteOperation());

    DeferringPredicate deferring;
    root->Reenumerate(deferring);
    EXPECT_FALSE(log->contains("Applying operation filter OPERATION_TEST_WRITE"));

    // The first query registers, with every write operation considered
    // (the deferring predicate, which refuses them all, is not asked).
    DevicePtr c1 = childById(root, "CTRL:c1");
    DevicePtr c2 = childById(root, "CTRL:c2");
    Common::shared_ptr<Core::DeviceOperation> offered = c1->getOperation("OPERATION_TEST_WRITE");
    ASSERT_TRUE(offered);
    EXPECT_TRUE(log->contains("Applying operation filter OPERATION_TEST_WRITE for device CTRL:c1"));
    EXPECT_FALSE(log->contains("for device CTRL:c2"));

    // An argument set by the client survives another device's deferred
    // registration of the same shared operation.
    offered->SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue("ATTR_NAME_VALUE", Core::AttributeValue(std::string("42")))));
    EXPECT_TRUE(c2->hasOperation("OPERATION_TEST_WRITE"));
    EXPECT_TRUE(log->contains("Operation OPERATION_TEST_WRITE allowed for device CTRL:c2"));
    c1->perform(offered);
    ASSERT_EQ(write->runCount(), 1u);
    EXPECT_EQ(write->runs()[0].arguments, (std::vector<std::string>{"8:ATTR_NAME_VALUE=42"}));
    EXPECT_FALSE(write->hasArgument("ATTR_NAME_VALUE"));

    Common::DebugLogger::UnRegisterAllDebugOutputStreams();
}

TEST_F(Reenumeration, RefreshRunsOwnReadsOnlyAndResetEmptiesTheSubtree)
{
    Common::shared_ptr<TestDiscoverOperation> discover = smallTree();
    Common::shared_ptr<TestReadOperation> read = add(deviceOps(), new TestReadOperation("OPERATION_TEST_READ", 7));
    Common::shared_ptr<TestSupport::TestAssociationOperation> associate =
        add(deviceOps(), new TestSupport::TestAssociationOperation());
    add(deviceOps(), new TestWriteOperation());
    root->Reenumerate(Device::ReenumeratePredicate());
    DevicePtr c1 = childById(root, "CTRL:c1");
    DevicePtr d1 = childById(c1, "DRIVE:d1");
    Core::DeviceList targets;
    targets.push_back(TestSupport::makeDevice("TARGET", "t"));
    associate->setTargets("ASSOCIATION_TEST", targets);
    root->Reenumerate(Device::ReenumeratePredicate());
    ASSERT_TRUE(d1->hasAssociation("ASSOCIATION_TEST"));
    discover->forgetRuns();
    read->forgetRuns();

    // Refresh: own reads and associations, no discovery, no children.
    associate->setTargets("ASSOCIATION_REFRESHED", targets);
    OperationReturnList results = c1->Refresh();
    EXPECT_EQ(trace(results), (std::vector<std::string>{"OPERATION_TEST_READ@CTRL:c1", "OPERATION_TEST_ASSOCIATE@CTRL:c1",
                                                        "OPERATION_DEVICE_INTERFACE@CTRL:c1"}));
    EXPECT_EQ(discover->runCount(), 0u);
    EXPECT_EQ(childIds(c1), (std::vector<std::string>{"DRIVE:d1"}));
    EXPECT_TRUE(c1->hasAssociation("ASSOCIATION_REFRESHED"));
    EXPECT_FALSE(c1->hasAssociation("ASSOCIATION_TEST"));
    EXPECT_TRUE(d1->hasAssociation("ASSOCIATION_TEST"));
    EXPECT_TRUE(c1->hasOperation("OPERATION_TEST_WRITE"));

    // Reset: nothing runs, every child goes, no write operation is offered.
    results = c1->Reset();
    EXPECT_EQ(trace(results), (std::vector<std::string>{"OPERATION_DEVICE_INTERFACE@CTRL:c1"}));
    EXPECT_EQ(childIds(c1), std::vector<std::string>());
    EXPECT_FALSE(d1->isValid());
    EXPECT_FALSE(c1->hasAssociation("ASSOCIATION_REFRESHED"));
    EXPECT_TRUE(c1->hasOperation("OPERATION_TEST_READ"));
    EXPECT_TRUE(c1->hasOperation("OPERATION_TEST_DISCOVER"));
    EXPECT_FALSE(c1->hasOperation("OPERATION_TEST_WRITE"));
    EXPECT_EQ(read->runCount(), 1u);
}

TEST_F(Reenumeration, RefreshOperationsTakesUpAnOperationActivatedLater)
{
    smallTree();
    root->Reenumerate(Device::ReenumeratePredicate());
    DevicePtr c1 = childById(root, "CTRL:c1");
    EXPECT_FALSE(c1->hasOperation("OPERATION_LATE_WRITE"));

    class LateWrite : public TestWriteOperation {
    public:
        LateWrite() : TestWriteOperation("OPERATION_LATE_WRITE") {}
    };
    RegisterSchema("ATTR_VALUE_TYPE_REENUMERATE_TEST", &deviceOps());
    RegisterOperation("ATTR_VALUE_TYPE_REENUMERATE_TEST",
                      Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<LateWrite>()), false);
    Device::RegisterOperation("ATTR_VALUE_TYPE_REENUMERATE_TEST", "OPERATION_LATE_WRITE");
    c1->RefreshOperations();
    EXPECT_TRUE(c1->hasOperation("OPERATION_LATE_WRITE"));
    EXPECT_TRUE(c1->hasOperation("OPERATION_TEST_DISCOVER"));

    // A device the client still holds after it left the tree keeps the
    // read and discover operations it offered.
    DevicePtr d1 = childById(c1, "DRIVE:d1");
    c1->clear(d1);
    d1->RefreshOperations();
    EXPECT_TRUE(d1->hasOperation("OPERATION_TEST_DISCOVER"));
}

// A device that is neither the root nor attached, and a re-enumeration
// started from inside another one, are refused with a failure result.
TEST_F(Reenumeration, DetachedDeviceAndNestedStartAreRefused)
{
    Common::shared_ptr<TestReadOperation> read = add(deviceOps(), new TestReadOperation("OPERATION_TEST_READ", 7));
    DevicePtr detached = TestSupport::makeDevice("CTRL", "x");
    OperationReturnList results = detached->Reenumerate(Device::ReenumeratePredicate());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().getValueFor(Names::ATTR_NAME_STATUS), Names::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(results.front().getValueFor(Names::ATTR_NAME_OPERATION_NAME), "OPERATION_DEVICE_INTERFACE");
    EXPECT_EQ(detached->Refresh().size(), 1u);
    EXPECT_EQ(read->runCount(), 0u);

    clearLists();
    Common::shared_ptr<NestedReenumerateOperation> nested = add(rootOps(), new NestedReenumerateOperation());
    results = root->Reenumerate(Device::ReenumeratePredicate());
    EXPECT_TRUE(results.back());
    ASSERT_EQ(nested->nested.size(), 1u);
    EXPECT_EQ(nested->nested.front().getValueFor(Names::ATTR_NAME_STATUS), Names::ATTR_VALUE_STATUS_FAILURE);
}

// Refresh and Reenumerate take the re-enumeration lock and the tree lock in
// the same order, so running them on two threads cannot deadlock.
TEST_F(Reenumeration, RefreshAndReenumerateOnTwoThreadsDoNotDeadlock)
{
    smallTree();
    add(deviceOps(), new TestReadOperation("OPERATION_TEST_READ", 15));
    root->Reenumerate(Device::ReenumeratePredicate());
    DevicePtr c1 = childById(root, "CTRL:c1");

    std::promise<void> refreshed, reenumerated;
    std::future<void> refreshDone = refreshed.get_future(), reenumerateDone = reenumerated.get_future();
    std::thread refresher([&] {
        for (int i = 0; i < 200; ++i)
            c1->Refresh();
        refreshed.set_value();
    });
    std::thread reenumerator([&] {
        for (int i = 0; i < 200; ++i)
            root->Reenumerate(Device::ReenumeratePredicate());
        reenumerated.set_value();
    });
    const bool finished = refreshDone.wait_for(std::chrono::seconds(60)) == std::future_status::ready &&
                          reenumerateDone.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!finished) {
        refresher.detach();
        reenumerator.detach();
        FAIL() << "Refresh and Reenumerate deadlocked";
    }
    refresher.join();
    reenumerator.join();
}

// Devices removed together that point at each other through associations
// are released with the subtree.
TEST_F(Reenumeration, RemovedDevicesLinkedToEachOtherAreReleased)
{
    Common::shared_ptr<TestDiscoverOperation> discover = smallTree();
    discover->setChildren("CTRL:c1", {spec("DRIVE", "d1"), spec("DRIVE", "d2")});
    root->Reenumerate(Device::ReenumeratePredicate());
    const int before = TestSupport::TestDevice::liveCount();
    {
        DevicePtr c1 = childById(root, "CTRL:c1");
        DevicePtr d1 = childById(c1, "DRIVE:d1");
        DevicePtr d2 = childById(c1, "DRIVE:d2");
        Core::DeviceAssociationOperation::AddAssociationFor("ASSOCIATION_PEER", d1, d2);
        Core::DeviceAssociationOperation::AddAssociationFor("ASSOCIATION_PEER", d2, d1);
        Core::DeviceAssociationOperation::AddAssociationFor("ASSOCIATION_PEER", c1, d1);
        root->clear(c1);
    }
    EXPECT_EQ(TestSupport::TestDevice::liveCount(), before - 3);
}

// A pass empties a device's operation list; a write registration still
// pending from an earlier deferring pass must go with it, or a filter that
// asks hasOperation during the pass registers the writes, and the
// registration at the end of the pass lists them again.
TEST_F(Reenumeration, WriteOperationsAreListedOnceWhenAFilterQueriesDuringThePass)
{
    smallTree();
    add(deviceOps(), new QueryingRead());
    add(deviceOps(), new TestWriteOperation());

    DeferringPredicate deferring;
    root->Reenumerate(deferring);
    root->Reenumerate(Device::ReenumeratePredicate());

    DevicePtr c1 = childById(root, "CTRL:c1");
    ASSERT_TRUE(c1);
    unsigned int writes = 0;
    for (Device::OperationIterator it = c1->beginOperation(); it != c1->endOperation(); ++it) {
        if ((*it)->name() == "OPERATION_TEST_WRITE")
            ++writes;
    }
    EXPECT_EQ(writes, 1u);
}

// perform takes the re-enumeration lock before the tree lock, as
// Reenumerate does: an operation that re-enumerates from inside its run
// while another thread starts a re-enumeration does not deadlock, and both
// re-enumerations run in full, one after the other.
TEST_F(Reenumeration, OperationReenumeratingFromInsidePerformWhileAnotherThreadReenumerates)
{
    smallTree();
    Common::shared_ptr<ReenumerateFromPerform> operation(new ReenumerateFromPerform());
    std::promise<void> goOn;
    operation->goOn = goOn.get_future().share();
    std::future<void> running = operation->running.get_future();

    std::promise<Core::OperationReturn> performed;
    std::future<Core::OperationReturn> performDone = performed.get_future();
    std::thread performer([&] { performed.set_value(root->perform(operation)); });
    running.wait();

    // The other thread starts while the operation runs; give it time to
    // reach the locks before the operation goes on (the outcome does not
    // depend on the timing, only the chance of showing a wrong order does).
    std::promise<OperationReturnList> reenumerated;
    std::future<OperationReturnList> reenumerateDone = reenumerated.get_future();
    std::thread reenumerator([&] { reenumerated.set_value(root->Reenumerate(Device::ReenumeratePredicate())); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    goOn.set_value();

    const bool finished = performDone.wait_for(std::chrono::seconds(30)) == std::future_status::ready &&
                          reenumerateDone.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!finished) {
        std::fprintf(stderr, "deadlock: perform and Reenumerate wait for each other\n");
        std::abort();
    }
    performer.join();
    reenumerator.join();

    EXPECT_TRUE(performDone.get());
    ASSERT_FALSE(operation->nested.empty());
    EXPECT_EQ(operation->nested.back().getValueFor(Names::ATTR_NAME_STATUS), Names::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(operation->nested.back().getValueFor(Names::ATTR_NAME_OPERATION_NAME), "OPERATION_DEVICE_INTERFACE");
    OperationReturnList other = reenumerateDone.get();
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(other.back().getValueFor(Names::ATTR_NAME_STATUS), Names::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(childIds(root), (std::vector<std::string>{"CTRL:c1"}));
}

// A client holding a TreeHold keeps re-enumerations on other threads out
// until it lets go, and may itself re-enumerate meanwhile.
TEST_F(Reenumeration, TreeHoldKeepsOtherThreadsReenumerationsOut)
{
    smallTree();
    std::atomic<bool> done(false);
    std::thread other;
    {
        Device::TreeHold hold(*root);
        EXPECT_TRUE(Device::ReenumerationHold::heldByThisThread());
        other = std::thread([&] {
            root->Reenumerate(Device::ReenumeratePredicate());
            done.store(true);
        });
        EXPECT_TRUE(root->Reenumerate(Device::ReenumeratePredicate()).back());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(done.load());
    }
    EXPECT_FALSE(Device::ReenumerationHold::heldByThisThread());
    other.join();
    EXPECT_TRUE(done.load());
}
