/*
 * Tells the core module which operations each storage device type offers, driven by one constant
 * table of rows. InitializeModule walks the table once per process, registering each row's type
 * with its class-wide list and then the operation's creator with its activation flag. After that
 * it installs the kept-device hook and mark, two command status texts and the sections of the
 * operations report. RegistrationTable walks the same rows but only reports them, so the two
 * cannot drift apart. Row order matters, because flagged operations join their list in that order.
 */
#include "storagemodinterface.h"

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "deviceoperationcreator.h"
#include "array.h"
#include "arraynames.h"
#include "discoverarray.h"
#include "discoverarraycontroller.h"
#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "discoverdiskextent.h"
#include "discoverdrivecage.h"
#include "discoverexpander.h"
#include "discoverexternalarraycontroller.h"
#include "discovergroups.h"
#include "discoverhostbusadapter.h"
#include "discoverlogicaldrive.h"
#include "discovernonveldraphysicaldrive.h"
#include "discoverphy.h"
#include "discoverphysicaldrive.h"
#include "discoverports.h"
#include "discoverremotevolumes.h"
#include "discoversensors.h"
#include "discoversep.h"
#include "discoverserver.h"
#include "discoverstorageenclosure.h"
#include "discoverstoragevolume.h"
#include "discovertapedrive.h"
#include "discovertasks.h"
#include "discoverubmbackplane.h"
#include "drivecage.h"
#include "drivecagenames.h"
#include "expander.h"
#include "expandernames.h"
#include "hostbusadapter.h"
#include "hostbusadapternames.h"
#include "keptchildhook.h"
#include "keptvalues.h"
#include "keptdevicenode.h"
#include "logicaldrive.h"
#include "logicaldrivenames.h"
#include "mirrorgroup.h"
#include "mirrorgroupnames.h"
#include "paritygroup.h"
#include "paritygroupnames.h"
#include "readarraycontrollerbootablestatus.h"
#include "readarraycontrollerinfo.h"
#include "readofastatus.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "port.h"
#include "portnames.h"
#include "readextendedinfo.h"
#include "readarrayinfo.h"
#include "readexpandrebuildinfo.h"
#include "readlogicaldriveinfo.h"
#include "readphysicaldriveinfo.h"
#include "readportinfo.h"
#include "readstorageenclosureinfo.h"
#include "nonveldraphysicaldrive.h"
#include "nonveldraphysicaldrivenames.h"
#include "remotevolume.h"
#include "remotevolumenames.h"
#include "sep.h"
#include "sepnames.h"
#include "server.h"
#include "servernames.h"
#include "storageassociations.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "storagevolume.h"
#include "storagevolumenames.h"
#include "tapedrive.h"
#include "tapedrivenames.h"
#include "deviceoperationregistry.h"
#include "modroot.h"
#include "operationregistry.h"
#include "operationregistrytables.h"
#include "operationreturnnames.h"
#include "scsistatus.h"
#include "sharedptr.h"
#include "vornmodnames.h"
#include "writeallowedcontrollerdiscovery.h"
#include "writebusrescantype.h"
#include "readbmiccommand.h"
#include "readscsicommand.h"
#include "writescsicommand.h"
#include "writebmiccommand.h"
#include "writesetcapabilitymask.h"
#include "writecachesettings.h"
#include "writestoragereenumerate.h"
#include "requeryphysicaldevice.h"
#include "writedeviceblink.h"
#include "readdeviceledinfo.h"
#include "sendatacommand.h"
#include "sendsmpcommand.h"
#include "nonveldraphysicaldrive.h"
#include "nonveldraphysicaldrivenames.h"

