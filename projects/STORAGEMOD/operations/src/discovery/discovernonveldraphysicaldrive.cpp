#include "discovernonveldraphysicaldrive.h"

#include "deviceidentity.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>

#include "atacommand.h"
#include "attributepublish.h"
#include "attributevalue.h"
#include "busynodes.h"
#include "commonstring.h"
#include "controllersettingsnames.h"
#include "conversion.h"
#include "device.h"
#include "devicehandle.h"
#include "deviceiterators.h"
#include "discoveryhelpers.h"
#include "filter.h"
#include "filterreturn.h"
#include "hostbusadapter.h"
#include "hostbusadapternames.h"
#include "nonveldraphysicaldrive.h"
#include "nonveldradrivereplies.h"
#include "nonveldraphysicaldrivenames.h"
#include "nvmecommand.h"
#include "optionalread.h"
#include "pagereaders.h"
#include "pair.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "replyreader.h"
#include "set.h"
#include "standardscsicommands.h"
#include "storageenclosure.h"
#include "storagefinders.h"
#include "storagepresphysicaldrive.h"
#include "sysmoddiscovery.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace HBA = Interface::StorageMod::HostBusAdapter;
namespace NV = Interface::StorageMod::NonVeldraPhysicalDrive;
namespace PD = Interface::StorageMod::PhysicalDrive;
namespace Reasons = Interface::StorageMod::UnavailableOperationReason;

const unsigned int SCSI_TIMEOUT = 15;
const unsigned int INQUIRY_LENGTH = 96;
// What the discovery asks of the block device characteristics page and of
// the rigid disk geometry page.
const unsigned int CHARACTERISTICS_LENGTH = 64;
const unsigned int GEOMETRY_LENGTH = 32;
// READ CAPACITY(10)'s last block address of a drive too large for it.
const std::uint32_t CAPACITY_10_EXCEEDED = 0xFFFFFFFFu;
// Kinds of the physical-device iterator.
const unsigned char KIND_DRIVE = 0;
// The identifier of a drive that reports none.
const char* const NO_IDENTIFIER = "0000000000000000";

using AttributePublish::publishText;
using AttributePublish::receive;
using Discovery::longDecimal;

// PD::ATTR_NAME_MARKETING_BLOCKS from the block count just published.
void publishMarketingBlocks(Core::Device& drive);

// The capacity in KiB of `blocks` blocks of `blockSize` bytes, computed
// without wrapping; false (kb untouched) when it does not fit 64 bits: a
// drive that claims so much publishes no capacity rather than a wrapped one.
bool capacityKB(unsigned long long blocks, unsigned long long blockSize, unsigned long long& kb)
{
    const unsigned __int128 total = static_cast<unsigned __int128>(blocks) * blockSize / 1024;
    if (total > static_cast<unsigned __int128>(~0ULL))
        return false;
    kb = static_cast<unsigned long long>(total);
    return true;
}

Schema::NonVeldraPhysicalDrive* asDrive(const Common::shared_ptr<Core::Device>& device)
{
    return dynamic_cast<Schema::NonVeldraPhysicalDrive*>(device.get());
}

// The read steps: each sends its command and decodes the reply. Only the
// standard INQUIRY (and ATA IDENTIFY, NVMe identify controller) ends a
// drive's read; every other send may fail, and gives nothing then.

// A command sent through to the drive itself, with the discovery's timeout.
template <class Command>
Command& toDrive(Command& command)
{
    command.PassThrough(true);
    command.SetTimeout(SCSI_TIMEOUT);
    return command;
}

// The standard INQUIRY data (96 bytes) of a drive.
bool standardInquiry(ConcreteSCSIDevice& scsi, unsigned char (&inquiry)[INQUIRY_LENGTH])
{
    std::memset(inquiry, 0, sizeof inquiry);
    SCSIIdentify identify(inquiry, sizeof inquiry);
    return optionalRead(toDrive(identify), scsi);
}

// The supported VPD pages, read into `buffer` as it is.

std::optional<ScsiDrivePages> readSupportedPages(ConcreteSCSIDevice& scsi, unsigned char (&buffer)[INQUIRY_LENGTH])
{
    SCSIReadVPDPage supported(buffer, sizeof buffer, kVpdSupportedPages);
    if (!optionalRead(toDrive(supported), scsi))
        return std::nullopt;
    // The buffer still holds the INQUIRY reply: only what this page brought
    // back is its list.
    return decodeSupportedPages(Common::ReceivedPart(buffer, sizeof buffer, supported));
}

std::optional<std::string> readWorldWideId(ConcreteSCSIDevice& scsi)
{
    VPDPage83 page83;
    if (!optionalRead(toDrive(page83), scsi))
        return std::nullopt;
    return decodeWorldWideId(page83.begin(), page83.end());
}

