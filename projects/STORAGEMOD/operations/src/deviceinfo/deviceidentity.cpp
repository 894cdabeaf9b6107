#include "deviceidentity.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "atacommand.h"
#include "bufferlayouts.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "logicaldrive.h"
#include "logicaldrivenames.h"
#include "lunhostcommands.h"
#include "conversion.h"
#include "nonveldradrivereplies.h"
#include "nonveldraphysicaldrive.h"
#include "nvmecommand.h"
#include "pagereaders.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "processoraddress.h"
#include "readphysicaldriveinfo.h"
#include "replyreader.h"
#include "sendgate.h"
#include "sep.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "decimalfield.h"
#include "devicehandle.h"
#include "storagefinders.h"
#include "sysmodcommand.h"
#include "arraycontroller.h"
#include "hostbusadapter.h"
#include "vornmodnames.h"
#include "tapedrive.h"
#include "arraycontrollernames.h"
#include "arraynames.h"
#include "diskextentnames.h"
#include "drivecagenames.h"
#include "expander.h"
#include "expandernames.h"
#include "externalarraycontrollernames.h"
#include "failedarraycontrollernames.h"
#include "hostbusadapternames.h"
#include "mirrorgroupnames.h"
#include "nonveldraphysicaldrivenames.h"
#include "paritygroupnames.h"
#include "phynames.h"
#include "portnames.h"
#include "remotevolumenames.h"
#include "sensornames.h"
#include "sepnames.h"
#include "servernames.h"
#include "slotnames.h"
#include "storagevolumenames.h"
#include "tapedrivenames.h"
#include "tasksnames.h"
#include "ubmbackplanenames.h"

