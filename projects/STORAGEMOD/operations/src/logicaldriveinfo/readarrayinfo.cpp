#include "readarrayinfo.h"

#include <cstddef>
#include <cstdio>

#include "array.h"
#include "arraycontrollernames.h"
#include "arraynames.h"
#include "attributepublish.h"
#include "attributepublisher.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "conversion.h"
#include "deviceassociation.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "discoveryhelpers.h"
#include "logicaldrive.h"
#include "logicaldriveinfonames.h"
#include "logicaldrivenames.h"
#include "map.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "readlogicaldriveinfo.h"
#include "replyreader.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace AR = Interface::StorageMod::Array;
namespace AC = Interface::StorageMod::ArrayController;
namespace LD = Interface::StorageMod::LogicalDrive;
namespace PD = Interface::StorageMod::PhysicalDrive;

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

void P(Core::Device& device, const std::string& name, const Core::AttributeValue& value)
{
    Core::AttributePublisher::Publish(device, Core::Attribute(name, value), false);
}

std::string text(unsigned long long value) { return Conversion::toString(value); }

using AttributePublish::numberOf;

std::string twoDecimals(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.2f", value);
    return buffer;
}

unsigned long long roundUp(unsigned long long value, unsigned long long multiple)
{
    if (multiple == 0 || value % multiple == 0)
        return value;
    return value + (multiple - value % multiple);
}

DevicePtr controllerBelow(DevicePtr system)
{
    if (!system)
        return DevicePtr();
    Core::DeviceFinder finder(system);
    finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                        Core::AttributeValue(std::string(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))));
    return finder.find(Core::DeviceFinder::DIRECTION_DOWN);
}

// The physical drives below the array's storage system, in search order.
Common::list<DevicePtr> physicalDrivesOf(Schema::Array& array)
{
    Common::list<DevicePtr> found;
    DevicePtr system = storageSystemFinder(array.getDevicePtr());
    if (!system)
        return found;
    Core::DeviceFinder finder(system);
    finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                        Core::AttributeValue(std::string(PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE))));
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    return found;
}

// Those of drives that have one role, in their order.
Common::list<DevicePtr> drivesOfType(const Common::list<DevicePtr>& drives, const char* role)
{
    Common::list<DevicePtr> found;
    for (Common::list<DevicePtr>::const_iterator it = drives.begin(); it != drives.end(); ++it)
        if (*it && (*it)->hasAttributeAndIs(PD::ATTR_NAME_DRIVE_TYPE, role))
            found.push_back(*it);
    return found;
}

struct LogicalDriveSpan {
    unsigned long long blocks;
    unsigned long long alignment;
};

}  // namespace

ReadArrayInfo::ReadArrayInfo() : Core::DeviceOperation(MODIFIER_ALL) {}
ReadArrayInfo::~ReadArrayInfo() {}
std::string ReadArrayInfo::nameImpl() const { return AR::OPERATION_READ_ARRAY_INFO; }
Core::DeviceOperation::EnType ReadArrayInfo::eTypeImpl() const { return READ; }

std::string ReadArrayInfo::arrayLabel(unsigned short number)
{
    unsigned int n = number;
    std::string label;
    for (;;) {
        label.insert(label.begin(), static_cast<char>('A' + n % 26));
        if (n < 26)
            break;
        n = n / 26 - 1;
    }
    return label;
}

