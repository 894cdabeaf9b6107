/*
 * Checks what initializing the storage module leaves in process-wide state: the operation registry
 * tables, the root type's operation list and the descriptions of SCSI statuses. The tests call
 * InitializeModule themselves, so each can run alone, and repeated calls must add nothing. The
 * first test compares table counts around the calls, the second activates a declared operation by
 * name and performs it on a root device, and the third compares status descriptions for made-up
 * command answers. What one test registers stays in place for those that follow it in the same
 * process.
 */
#include <gtest/gtest.h>

#include <string>

#include "arraycontrollernames.h"
#include "device.h"
#include "deviceoperationregistry.h"
#include "modroot.h"
#include "operationregistrytables.h"
#include "operationreturnnames.h"
#include "scsistatus.h"
#include "storagemodinterface.h"
#include "vornmodnames.h"
#include "writeallowedcontrollerdiscovery.h"

namespace Root = Interface::StorageMod::ModRoot;
namespace Status = Interface::VORNMod::OperationReturn;
using Operations::WriteAllowedControllerDiscovery;

namespace {

const std::string ROOT_TYPE = Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT;
const std::string ALLOW_DENY = Root::OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY;
const std::string DISCOVER_CONTROLLERS = Root::OPERATION_DISCOVER_ARRAY_CONTROLLERS;

// Returns the live static list by reference, so later registrations show up in it and its address
// can be compared with the one held by the registry.
Core::RegisteredOperationList& rootOperations()
{
    return DeviceOperationRegistry<Schema::ModRoot>::sm_operations;
}

// Counts instead of merely searching, so that a double registration is noticed. Null entries are
// skipped before their name is read.
unsigned int countNamed(const Core::RegisteredOperationList& operations, const std::string& name)
{
    unsigned int n = 0;
    for (Core::RegisteredOperationList::const_iterator it = operations.begin(); it != operations.end(); ++it)
        n += (*it && (*it)->name() == name) ? 1u : 0u;
    return n;
}

} // namespace

// The tables are process-wide: this test runs first in its binary (and
// alone under CTest), before anything was registered or activated.
TEST(StorageModInitializeModule, DeclaresTheAllowDenyOperationOnTheRootOnce)
{
    Core::OperationRegistryTables& tables = Core::OperationRegistryTables::instance();
    // -1 means the type is not registered yet. The test stops here otherwise, because the counts
    // below describe a first initialization.
    ASSERT_EQ(FindSchemaTypeInRegistry(ROOT_TYPE.c_str()), -1);
    const unsigned int pairsBefore = tables.dependencyCount();

    Interface::StorageMod::InitializeModule();
    // Compares addresses: the registry must point at the root class's own list, not at another
    // list with equal contents.
    EXPECT_EQ(tables.operationsFor(ROOT_TYPE), &rootOperations());
    // The root's two rows and those of the device classes below it.
    const unsigned int pairs = tables.dependencyCount();
    // A lower bound, so device classes can gain or lose rows of their own without breaking this
    // test.
    EXPECT_GE(pairs, pairsBefore + 2);
    EXPECT_EQ(countNamed(rootOperations(), ALLOW_DENY), 0u) << "declared only: the client activates it";
    // The controller discovery and then the adapter discovery are active at
    // once, first in the root's list.
    ASSERT_EQ(rootOperations().size(), 2u);
    EXPECT_EQ((*rootOperations().begin())->name(), DISCOVER_CONTROLLERS);
    // The size assertion above stops the test on a shorter list, which keeps both this step to the
    // second entry and the read of the first one valid.
    EXPECT_EQ((*++rootOperations().begin())->name(), "OPERATION_DISCOVER_HOST_BUS_ADAPTERS");

    // Taken after the first call as the baseline for the second, which must leave the three counts
    // unchanged.
    const unsigned int types = tables.typeCount();
    const unsigned int creators = tables.creatorCount();
    Interface::StorageMod::InitializeModule();
    EXPECT_EQ(tables.typeCount(), types);
    EXPECT_EQ(tables.dependencyCount(), pairs);
    EXPECT_EQ(tables.creatorCount(), creators);
    EXPECT_EQ(countNamed(rootOperations(), ALLOW_DENY), 0u);
    EXPECT_EQ(countNamed(rootOperations(), DISCOVER_CONTROLLERS), 1u);
}

