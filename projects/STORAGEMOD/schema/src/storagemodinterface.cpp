#include "storagemodinterface.h"

#include "deviceoperationcreator.h"
#include "discoverarraycontroller.h"
#include "discoverhostbusadapter.h"
#include "discovernonveldraphysicaldrive.h"
#include "discoverstoragevolume.h"
#include "discoverstorageenclosure.h"
#include "discoversep.h"
#include "discoverubmbackplane.h"
#include "sep.h"
#include "sepnames.h"
#include "discoverserver.h"
#include "server.h"
#include "servernames.h"
#include "arraycontroller.h"
#include "hostbusadapter.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "hostbusadapternames.h"
#include "arraycontrollernames.h"
#include "deviceoperationregistry.h"
#include "modroot.h"
#include "operationregistry.h"
#include "operationregistrytables.h"
#include "operationreturnnames.h"
#include "scsistatus.h"
#include "sharedptr.h"
#include "vornmodnames.h"
#include "writeallowedcontrollerdiscovery.h"

namespace Interface {
namespace StorageMod {

namespace {

// One (device type, operation) pair: the type's class-wide list, the
// factory of the operation and whether one instance joins the list at once
// (otherwise the operation is offered after the client activates it).
struct Registration {
    const char* typeName;
    Core::RegisteredOperationList* operations;
    DeviceOperationCreatorBase* (*newCreator)();
    bool activate;
};

template <class Op>
DeviceOperationCreatorBase* creatorOf()
{
    return new DeviceOperationCreator<Op>();
}

template <class Device>
constexpr Core::RegisteredOperationList* listOf()
{
    return &DeviceOperationRegistry<Device>::sm_operations;
}

const char* const ROOT = Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT;
const char* const ARRAY_CONTROLLER = Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER;
const char* const STORAGE_ENCLOSURE = Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE;
const char* const HBA = Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA;
const char* const SEP_TYPE = Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP;
const char* const SERVER = Interface::StorageMod::Server::ATTR_VALUE_TYPE_SERVER;

// The storage module's operations per device type, in registration order:
// within a type, flag-1 operations join its list in this order; the device
// types are registered in the order they first appear. Groups follow the
// device types in their order: root, array, array controller, drive cage,
// expander, logical drive, mirror group, parity group, physical drive,
// tape drive, non-array physical drive, port, SEP, expander (its SMP
// pass-through comes last), storage enclosure, host bus adapter, storage
// volume, remote volume, server.
const Registration sRegistrations[] = {
    // Root device.
    {ROOT, listOf<Schema::ModRoot>(), &creatorOf<Operations::DiscoverArrayController>, true},
    {ROOT, listOf<Schema::ModRoot>(), &creatorOf<Operations::DiscoverHostBusAdapter>, true},
    {ROOT, listOf<Schema::ModRoot>(), &creatorOf<Operations::WriteAllowedControllerDiscovery>, false},
    {ROOT, listOf<Schema::ModRoot>(), &creatorOf<Operations::DiscoverServer>, false},
    // Array controller.
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverStorageEnclosure>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverSEP>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverStorageVolume>, true},
    // SEP.
    {SEP_TYPE, listOf<Schema::SEP>(), &creatorOf<Operations::DiscoverUBMBackplane>, false},
    // Storage enclosure.
    {STORAGE_ENCLOSURE, listOf<Schema::StorageEnclosure>(), &creatorOf<Operations::DiscoverNonVeldraPhysicalDrive>, true},
    {STORAGE_ENCLOSURE, listOf<Schema::StorageEnclosure>(), &creatorOf<Operations::DiscoverSEP>, false},
    // Host bus adapter.
    {HBA, listOf<Schema::HostBusAdapter>(), &creatorOf<Operations::DiscoverStorageEnclosure>, true},
    {HBA, listOf<Schema::HostBusAdapter>(), &creatorOf<Operations::DiscoverNonVeldraPhysicalDrive>, true},
    {HBA, listOf<Schema::HostBusAdapter>(), &creatorOf<Operations::DiscoverStorageVolume>, true},
    // Server.
    {SERVER, listOf<Schema::Server>(), &creatorOf<Operations::DiscoverSlot>, false},
};

// Command statuses the storage module describes: exactly command status
// 00FFh, SCSI status 02h, sense key 05h, ASC as given, any ASCQ.
struct StatusDescription {
    unsigned short commandStatus;
    unsigned char scsiStatus;
    unsigned char senseKey;
    unsigned char asc;
    unsigned char ascq;
    const char* text;
};

const StatusDescription sStatusDescriptions[] = {
    {0x00FF, 0x02, 0x05, 0x24, 0xFF, Interface::StorageMod::OperationReturn::ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB},
    {0x00FF, 0x02, 0x05, 0x26, 0xFF,
     Interface::StorageMod::OperationReturn::ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST},
};

}  // namespace

void InitializeModule()
{
    static bool sModuleInitialized = false;
    if (sModuleInitialized)
        return;
    sModuleInitialized = true;

    for (const Registration& row : sRegistrations) {
        // The registry records a type at its first registration and keeps
        // that list; repeats change nothing.
        RegisterSchema(row.typeName, row.operations);
        Common::shared_ptr<DeviceOperationCreatorBase> creator(row.newCreator());
        RegisterOperation(row.typeName, creator, row.activate);
    }
    for (const StatusDescription& status : sStatusDescriptions)
        SCSIStatus::AddStatusDescription(status.commandStatus, status.scsiStatus, status.senseKey, status.asc,
                                         status.ascq, status.text);
}

}  // namespace StorageMod
}  // namespace Interface