Core::OperationReturn ReadArrayInfo::visit(Schema::Array& array)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    const bool bottomUp = getOperationContext() && getOperationContext()->isBottomUpReenumerateContext();
    if (bottomUp) {
        publishArrayType(array);
    } else {
        // What the array showed before: a read that fails this look keeps it.
        Core::AttributeSource earlier;
        earlier.Receive(static_cast<const Core::AttributeSource&>(array));
        DevicePtr controller = arrayControllerFinder(array.getDevicePtr());
        bool erasing = false, initializing = false, sedQualification = false, fault = false;
        std::string faultText;
        const bool geometryValid = publishCommonDriveSize(array, erasing, result);
        publishArrayNumber(array);
        publishLogicalDriveInfo(array, !geometryValid, erasing, initializing, sedQualification, fault, faultText, result);
        // One walk of the storage system serves every question about its
        // drives below: nothing here adds, removes or retypes a drive.
        const Common::list<DevicePtr> drives = physicalDrivesOf(array);
        const bool sparesFit = checkSpareDriveSize(array, drives);
        if (result) {
            std::string status = AR::ATTR_VALUE_STATUS_OK;
            if (controller && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD))
                status = AR::ATTR_VALUE_STATUS_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD;
            else if (controller && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED))
                status = AR::ATTR_VALUE_STATUS_CBE_WAITING_ON_CONTROLLER_PASSWORD;
            else if (array.failedDriveList().count() > 0 || !geometryValid)
                status = AR::ATTR_VALUE_STATUS_HAS_FAILED_PHYSICAL_DRIVE;
            else if (erasing)
                status = AR::ATTR_VALUE_STATUS_HAS_ERASING_DRIVE;
            else if (array.getValueFor(AR::ATTR_NAME_ARRAY_HAS_GAPS) == AR::ATTR_VALUE_ARRAY_HAS_GAPS_TRUE)
                status = AR::ATTR_VALUE_STATUS_LOGICAL_DRIVES_NOT_CONTIGUOUS;
            else if (!sparesFit)
                status = AR::ATTR_VALUE_STATUS_SPARE_DRIVE_SIZE_TOO_SMALL;
            else if (initializing)
                status = AR::ATTR_VALUE_STATUS_HAS_INITIALIZING_LOGICAL_DRIVE;
            else if (sedQualification)
                status = AR::ATTR_VALUE_STATUS_HAS_LOGICAL_DRIVE_WITH_SED_QUAL_STATUS;
            else if (fault)
                status = faultText;
            P(array, AR::ATTR_NAME_STATUS, status);
        }
        DevicePtr system = storageSystemFinder(array.getDevicePtr());
        if (system && system->getValueFor(AC::ATTR_NAME_PREDICTIVE_SPARE_REBUILD) == AC::ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_ENABLED)
            P(array, AR::ATTR_NAME_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD,
              std::string(checkForPredictiveFailedDataDrive(array, drives) ? AR::ATTR_VALUE_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD_TRUE
                                                                   : AR::ATTR_VALUE_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD_FALSE));
        P(array, AR::ATTR_NAME_ARRAY_ON_BOOT_CONNECTOR,
          std::string(arrayIsOnBootconnector(array, drives) ? AR::ATTR_VALUE_ARRAY_ON_BOOT_CONNECTOR_TRUE
                                                    : AR::ATTR_VALUE_ARRAY_ON_BOOT_CONNECTOR_FALSE));
        if (!result) {
            array.Clear();
            array.Receive(earlier);
        }
    }
    if (array.hasAssociation(AR::ASSOCIATION_DATA_DRIVE)) {
        Common::shared_ptr<Core::DeviceAssociation> association = array.getAssociation(AR::ASSOCIATION_DATA_DRIVE);
        if (association && association->beginDevice() != association->endDevice()) {
            DevicePtr first = *association->beginDevice();
            if (first)
                P(array, PD::ATTR_NAME_ARRAY_DRIVE, first->getValueFor(PD::ATTR_NAME_ARRAY_DRIVE));
        }
    }
    return result;
}

void ReadArrayInfo::publishArrayNumber(Schema::Array& array)
{
    if (!array.hasAttribute(AR::ATTR_NAME_ARRAY_NUMBER))
        return;
    P(array, AR::ATTR_NAME_ARRAY_LABEL, arrayLabel(Common::toWord(array.getValueFor(AR::ATTR_NAME_ARRAY_NUMBER))));
}