namespace Operations {
namespace DeviceIdentity {

namespace {

namespace PD = Interface::StorageMod::PhysicalDrive;
namespace LD = Interface::StorageMod::LogicalDrive;

// The discovery's timeout of a command to a drive outside every controller.
const unsigned int DRIVE_TIMEOUT = 15;

const char* const kSerial = Interface::StorageMod::PhysicalDrive::ATTR_NAME_SERIAL_NUMBER;
const char* const kWwid = Interface::StorageMod::SEP::ATTR_NAME_WWID;

// A kind whose commands reach it through its own node only, proved by the
// node proof (changenodes.h) before each of them.
const char* const kOwnNode = "its node is its own: the node proof ties it to the device discovered before every command";
// A kind no change sends commands to.
const char* const kNoCommands = "no change sends it a command of its own";
// A grouping its controller keeps, proved by the controller (ControllerAbove).
const char* const kGrouping =
    "a grouping its controller keeps: its commands reach the controller, which is asked who it is for it";

Check AskControllerDrive(Core::Device& device);
Check AskControllerTape(Core::Device& device);
Check AskOtherDrive(Core::Device& device);
Check AskLogicalDrive(Core::Device& device);
Check AskProcessor(Core::Device& device);
Check AskBackplane(Core::Device& device);
Check AskExpander(Core::Device& device);
Check AskController(Core::Device& device);
Check AskAdapter(Core::Device& device);
const char* AdapterNotAsked(const Core::Device& device);
Core::Device* ControllerAbove(Core::Device& device);

const Kind kKinds[] = {
    {Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "drive", {kSerial, kWwid}, {"serial number", "world wide id"},
     "the controller's identify physical drive (15h) for its bay", nullptr, AskControllerDrive},
    {Interface::StorageMod::TapeDrive::ATTR_VALUE_TYPE_TAPE_DRIVE, "tape drive", {kSerial, nullptr}, {"serial number", nullptr},
     "the controller's special inquiry (92h)", nullptr, AskControllerTape},
    {Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE, "drive", {kSerial, kWwid}, {"serial number", "world wide id"},
     "what its discovery read: INQUIRY pages 83h and 80h, ATA IDENTIFY DEVICE, NVMe identify controller and "
     "namespace, or, where it published nothing, standard INQUIRY and pages 80h and 83h as its discovery recorded "
     "them",
     nullptr, AskOtherDrive},
    {Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE, "logical drive", {nullptr, Interface::StorageMod::LogicalDrive::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER},
     {nullptr, "volume unique identifier"},
     "the controller's identify logical drive (10h), or the volume identification on its own node where the "
     "controller gives none or does not answer it",
     nullptr, AskLogicalDrive},
    {Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP, "enclosure processor", {nullptr, kWwid}, {nullptr, "world wide id"},
     "the controller's identify physical drive (15h) for its drive number, its serial number and world wide id as "
     "the discovery read them; below a host bus adapter, whose published identifier is its port's SAS address, "
     "standard INQUIRY and page 80h as its discovery read them",
     nullptr, AskProcessor},
    {Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, "backplane", {kSerial, nullptr}, {"chassis serial number", nullptr},
     "the controller's bus parameters (65h) for its box; below a host bus adapter, its processor's page 80h",
     nullptr, AskBackplane},
    {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "controller", {nullptr, nullptr}, {"serial number", nullptr},
     "INQUIRY page 80h on its own node, the serial number its discovery read there (a controller replaced at its PCI "
     "function keeps its node)",
     nullptr, AskController},
    {Interface::StorageMod::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER, "controller", {nullptr, nullptr}, {nullptr, nullptr}, nullptr,
     kOwnNode, nullptr},
    {Interface::StorageMod::ExternalArrayController::ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER, "controller", {nullptr, nullptr}, {nullptr, nullptr}, nullptr,
     kOwnNode, nullptr},
    {Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA, "adapter", {Interface::StorageMod::HostBusAdapter::ATTR_NAME_SERIAL_NUMBER, nullptr},
     {"serial number", nullptr},
     "a SAS adapter's configuration through the shared control node at its number (every SAS adapter shares the "
     "node, told apart by that number): the serial number its discovery read",
     nullptr, AskAdapter, AdapterNotAsked},
    {Interface::StorageMod::StorageVolume::ATTR_VALUE_TYPE_STORAGE_VOLUME, "volume", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kOwnNode, nullptr},
    {Interface::StorageMod::RemoteVolume::ATTR_VALUE_TYPE_REMOTE_VOLUME, "remote volume", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands, nullptr},
    {Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY, "array", {nullptr, nullptr}, {nullptr, nullptr}, nullptr,
     kGrouping, nullptr, nullptr, ControllerAbove},
    {Interface::StorageMod::UBMBackplane::ATTR_VALUE_TYPE_UBM_BACKPLANE, "backplane", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands, nullptr},
    {Interface::StorageMod::Expander::ATTR_VALUE_TYPE_EXPANDER, "expander", {nullptr, Interface::StorageMod::Expander::ATTR_NAME_WWID},
     {nullptr, "world wide id"},
     "the controller's identify physical drive (15h) for its index, as its discovery read it (raw commands reach it "
     "through its controller)",
     nullptr, AskExpander},
    {Interface::StorageMod::DriveCage::ATTR_VALUE_TYPE_DRIVE_CAGE, "drive cage", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kGrouping, nullptr,
     nullptr, ControllerAbove},
    {Interface::StorageMod::DiskExtent::ATTR_VALUE_TYPE_DISK_EXTENT, "disk extent", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kGrouping, nullptr,
     nullptr, ControllerAbove},
    {Interface::StorageMod::MirrorGroup::ATTR_VALUE_TYPE_MIRROR_GROUP, "mirror group", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kGrouping, nullptr,
     nullptr, ControllerAbove},
    {Interface::StorageMod::ParityGroup::ATTR_VALUE_TYPE_PARITY_GROUP, "parity group", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kGrouping, nullptr,
     nullptr, ControllerAbove},
    {Interface::StorageMod::Phy::ATTR_VALUE_TYPE_PHY, "phy", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kGrouping, nullptr,
     nullptr, ControllerAbove},
    {Interface::StorageMod::Port::ATTR_VALUE_TYPE_PORT, "port", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kGrouping, nullptr,
     nullptr, ControllerAbove},
    {Interface::StorageMod::Sensor::ATTR_VALUE_TYPE_SENSOR, "sensor", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kGrouping, nullptr,
     nullptr, ControllerAbove},
    {Interface::StorageMod::Slot::ATTR_VALUE_TYPE_SLOT, "slot", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands, nullptr},
    {Interface::StorageMod::Tasks::ATTR_VALUE_TYPE_TASK, "task", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands, nullptr},
    {Interface::StorageMod::Server::ATTR_VALUE_TYPE_SERVER, "server", {nullptr, nullptr}, {nullptr, nullptr}, nullptr,
     "the machine itself: its changes are settings of this process or a new look", nullptr},
    {Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT, "module", {nullptr, nullptr}, {nullptr, nullptr}, nullptr,
     "the module itself: its changes are settings of this process or a new look", nullptr},
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// All zeros (or nothing) is no identifier.
std::string Identifier(const std::string& hex)
{
    return hex.find_first_not_of('0') == std::string::npos ? std::string() : hex;
}

// What the discovery published of the device, trimmed ("" when nothing).
std::string PublishedText(const Core::Device& device, const char* name)
{
    return name != nullptr && device.hasAttribute(name) ? Common::Trim(device.getValueFor(name)) : std::string();
}

// `command` did not succeed; what stopped it below the device (the
// node's error: an adapter busy with another program's request, a node
// gone) goes with the words.
template <class Command>
Check NotRead(const std::string& what, const Command& command)
{
    Check check;
    check.outcome = Check::NOT_READ;
    check.words = what + " did not succeed";
    check.lowLevelStatus = command.i32LowLevelStatus();
    return check;
}

// What a device was known as at the start of the change that holds the
// tree; its kind and unique id go with it, so that another device object at
// the address is not taken for it.
struct Snapshot {
    std::string key;
    Fields fields;
    bool underController = false;  // behind an array controller
};

}  // namespace

struct HeldTree {
    std::map<const Core::Device*, Snapshot> devices;
};

namespace {

// The tree of the change that stands (Hold), none when none does.
std::mutex g_heldMutex;
HeldTree* g_held = nullptr;

// What the standing hold knew `device` as; null when it holds none, or
// another device object stood at the address then. Called with
// g_heldMutex held.
const Snapshot* HeldAs(const Core::Device& device, const std::string& key)
{
    if (g_held == nullptr)
        return nullptr;
    const auto it = g_held->devices.find(&device);
    return it != g_held->devices.end() && it->second.key == key ? &it->second : nullptr;
}

std::string KeyOf(const Core::Device& device)
{
    return device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) + "|" +
           device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
}

// What the device's own record or, for a kind that keeps none, its
// published attributes say now.
Fields Current(const Core::Device& device)
{
    Fields fields;
    const Schema::RecordedIdentity* record = dynamic_cast<const Schema::RecordedIdentity*>(&device);
    if (record != nullptr && record->recordedIdentity(fields))
        return fields;
    return Published(device);
}

void Snap(HeldTree& tree, Core::Device& device, bool underController = false)
{
    tree.devices[&device] = Snapshot{KeyOf(device), Current(device), underController};
    const std::string type = device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE);
    underController = underController ||
                      type == Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER ||
                      type == Interface::StorageMod::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER;
    for (Core::Device::ChildIterator it = device.beginChild(); it != device.endChild(); ++it)
        if (*it)
            Snap(tree, **it, underController);
}

// Whether the device sits behind an array controller: as the change's hold
// found it (a flash's worker thread asks in the middle of the change, and
// the tree's lock, which the operation holds, is not its to take), else by
// its place in the tree now.
bool UnderController(Core::Device& device)
{
    const std::string key = KeyOf(device);
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        if (const Snapshot* held = HeldAs(device, key))
            return held->underController;
    }
    return arrayControllerFinder(device.getDevicePtr()).get() != nullptr;
}

bool AnyRead(const Fields& fields) { return fields.serialRead || fields.wwidRead || fields.modelRead; }

// What was read against what the discovery recorded.
Check Against(Core::Device& device, const Fields& read)
{
    Check check = Compare(Recorded(device), read, KindOf(device));
    check.now = read;
    return check;
}

// The controller's identify physical drive (15h) for `number` and `lun`,
// through `controller`: serial number and world wide id, compared for
// `device` (a drive, or an enclosure processor, which publishes its world
// wide id only).
Check ReadPhysical(BMICDevice& controller, unsigned short number, unsigned char lun, Fields& read)
{
    SensePhysicalDriveCommand<IdentifyPhysicalDriveTrait, true> identify(number, lun);
    identify.NoCache(true);
    if (!identify(controller))
        return NotRead("identify physical drive (15h)", identify);
    const Common::ReplyReader reply(identify.m_buffer);
    read.serialRead = true;
    read.serial = reply.text(offsetof(_PHYSICAL_DRIVE_STATUS, sDriveSerialNumber), 40);
    const std::string raw = reply.raw(offsetof(_PHYSICAL_DRIVE_STATUS, bWWID), 8);
    const std::string hex = Conversion::arrayToString(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), "");
    read.wwidRead = true;
    read.wwid = hex.size() == 16 ? Identifier(hex) : std::string();
    return Check();
}

