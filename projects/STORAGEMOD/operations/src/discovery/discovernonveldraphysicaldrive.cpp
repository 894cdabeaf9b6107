#include "discovernonveldraphysicaldrive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "atacommand.h"
#include "attributevalue.h"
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
#include "nonveldraphysicaldrivenames.h"
#include "nvmecommand.h"
#include "pagereaders.h"
#include "pair.h"
#include "physicaldrivenames.h"
#include "replyreader.h"
#include "set.h"
#include "standardscsicommands.h"
#include "storageenclosure.h"
#include "storagefinders.h"
#include "storagepresphysicaldrive.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace HBA = Interface::StorageMod::HostBusAdapter;
namespace NV = Interface::StorageMod::NonVeldraPhysicalDrive;
namespace PD = Interface::StorageMod::PhysicalDrive;
namespace Reasons = Interface::StorageMod::UnavailableOperationReason;

// The drive's attributes.

const unsigned int SCSI_TIMEOUT = 15;
const unsigned int INQUIRY_LENGTH = 96;
const unsigned int VPD80_SERIAL_MAX = 251;
// Kinds of the physical-device iterator.
const unsigned char KIND_DRIVE = 0;

using Discovery::longDecimal;
using Discovery::publishValue;

std::string hexText(const unsigned char* bytes, std::size_t length)
{
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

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

// The standard INQUIRY data (96 bytes) of a drive.
bool standardInquiry(ConcreteSCSIDevice& scsi, unsigned char (&inquiry)[INQUIRY_LENGTH])
{
    std::memset(inquiry, 0, sizeof inquiry);
    SCSIIdentify identify(inquiry, sizeof inquiry);
    identify.PassThrough(true);
    identify.SetTimeout(SCSI_TIMEOUT);
    return identify(scsi);
}

Schema::NonVeldraPhysicalDrive* asDrive(const Common::shared_ptr<Core::Device>& device)
{
    return dynamic_cast<Schema::NonVeldraPhysicalDrive*>(device.get());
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
    if (adapter.getValueFor(HBA::ATTR_NAME_ADAPTER_TYPE) != HBA::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA)
        return discover(adapter, adapter.handle(),
                        adapter.getValueFor(HBA::ATTR_NAME_ADAPTER_TYPE) == HBA::ATTR_VALUE_ADAPTER_TYPE_NVME);

    // The drives of an enclosure this adapter holds now (built in this
    // pass, or kept because its processor did not answer) are discovered
    // below that enclosure; every other drive of the topology, one behind
    // an expander whose enclosure could not be built included, hangs below
    // the adapter.
    Common::set<std::string> claimed;
    for (Core::Device::ChildIterator it = adapter.beginChild(); it != adapter.endChild(); ++it) {
        Schema::StorageEnclosure* enclosure = dynamic_cast<Schema::StorageEnclosure*>(it->get());
        if (!enclosure || !enclosure->isValid())
            continue;
        for (Common::list<std::string>::const_iterator handle = enclosure->m_DriveHandleList.begin();
             handle != enclosure->m_DriveHandleList.end(); ++handle)
            claimed.insert(*handle);
    }
    PhysicalDeviceIterator topology(adapter);
    // A device of the topology that did not say what it is, or a drive that
    // could not be read, makes the listing fail: a kept tree keeps the
    // drives it listed before rather than losing one for a pass.
    bool whole = topology.unanswered().empty();
    for (PhysicalDeviceIterator::iterator it = topology.begin(KIND_DRIVE); it != topology.end(KIND_DRIVE); ++it) {
        if (claimed.count(*it) != 0)
            continue;
        whole = publishDrive(adapter, *it) && whole;
    }
    return listingResult(whole);
}

bool DiscoverNonVeldraPhysicalDrive::publishDrive(Core::Device& parent, const std::string& handle)
{
    Common::shared_ptr<Core::Device> drive(new Schema::NonVeldraPhysicalDrive(handle, handle));
    bool answered = true;
    if (ReadSASDeviceInfo(drive, false, &answered))
        publish(parent, drive);
    return answered;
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
    // The drives the adapter's topology reaches now, when every device of it
    // but this enclosure's processor answered: a drive of the enclosure's list (kept from an earlier look
    // when its processor is silent) that the topology no longer reaches and
    // that does not answer is gone, not unread.
    Common::list<std::string> reached;
    bool topologyWhole = false;
    Schema::HostBusAdapter* adapter = dynamic_cast<Schema::HostBusAdapter*>(enclosure.pParent().get());
    if (adapter != nullptr && adapter->getValueFor(HBA::ATTR_NAME_ADAPTER_TYPE) == HBA::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA) {
        PhysicalDeviceIterator topology(*adapter);
        // Only this enclosure's own processor may be silent: another device
        // that did not say what it is may be an expander with the drive
        // behind it.
        const ConcreteSCSIDevice* processor = dynamic_cast<const ConcreteSCSIDevice*>(enclosure.m_SEP.get());
        topologyWhole = true;
        for (Common::list<std::string>::const_iterator it = topology.unanswered().begin();
             it != topology.unanswered().end(); ++it)
            topologyWhole = topologyWhole && processor != nullptr && Core::SysMod::isSameDevice(*it, processor->handle());
        for (PhysicalDeviceIterator::iterator it = topology.begin(KIND_DRIVE); it != topology.end(KIND_DRIVE); ++it)
            reached.push_back(*it);
    }
    bool whole = true;
    for (Common::list<std::string>::const_iterator it = handles.begin(); it != handles.end(); ++it) {
        bool stillReached = !topologyWhole;
        for (Common::list<std::string>::const_iterator r = reached.begin(); r != reached.end() && !stillReached; ++r)
            stillReached = Core::SysMod::isSameDevice(*r, *it);
        const bool answered = publishDrive(enclosure, *it);
        if (!answered && !stillReached)
            continue;  // pulled: it goes with this look
        whole = answered && whole;
    }
    return listingResult(whole);
}

Core::OperationReturn DiscoverNonVeldraPhysicalDrive::discover(Core::Device& adapter, std::string const& adapterHandle,
                                                               bool nvme)
{
    StorageVolumeIterator volumes(adapterHandle);
    for (Common::list<std::string>::const_iterator it = volumes.volumes.begin(); it != volumes.volumes.end(); ++it)
        doPublish(adapter, *it, nvme, adapterHandle);
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

void DiscoverNonVeldraPhysicalDrive::doPublish(Core::Device& parent, std::string const& volumeHandle, bool nvme,
                                               std::string const& adapterHandle)
{
    Core::SysMod::DevicePropertyTable fields;
    Core::SysMod::toPropertyTable(volumeHandle, fields);
    const std::string& busType = fields[Core::SysMod::SPID_BUS_TYPE];
    if (busType == "NVME")
        nvme = true;
    Common::shared_ptr<Core::Device> drive(new Schema::NonVeldraPhysicalDrive(volumeHandle, adapterHandle));
    bool found = false;
    if (nvme)
        found = ReadNVMEDeviceInfo(parent.getDevicePtr(), drive, volumeHandle) || ReadSASDeviceInfo(drive, true);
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
        publishValue(*drive, HBA::ATTR_NAME_DEVICE_NODE_NAME, fields[Core::SysMod::SPID_DEVICE_NODE]);
    if (found)
        publish(parent, drive);
}

bool DiscoverNonVeldraPhysicalDrive::ReadSASDeviceInfo(Common::shared_ptr<Core::Device> drive, bool nvmeFallback,
                                                       bool* answered)
{
    Schema::NonVeldraPhysicalDrive* nonArray = asDrive(drive);
    if (!nonArray)
        return false;
    ConcreteSCSIDevice& scsi = *nonArray;
    Core::Device& device = *drive;

    unsigned char inquiry[INQUIRY_LENGTH];
    if (!standardInquiry(scsi, inquiry)) {
        if (answered)
            *answered = false;
        return false;
    }

    bool result = false;
    std::string interfaceText;
    if (inquiry[0] == 0) {
        const std::string model = Common::Trim(Common::ReplyReader(inquiry, sizeof inquiry).text(8, 24));
        const std::string firmware = Common::Trim(Common::ReplyReader(inquiry, sizeof inquiry).text(32, 4));
        std::string wwid, serial;
        bool sata = false;
        bool has80 = false, has83 = false, hasB1 = false;
        unsigned int rotation = 0;
        // False when the rate's reply came back before its two bytes: the
        // drive sent no rate we could read, which is not a rate of 0.
        bool rotationRead = true;
        bool rotationFromModePage = true;

        SCSIReadVPDPage supported(inquiry, sizeof inquiry, 0x00);
        supported.PassThrough(true);
        supported.SetTimeout(SCSI_TIMEOUT);
        const bool pagesRead = supported(scsi);
        const unsigned int pageLength = pagesRead ? Common::ReplyReader(inquiry, sizeof inquiry).be16(2) : 0;
        if (pageLength != 0) {
            const unsigned int count = std::min(pageLength, INQUIRY_LENGTH - 4);
            for (unsigned int i = 0; i < count; ++i) {
                switch (inquiry[4 + i]) {
                case 0x80: has80 = true; break;
                case 0x83: has83 = true; break;
                case 0x89: sata = true; break;
                case 0xB1: hasB1 = true; break;
                default: break;
                }
            }
        }

        if (has83) {
            VPDPage83 page83;
            page83.PassThrough(true);
            page83.SetTimeout(SCSI_TIMEOUT);
            if (page83(scsi)) {
                unsigned int naaCount = 0;
                for (VPDPage83::const_iterator it = page83.begin(); it != page83.end() && naaCount < 2; ++it) {
                    if (it->codeSet == 1 && it->identifierType == 3) {
                        wwid = it->identifierHex;
                        ++naaCount;
                    }
                }
                if (naaCount == 0) {
                    for (VPDPage83::const_iterator it = page83.begin(); it != page83.end(); ++it) {
                        if ((it->codeSet == 2 || it->codeSet == 3) && it->identifierType == 8) {
                            wwid = it->identifier.substr(0, it->identifier.find('\0'));
                            break;
                        }
                        if (it->codeSet == 1 && it->identifierType == 2) {
                            wwid = it->identifierHex;
                            break;
                        }
                    }
                }
            }
        }

        if (has80) {
            _VPD_PAGE_80 page80;
            std::memset(&page80, 0, sizeof page80);
            VPDPage80 serialPage(page80);
            serialPage.PassThrough(true);
            serialPage.SetTimeout(SCSI_TIMEOUT);
            // The page length may claim more than the page holds, or than
            // came back.
            if (serialPage(scsi)) {
                const unsigned int received = serialPage.dwDataReceived();
                const unsigned int sent = received > 4 ? received - 4 : 0;
                serial = Common::Trim(std::string(
                    reinterpret_cast<const char*>(page80.serialNumber),
                    std::min<unsigned int>(std::min<unsigned int>(page80.pageLength, VPD80_SERIAL_MAX), sent)));
            }
        }

        if (hasB1) {
            rotationFromModePage = false;
            unsigned char characteristics[64];
            std::memset(characteristics, 0, sizeof characteristics);
            SCSIReadVPDPage pageB1(characteristics, sizeof characteristics, 0xB1);
            pageB1.PassThrough(true);
            pageB1.SetTimeout(SCSI_TIMEOUT);
            if (pageB1(scsi)) {
                rotationRead = pageB1.dwDataReceived() >= 6;
                rotation = rotationRead ? Common::ReplyReader(characteristics, sizeof characteristics).be16(4) : 0;
            }
        }
        if (rotationFromModePage) {
            unsigned char mode[32];
            std::memset(mode, 0, sizeof mode);
            SCSIModeSense geometry(mode, sizeof mode, 0x04, 0x00);
            geometry.PassThrough(true);
            geometry.SetTimeout(SCSI_TIMEOUT);
            // Another page than 04h reports no rate; a reply that ended
            // before the page code or the rate read none.
            if (geometry(scsi)) {
                const unsigned int received = geometry.dwDataReceived();
                if (received <= 8 || (mode[8] & 0x3F) == 0x04) {
                    rotationRead = received >= 30;
                    rotation = rotationRead ? Common::ReplyReader(mode, sizeof mode).be16(28) : 0;
                }
            }
        }

        if (!wwid.empty()) {
            // All zeros is no identifier: the drive reports none.
            if (wwid.find_first_not_of('0') != std::string::npos)
                publishValue(device, PD::ATTR_NAME_WWID, wwid);
            const bool solidState = rotationRead && rotation == 1;
            // A rate not read leaves the medium unknown: the interface's
            // unknown form and no media type.
            const char* protocol;
            if (nvmeFallback) {
                interfaceText = !rotationRead ? PD::ATTR_VALUE_INTERFACE_NVME_UNKNOWN
                                : solidState  ? PD::ATTR_VALUE_INTERFACE_NVME_SSD
                                              : PD::ATTR_VALUE_INTERFACE_NVME_HDD;
                protocol = PD::ATTR_VALUE_PROTOCOL_NVME;
            } else if (sata) {
                interfaceText = !rotationRead ? PD::ATTR_VALUE_INTERFACE_SATA_UNKNOWN
                                : solidState  ? PD::ATTR_VALUE_INTERFACE_SATA_SSD
                                              : PD::ATTR_VALUE_INTERFACE_SATA;
                protocol = PD::ATTR_VALUE_PROTOCOL_SATA;
            } else {
                interfaceText = !rotationRead ? PD::ATTR_VALUE_INTERFACE_SAS_UNKNOWN
                                : solidState  ? PD::ATTR_VALUE_INTERFACE_SAS_SSD
                                              : PD::ATTR_VALUE_INTERFACE_SAS;
                protocol = PD::ATTR_VALUE_PROTOCOL_SAS;
            }
            publishValue(device, PD::ATTR_NAME_PROTOCOL, protocol);
            if (rotationRead)
                publishValue(device, PD::ATTR_NAME_MEDIA_TYPE,
                             solidState ? PD::ATTR_VALUE_MEDIA_TYPE_SSD : PD::ATTR_VALUE_MEDIA_TYPE_HDD);
            publishValue(device, PD::ATTR_NAME_DRIVE_MODEL, model);
            publishValue(device, PD::ATTR_NAME_SERIAL_NUMBER, serial);
            publishValue(device, PD::ATTR_NAME_FIRMWARE_REVISION, firmware);
            result = true;
        }
    }

    // Block lengths are kept whole: a 65536-byte block is no 0-byte block.
    unsigned long long blocks = 0;
    unsigned int blockSize = 512;
    READ_CAPACITY_10 capacity10;
    std::memset(&capacity10, 0, sizeof capacity10);
    SCSIReadCapacity10 readCapacity10(0, capacity10);
    readCapacity10.PassThrough(true);
    readCapacity10.SetTimeout(SCSI_TIMEOUT);
    if (readCapacity10(scsi)) {
        if (capacity10.returnedLogicalBlockAddress == 0xFFFFFFFFu) {
            READ_CAPACITY_16 capacity16;
            std::memset(&capacity16, 0, sizeof capacity16);
            SCSIReadCapacity16 readCapacity16(0, capacity16);
            readCapacity16.PassThrough(true);
            readCapacity16.SetTimeout(SCSI_TIMEOUT);
            if (readCapacity16(scsi)) {
                blocks = capacity16.returnedLogicalBlockAddress + 1;
                blockSize = capacity16.logicalBlockLength;
            }
        } else {
            blocks = static_cast<unsigned long long>(capacity10.returnedLogicalBlockAddress) + 1;
            blockSize = capacity10.logicalBlockLength;
        }
        result = true;
    }
    unsigned long long kb = 0;
    const bool sized = capacityKB(blocks, blockSize, kb);
    if (sized) {
        publishValue(device, PD::ATTR_NAME_TOTAL_BLOCKS, longDecimal(blocks));
        publishValue(device, PD::ATTR_NAME_TOTAL_KB, longDecimal(kb));
        publishValue(device, PD::ATTR_NAME_BLOCK_SIZE, longDecimal(blockSize));
    }
    if (!interfaceText.empty()) {
        if (blockSize == 4096)
            interfaceText += "_4K";
        publishValue(device, PD::ATTR_NAME_INTERFACE, interfaceText);
    }
    if (sized)
        publishMarketingBlocks(device);
    return result;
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
    if (Common::Trim(Common::ReplyReader(inquiry, sizeof inquiry).text(8, 8)) == "ATA")
        return true;
    // The ATA Information page (89h) among the pages the disk lists.
    std::memset(inquiry, 0, sizeof inquiry);
    SCSIReadVPDPage supported(inquiry, sizeof inquiry, 0x00);
    supported.PassThrough(true);
    supported.SetTimeout(SCSI_TIMEOUT);
    if (!supported(scsi))
        return false;
    const unsigned int count = std::min<unsigned int>(Common::ReplyReader(inquiry, sizeof inquiry).be16(2), INQUIRY_LENGTH - 4);
    return std::find(inquiry + 4, inquiry + 4 + count, 0x89) != inquiry + 4 + count;
}

bool DiscoverNonVeldraPhysicalDrive::ReadSATADeviceInfo(Common::shared_ptr<Core::Device> drive)
{
    Schema::NonVeldraPhysicalDrive* nonArray = asDrive(drive);
    if (!nonArray)
        return false;
    Core::Device& device = *drive;
    ATAIdentify identify;
    ConcreteATADevice& ata = *nonArray;
    if (!identify(ata))
        return false;
    const unsigned char* data = identify.Buffer();

    const std::string wwid = hexText(data + 216, 8);
    if (wwid != "0000000000000000")
        publishValue(device, PD::ATTR_NAME_WWID, wwid);
    const bool solidState = (data[434] | (data[435] << 8)) == 1;
    const bool large = (data[213] & 0x10) != 0;
    publishValue(device, PD::ATTR_NAME_INTERFACE,
                 solidState ? (large ? PD::ATTR_VALUE_INTERFACE_SATA_SSD_4K : PD::ATTR_VALUE_INTERFACE_SATA_SSD)
                            : (large ? PD::ATTR_VALUE_INTERFACE_SATA_4K : PD::ATTR_VALUE_INTERFACE_SATA));
    publishValue(device, PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_SATA);
    publishValue(device, PD::ATTR_NAME_MEDIA_TYPE, solidState ? PD::ATTR_VALUE_MEDIA_TYPE_SSD : PD::ATTR_VALUE_MEDIA_TYPE_HDD);

    const unsigned long long blocks = Common::ReplyReader(data, sizeof(_ATA_IDENTIFY_DATA)).u64(200);
    const unsigned long long blockSize = large ? 4096 : 512;
    unsigned long long kb = 0;
    if (capacityKB(blocks, blockSize, kb)) {
        publishValue(device, PD::ATTR_NAME_TOTAL_BLOCKS, longDecimal(blocks));
        publishValue(device, PD::ATTR_NAME_BLOCK_SIZE, longDecimal(blockSize));
        publishValue(device, PD::ATTR_NAME_TOTAL_KB, longDecimal(kb));
        publishMarketingBlocks(device);
    }

    publishValue(device, PD::ATTR_NAME_DRIVE_MODEL, Common::Trim(std::string(reinterpret_cast<const char*>(data + 54), 40)));
    publishValue(device, PD::ATTR_NAME_SERIAL_NUMBER,
                 Common::Trim(std::string(reinterpret_cast<const char*>(data + 20), 20)));
    std::string firmware = Common::TrimRight(std::string(reinterpret_cast<const char*>(data + 46), 8));
    if (firmware.size() == 8)
        firmware = firmware.substr(4);
    // Published even when empty.
    nonArray->Receive(Common::pair<std::string, Core::AttributeValue>(PD::ATTR_NAME_FIRMWARE_REVISION,
                                                                      Core::AttributeValue(firmware)));
    return true;
}

bool DiscoverNonVeldraPhysicalDrive::ReadNVMEDeviceInfo(Common::shared_ptr<Core::Device> parent,
                                                        Common::shared_ptr<Core::Device> drive,
                                                        std::string const& volumeHandle)
{
    publishValue(*parent, HBA::ATTR_NAME_NVME_DATA_EXTRACTION_METHOD, HBA::ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_NONE);
    Schema::NonVeldraPhysicalDrive* nonArray = asDrive(drive);
    if (!nonArray)
        return false;
    Core::Device& device = *drive;
    ConcreteNVMEDevice& nvme = *nonArray;
    NVMEIdentifyController controller;
    const bool identified = controller(nvme);
    Core::SysMod::DevicePropertyTable fields;
    Core::SysMod::toPropertyTable(volumeHandle, fields);
    publishValue(device, HBA::ATTR_NAME_DEVICE_NODE_NAME, fields[Core::SysMod::SPID_DEVICE_NODE]);
    if (!identified)
        return false;

    publishValue(*parent, HBA::ATTR_NAME_NVME_DATA_EXTRACTION_METHOD, HBA::ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_NATIVE);
    publishValue(device, PD::ATTR_NAME_INTERFACE, PD::ATTR_VALUE_INTERFACE_NVME_SSD);
    publishValue(device, PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_NVME);
    publishValue(device, PD::ATTR_NAME_MEDIA_TYPE, PD::ATTR_VALUE_MEDIA_TYPE_SSD);
    const unsigned char* data = controller.Buffer();
    publishValue(device, PD::ATTR_NAME_SERIAL_NUMBER, Common::Trim(std::string(reinterpret_cast<const char*>(data + 4), 20)));
    publishValue(device, PD::ATTR_NAME_DRIVE_MODEL, Common::Trim(std::string(reinterpret_cast<const char*>(data + 24), 40)));
    publishValue(device, PD::ATTR_NAME_FIRMWARE_REVISION,
                 Common::Trim(std::string(reinterpret_cast<const char*>(data + 64), 8)));
    const unsigned char updates = data[260];
    publishValue(device, NV::ATTR_NAME_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT,
                 (updates & 0xF0) != 0 ? NV::ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_TRUE
                                       : NV::ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_FALSE);
    publishValue(device, NV::ATTR_NAME_NVME_FW_SLOT_COUNT, longDecimal((updates >> 1) & 0x07));
    publishValue(device, NV::ATTR_NAME_NVME_FW_SLOT_1_READ_ONLY,
                 (updates & 0x01) != 0 ? NV::ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_TRUE
                                       : NV::ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_FALSE);

    NVMEIdentifyNamespace ns;
    if (!ns(nvme))
        return true;
    const unsigned char* space = ns.Buffer();
    const unsigned int dataSize = space[130 + 4 * (space[26] & 0x0F)];
    // A block size beyond 32 bits is no size at all, nor is a capacity
    // beyond 64 bits of KiB: no capacity, as when the namespace could not
    // be identified.
    if (dataSize > 31)
        return true;
    const unsigned long long blockSize = 1ull << dataSize;
    const unsigned long long blocks = Common::ReplyReader(space, sizeof(_NVME_IDENTIFY_DATA)).u64(0);
    unsigned long long kb = 0;
    if (!capacityKB(blocks, blockSize, kb))
        return true;
    publishValue(device, PD::ATTR_NAME_INTERFACE, PD::ATTR_VALUE_INTERFACE_NVME_SSD);
    publishValue(device, PD::ATTR_NAME_TOTAL_BLOCKS, longDecimal(blocks));
    publishValue(device, PD::ATTR_NAME_TOTAL_KB, longDecimal(kb));
    publishValue(device, PD::ATTR_NAME_BLOCK_SIZE, longDecimal(blockSize));
    publishValue(device, PD::ATTR_NAME_INTERFACE,
                 blockSize == 4096 ? PD::ATTR_VALUE_INTERFACE_NVME_SSD_4K : PD::ATTR_VALUE_INTERFACE_NVME_SSD);
    publishMarketingBlocks(device);
    // The EUI-64; all zeros is no identifier (a namespace without one).
    const std::string eui = hexText(space + 120, 8);
    if (eui != "0000000000000000")
        nonArray->Receive(Common::pair<std::string, Core::AttributeValue>(PD::ATTR_NAME_WWID, Core::AttributeValue(eui)));
    return true;
}

namespace {

void publishMarketingBlocks(Core::Device& drive)
{
    publishValue(drive, PD::ATTR_NAME_MARKETING_BLOCKS, StoragePres::PhysicalDrive::marketingBlocksFor(drive));
}

}  // namespace

}  // namespace Operations