TEST(StorageModInitializeModule, ActivatedByNameTheRootOffersAndRunsIt)
{
    Interface::StorageMod::InitializeModule();
    Core::Device::RegisterOperation(ROOT_TYPE, ALLOW_DENY);
    // Repeated on purpose: activating the same name twice must still leave one entry in the list.
    Core::Device::RegisterOperation(ROOT_TYPE, ALLOW_DENY);
    ASSERT_EQ(countNamed(rootOperations(), ALLOW_DENY), 1u);

    Common::shared_ptr<Core::Device> root = (new Schema::ModRoot())->getDevicePtr();
    root->RefreshOperations();
    ASSERT_TRUE(root->hasOperation(ALLOW_DENY));
    Common::shared_ptr<Core::DeviceOperation> op = root->getOperation(ALLOW_DENY);
    // Stops the test on an empty pointer, since the lines below dereference it.
    ASSERT_TRUE(op);
    EXPECT_EQ(op->eType(), Core::DeviceOperation::WRITE);
    EXPECT_EQ(static_cast<unsigned int>(op->typeModifier()), 7u);

    const std::string name = Interface::StorageMod::ArrayController::ATTR_VALUE_CONTROLLER_NAME_MODEL_235;
    // The operation takes two arguments, the mask type and the controller name it applies to.
    op->SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(Root::ATTR_NAME_MASK_TYPE,
                                             Core::AttributeValue(Root::ATTR_VALUE_MASK_TYPE_ENABLED))));
    op->SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_NAME,
                                             Core::AttributeValue(name))));
    EXPECT_EQ(root->perform(op).getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_SUCCESS);
    // The result is read through a static query, not from the root device. The second model, which
    // was not named in the arguments, must stay disabled.
    EXPECT_TRUE(WriteAllowedControllerDiscovery::isControllerEnabled(name));
    EXPECT_FALSE(WriteAllowedControllerDiscovery::isControllerEnabled(
        Interface::StorageMod::ArrayController::ATTR_VALUE_CONTROLLER_NAME_MODEL_236));
}

namespace {

// A command's answer as the command layer records it.
class Answer : public SCSIStatus {
public:
    Answer(unsigned short commandStatus, unsigned char scsiStatus, unsigned char senseKey, unsigned char asc,
           unsigned char ascq)
    {
        ResetStatus();
        // Fixed-format sense data: 0x70 is the response code, the sense key is in byte 2, and the
        // additional codes are in bytes 12 and 13. Byte 7 holds the length that follows it, 10,
        // which makes 8 + 10 = 18 bytes.
        unsigned char sense[18] = {0x70, 0, senseKey, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq, 0, 0, 0, 0};
        SetAnswer(commandStatus, scsiStatus, sense, sizeof(sense));
    }
};

} // namespace

TEST(StorageModInitializeModule, DescribesInvalidFieldsOfCommandStatus00FFOnly)
{
    // Copied into a string while the temporary answer still exists, to be compared after
    // initialization. 0x01FF has the same low byte as 0x00FF, so it shows that the whole 16-bit
    // command status must match.
    const std::string otherBefore = Answer(0x0004, 0x02, 0x05, 0x24, 0x00).statusDescription();
    const std::string wideBefore = Answer(0x01FF, 0x02, 0x05, 0x24, 0x00).statusDescription();
    Interface::StorageMod::InitializeModule();
    Interface::StorageMod::InitializeModule();

    namespace Names = Interface::StorageMod::OperationReturn;
    // Samples both ends and the middle of the qualifier's range, as the description must not
    // depend on it. The int cast makes a failure print a number instead of a character.
    for (unsigned char ascq : {0x00, 0x01, 0x7F, 0xFF}) {
        EXPECT_STREQ(Answer(0x00FF, 0x02, 0x05, 0x24, ascq).statusDescription(),
                     Names::ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB)
            << int(ascq);
        EXPECT_STREQ(Answer(0x00FF, 0x02, 0x05, 0x26, ascq).statusDescription(),
                     Names::ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST)
            << int(ascq);
    }
    EXPECT_EQ(Answer(0x0004, 0x02, 0x05, 0x24, 0x00).statusDescription(), otherBefore);
    EXPECT_EQ(Answer(0x01FF, 0x02, 0x05, 0x24, 0x00).statusDescription(), wideBefore);
    // Near misses: code 0x25 lies between the two described codes, and the next check keeps 0x24
    // but changes the sense key from 5 to 4. Neither may get the new text.
    EXPECT_STRNE(Answer(0x00FF, 0x02, 0x05, 0x25, 0x00).statusDescription(),
                 Names::ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB);
    EXPECT_STRNE(Answer(0x00FF, 0x02, 0x04, 0x24, 0x00).statusDescription(),
                 Names::ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB);
}