Check IdentifyPhysical(BMICDevice& controller, unsigned short number, unsigned char lun, Core::Device& device)
{
    Fields read;
    const Check failed = ReadPhysical(controller, number, lun, read);
    if (failed.outcome == Check::NOT_READ)
        return failed;
    return Against(device, read);
}

// A drive of an array controller, by its number and LUN.
Check ControllerDrive(Schema::PhysicalDrive& drive)
{
    BMICDevice& controller = drive;
    return IdentifyPhysical(controller, ReadPhysicalDriveInfo::commandNumber(drive), drive.lun(), drive);
}

// An enclosure processor of an array controller, by its drive number
// (15h); one on its own route (below a host bus adapter) by what its
// discovery read through its own node.
Check ControllerProcessor(Schema::SEP& sep)
{
    if (!UnderController(sep)) {
        Fields read;
        SCSIDevice& scsi = sep;
        const Check failed = Fingerprint(scsi, read);
        if (failed.outcome == Check::NOT_READ)
            return failed;
        return Against(sep, read);
    }
    BMICDevice& controller = sep;
    return IdentifyPhysical(controller, sep.bmicIndex(), 0, sep);
}

// A backplane of an array controller: the chassis serial number of the
// controller's bus parameters (65h) for its box. One below a host bus
// adapter: the serial number of its processor's page 80h.
Check ControllerBackplane(Schema::StorageEnclosure& enclosure)
{
    if (!UnderController(enclosure)) {
        Schema::SEP* sep = dynamic_cast<Schema::SEP*>(enclosure.m_SEP.get());
        if (sep == nullptr) {
            Check none;
            none.words = "its processor was not found, so it could not be asked who it is";
            return none;
        }
        Fields read;
        SCSIDevice& scsi = *sep;
        const Check failed = Fingerprint(scsi, read);
        if (failed.outcome == Check::NOT_READ)
            return failed;
        read.modelRead = false;
        read.wwidRead = false;
        return Against(enclosure, read);
    }
    // The box it was built from (its first location): the identity
    // recorded is that box's, whatever box a later one merged in.
    const Schema::StorageEnclosure::DriveCageLocationList& boxes = enclosure.driveCageLocationList();
    if (boxes.empty()) {
        Check none;
        none.outcome = Check::NOT_READ;
        none.words = "its box number is not known";
        return none;
    }
    SenseControllerCommand<SenseBusParametersTrait> bus;
    bus.m_parameter = static_cast<unsigned int>(boxes.front().first) | (static_cast<unsigned int>(boxes.front().second) << 8);
    bus.NoCache(true);
    BMICDevice& controller = enclosure;
    if (!bus(controller) || !bus.m_buffer.get())
        return NotRead("bus parameters (65h)", bus);
    Fields read;
    read.serialRead = true;
    read.serial = Common::ReplyReader(bus.m_buffer).text(offsetof(_SENSE_BUS_PARAMETERS, sChassisSerialNumber), 24);
    return Against(enclosure, read);
}