namespace Interface {
namespace StorageMod {

namespace {

// One (device type, operation) pair: the type's class-wide list, the
// factory of the operation and whether one instance joins the list at once
// (otherwise the operation is offered after the client activates it).
struct Registration {
    // Key under which the registry files both the type and its operations. The expander uses the
    // same key in two separate groups, and both groups therefore belong to one type.
    const char* typeName;
    // Points at the class-wide list of the device class and owns nothing. Rows with the same
    // typeName must carry the same list, since the registry keeps the list of the type's first row
    // and a different one in a later row would be ignored.
    Core::RegisteredOperationList* operations;
    // A plain function pointer instead of a ready creator, so the constant table holds no heap
    // objects. A creator comes into being when a loop calls this, and the caller then owns it.
    DeviceOperationCreatorBase* (*newCreator)();
    // Belongs to the pair and not to the operation: ReadExtendedInfo is false for the physical
    // drive but true for the non-array physical drive.
    bool activate;
};

// Gives every operation class a factory of the same signature, which is what lets one table column
// hold them all. The operation class is fixed at compile time by the template argument, so adding
// an operation needs its header and a row, with no switch to extend.
template <class Op>
DeviceOperationCreatorBase* creatorOf()
{
    // Returns a new object on each call and hands over ownership. Both callers in this code put
    // the raw pointer straight into a shared_ptr, and a new caller must do likewise or the creator
    // leaks.
    return new DeviceOperationCreator<Op>();
}

// Maps a device class to its class-wide operation list at compile time. The Schema class given
// here and the type name beside it in a row are not checked against each other by the compiler, so
// a new row must pair them correctly.
template <class Device>
constexpr Core::RegisteredOperationList* listOf()
{
    // The address of a static member, hence the same pointer for every row that names the same
    // device class. Both expander groups reach one list this way, and the entries a device class
    // offers are shared by all code that reads that list.
    return &DeviceOperationRegistry<Device>::sm_operations;
}

// Short names for the table's first column. The root's type name comes from the VORNMod names, as
// the root belongs to the core module, whereas the other types below take theirs from the
// StorageMod names.
const char* const ROOT = Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT;
const char* const ARRAY = Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY;
const char* const ARRAY_CONTROLLER = Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER;
const char* const DRIVE_CAGE = Interface::StorageMod::DriveCage::ATTR_VALUE_TYPE_DRIVE_CAGE;
const char* const EXPANDER = Interface::StorageMod::Expander::ATTR_VALUE_TYPE_EXPANDER;
const char* const LOGICAL_DRIVE = Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE;
const char* const MIRROR_GROUP = Interface::StorageMod::MirrorGroup::ATTR_VALUE_TYPE_MIRROR_GROUP;
const char* const PARITY_GROUP = Interface::StorageMod::ParityGroup::ATTR_VALUE_TYPE_PARITY_GROUP;
const char* const PHYSICAL_DRIVE = Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE;
const char* const TAPE_DRIVE = Interface::StorageMod::TapeDrive::ATTR_VALUE_TYPE_TAPE_DRIVE;
const char* const NON_VELDRA_PHYSICAL_DRIVE =
    Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE;
const char* const PORT = Interface::StorageMod::Port::ATTR_VALUE_TYPE_PORT;
// The constant shares its name with the namespace it reads from. That works because a name
// followed by :: is looked up among namespaces and types, so the variable does not get in the way.
const char* const SEP = Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP;
const char* const STORAGE_ENCLOSURE = Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE;
// InitializeModule declares namespace aliases that are also called HBA. Inside their scopes the
// alias hides this constant, so the type name has to be written there as HBA::ATTR_VALUE_TYPE_HBA.
const char* const HBA = Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA;
const char* const STORAGE_VOLUME = Interface::StorageMod::StorageVolume::ATTR_VALUE_TYPE_STORAGE_VOLUME;
const char* const REMOTE_VOLUME = Interface::StorageMod::RemoteVolume::ATTR_VALUE_TYPE_REMOTE_VOLUME;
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
    {ROOT, listOf<Schema::ModRoot>(), &creatorOf<Operations::WriteBusRescanType>, false},
    {ROOT, listOf<Schema::ModRoot>(), &creatorOf<Operations::WriteSetCapabilityMask>, false},
    {ROOT, listOf<Schema::ModRoot>(), &creatorOf<Operations::WriteCacheSettings>, false},
    {ROOT, listOf<Schema::ModRoot>(), &creatorOf<Operations::DiscoverServer>, false},
    // Array.
    {ARRAY, listOf<Schema::Array>(), &creatorOf<Operations::ReadArrayInfo>, true},
    {ARRAY, listOf<Schema::Array>(), &creatorOf<Operations::DiscoverLogicalDrive>, true},
    {ARRAY, listOf<Schema::Array>(), &creatorOf<Operations::AssociationArrayPhysicalDrive>, true},
    {ARRAY, listOf<Schema::Array>(), &creatorOf<Operations::WriteDeviceBlink>, false},
    // Array controller.
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::ReadArrayControllerInfo>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::ReadArrayControllerBootableStatus>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverPorts>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverSensors>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverTasks>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverArray>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverStorageEnclosure>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverExpander>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverSEP>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverPhysicalDrive>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverTapeDrive>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverExternalArrayController>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverRemoteVolumes>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::DiscoverStorageVolume>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::AssociationArrayControllerPhysicalDrive>, true},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::ReadDeviceLEDInfo>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::ReadBMICCommand>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::WriteCacheSettings>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::ReadSCSICommand>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::WriteSCSICommand>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::WriteDeviceBlink>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::WriteBMICCommand>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::WriteStorageReenumerate>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::RequeryPhysicalDevice>, false},
    {ARRAY_CONTROLLER, listOf<Schema::ArrayController>(), &creatorOf<Operations::ReadOFAStatus>, false},
    // Drive cage.
    {DRIVE_CAGE, listOf<Schema::DriveCage>(), &creatorOf<Operations::DiscoverPhysicalDrive>, true},
    {DRIVE_CAGE, listOf<Schema::DriveCage>(), &creatorOf<Operations::DiscoverTapeDrive>, true},
    {DRIVE_CAGE, listOf<Schema::DriveCage>(), &creatorOf<Operations::WriteDeviceBlink>, false},
    // Expander.
    {EXPANDER, listOf<Schema::Expander>(), &creatorOf<Operations::DiscoverPhy>, false},
    {EXPANDER, listOf<Schema::Expander>(), &creatorOf<Operations::ReadSCSICommand>, false},
    {EXPANDER, listOf<Schema::Expander>(), &creatorOf<Operations::WriteSCSICommand>, false},
    {EXPANDER, listOf<Schema::Expander>(), &creatorOf<Operations::RequeryPhysicalDevice>, false},
    // Logical drive.
    {LOGICAL_DRIVE, listOf<Schema::LogicalDrive>(), &creatorOf<Operations::ReadLogicalDriveInfo>, true},
    {LOGICAL_DRIVE, listOf<Schema::LogicalDrive>(), &creatorOf<Operations::ReadExpandRebuildInfo>, true},
    {LOGICAL_DRIVE, listOf<Schema::LogicalDrive>(), &creatorOf<Operations::DiscoverMirrorGroup>, true},
    {LOGICAL_DRIVE, listOf<Schema::LogicalDrive>(), &creatorOf<Operations::DiscoverParityGroup>, true},
    {LOGICAL_DRIVE, listOf<Schema::LogicalDrive>(), &creatorOf<Operations::ReadSCSICommand>, false},
    {LOGICAL_DRIVE, listOf<Schema::LogicalDrive>(), &creatorOf<Operations::WriteSCSICommand>, false},
    {LOGICAL_DRIVE, listOf<Schema::LogicalDrive>(), &creatorOf<Operations::WriteDeviceBlink>, false},
    // Mirror group.
    {MIRROR_GROUP, listOf<Schema::MirrorGroup>(), &creatorOf<Operations::AssociationMirrorGroupPhysicalDrive>, true},
    // Parity group.
    {PARITY_GROUP, listOf<Schema::ParityGroup>(), &creatorOf<Operations::AssociationParityGroupPhysicalDrive>, true},
    // Physical drive.
    {PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), &creatorOf<Operations::ReadPhysicalDriveInfo>, true},
    {PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), &creatorOf<Operations::AssociationPhysicalDrivePhysicalDrive>, true},
    {PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), &creatorOf<Operations::AssociationMultiActuatorPhysicalDrive>, true},
    {PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), &creatorOf<Operations::DiscoverPhy>, false},
    {PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), &creatorOf<Operations::ReadExtendedInfo>, false},
    {PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), &creatorOf<Operations::WriteDeviceBlink>, false},
    {PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), &creatorOf<Operations::ReadSCSICommand>, false},
    {PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), &creatorOf<Operations::WriteSCSICommand>, false},
    {PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), &creatorOf<Operations::SendATACommand>, false},
    {PHYSICAL_DRIVE, listOf<Schema::PhysicalDrive>(), &creatorOf<Operations::RequeryPhysicalDevice>, false},
    // Tape drive.
    {TAPE_DRIVE, listOf<Schema::TapeDrive>(), &creatorOf<Operations::ReadSCSICommand>, false},
    {TAPE_DRIVE, listOf<Schema::TapeDrive>(), &creatorOf<Operations::WriteSCSICommand>, false},
    {TAPE_DRIVE, listOf<Schema::TapeDrive>(), &creatorOf<Operations::RequeryPhysicalDevice>, false},
    {TAPE_DRIVE, listOf<Schema::TapeDrive>(), &creatorOf<Operations::DiscoverPhy>, false},
    // Non-array physical drive.
    {NON_VELDRA_PHYSICAL_DRIVE, listOf<Schema::NonVeldraPhysicalDrive>(), &creatorOf<Operations::ReadExtendedInfo>, true},
    {NON_VELDRA_PHYSICAL_DRIVE, listOf<Schema::NonVeldraPhysicalDrive>(), &creatorOf<Operations::SendATACommand>, false},
    {NON_VELDRA_PHYSICAL_DRIVE, listOf<Schema::NonVeldraPhysicalDrive>(), &creatorOf<Operations::ReadSCSICommand>, false},
    {NON_VELDRA_PHYSICAL_DRIVE, listOf<Schema::NonVeldraPhysicalDrive>(), &creatorOf<Operations::WriteSCSICommand>, false},
    // Port.
    {PORT, listOf<Schema::Port>(), &creatorOf<Operations::AssociationPortDevice>, true},
    {PORT, listOf<Schema::Port>(), &creatorOf<Operations::ReadPortInfo>, true},
    // SEP.
    {SEP, listOf<Schema::SEP>(), &creatorOf<Operations::DiscoverPhy>, false},
    {SEP, listOf<Schema::SEP>(), &creatorOf<Operations::ReadSCSICommand>, false},
    {SEP, listOf<Schema::SEP>(), &creatorOf<Operations::WriteSCSICommand>, false},
    {SEP, listOf<Schema::SEP>(), &creatorOf<Operations::RequeryPhysicalDevice>, false},
    {SEP, listOf<Schema::SEP>(), &creatorOf<Operations::DiscoverUBMBackplane>, false},
    // Expander again: its SMP pass-through comes last in its list.
    {EXPANDER, listOf<Schema::Expander>(), &creatorOf<Operations::SendSMPCommand>, false},
    // Storage enclosure.
    {STORAGE_ENCLOSURE, listOf<Schema::StorageEnclosure>(), &creatorOf<Operations::DiscoverDriveCage>, true},
    {STORAGE_ENCLOSURE, listOf<Schema::StorageEnclosure>(), &creatorOf<Operations::DiscoverNonVeldraPhysicalDrive>, true},
    {STORAGE_ENCLOSURE, listOf<Schema::StorageEnclosure>(), &creatorOf<Operations::DiscoverExpander>, false},
    {STORAGE_ENCLOSURE, listOf<Schema::StorageEnclosure>(), &creatorOf<Operations::DiscoverSEP>, false},
    {STORAGE_ENCLOSURE, listOf<Schema::StorageEnclosure>(), &creatorOf<Operations::ReadStorageEnclosureInfo>, false},
    {STORAGE_ENCLOSURE, listOf<Schema::StorageEnclosure>(), &creatorOf<Operations::WriteDeviceBlink>, false},
    {STORAGE_ENCLOSURE, listOf<Schema::StorageEnclosure>(), &creatorOf<Operations::AssociationStorageEnclosurePort>, true},
    // Host bus adapter.
    {HBA, listOf<Schema::HostBusAdapter>(), &creatorOf<Operations::DiscoverStorageEnclosure>, true},
    {HBA, listOf<Schema::HostBusAdapter>(), &creatorOf<Operations::DiscoverNonVeldraPhysicalDrive>, true},
    {HBA, listOf<Schema::HostBusAdapter>(), &creatorOf<Operations::DiscoverStorageVolume>, true},
    // Storage volume.
    {STORAGE_VOLUME, listOf<Schema::StorageVolume>(), &creatorOf<Operations::AssociationStorageVolumeDevice>, true},
    {STORAGE_VOLUME, listOf<Schema::StorageVolume>(), &creatorOf<Operations::DiscoverDiskExtent>, true},
    // Remote volume.
    {REMOTE_VOLUME, listOf<Schema::RemoteVolume>(), &creatorOf<Operations::AssociationRemoteVolumeExternalController>, true},
    // Server.
    {SERVER, listOf<Schema::Server>(), &creatorOf<Operations::DiscoverSlot>, false},
};

