/*
 * Checks what InitializeModule leaves behind in the process-wide registry, and that the table
 * reported by RegistrationTable matches a written-out copy. The tests cover repeated
 * initialisation, activating a declared operation by name and running it on a root, the two added
 * status texts, and the order of the flagged operations. Registry, class-wide lists and status
 * texts outlive a single test. Apart from the first test, which needs an untouched registry, the
 * tests call InitializeModule themselves and tolerate what earlier ones have left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "arraycontrollernames.h"
#include "device.h"
#include "deviceoperationregistry.h"
#include "modroot.h"
#include "operationregistrytables.h"
#include "operationreturnnames.h"
#include "answeredstatus.h"
#include "storagemodinterface.h"
#include "vornmodnames.h"
#include "writeallowedcontrollerdiscovery.h"

namespace Root = Interface::StorageMod::ModRoot;
namespace Status = Interface::VORNMod::OperationReturn;
using Operations::WriteAllowedControllerDiscovery;

namespace {

// The root's type name comes from the core module's names, while the two operation names below
// come from the storage module's ModRoot namespace, which the alias Root stands for.
const std::string ROOT_TYPE = Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT;
const std::string ALLOW_DENY = Root::OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY;
const std::string DISCOVER_CONTROLLERS = Root::OPERATION_DISCOVER_ARRAY_CONTROLLERS;

// Returns the live class-wide list by reference, not a copy, so entries added by a later
// initialisation or activation show up in the next call.
Core::RegisteredOperationList& rootOperations()
{
    return DeviceOperationRegistry<Schema::ModRoot>::sm_operations;
}

// Counts matches instead of stopping at the first, so an operation that joined the list twice
// shows as 2. An empty list gives 0.
unsigned int countNamed(const Core::RegisteredOperationList& operations, const std::string& name)
{
    unsigned int n = 0;
    // Entries may be null, so the pointer is tested before its name is read.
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
    // -1 means the root type is not registered yet. As an assertion it ends the test when
    // something has initialised the module earlier in the process, since the comparisons below
    // would then prove nothing.
    ASSERT_EQ(FindSchemaTypeInRegistry(ROOT_TYPE.c_str()), -1);
    // Taken before the call, so that the check below measures growth and does not depend on pairs
    // declared by others.
    const unsigned int pairsBefore = tables.dependencyCount();

    Interface::StorageMod::InitializeModule();
    // Compares addresses: the registry must refer to the very list that devices of the root's
    // class use, not to one with equal contents.
    EXPECT_EQ(tables.operationsFor(ROOT_TYPE), &rootOperations());
    // The root's two rows and those of the device classes below it.
    const unsigned int pairs = tables.dependencyCount();
    // A lower bound only. The root alone has seven rows, and the exact table is checked in
    // RegistersEveryPairInItsPlace.
    EXPECT_GE(pairs, pairsBefore + 2);
    EXPECT_EQ(countNamed(rootOperations(), ALLOW_DENY), 0u) << "declared only: the client activates it";
    // The controller discovery and then the adapter discovery are active at
    // once, first in the root's list.
    ASSERT_EQ(rootOperations().size(), 2u);
    // The size assertion above makes both this access and the step to the second element valid.
    EXPECT_EQ((*rootOperations().begin())->name(), DISCOVER_CONTROLLERS);
    EXPECT_EQ((*++rootOperations().begin())->name(), "OPERATION_DISCOVER_HOST_BUS_ADAPTERS");

    // Type, pair and creator counts are recorded after the first call and compared after the
    // second. If the rows were walked again and stored anew, at least one of these would grow.
    const unsigned int types = tables.typeCount();
    const unsigned int creators = tables.creatorCount();
    Interface::StorageMod::InitializeModule();
    EXPECT_EQ(tables.typeCount(), types);
    EXPECT_EQ(tables.dependencyCount(), pairs);
    EXPECT_EQ(tables.creatorCount(), creators);
    EXPECT_EQ(countNamed(rootOperations(), ALLOW_DENY), 0u);
    // Exactly 1 shows that the second call did not put another instance of a flagged operation on
    // the list.
    EXPECT_EQ(countNamed(rootOperations(), DISCOVER_CONTROLLERS), 1u);
}

// Follows a pair with a false flag through its whole life: declared by the module, activated by
// the client, offered by a root device, given its arguments and performed.
TEST(StorageModInitializeModule, ActivatedByNameTheRootOffersAndRunsIt)
{
    // Needed when the test runs alone; after another test in the same process it returns without
    // doing anything.
    Interface::StorageMod::InitializeModule();
    Core::Device::RegisterOperation(ROOT_TYPE, ALLOW_DENY);
    // The second activation is deliberate: the count below must still be 1.
    Core::Device::RegisterOperation(ROOT_TYPE, ALLOW_DENY);
    ASSERT_EQ(countNamed(rootOperations(), ALLOW_DENY), 1u);

    // The root is created after the activation and held through a shared pointer. It is then
    // refreshed before being asked for its operations.
    Common::shared_ptr<Core::Device> root = (new Schema::ModRoot())->getDevicePtr();
    root->RefreshOperations();
    ASSERT_TRUE(root->hasOperation(ALLOW_DENY));
    Common::shared_ptr<Core::DeviceOperation> op = root->getOperation(ALLOW_DENY);
    // Stops here on a null pointer, as the lines below dereference op.
    ASSERT_TRUE(op);
    EXPECT_EQ(op->eType(), Core::DeviceOperation::WRITE);
    EXPECT_EQ(static_cast<unsigned int>(op->typeModifier()), 7u);

    // Model 235 is the one name passed to the operation. Model 236 is left out on purpose and
    // serves as the counter-check at the end.
    const std::string name = Interface::StorageMod::ArrayController::ATTR_VALUE_CONTROLLER_NAME_MODEL_235;
    // Two arguments are needed: the mask type, here set to enabled, and the controller name it
    // applies to. Both are set on the same op before it is performed.
    op->SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(Root::ATTR_NAME_MASK_TYPE,
                                             Core::AttributeValue(Root::ATTR_VALUE_MASK_TYPE_ENABLED))));
    op->SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_NAME,
                                             Core::AttributeValue(name))));
    // The operation runs through the root, and the answer carries its outcome as an attribute, so
    // the status is read by name.
    EXPECT_EQ(root->perform(op).getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_SUCCESS);
    // Asked of the class and not of op: the effect of the write is kept outside the operation
    // object.
    EXPECT_TRUE(WriteAllowedControllerDiscovery::isControllerEnabled(name));
    EXPECT_FALSE(WriteAllowedControllerDiscovery::isControllerEnabled(
        Interface::StorageMod::ArrayController::ATTR_VALUE_CONTROLLER_NAME_MODEL_236));
}

namespace {

using CommandTest::Answer;

} // namespace

// Tries both added texts with several ASCQ values, then changes one field at a time to show that
// the match is exact in the others.
TEST(StorageModInitializeModule, DescribesInvalidFieldsOfCommandStatus00FFOnly)
{
    // Stored as std::string, so the later comparison is by content and does not depend on the
    // returned pointer. When this test runs in a process of its own, these are the texts from
    // before the module added any.
    const std::string otherBefore = Answer(0x0004, 0x02, 0x05, 0x24, 0x00).statusDescription();
    // 01FFh has the same low byte as 00FFh. A comparison that kept only eight bits would turn
    // 01FFh into FFh and wrongly give this answer the new text.
    const std::string wideBefore = Answer(0x01FF, 0x02, 0x05, 0x24, 0x00).statusDescription();
    Interface::StorageMod::InitializeModule();
    Interface::StorageMod::InitializeModule();

    namespace Names = Interface::StorageMod::OperationReturn;
    // Samples both ends of the byte and two values between them. FFh is also the value the table
    // uses for any ASCQ, so the other three show that it is not compared literally.
    for (unsigned char ascq : {0x00, 0x01, 0x7F, 0xFF}) {
        // Compares the characters and not the pointers. The ASCQ is printed as int, because an
        // unsigned char would go to the stream as a character.
        EXPECT_STREQ(Answer(0x00FF, 0x02, 0x05, 0x24, ascq).statusDescription(),
                     Names::ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB)
            << int(ascq);
        EXPECT_STREQ(Answer(0x00FF, 0x02, 0x05, 0x26, ascq).statusDescription(),
                     Names::ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST)
            << int(ascq);
    }
    // Everything but the command status fits the first description, so the text must be the one
    // seen before initialisation.
    EXPECT_EQ(Answer(0x0004, 0x02, 0x05, 0x24, 0x00).statusDescription(), otherBefore);
    EXPECT_EQ(Answer(0x01FF, 0x02, 0x05, 0x24, 0x00).statusDescription(), wideBefore);
    // ASC 25h lies between the two described values, 24h and 26h, and must not take the CDB text.
    EXPECT_STRNE(Answer(0x00FF, 0x02, 0x05, 0x25, 0x00).statusDescription(),
                 Names::ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB);
    // Here the sense key alone differs, 04h instead of 05h.
    EXPECT_STRNE(Answer(0x00FF, 0x02, 0x04, 0x24, 0x00).statusDescription(),
                 Names::ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB);
}

// The whole registration table: every device type's operations in their
// order with their flags, and the flag-1 ones on the class-wide lists in
// that order once the module is initialised.
TEST(StorageModInitializeModule, RegistersEveryPairInItsPlace)
{
    // Holds the expected names as literals instead of the shared constants, so a changed constant
    // value is noticed as well as a moved row.
    struct Row {
        const char* type;
        const char* operation;
        bool activate;
    };
    // Must follow sRegistrations row by row. A new operation needs its row here at the same
    // position, and the two totals below need adjusting. The expander's SMP row stands apart from
    // its other rows, just after the SEP group, as it does in the module's table.
    const Row expected[] = {
        {"ATTR_VALUE_TYPE_MOD_ROOT", "OPERATION_DISCOVER_ARRAY_CONTROLLERS", true},
        {"ATTR_VALUE_TYPE_MOD_ROOT", "OPERATION_DISCOVER_HOST_BUS_ADAPTERS", true},
        {"ATTR_VALUE_TYPE_MOD_ROOT", "OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY", false},
        {"ATTR_VALUE_TYPE_MOD_ROOT", "OPERATION_WRITE_BUS_RESCAN_TYPE", false},
        {"ATTR_VALUE_TYPE_MOD_ROOT", "OPERATION_WRITE_SET_CAPABILITY_MASK", false},
        {"ATTR_VALUE_TYPE_MOD_ROOT", "OPERATION_WRITE_CACHE_SETTINGS", false},
        {"ATTR_VALUE_TYPE_MOD_ROOT", "OPERATION_DISCOVER_SERVER", false},
        {"ATTR_VALUE_TYPE_ARRAY", "OPERATION_READ_ARRAY_INFO", true},
        {"ATTR_VALUE_TYPE_ARRAY", "OPERATION_DISCOVER_LOGICAL_DRIVES", true},
        {"ATTR_VALUE_TYPE_ARRAY", "OPERATION_ASSOCIATION_ARRAY_PHYSICAL_DRIVE", true},
        {"ATTR_VALUE_TYPE_ARRAY", "OPERATION_WRITE_DEVICE_BLINK", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_READ_ARRAY_CONTROLLER_INFO", true},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_READ_ARRAY_CONTROLLER_BOOTABLE_STATUS", true},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_DISCOVER_PORTS", true},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_DISCOVER_SENSORS", true},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_DISCOVER_TASKS", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_DISCOVER_ARRAYS", true},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_DISCOVER_STORAGE_ENCLOSURES", true},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_DISCOVER_EXPANDERS", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_DISCOVER_SEPS", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_DISCOVER_PHYSICAL_DRIVES", true},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_DISCOVER_TAPE_DRIVES", true},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_DISCOVER_EXTERNAL_ARRAY_CONTROLLERS", true},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_DISCOVER_REMOTE_VOLUMES", true},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_DISCOVER_STORAGE_VOLUMES", true},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_ASSOCIATION_ARRAY_CONTROLLER_PHYSICAL_DRIVE", true},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_READ_DEVICE_LED_INFO", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_READ_BMIC_COMMAND", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_WRITE_CACHE_SETTINGS", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_READ_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_WRITE_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_WRITE_DEVICE_BLINK", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_WRITE_BMIC_COMMAND", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_WRITE_REENUMERATE", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_REQUERY_PHYSICAL_DEVICE", false},
        {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "OPERATION_READ_CONTROLLER_OFA_STATUS", false},
        {"ATTR_VALUE_TYPE_DRIVE_CAGE", "OPERATION_DISCOVER_PHYSICAL_DRIVES", true},
        {"ATTR_VALUE_TYPE_DRIVE_CAGE", "OPERATION_DISCOVER_TAPE_DRIVES", true},
        {"ATTR_VALUE_TYPE_DRIVE_CAGE", "OPERATION_WRITE_DEVICE_BLINK", false},
        {"ATTR_VALUE_TYPE_EXPANDER", "OPERATION_DISCOVER_PHYS", false},
        {"ATTR_VALUE_TYPE_EXPANDER", "OPERATION_READ_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_EXPANDER", "OPERATION_WRITE_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_EXPANDER", "OPERATION_REQUERY_PHYSICAL_DEVICE", false},
        {"ATTR_VALUE_TYPE_LOGICAL_DRIVE", "OPERATION_READ_LOGICAL_DRIVE_INFO", true},
        {"ATTR_VALUE_TYPE_LOGICAL_DRIVE", "OPERATION_READ_EXPAND_REBUILD_INFO", true},
        {"ATTR_VALUE_TYPE_LOGICAL_DRIVE", "OPERATION_DISCOVER_MIRROR_GROUPS", true},
        {"ATTR_VALUE_TYPE_LOGICAL_DRIVE", "OPERATION_DISCOVER_PARITY_GROUPS", true},
        {"ATTR_VALUE_TYPE_LOGICAL_DRIVE", "OPERATION_READ_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_LOGICAL_DRIVE", "OPERATION_WRITE_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_LOGICAL_DRIVE", "OPERATION_WRITE_DEVICE_BLINK", false},
        {"ATTR_VALUE_TYPE_MIRROR_GROUP", "OPERATION_ASSOCIATION_MIRROR_GROUP_PHYSICAL_DRIVE", true},
        {"ATTR_VALUE_TYPE_PARITY_GROUP", "OPERATION_ASSOCIATION_PARITY_GROUP_PHYSICAL_DRIVE", true},
        {"ATTR_VALUE_TYPE_PHYSICAL_DRIVE", "OPERATION_READ_PHYSICAL_DRIVE_INFO", true},
        {"ATTR_VALUE_TYPE_PHYSICAL_DRIVE", "OPERATION_ASSOCIATION_PHYSICAL_DRIVE_PHYSICAL_DRIVE", true},
        {"ATTR_VALUE_TYPE_PHYSICAL_DRIVE", "OPERATION_ASSOCIATION_MULTI_ACTUATOR_PHYSICAL_DRIVE", true},
        {"ATTR_VALUE_TYPE_PHYSICAL_DRIVE", "OPERATION_DISCOVER_PHYS", false},
        {"ATTR_VALUE_TYPE_PHYSICAL_DRIVE", "OPERATION_READ_EXTENDED_INFO", false},
        {"ATTR_VALUE_TYPE_PHYSICAL_DRIVE", "OPERATION_WRITE_DEVICE_BLINK", false},
        {"ATTR_VALUE_TYPE_PHYSICAL_DRIVE", "OPERATION_READ_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_PHYSICAL_DRIVE", "OPERATION_WRITE_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_PHYSICAL_DRIVE", "OPERATION_SEND_ATA_COMMAND", false},
        {"ATTR_VALUE_TYPE_PHYSICAL_DRIVE", "OPERATION_REQUERY_PHYSICAL_DEVICE", false},
        {"ATTR_VALUE_TYPE_TAPE_DRIVE", "OPERATION_READ_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_TAPE_DRIVE", "OPERATION_WRITE_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_TAPE_DRIVE", "OPERATION_REQUERY_PHYSICAL_DEVICE", false},
        {"ATTR_VALUE_TYPE_TAPE_DRIVE", "OPERATION_DISCOVER_PHYS", false},
        {"ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE", "OPERATION_READ_EXTENDED_INFO", true},
        {"ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE", "OPERATION_SEND_ATA_COMMAND", false},
        {"ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE", "OPERATION_READ_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE", "OPERATION_WRITE_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_PORT", "OPERATION_ASSOCIATION_PORT_DEVICE", true},
        {"ATTR_VALUE_TYPE_PORT", "OPERATION_READ_PORT_INFO", true},
        {"ATTR_VALUE_TYPE_SEP", "OPERATION_DISCOVER_PHYS", false},
        {"ATTR_VALUE_TYPE_SEP", "OPERATION_READ_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_SEP", "OPERATION_WRITE_SCSI_COMMAND", false},
        {"ATTR_VALUE_TYPE_SEP", "OPERATION_REQUERY_PHYSICAL_DEVICE", false},
        {"ATTR_VALUE_TYPE_SEP", "OPERATION_DISCOVER_UBM_BACKPLANE", false},
        {"ATTR_VALUE_TYPE_EXPANDER", "OPERATION_SEND_SMP_COMMAND", false},
        {"ATTR_VALUE_TYPE_STORAGE_ENCLOSURE", "OPERATION_DISCOVER_DRIVE_CAGES", true},
        {"ATTR_VALUE_TYPE_STORAGE_ENCLOSURE", "OPERATION_DISCOVER_NON_VELDRA_PHYSICAL_DRIVES", true},
        {"ATTR_VALUE_TYPE_STORAGE_ENCLOSURE", "OPERATION_DISCOVER_EXPANDERS", false},
        {"ATTR_VALUE_TYPE_STORAGE_ENCLOSURE", "OPERATION_DISCOVER_SEPS", false},
        {"ATTR_VALUE_TYPE_STORAGE_ENCLOSURE", "OPERATION_READ_STORAGE_ENCLOSURE_INFO", false},
        {"ATTR_VALUE_TYPE_STORAGE_ENCLOSURE", "OPERATION_WRITE_DEVICE_BLINK", false},
        {"ATTR_VALUE_TYPE_STORAGE_ENCLOSURE", "OPERATION_ASSOCIATION_STORAGE_ENCLOSURE_PORT", true},
        {"ATTR_VALUE_TYPE_HBA", "OPERATION_DISCOVER_STORAGE_ENCLOSURES", true},
        {"ATTR_VALUE_TYPE_HBA", "OPERATION_DISCOVER_NON_VELDRA_PHYSICAL_DRIVES", true},
        {"ATTR_VALUE_TYPE_HBA", "OPERATION_DISCOVER_STORAGE_VOLUMES", true},
        {"ATTR_VALUE_TYPE_STORAGE_VOLUME", "OPERATION_ASSOCIATION_STORAGE_VOLUME_DEVICE", true},
        {"ATTR_VALUE_TYPE_STORAGE_VOLUME", "OPERATION_DISCOVER_DISK_EXTENTS", true},
        {"ATTR_VALUE_TYPE_REMOTE_VOLUME", "OPERATION_ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER", true},
        {"ATTR_VALUE_TYPE_SERVER", "OPERATION_DISCOVER_SLOTS", false},
    };
    // Taken before InitializeModule is called here, which is fine because the table does not
    // depend on the module being initialised.
    const std::vector<Interface::StorageMod::RegisteredPair> table = Interface::StorageMod::RegistrationTable();
    // Has to be an assertion: the loop below indexes expected by the table's size and would run
    // past its end if the table were longer.
    ASSERT_EQ(table.size(), sizeof expected / sizeof expected[0]);
    // A fixed total besides the comparison above, so that dropping the same row from both tables
    // does not go unnoticed.
    ASSERT_EQ(table.size(), 92u);
    unsigned int active = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // These checks do not stop the loop, so a single run reports each row that differs, with
        // its index. One row inserted early shifts all those after it.
        EXPECT_EQ(table[i].typeName, expected[i].type) << i;
        EXPECT_EQ(table[i].operationName, expected[i].operation) << i;
        EXPECT_EQ(table[i].activate, expected[i].activate) << i << " " << expected[i].operation;
        active += table[i].activate ? 1u : 0u;
    }
    // For example, the root adds 2, the array 3 and the array controller 12; types such as the
    // tape drive and the SEP add none.
    EXPECT_EQ(active, 40u);

    Interface::StorageMod::InitializeModule();
    Core::OperationRegistryTables& tables = Core::OperationRegistryTables::instance();
    // Groups the flagged operations by type. The map sorts the types, but push_back keeps the
    // table order within each. A type with no flagged row, such as the expander or the server,
    // gets no entry, so its list is not looked at below.
    std::map<std::string, std::vector<std::string>> flagged;
    for (const Row& row : expected)
        if (row.activate)
            flagged[row.type].push_back(row.operation);
    for (const auto& type : flagged) {
        const Core::RegisteredOperationList* list = tables.operationsFor(type.first);
        // A type that was not registered has no list to walk, so the test ends here and names the
        // type.
        ASSERT_TRUE(list) << type.first;
        std::vector<std::string> names;
        for (Core::RegisteredOperationList::const_iterator it = list->begin(); it != list->end(); ++it)
            if (*it)
                names.push_back((*it)->name());
        // Cuts the list to the flagged part, because operations activated by name may follow it.
        // If the allow/deny operation was activated earlier, the root has three names and two are
        // kept. Taking the minimum keeps a list that is too short from being padded with empty
        // names; it stays short and fails the comparison.
        names.resize(std::min(names.size(), type.second.size()));
        // Compares names and order together, so flagged operations that are all there but in
        // another order fail as well.
        EXPECT_EQ(names, type.second) << type.first;
    }
}