// A logical drive: the identifier of the controller's identify logical
// drive (10h), or, where that is all zeros or not answered, the volume
// identification on the drive's own node, as its discovery read it.
Check LogicalDriveVolume(Schema::LogicalDrive& drive)
{
    SenseLogicalDriveCommand<IdentifyLogicalDriveTrait> identify(drive.logicalDriveNumber());
    identify.NoCache(true);
    BMICDevice& bmic = drive;
    Fields read;
    read.wwidRead = true;
    const bool identified = identify(bmic);
    const std::string page83 =
        identified ? Common::ReplyReader(identify.m_buffer).raw(offsetof(_IDENTIFY_LOGICAL_DRIVE, bPage83Identifier), 16)
                   : std::string();
    if (page83.size() == 16 && page83.find_first_not_of('\0') != std::string::npos) {
        read.wwid = Conversion::arrayToString(reinterpret_cast<const unsigned char*>(page83.data()), 16, "");
    } else {
        _VolumeIdentifier identifier;
        std::memset(&identifier, 0, sizeof(identifier));
        VolumeIdentification query(identifier);
        query.NoCache(true);
        SCSIDevice& scsi = drive;
        if (!query(scsi)) {
            if (!identified)
                return NotRead("identify logical drive (10h) and the volume identification", query);
            return NotRead("volume identification", query);
        }
        read.wwid = Identifier(Conversion::arrayToString(identifier.naa, 16, ""));
    }
    return Against(drive, read);
}

// A tape drive of an array controller: the serial number of its special
// inquiry (92h), through its controller.
Check ControllerTape(Schema::TapeDrive& tape)
{
    SensePhysicalDriveCommand<PassThroughSpecialInquiryTrait, false> inquiry(tape.tapeDriveNumber());
    inquiry.NoCache(true);
    BMICDevice& controller = tape;
    if (!inquiry(controller))
        return NotRead("special inquiry (92h)", inquiry);
    Fields read;
    read.serialRead = true;
    read.serial = Common::ReplyReader(inquiry.m_buffer)
                      .text(offsetof(_PASS_THROUGH_SPECIAL_INQUIRY, deviceInformationResponse) +
                                offsetof(_SCSI_DEVICE_INFORMATION, sSerialNumber),
                            64);
    return Against(tape, read);
}

// A command to the drive itself, as the discovery sends it, and never
// answered from a kept reply.
template <class Command>
Command& ToDrive(Command& command)
{
    command.PassThrough(true);
    command.SetTimeout(DRIVE_TIMEOUT);
    command.NoCache(true);
    return command;
}

