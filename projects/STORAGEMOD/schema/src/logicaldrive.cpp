/*
 * Represents a logical drive and answers questions about its status, its layout and its relation
 * to other drives. Most facts are text attributes that are converted back to numbers when needed,
 * while status texts and stripe arithmetic are delegated to LogicalDriveRules. The
 * Get...Multiplier methods first fill in unspecified arguments from the drive and its parent
 * array, then call the matching Calc... method. Other methods walk the device tree to reach the
 * storage system, the array controller or the associated volume.
 */
#include "logicaldrive.h"

#include "array.h"
#include "arraycontrollernames.h"
#include "commonstring.h"
#include "conversion.h"
#include "deviceassociation.h"
#include "devicefinder.h"
#include "logicaldrivenames.h"
#include "logicaldriverules.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "storagefinders.h"
#include "storagevolumenames.h"
#include "vornmodnames.h"

namespace Schema {

namespace LD = Interface::StorageMod::LogicalDrive;
namespace AC = Interface::StorageMod::ArrayController;

namespace {

// Both devices carry the attribute, with equal texts.
bool bothHaveEqual(const Core::Device& a, const Core::Device& b, const char* name)
{
    // An attribute missing on both sides counts as a mismatch, so callers can use this to demand
    // presence as well as equality.
    return a.hasAttribute(name) && b.hasAttribute(name) && a.getValueFor(name) == b.getValueFor(name);
}

bool isMirror(const std::string& raid)
{
    return raid == LD::ATTR_VALUE_RAID_1 || raid == LD::ATTR_VALUE_RAID_10;
}

} // namespace

LogicalDrive::LogicalDrive(const unsigned short& number, const std::string& handle)
    : ConcreteSCSIDevice(handle), ConcreteLogicalIODevice(handle)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(LD::ATTR_VALUE_TYPE_LOGICAL_DRIVE))));
    // The number lives only in this attribute; logicalDriveNumber, equality and the identity text
    // all read it from there.
    Receive(Core::Attribute(LD::ATTR_NAME_DRIVE_NUMBER, Core::AttributeValue(std::to_string(number))));
}

LogicalDrive::~LogicalDrive() {}

bool LogicalDrive::operator==(const Core::Device& other) const
{
    // Only type and number are compared, so drives with the same number in different storage
    // systems are equal here; toStringImpl is what sets them apart.
    return other.hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, LD::ATTR_VALUE_TYPE_LOGICAL_DRIVE) &&
           other.getValueFor(LD::ATTR_NAME_DRIVE_NUMBER) == getValueFor(LD::ATTR_NAME_DRIVE_NUMBER);
}

void LogicalDrive::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    const LogicalDrive* same = dynamic_cast<const LogicalDrive*>(fresh.get());
    if (same == nullptr || same == this)
        return;
    // The drive has two base parts, each built from the handle, and both must be assigned or they
    // would describe different readings.
    static_cast<ConcreteSCSIDevice&>(*this) = static_cast<const ConcreteSCSIDevice&>(*same);
    static_cast<ConcreteLogicalIODevice&>(*this) = static_cast<const ConcreteLogicalIODevice&>(*same);
}

std::string LogicalDrive::toStringImpl() const
{
    const std::string number = getValueFor(LD::ATTR_NAME_DRIVE_NUMBER);
    Common::shared_ptr<Core::Device> system = storageSystemFinder(Lookup::parentOf(*this));
    // Without a storage system the text is the bare number, "3" instead of a system identity
    // followed by ",LD:3".
    if (!system)
        return number;
    return system->toString() + ",LD:" + number;
}

Core::OperationReturn LogicalDrive::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorLogicalDrive>(visitor, *this);
}

unsigned short LogicalDrive::logicalDriveNumber() const
{
    unsigned short number = 0;
    Conversion::toNumber(number, getValueFor(LD::ATTR_NAME_DRIVE_NUMBER));
    return number;
}

unsigned short LogicalDrive::logicalDriveBlockSize() const
{
    // 512 stands in only for a missing attribute; a value that is present is converted as it is.
    if (!hasAttribute(LD::ATTR_NAME_BLOCK_SIZE))
        return 512;
    unsigned short size = 0;
    Conversion::toNumber(size, getValueFor(LD::ATTR_NAME_BLOCK_SIZE));
    return size;
}

