// The subtree re-enumeration: the logical predicate's answers per device
// type, the list rule, the rebuild without enclosures, and the tree.
#include <gtest/gtest.h>

#include <string>

#include "arraycontrollernames.h"
#include "arraynames.h"
#include "capability.h"
#include "logicaldrivenames.h"
#include "physicaldrivenames.h"
#include "storageenclosurenames.h"
#include "testdevice.h"
#include "vornmodnames.h"
#include "writestoragereenumerate.h"

namespace Dev = Interface::StorageMod::Device;
namespace Status = Interface::VORNMod::OperationReturn;
using Operations::LogicalReenumeratePredicate;

TEST(StorageReenumerate, LogicalPredicateLimitsThePassesToTheLogicalSide)
{
    struct Row {
        const char* type;
        bool discoverArrays, discoverOther, children, writes, removeStale;
    };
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
        EXPECT_EQ(predicate.canPerformDiscoverFor(device, "OPERATION_DISCOVER_ARRAYS"), row.discoverArrays);
        EXPECT_EQ(predicate.canPerformDiscoverFor(device, "OPERATION_DISCOVER_STORAGE_ENCLOSURES"), row.discoverOther);
        EXPECT_EQ(predicate.canReenumerateChildrenFor(device, false), row.children);
        EXPECT_EQ(predicate.canRegisterWriteOperationsFor(device, "OPERATION_WRITE_X"), row.writes);
        EXPECT_EQ(predicate.canRemoveStaleChildrenFor(device), row.removeStale);
        EXPECT_TRUE(predicate.canPerformReadFor(device, "OPERATION_READ_X"));
        EXPECT_TRUE(predicate.canPerformAssociateFor(device, "OPERATION_ASSOCIATE_X"));
        EXPECT_FALSE(predicate.deferWriteOperationRegistration());
    }
}

TEST(StorageReenumerate, ListIsOkOnlyWhenEveryResultSucceeded)
{
    Common::list<Core::OperationReturn> results;
    EXPECT_TRUE(Operations::isListOK(results));
    results.push_back(Core::OperationReturn(Status::ATTR_VALUE_STATUS_SUCCESS));
    EXPECT_TRUE(Operations::isListOK(results));
    results.push_back(Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE));
    results.push_back(Core::OperationReturn(Status::ATTR_VALUE_STATUS_SUCCESS));
    EXPECT_FALSE(Operations::isListOK(results));
}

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
    for (int onController = 0; onController < 2; ++onController) {
        Common::shared_ptr<Core::Device> device = TestSupport::makeDevice(
            onController ? Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER
                         : Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY,
            "1");
        Common::shared_ptr<Core::Capability> tree = op.getCapabilityPtr(device);
        ASSERT_EQ(tree->size(), 1u);
        const Common::shared_ptr<Core::Capability> cls = *tree->beginChild();
        EXPECT_EQ(cls->size(), onController ? 3u : 1u);
        const Common::shared_ptr<Core::Capability> first = *cls->beginChild();
        EXPECT_EQ(first->getValueFor(Dev::ATTR_NAME_REENUMERATE_TYPE), Dev::ATTR_VALUE_REENUMERATE_TYPE_DEFAULT);
        EXPECT_TRUE(first->hasAttribute("ATTR_NAME_DEFAULT_VALUE"));
        EXPECT_FALSE(first->hasAttribute("ATTR_NAME_CURRENT_VALUE"));
    }
}