Check OtherDrive(Schema::NonVeldraPhysicalDrive& drive)
{
    Fields read;
    switch (drive.identityRead()) {
    case Schema::NonVeldraPhysicalDrive::IDENTITY_NOT_READ: {
        // Nothing published: what its discovery recorded of it through its
        // own node (standard INQUIRY, pages 80h and 83h).
        SCSIDevice& scsi = drive;
        const Check failed = Fingerprint(scsi, read);
        if (failed.outcome == Check::NOT_READ)
            return failed;
        break;
    }
    case Schema::NonVeldraPhysicalDrive::IDENTITY_NVME: {
        NVMEIdentifyController identify;
        NVMEDevice& nvme = drive;
        if (!identify(nvme))
            return NotRead("NVMe identify controller", identify);
        read.serialRead = true;
        read.serial = decodeNvmeIdentifyController(Common::ReplyReader(identify.Buffer(), sizeof(_NVME_IDENTIFY_DATA))).serial;
        // The namespace at its number: its EUI-64 is the identifier its
        // discovery published (a namespace deleted and created again at
        // the number has another).
        if (!PublishedText(drive, PD::ATTR_NAME_WWID).empty()) {
            NVMEIdentifyNamespace space;
            if (!space(nvme))
                return NotRead("NVMe identify namespace", space);
            const NvmeNamespaceIdentity identity =
                decodeNvmeIdentifyNamespace(Common::ReplyReader(space.Buffer(), sizeof(_NVME_IDENTIFY_DATA)));
            read.wwidRead = true;
            read.wwid = Identifier(identity.eui);
        }
        break;
    }
    case Schema::NonVeldraPhysicalDrive::IDENTITY_ATA: {
        ATAIdentify identify;
        identify.NoCache(true);
        ATADevice& ata = drive;
        if (!identify(ata))
            return NotRead("ATA IDENTIFY DEVICE", identify);
        const AtaDriveIdentity identity =
            decodeAtaIdentify(Common::ReceivedPart(identify.Buffer(), sizeof(_ATA_IDENTIFY_DATA), identify));
        read.serialRead = true;
        read.serial = identity.serial;
        read.wwidRead = true;
        read.wwid = Identifier(identity.wwid);
        break;
    }
    case Schema::NonVeldraPhysicalDrive::IDENTITY_SCSI_PAGES: {
        SCSIDevice& scsi = drive;
        // Every field its discovery published: the world wide id of page
        // 83h and the serial number of page 80h.
        if (!PublishedText(drive, PD::ATTR_NAME_WWID).empty()) {
            VPDPage83 page83;
            if (!ToDrive(page83)(scsi))
                return NotRead("INQUIRY page 83h", page83);
            read.wwidRead = true;
            read.wwid = Identifier(decodeWorldWideId(page83.begin(), page83.end()));
        }
        if (!PublishedText(drive, PD::ATTR_NAME_SERIAL_NUMBER).empty()) {
            _VPD_PAGE_80 page80;
            std::memset(&page80, 0, sizeof page80);
            VPDPage80 serialPage(page80);
            if (!ToDrive(serialPage)(scsi))
                return NotRead("INQUIRY page 80h", serialPage);
            read.serialRead = true;
            read.serial = decodeSerialNumber(Common::ReceivedPart(&page80, sizeof page80, serialPage));
        }
        break;
    }
    }
    return Against(drive, read);
}

// The reads of the table's rows.
Check AskControllerDrive(Core::Device& device)
{
    return ControllerDrive(dynamic_cast<Schema::PhysicalDrive&>(device));
}
Check AskControllerTape(Core::Device& device) { return ControllerTape(dynamic_cast<Schema::TapeDrive&>(device)); }
Check AskOtherDrive(Core::Device& device) { return OtherDrive(dynamic_cast<Schema::NonVeldraPhysicalDrive&>(device)); }
Check AskLogicalDrive(Core::Device& device) { return LogicalDriveVolume(dynamic_cast<Schema::LogicalDrive&>(device)); }
Check AskProcessor(Core::Device& device) { return ControllerProcessor(dynamic_cast<Schema::SEP&>(device)); }
Check AskBackplane(Core::Device& device)
{
    return ControllerBackplane(dynamic_cast<Schema::StorageEnclosure&>(device));
}

// An expander of an array controller: the world wide id of the
// controller's identify physical drive (15h) for its index.
Check AskExpander(Core::Device& device)
{
    Schema::Expander& expander = dynamic_cast<Schema::Expander&>(device);
    if (!UnderController(expander)) {
        Check none;
        none.words = "it is not behind an array controller, whose identify it answers";
        return none;
    }
    BMICDevice& controller = expander;
    Fields read;
    const Check failed = ReadPhysical(controller, expander.bmicIndex(), 0, read);
    if (failed.outcome == Check::NOT_READ)
        return failed;
    // Its product is where a drive's serial number is: only its identifier
    // tells it.
    read.serialRead = false;
    return Against(expander, read);
}