std::string LogicalDrive::volumeStatus(const Common::copy_ptr<_LOGICAL_DRIVE_STATUS>& status)
{
    // A missing status block is reported as unknown, which IsStatusOK does not count among the bad
    // statuses.
    if (status.get() == nullptr)
        return LD::ATTR_VALUE_STATUS_UNKNOWN;
    return LogicalDriveRules::volumeStatus(status->bUnitStatus, status->bUnitFlags);
}

std::string LogicalDrive::faultTolerance(const unsigned char& faultToleranceMode,
                                         const unsigned char& dataDistributionMode,
                                         const unsigned short& drivesConsumedForFaultTolerance)
{
    return LogicalDriveRules::faultTolerance(faultToleranceMode, dataDistributionMode, drivesConsumedForFaultTolerance);
}

std::string LogicalDrive::dataDistributionMode(const unsigned char& code)
{
    return LogicalDriveRules::dataDistributionMode(code);
}

std::string LogicalDrive::expandFailureReason(const unsigned char& code)
{
    return LogicalDriveRules::expandFailureReason(code);
}

std::string LogicalDrive::transformationCapabilityStatus(const unsigned char& code)
{
    return LogicalDriveRules::transformationCapabilityStatus(code);
}

bool LogicalDrive::IsStatusOK(Schema::LogicalDrive* drive)
{
    if (drive == nullptr)
        return false;
    // This is a list of exclusions: a status not named here counts as OK. The SED statuses are not
    // in it, so a caller that cares about them must also ask hasBadSEDStatus.
    static const char* const notOK[] = {
        LD::ATTR_VALUE_STATUS_FAILED,         LD::ATTR_VALUE_STATUS_NOT_CONFIGURED,
        LD::ATTR_VALUE_STATUS_WRONG_DRIVE_REPLACED, LD::ATTR_VALUE_STATUS_NOT_YET_AVAILABLE,
        LD::ATTR_VALUE_STATUS_DRIVE_IMPROPERLY_CONNECTED, LD::ATTR_VALUE_STATUS_EJECTED,
        LD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS, LD::ATTR_VALUE_STATUS_RPI_IN_PROGRESS,
    };
    const std::string status = drive->getValueFor(LD::ATTR_NAME_STATUS);
    for (const char* value : notOK)
        if (status == value)
            return false;
    return true;
}

bool LogicalDrive::hasBadSEDStatus() const
{
    const std::string status = getValueFor(LD::ATTR_NAME_STATUS);
    return status == LD::ATTR_VALUE_STATUS_SED_LOCKED || status == LD::ATTR_VALUE_STATUS_SED_QUAL_IN_PROGRESS ||
           status == LD::ATTR_VALUE_STATUS_SED_QUAL_FAILED;
}

void LogicalDrive::AddState(const std::string& state)
{
    // Existing states are read first and handed back together with the new one, which goes last.
    // Duplicates are not filtered: adding the same state twice lists it twice.
    Core::AttributeValueList states;
    if (hasAttribute(LD::ATTR_NAME_STATE))
        states = getPublicValueFor(LD::ATTR_NAME_STATE).value<Core::AttributeValueList>();
    states.push_back(Core::AttributeValue(state));
    Receive(Core::Attribute(LD::ATTR_NAME_STATE, Core::AttributeValue(states)));
}