std::optional<std::string> readSerialNumber(ConcreteSCSIDevice& scsi)
{
    _VPD_PAGE_80 page80;
    std::memset(&page80, 0, sizeof page80);
    VPDPage80 serialPage(page80);
    if (!optionalRead(toDrive(serialPage), scsi))
        return std::nullopt;
    // The page length may claim more than the page holds, or than came back.
    return decodeSerialNumber(Common::ReceivedPart(&page80, sizeof page80, serialPage));
}

RotationRate readCharacteristicsRotation(ConcreteSCSIDevice& scsi)
{
    unsigned char characteristics[CHARACTERISTICS_LENGTH];
    std::memset(characteristics, 0, sizeof characteristics);
    SCSIReadVPDPage pageB1(characteristics, sizeof characteristics, kVpdBlockCharacteristics);
    if (!optionalRead(toDrive(pageB1), scsi))
        return RotationRate();
    return decodeCharacteristicsRotation(Common::ReceivedPart(characteristics, sizeof characteristics, pageB1));
}

RotationRate readGeometryRotation(ConcreteSCSIDevice& scsi)
{
    unsigned char mode[GEOMETRY_LENGTH];
    std::memset(mode, 0, sizeof mode);
    SCSIModeSense geometry(mode, sizeof mode, kModePageRigidDiskGeometry, 0x00);
    if (!optionalRead(toDrive(geometry), scsi))
        return RotationRate();
    return decodeGeometryRotation(Common::ReceivedPart(mode, sizeof mode, geometry));
}

// What a direct-access SCSI drive's VPD and mode pages say of it, in the
// order the reads are sent; none where a page is not listed or its read
// failed.
struct ScsiDriveDescription {
    bool sata = false; // it lists the ATA Information page
    std::optional<std::string> wwid;
    std::optional<std::string> serial;
    RotationRate rotation; // the characteristics page's, else the geometry page's
};

ScsiDriveDescription readScsiDescription(ConcreteSCSIDevice& scsi, unsigned char (&buffer)[INQUIRY_LENGTH])
{
    // A drive that does not list its pages is read without them.
    const ScsiDrivePages pages = readSupportedPages(scsi, buffer).value_or(ScsiDrivePages());
    ScsiDriveDescription description;
    description.sata = pages.ataInformation;
    if (pages.identification)
        description.wwid = readWorldWideId(scsi);
    if (pages.serialNumber)
        description.serial = readSerialNumber(scsi);
    description.rotation =
        pages.blockCharacteristics ? readCharacteristicsRotation(scsi) : readGeometryRotation(scsi);
    return description;
}

// READ CAPACITY(10), then (16) for a drive too large for (10).
struct ScsiCapacityRead {
    bool answered = false; // READ CAPACITY(10) succeeded
    std::optional<DriveCapacity> size;
};

ScsiCapacityRead readScsiCapacity(ConcreteSCSIDevice& scsi)
{
    ScsiCapacityRead read;
    READ_CAPACITY_10 capacity10;
    std::memset(&capacity10, 0, sizeof capacity10);
    SCSIReadCapacity10 readCapacity10(0, capacity10);
    read.answered = optionalRead(toDrive(readCapacity10), scsi);
    if (!read.answered)
        return read;
    // Block lengths are kept whole: a 65536-byte block is no 0-byte block.
    if (capacity10.returnedLogicalBlockAddress != CAPACITY_10_EXCEEDED) {
        read.size = DriveCapacity{static_cast<unsigned long long>(capacity10.returnedLogicalBlockAddress) + 1,
                                  capacity10.logicalBlockLength};
        return read;
    }
    READ_CAPACITY_16 capacity16;
    std::memset(&capacity16, 0, sizeof capacity16);
    SCSIReadCapacity16 readCapacity16(0, capacity16);
    if (optionalRead(toDrive(readCapacity16), scsi))
        read.size = DriveCapacity{capacity16.returnedLogicalBlockAddress + 1, capacity16.logicalBlockLength};
    return read;
}

// The publish steps.

// A drive's medium: unknown when its rotation was not read.
Schema::DriveInterface::Medium driveMedium(bool rateRead, bool solidState)
{
    return !rateRead    ? Schema::DriveInterface::MEDIUM_UNKNOWN
           : solidState ? Schema::DriveInterface::MEDIUM_SSD
                        : Schema::DriveInterface::MEDIUM_HDD;
}