// A controller of the legacy driver has no node of its own: its node is
// its first logical drive's, whose page 80h is the volume's serial number.
bool NodeIsALogicalDrives(const Schema::ArrayController& controller)
{
    Core::SysMod::DevicePropertyTable table;
    Core::SysMod::toPropertyTable(controller.ConcreteBMICDevice::handle(), table);
    return table[Core::SysMod::SPID_DRIVER_ID] == "cciss";
}

// The controller serial number of its subsystem parameters (66h).
Check SubsystemSerial(Schema::ArrayController& controller, Fields& read)
{
    SenseControllerCommand<SenseSubsystemInformationTrait> subsystem;
    subsystem.NoCache(true);
    BMICDevice& bmic = controller;
    if (!subsystem(bmic) || !subsystem.m_buffer.get())
        return NotRead("subsystem parameters (66h)", subsystem);
    read.serialRead = true;
    read.serial = Common::ReplyReader(subsystem.m_buffer)
                      .text(offsetof(_SUBSYSTEM_PARAMETERS, sControllerSerialNumber), 32);
    return Check();
}

// An array controller: page 80h on its own node, as the discovery reads
// it when it lists the controller; the legacy driver's by its subsystem
// parameters, which its discovery read.
Check AskController(Core::Device& device)
{
    Schema::ArrayController& controller = dynamic_cast<Schema::ArrayController&>(device);
    if (NodeIsALogicalDrives(controller)) {
        Fields read;
        const Check failed = SubsystemSerial(controller, read);
        if (failed.outcome == Check::NOT_READ)
            return failed;
        return Against(controller, read);
    }
    Interface::SysMod::Command::AdapterIdentityRequest request;
    if (!Interface::SysMod::Command::ReadControllerIdentity(controller.ConcreteBMICDevice::handle(), request)) {
        Check check;
        check.outcome = Check::NOT_READ;
        check.words = "INQUIRY page 80h on its node did not succeed";
        check.lowLevelStatus = static_cast<int>(request.osError);
        return check;
    }
    Fields read;
    read.serialRead = true;
    read.serial = request.serialNumber;
    return Against(controller, read);
}

// A SAS adapter: its configuration through the control node at its number.
Check AskAdapter(Core::Device& device)
{
    Schema::HostBusAdapter& adapter = dynamic_cast<Schema::HostBusAdapter&>(device);
    Interface::SysMod::Command::AdapterIdentityRequest request;
    if (!Interface::SysMod::Command::ReadAdapterIdentity(adapter.handle(), request)) {
        Check check;
        check.outcome = Check::NOT_READ;
        check.words = "its configuration (CSMI controller configuration) could not be read";
        check.lowLevelStatus = static_cast<int>(request.osError);
        return check;
    }
    Fields read;
    read.serialRead = true;
    read.serial = request.serialNumber;
    return Against(adapter, read);
}

// An NVMe drive's or another host adapter's node is its own; a SAS
// adapter's control node is every SAS adapter's.
const char* AdapterNotAsked(const Core::Device& device)
{
    return device.hasAttributeAndIs(Interface::StorageMod::HostBusAdapter::ATTR_NAME_ADAPTER_TYPE,
                                    Interface::StorageMod::HostBusAdapter::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA)
               ? nullptr
               : kOwnNode;
}

// The controller or adapter a grouping belongs to: the nearest above it.
Core::Device* ControllerAbove(Core::Device& device)
{
    const Common::shared_ptr<Core::Device> found = storageSystemFinder(device.getDevicePtr());
    return found.get() == &device ? nullptr : found.get();
}

const char* const kNothingTells = "its discovery found nothing that tells it from another";

}  // namespace

const Kind* Kinds::begin() const { return kKinds; }
const Kind* Kinds::end() const { return kKinds + sizeof kKinds / sizeof kKinds[0]; }

const Kind* KindOf(const Core::Device& device)
{
    const std::string type = device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE);
    for (const Kind& kind : Kinds())
        if (type == kind.type)
            return &kind;
    return nullptr;
}

Fields Published(const Core::Device& device)
{
    const Kind* kind = KindOf(device);
    Fields fields;
    if (kind == nullptr)
        return fields;
    fields.serial = PublishedText(device, kind->fields[0]);
    fields.serialRead = !fields.serial.empty();
    fields.wwid = PublishedText(device, kind->fields[1]);
    fields.wwidRead = !fields.wwid.empty();
    return fields;
}