bool LogicalDrive::isSplitMirrorSibling(Common::shared_ptr<Core::Device> controller,
                                        const Schema::LogicalDrive& other) const
{
    // A drive is not its own sibling, and without a controller the mirroring and encryption
    // settings cannot be consulted.
    if (!controller || logicalDriveNumber() == other.logicalDriveNumber())
        return false;
    // The signatures must cross: a drive with own X and other Y matches only one with own Y and
    // other X. A reference in one direction is not enough.
    if (!hasAttribute(LD::ATTR_NAME_SIGNATURE_OTHER) || !hasAttribute(LD::ATTR_NAME_SIGNATURE) ||
        other.getValueFor(LD::ATTR_NAME_SIGNATURE) != getValueFor(LD::ATTR_NAME_SIGNATURE_OTHER) ||
        other.getValueFor(LD::ATTR_NAME_SIGNATURE_OTHER) != getValueFor(LD::ATTR_NAME_SIGNATURE))
        return false;

    // Two RAID 0 drives can pair on any controller. A RAID 0 drive paired with a RAID 1 or RAID 10
    // drive is accepted only when n-way mirroring is enabled, and two mirrors are never a pair.
    const bool nway = controller->hasAttributeAndIs(AC::ATTR_NAME_NWAY_MIRRORING_ENABLED,
                                                    AC::ATTR_VALUE_NWAY_MIRRORING_ENABLED_TRUE);
    const std::string raid = getValueFor(LD::ATTR_NAME_RAID);
    const std::string otherRaid = other.getValueFor(LD::ATTR_NAME_RAID);
    const bool bothZero = raid == LD::ATTR_VALUE_RAID_0 && otherRaid == LD::ATTR_VALUE_RAID_0;
    const bool zeroAndMirror = nway && ((raid == LD::ATTR_VALUE_RAID_0 && isMirror(otherRaid)) ||
                                        (otherRaid == LD::ATTR_VALUE_RAID_0 && isMirror(raid)));
    if (!bothZero && !zeroAndMirror)
        return false;

    unsigned long long blocks = Common::toQWord(getValueFor(LD::ATTR_NAME_TOTAL_BLOCKS));
    unsigned long long otherBlocks = Common::toQWord(other.getValueFor(LD::ATTR_NAME_TOTAL_BLOCKS));
    // The mirror's block count is halved to bring it to the scale of the RAID 0 side: 2000 blocks
    // on RAID 1 match 1000 on RAID 0. When both are RAID 0, neither count is changed.
    if (nway && isMirror(raid))
        blocks >>= 1;
    if (nway && isMirror(otherRaid))
        otherBlocks >>= 1;
    if (blocks != otherBlocks)
        return false;

    // Each of these must be present on both drives and equal; a single missing value rules the
    // pair out.
    static const char* const layout[] = {LD::ATTR_NAME_STRIPE_SIZE, LD::ATTR_NAME_SECTORS,
                                         LD::ATTR_NAME_ARRAY_ACCELERATOR, LD::ATTR_NAME_DATA_OFFSET};
    for (const char* name : layout)
        if (!bothHaveEqual(*this, other, name))
            return false;

    // Encryption attributes matter only if the controller has encryption enabled; otherwise the
    // checks so far decide.
    if (!controller->hasAttributeAndIs(AC::ATTR_NAME_ENCRYPTION_ENABLED, AC::ATTR_VALUE_ENCRYPTION_ENABLED_TRUE))
        return true;

    if (!bothHaveEqual(*this, other, LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION))
        return false;
    // The detailed states are compared only for encrypted drives. Both drives have equal settings
    // by now, so testing this one is enough.
    if (getValueFor(LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION) == LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON) {
        static const char* const encryption[] = {
            LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT, LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_WAIT,
            LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_RUNNING, LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_WAITING,
            LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING};
        for (const char* name : encryption)
            if (!bothHaveEqual(*this, other, name))
                return false;
        const char* volatileKeys = LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE;
        // Unlike the attributes above, this one may be absent from both drives. Present on one
        // side only, it rules the pair out.
        if (hasAttribute(volatileKeys) != other.hasAttribute(volatileKeys))
            return false;
        if (hasAttribute(volatileKeys) && getValueFor(volatileKeys) != other.getValueFor(volatileKeys))
            return false;
    }
    return true;
}

void LogicalDrive::ReadDataOffsetAndBlocksPerDrive(Core::Device& drive,
                                                   const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config,
                                                   unsigned long long& dataOffset, unsigned long long& blocksPerDrive)
{
    // Without a configuration both outputs keep the caller's values, so the caller must have set
    // them beforehand.
    if (config.get() == nullptr)
        return;
    dataOffset = config->dwDataOffset;
    blocksPerDrive = config->dwBlocksPerDrive;

    Common::shared_ptr<Core::Device> system = storageSystemFinder(drive.getDevicePtr());
    if (!system)
        return;
    // The controller is searched downwards from the storage system, so the drive itself need not
    // sit directly below it.
    Core::DeviceFinder finder(system);
    finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                        Core::AttributeValue(std::string(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))));
    Common::shared_ptr<Core::Device> controller = finder.find(Core::DeviceFinder::DIRECTION_DOWN);
    // Unless the controller reports support for drives above 2 TiB, the extended fields are not
    // consulted and the basic values stand, even 0xFFFFFFFF.
    if (!controller || !controller->hasAttributeAndIs(AC::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED,
                                                      AC::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE))
        return;
    // All ones in the basic field means that the value is in the extended one. Offset and block
    // count are judged separately: an offset of 2048 stays while a block count of 0xFFFFFFFF is
    // replaced.
    if (dataOffset == 0xFFFFFFFFull)
        dataOffset = config->qwExtendedOffsetToData;
    if (blocksPerDrive == 0xFFFFFFFFull)
        blocksPerDrive = config->qwExtendedBlocksPerDrive;
}