// A SCSI drive's identifier, protocol, medium, model, serial number and
// firmware; answers the interface value, which the capacity completes.
std::string publishScsiIdentity(Core::Device& device, const ScsiDriveIdentity& identity,
                                const ScsiDriveDescription& description, bool nvmeFallback)
{
    const std::string& wwid = *description.wwid;
    // All zeros is no identifier: the drive reports none.
    if (wwid.find_first_not_of('0') != std::string::npos)
        publishText(device, PD::ATTR_NAME_WWID, wwid);
    // A rate the reply did not reach leaves the medium unknown: the
    // interface's unknown form and no media type.
    const bool rateRead = !description.rotation.cut;
    const bool solidState = rateRead && description.rotation.rate == kNonRotatingMedium;
    const Schema::DriveInterface::Bus bus = nvmeFallback       ? Schema::DriveInterface::BUS_NVME
                                            : description.sata ? Schema::DriveInterface::BUS_SATA
                                                               : Schema::DriveInterface::BUS_SAS;
    const char* protocol = nvmeFallback       ? PD::ATTR_VALUE_PROTOCOL_NVME
                           : description.sata ? PD::ATTR_VALUE_PROTOCOL_SATA
                                              : PD::ATTR_VALUE_PROTOCOL_SAS;
    const std::string interfaceText = Schema::DriveInterface::Value(bus, driveMedium(rateRead, solidState), false);
    publishText(device, PD::ATTR_NAME_PROTOCOL, protocol);
    if (rateRead)
        publishText(device, PD::ATTR_NAME_MEDIA_TYPE,
                    solidState ? PD::ATTR_VALUE_MEDIA_TYPE_SSD : PD::ATTR_VALUE_MEDIA_TYPE_HDD);
    publishText(device, PD::ATTR_NAME_DRIVE_MODEL, identity.model);
    publishText(device, PD::ATTR_NAME_SERIAL_NUMBER, description.serial.value_or(std::string()));
    publishText(device, PD::ATTR_NAME_FIRMWARE_REVISION, identity.firmware);
    return interfaceText;
}

// A SCSI drive's size and interface value. A size not read is published
// as none: no blocks, no block length, no marketing size, and an interface
// value without the 4K form.
void publishScsiCapacity(Core::Device& device, const std::optional<DriveCapacity>& size,
                         const std::string& interfaceText)
{
    unsigned long long kb = 0;
    const bool sized = size && capacityKB(size->blocks, size->blockSize, kb);
    if (sized) {
        publishText(device, PD::ATTR_NAME_TOTAL_BLOCKS, longDecimal(size->blocks));
        publishText(device, PD::ATTR_NAME_TOTAL_KB, longDecimal(kb));
        publishText(device, PD::ATTR_NAME_BLOCK_SIZE, longDecimal(size->blockSize));
    }
    const Schema::DriveInterface* kind = Schema::DriveInterface::Find(interfaceText);
    if (kind)
        publishText(device, PD::ATTR_NAME_INTERFACE,
                    Schema::DriveInterface::Value(kind->bus, kind->medium, size && size->blockSize == k4KBlockSize));
    if (sized)
        publishMarketingBlocks(device);
}

// An ATA drive's identity and size, from its IDENTIFY DEVICE.
void publishAtaIdentity(Core::Device& device, const AtaDriveIdentity& identity)
{
    if (identity.wwid != NO_IDENTIFIER)
        publishText(device, PD::ATTR_NAME_WWID, identity.wwid);
    // A rotation word the reply did not reach leaves the medium unknown:
    // the interface's unknown form and no media type.
    const bool rateRead = !identity.rotation.cut;
    publishText(device, PD::ATTR_NAME_INTERFACE,
                Schema::DriveInterface::Value(Schema::DriveInterface::BUS_SATA,
                                              driveMedium(rateRead, identity.solidState), identity.largeSectors));
    publishText(device, PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_SATA);
    if (rateRead)
        publishText(device, PD::ATTR_NAME_MEDIA_TYPE,
                    identity.solidState ? PD::ATTR_VALUE_MEDIA_TYPE_SSD : PD::ATTR_VALUE_MEDIA_TYPE_HDD);

    const unsigned long long blockSize = identity.largeSectors ? k4KBlockSize : kDefaultBlockSize;
    unsigned long long kb = 0;
    if (capacityKB(identity.blocks, blockSize, kb)) {
        publishText(device, PD::ATTR_NAME_TOTAL_BLOCKS, longDecimal(identity.blocks));
        publishText(device, PD::ATTR_NAME_BLOCK_SIZE, longDecimal(blockSize));
        publishText(device, PD::ATTR_NAME_TOTAL_KB, longDecimal(kb));
        publishMarketingBlocks(device);
    }

    publishText(device, PD::ATTR_NAME_DRIVE_MODEL, identity.model);
    publishText(device, PD::ATTR_NAME_SERIAL_NUMBER, identity.serial);
    // Published even when empty.
    receive(device, PD::ATTR_NAME_FIRMWARE_REVISION, Core::AttributeValue(identity.firmware));
}

