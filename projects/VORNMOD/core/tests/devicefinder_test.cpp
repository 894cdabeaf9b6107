/*
 * Runs searches over a small device tree and checks which devices come back and in which order.
 * The fixture builds the tree anew for each test, and a test then marks a device stale, adds an
 * association or installs a filter before it searches. A search either returns the first match or
 * appends its matches to a list given by the caller, and it starts with the start device itself.
 * Criteria are added to a finder before the search runs. The last test leaves the tree aside and
 * sorts loose devices by a numeric attribute.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deleteddevicefinder.h"
#include "device.h"
#include "deviceassociationoperation.h"
#include "devicefinder.h"
#include "modroot.h"
#include "scriptedoperation.h"
#include "sort.h"
#include "sortpredicate.h"
#include "testdevice.h"
#include "vornmodnames.h"

using Core::DeletedDeviceFinder;
using Core::Device;
using Core::DeviceFinder;
using TestSupport::asTestDevice;
using TestSupport::makeDevice;

namespace {

typedef Common::shared_ptr<Device> DevicePtr;
typedef Common::list<DevicePtr> DeviceList;

using TestSupport::ids;

// Wraps the value as text, so a test that needs a numeric value has to build its Core::Attribute
// directly.
Core::Attribute attribute(const std::string& name, const std::string& text)
{
    return Core::Attribute(name, Core::AttributeValue(text));
}

// root -> A:a1 (N=5) -> B:b1 (N=05)
//                    -> B:b2 (N=5)
//      -> A:a2       -> B:b3
class Finders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The raw ModRoot pointer is not kept, so the shared pointer from getDevicePtr is the
        // handle through which the tests hold the root.
        root = (new Schema::ModRoot())->getDevicePtr();
        a1 = makeDevice("A", "a1");
        a2 = makeDevice("A", "a2");
        b1 = makeDevice("B", "b1");
        b2 = makeDevice("B", "b2");
        b3 = makeDevice("B", "b3");
        // Lower-case receive adds a child device, while Receive further down adds an attribute.
        // The order of these calls is the order of the children, and the expected lists depend on
        // it.
        root->receive(a1);
        root->receive(a2);
        a1->receive(b1);
        a1->receive(b2);
        a2->receive(b3);
        // "5" and "05" are equal as numbers but differ as texts, which lets the tests tell the two
        // kinds of comparison apart. The root, a2 and b3 get no N at all.
        a1->Receive(attribute("N", "5"));
        b1->Receive(attribute("N", "05"));
        b2->Receive(attribute("N", "5"));
    }
    void TearDown() override { root.reset(); }

    DevicePtr root, a1, a2, b1, b2, b3;
};

} // namespace

TEST_F(Finders, WithoutCriteriaEveryValidDeviceMatchesInPreOrder)
{
    DeviceFinder finder(root);
    EXPECT_EQ(finder.find(DeviceFinder::DIRECTION_DOWN).get(), root.get());
    DeviceList found;
    finder.find(found, DeviceFinder::DIRECTION_DOWN);
    EXPECT_EQ(ids(found), (std::vector<std::string>{root->toString(), "A:a1", "B:b1", "B:b2", "A:a2", "B:b3"}));
    // A second search appends again.
    finder.find(found, DeviceFinder::DIRECTION_DOWN);
    // The list is not cleared by the search: 6 devices from the first call and 6 from the second
    // make 12.
    EXPECT_EQ(found.size(), 12u);
    // Any other direction examines the start device only.
    DeviceList only;
    // a1 has the children b1 and b2, so their absence from the result shows that there was no
    // descent.
    DeviceFinder(a1).find(only, static_cast<DeviceFinder::EnDirection>(0));
    EXPECT_EQ(ids(only), std::vector<std::string>{"A:a1"});
}

TEST_F(Finders, AttributeTextsCompareExactly)
{
    DeviceFinder finder(root);
    finder.AddAttribute(attribute("N", "7"));
    // If both criteria were kept, no device could match, because N would have to be 7 and 5 at
    // once. With 7 replaced, a1 and b2 match, and b1 stays out because its text is "05".
    finder.AddAttribute(attribute("N", "5"));  // replaces 7
    DeviceList found;
    finder.find(found, DeviceFinder::DIRECTION_DOWN);
    EXPECT_EQ(ids(found), (std::vector<std::string>{"A:a1", "B:b2"}));

    DeviceFinder empty(root);
    empty.AddAttribute(attribute("N", ""));  // a missing attribute never matches
    EXPECT_FALSE(empty.find(DeviceFinder::DIRECTION_DOWN));

    DeviceFinder number(root);
    // The criterion holds the unsigned number 5 while the devices hold the text "5", and they
    // still match, so the value's type does not count. Both a1 and b2 qualify, and a1 is returned
    // because it comes first in the walk.
    number.AddAttribute(Core::Attribute("N", Core::AttributeValue(static_cast<unsigned int>(5))));
    EXPECT_EQ(number.find(DeviceFinder::DIRECTION_DOWN).get(), a1.get());
}

TEST_F(Finders, UpwardSearchReachesTheRoot)
{
    DeviceFinder finder(b3);
    // The path from b3 is b3, a2, root, so the match lies two steps up.
    finder.AddAttribute(attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                  Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT));
    EXPECT_EQ(finder.find(DeviceFinder::DIRECTION_UP).get(), root.get());
    EXPECT_EQ(Core::DeviceAssociationOperation::findRoot(b3).get(), root.get());

    DeviceFinder all(b2);
    DeviceList found;
    all.find(found, DeviceFinder::DIRECTION_UP);
    // The nearest device comes first. The sibling b1 and the other branch under a2 are not on the
    // path and do not appear.
    EXPECT_EQ(ids(found), (std::vector<std::string>{"B:b2", "A:a1", root->toString()}));
}

// The upward shortcut finds what the finder's own walk finds, the same
// shared pointer (one count), from every device, with and without a stale
// device on the way.
TEST_F(Finders, TheUpwardShortcutFindsWhatTheFinderFinds)
{
    // These pairs give matches at the start device, at a parent and at the root, and also misses.
    // From b1, for example, N=5 passes over b1 itself with its "05" and matches a1.
    const std::vector<std::pair<std::string, std::string> > criteria = {
        {Interface::VORNMod::Device::ATTR_NAME_TYPE, Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT},
        {Interface::VORNMod::Device::ATTR_NAME_TYPE, "A"},
        {Interface::VORNMod::Device::ATTR_NAME_TYPE, "B"},
        {"N", "5"},
        {"N", "05"},
        {"N", "missing"},
    };
    // 2 stale states, 6 start devices and 6 criteria give 72 comparisons of the two searches.
    for (bool stale : {false, true}) {
        asTestDevice(a1)->setStale(stale);
        for (const DevicePtr& start : {root, a1, a2, b1, b2, b3}) {
            for (const auto& criterion : criteria) {
                DeviceFinder finder(start);
                finder.AddAttribute(attribute(criterion.first, criterion.second));
                const DevicePtr walked = finder.find(DeviceFinder::DIRECTION_UP);
                const DevicePtr shortcut = DeviceFinder::findUp(start, criterion.first, criterion.second);
                SCOPED_TRACE(start->toString() + " " + criterion.first + "=" + criterion.second +
                             (stale ? " (a1 stale)" : ""));
                EXPECT_EQ(shortcut.get(), walked.get());
                if (walked) {
                    // Equal raw pointers are not enough: two separate counts over one object would
                    // each destroy it when they reach zero. An empty result has no count worth
                    // comparing, hence the condition.
                    EXPECT_EQ(shortcut.countBlock(), walked.countBlock());
                }
            }
        }
    }
    // An empty start pointer gives an empty result.
    EXPECT_FALSE(DeviceFinder::findUp(DevicePtr(), Interface::VORNMod::Device::ATTR_NAME_TYPE, "A"));
}

TEST_F(Finders, StaleSubtreesAreSkippedExceptByTheDeletedDeviceFinder)
{
    asTestDevice(a1)->setStale(true);
    DeviceFinder finder(root);
    finder.AddAttribute(attribute("N", "5"));
    DeviceList found;
    finder.find(found, DeviceFinder::DIRECTION_DOWN);
    EXPECT_TRUE(found.empty());  // b2 is hidden below stale a1
    EXPECT_FALSE(finder.find(DeviceFinder::DIRECTION_DOWN));

    // The stale check covers the start device too. This finder has no criteria, so staleness is
    // all that can make it return nothing.
    DeviceFinder fromStale(a1);
    EXPECT_FALSE(fromStale.find(DeviceFinder::DIRECTION_DOWN));

    DeletedDeviceFinder deleted(a1);
    deleted.AddAttribute(attribute("N", "5"));
    // The list is still empty from the search above, so what it holds afterwards comes from this
    // finder alone. Criteria still apply to it: b1 with "05" is left out.
    deleted.find(found, DeviceFinder::DIRECTION_DOWN);
    EXPECT_EQ(ids(found), (std::vector<std::string>{"A:a1", "B:b2"}));
    // Its first-match search is the ordinary one.
    EXPECT_FALSE(deleted.find(DeviceFinder::DIRECTION_DOWN));
}

TEST_F(Finders, OperationAssociationAndFilterCriteria)
{
    // The association is stored at b3 and leads to a1. In the walk a1 comes before b3, so getting
    // b3 back shows that the holder matches and not the device it leads to.
    Core::DeviceAssociationOperation::AddAssociationFor("ASSOCIATION_X", b3, a1);
    DeviceFinder byAssociation(root);
    byAssociation.AddAssociation("ASSOCIATION_X");
    EXPECT_EQ(byAssociation.find(DeviceFinder::DIRECTION_DOWN).get(), b3.get());

    DeviceFinder byFilter(root);
    // The filter turns down the root and both A devices, which leaves b1 as the first allowed
    // device in pre-order.
    byFilter.AddFilter(Common::shared_ptr<Core::Filter>(
        new TestSupport::ScriptedFilter({"A", Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT}, "NO", "")));
    EXPECT_EQ(byFilter.find(DeviceFinder::DIRECTION_DOWN).get(), b1.get());

    DeviceFinder byOperation(root);
    byOperation.AddOperation("OPERATION_NOT_OFFERED");
    EXPECT_FALSE(byOperation.find(DeviceFinder::DIRECTION_DOWN));
}

namespace {

// Allows every device, and takes b1 out of the tree when asked about it:
// a verdict that changes the children of the device being walked.
class RemovingFilter : public Core::Filter {
public:
    explicit RemovingFilter(DevicePtr parent, DevicePtr removed) : m_parent(parent), m_removed(removed) {}
    // The method is const but changes the tree through the shared pointers it holds. The copy in
    // m_removed also keeps b1 alive after its parent has let go of it.
    Core::FilterReturn applyImpl(DevicePtr device) const override
    {
        if (device == m_removed)
            m_parent->clear(m_removed);
        return Core::FilterReturn();
    }

private:
    DevicePtr m_parent;
    DevicePtr m_removed;
};

} // namespace

TEST_F(Finders, AFilterThatChangesTheTreeDoesNotDerailTheWalk)
{
    DeviceFinder finder(root);
    finder.AddFilter(Common::shared_ptr<Core::Filter>(new RemovingFilter(a1, b1)));
    DeviceList found;
    finder.find(found, DeviceFinder::DIRECTION_DOWN);
    // b1 is listed because it was allowed before the walk moved on, and b2 must not be skipped
    // although its neighbour vanished from the child list during the walk.
    EXPECT_EQ(ids(found), (std::vector<std::string>{root->toString(), "A:a1", "B:b1", "B:b2", "A:a2", "B:b3"}));
    EXPECT_FALSE(b1->hasParent());
}

TEST(SortPredicate, ComparesNumbersNotTexts)
{
    DeviceList devices;
    for (const char* n : {"10", "2", "33"}) {
        DevicePtr d = makeDevice("D", n);
        // As texts the order would be 10, 2, 33, and as numbers it is 2, 10, 33, so both expected
        // results below can come from a numeric comparison alone.
        d->Receive(Core::Attribute("ATTR_NAME_DEVICE_NUMBER", Core::AttributeValue(std::string(n))));
        devices.push_back(d);
    }
    // The second constructor argument selects the direction: 1 sorts from high to low, 0 from low
    // to high.
    Common::sort(devices.begin(), devices.end(), Core::SortPredicate<unsigned short>("ATTR_NAME_DEVICE_NUMBER", 1));
    EXPECT_EQ(ids(devices), (std::vector<std::string>{"D:33", "D:10", "D:2"}));
    Common::sort(devices.begin(), devices.end(),
                 Core::SortPredicate<unsigned long long>("ATTR_NAME_DEVICE_NUMBER", 0));
    EXPECT_EQ(ids(devices), (std::vector<std::string>{"D:2", "D:10", "D:33"}));
}