bool LogicalDrive::isDriveCountValidFor(const std::string& raid, unsigned short drives, unsigned short parityGroups,
                                        unsigned short& dataDrives)
{
    return LogicalDriveRules::isDriveCountValidFor(raid, drives, parityGroups, dataDrives);
}

unsigned short LogicalDrive::CalcFullStripeMultiplier(unsigned short drives, std::string raid,
                                                      unsigned short parityGroups)
{
    return LogicalDriveRules::CalcFullStripeMultiplier(drives, raid, parityGroups);
}

long long LogicalDrive::CalcUserFullStripeMultiplier(unsigned short drives, std::string raid,
                                                     unsigned short parityGroups)
{
    return LogicalDriveRules::CalcUserFullStripeMultiplier(drives, raid, parityGroups);
}

unsigned short LogicalDrive::CalcTransformationStripeMultiplier(unsigned short drives, std::string raid,
                                                                unsigned short parityGroups)
{
    return LogicalDriveRules::CalcTransformationStripeMultiplier(drives, raid, parityGroups);
}

unsigned short LogicalDrive::GetFullStripeMultiplier(unsigned short drives, std::string raid,
                                                     unsigned short parityGroups) const
{
    // The arguments are copies, so filling them in does not reach the caller. Passing 0, an empty
    // text and 0xFFFF asks for the drive's own values, and any of them can be overridden alone to
    // try another layout.
    GetLogicalDriveDefaultsFor(*this, drives, raid, parityGroups);
    return CalcFullStripeMultiplier(drives, raid, parityGroups);
}

long long LogicalDrive::GetUserFullStripeMultiplier(unsigned short drives, std::string raid,
                                                    unsigned short parityGroups) const
{
    GetLogicalDriveDefaultsFor(*this, drives, raid, parityGroups);
    return CalcUserFullStripeMultiplier(drives, raid, parityGroups);
}

unsigned short LogicalDrive::GetTransformationStripeMultiplier(unsigned short drives, std::string raid,
                                                               unsigned short parityGroups) const
{
    GetLogicalDriveDefaultsFor(*this, drives, raid, parityGroups);
    return CalcTransformationStripeMultiplier(drives, raid, parityGroups);
}

bool LogicalDrive::isLogicalDriveInUse() const
{
    // The const is cast away only to call getAssociation; nothing is modified through the
    // reference here.
    LogicalDrive& self = const_cast<LogicalDrive&>(*this);
    Common::shared_ptr<Core::DeviceAssociation> association =
        self.getAssociation(Interface::StorageMod::StorageVolume::ASSOCIATION_STORAGE_VOLUME_DEVICE);
    // No association, or one without devices, counts as not in use. The check also protects the
    // dereference of the first device below.
    if (!association || association->beginDevice() == association->endDevice())
        return false;
    // Only the first associated volume is examined.
    Common::shared_ptr<Core::Device> volume = *association->beginDevice();
    return volume && volume->hasAttributeAndIs(Interface::StorageMod::StorageVolume::ATTR_NAME_VOLUME_IN_USE,
                                               Interface::StorageMod::StorageVolume::ATTR_VALUE_VOLUME_IN_USE_TRUE);
}

void GetLogicalDriveDefaultsFor(const Schema::LogicalDrive& drive, unsigned short& drives, std::string& raid,
                                unsigned short& parityGroups)
{
    // Zero asks for the number of data drives in the parent array, counted from its drive map. If
    // the parent is not an array, the count stays 0 and the caller's calculation receives that.
    if (drives == 0) {
        Common::shared_ptr<Core::Device> parent = Lookup::parentOf(drive);
        const Schema::Array* array = dynamic_cast<const Schema::Array*>(parent.get());
        if (array != nullptr)
            drives = static_cast<unsigned short>(array->dataDriveList().count());
    }
    if (raid.empty())
        raid = drive.getValueFor(LD::ATTR_NAME_RAID);
    // The marker is 0xFFFF because 0 is a usable count: a passed 0 is kept, and 0 is also the
    // result when the drive has no such attribute.
    if (parityGroups == 0xFFFF) {
        parityGroups = 0;
        if (drive.hasAttribute(LD::ATTR_NAME_PARITY_GROUP_COUNT))
            parityGroups = Common::toWord(drive.getValueFor(LD::ATTR_NAME_PARITY_GROUP_COUNT));
    }
}

} // namespace Schema