// An NVMe drive's identity and firmware slots, from its identify
// controller.
void publishNvmeIdentity(Core::Device& device, const NvmeControllerIdentity& identity)
{
    publishText(device, PD::ATTR_NAME_INTERFACE, PD::ATTR_VALUE_INTERFACE_NVME_SSD);
    publishText(device, PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_NVME);
    publishText(device, PD::ATTR_NAME_MEDIA_TYPE, PD::ATTR_VALUE_MEDIA_TYPE_SSD);
    publishText(device, PD::ATTR_NAME_SERIAL_NUMBER, identity.serial);
    publishText(device, PD::ATTR_NAME_DRIVE_MODEL, identity.model);
    publishText(device, PD::ATTR_NAME_FIRMWARE_REVISION, identity.firmware);
    publishText(device, NV::ATTR_NAME_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT,
                identity.activationWithoutReset ? NV::ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_TRUE
                                                : NV::ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_FALSE);
    publishText(device, NV::ATTR_NAME_NVME_FW_SLOT_COUNT, longDecimal(identity.slotCount));
    publishText(device, NV::ATTR_NAME_NVME_FW_SLOT_1_READ_ONLY,
                identity.firstSlotReadOnly ? NV::ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_TRUE
                                           : NV::ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_FALSE);
}

// An NVMe drive's size and identifier, from its identify namespace.
void publishNvmeNamespace(Core::Device& device, const NvmeNamespaceIdentity& space)
{
    // A block size beyond 32 bits is no size at all, nor is a capacity
    // beyond 64 bits of KiB: no capacity, as when the namespace could not
    // be identified.
    if (space.dataSizeShift > 31)
        return;
    const unsigned long long blockSize = 1ull << space.dataSizeShift;
    unsigned long long kb = 0;
    if (!capacityKB(space.blocks, blockSize, kb))
        return;
    publishText(device, PD::ATTR_NAME_INTERFACE, PD::ATTR_VALUE_INTERFACE_NVME_SSD);
    publishText(device, PD::ATTR_NAME_TOTAL_BLOCKS, longDecimal(space.blocks));
    publishText(device, PD::ATTR_NAME_TOTAL_KB, longDecimal(kb));
    publishText(device, PD::ATTR_NAME_BLOCK_SIZE, longDecimal(blockSize));
    publishText(device, PD::ATTR_NAME_INTERFACE,
                Schema::DriveInterface::Value(Schema::DriveInterface::BUS_NVME, Schema::DriveInterface::MEDIUM_SSD,
                                              blockSize == k4KBlockSize));
    publishMarketingBlocks(device);
    // The EUI-64; all zeros is no identifier (a namespace without one).
    if (space.eui != NO_IDENTIFIER)
        receive(device, PD::ATTR_NAME_WWID, Core::AttributeValue(space.eui));
}

}  // namespace

DiscoverNonVeldraPhysicalDrive::DiscoverNonVeldraPhysicalDrive() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverNonVeldraPhysicalDrive::~DiscoverNonVeldraPhysicalDrive() {}

std::string DiscoverNonVeldraPhysicalDrive::nameImpl() const
{
    return HBA::OPERATION_DISCOVER_NON_VELDRA_PHYSICAL_DRIVES;
}