void ReadArrayInfo::publishArrayType(Schema::Array& array)
{
    if (array.getValueFor(AR::ATTR_NAME_ARRAY_TYPE) == AR::ATTR_VALUE_ARRAY_TYPE_CACHE)
        return;
    array.Clear(AR::ATTR_NAME_ARRAY_TYPE);
    std::string value = AR::ATTR_VALUE_ARRAY_TYPE_DATA;
    bool primarySeen = false, first = true;
    for (Core::Device::ChildIterator it = array.beginChild(); it != array.endChild(); ++it) {
        const DevicePtr child = *it;
        if (!child || child->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) != LD::ATTR_VALUE_TYPE_LOGICAL_DRIVE)
            continue;
        if (!child->hasAttribute(LD::ATTR_NAME_LOGICAL_DRIVE_TYPE)) {
            value = AR::ATTR_VALUE_ARRAY_TYPE_DATA;
            break;
        }
        const std::string type = child->getValueFor(LD::ATTR_NAME_LOGICAL_DRIVE_TYPE);
        if (first) {
            first = false;
            if (type == LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_PRIMARY) {
                value = AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_PRIMARY;
                primarySeen = true;
            } else if (type == LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP) {
                value = AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP;
            } else if (type == LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN) {
                value = AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN;
            } else if (type == LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_CACHE) {
                value = AR::ATTR_VALUE_ARRAY_TYPE_CACHE;
            }
            continue;
        }
        if (type == LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN) {
            value = AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN;
        } else if (type == LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP) {
            if (value != AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP &&
                value != AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN)
                value = AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP;
        } else if (type == LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_PRIMARY) {
            if (value != AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_PRIMARY &&
                value != AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP &&
                value != AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN) {
                value = AR::ATTR_VALUE_ARRAY_TYPE_DATA;
                primarySeen = true;
            }
        }
    }
    const bool pair = value == AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_PRIMARY ||
                      value == AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP;
    if (pair || (primarySeen && value == AR::ATTR_VALUE_ARRAY_TYPE_DATA)) {
        Common::list<DevicePtr> drives = logicalDriveFinder(array.getDevicePtr());
        bool sound = false;
        if (pair && drives.empty()) {
            sound = true;
        } else if (pair) {
            DevicePtr peer = mirrorPeerLogicalDriveFinder(*drives.begin());
            unsigned long long m = 0;
            if (peer && peer->pParent())
                m = logicalDriveFinder(peer->pParent()).size();
            sound = m == drives.size();
        }
        if (!sound) {
            const bool backup = value == AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP;
            value = backup ? AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN : AR::ATTR_VALUE_ARRAY_TYPE_DATA;
            const std::string ldType = backup ? LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN
                                              : LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA;
            for (Common::list<DevicePtr>::iterator it = drives.begin(); it != drives.end(); ++it)
                if (*it)
                    P(**it, LD::ATTR_NAME_LOGICAL_DRIVE_TYPE, ldType);
        }
    }
    P(array, AR::ATTR_NAME_ARRAY_TYPE, value);
}

const char* ReadArrayInfo::managedSedType(const std::vector<unsigned int>& featureFlags)
{
    // Every usable drive must be of a kind for the array to be: an array
    // without a usable drive is of none.
    if (featureFlags.empty())
        return AR::ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_NONE;
    bool allOpal = true, allEnterprise = true, someSed = false, someNotSed = false;
    for (const unsigned int features : featureFlags) {
        allOpal = allOpal && (features & (1u << 13));
        allEnterprise = allEnterprise && (features & (1u << 14));
        if (features & 1u)
            someSed = true;
        else
            someNotSed = true;
    }
    return allOpal          ? AR::ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_OPAL
           : allEnterprise  ? AR::ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_ENTERPRISE
           : !someSed       ? AR::ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_NONE
           : !someNotSed    ? AR::ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_NONE
                            : AR::ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_MIXED;
}

