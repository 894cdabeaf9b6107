/*
 * Registers the module's flash and reset operations with the device types they apply to. A static
 * table pairs each type name with that type's operation list and a function that makes the
 * operation's creator. InitializeModule is the way in: on its first call it adds one SCSI status
 * rule, then walks the table in order and registers each row. Later calls do nothing. Adding an
 * operation takes a new row and the header of its class.
 */
#include "flashmodinterface.h"

#include "deviceoperationcreator.h"
#include "deviceoperationregistry.h"
#include "flashmodnames.h"
#include "operationregistrytables.h"
#include "scsistatus.h"
#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "writeflasharraycontrollerfirmware.h"
#include "sharedptr.h"
#include "nonveldraphysicaldrivenames.h"
#include "physicaldrivenames.h"
#include "physicaldrivewritedeferredupdate.h"
#include "sensedeferredupdate.h"
#include "writeflashphysicaldrive.h"
#include "hostbusadapter.h"
#include "hostbusadapternames.h"
#include "readnvram.h"
#include "sep.h"
#include "sepnames.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "tapedrive.h"
#include "tapedrivenames.h"
#include "writebackgroundactivity.h"
#include "writeflashbackplanepic.h"
#include "writeflashdrivekestrune.h"
#include "writeflashfbwc.h"
#include "writeflashnvram.h"
#include "writeflashsepfirmware.h"
#include "writeflashsesfirmware.h"
#include "writeflashtapedrive.h"
#include "writeresetsep.h"
#include "writesoftresetarraycontroller.h"
#include "writetoggleactiveromimage.h"


#include <vector>

namespace Interface {
namespace FlashMod {

namespace {

// One declared (device type, operation) pair: the type's class-wide list and
// the factory of the operation. Every pair is declared with the activation
// flag false.
struct Registration {
    // Rows are filled by position, so the order of these three fields has to match the table.
    const char* typeName;
    // Points at the list shared by the whole device class, which this table does not own.
    Core::RegisteredOperationList* operations;
    // Makes a new creator at each call, and the caller takes ownership of it.
    DeviceOperationCreatorBase* (*newCreator)();
};

// Gives every operation class a plain function of the same signature, so that different classes
// can share one table column. Nothing is created until the row is registered.
template <class Op>
DeviceOperationCreatorBase* creatorOf()
{
    return new DeviceOperationCreator<Op>();
}

// Only the address of the static list is taken, so the table can be built even if the list itself
// has not yet been constructed.
template <class Device>
Core::RegisteredOperationList* listOf()
{
    return &DeviceOperationRegistry<Device>::sm_operations;
}

// The operation classes join this table as they are built, in its order.
const std::vector<Registration> sRegistrations = {
    {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), creatorOf<Operations::WriteFlashArrayControllerFirmware>},
    {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), creatorOf<Operations::WriteFlashNVRAM>},
    {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), creatorOf<Operations::ReadNVRAM>},
    {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), creatorOf<Operations::WriteFlashFBWC>},
    {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), creatorOf<Operations::WriteFlashSEPFirmware>},
    {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), creatorOf<Operations::WriteToggleActiveRomImage>},
    {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), creatorOf<Operations::WriteSoftResetArrayController>},
    {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), creatorOf<Operations::WriteBackgroundActivity>},
    {Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA, listOf<Schema::HostBusAdapter>(), creatorOf<Operations::WriteFlashSEPFirmware>},
    {Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP, listOf<Schema::SEP>(), creatorOf<Operations::WriteFlashSEPFirmware>},
    {Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP, listOf<Schema::SEP>(), creatorOf<Operations::WriteFlashSESFirmware>},
    {Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP, listOf<Schema::SEP>(), creatorOf<Operations::WriteResetSEP>},
    {Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP, listOf<Schema::SEP>(), creatorOf<Operations::WriteBackgroundActivity>},
    {Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), creatorOf<Operations::WriteFlashDriveKestrune>},
    {Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), creatorOf<Operations::WriteFlashPhysicalDrive>},
    {Interface::StorageMod::TapeDrive::ATTR_VALUE_TYPE_TAPE_DRIVE, listOf<Schema::TapeDrive>(), creatorOf<Operations::WriteFlashTapeDrive>},
    {Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), creatorOf<Operations::SenseDeferredUpdate>},
    {Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), creatorOf<Operations::PhysicalDriveWriteDeferredUpdate>},
    {Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE, listOf<Schema::NonVeldraPhysicalDrive>(), creatorOf<Operations::WriteFlashPhysicalDrive>},
    {Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE, listOf<Schema::NonVeldraPhysicalDrive>(), creatorOf<Operations::WriteBackgroundActivity>},
    {Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, listOf<Schema::StorageEnclosure>(), creatorOf<Operations::WriteFlashBackplanePIC>},
};

// True on the first call only, after adding the module's status rule.
bool FlashModInitFunction()
{
    static bool sModuleInitialized = false;
    if (sModuleInitialized)
        return false;
    // Set before the rule is added, so a nested call during that step already sees the module as
    // initialised and the rule is not added twice.
    sModuleInitialized = true;
    // A flash command refused with CHECK CONDITION, ILLEGAL REQUEST, command
    // sequence error (any qualifier), and command status exactly 00FFh.
    SCSIStatus::AddStatusDescription(0x00FF, 0x02, 0x05, 0x2C, 0xFF,
                                     OperationReturn::ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR);
    return true;
}

} // namespace

void InitializeModule()
{
    // Leaving here on later calls keeps the table from being registered a second time.
    if (!FlashModInitFunction())
        return;
    // A type is named once per operation, so its schema is registered repeatedly with the same
    // list: the array controller has eight rows and therefore eight RegisterSchema calls, which
    // that function has to tolerate. The schema comes first in each pass so that the type is known
    // by the time its operation is added.
    for (const Registration& row : sRegistrations) {
        RegisterSchema(row.typeName, row.operations);
        // Each row gets its own creator, even where an operation serves several types:
        // WriteFlashSEPFirmware is created three times, for the array controller, the host bus
        // adapter and the SEP. The shared pointer takes ownership at once, before registration.
        Common::shared_ptr<DeviceOperationCreatorBase> creator(row.newCreator());
        RegisterOperation(row.typeName, creator, false);
    }
}

} // namespace FlashMod
} // namespace Interface