Core::DeviceOperation::EnType DiscoverNonVeldraPhysicalDrive::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverNonVeldraPhysicalDrive::pFilterImpl() const
{
    class DiscoverNonVeldraPhysicalDriveFilter : public Core::Filter {
    public:
        virtual ~DiscoverNonVeldraPhysicalDriveFilter() {}
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const
        {
            Core::FilterReturn verdict;
            Common::shared_ptr<Core::Device> system = storageSystemFinder(device);
            if (!system || !system->hasAttribute(HBA::ATTR_NAME_MARKETING_NAME))
                return verdict;
            std::string name = system->getValueFor(HBA::ATTR_NAME_MARKETING_NAME);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (name.find("MEGARAID") != std::string::npos) {
                verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_SUPPORTED;
                verdict.Comment("RUZAVIZ doesn't know how to talk to MegaRAID controllers");
            } else if (name.find("PERC") != std::string::npos) {
                verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_SUPPORTED;
                verdict.Comment("RUZAVIZ doesn't know how to talk to PERC controllers");
            } else if ((device->hasAttribute(HBA::ATTR_NAME_SUBSYSTEM_ID) &&
                        device->getValueFor(HBA::ATTR_NAME_SUBSYSTEM_ID) == "0") ||
                       (device->hasAttribute(HBA::ATTR_NAME_DEVICE_ID) &&
                        device->getValueFor(HBA::ATTR_NAME_DEVICE_ID) == "0")) {
                verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_SUPPORTED;
                verdict.Comment("The HBA was not correctly discovered");
            }
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new DiscoverNonVeldraPhysicalDriveFilter());
}

Core::OperationReturn DiscoverNonVeldraPhysicalDrive::visit(Schema::HostBusAdapter& adapter)
{
    const Discovery::PassReads passReads(*this);
    if (Discovery::adapterNotReadThisLook(adapter))
        return Discovery::listingFailed();
    if (adapter.getValueFor(HBA::ATTR_NAME_ADAPTER_TYPE) != HBA::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA)
        return discover(adapter, adapter.handle(),
                        adapter.getValueFor(HBA::ATTR_NAME_ADAPTER_TYPE) == HBA::ATTR_VALUE_ADAPTER_TYPE_NVME);

    // The drives of an enclosure this adapter holds now (built in this
    // pass, or kept because its processor did not answer) are discovered
    // below that enclosure; every other drive of the topology, one behind
    // an expander whose enclosure could not be built included, hangs below
    // the adapter.
    // An enclosure's list kept from an earlier look holds its devices as
    // that look found them (a device that did not say what it is then, a
    // drive now): a device is claimed by its place, not its entry's text.
    Common::list<std::string> enclosed;
    for (Core::Device::ChildIterator it = adapter.beginChild(); it != adapter.endChild(); ++it) {
        Schema::StorageEnclosure* enclosure = dynamic_cast<Schema::StorageEnclosure*>(it->get());
        if (!enclosure || !enclosure->isValid())
            continue;
        for (Common::list<std::string>::const_iterator handle = enclosure->m_DriveHandleList.begin();
             handle != enclosure->m_DriveHandleList.end(); ++handle)
            enclosed.push_back(*handle);
    }
    const auto claimed = [&enclosed](const std::string& handle) {
        for (Common::list<std::string>::const_iterator it = enclosed.begin(); it != enclosed.end(); ++it)
            if (Core::SysMod::isSameDeviceInPlace(*it, handle))
                return true;
        return false;
    };
    PhysicalDeviceIterator topology(adapter);
    // A walk of the adapter that did not answer lists nothing: the drives
    // listed before stay.
    if (!topology.listed)
        return Discovery::unlisted();
    // A device of the topology that did not say what it is, or a drive that
    // could not be read, makes the listing fail; only its entry of an
    // earlier look is kept. A drive no longer reached goes.
    Common::list<std::string> silent;
    for (PhysicalDeviceIterator::iterator it = topology.begin(KIND_DRIVE); it != topology.end(KIND_DRIVE); ++it) {
        if (!claimed(*it) && !publishDrive(adapter, *it))
            silent.push_back(*it);
    }
    for (Common::list<std::string>::const_iterator it = topology.unanswered().begin();
         it != topology.unanswered().end(); ++it)
        if (!claimed(*it))
            silent.push_back(*it);
    keepOnlySilentDrives(adapter, silent);
    return listingResult(silent.empty());
}

bool DiscoverNonVeldraPhysicalDrive::publishDrive(Core::Device& parent, const std::string& handle)
{
    Common::shared_ptr<Core::Device> drive(new Schema::NonVeldraPhysicalDrive(handle, handle));
    bool answered = true;
    const unsigned long before = Core::DeviceOperation::partsNotAnswered();
    const bool found = ReadSASDeviceInfo(drive, false, &answered);
    const bool whole = Core::DeviceOperation::partsNotAnswered() == before;
    if (found)
        publishRead(parent, drive, whole);
    return answered && (found || whole);
}

void DiscoverNonVeldraPhysicalDrive::publishRead(Core::Device& parent, Common::shared_ptr<Core::Device> drive,
                                                 bool whole)
{
    // A part of its read that did not answer leaves the drive shown with
    // what answered and, in place of that part, what the last look that
    // read it whole gave; marked and named either way.
    publish(parent, drive);
    Discovery::noteListedRead(parent, *drive, nameImpl(), whole);
}

Core::OperationReturn DiscoverNonVeldraPhysicalDrive::listingResult(bool whole)
{
    return Core::OperationReturn(whole ? Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS
                                       : Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
}

Core::OperationReturn DiscoverNonVeldraPhysicalDrive::visit(Schema::StorageEnclosure& enclosure)
{
    const Discovery::PassReads passReads(*this);
    const Common::list<std::string> handles = enclosure.m_DriveHandleList;
    // Where the adapter's topology reaches each end device now, with what
    // it is this look: a drive, another kind, or a device that did not say
    // (its INQUIRY did not answer). The enclosure's list may be kept from an
    // earlier look (its processor is silent): a drive of it that the
    // topology reaches elsewhere is listed there, not here; one no longer
    // reached that does not answer is gone, not unread.
    Common::list<std::string> reached;
    Common::list<std::string> unanswered;
    Schema::HostBusAdapter* adapter = dynamic_cast<Schema::HostBusAdapter*>(enclosure.pParent().get());
    if (adapter != nullptr && Discovery::adapterNotReadThisLook(*adapter))
        return Discovery::listingFailed();
    const bool walked =
        adapter != nullptr && adapter->getValueFor(HBA::ATTR_NAME_ADAPTER_TYPE) == HBA::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA;
    if (walked) {
        PhysicalDeviceIterator topology(*adapter);
        if (!topology.listed)
            return Discovery::unlisted();
        for (PhysicalDeviceIterator::iterator it = topology.begin(); it != topology.end(); ++it)
            reached.push_back(*it);
        for (Common::list<std::string>::const_iterator it = topology.unanswered().begin();
             it != topology.unanswered().end(); ++it) {
            reached.push_back(*it);
            unanswered.push_back(*it);
        }
    }
    Common::list<std::string> silent;
    for (Common::list<std::string>::const_iterator it = handles.begin(); it != handles.end(); ++it) {
        // The device's entry at this place this look; the listed one where
        // the adapter is not walked.
        std::string here = walked ? std::string() : *it;
        bool elsewhere = false;
        for (Common::list<std::string>::const_iterator r = reached.begin(); r != reached.end(); ++r) {
            if (Core::SysMod::isSameDeviceInPlace(*r, *it))
                here = *r;
            else if (Core::SysMod::isSameDevice(*r, *it))
                elsewhere = true;
        }
        if (elsewhere && here.empty())
            continue;  // moved: listed where it is now
        if (!here.empty() && std::find(unanswered.begin(), unanswered.end(), here) != unanswered.end()) {
            // It did not say what it is this look: it is not read as a
            // drive (whatever answers later in the look), and the drive
            // listed here before stays as it was, marked.
            silent.push_back(here);
            continue;
        }
        // Another kind this look (a tape, a processor) is no drive.
        if (!here.empty() && PhysicalDeviceIterator::getDeviceType(here) != KIND_DRIVE)
            continue;
        if (!publishDrive(enclosure, here.empty() ? *it : here) && !here.empty())
            silent.push_back(here);
    }
    keepOnlySilentDrives(enclosure, silent);
    return listingResult(silent.empty());
}

void DiscoverNonVeldraPhysicalDrive::keepOnlySilentDrives(Core::Device& parent, const Common::list<std::string>& silent)
{
    Discovery::keepOnlySilent(
        *this, parent, [](Core::Device& child) { return dynamic_cast<Schema::NonVeldraPhysicalDrive*>(&child) != nullptr; },
        [&silent](Core::Device& child) {
            const std::string handle =
                static_cast<ConcreteSCSIDevice&>(dynamic_cast<Schema::NonVeldraPhysicalDrive&>(child)).handle();
            for (Common::list<std::string>::const_iterator it = silent.begin(); it != silent.end(); ++it)
                if (Core::SysMod::isSameDeviceInPlace(*it, handle))
                    return true;
            return false;
        });
}

Core::OperationReturn DiscoverNonVeldraPhysicalDrive::discover(Core::Device& adapter, std::string const& adapterHandle,
                                                               bool nvme)
{
    Core::SysMod::DevicePropertyTable fields;
    Core::SysMod::toPropertyTable(adapterHandle, fields);
    // An adapter whose node adapter discovery found busy for a moment (an
    // NVMe controller resetting) is sent nothing this look.
    // A controller the kernel gave up on (dead) is failed, and its drives
    // with it: they are not kept with an earlier look's values.
    const Core::SysMod::NodeState adapterState =
        Core::SysMod::BusyNodes::StateOfStatusWord(fields[Core::SysMod::SPID_STATUS]);
    const bool adapterBusy = adapterState != Core::SysMod::NODE_OPENED;
    const bool adapterDead = adapterState == Core::SysMod::NODE_DEAD;
    StorageVolumeIterator volumes(adapterHandle);
    // A disk that did not give its identity this look is kept as an
    // earlier look found it, marked as not answering; so is a drive not
    // read because its node is busy (every drive, when adapter discovery
    // found the adapter's node so), and the listing then fails.
    Common::list<std::string> silent;
    bool busy = false;
    for (Common::list<std::string>::const_iterator it = volumes.volumes.begin(); it != volumes.volumes.end(); ++it) {
        Core::SysMod::DevicePropertyTable volume;
        Core::SysMod::toPropertyTable(*it, volume);
        if (adapterDead)
            continue;
        if (volume[Core::SysMod::SPID_STATUS] == Interface::SysMod::Discovery::VOLUME_NOT_ANSWERING) {
            silent.push_back(*it);
            // One kept from an earlier look leaves the listing failed.
            busy = !publishUnread(adapter, *it, adapterHandle) || busy;
        } else if (adapterBusy || !doPublish(adapter, *it, nvme, adapterHandle)) {
            silent.push_back(*it);
            busy = true;
        }
    }
    keepOnlySilentDrives(adapter, silent);
    return listingResult(!busy);
}

bool DiscoverNonVeldraPhysicalDrive::publishUnread(Core::Device& parent, std::string const& volumeHandle,
                                                   std::string const& adapterHandle)
{
    // Held from an earlier look: kept as that look found it.
    for (Core::Device::ChildIterator child = parent.beginChild(); child != parent.endChild(); ++child) {
        const Schema::NonVeldraPhysicalDrive* held =
            *child ? dynamic_cast<const Schema::NonVeldraPhysicalDrive*>(child->get()) : nullptr;
        if (held != nullptr &&
            Core::SysMod::isSameDeviceInPlace(volumeHandle, static_cast<const ConcreteSCSIDevice&>(*held).handle()))
            return false;
    }
    // First seen silent: listed with what the system's listing tells of
    // it, its node, everything its reads give not read.
    Core::SysMod::DevicePropertyTable fields;
    Core::SysMod::toPropertyTable(volumeHandle, fields);
    Common::shared_ptr<Core::Device> drive(new Schema::NonVeldraPhysicalDrive(volumeHandle, adapterHandle));
    if (fields[Core::SysMod::SPID_DEVICE_NODE].compare(0, 5, "/dev/") == 0)
        publishText(*drive, HBA::ATTR_NAME_DEVICE_NODE_NAME, fields[Core::SysMod::SPID_DEVICE_NODE]);
    publish(parent, drive);
    Discovery::noteListedNotRead(parent, *drive, nameImpl());
    return true;
}

bool DiscoverNonVeldraPhysicalDrive::doPublish(Core::Device& parent, std::string const& volumeHandle, bool nvme,
                                               std::string const& adapterHandle)
{
    Core::SysMod::DevicePropertyTable fields;
    Core::SysMod::toPropertyTable(volumeHandle, fields);
    const std::string& busType = fields[Core::SysMod::SPID_BUS_TYPE];
    if (busType == "NVME")
        nvme = true;
    Common::shared_ptr<Core::Device> drive(new Schema::NonVeldraPhysicalDrive(volumeHandle, adapterHandle));
    bool found = false;
    const unsigned long before = Core::DeviceOperation::partsNotAnswered();
    const auto busy = [&fields]() {
        return Core::SysMod::BusyNodes::StateOf(fields[Core::SysMod::SPID_DEVICE_NODE]) != Core::SysMod::NODE_OPENED;
    };
    if (nvme)
        found = ReadNVMEDeviceInfo(parent.getDevicePtr(), drive, volumeHandle) || (!busy() && ReadSASDeviceInfo(drive, true));
    else if (busType == "SCSI")
        found = ReadSASDeviceInfo(drive, false);
    else if (busType == "SCSIPT")
        // A plain adapter's disk that answers INQUIRY: ATA commands only to
        // a disk that shows it is ATA behind a translation layer, and the
        // SCSI reader for every other disk and for an ATA disk that refuses
        // IDENTIFY DEVICE.
        found = (ShowsAtaBehindTranslation(drive) && ReadSATADeviceInfo(drive)) || ReadSASDeviceInfo(drive, false);
    else if (busType == "ATA")
        found = ReadSATADeviceInfo(drive);
    // A plain adapter's disk is reached by its own block node, the one
    // its commands go to: published as the NVMe drive publishes its
    // namespace's.
    if (found && !nvme && fields[Core::SysMod::SPID_DEVICE_NODE].compare(0, 5, "/dev/") == 0 &&
        !drive->hasAttribute(HBA::ATTR_NAME_DEVICE_NODE_NAME))
        publishText(*drive, HBA::ATTR_NAME_DEVICE_NODE_NAME, fields[Core::SysMod::SPID_DEVICE_NODE]);
    // A disk whose identity did not answer is silent: kept as an earlier
    // look found it.
    const bool whole = Core::DeviceOperation::partsNotAnswered() == before;
    if (found)
        publishRead(parent, drive, whole);
    else if (!busy() && !whole)
        return publishUnread(parent, volumeHandle, adapterHandle);
    return found || (!busy() && whole);
}

bool DiscoverNonVeldraPhysicalDrive::ReadSASDeviceInfo(Common::shared_ptr<Core::Device> drive, bool nvmeFallback,
                                                       bool* answered)
{
    Schema::NonVeldraPhysicalDrive* nonArray = asDrive(drive);
    if (!nonArray)
        return false;
    ConcreteSCSIDevice& scsi = *nonArray;

    unsigned char inquiry[INQUIRY_LENGTH];
    if (!standardInquiry(scsi, inquiry)) {
        if (answered)
            *answered = false;
        return false;
    }
    const ScsiDriveIdentity identity = decodeStandardInquiry(Common::ReplyReader(inquiry, sizeof inquiry));
    // The identity is published for a direct-access drive with an
    // identifier; the interface value then waits for the block length.
    std::string interfaceText;
    // Who it is, as read here, where it publishes no identifier: a disk
    // put in its place is told by what this look read of it.
    DeviceIdentity::Fields recorded;
    recorded.modelRead = true;
    recorded.model = identity.model;
    if (identity.directAccess) {
        const ScsiDriveDescription description = readScsiDescription(scsi, inquiry);
        if (description.wwid && !description.wwid->empty())
            interfaceText = publishScsiIdentity(*drive, identity, description, nvmeFallback);
        recorded.serialRead = description.serial.has_value();
        recorded.serial = description.serial.value_or(std::string());
        recorded.wwidRead = description.wwid.has_value();
        recorded.wwid = description.wwid.value_or(std::string());
        if (recorded.wwid.find_first_not_of('0') == std::string::npos)
            recorded.wwid.clear();
    }
    if (!interfaceText.empty())
        nonArray->identityRead(Schema::NonVeldraPhysicalDrive::IDENTITY_SCSI_PAGES);
    else
        DeviceIdentity::Record(*drive, recorded);
    const ScsiCapacityRead capacity = readScsiCapacity(scsi);
    publishScsiCapacity(*drive, capacity.size, interfaceText);
    return !interfaceText.empty() || capacity.answered;
}

bool DiscoverNonVeldraPhysicalDrive::ShowsAtaBehindTranslation(Common::shared_ptr<Core::Device> drive)
{
    Schema::NonVeldraPhysicalDrive* nonArray = asDrive(drive);
    if (!nonArray)
        return false;
    ConcreteSCSIDevice& scsi = *nonArray;
    unsigned char inquiry[INQUIRY_LENGTH];
    if (!standardInquiry(scsi, inquiry))
        return false;
    if (decodeStandardInquiry(Common::ReplyReader(inquiry, sizeof inquiry)).vendor == "ATA")
        return true;
    // The ATA Information page (89h) among the pages the disk lists.
    std::memset(inquiry, 0, sizeof inquiry);
    const std::optional<ScsiDrivePages> pages = readSupportedPages(scsi, inquiry);
    return pages && pages->ataInformation;
}

bool DiscoverNonVeldraPhysicalDrive::ReadSATADeviceInfo(Common::shared_ptr<Core::Device> drive)
{
    Schema::NonVeldraPhysicalDrive* nonArray = asDrive(drive);
    if (!nonArray)
        return false;
    ATAIdentify identify;
    ConcreteATADevice& ata = *nonArray;
    if (!optionalRead(identify, ata))
        return false;
    // Read as far as the identify came back.
    publishAtaIdentity(*drive, decodeAtaIdentify(Common::ReceivedPart(identify.Buffer(), sizeof(_ATA_IDENTIFY_DATA), identify)));
    nonArray->identityRead(Schema::NonVeldraPhysicalDrive::IDENTITY_ATA);
    return true;
}

bool DiscoverNonVeldraPhysicalDrive::ReadNVMEDeviceInfo(Common::shared_ptr<Core::Device> parent,
                                                        Common::shared_ptr<Core::Device> drive,
                                                        std::string const& volumeHandle)
{
    Schema::NonVeldraPhysicalDrive* nonArray = asDrive(drive);
    if (!nonArray) {
        publishText(*parent, HBA::ATTR_NAME_NVME_DATA_EXTRACTION_METHOD, HBA::ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_NONE);
        return false;
    }
    ConcreteNVMEDevice& nvme = *nonArray;
    NVMEIdentifyController controller;
    const bool identified = controller(nvme);
    Core::SysMod::DevicePropertyTable fields;
    Core::SysMod::toPropertyTable(volumeHandle, fields);
    const std::string& node = fields[Core::SysMod::SPID_DEVICE_NODE];
    publishText(*drive, HBA::ATTR_NAME_DEVICE_NODE_NAME, node);
    if (!identified) {
        // A controller that is resetting says nothing of how its drives
        // are read: the method found before stays.
        if (Core::SysMod::BusyNodes::StateOf(node) == Core::SysMod::NODE_OPENED)
            publishText(*parent, HBA::ATTR_NAME_NVME_DATA_EXTRACTION_METHOD,
                        HBA::ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_NONE);
        return false;
    }

    publishText(*parent, HBA::ATTR_NAME_NVME_DATA_EXTRACTION_METHOD, HBA::ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_NATIVE);
    publishNvmeIdentity(
        *drive, decodeNvmeIdentifyController(Common::ReplyReader(controller.Buffer(), sizeof(_NVME_IDENTIFY_DATA))));
    nonArray->identityRead(Schema::NonVeldraPhysicalDrive::IDENTITY_NVME);
    NVMEIdentifyNamespace ns;
    if (optionalRead(ns, nvme))
        publishNvmeNamespace(*drive, decodeNvmeIdentifyNamespace(Common::ReplyReader(ns.Buffer(), sizeof(_NVME_IDENTIFY_DATA))));
    return true;
}

namespace {

void publishMarketingBlocks(Core::Device& drive)
{
    publishText(drive, PD::ATTR_NAME_MARKETING_BLOCKS, StoragePres::PhysicalDrive::marketingBlocksFor(drive));
}

}  // namespace

}  // namespace Operations