bool ReadArrayInfo::publishCommonDriveSize(Schema::Array& array, bool& erasing, Core::OperationReturn& result)
{
    array.Clear(AR::ATTR_NAME_ARRAY_HAS_HOTPLUG_ERROR_DRIVE);
    DevicePtr system = storageSystemFinder(array.getDevicePtr());
    DevicePtr controller = controllerBelow(system);
    const bool large = controller && controller->getValueFor(AC::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED) ==
                                         AC::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE;
    BMICDevice& bmic = array;
    const PhysicalDriveMap& data = array.dataDriveList();
    const PhysicalDriveMap& spares = array.spareDriveList();
    auto identify = [&](unsigned long long n, bool& ok) {
        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> reply =
            Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::allocate(sizeof(_PHYSICAL_DRIVE_STATUS));
        const Core::OperationReturn own =
            Schema::PhysicalDrive::identifyPhysicalDrive(system, bmic, static_cast<unsigned short>(n), reply, 0);
        ok = static_cast<bool>(own);
        // A drive not read leaves the sizes unknown: the read fails.
        if (!ok && static_cast<bool>(result))
            result = own;
        return reply;
    };
#define PDS(member) offsetof(_PHYSICAL_DRIVE_STATUS, member)
    unsigned long long smallest = ~0ull;
    unsigned int reserved = 0;
    unsigned int blockSize = 0;
    unsigned long long alignment = 0;
    std::string interface, shingled;
    bool anyData = false, stopped = false;
    for (unsigned long long n = 0; n < data.size() && n <= 0xFFFF; ++n) {
        if (!data.isSet(n))
            continue;
        anyData = true;
        bool ok = false;
        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> reply = identify(n, ok);
        const Common::ReplyReader r(reply);
        if (r.u16(PDS(wExtraDeviceFlags)) & 0x10)
            erasing = true;
        const unsigned int b = r.u16(PDS(wLogicalBlockSize));
        unsigned long long size = r.u32(PDS(dwTotalBlocks));
        if (large && size == 0xFFFFFFFFull)
            size = r.u64(PDS(qwBIGTotalBlockCount));
        if (ok && (r.u8(PDS(bDeviceFlags)) & 0x01)) {
            if (size < smallest) {
                smallest = size;
                reserved = r.u32(PDS(dwReservedBlocks));
            }
            unsigned long long candidate = 0;
            if (b == 0) {
                candidate = blockSize ? blockSize : 1;
            } else {
                // An exponent beyond 15 leaves no 16-bit physical size.
                const unsigned int e = r.u8(PDS(bLogicalBlocksPerPhysicalBlockExponent));
                const unsigned int p = e > 15 ? 0 : ((b << e) & 0xFFFF);
                candidate = p ? p : b;
                blockSize = b;
            }
            if (candidate > alignment)
                alignment = candidate;
            interface = Schema::PhysicalDrive::interfaceTypeEx(reply);
            shingled = Schema::PhysicalDrive::shingledMagneticRecordingSupport(reply);
            continue;
        }
        if (r.u8(PDS(bLastFailureReason)) == 0x25)
            P(array, AR::ATTR_NAME_ARRAY_HAS_HOTPLUG_ERROR_DRIVE, std::string(AR::ATTR_VALUE_ARRAY_HAS_HOTPLUG_ERROR_DRIVE_TRUE));
        else
            blockSize = b;
        reserved = 0;
        alignment = b;
        smallest = 0;
        interface = Schema::PhysicalDrive::interfaceTypeEx(reply);
        shingled = Schema::PhysicalDrive::shingledMagneticRecordingSupport(reply);
        stopped = true;
        break;
    }
    if (stopped) {
        for (unsigned long long n = 0; n < data.size() && n <= 0xFFFF; ++n) {
            if (!data.isSet(n))
                continue;
            bool ok = false;
            Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> reply = identify(n, ok);
            const Common::ReplyReader r(reply);
            if (!(r.u8(PDS(bDeviceFlags)) & 0x01))
                continue;
            shingled = Schema::PhysicalDrive::shingledMagneticRecordingSupport(reply);
            interface = Schema::PhysicalDrive::interfaceTypeEx(reply);
            if (r.u16(PDS(wLogicalBlockSize)) != 0 && r.u8(PDS(bLastFailureReason)) != 0x25)
                blockSize = r.u16(PDS(wLogicalBlockSize));
            break;
        }
    } else {
        std::vector<unsigned int> features;
        for (const PhysicalDriveMap* map : {&data, &spares})
            for (unsigned long long n = 0; n < map->size() && n <= 0xFFFF; ++n) {
                if (!map->isSet(n))
                    continue;
                bool ok = false;
                Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> reply = identify(n, ok);
                const Common::ReplyReader r(reply);
                if (r.u8(PDS(bDeviceFlags)) & 0x01)
                    features.push_back(r.u32(PDS(dwDriveFeatureFlags)));
            }
        const char* kind = managedSedType(features);
        P(array, AR::ATTR_NAME_ARRAY_MANAGED_SED_TYPE, std::string(kind));
        array.Clear(AR::ATTR_NAME_MANAGED_SED_ARRAY_SECURED);
    }
#undef PDS
    // An array without data drives has no drive size to share.
    if (!anyData)
        smallest = 0;
    P(array, AR::ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE, text(smallest));
    P(array, AR::ATTR_NAME_TOTAL_KB_PER_PHYSICAL_DRIVE, Core::AttributeValue((static_cast<unsigned long long>(blockSize) * smallest) / 1024));
    P(array, AR::ATTR_NAME_RIS_BLOCKS_PER_PHYSICAL_DRIVE, text(reserved));
    P(array, AR::ATTR_NAME_RIS_KB_PER_PHYSICAL_DRIVE, Core::AttributeValue((static_cast<unsigned long long>(blockSize) * reserved) / 1024));
    P(array, AR::ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE, text(blockSize));
    P(array, AR::ATTR_NAME_INTERFACE, interface);
    P(array, AR::ATTR_NAME_SHINGLED_MAGNETIC_RECORDING_SUPPORT, shingled);
    P(array, AR::ATTR_NAME_ALIGNMENT_SIZE, text(alignment));
    return !stopped;
}