// Command statuses the storage module describes: exactly command status
// 00FFh, SCSI status 02h, sense key 05h, ASC as given, any ASCQ.
struct StatusDescription {
    // Two bytes wide, unlike the SCSI fields below. The width keeps 01FFh apart from 00FFh, which
    // would look equal if the value were cut to its low byte.
    unsigned short commandStatus;
    // In SCSI, 02h is CHECK CONDITION, the status that goes with sense data, so the three sense
    // fields below have a meaning.
    unsigned char scsiStatus;
    // Sense key 05h is ILLEGAL REQUEST. An answer with another key, such as 04h, does not get
    // these texts even when its ASC is 24h.
    unsigned char senseKey;
    // The one numeric field in which the two rows differ: 24h selects the text for the CDB and 26h
    // the text for the parameter list.
    unsigned char asc;
    // Both rows hold FFh here, which stands for any ASCQ and not for that one value: an answer
    // with ASCQ 00h or 7Fh is described as well.
    unsigned char ascq;
    // Points at a constant from the operation return names; the row does not own it.
    const char* text;
};

// Each row is handed to SCSIStatus by InitializeModule. An answer of 00FFh, 02h, 05h, 24h with
// ASCQ 01h takes the first text, and the same answer with ASC 26h takes the second. With ASC 25h
// neither row applies.
const StatusDescription sStatusDescriptions[] = {
    {0x00FF, 0x02, 0x05, 0x24, 0xFF, Interface::StorageMod::OperationReturn::ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB},
    {0x00FF, 0x02, 0x05, 0x26, 0xFF,
     Interface::StorageMod::OperationReturn::ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST},
};

}  // namespace

