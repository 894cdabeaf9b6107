/*
 * Exercises the device tree: attaching, refusing, updating, clearing, cloning and walking devices,
 * performing operations on them and linking them through associations. Trees are built from
 * makeDevice(type, id), whose string form is "type:id", and checked by comparing child ids in
 * order and the identity of pointers, count blocks and locks. The operations are scripted ones
 * that record their runs, so a test can tell a refused operation from one that ran. The profiling
 * flag and the debug streams are shared by the whole process, so guard objects set them up and
 * undo the change when a test leaves its scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "debuglogger.h"
#include "device.h"
#include "filterreturn.h"
#include "deviceassociation.h"
#include "recordingoutputstream.h"
#include "scriptedoperation.h"
#include "testdevice.h"
#include "vornmodnames.h"

namespace Interface {
namespace VORNMod {
// Declared here by hand because the tests switch it; the value outlives a test, so any change has
// to be undone.
extern bool m_enableProfiling;
}
} // namespace Interface

using Core::Attribute;
using Core::AttributeValue;
using Core::Device;
using Core::OperationReturn;
using TestSupport::asTestDevice;
using TestSupport::makeDevice;
using TestSupport::makeOtherDevice;

namespace Names = Interface::VORNMod::OperationReturn;
namespace DeviceNames = Interface::VORNMod::Device;

namespace {

typedef Common::shared_ptr<Device> DevicePtr;

// Lists the children in their stored order, so one comparison with a literal vector checks
// membership, order and duplicates together.
std::vector<std::string> childIds(const DevicePtr& parent)
{
    std::vector<std::string> ids;
    for (Device::ChildIterator it = parent->beginChild(); it != parent->endChild(); ++it)
        ids.push_back((*it)->toString());
    return ids;
}

// Steps forward from the first child and does not look for endChild(), so index must be below the
// number of children. The result is one more owner of the device, which matters wherever use
// counts are compared.
DevicePtr childAt(const DevicePtr& parent, unsigned int index)
{
    Device::ChildIterator it = parent->beginChild();
    while (index-- > 0)
        ++it;
    return *it;
}

// Builds an absolute argument from one name and one text. A run records it in text form: name
// ATTR_NAME_ARG with text "x" is read back below as "8:ATTR_NAME_ARG=x".
Core::DeviceOperation::Argument arg(const std::string& name, const std::string& text)
{
    return Core::DeviceOperation::Argument(Core::DeviceOperation::ACTION_ABSOLUTE,
                                           Core::DeviceOperation::ArgumentValue(name, AttributeValue(text)));
}

// Turns profiling on for one test.
class ProfilingOn {
public:
    // The initializer list runs before the body, so the old value is saved before it is
    // overwritten.
    ProfilingOn() : m_was(Interface::VORNMod::m_enableProfiling) { Interface::VORNMod::m_enableProfiling = true; }
    // Restores the saved value rather than false, and does so as well when an ASSERT leaves the
    // test early.
    ~ProfilingOn() { Interface::VORNMod::m_enableProfiling = m_was; }

private:
    bool m_was;
};

// Registers a recording stream with the debug logger for one test.
class LogCapture {
public:
    // The logger receives the stream as its base type, while the member keeps the derived type so
    // that tests can call contains(). A capture must be created before the perform whose output it
    // should hold.
    explicit LogCapture(int mask) : stream(new TestSupport::RecordingOutputStream())
    {
        Common::DebugLogger::RegisterDebugOutputStream(mask, Common::shared_ptr<Common::OutputStream>(stream));
    }
    // Drops all registered streams, not just this one, so captures should not be nested: the end
    // of the inner one would silence the outer one too.
    ~LogCapture() { Common::DebugLogger::UnRegisterAllDebugOutputStreams(); }

    Common::shared_ptr<TestSupport::RecordingOutputStream> stream;
};

} // namespace

// Attaches one child through a publisher and one directly, since both routes must lead to the same
// kind of adoption.
TEST(DeviceReceive, NewDeviceIsAdoptedWithItsUniqueIdAndTheParentsLock)
{
    DevicePtr root = makeDevice("ROOT", "0");
    DevicePtr first = makeDevice("DRIVE", "1");
    DevicePtr second = makeDevice("DRIVE", "2");
    // A published device that already has a child of its own.
    DevicePtr grandchild = makeDevice("PART", "a");
    EXPECT_TRUE(second->receive(grandchild));
    // The locks differ before the attachment, which makes the equality checked later a result of
    // receive and not of how devices are made.
    EXPECT_NE(root->getLock().get(), second->getLock().get());

    Core::DevicePublisher publisher;
    EXPECT_TRUE(publisher.publish(*root, first));
    EXPECT_TRUE(root->receive(second));

    EXPECT_EQ((std::vector<std::string>{"DRIVE:1", "DRIVE:2"}), childIds(root));
    // hasParent() and pParent() can disagree: a child of the top device has a parent, yet
    // pParent() is empty for it. Test hasParent() to learn whether a device is attached.
    EXPECT_TRUE(first->hasParent());
    EXPECT_EQ(second.get(), grandchild->pParent().get());
    EXPECT_FALSE(first->pParent());  // the parent itself has no parent to hold it
    EXPECT_TRUE(first->hasAttributeAndIs(DeviceNames::ATTR_NAME_UNIQUE_ID, "DRIVE:1"));
    EXPECT_EQ(root->getLock().get(), first->getLock().get());
    // The whole attached subtree uses the tree's lock.
    EXPECT_EQ(root->getLock().get(), grandchild->getLock().get());
    // The lookup goes by equality and not by address, so a newly made DRIVE:2 finds the attached
    // one.
    EXPECT_TRUE(root->hasChild(makeDevice("DRIVE", "2")));
    EXPECT_FALSE(root->hasChild(makeDevice("DRIVE", "3")));

    // Nonsense offers are refused, not attached.
    EXPECT_FALSE(root->receive(DevicePtr()));
    // The root has no parent, so this refusal cannot come from the rule about devices that are
    // held elsewhere.
    EXPECT_FALSE(root->receive(root));
    EXPECT_EQ(2u, childIds(root).size());
}

// A device held by another parent, and an ancestor of the receiver (a
// cycle), are refused and nothing changes.
TEST(DeviceReceive, RefusesAnotherParentsChildAndAnAncestor)
{
    DevicePtr root = makeDevice("ROOT", "0");
    DevicePtr controller = makeDevice("CTRL", "1");
    DevicePtr drive = makeDevice("DRIVE", "1");
    ASSERT_TRUE(root->receive(controller));
    ASSERT_TRUE(controller->receive(drive));
    DevicePtr other = makeDevice("CTRL", "2");
    ASSERT_TRUE(root->receive(other));

    struct Case {
        const char* what;
        DevicePtr receiver;
        DevicePtr offered;
    };
    // The second row is the one only an ancestor check can refuse: root has no parent, so nothing
    // else marks it as taken. In the other rows the offered device already has a parent.
    const Case cases[] = {
        {"the receiver's parent", drive, controller},
        {"the receiver's grandparent (the top, no parent)", drive, root},
        {"a child of another parent", other, drive},
        {"a sibling, child of the same parent", controller, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.receiver->receive(c.offered));
    }
    EXPECT_EQ((std::vector<std::string>{"CTRL:1", "CTRL:2"}), childIds(root));
    EXPECT_EQ((std::vector<std::string>{"DRIVE:1"}), childIds(controller));
    EXPECT_TRUE(childIds(drive).empty());
    EXPECT_TRUE(childIds(other).empty());
    EXPECT_EQ(controller.get(), drive->pParent().get());
    EXPECT_FALSE(root->hasParent());

    // Offering a child to its own parent again keeps it, once.
    EXPECT_FALSE(controller->receive(drive));
    EXPECT_EQ((std::vector<std::string>{"DRIVE:1"}), childIds(controller));
    // The tree can still be walked: no cycle was made.
    std::vector<std::string> visited;
    // Keeps a reference to the caller's vector, so that vector has to outlive the visitor.
    class Collect : public Core::VisitorDevice {
    public:
        explicit Collect(std::vector<std::string>& ids) : m_ids(ids) {}
        virtual OperationReturn visit(Device& device)
        {
            m_ids.push_back(device.toString());
            return OperationReturn();
        }

    private:
        std::vector<std::string>& m_ids;
    } collect(visited);
    root->Accept(collect);
    // Children are visited before their parent and siblings in list order: DRIVE:1 precedes its
    // parent CTRL:1, then comes the childless CTRL:2, and the root is last.
    EXPECT_EQ((std::vector<std::string>{"DRIVE:1", "CTRL:1", "CTRL:2", "ROOT:0"}), visited);

    // Once removed from its parent, a device may be attached elsewhere.
    controller->clear(drive);
    EXPECT_TRUE(other->receive(drive));
    EXPECT_EQ(other.get(), drive->pParent().get());
}

// The second DRIVE:1 serves only as a source of new values. The attributes are merged and not
// replaced: KEPT stays "old", CHANGED turns to "new" and ADDED appears, while pointers to the
// first object and its child PART:a stay good.
TEST(DeviceReceive, EqualDeviceUpdatesTheExistingChildAndKeepsItsSubtree)
{
    DevicePtr root = makeDevice("ROOT", "0");
    DevicePtr drive = makeDevice("DRIVE", "1");
    drive->Receive(Attribute("ATTR_NAME_KEPT", AttributeValue("old")));
    drive->Receive(Attribute("ATTR_NAME_CHANGED", AttributeValue("old")));
    root->receive(drive);
    DevicePtr part = makeDevice("PART", "a");
    drive->receive(part);
    root->clear(makeDevice("NOT", "child"));  // changes nothing

    DevicePtr again = makeDevice("DRIVE", "1");
    again->Receive(Attribute("ATTR_NAME_CHANGED", AttributeValue("new")));
    again->Receive(Attribute("ATTR_NAME_ADDED", AttributeValue("new")));
    // This is a field of the test device and not an attribute, so its arrival in the kept device
    // shows that the device's own update step ran besides the attribute merge.
    asTestDevice(again)->state = "rediscovered";

    Core::DevicePublisher publisher;
    // False means that no new child was attached; the existing one has still been updated.
    EXPECT_FALSE(publisher.publish(*root, again));

    ASSERT_EQ(1u, childIds(root).size());
    DevicePtr kept = childAt(root, 0);
    // Compares addresses, because an equal device put in place of the old one would pass a
    // comparison by id.
    EXPECT_EQ(drive.get(), kept.get());
    EXPECT_FALSE(again->hasParent());
    EXPECT_EQ(1, asTestDevice(kept)->updateWithCount);
    EXPECT_EQ("rediscovered", asTestDevice(kept)->state);
    EXPECT_EQ("old", kept->getValueFor("ATTR_NAME_KEPT"));
    EXPECT_EQ("new", kept->getValueFor("ATTR_NAME_CHANGED"));
    EXPECT_EQ("new", kept->getValueFor("ATTR_NAME_ADDED"));
    EXPECT_EQ("DRIVE:1", kept->getValueFor(DeviceNames::ATTR_NAME_UNIQUE_ID));
    EXPECT_EQ((std::vector<std::string>{"PART:a"}), childIds(kept));
    EXPECT_TRUE(kept->isValid());
}

TEST(DeviceReceive, FirstOfTwoEqualChildrenIsUpdated)
{
    DevicePtr root = makeDevice("ROOT", "0");
    DevicePtr a = makeDevice("DRIVE", "1");
    DevicePtr b = makeDevice("DRIVE", "1");
    // receive would merge the second device into the first, so addChildImpl is used to get two
    // equal siblings into the list.
    root->addChildImpl(a);
    root->addChildImpl(b);
    root->receive(makeDevice("DRIVE", "1"));
    // The search ends at the first match in list order, so b is left untouched although it is
    // equal as well.
    EXPECT_EQ(1, asTestDevice(a)->updateWithCount);
    EXPECT_EQ(0, asTestDevice(b)->updateWithCount);
}

TEST(DeviceClear, RemovesTheSubtreeAndMarksDescendantsStale)
{
    DevicePtr root = makeDevice("ROOT", "0");
    DevicePtr child = makeDevice("C", "1");
    DevicePtr next = makeDevice("C", "2");
    DevicePtr grandchild = makeDevice("G", "1");
    DevicePtr greatGrandchild = makeDevice("GG", "1");
    root->receive(child);
    root->receive(next);
    child->receive(grandchild);
    grandchild->receive(greatGrandchild);

    // The answer is the position after the removed child, as with a list's erase, so a caller can
    // remove children while looping. Here C:1 goes and the iterator stands on C:2.
    Device::ChildIterator following = root->clear(child);
    ASSERT_TRUE(following != root->endChild());
    EXPECT_EQ(next.get(), following->get());
    EXPECT_EQ((std::vector<std::string>{"C:2"}), childIds(root));

    EXPECT_TRUE(child->isValid());  // its caller marks it, not clear
    EXPECT_FALSE(child->hasParent());
    // Validity differs by level: the removed child stays valid, while the devices below it become
    // stale.
    EXPECT_FALSE(grandchild->isValid());
    EXPECT_FALSE(greatGrandchild->isValid());
    EXPECT_FALSE(grandchild->hasParent());
    EXPECT_FALSE(greatGrandchild->hasParent());
    // The subtree is taken apart and not just unhooked, so from here on grandchild and
    // greatGrandchild live only through the pointers of this test.
    EXPECT_EQ(child->beginChild(), child->endChild());

    // A device that is not a child: nothing changes, the end is answered.
    EXPECT_TRUE(root->clear(child) == root->endChild());
    EXPECT_EQ(1u, childIds(root).size());
}

TEST(DeviceTree, ReleasingATreeFreesEveryDevice)
{
    // The final count is compared with this starting value and not with zero, so devices held
    // elsewhere do not disturb the test.
    const int before = TestSupport::TestDevice::liveCount();
    DevicePtr survivor;
    {
        DevicePtr root = makeDevice("ROOT", "0");
        DevicePtr a = makeDevice("A", "1");
        DevicePtr b = makeDevice("B", "1");
        root->receive(a);
        root->receive(b);
        a->receive(makeDevice("A", "child"));
        // Associations in both directions.
        Common::shared_ptr<Core::DeviceAssociation> toB(new Core::DeviceAssociation("ASSOCIATION_PEER"));
        // Together with toA below this makes a ring, a to b and b to a. If such links kept devices
        // alive for good, the live count could not return to its start.
        toB->receive(b);
        a->receive(toB);
        Common::shared_ptr<Core::DeviceAssociation> toA(new Core::DeviceAssociation("ASSOCIATION_PEER"));
        toA->receive(a);
        b->receive(toA);
        survivor = b;
    }
    // The child outlives its parent without a dangling parent link.
    EXPECT_FALSE(survivor->hasParent());
    EXPECT_FALSE(survivor->pParent());
    // The survivor is alive, but its link to a is gone, so the ring does not outlast the tree.
    EXPECT_FALSE(survivor->hasAssociation("ASSOCIATION_PEER"));
    // Gives up the last pointer to b before the count is taken; otherwise b would still be
    // counted.
    survivor = DevicePtr();
    EXPECT_EQ(before, TestSupport::TestDevice::liveCount());
}

TEST(DeviceTree, DevicePointersAndPostOrderAccept)
{
    DevicePtr root = makeDevice("ROOT", "0");
    DevicePtr a = makeDevice("A", "1");
    DevicePtr b = makeDevice("B", "1");
    root->receive(a);
    root->receive(b);
    a->receive(makeDevice("A", "child"));

    // A device's pointer comes from its parent's child list, so a device without a parent answers
    // an empty one.
    EXPECT_FALSE(root->getDevicePtr());
    EXPECT_FALSE(root->pParent());
    const unsigned long long shares = a.use_count();
    DevicePtr same = a->getDevicePtr();
    EXPECT_EQ(a.get(), same.get());
    // The count rises by exactly one because the new pointer joins the existing owners. A pointer
    // with a count of its own would leave this number unchanged and free the device a second time.
    EXPECT_EQ(shares + 1, a.use_count());

    // The read operation is itself a visitor, so it can be handed straight to Accept and its run
    // records give the visiting order.
    TestSupport::TestReadOperation visitor;
    root->Accept(visitor);
    std::vector<std::string> order;
    for (const TestSupport::RunRecord& run : visitor.runs())
        order.push_back(run.deviceId);
    EXPECT_EQ((std::vector<std::string>{"A:child", "A:1", "B:1", "ROOT:0"}), order);
}

// Accept walks the children as they were when it started: a visit that
// takes a sibling away or adds one changes the tree, not the walk.
TEST(DeviceTree, AcceptWalksTheChildrenAsTheyWereWhenItStarted)
{
    struct Reshaping : Core::VisitorDevice {
        DevicePtr root, leaving, arriving;
        std::vector<std::string> order;
        Core::OperationReturn visit(Core::Device& device) override
        {
            order.push_back(device.toString());
            // The current visit is already in order, so a size of 1 means the first visit.
            // Children come first, so that is A:1, at a moment when B:1 is still ahead.
            if (&device == root.get() || order.size() != 1)
                return Core::OperationReturn();
            root->clear(leaving);
            root->receive(arriving);
            return Core::OperationReturn();
        }
    };
    DevicePtr root = makeDevice("ROOT", "0");
    DevicePtr a = makeDevice("A", "1");
    DevicePtr b = makeDevice("B", "1");
    root->receive(a);
    root->receive(b);
    Reshaping visitor;
    visitor.root = root;
    visitor.leaving = b;
    visitor.arriving = makeDevice("C", "1");
    root->Accept(visitor);
    // B:1 is visited although it has left the tree, and C:1 is not although it has joined; the two
    // checks below show that the tree itself did change.
    EXPECT_EQ((std::vector<std::string>{a->toString(), b->toString(), root->toString()}), visitor.order);
    EXPECT_FALSE(root->hasChild(b));
    EXPECT_TRUE(root->hasChild(visitor.arriving));
}

// getDevicePtr shares the count of the pointer in the parent's child list,
// after every path that links or unlinks a device: received, found again,
// cloned, removed, received again, its parent gone.
TEST(DeviceTree, ADevicesPointerIsTheOneItsParentHoldsAfterEveryChangeOfParent)
{
    // Finds the pointer to the device in its parent's list and answers that pointer's count block,
    // or null when it is not listed. The parent is used without a check, so the device must be
    // attached.
    auto heldByParent = [](const DevicePtr& device) -> Common::SharedCount* {
        Core::Device* parent = device->parentDevice();
        for (Core::Device::ChildIterator it = parent->beginChild(); it != parent->endChild(); ++it) {
            if (it->get() == device.get())
                return it->countBlock();
        }
        return nullptr;
    };
    // Compares count blocks and not just addresses: two pointers to one device with separate
    // blocks would look equal by address, yet each would free it.
    auto expectHeld = [&](const DevicePtr& device, const char* moment) {
        SCOPED_TRACE(moment);
        // Stops this lambda before heldByParent would follow a null parent. It returns from the
        // lambda only, so the test goes on with its next step.
        ASSERT_TRUE(device->hasParent());
        DevicePtr self = device->getDevicePtr();
        EXPECT_EQ(device.get(), self.get());
        EXPECT_EQ(heldByParent(device), self.countBlock());
    };
    DevicePtr root = makeDevice("ROOT", "0");
    DevicePtr a = makeDevice("A", "1");
    DevicePtr b = makeDevice("B", "1");
    root->receive(a);
    root->receive(b);
    a->receive(makeDevice("A", "child"));
    expectHeld(a, "received");
    expectHeld(b, "received");
    expectHeld(childAt(a, 0), "received below");

    root->receive(makeDevice("A", "1"));  // found again: the kept device stays
    expectHeld(a, "found again");

    DevicePtr copy = root->clone();
    expectHeld(childAt(copy, 0), "cloned");
    expectHeld(childAt(childAt(copy, 0), 0), "cloned below");

    // Fetched before the clear, which empties a's child list; afterwards childAt would have
    // nothing to step on.
    DevicePtr child = childAt(a, 0);
    root->clear(a);
    EXPECT_FALSE(a->hasParent());
    EXPECT_FALSE(a->getDevicePtr());
    EXPECT_FALSE(child->getDevicePtr());
    root->receive(a);
    expectHeld(a, "received again");

    // This pointer keeps the cloned child alive when copy, the only pointer the test has to the
    // cloned top, is released.
    DevicePtr orphan = childAt(copy, 0);
    copy.reset();
    EXPECT_FALSE(orphan->hasParent());
    EXPECT_FALSE(orphan->getDevicePtr());
}

TEST(DeviceTree, CloneCopiesTheSubtreeUnderOneLock)
{
    DevicePtr root = makeDevice("ROOT", "0");
    DevicePtr a = makeDevice("A", "1");
    root->receive(a);
    a->receive(makeDevice("A", "child"));
    Common::shared_ptr<Core::DeviceAssociation> peer(new Core::DeviceAssociation("ASSOCIATION_PEER"));
    peer->receive(makeDevice("PEER", "1"));
    a->receive(peer);

    // Cloning from the middle of a tree gives a new top: the copy has no parent and its own lock,
    // and its descendants share that lock.
    DevicePtr copyOfA = a->clone();
    ASSERT_TRUE(copyOfA);
    EXPECT_NE(a.get(), copyOfA.get());
    EXPECT_FALSE(copyOfA->hasParent());
    EXPECT_EQ("A:1", copyOfA->getValueFor(DeviceNames::ATTR_NAME_UNIQUE_ID));
    EXPECT_TRUE(*copyOfA == *a);
    // Children are copied but associations are not, so a clone has to be linked anew if its
    // associations are needed.
    EXPECT_FALSE(copyOfA->hasAssociation("ASSOCIATION_PEER"));
    EXPECT_EQ((std::vector<std::string>{"A:child"}), childIds(copyOfA));
    DevicePtr copiedChild = childAt(copyOfA, 0);
    EXPECT_TRUE(copiedChild->hasParent());
    EXPECT_EQ(copiedChild.get(), copiedChild->getDevicePtr().get());
    EXPECT_EQ(copyOfA->getLock().get(), copiedChild->getLock().get());
    EXPECT_NE(a->getLock().get(), copyOfA->getLock().get());

    // Cloning from the root goes one level deeper, which checks that the shared lock reaches
    // grandchildren too.
    DevicePtr copyOfRoot = root->clone();
    DevicePtr copiedGrandchild = childAt(childAt(copyOfRoot, 0), 0);
    EXPECT_EQ(copyOfRoot->getLock().get(), copiedGrandchild->getLock().get());
    EXPECT_EQ(1u, childIds(a).size());
}

TEST(DevicePerform, RunsTheOperationAndStampsTheResult)
{
    DevicePtr root = makeDevice("ROOT", "0");
    DevicePtr drive = makeDevice("DRIVE", "1");
    root->receive(drive);
    Common::shared_ptr<TestSupport::TestReadOperation> read(new TestSupport::TestReadOperation());
    // Scripts an attribute for the run to put on the device; it is read back from drive after
    // perform.
    read->setAttribute("ATTR_NAME_MODEL", "M1");
    read->SetArgument(arg("ATTR_NAME_ARG", "x"));

    const OperationReturn result = drive->perform(read);
    EXPECT_TRUE(static_cast<bool>(result));
    EXPECT_EQ("DRIVE:1", result.getValueFor(Names::ATTR_NAME_UNIQUE_ID));
    EXPECT_EQ("OPERATION_TEST_READ", result.getValueFor(Names::ATTR_NAME_OPERATION_NAME));
    // This test has no ProfilingOn and relies on the flag being off; the time is stamped only
    // while profiling is on.
    EXPECT_FALSE(result.hasAttribute(Names::ATTR_NAME_PERFORM_TIME));
    EXPECT_EQ("M1", drive->getValueFor("ATTR_NAME_MODEL"));
    ASSERT_EQ(1u, read->runCount());
    EXPECT_EQ((std::vector<std::string>{"8:ATTR_NAME_ARG=x"}), read->runs()[0].arguments);
    // The run saw the argument, as its record shows, and perform removed it afterwards. A caller
    // that performs the same object again has to set its arguments again.
    EXPECT_FALSE(read->hasArgument("ATTR_NAME_ARG"));
}

TEST(DevicePerform, StaleDeviceAnswersDeviceDeletedAndStillClearsArguments)
{
    DevicePtr root = makeDevice("ROOT", "0");
    DevicePtr child = makeDevice("C", "1");
    DevicePtr grandchild = makeDevice("G", "1");
    root->receive(child);
    child->receive(grandchild);
    // Clearing child leaves child itself valid and makes only what is below it stale, which is why
    // the operation is performed on grandchild.
    root->clear(child);
    ASSERT_FALSE(grandchild->isValid());

    Common::shared_ptr<TestSupport::TestWriteOperation> write(new TestSupport::TestWriteOperation());
    write->SetArgument(arg("ATTR_NAME_ARG", "x"));
    LogCapture log(1);
    const OperationReturn result = grandchild->perform(write);
    EXPECT_EQ(Names::ATTR_VALUE_STATUS_DEVICE_DELETED, result.getValueFor(Names::ATTR_NAME_STATUS));
    EXPECT_EQ("G:1", result.getValueFor(Names::ATTR_NAME_UNIQUE_ID));
    EXPECT_EQ("OPERATION_TEST_WRITE", result.getValueFor(Names::ATTR_NAME_OPERATION_NAME));
    // The refusal comes before the operation is run, yet the result is still stamped with id and
    // name and the argument is still cleared, so a leftover cannot leak into the next perform.
    EXPECT_EQ(0u, write->runCount());
    EXPECT_FALSE(write->hasArgument("ATTR_NAME_ARG"));
    // A failed result is logged, one attribute a line, then an empty line.
    EXPECT_FALSE(log.stream->contains("Performing Operation: "));
    EXPECT_TRUE(log.stream->contains("ATTR_NAME_STATUS = ATTR_VALUE_STATUS_DEVICE_DELETED"));
}

// A write is sent only when its filter, asked again at perform, allows it:
// a caller holding the operation object gets the reason and nothing runs.
// A read is not asked again.
TEST(DevicePerform, WriteRefusedByItsFilterIsNotRunAndAnswersTheReason)
{
    DevicePtr root = makeDevice("ROOT", "0");
    DevicePtr child = makeDevice("C", "1");
    root->receive(child);
    Common::shared_ptr<TestSupport::TestWriteOperation> write(new TestSupport::TestWriteOperation());
    // Makes the filter refuse devices of type C, with a reason and a comment. Both must come back
    // in the result next to the NOT_SUPPORTED status.
    write->refuseTypes({"C"}, "ATTR_VALUE_UNAVAILABLE_REASON_NOT_RESETTABLE", "cannot be reset");
    write->SetArgument(arg("ATTR_NAME_ARG", "x"));
    const OperationReturn result = child->perform(write);
    EXPECT_EQ(Names::ATTR_VALUE_STATUS_NOT_SUPPORTED, result.getValueFor(Names::ATTR_NAME_STATUS));
    EXPECT_EQ("ATTR_VALUE_UNAVAILABLE_REASON_NOT_RESETTABLE",
              result.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON));
    EXPECT_EQ("cannot be reset", result.getValueFor(Core::FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT));
    EXPECT_EQ("OPERATION_TEST_WRITE", result.getValueFor(Names::ATTR_NAME_OPERATION_NAME));
    EXPECT_EQ(0u, write->runCount());
    EXPECT_FALSE(write->hasArgument("ATTR_NAME_ARG"));
    // Allowed where the filter allows.
    write->refuseTypes({"OTHER"}, "ATTR_VALUE_UNAVAILABLE_REASON_NOT_RESETTABLE");
    // The new type list replaces the old one, so C is allowed again. The run count of 1 also shows
    // that the refused attempt added no run.
    EXPECT_TRUE(static_cast<bool>(child->perform(write)));
    EXPECT_EQ(1u, write->runCount());

    Common::shared_ptr<TestSupport::TestReadOperation> read(new TestSupport::TestReadOperation());
    // The same refusal is set on a read, which runs all the same because its filter is not
    // consulted at perform.
    read->refuseTypes({"C"}, "ATTR_VALUE_UNAVAILABLE_REASON_NOT_RESETTABLE");
    EXPECT_TRUE(static_cast<bool>(child->perform(read)));
    EXPECT_EQ(1u, read->runCount());
}

TEST(DevicePerform, VisitorOfAnotherClassIsNotReachable)
{
    DevicePtr other = makeOtherDevice("1");
    DevicePtr root = makeDevice("ROOT", "0");
    root->receive(other);
    Common::shared_ptr<TestSupport::TestWriteOperation> write(new TestSupport::TestWriteOperation());
    // Limits the operation to one device class, so the device of the other class cannot accept it
    // as a visitor.
    write->setReach(TestSupport::ScriptedOperation::REACH_TEST_DEVICE);

    LogCapture log(1);
    const OperationReturn result = other->perform(write);
    EXPECT_EQ(Names::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE, result.getValueFor(Names::ATTR_NAME_STATUS));
    EXPECT_EQ("OTHER:1", result.getValueFor(Names::ATTR_NAME_UNIQUE_ID));
    EXPECT_EQ("OPERATION_TEST_WRITE", result.getValueFor(Names::ATTR_NAME_OPERATION_NAME));
    EXPECT_FALSE(result.hasAttribute(Names::ATTR_NAME_PERFORM_TIME));
    // The announcement is logged here but not for a stale device: staleness is found before it,
    // the missing visitor class only after it.
    EXPECT_TRUE(log.stream->contains("Performing Operation:  OPERATION_TEST_WRITE"));

    // An operation that is no visitor of any device class at all.
    class Bare : public Core::DeviceOperation {
    public:
        // Bare is a READ, so no write filter can answer first and the status comes from the failed
        // dispatch alone.
        Bare() : Core::DeviceOperation(0u) {}
        std::string nameImpl() const { return "OPERATION_BARE"; }
        EnType eTypeImpl() const { return READ; }
    };
    EXPECT_EQ(Names::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE,
              root->perform(Common::shared_ptr<Core::DeviceOperation>(new Bare()))
                  .getValueFor(Names::ATTR_NAME_STATUS));
}

TEST(DevicePerform, ProfilingAddsThePerformTime)
{
    ProfilingOn profiling;
    DevicePtr drive = makeDevice("DRIVE", "1");
    Common::shared_ptr<TestSupport::TestReadOperation> read(new TestSupport::TestReadOperation());
    LogCapture log(1);
    const OperationReturn result = drive->perform(read);
    EXPECT_TRUE(static_cast<bool>(result));
    ASSERT_TRUE(result.hasAttribute(Names::ATTR_NAME_PERFORM_TIME));
    const std::string seconds = result.getValueFor(Names::ATTR_NAME_PERFORM_TIME);
    const std::string::size_type dot = seconds.find('.');
    // Without a point the subtraction below would work with npos and mean nothing, so the test
    // stops here.
    ASSERT_NE(std::string::npos, dot);
    // For "0.000123" the point is at index 1 and the size is 8, which leaves 8 - 1 - 1 = 6 digits.
    EXPECT_EQ(6u, seconds.size() - dot - 1);  // "%f"
    // Zero is allowed because a very short run can print as 0.000000.
    EXPECT_GE(std::strtod(seconds.c_str(), nullptr), 0.0);
    // With profiling on, successful results are logged too.
    EXPECT_TRUE(log.stream->contains("ATTR_NAME_PERFORM_TIME = "));
}

TEST(DevicePerform, ThrowingOperationFailsCleanly)
{
    DevicePtr drive = makeDevice("DRIVE", "1");
    Common::shared_ptr<TestSupport::TestWriteOperation> write(new TestSupport::TestWriteOperation());
    // The exception must not leave perform: it becomes a FAILURE result with the reason for an
    // internal error, and the clean-up after the run still happens.
    write->setThrows(true);
    write->SetArgument(arg("ATTR_NAME_ARG", "x"));
    const OperationReturn result = drive->perform(write);
    EXPECT_EQ(Names::ATTR_VALUE_STATUS_FAILURE, result.getValueFor(Names::ATTR_NAME_STATUS));
    EXPECT_EQ(Names::ATTR_VALUE_OPERATION_FAILURE_REASON_INTERNAL_ERROR,
              result.getValueFor(Names::ATTR_NAME_OPERATION_FAILURE_REASON));
    EXPECT_FALSE(write->hasArgument("ATTR_NAME_ARG"));

    // The device lock was released: another thread can take it.
    bool taken = false;
    // A second thread is needed because a lock that its owner may take again would let this thread
    // in even if it had not been released. Were the lock still held, the test would hang at join
    // and not fail.
    std::thread other([&] {
        drive->getLock()->Lock();
        taken = true;
        drive->getLock()->Unlock();
    });
    // Joining first makes the other thread's write to taken visible before it is read.
    other.join();
    EXPECT_TRUE(taken);

    // A null operation is answered with a status and not dereferenced.
    EXPECT_EQ(Names::ATTR_VALUE_STATUS_ARGUMENT_MISSING,
              drive->perform(Common::shared_ptr<Core::DeviceOperation>()).getValueFor(Names::ATTR_NAME_STATUS));
}

TEST(DeviceAssociations, OnePerNameAndEmptyOnesAreNotKept)
{
    DevicePtr array = makeDevice("ARRAY", "1");
    DevicePtr drive = makeDevice("DRIVE", "1");
    EXPECT_FALSE(array->getAssociation("ASSOCIATION_DATA_DRIVE"));

    Common::shared_ptr<Core::DeviceAssociation> first(new Core::DeviceAssociation("ASSOCIATION_DATA_DRIVE"));
    first->receive(drive);
    EXPECT_TRUE(array->receive(first));
    Common::shared_ptr<Core::DeviceAssociation> second(new Core::DeviceAssociation("ASSOCIATION_DATA_DRIVE"));
    second->receive(drive);
    second->receive(makeDevice("DRIVE", "2"));
    EXPECT_TRUE(array->receive(second));
    // The later association takes the place of the earlier one as a whole; the members are not
    // merged into the old object, and a single entry remains under the name.
    EXPECT_EQ(second.get(), array->getAssociation("ASSOCIATION_DATA_DRIVE").get());
    EXPECT_EQ(1u, static_cast<unsigned int>(std::distance(array->beginAssociation(), array->endAssociation())));

    // An empty association under the same name removes the old one.
    EXPECT_FALSE(array->receive(
        Common::shared_ptr<Core::DeviceAssociation>(new Core::DeviceAssociation("ASSOCIATION_DATA_DRIVE"))));
    EXPECT_FALSE(array->hasAssociation("ASSOCIATION_DATA_DRIVE"));
    EXPECT_FALSE(array->receive(Common::shared_ptr<Core::DeviceAssociation>()));

    // The array let go of this association earlier, but the test's own pointer kept it together
    // with its drive, so it is not empty and is accepted again.
    EXPECT_TRUE(array->receive(first));
    array->removeAssociation("ASSOCIATION_DATA_DRIVE");
    EXPECT_FALSE(array->hasAssociation("ASSOCIATION_DATA_DRIVE"));
}

// On a device without operations a miss is an ordinary answer: an empty pointer, false, or a range
// whose begin equals its end.
TEST(DeviceLookups, MissingNamesAnswerEmpty)
{
    DevicePtr drive = makeDevice("DRIVE", "1");
    EXPECT_FALSE(drive->getOperation("OPERATION_X"));
    EXPECT_FALSE(drive->hasOperation("OPERATION_X"));
    EXPECT_FALSE(drive->getUnavailableOperationReason("OPERATION_X"));
    EXPECT_FALSE(drive->hasUnavailableOperationReason("OPERATION_X"));
    EXPECT_TRUE(drive->beginOperation() == drive->endOperation());
    EXPECT_TRUE(drive->beginUnavailableOperationReason() == drive->endUnavailableOperationReason());
}

TEST(DeviceEvents, BeforeReenumerateSubscribersOnly)
{
    class Counting : public Core::DeviceEventSubscriber {
    public:
        int calls = 0;
        virtual void receiveDeviceEvent(Common::shared_ptr<Core::Device>) { ++calls; }
    };
    Common::shared_ptr<Counting> subscriber(new Counting());
    // Other event names are refused with false, so a caller must check the answer to know that it
    // is subscribed.
    EXPECT_FALSE(Device::AddDeviceEventSubscriber("ATTR_VALUE_OTHER_EVENT", subscriber));
    EXPECT_TRUE(Device::AddDeviceEventSubscriber(
        Interface::VORNMod::Event::ATTR_VALUE_DEVICE_EVENT_TYPE_BEFORE_REENUMERATE, subscriber));
    EXPECT_TRUE(OnBeforeReenumerateEventPublisher->findSubscriber(subscriber));
}

TEST(ScriptedDiscover, PublishedChildrenCanChangeBetweenRuns)
{
    DevicePtr root = makeDevice("ROOT", "0");
    Common::shared_ptr<TestSupport::TestDiscoverOperation> discover(new TestSupport::TestDiscoverOperation());
    // The fields are type, id, attributes and state; the key given to setChildren is the string
    // form of the device that is to receive the children.
    TestSupport::ChildSpec one{"DRIVE", "1", {{"ATTR_NAME_MODEL", "M1"}}, "first"};
    TestSupport::ChildSpec two{"DRIVE", "2", {}, ""};
    TestSupport::ChildSpec other{"OTHER", "9", {}, ""};
    discover->setChildren("ROOT:0", {one, other});
    EXPECT_TRUE(static_cast<bool>(root->perform(discover)));
    EXPECT_EQ((std::vector<std::string>{"DRIVE:1", "OTHER:9"}), childIds(root));
    DevicePtr firstDrive = childAt(root, 0);
    EXPECT_EQ("M1", firstDrive->getValueFor("ATTR_NAME_MODEL"));

    one.attributes = {{"ATTR_NAME_MODEL", "M2"}};
    one.state = "second";
    discover->setChildren("ROOT:0", {one, two});
    root->perform(discover);
    // The second run no longer reports OTHER:9, yet it stays: publishing adds and updates children
    // but does not remove missing ones. DRIVE:1 keeps its place and DRIVE:2 goes to the end.
    EXPECT_EQ((std::vector<std::string>{"DRIVE:1", "OTHER:9", "DRIVE:2"}), childIds(root));
    EXPECT_EQ(firstDrive.get(), childAt(root, 0).get());
    EXPECT_EQ("M2", firstDrive->getValueFor("ATTR_NAME_MODEL"));
    EXPECT_EQ("second", asTestDevice(firstDrive)->state);
    EXPECT_EQ(2u, discover->runCount());
    EXPECT_FALSE(discover->runs()[0].hadContext);
}