void ReadArrayInfo::publishLogicalDriveInfo(Schema::Array& array, bool geometryInvalid, bool& erasing, bool& initializing,
                                            bool& sedQualification, bool& logicalDriveFault, std::string& faultText,
                                            Core::OperationReturn& result)
{
    static const char* const stale[] = {AR::ATTR_NAME_HAS_FAULT_TOLERANT_DRIVE, AR::ATTR_NAME_IS_ARRAY_TRANSFORMING,
                                        AR::ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE, AR::ATTR_NAME_ARRAY_HAS_GAPS,
                                        AR::ATTR_NAME_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES};
    for (const char* name : stale)
        array.Clear(name);
    unsigned long long blockSize = 512, alignment = 512;
    if (!geometryInvalid) {
        blockSize = Common::toWord(array.getValueFor(AR::ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE));
        alignment = numberOf(array, AR::ATTR_NAME_ALIGNMENT_SIZE);
    }
    // An alignment below one block counts as one block.
    const unsigned long long alignBlocks = blockSize == 0 ? 1 : (alignment / blockSize ? alignment / blockSize : 1);
    DevicePtr controller = controllerBelow(storageSystemFinder(array.getDevicePtr()));
    const bool multiPath = controller && controller->getValueFor(AC::ATTR_NAME_MULTI_PATH_SUPPORTED) ==
                                             AC::ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE;
    const unsigned long long dataCount = array.dataDriveList().count();
    // Reserved blocks at or above the total leave nothing usable.
    unsigned long long usable = 0;
    {
        const unsigned long long total = array.getQWordValueFor(AR::ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE);
        const unsigned long long ris = array.getDWordValueFor(AR::ATTR_NAME_RIS_BLOCKS_PER_PHYSICAL_DRIVE);
        usable = total > ris ? total - ris : 0;
    }
    const LogicalDriveMap& lds = array.logicalDriveMap();
    if (lds.count() == 0) {
        if (array.hasAttribute(AR::ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE)) {
            P(array, AR::ATTR_NAME_NEXT_DATA_OFFSET, std::string("0"));
            P(array, AR::ATTR_NAME_FREE_BLOCKS, text(dataCount * usable));
            P(array, AR::ATTR_NAME_FREE_KB, Core::AttributeValue((usable * blockSize * dataCount) / 1024));
            P(array, AR::ATTR_NAME_USED_KB, Core::AttributeValue(0));
            P(array, AR::ATTR_NAME_PERCENT_USED, std::string("0.00"));
            P(array, AR::ATTR_NAME_PERCENT_FREE, std::string("100.00"));
        }
    } else {
        array.isAcceleratedIOMode(false);
        array.Clear(AR::ATTR_NAME_SPARE_REBUILD_MODE);
        Common::map<unsigned long long, LogicalDriveSpan> spaces;
        unsigned long long highest = 0, highestBlocks = 0, highestNumber = 0, natural = 0;
        bool faultTolerant = false, transforming = false, unaligned = false, pathFailure = false, roaming = false,
             any = false;
        BMICDevice& bmic = array;
        const bool bypass = controller && controller->getValueFor(AC::ATTR_NAME_IO_BYPASS_SUPPORTED) ==
                                              AC::ATTR_VALUE_IO_BYPASS_SUPPORTED_TRUE;
        for (unsigned long long n = 0; n < lds.size() && n <= 0xFFFF && result; ++n) {
            if (!lds.isSet(n))
                continue;
            SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(static_cast<unsigned short>(n));
            if (!DeviceCommandReturn::executeCommand(status, bmic, result))
                continue;
            const std::string s = Schema::LogicalDrive::volumeStatus(status.m_buffer);
            if (s == LD::ATTR_VALUE_STATUS_INTERIM_RECOVERY || s == LD::ATTR_VALUE_STATUS_READY_FOR_RECOVERY ||
                s == LD::ATTR_VALUE_STATUS_RECOVERING || s == LD::ATTR_VALUE_STATUS_EXPANDING ||
                s == LD::ATTR_VALUE_STATUS_QUEUED_FOR_EXPANSION || s == LD::ATTR_VALUE_STATUS_ENCRYPTION_MIGRATION ||
                s == LD::ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEYING || s == LD::ATTR_VALUE_STATUS_VOLUME_ENCODE_REQUESTED ||
                s == LD::ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEY_REQUESTED) {
                transforming = true;
            } else if (s == LD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS) {
                erasing = true;
            } else if (s == LD::ATTR_VALUE_STATUS_FAILED || s == LD::ATTR_VALUE_STATUS_SED_LOCKED ||
                       s == LD::ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_ENCRYPTION_OFF) {
                logicalDriveFault = true;
                faultText = s;
            } else if (s == LD::ATTR_VALUE_STATUS_RPI_IN_PROGRESS || s == LD::ATTR_VALUE_STATUS_RPI_QUEUED) {
                initializing = true;
            } else if (s == LD::ATTR_VALUE_STATUS_SED_QUAL_IN_PROGRESS || s == LD::ATTR_VALUE_STATUS_SED_QUAL_FAILED) {
                sedQualification = true;
            }
            if (multiPath && (Common::ReplyReader(status.m_buffer).u8(offsetof(_LOGICAL_DRIVE_STATUS, bRedundantCablingFlags)) & 0x02))
                pathFailure = true;
            SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(static_cast<unsigned short>(n));
            if (!DeviceCommandReturn::executeCommand(config, bmic, result))
                continue;
            const Common::ReplyReader c(config.m_buffer);
            if (c.u16(offsetof(_LOGICAL_DRIVE_CONFIG, wFaultToleranceMode)))
                faultTolerant = true;
            unsigned long long offset = 0, perDrive = 0;
            Schema::LogicalDrive::ReadDataOffsetAndBlocksPerDrive(array, config.m_buffer, offset, perDrive);
            // An exponent beyond 31 gives no alignment of its own.
            const unsigned int e = c.u8(offsetof(_LOGICAL_DRIVE_CONFIG, bZUQScratchPadVolumeAlignExponent));
            const unsigned long long v = e > 31 ? 0 : (512ull << e);
            unsigned long long a = blockSize > v ? blockSize : v;
            if (blockSize != 0 && (a / blockSize == 0 || offset % (a / blockSize) != 0))
                a = blockSize;
            if (blockSize != 0 && a < alignment && offset != 0 && offset % alignBlocks != 0)
                unaligned = true;
            if (offset != 0 && (offset & 0x1FFFFF)) {
                unsigned int k = 0;
                while (!(offset & (1ull << k)))
                    ++k;
                const unsigned long long candidate = blockSize << k;
                if (candidate != 0 && (natural == 0 || candidate < natural))
                    natural = candidate;
            }
            LogicalDriveSpan span = {perDrive, a};
            spaces[offset] = span;
            if (!any || offset >= highest) {
                highest = offset;
                highestBlocks = perDrive;
                highestNumber = n;
            }
            any = true;
            const unsigned char more = c.u8(offsetof(_LOGICAL_DRIVE_CONFIG, bMoreUnitFlags));
            if (more & 0x01)
                roaming = true;
            if (bypass && (more & 0x08))
                array.isAcceleratedIOMode(true);
        }
        if (multiPath)
            P(array, AR::ATTR_NAME_MULTI_DOMAIN_STATUS,
              std::string(pathFailure ? AR::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE : AR::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
        P(array, AR::ATTR_NAME_SPARE_REBUILD_MODE,
          std::string(roaming ? AR::ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING : AR::ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED));
        if (result) {
            unsigned long long position = 0, largestGap = 0;
            bool gap = false;
            for (Common::map<unsigned long long, LogicalDriveSpan>::iterator it = spaces.begin(); it != spaces.end(); ++it) {
                const unsigned long long o = it->first;
                if (o != position) {
                    const unsigned long long g = o > position ? o - position : 0;
                    if (g > largestGap)
                        largestGap = g;
                    const unsigned long long allowance =
                        blockSize != 0 && it->second.alignment / blockSize > 0 ? it->second.alignment / blockSize - 1 : 0;
                    position = o + it->second.blocks;
                    if (g > allowance) {
                        P(array, AR::ATTR_NAME_ARRAY_HAS_GAPS, std::string(AR::ATTR_VALUE_ARRAY_HAS_GAPS_TRUE));
                        gap = true;
                        break;
                    }
                } else {
                    position = o + it->second.blocks;
                }
            }
            const unsigned long long next = blockSize != 0 ? roundUp(highest + highestBlocks, alignBlocks) : highest + highestBlocks;
            unsigned long long usedEnd = next;
            if (!gap && blockSize != 0 && !spaces.empty()) {
                unsigned long long p = spaces.begin()->first;
                for (Common::map<unsigned long long, LogicalDriveSpan>::iterator it = spaces.begin(); it != spaces.end(); ++it) {
                    const unsigned long long a = it->second.alignment;
                    const unsigned long long m = (a > alignment && alignment != 0 && a % alignment == 0) ? a / blockSize : alignBlocks;
                    p = roundUp(p, m) + it->second.blocks;
                }
                usedEnd = roundUp(p, alignBlocks);
            }
            if (faultTolerant)
                P(array, AR::ATTR_NAME_HAS_FAULT_TOLERANT_DRIVE, std::string(AR::ATTR_VALUE_HAS_FAULT_TOLERANT_DRIVE_TRUE));
            if (transforming)
                P(array, AR::ATTR_NAME_IS_ARRAY_TRANSFORMING, std::string(AR::ATTR_VALUE_IS_ARRAY_TRANSFORMING_TRUE));
            P(array, AR::ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE, text(highestNumber));
            P(array, AR::ATTR_NAME_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES,
              std::string(unaligned ? AR::ATTR_VALUE_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES_TRUE
                                    : AR::ATTR_VALUE_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES_FALSE));
            P(array, AR::ATTR_NAME_NEXT_DATA_OFFSET, text(next));
            P(array, AR::ATTR_NAME_MAX_ALIGNED_PHYSICAL_DRIVE_BLOCK_SIZE, text(natural));
            P(array, AR::ATTR_NAME_ALIGNMENT_LARGEST_GAP_BLOCKS, Core::AttributeValue(largestGap));
            if (geometryInvalid || usable == 0) {
                P(array, AR::ATTR_NAME_FREE_BLOCKS, std::string("0"));
                P(array, AR::ATTR_NAME_PERCENT_USED, std::string("0"));
                P(array, AR::ATTR_NAME_PERCENT_FREE, std::string("0"));
            } else {
                const unsigned long long freePerDrive = usedEnd < usable ? usable - usedEnd : 0;
                const unsigned long long free = freePerDrive * dataCount;
                const unsigned long long freeKB = free * blockSize / 1024;
                const unsigned long long totalKB = usable * blockSize * dataCount / 1024;
                P(array, AR::ATTR_NAME_FREE_BLOCKS, text(free));
                P(array, AR::ATTR_NAME_FREE_KB, Core::AttributeValue(freeKB));
                P(array, AR::ATTR_NAME_USED_KB, Core::AttributeValue(totalKB - freeKB));
                P(array, AR::ATTR_NAME_TOTAL_KB, Core::AttributeValue(totalKB));
                // Fewer than 32130 free blocks a drive is too little to hold
                // another logical drive: the array counts as full.
                double used = static_cast<double>(usedEnd) / static_cast<double>(usable) * 100.0;
                if (freePerDrive < 32130)
                    used = 100.0;
                if (used > 100.0)
                    used = 100.0;
                P(array, AR::ATTR_NAME_PERCENT_USED, twoDecimals(used));
                P(array, AR::ATTR_NAME_PERCENT_FREE, twoDecimals(100.0 - used));
            }
        }
    }
    P(array, AR::ATTR_NAME_ACCELERATION_MODE,
      std::string(array.isAcceleratedIOMode() ? AR::ATTR_VALUE_ACCELERATION_MODE_ACCELERATED_IO_PATH
                                              : AR::ATTR_VALUE_ACCELERATION_MODE_INDEPENDENT));
}

bool ReadArrayInfo::checkSpareDriveSize(Schema::Array& array, const Common::list<Common::shared_ptr<Core::Device> >& drives)
{
    const unsigned long long required = numberOf(array, AR::ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE);
    Common::list<DevicePtr> spares = drivesOfType(drives, PD::ATTR_VALUE_DRIVE_TYPE_SPARE);
    for (Common::list<DevicePtr>::iterator it = spares.begin(); it != spares.end(); ++it) {
        Schema::PhysicalDrive* drive = dynamic_cast<Schema::PhysicalDrive*>(it->get());
        if (!drive || !array.spareDriveList().isSet(drive->physicalDriveNumber()) || !drive->hasAttribute(PD::ATTR_NAME_TOTAL_BLOCKS))
            continue;
        if (numberOf(*drive, PD::ATTR_NAME_TOTAL_BLOCKS) < required)
            return false;
    }
    return true;
}

bool ReadArrayInfo::checkForPredictiveFailedDataDrive(Schema::Array& array,
                                                      const Common::list<Common::shared_ptr<Core::Device> >& physical)
{
    Common::list<DevicePtr> drives = drivesOfType(physical, PD::ATTR_VALUE_DRIVE_TYPE_DATA);
    for (Common::list<DevicePtr>::iterator it = drives.begin(); it != drives.end(); ++it) {
        Schema::PhysicalDrive* drive = dynamic_cast<Schema::PhysicalDrive*>(it->get());
        if (drive && array.dataDriveList().isSet(drive->physicalDriveNumber()) &&
            drive->getValueFor(PD::ATTR_NAME_STATUS) == PD::ATTR_VALUE_STATUS_FAILED_DUE_TO_PSA)
            return true;
    }
    return false;
}

bool ReadArrayInfo::arrayIsOnBootconnector(Schema::Array& array,
                                           const Common::list<Common::shared_ptr<Core::Device> >& physical)
{
    Common::list<DevicePtr> drives = drivesOfType(physical, PD::ATTR_VALUE_DRIVE_TYPE_DATA);
    for (Common::list<DevicePtr>::iterator it = drives.begin(); it != drives.end(); ++it) {
        Schema::PhysicalDrive* drive = dynamic_cast<Schema::PhysicalDrive*>(it->get());
        if (drive && array.dataDriveList().isSet(drive->physicalDriveNumber()) &&
            drive->hasAttributeAndIsTrue(PD::ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR))
            return true;
    }
    return false;
}

}  // namespace Operations