// Builds the list anew on every call from the same rows InitializeModule uses, one entry per row
// and in row order. It neither reads nor sets the initialised flag and makes no registration calls
// itself, so it can be called before or after InitializeModule. Type names are copied into
// strings, and the caller owns the result.
std::vector<RegisteredPair> RegistrationTable()
{
    std::vector<RegisteredPair> table;
    for (const Registration& row : sRegistrations) {
        // The operation's name is not stored in the table, so each row has to build its creator
        // and one operation just to ask for it. The shared_ptr takes the new creator at once and
        // lets go of it at the end of the pass.
        Common::shared_ptr<DeviceOperationCreatorBase> creator(row.newCreator());
        Common::shared_ptr<Core::DeviceOperation> operation = creator->createOperationPtr();
        // An operation pointer that is null gives an empty name instead of a dereference. The row
        // is still added, which keeps the positions in the result equal to those in the table.
        table.push_back(RegisteredPair{row.typeName, operation ? operation->name() : std::string(), row.activate});
    }
    return table;
}

// The order of the steps inside the loop counts: a type is made known before operations are
// declared for it. Everything after the loop is set up once per process too, because it sits
// behind the same guard.
void InitializeModule()
{
    // Function-local and static, so it keeps its value between calls and nothing outside this
    // function can reset it. Tests that share a process therefore share one initialisation.
    static bool sModuleInitialized = false;
    if (sModuleInitialized)
        return;
    // Set before the work starts, so a call that comes back in while the registration is running
    // returns at once instead of walking the table a second time.
    sModuleInitialized = true;

    // Rows of one type need not be adjacent. The expander first appears with DiscoverPhy and comes
    // back after the SEP rows with SendSMPCommand; that second visit finds the type registered and
    // merely declares one more operation for it. Moving a row within its type changes the order of
    // its operations, and moving a type's first row can change the order of the types.
    for (const Registration& row : sRegistrations) {
        // The registry records a type at its first registration and keeps
        // that list; repeats change nothing.
        RegisterSchema(row.typeName, row.operations);
        // A fresh creator for every pair, even where the operation recurs: WriteDeviceBlink gets
        // one for the array, another for the drive cage, and so on. Shared ownership lets the
        // registry hold it beyond this pass.
        Common::shared_ptr<DeviceOperationCreatorBase> creator(row.newCreator());
        // With the flag set, one instance joins the type's list now; otherwise the pair is just
        // declared. The root has seven rows, two of them flagged, so its list holds two operations
        // after the loop: the controller discovery, then the adapter discovery.
        RegisterOperation(row.typeName, creator, row.activate);
    }
    // A device a failed listing keeps takes this look's node.
    Core::setKeptChildHook(&Operations::KeptDeviceNode::Follow);
    // A device showing values of an earlier look says so.
    {
        namespace HBA = Interface::StorageMod::HostBusAdapter;
        // The six values are matched by position, so their order has to follow that of
        // KeptValuesMark. They are taken from the host bus adapter's names, yet the mark is set
        // once for Core and is not tied to that device type. HBA means the namespace alias here.
        const Core::KeptValuesMark mark = {HBA::ATTR_NAME_NOT_ANSWERING, HBA::ATTR_VALUE_NOT_ANSWERING_TRUE,
                                           HBA::ATTR_VALUE_NOT_ANSWERING_LISTING,
                                           HBA::ATTR_VALUE_NOT_ANSWERING_NOT_READ,
                                           HBA::ATTR_VALUE_NOT_ANSWERING_NOT_READ_AND_LISTING,
                                           HBA::ATTR_NAME_VALUES_FROM};
        Core::setKeptValuesMark(mark);
    }
    // Adds the two texts through the static interface of SCSIStatus, so they apply to answers of
    // any operation and not to one device type. The order of the arguments is that of the fields
    // in StatusDescription.
    for (const StatusDescription& status : sStatusDescriptions)
        SCSIStatus::AddStatusDescription(status.commandStatus, status.scsiStatus, status.senseKey, status.asc,
                                         status.ascq, status.text);
    // The operations report lists servers, then array controllers, then
    // host bus adapters.
    namespace SV = Interface::StorageMod::Server;
    namespace AC = Interface::StorageMod::ArrayController;
    namespace HBA = Interface::StorageMod::HostBusAdapter;
    // The order of these three calls is the order of the report. They also sit behind the guard,
    // so a repeated InitializeModule does not add the sections again.
    Schema::ModRoot::AddDumpSection({SV::ATTR_VALUE_TYPE_SERVER, true, SV::ATTR_NAME_PRODUCT_NAME, ""});
    // Headed by the marketing name and the slot attribute, while the server's section uses the
    // product name.
    Schema::ModRoot::AddDumpSection(
        {AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, false, AC::ATTR_NAME_MARKETING_NAME, AC::ATTR_NAME_SLOT});
    // Has the same shape as the array controller's section, but with the adapter's own attribute
    // names, which come from a different namespace and should not be swapped for the controller's.
    Schema::ModRoot::AddDumpSection(
        {HBA::ATTR_VALUE_TYPE_HBA, false, HBA::ATTR_NAME_MARKETING_NAME, HBA::ATTR_NAME_SLOT});
}

}  // namespace StorageMod
}  // namespace Interface
