// The subtree re-enumeration: the logical predicate's answers per device
// type, the list rule, the physical form's failures, and the tree.
#include <gtest/gtest.h>

#include <string>

#include "arraycontrollernames.h"
#include "arraynames.h"
#include "capability.h"
#include "logicaldrivenames.h"
#include "modroot.h"
#include "deviceoperationregistry.h"
#include "physicaldrivenames.h"
#include "scriptedoperation.h"
#include "storageenclosurenames.h"
#include "testdevice.h"
#include "vornmodnames.h"
#include "writestoragereenumerate.h"

namespace Dev = Interface::StorageMod::Device;
namespace Status = Interface::VORNMod::OperationReturn;
using Operations::LogicalReenumeratePredicate;

// The predicate steers a re-enumeration so that it walks from the controller through arrays and
// logical drives and leaves the physical side alone.
TEST(StorageReenumerate, LogicalPredicateLimitsThePassesToTheLogicalSide)
{
    struct Row {
        const char* type;
        bool discoverArrays, discoverOther, children, writes, removeStale;
    };
    // On a controller only the array discovery may run, and stale children are kept: its
    // enclosures are not discovered in this pass, so their absence from the results says nothing
    // about whether they still exist. Arrays and logical drives get every pass, physical drives
    // and enclosures neither discovery nor write registration.
    const Row rows[] = {
        {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, true, false, true, true, false},
        {Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY, true, true, true, true, true},
        {Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE, true, true, true, true, true},
        {Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, false, false, false, false, false},
        {Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, false, false, false, false, false},
    };
    const LogicalReenumeratePredicate predicate;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Common::shared_ptr<Core::Device> device = TestSupport::makeDevice(row.type, "1");
        // Two discovery names are tried because the controller row tells them apart: it allows the
        // array discovery and refuses the enclosure one.
        EXPECT_EQ(predicate.canPerformDiscoverFor(device, "OPERATION_DISCOVER_ARRAYS"), row.discoverArrays);
        EXPECT_EQ(predicate.canPerformDiscoverFor(device, "OPERATION_DISCOVER_STORAGE_ENCLOSURES"), row.discoverOther);
        EXPECT_EQ(predicate.canReenumerateChildrenFor(device, false), row.children);
        EXPECT_EQ(predicate.canRegisterWriteOperationsFor(device, "OPERATION_WRITE_X"), row.writes);
        EXPECT_EQ(predicate.canRemoveStaleChildrenFor(device), row.removeStale);
        // Reads and associations are allowed for all five types, so attributes and links are
        // refreshed even where discovery is barred.
        EXPECT_TRUE(predicate.canPerformReadFor(device, "OPERATION_READ_X"));
        EXPECT_TRUE(predicate.canPerformAssociateFor(device, "OPERATION_ASSOCIATE_X"));
        EXPECT_FALSE(predicate.deferWriteOperationRegistration());
    }
}

TEST(StorageReenumerate, ListIsOkOnlyWhenEveryResultSucceeded)
{
    // A list without results counts as a success, since nothing in it failed.
    Common::list<Core::OperationReturn> results;
    EXPECT_TRUE(Operations::isListOK(results));
    results.push_back(Core::OperationReturn(Status::ATTR_VALUE_STATUS_SUCCESS));
    EXPECT_TRUE(Operations::isListOK(results));
    // The failure is followed by a success, so a check that looked only at the last result would
    // wrongly pass.
    results.push_back(Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE));
    results.push_back(Core::OperationReturn(Status::ATTR_VALUE_STATUS_SUCCESS));
    EXPECT_FALSE(Operations::isListOK(results));
}

// A controller without children and without anything found by discovery is no error: the rebuild
// has no enclosure to work on and reports success.
TEST(StorageReenumerate, PhysicalRebuildWithNothingToDiscoverSucceeds)
{
    Common::shared_ptr<Core::Device> controller = TestSupport::makeDevice(
        Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "1");
    EXPECT_TRUE(Operations::WriteStorageReenumerate::rebuild(
        controller, Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE,
        "OPERATION_DISCOVER_STORAGE_ENCLOSURES"));
}

TEST(StorageReenumerate, TheTreeOffersLogicalAndPhysicalOnlyOnAController)
{
    Operations::WriteStorageReenumerate op;
    // The array round comes first and the controller round second; the same operation object
    // serves both, so the tree has to depend on the device passed in.
    for (int onController = 0; onController < 2; ++onController) {
        Common::shared_ptr<Core::Device> device = TestSupport::makeDevice(
            onController ? Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER
                         : Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY,
            "1");
        Common::shared_ptr<Core::Capability> tree = op.getCapabilityPtr(device);
        ASSERT_EQ(tree->size(), 1u);
        const Common::shared_ptr<Core::Capability> cls = *tree->beginChild();
        // A controller offers the default, logical and physical forms, any other place in this
        // test just the default.
        EXPECT_EQ(cls->size(), onController ? 3u : 1u);
        // The default form has to come first and carries the default mark, but no current mark, as
        // the type is chosen per request and is not a state of the device.
        const Common::shared_ptr<Core::Capability> first = *cls->beginChild();
        EXPECT_EQ(first->getValueFor(Dev::ATTR_NAME_REENUMERATE_TYPE), Dev::ATTR_VALUE_REENUMERATE_TYPE_DEFAULT);
        EXPECT_TRUE(first->hasAttribute("ATTR_NAME_DEFAULT_VALUE"));
        EXPECT_FALSE(first->hasAttribute("ATTR_NAME_CURRENT_VALUE"));
    }
}

