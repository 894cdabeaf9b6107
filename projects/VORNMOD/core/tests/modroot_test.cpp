/*
 * Exercises the root device of the device tree through the shared pointer it hands out for itself.
 * The tests cover its identity, its lifetime when several pointers and a child refer to it,
 * cloning, which operations reach it, and the text report it builds. Operations come in two ways:
 * handed straight to perform, or placed in the process-wide operation list for roots, which the
 * report test empties before and after use.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "device.h"
#include "modroot.h"
#include "scriptedoperation.h"
#include "vornmodnames.h"

namespace Names = Interface::VORNMod::OperationReturn;

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

// Skips the three characters of "MR:" and converts the rest, so "MR:12" gives 12. An id without
// digits there makes std::stoul throw, which fails the test.
unsigned int idNumber(const DevicePtr& root) { return static_cast<unsigned int>(std::stoul(root->toString().substr(3))); }

} // namespace

TEST(ModRoot, IdentityAttributesAndConsecutiveIds)
{
    DevicePtr first = (new Schema::ModRoot())->getDevicePtr();
    DevicePtr second = (new Schema::ModRoot())->getDevicePtr();
    EXPECT_EQ(first->toString().substr(0, 3), "MR:");
    // Compared relative to the first root, because roots created by earlier tests in the same
    // process also use up numbers.
    EXPECT_EQ(idNumber(second), idNumber(first) + 1);
    EXPECT_EQ(first->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID), first->toString());
    EXPECT_EQ(first->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE), "ATTR_VALUE_TYPE_MOD_ROOT");
    const std::string version = first->getValueFor(Interface::VORNMod::ModRoot::ATTR_NAME_VORNMOD_VERSION);
    // regex_match needs the whole text to fit: four dotted numbers, a space, then at least one
    // more character.
    EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+ .+"))) << version;
    EXPECT_FALSE(*first == *second);
    EXPECT_FALSE(first->hasParent());
}

TEST(ModRoot, SelfReferenceSharesOneCountAndIsNoHolder)
{
    Schema::ModRoot* root = new Schema::ModRoot();
    DevicePtr one = root->getDevicePtr();
    // A count of 1 shows that the root's reference to itself is not counted; if it were, dropping
    // the last outside pointer would never delete the root.
    EXPECT_EQ(one.use_count(), 1u);
    DevicePtr two = root->getDevicePtr();
    EXPECT_EQ(one.countBlock(), two.countBlock());
    EXPECT_EQ(two.use_count(), 2u);
    DevicePtr child = TestSupport::makeDevice("CTRL", "c");
    one->receive(child);
    // The child's link to its parent must use the same count block, since a second block for one
    // object would lead to a second deletion.
    EXPECT_EQ(child->pParent().countBlock(), one.countBlock());
    one.reset();
    EXPECT_EQ(two->toString(), root->toString());  // still alive
    two.reset();  // deleted here (AddressSanitizer reports a leak or a double free otherwise)
    // The child outlives its parent here, so the dying root has to detach it rather than leave a
    // dangling parent link.
    EXPECT_FALSE(child->hasParent());

    // A root never handed out frees its own count block.
    { Schema::ModRoot onStack; }
}

TEST(ModRoot, CloneHasSameIdAndOwnLife)
{
    DevicePtr root = (new Schema::ModRoot())->getDevicePtr();
    DevicePtr copy = root->clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), root.get());
    EXPECT_EQ(copy->toString(), root->toString());
    // Equality holds across two separate objects with the same id, while the first test shows that
    // roots with different ids are unequal.
    EXPECT_TRUE(*copy == *root);
    EXPECT_EQ(copy.use_count(), 1u);
    // Destroying the copy must leave the original's attributes readable.
    copy.reset();
    EXPECT_EQ(root->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE), "ATTR_VALUE_TYPE_MOD_ROOT");
}

TEST(ModRoot, DispatchReachesOnlyRootVisitors)
{
    DevicePtr root = (new Schema::ModRoot())->getDevicePtr();
    // Derives from the plain operation base and adds no way to visit a root, so perform has
    // nothing to dispatch to.
    class NotForRoot : public Core::DeviceOperation {
    public:
        NotForRoot() : Core::DeviceOperation(0u) {}
        virtual std::string nameImpl() const { return "OPERATION_NOT_FOR_ROOT"; }
        virtual EnType eTypeImpl() const { return READ; }
    };
    Core::OperationReturn result = root->perform(Common::shared_ptr<Core::DeviceOperation>(new NotForRoot()));
    EXPECT_EQ(result.getValueFor(Names::ATTR_NAME_STATUS), Names::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    // Even an operation that never ran yields a result naming the device it was meant for.
    EXPECT_EQ(result.getValueFor(Names::ATTR_NAME_UNIQUE_ID), root->toString());

    Common::shared_ptr<TestSupport::TestReadOperation> read(new TestSupport::TestReadOperation());
    result = root->perform(Common::shared_ptr<Core::DeviceOperation>(read));
    EXPECT_TRUE(result);
    EXPECT_EQ(read->runCount(), 1u);
}

TEST(ModRoot, OperationsReportListsControllersWithReadableNames)
{
    // The list is static and outlives a test, so leftovers from other tests would otherwise run on
    // this root.
    DeviceOperationRegistry<Schema::ModRoot>::sm_operations.clear();
    // The raw pointer gives access to DumpOperations; the shared pointer taken next owns the
    // object and must stay alive until the report is made.
    Schema::ModRoot* rootObject = new Schema::ModRoot();
    DevicePtr root = rootObject->getDevicePtr();
    Common::shared_ptr<TestSupport::TestDiscoverOperation> discover(new TestSupport::TestDiscoverOperation());
    DeviceOperationRegistry<Schema::ModRoot>::sm_operations.push_back(Common::shared_ptr<Core::DeviceOperation>(discover));
    TestSupport::ChildSpec controller;
    controller.type = "ATTR_VALUE_TYPE_ARRAY_CONTROLLER";
    controller.id = "1";
    controller.attributes = {{"ATTR_NAME_MARKETING_NAME", "Array <P1>"}, {"ATTR_NAME_SLOT", "3"}};
    // The script is keyed by the root's id, which differs from run to run. Nothing here starts a
    // re-enumeration, so the controller can reach the report only if DumpOperations runs the
    // discovery itself.
    discover->setChildren(root->toString(), {controller});
    // The kinds the report lists are the modules' own.
    Schema::ModRoot::AddDumpSection({"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", false, "ATTR_NAME_MARKETING_NAME", "ATTR_NAME_SLOT"});

    const std::string report = rootObject->DumpOperations();
    // Position 0 means the report begins with this text, not merely contains it.
    EXPECT_EQ(report.find("Date captured: "), 0u);
    EXPECT_NE(report.find("RUZAVIZ Version: "), std::string::npos);
    EXPECT_NE(report.find("Controller:    Array &lt;P1&gt;\tSlot:3\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Controller Attributes\n"), std::string::npos);
    // The attribute name ATTR_NAME_MARKETING_NAME appears as "Marketing Name", and the angle
    // brackets in its value are escaped.
    EXPECT_NE(report.find("Marketing Name: Array &lt;P1&gt;"), std::string::npos) << report;
    EXPECT_NE(report.find("\tUnsupported Operations\n"), std::string::npos);
    DeviceOperationRegistry<Schema::ModRoot>::sm_operations.clear();
}