Check Compare(const Fields& before, const Fields& now, const Kind* kind, const char* source)
{
    const char* const serialWord = kind != nullptr && kind->fieldWords[0] != nullptr ? kind->fieldWords[0] : "serial number";
    const char* const wwidWord = kind != nullptr && kind->fieldWords[1] != nullptr ? kind->fieldWords[1] : "world wide id";
    struct Pair {
        const char* what;
        bool compared;
        std::string was, is;
        bool caseless;
    } pairs[] = {
        {serialWord, before.serialRead && now.serialRead,
         Common::Trim(before.serial), Common::Trim(now.serial), false},
        {wwidWord, before.wwidRead && now.wwidRead, Common::Trim(before.wwid),
         Common::Trim(now.wwid), true},
        {"model", before.modelRead && now.modelRead, Common::Trim(before.model),
         Common::Trim(now.model), false},
    };
    Check check;
    bool any = false, answered = false, told = false;
    std::string read;
    for (const Pair& pair : pairs) {
        if (!pair.compared)
            continue;
        any = true;
        answered = answered || !pair.is.empty();
        told = told || !pair.was.empty();
        read += std::string(read.empty() ? "" : ", ") + pair.what + " " + (pair.is.empty() ? "none" : pair.is) +
                " (" + source + ": " + (pair.was.empty() ? "none" : pair.was) + ")";
        // A field recorded empty tells nothing by itself.
        if (!pair.was.empty() && (pair.caseless ? Lower(pair.is) != Lower(pair.was) : pair.is != pair.was)) {
            check.words += std::string(check.words.empty() ? "" : ", ") + pair.what + " " +
                           (pair.is.empty() ? "none" : pair.is) + " (" + source + ": " + pair.was + ")";
        }
    }
    if (!any)
        return check;
    if (!told) {
        // The device discovered answered nothing that tells it; one that
        // answers something now is another.
        if (!answered)
            return check;
        check.outcome = Check::OTHER;
        check.words = read;
        return check;
    }
    if (!answered) {
        check.outcome = Check::GONE;
        check.words = read;
        return check;
    }
    check.outcome = check.words.empty() ? Check::SAME : Check::OTHER;
    return check;
}

Fields Recorded(const Core::Device& device)
{
    {
        const std::string key = KeyOf(device);
        std::lock_guard<std::mutex> lock(g_heldMutex);
        if (const Snapshot* held = HeldAs(device, key))
            return held->fields;
    }
    return Current(device);
}

bool Held(const Core::Device& device)
{
    const std::string key = KeyOf(device);
    std::lock_guard<std::mutex> lock(g_heldMutex);
    return HeldAs(device, key) != nullptr;
}

void Record(Core::Device& device, const Fields& fields)
{
    Schema::RecordedIdentity* record = dynamic_cast<Schema::RecordedIdentity*>(&device);
    if (record != nullptr)
        record->recordIdentity(fields);
}

Hold::Hold(Core::Device& root) : m_tree(new HeldTree)
{
    std::lock_guard<std::mutex> lock(g_heldMutex);
    if (g_held != nullptr)
        throw std::logic_error("a change is under way in this process: one change at a time (the one under way "
                               "has not ended)");
    Snap(*m_tree, root);
    g_held = m_tree.get();
}

Hold::~Hold()
{
    std::lock_guard<std::mutex> lock(g_heldMutex);
    if (g_held == m_tree.get())
        g_held = nullptr;
}

void RecordController(Schema::ArrayController& controller, const std::string& listed)
{
    Fields recorded;
    if (NodeIsALogicalDrives(controller)) {
        if (SubsystemSerial(controller, recorded).outcome == Check::NOT_READ)
            return;
    } else {
        recorded.serial = Common::Trim(listed);
        recorded.serialRead = !recorded.serial.empty();
    }
    if (recorded.serialRead)
        Record(controller, recorded);
}

Core::Device* AnsweredBy(Core::Device& device)
{
    const Kind* kind = KindOf(device);
    return kind != nullptr && kind->answeredBy != nullptr ? kind->answeredBy(device) : nullptr;
}

Check Reread(Core::Device& device)
{
    const Kind* kind = KindOf(device);
    if (kind == nullptr) {
        Check check;
        check.outcome = Check::NOT_READ;
        check.words = "its kind (" + device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) +
                      ") has no row in the identity table";
        return check;
    }
    const char* notAskedHere = kind->notAskedOn != nullptr ? kind->notAskedOn(device) : nullptr;
    if (kind->ask == nullptr || notAskedHere != nullptr) {
        Check check;
        check.words = notAskedHere != nullptr ? notAskedHere : kind->notAsked != nullptr ? kind->notAsked : "";
        return check;
    }
    const Fields before = Recorded(device);
    if (!AnyRead(before)) {
        Check check;
        check.words = kNothingTells;
        return check;
    }
    // The identity read is no command of the change: it leaves unasked.
    const SendGate::Bypass bypass;
    Check check = kind->ask(device);
    if (check.outcome == Check::NOT_CHECKED && check.words.empty())
        check.words = "it reports nothing that tells it from another, at its discovery or now";
    return check;
}