// The physical form refreshes the controller, then discovers its enclosures
// and re-enumerates each; a failed step fails the whole without saying which.
TEST(StorageReenumerate, PhysicalFormFailsWhenTheRefreshOrTheEnclosureDiscoveryFails)
{
    const std::string CONTROLLER = Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER;
    const std::string ENCLOSURE = Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE;
    struct Case {
        const char* label;
        bool refreshFails, discoveryFails;
        bool ok;
        // How often the enclosure's read is expected to run; this tells whether the re-enumeration
        // got as far as the enclosure.
        unsigned int enclosureReads;
    };
    // The two failures act differently. A failed refresh is remembered while the enclosures are
    // still rebuilt, giving one enclosure read and an overall failure. A failed discovery ends the
    // rebuild before any enclosure is read, giving none.
    const Case cases[] = {
        {"every step succeeds", false, false, true, 1},
        {"enclosure discovery fails: no enclosure is re-enumerated", false, true, false, 0},
        {"controller refresh fails: the rebuild still runs", true, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The registered operations are kept in a static list, so those of the previous case have
        // to go before new ones are added.
        TestSupport::clearRegisteredOperations();
        Core::RegisteredOperationList& ops = DeviceOperationRegistry<TestSupport::TestDevice>::sm_operations;
        // The pointer is shared with the registry, which lets the test read the run count after
        // the operation has finished.
        Common::shared_ptr<TestSupport::TestReadOperation> controllerRead(
            new TestSupport::TestReadOperation("OPERATION_TEST_CONTROLLER_READ"));
        // Each scripted operation refuses the other device type, so its run count speaks for one
        // kind of device only.
        controllerRead->refuseTypes({ENCLOSURE}, "ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE");
        if (c.refreshFails)
            controllerRead->setStatus(Status::ATTR_VALUE_STATUS_FAILURE);
        Common::shared_ptr<TestSupport::TestReadOperation> enclosureRead(
            new TestSupport::TestReadOperation("OPERATION_TEST_ENCLOSURE_READ"));
        enclosureRead->refuseTypes({CONTROLLER}, "ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE");
        Common::shared_ptr<TestSupport::TestDiscoverOperation> discover(
            new TestSupport::TestDiscoverOperation("OPERATION_DISCOVER_STORAGE_ENCLOSURES"));
        // Keeps the discovery from running again on the enclosure while that is re-enumerated,
        // which would spoil the expected count of one.
        discover->refuseTypes({ENCLOSURE}, "ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE");
        TestSupport::ChildSpec enclosureSpec;
        enclosureSpec.type = ENCLOSURE;
        enclosureSpec.id = "e1";
        // The scripted children are keyed by type and id, so ":c1" has to match the id given to
        // the controller below.
        discover->setChildren(CONTROLLER + ":c1", {enclosureSpec});
        if (c.discoveryFails)
            discover->setStatus(Status::ATTR_VALUE_STATUS_FAILURE);
        ops.push_back(controllerRead);
        ops.push_back(enclosureRead);
        ops.push_back(discover);

        // The operation finds the controller's own pointer through its parent.
        Common::shared_ptr<Core::Device> root = (new Schema::ModRoot())->getDevicePtr();
        root->receive(TestSupport::makeDevice(CONTROLLER, "c1"));
        // Taken back from the root, because the parent may hold another object than the one it was
        // given.
        Common::shared_ptr<Core::Device> controller = *root->beginChild();
        // The enclosure is already present and equals the one discovery reports. When discovery
        // fails, zero enclosure reads therefore mean that it was skipped, not that there was none.
        controller->receive(TestSupport::makeDevice(ENCLOSURE, "e1"));
        Operations::WriteStorageReenumerate op;
        op.SetArgument(Core::DeviceOperation::Argument(
            Core::DeviceOperation::ACTION_ABSOLUTE,
            Core::DeviceOperation::ArgumentValue(Dev::ATTR_NAME_REENUMERATE_TYPE,
                                                 Core::AttributeValue(std::string(Dev::ATTR_VALUE_REENUMERATE_TYPE_PHYSICAL)))));
        const Core::OperationReturn result = op.visit(*controller);
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS),
                  c.ok ? Status::ATTR_VALUE_STATUS_SUCCESS : Status::ATTR_VALUE_STATUS_FAILURE);
        EXPECT_EQ(controllerRead->runCount(), 1u) << "the controller refresh runs first in every case";
        // One discovery in every case, including the one where the refresh has failed before it.
        EXPECT_EQ(discover->runCount(), 1u);
        EXPECT_EQ(enclosureRead->runCount(), c.enclosureReads);
    }
    // Leaves the static list empty for whichever test runs next in this process.
    TestSupport::clearRegisteredOperations();
}
