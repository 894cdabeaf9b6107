#include "deviceidentity.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>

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
#include "readphysicaldriveinfo.h"
#include "replyreader.h"
#include "sep.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "decimalfield.h"
#include "storagefinders.h"
#include "vornmodnames.h"
#include "tapedrive.h"
#include "arraycontrollernames.h"
#include "arraynames.h"
#include "diskextentnames.h"
#include "drivecagenames.h"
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

const Kind kKinds[] = {
    {Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "drive", {kSerial, kWwid}, {"serial number", "world wide id"},
     "the controller's identify physical drive (15h) for its bay", nullptr},
    {Interface::StorageMod::TapeDrive::ATTR_VALUE_TYPE_TAPE_DRIVE, "tape drive", {kSerial, nullptr}, {"serial number", nullptr},
     "the controller's special inquiry (92h)", nullptr},
    {Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE, "drive", {kSerial, kWwid}, {"serial number", "world wide id"},
     "what its discovery read: INQUIRY pages 83h and 80h, ATA IDENTIFY DEVICE, NVMe identify controller, or, "
     "where it published nothing, standard INQUIRY and pages 80h and 83h taken when the change begins",
     nullptr},
    {Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE, "logical drive", {nullptr, Interface::StorageMod::LogicalDrive::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER},
     {nullptr, "volume unique identifier"},
     "the controller's identify logical drive (10h), or the volume identification on its own node where the "
     "controller gives none",
     nullptr},
    {Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP, "enclosure processor", {nullptr, kWwid}, {nullptr, "world wide id"},
     "the controller's identify physical drive (15h) for its drive number; where its discovery published nothing, "
     "15h taken when the change begins; below a host bus adapter, whose published identifier is its port's SAS "
     "address, standard INQUIRY and pages 80h and 83h taken when the change begins",
     nullptr},
    {Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, "backplane", {kSerial, nullptr}, {"chassis serial number", nullptr},
     "the controller's bus parameters (65h) for its box (below a host bus adapter its node is its own)", nullptr},
    {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "controller", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kOwnNode},
    {Interface::StorageMod::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER, "controller", {nullptr, nullptr}, {nullptr, nullptr}, nullptr,
     kOwnNode},
    {Interface::StorageMod::ExternalArrayController::ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER, "controller", {nullptr, nullptr}, {nullptr, nullptr}, nullptr,
     kOwnNode},
    {Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA, "adapter", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kOwnNode},
    {Interface::StorageMod::StorageVolume::ATTR_VALUE_TYPE_STORAGE_VOLUME, "volume", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kOwnNode},
    {Interface::StorageMod::RemoteVolume::ATTR_VALUE_TYPE_REMOTE_VOLUME, "remote volume", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands},
    {Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY, "array", {nullptr, nullptr}, {nullptr, nullptr}, nullptr,
     "a grouping the controller keeps: its commands name the controller, which answers for it"},
    {Interface::StorageMod::UBMBackplane::ATTR_VALUE_TYPE_UBM_BACKPLANE, "backplane", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands},
    {Interface::StorageMod::Expander::ATTR_VALUE_TYPE_EXPANDER, "expander", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands},
    {Interface::StorageMod::DriveCage::ATTR_VALUE_TYPE_DRIVE_CAGE, "drive cage", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands},
    {Interface::StorageMod::DiskExtent::ATTR_VALUE_TYPE_DISK_EXTENT, "disk extent", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands},
    {Interface::StorageMod::MirrorGroup::ATTR_VALUE_TYPE_MIRROR_GROUP, "mirror group", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands},
    {Interface::StorageMod::ParityGroup::ATTR_VALUE_TYPE_PARITY_GROUP, "parity group", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands},
    {Interface::StorageMod::Phy::ATTR_VALUE_TYPE_PHY, "phy", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands},
    {Interface::StorageMod::Port::ATTR_VALUE_TYPE_PORT, "port", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands},
    {Interface::StorageMod::Sensor::ATTR_VALUE_TYPE_SENSOR, "sensor", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands},
    {Interface::StorageMod::Slot::ATTR_VALUE_TYPE_SLOT, "slot", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands},
    {Interface::StorageMod::Tasks::ATTR_VALUE_TYPE_TASK, "task", {nullptr, nullptr}, {nullptr, nullptr}, nullptr, kNoCommands},
    {Interface::StorageMod::Server::ATTR_VALUE_TYPE_SERVER, "server", {nullptr, nullptr}, {nullptr, nullptr}, nullptr,
     "the machine itself: its changes are settings of this process or a new look"},
    {Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT, "module", {nullptr, nullptr}, {nullptr, nullptr}, nullptr,
     "the module itself: its changes are settings of this process or a new look"},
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

// Where an identity taken by Taken came from, in the words.
const char* const kWhenBegun = "when the change began";

// Identities taken when a change began (Taken), by device.
std::mutex g_takenMutex;
std::map<const Core::Device*, Fields> g_taken;

bool TakenOf(const Core::Device& device, Fields& fields)
{
    std::lock_guard<std::mutex> lock(g_takenMutex);
    const auto it = g_taken.find(&device);
    if (it == g_taken.end())
        return false;
    fields = it->second;
    return true;
}

// What was read against what the discovery published, or what was taken
// when the change began where it published nothing.
Check Against(Core::Device& device, const Fields& read)
{
    Fields before;
    if (TakenOf(device, before))
        return Compare(before, read, KindOf(device), kWhenBegun);
    return Compare(Published(device), read, KindOf(device));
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

Check Fingerprint(SCSIDevice& scsi, Fields& read);

// A drive of an array controller, by its number and LUN.
Check ControllerDrive(Schema::PhysicalDrive& drive)
{
    BMICDevice& controller = drive;
    return IdentifyPhysical(controller, ReadPhysicalDriveInfo::commandNumber(drive), drive.lun(), drive);
}

// An enclosure processor of an array controller, by its drive number; one
// on its own node whose identity was taken when the change began, asked as
// it was then.
Check ControllerProcessor(Schema::SEP& sep)
{
    if (!arrayControllerFinder(sep.getDevicePtr())) {
        Fields taken, read;
        if (!TakenOf(sep, taken))
            return Check();
        SCSIDevice& scsi = sep;
        const Check failed = Fingerprint(scsi, read);
        if (failed.outcome == Check::NOT_READ)
            return failed;
        return Compare(taken, read, KindOf(sep), kWhenBegun);
    }
    BMICDevice& controller = sep;
    return IdentifyPhysical(controller, sep.bmicIndex(), 0, sep);
}

// A backplane of an array controller: the chassis serial number of the
// controller's bus parameters (65h) for its box.
Check ControllerBackplane(Schema::StorageEnclosure& enclosure)
{
    if (!arrayControllerFinder(enclosure.getDevicePtr()))
        return Check();
    std::uint64_t box = 0;
    if (!Conversion::parseDecimal(enclosure.getValueFor(Interface::StorageMod::StorageEnclosure::ATTR_NAME_BOX_INDEX),
                                  0xFF, box))
        return Check();
    SenseControllerCommand<SenseBusParametersTrait> bus;
    bus.m_parameter = static_cast<unsigned int>(box);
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
// drive (10h), or, where that is all zeros, the volume identification on
// the drive's own node, as its discovery read it.
Check LogicalDriveVolume(Schema::LogicalDrive& drive)
{
    SenseLogicalDriveCommand<IdentifyLogicalDriveTrait> identify(drive.logicalDriveNumber());
    identify.NoCache(true);
    BMICDevice& bmic = drive;
    if (!identify(bmic))
        return NotRead("identify logical drive (10h)", identify);
    Fields read;
    read.wwidRead = true;
    const std::string page83 =
        Common::ReplyReader(identify.m_buffer).raw(offsetof(_IDENTIFY_LOGICAL_DRIVE, bPage83Identifier), 16);
    if (page83.size() == 16 && page83.find_first_not_of('\0') != std::string::npos) {
        read.wwid = Conversion::arrayToString(reinterpret_cast<const unsigned char*>(page83.data()), 16, "");
    } else {
        _VolumeIdentifier identifier;
        std::memset(&identifier, 0, sizeof(identifier));
        VolumeIdentification query(identifier);
        query.NoCache(true);
        SCSIDevice& scsi = drive;
        if (!query(scsi))
            return NotRead("volume identification", query);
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

// A drive whose discovery published nothing to compare, asked through its
// SCSI node: vendor and product, page 80h's serial number and every page-83h
// designator. A page the drive refuses is a field not read.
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
        for (VPDPage83::const_iterator it = page83.begin(); it != page83.end(); ++it)
            read.wwid += (read.wwid.empty() ? "" : " ") + it->identifierHex;
    }
    return Check();
}

Check OtherDrive(Schema::NonVeldraPhysicalDrive& drive)
{
    Fields read;
    Fields taken;
    if (TakenOf(drive, taken)) {
        SCSIDevice& scsi = drive;
        const Check failed = Fingerprint(scsi, read);
        if (failed.outcome == Check::NOT_READ)
            return failed;
        return Compare(taken, read, KindOf(drive), kWhenBegun);
    }
    switch (drive.identityRead()) {
    case Schema::NonVeldraPhysicalDrive::IDENTITY_NOT_READ:
        return Check();
    case Schema::NonVeldraPhysicalDrive::IDENTITY_NVME: {
        NVMEIdentifyController identify;
        NVMEDevice& nvme = drive;
        if (!identify(nvme))
            return NotRead("NVMe identify controller", identify);
        read.serialRead = true;
        read.serial = decodeNvmeIdentifyController(Common::ReplyReader(identify.Buffer(), sizeof(_NVME_IDENTIFY_DATA))).serial;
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

bool NothingPublished(const Core::Device& device)
{
    const Fields published = Published(device);
    return published.serial.empty() && published.wwid.empty();
}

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
        {serialWord, before.serialRead && !Common::Trim(before.serial).empty() && now.serialRead,
         Common::Trim(before.serial), Common::Trim(now.serial), false},
        {wwidWord, before.wwidRead && !Common::Trim(before.wwid).empty() && now.wwidRead, Common::Trim(before.wwid),
         Common::Trim(now.wwid), true},
        {"model", before.modelRead && !Common::Trim(before.model).empty() && now.modelRead, Common::Trim(before.model),
         Common::Trim(now.model), false},
    };
    Check check;
    bool any = false, answered = false;
    std::string read;
    for (const Pair& pair : pairs) {
        if (!pair.compared)
            continue;
        any = true;
        answered = answered || !pair.is.empty();
        read += std::string(read.empty() ? "" : ", ") + pair.what + " " + (pair.is.empty() ? "none" : pair.is) +
                " (" + source + ": " + pair.was + ")";
        if (pair.caseless ? Lower(pair.is) != Lower(pair.was) : pair.is != pair.was) {
            check.words += std::string(check.words.empty() ? "" : ", ") + pair.what + " " +
                           (pair.is.empty() ? "none" : pair.is) + " (" + source + ": " + pair.was + ")";
        }
    }
    if (!any)
        return check;
    if (!answered) {
        check.outcome = Check::GONE;
        check.words = read;
        return check;
    }
    check.outcome = check.words.empty() ? Check::SAME : Check::OTHER;
    return check;
}

Check Reread(Core::Device& device)
{
    // Nothing to compare: nothing is sent.
    Fields taken;
    if (NothingPublished(device) && !TakenOf(device, taken))
        return Check();
    if (Schema::PhysicalDrive* drive = dynamic_cast<Schema::PhysicalDrive*>(&device))
        return ControllerDrive(*drive);
    if (Schema::TapeDrive* tape = dynamic_cast<Schema::TapeDrive*>(&device))
        return ControllerTape(*tape);
    if (Schema::NonVeldraPhysicalDrive* drive = dynamic_cast<Schema::NonVeldraPhysicalDrive*>(&device))
        return OtherDrive(*drive);
    if (Schema::LogicalDrive* logical = dynamic_cast<Schema::LogicalDrive*>(&device))
        return LogicalDriveVolume(*logical);
    if (Schema::SEP* sep = dynamic_cast<Schema::SEP*>(&device))
        return ControllerProcessor(*sep);
    if (Schema::StorageEnclosure* enclosure = dynamic_cast<Schema::StorageEnclosure*>(&device))
        return ControllerBackplane(*enclosure);
    return Check();
}

Taken::Taken(Core::Device& device) : m_device(&device)
{
    Schema::NonVeldraPhysicalDrive* drive = dynamic_cast<Schema::NonVeldraPhysicalDrive*>(&device);
    Schema::SEP* sep = dynamic_cast<Schema::SEP*>(&device);
    // A processor on its own route publishes at most its port's SAS
    // address, which stays with the port when another processor is put
    // there: it is asked who it is whatever it published.
    const bool ownRoute = sep != nullptr && !arrayControllerFinder(sep->getDevicePtr());
    if ((drive == nullptr && sep == nullptr) || (!ownRoute && !NothingPublished(device)) ||
        (drive != nullptr && device.getValueFor(PD::ATTR_NAME_PROTOCOL) == PD::ATTR_VALUE_PROTOCOL_NVME)) {
        m_device = nullptr;
        return;
    }
    // A processor of an array controller is asked through the controller,
    // by its drive number, as a later Reread asks it; any other through its
    // own SCSI route.
    Fields read;
    Check failed;
    if (sep != nullptr && !ownRoute) {
        BMICDevice& controller = *sep;
        failed = ReadPhysical(controller, sep->bmicIndex(), 0, read);
    } else {
        SCSIDevice& scsi = drive != nullptr ? static_cast<SCSIDevice&>(*drive) : static_cast<SCSIDevice&>(*sep);
        failed = Fingerprint(scsi, read);
    }
    const Kind* kind = KindOf(device);
    const std::string word = kind != nullptr ? kind->word : "device";
    if (failed.outcome == Check::NOT_READ) {
        m_nothing = "it could not be asked who it is (" + failed.words + "), so another " + word +
                    " put in its place could not be told from it";
        m_device = nullptr;
        return;
    }
    const bool nothing = Common::Trim(read.serial).empty() && Common::Trim(read.wwid).empty() &&
                         Common::Trim(read.model).empty();
    if (nothing) {
        m_nothing = "it reports no serial number, no identifier and no model, so another " + word +
                    " put in its place could not be told from it";
        m_device = nullptr;
        return;
    }
    std::lock_guard<std::mutex> lock(g_takenMutex);
    g_taken[m_device] = read;
}

Taken::~Taken()
{
    if (m_device == nullptr)
        return;
    std::lock_guard<std::mutex> lock(g_takenMutex);
    g_taken.erase(m_device);
}

}  // namespace DeviceIdentity
}  // namespace Operations