Check CompareRestarted(const Fields& before, const Fields& now, const Kind* kind, const std::string& product,
                       float revisionBefore, const char* source)
{
    Check check = Compare(before, now, kind, source);
    if (check.outcome != Check::OTHER || kind == nullptr ||
        std::string(kind->type) != Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP)
        return check;
    // Only a serial number recorded and read again tells the processor
    // once its address no longer does.
    if (!before.wwidRead || !now.wwidRead || !before.serialRead || !now.serialRead ||
        Common::Trim(before.serial).empty())
        return check;
    if (!ProcessorAddress::MayComeBackAt(product, revisionBefore, Common::Trim(before.wwid), Common::Trim(now.wwid)))
        return check;
    Fields moved = before;
    moved.wwid = now.wwid;
    Check same = Compare(moved, now, kind, source);
    if (same.outcome != Check::SAME)
        return check;
    same.words = "it answers at its new address " + Common::Trim(now.wwid) + " (" + source + ": " +
                 Common::Trim(before.wwid) + "), as its product does once new firmware runs";
    return same;
}

Check RereadRestarted(Core::Device& device)
{
    const Check check = Reread(device);
    if (check.outcome != Check::OTHER)
        return check;
    const Fields before = Recorded(device);
    const float revision =
        std::strtof(device.getValueFor(Interface::StorageMod::SEP::ATTR_NAME_FIRMWARE_REVISION).c_str(), nullptr);
    Check same = CompareRestarted(before, check.now, KindOf(device),
                                  device.getValueFor(Interface::StorageMod::SEP::ATTR_NAME_PRODUCT_ID), revision);
    if (same.outcome != Check::SAME)
        return check;
    // From now on it is asked for where it answers now, by the rest of the
    // change and by whoever asks after it.
    Fields moved = before;
    moved.wwid = check.now.wwid;
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        if (g_held != nullptr) {
            const auto it = g_held->devices.find(&device);
            if (it != g_held->devices.end() && it->second.key == KeyOf(device))
                it->second.fields = moved;
        }
    }
    Record(device, moved);
    same.now = check.now;
    return same;
}

std::string NothingToCompare(const Core::Device& device)
{
    const Kind* kind = KindOf(device);
    if (kind == nullptr)
        return "its kind has no row in the identity table";
    if (kind->ask == nullptr || (kind->notAskedOn != nullptr && kind->notAskedOn(device) != nullptr))
        return std::string();
    const Fields before = Recorded(device);
    const auto told = [](bool read, const std::string& value) { return read && !Common::Trim(value).empty(); };
    if (told(before.serialRead, before.serial) || told(before.wwidRead, before.wwid) ||
        told(before.modelRead, before.model))
        return std::string();
    // What its row compares, none of which it gave.
    std::vector<std::string> lacks;
    for (const char* field : {kind->fieldWords[0], kind->fieldWords[1], before.modelRead ? "model" : nullptr})
        if (field != nullptr)
            lacks.push_back(std::string("no ") + field);
    std::string reason = kNothingTells;
    if (AnyRead(before) && !lacks.empty()) {
        reason = "it reports " + lacks.front();
        for (std::size_t i = 1; i < lacks.size(); ++i)
            reason += (i + 1 == lacks.size() ? " and " : ", ") + lacks[i];
    }
    return "not checked: " + reason + ", so another " + kind->word + " put in its place could not be told from it";
}

// A device asked through its own SCSI node: vendor and product, page 80h's
// serial number and page 83h's world wide id, as the discovery reads them.
// A page the device refuses is a field not read.
Check Fingerprint(SCSIDevice& scsi, Fields& read)
{
    _StandardInquiry inquiry;
    std::memset(&inquiry, 0, sizeof inquiry);
    ReportStandardInquiry standard(inquiry);
    if (!ToDrive(standard)(scsi))
        return NotRead("standard INQUIRY", standard);
    const ScsiDriveIdentity identity =
        decodeStandardInquiry(Common::ReceivedPart(&inquiry, sizeof inquiry, standard));
    read.modelRead = true;
    read.model = identity.model;
    _VPD_PAGE_80 page80;
    std::memset(&page80, 0, sizeof page80);
    VPDPage80 serialPage(page80);
    if (ToDrive(serialPage)(scsi)) {
        read.serialRead = true;
        read.serial = decodeSerialNumber(Common::ReceivedPart(&page80, sizeof page80, serialPage));
    }
    VPDPage83 page83;
    if (ToDrive(page83)(scsi)) {
        read.wwidRead = true;
        read.wwid = Identifier(decodeWorldWideId(page83.begin(), page83.end()));
    }
    return Check();
}

}  // namespace DeviceIdentity
}  // namespace Operations
