/*
 * Builds the summary an array shows from the drives it is made of. A bottom-up look settles just
 * the array's type from its logical drives. Any other look identifies the member drives and
 * publishes the sizes they share, then senses each logical drive, lays them out on the data drives
 * to find gaps and free space, and reduces it all to one status. The steps hand data on through
 * the array's own attributes as well as through arguments, so the geometry has to be published
 * before the space and spare checks that read it back. The first failed read is kept in the
 * operation's result, and a failed look puts the earlier attributes back.
 */
#include "readarrayinfo.h"

#include <cstddef>
#include <cstdio>
#include <optional>

#include "array.h"
#include "arraycontrollernames.h"
#include "arraynames.h"
#include "attributepublish.h"
#include "attributepublisher.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "conversion.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "discoveryhelpers.h"
#include "logicaldrive.h"
#include "logicaldriveinfonames.h"
#include "logicaldriveflags.h"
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

std::string text(unsigned long long value) { return Conversion::toString(value); }

using AttributePublish::numberOf;
using AttributePublish::publishBool;
using AttributePublish::publishNumber;
using AttributePublish::publishText;

// Formats a percentage for display, so 33.3333 becomes 33.33. snprintf bounds the text to the
// buffer and ends it with a null.
std::string twoDecimals(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.2f", value);
    return buffer;
}

// Rounds up to the next multiple and leaves exact multiples alone: 1001 with 8 gives 1001 + (8 -
// 1) = 1008, while 1008 stays. A multiple of zero means no rounding, and testing it first also
// keeps the remainder from dividing by zero.
unsigned long long roundUp(unsigned long long value, unsigned long long multiple)
{
    if (multiple == 0 || value % multiple == 0)
        return value;
    return value + (multiple - value % multiple);
}

// Finds an array controller by searching downwards from the storage system. The result is null
// when there is no system, and callers test it before asking for a feature, so a missing
// controller reads as a feature not supported.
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
    // Without a storage system the list stays empty. The checks that take it then find no spare
    // too small, no predictive failure and no boot connector.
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
    // Null entries are dropped here, so callers get a list without them. The role alone does not
    // tie a drive to one array, because the list covers the whole storage system; callers also
    // test the array's own drive map.
    for (Common::list<DevicePtr>::const_iterator it = drives.begin(); it != drives.end(); ++it)
        if (*it && (*it)->hasAttributeAndIs(PD::ATTR_NAME_DRIVE_TYPE, role))
            found.push_back(*it);
    return found;
}

// The space one logical drive takes on each data drive. The length is in blocks but the alignment
// is in bytes, so measureSpace divides the alignment by the block size before using it.
struct LogicalDriveSpan {
    unsigned long long blocks;
    unsigned long long alignment;
};

}  // namespace

ReadArrayInfo::ReadArrayInfo() : Core::DeviceOperation(MODIFIER_ALL) {}
ReadArrayInfo::~ReadArrayInfo() {}
std::string ReadArrayInfo::nameImpl() const { return AR::OPERATION_READ_ARRAY_INFO; }
Core::DeviceOperation::EnType ReadArrayInfo::eTypeImpl() const { return READ; }

// Turns an array number into letters, lowest letter first, each inserted at the front. 0 gives A,
// 25 gives Z, 26 gives AA, 701 gives ZZ and 702 gives AAA.
std::string ReadArrayInfo::arrayLabel(unsigned short number)
{
    unsigned int n = number;
    std::string label;
    for (;;) {
        label.insert(label.begin(), static_cast<char>('A' + n % 26));
        if (n < 26)
            break;
        // The minus one is there because this numbering has no zero digit: A stands for 0 in the
        // last place but for 1 in the places before it. For 26 the last letter is A and 26 / 26 -
        // 1 = 0 gives the next A. Since n is at least 26 here, the subtraction cannot wrap.
        n = n / 26 - 1;
    }
    return label;
}

// Runs one look at the array. The helpers collect the facts and raise flags, and this method ranks
// them into a status. Failed reads do not leave early: the remaining steps still run, and the
// rollback near the end discards what they published.
Core::OperationReturn ReadArrayInfo::visit(Schema::Array& array)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    // Without an operation context the look counts as a full one, not as bottom-up.
    const bool bottomUp = getOperationContext() && getOperationContext()->isBottomUpReenumerateContext();
    // One walk of the storage system serves every question about its
    // drives below: nothing here adds, removes or retypes a drive.
    const Common::list<DevicePtr> drives = physicalDrivesOf(array);
    if (bottomUp) {
        publishArrayType(array);
    } else {
        // What the array showed before: a read that fails this look keeps it.
        Core::AttributeSource earlier;
        earlier.Receive(static_cast<const Core::AttributeSource&>(array));
        DevicePtr controller = arrayControllerFinder(array.getDevicePtr());
        bool erasing = false, initializing = false, sedQualification = false, fault = false;
        std::string faultText;
        // This has to come first. It publishes the block size, alignment, total and reserved
        // blocks that publishLogicalDriveInfo and checkSpareDriveSize read back from the array.
        // False means the data drives gave no shared size, which the next step takes as invalid
        // geometry.
        const bool geometryValid = publishCommonDriveSize(array, erasing, result);
        publishArrayNumber(array);
        publishLogicalDriveInfo(array, !geometryValid, erasing, initializing, sedQualification, fault, faultText, result);
        const bool sparesFit = checkSpareDriveSize(array, drives);
        // The status is ranked, and the first condition that holds hides those below it. Locked
        // controllers come first, then failed drives, erasing, gaps, small spares, initialization
        // and SED qualification, with a logical drive's own fault last. An array that has both a
        // gap and a small spare thus reports the gap. Inserting a condition changes what is shown
        // for every array that meets several.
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
            publishText(array, AR::ATTR_NAME_STATUS, status);
        }
        // The predictive spare attribute is written just when the storage system reports that
        // rebuild mode as enabled. In other modes this step leaves the attribute as it stands.
        DevicePtr system = storageSystemFinder(array.getDevicePtr());
        if (system && system->getValueFor(AC::ATTR_NAME_PREDICTIVE_SPARE_REBUILD) == AC::ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_ENABLED)
            publishBool(array,
                        {AR::ATTR_NAME_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD,
                         AR::ATTR_VALUE_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD_TRUE,
                         AR::ATTR_VALUE_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD_FALSE},
                        checkForPredictiveFailedDataDrive(array, drives));
        publishBool(array,
                    {AR::ATTR_NAME_ARRAY_ON_BOOT_CONNECTOR, AR::ATTR_VALUE_ARRAY_ON_BOOT_CONNECTOR_TRUE,
                     AR::ATTR_VALUE_ARRAY_ON_BOOT_CONNECTOR_FALSE},
                    arrayIsOnBootconnector(array, drives));
        // Everything published since the snapshot is dropped, so a half-finished look does not mix
        // new sizes with old space figures. This must stay after the last publish of the branch
        // and before the drive kind below, which is published even when the reads failed.
        if (!result) {
            array.Clear();
            array.Receive(earlier);
        }
    }
    // The kind of drive the array is made of: its first data drive's,
    // found by the array's data map, so that a look that makes no
    // associations (a watch's) publishes it too.
    for (Common::list<DevicePtr>::const_iterator it = drives.begin(); it != drives.end(); ++it) {
        // The cast gives null for an empty entry or for a device of another class, and both are
        // passed over. The map test is needed because the list holds the drives of the whole
        // storage system.
        const Schema::PhysicalDrive* drive = dynamic_cast<const Schema::PhysicalDrive*>(it->get());
        if (drive && array.dataDriveList().isSet(drive->physicalDriveNumber())) {
            publishText(array, PD::ATTR_NAME_ARRAY_DRIVE, drive->getValueFor(PD::ATTR_NAME_ARRAY_DRIVE));
            break;
        }
    }
    return result;
}

// An array without a number gets no label here, and any label it already has is left alone.
void ReadArrayInfo::publishArrayNumber(Schema::Array& array)
{
    if (!array.hasAttribute(AR::ATTR_NAME_ARRAY_NUMBER))
        return;
    publishText(array, AR::ATTR_NAME_ARRAY_LABEL, arrayLabel(Common::toWord(array.getValueFor(AR::ATTR_NAME_ARRAY_NUMBER))));
}

// Derives the array's type from its logical drives in child order. The first one proposes a type,
// later ones may override it, and a split mirror type must then pass a check against the peer
// array. When that check fails, the logical drives are retyped along with the array. An array
// already typed as cache is left as it is.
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
        // One logical drive without a type makes the whole array a data array and ends the scan.
        // If a primary was seen before it, primarySeen is still set, so the block after the loop
        // also retypes the logical drives as data.
        if (!child->hasAttribute(LD::ATTR_NAME_LOGICAL_DRIVE_TYPE)) {
            value = AR::ATTR_VALUE_ARRAY_TYPE_DATA;
            break;
        }
        const std::string type = child->getValueFor(LD::ATTR_NAME_LOGICAL_DRIVE_TYPE);
        // The first logical drive sets the starting type. A type not listed here, such as plain
        // data, leaves the default of data in place.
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
        // From the second logical drive on, an orphaned backup wins over everything, and a backup
        // wins over everything but an orphaned backup. A later data or cache drive matches no
        // branch and changes nothing.
        if (type == LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN) {
            value = AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN;
        } else if (type == LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP) {
            if (value != AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP &&
                value != AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN)
                value = AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP;
        } else if (type == LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_PRIMARY) {
            // A primary that follows a drive of another kind, for example data and then primary,
            // does not make a mirror set. The array becomes data, and primarySeen records that a
            // logical drive still carries the primary type and has to be retyped below.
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
    // Two cases need the logical drives: a mirror type whose peer must be checked, and a data
    // array that holds a primary. The second never becomes sound, so its drives are retyped as
    // data.
    if (pair || (primarySeen && value == AR::ATTR_VALUE_ARRAY_TYPE_DATA)) {
        Common::list<DevicePtr> drives = logicalDriveFinder(array.getDevicePtr());
        bool sound = false;
        // With no logical drives found there is nothing to compare, so the type stands. Testing
        // this first also keeps the next branch from dereferencing the start of an empty list.
        if (pair && drives.empty()) {
            sound = true;
        } else if (pair) {
            // The first logical drive stands for the set: its peer's parent is taken as the other
            // half, and both halves must hold the same number of logical drives. Three here
            // against two there is unsound. A missing peer or parent leaves m at 0, which cannot
            // match a list that is not empty.
            DevicePtr peer = mirrorPeerLogicalDriveFinder(*drives.begin());
            unsigned long long m = 0;
            if (peer && peer->pParent())
                m = logicalDriveFinder(peer->pParent()).size();
            sound = m == drives.size();
        }
        if (!sound) {
            // An unsound backup becomes an orphaned backup, and an unsound primary becomes data.
            // The same change is written to each logical drive so that the array and its drives
            // agree.
            const bool backup = value == AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP;
            value = backup ? AR::ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN : AR::ATTR_VALUE_ARRAY_TYPE_DATA;
            const std::string ldType = backup ? LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN
                                              : LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA;
            for (Common::list<DevicePtr>::iterator it = drives.begin(); it != drives.end(); ++it)
                if (*it)
                    publishText(**it, LD::ATTR_NAME_LOGICAL_DRIVE_TYPE, ldType);
        }
    }
    publishText(array, AR::ATTR_NAME_ARRAY_TYPE, value);
}

namespace {

// _PHYSICAL_DRIVE_STATUS bits and limits the array's geometry asks.
constexpr unsigned int kExtraDeviceErasing = 0x10;          // wExtraDeviceFlags
constexpr unsigned char kDeviceConfigured = 0x01;           // bDeviceFlags: a usable drive
constexpr unsigned char kFailureReasonHotPlug = 0x25;       // bLastFailureReason
constexpr unsigned long long kCountInBigField = 0xFFFFFFFFull; // dwTotalBlocks: read qwBIGTotalBlockCount
// An exponent beyond this leaves no 16-bit physical block size.
constexpr unsigned int kLargestPhysicalBlockExponent = 15;
// Keeps the shifted block size within 16 bits. A size that overflows them can come out as zero,
// which the decoder treats as unknown.
constexpr unsigned int kBlockSizeMask = 0xFFFF;
// dwDriveFeatureFlags
constexpr unsigned int kFeatureSelfEncrypting = 1u << 0;
constexpr unsigned int kFeatureOpal = 1u << 13;
constexpr unsigned int kFeatureEnterprise = 1u << 14;

// _LOGICAL_DRIVE_CONFIG::bZUQScratchPadVolumeAlignExponent: 512 bytes shifted
// by it; an exponent beyond 31 gives no alignment of its own.
constexpr unsigned long long kVolumeAlignUnitBytes = 512;
// The unit is a 64-bit constant because the largest shift, 512 << 31, is 2 to the power of 40 and
// would not fit in 32 bits.
constexpr unsigned int kLargestVolumeAlignExponent = 31;

// Drive numbers a map can address.
constexpr unsigned long long kLastDriveNumber = 0xFFFF;
// The block and alignment size an array without a sound geometry counts with.
constexpr unsigned long long kFallbackBlockBytes = 512;
// An offset on a multiple of this many blocks limits no drive's block size.
constexpr unsigned long long kWholeAlignmentBlocks = 1ull << 21;
// Fewer free blocks a drive than this is too little to hold another logical
// drive: the array counts as full.
constexpr unsigned long long kSmallestLogicalDriveBlocks = 32130;

}  // namespace

// Picks the fields the geometry needs out of an identify reply. Fields are read at their offsets
// in the reply structure, so this depends on that structure's layout. The caller says through
// largeDrives whether the 64-bit block count may be used.
ArrayMemberDrive decodeArrayMemberDrive(const Common::ReplyReader& identify, bool largeDrives)
{
#define PDS(member) offsetof(_PHYSICAL_DRIVE_STATUS, member)
    ArrayMemberDrive decoded;
    decoded.usable = (identify.u8(PDS(bDeviceFlags)) & kDeviceConfigured) != 0;
    decoded.erasing = (identify.u16(PDS(wExtraDeviceFlags)) & kExtraDeviceErasing) != 0;
    decoded.hotPlugFailure = identify.u8(PDS(bLastFailureReason)) == kFailureReasonHotPlug;
    decoded.logicalBlockSize = identify.u16(PDS(wLogicalBlockSize));
    decoded.totalBlocks = identify.u32(PDS(dwTotalBlocks));
    // The 32-bit count filled with ones says that the real count is in the 64-bit field. Without
    // support for large drives that field is not consulted and the 32-bit value stands.
    if (largeDrives && decoded.totalBlocks == kCountInBigField)
        decoded.totalBlocks = identify.u64(PDS(qwBIGTotalBlockCount));
    decoded.reservedBlocks = identify.u32(PDS(dwReservedBlocks));
    // The physical block is the logical block shifted by the exponent: 512 with exponent 3 gives
    // 4096. Exponent 7 would give 65536, which the mask turns into 0, and a zero result falls back
    // to the logical size. The physical size is therefore zero just when the logical size is.
    const unsigned int e = identify.u8(PDS(bLogicalBlocksPerPhysicalBlockExponent));
    const unsigned int physical =
        e > kLargestPhysicalBlockExponent ? 0 : ((decoded.logicalBlockSize << e) & kBlockSizeMask);
    decoded.physicalBlockSize = physical ? physical : decoded.logicalBlockSize;
    decoded.featureFlags = identify.u32(PDS(dwDriveFeatureFlags));
#undef PDS
    return decoded;
}

ArrayVolumeConfig decodeArrayVolumeConfig(const Common::ReplyReader& config)
{
    ArrayVolumeConfig decoded;
    decoded.faultTolerant = config.u16(offsetof(_LOGICAL_DRIVE_CONFIG, wFaultToleranceMode)) != 0;
    // An exponent of 11 gives 512 << 11 = 1048576 bytes. A result of 0 means the volume asks for
    // no alignment, and addVolumeConfig then uses the block size.
    const unsigned int e = config.u8(offsetof(_LOGICAL_DRIVE_CONFIG, bZUQScratchPadVolumeAlignExponent));
    decoded.alignmentBytes = e > kLargestVolumeAlignExponent ? 0 : (kVolumeAlignUnitBytes << e);
    const unsigned char more = config.u8(offsetof(_LOGICAL_DRIVE_CONFIG, bMoreUnitFlags));
    decoded.roamingSpares = (more & LogicalDriveFlags::kMoreUnitRoamingSpares) != 0;
    decoded.ioBypass = (more & LogicalDriveFlags::kMoreUnitIoBypass) != 0;
    return decoded;
}

// Reports the path failure bit as the reply gives it. readVolumes counts it just for controllers
// that support multiple paths.
bool decodeArrayVolumePathFailure(const Common::ReplyReader& status)
{
    return (status.u8(offsetof(_LOGICAL_DRIVE_STATUS, bRedundantCablingFlags)) &
            LogicalDriveFlags::kRedundantCablingPathFailure) != 0;
}

// Sums up the feature flags of the usable data and spare drives in one type. The flags are
// gathered by publishCommonDriveSize, which skips this call when its walk was stopped.
const char* ReadArrayInfo::managedSedType(const std::vector<unsigned int>& featureFlags)
{
    // Every usable drive must be of a kind for the array to be: an array
    // without a usable drive is of none.
    if (featureFlags.empty())
        return AR::ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_NONE;
    // The two all-flags start true and are cleared by the first drive that lacks the feature. An
    // empty list would leave both true and read as Opal, which is why it is answered above.
    bool allOpal = true, allEnterprise = true, someSed = false, someNotSed = false;
    for (const unsigned int features : featureFlags) {
        allOpal = allOpal && (features & kFeatureOpal);
        allEnterprise = allEnterprise && (features & kFeatureEnterprise);
        if (features & kFeatureSelfEncrypting)
            someSed = true;
        else
            someNotSed = true;
    }
    // Order matters: drives that all have both features count as Opal. One Opal drive that is
    // self-encrypting beside one drive with no features gives mixed. Self-encrypting drives that
    // share neither feature, such as one Opal and one Enterprise, give none.
    return allOpal          ? AR::ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_OPAL
           : allEnterprise  ? AR::ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_ENTERPRISE
           : !someSed       ? AR::ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_NONE
           : !someNotSed    ? AR::ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_NONE
                            : AR::ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_MIXED;
}

namespace {

// One member drive's identify, decoded, with its interface and recording
// texts.
struct ArrayMemberRead {
    ArrayMemberDrive drive;
    std::string interface;
    std::string shingled;
};

// The identify of member drive n. A drive not read leaves the sizes
// unknown: its failure is the read's (the first one is kept).
std::optional<ArrayMemberRead> readMemberDrive(const DevicePtr& system, BMICDevice& bmic, unsigned long long n,
                                               bool largeDrives, Core::OperationReturn& result)
{
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> reply = Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
    // The outcome goes into its own variable so that a later successful read cannot overwrite an
    // earlier failure held in result. The narrowing of n loses nothing, because forEachDrive stops
    // at the last 16-bit number.
    const Core::OperationReturn own =
        Schema::PhysicalDrive::identifyPhysicalDrive(system, bmic, static_cast<unsigned short>(n), reply, 0);
    if (!own) {
        if (static_cast<bool>(result))
            result = own;
        return std::nullopt;
    }
    return ArrayMemberRead{decodeArrayMemberDrive(Common::ReplyReader(reply), largeDrives),
                           Schema::PhysicalDrive::interfaceTypeEx(reply),
                           Schema::PhysicalDrive::shingledMagneticRecordingSupport(reply)};
}

// Calls visit(n) for each drive set in the map, in number order, until it
// returns false.
template <class Map, class Visit>
void forEachDrive(const Map& map, Visit visit)
{
    // The counter is wider than 16 bits, so it can pass the last drive number and end the loop
    // instead of wrapping to zero. The bound also lets callers cast n to unsigned short.
    for (unsigned long long n = 0; n < map.size() && n <= kLastDriveNumber; ++n)
        if (map.isSet(n) && !visit(n))
            return;
}

// The geometry the array's data drives share.
struct ArrayGeometry {
    // Starts at the largest value so that the first usable drive replaces it. For an array without
    // data drives it would remain, so publishGeometry turns it into 0.
    unsigned long long smallest = ~0ull;
    unsigned int reserved = 0;
    // The logical block size in bytes, taken from the latest usable drive that reports one; 0
    // while none has.
    unsigned int blockSize = 0;
    // In bytes, as the largest physical block seen so far.
    unsigned long long alignment = 0;
    std::string interface, shingled;
    bool anyData = false;
    // A data drive not usable (or not read) stops the walk: the sizes are
    // not shared.
    bool stopped = false;
    bool hotPlugError = false;
};

// A usable data drive: the smallest decides the sizes, the largest
// physical block the alignment.
void addUsableDrive(ArrayGeometry& geometry, const ArrayMemberRead& member)
{
    const ArrayMemberDrive& drive = member.drive;
    // The reserved count goes with the smallest drive and is not a minimum of its own. Of drives
    // equal in size, the first one's count stays. Drives of 1000 and 900 blocks give 900 together
    // with the reserved blocks of the second.
    if (drive.totalBlocks < geometry.smallest) {
        geometry.smallest = drive.totalBlocks;
        geometry.reserved = drive.reservedBlocks;
    }
    unsigned long long candidate = 0;
    // A drive that reports no block size borrows the one found so far, or 1 if there is none, so
    // the alignment ends up at least 1 after any usable drive.
    if (drive.logicalBlockSize == 0) {
        candidate = geometry.blockSize ? geometry.blockSize : 1;
    } else {
        candidate = drive.physicalBlockSize;
        geometry.blockSize = drive.logicalBlockSize;
    }
    if (candidate > geometry.alignment)
        geometry.alignment = candidate;
    // The interface and recording texts are overwritten by each usable drive, so the last one in
    // number order decides them.
    geometry.interface = member.interface;
    geometry.shingled = member.shingled;
}

// The data drive that stops the walk: it shares no size.
void stopAt(ArrayGeometry& geometry, const std::optional<ArrayMemberRead>& member)
{
    // A drive that could not be read leaves the block size, alignment and texts of the drives
    // before it. One that was read but is not usable supplies its own, except that a hot-plug
    // failure leaves the block size alone and is noted for the array's attribute.
    if (member) {
        if (member->drive.hotPlugFailure)
            geometry.hotPlugError = true;
        else
            geometry.blockSize = member->drive.logicalBlockSize;
        geometry.alignment = member->drive.logicalBlockSize;
        geometry.interface = member->interface;
        geometry.shingled = member->shingled;
    }
    // Zeroing the sizes after a stop has later effects: the usable space works out as 0, and no
    // spare can be too small for a required size of 0.
    geometry.reserved = 0;
    geometry.smallest = 0;
    geometry.stopped = true;
}

// After a stop, the first usable data drive gives the interface, the
// recording and (unless it failed when hot-plugged) the block size.
void takeFirstUsableDrive(ArrayGeometry& geometry, const ArrayMemberRead& member)
{
    geometry.shingled = member.shingled;
    geometry.interface = member.interface;
    // The alignment is not touched here, so it keeps what the walk had set when it stopped.
    if (member.drive.logicalBlockSize != 0 && !member.drive.hotPlugFailure)
        geometry.blockSize = member.drive.logicalBlockSize;
}

void publishGeometry(Schema::Array& array, const ArrayGeometry& geometry)
{
    // An array without data drives has no drive size to share.
    const unsigned long long smallest = geometry.anyData ? geometry.smallest : 0;
    // Widened to 64 bits so that the products with block counts do not overflow 32 bits. 1000
    // blocks of 512 bytes give 512000 / 1024 = 500 KB, and a remainder is cut off.
    const unsigned long long blockSize = geometry.blockSize;
    publishText(array, AR::ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE, text(smallest));
    publishNumber(array, AR::ATTR_NAME_TOTAL_KB_PER_PHYSICAL_DRIVE, (blockSize * smallest) / 1024);
    publishText(array, AR::ATTR_NAME_RIS_BLOCKS_PER_PHYSICAL_DRIVE, text(geometry.reserved));
    publishNumber(array, AR::ATTR_NAME_RIS_KB_PER_PHYSICAL_DRIVE, (blockSize * geometry.reserved) / 1024);
    publishText(array, AR::ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE, text(geometry.blockSize));
    publishText(array, AR::ATTR_NAME_INTERFACE, geometry.interface);
    publishText(array, AR::ATTR_NAME_SHINGLED_MAGNETIC_RECORDING_SUPPORT, geometry.shingled);
    publishText(array, AR::ATTR_NAME_ALIGNMENT_SIZE, text(geometry.alignment));
}

}  // namespace

// Walks the data drives in number order, stops at the first that is not usable, and publishes what
// was found either way. True means the walk was not stopped, which includes an array with no data
// drives. erasing is raised but not cleared, so the caller must start it at false. A failed
// identify stops the walk and also lands in result.
bool ReadArrayInfo::publishCommonDriveSize(Schema::Array& array, bool& erasing, Core::OperationReturn& result)
{
    // Cleared up front because it is published further down just when a hot-plug failure is found;
    // otherwise an old true would outlive its cause.
    array.Clear(AR::ATTR_NAME_ARRAY_HAS_HOTPLUG_ERROR_DRIVE);
    DevicePtr system = storageSystemFinder(array.getDevicePtr());
    DevicePtr controller = controllerBelow(system);
    const bool large = controller && controller->getValueFor(AC::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED) ==
                                         AC::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE;
    BMICDevice& bmic = array;
    const PhysicalDriveMap& data = array.dataDriveList();
    const PhysicalDriveMap& spares = array.spareDriveList();
    auto identify = [&](unsigned long long n) { return readMemberDrive(system, bmic, n, large, result); };

    ArrayGeometry geometry;
    // The drives before the stop have already added to the geometry. stopAt then zeroes the sizes
    // but may keep the earlier block size and texts.
    forEachDrive(data, [&](unsigned long long n) {
        geometry.anyData = true;
        const std::optional<ArrayMemberRead> member = identify(n);
        if (member && member->drive.erasing)
            erasing = true;
        if (member && member->drive.usable) {
            addUsableDrive(geometry, *member);
            return true;
        }
        stopAt(geometry, member);
        return false;
    });
    std::vector<unsigned int> features;
    if (geometry.stopped) {
        // The second walk starts again from the lowest number, so it may pick a drive before or
        // after the one that stopped the first. If no drive is usable, the geometry stays as
        // stopAt left it.
        forEachDrive(data, [&](unsigned long long n) {
            const std::optional<ArrayMemberRead> member = identify(n);
            if (!member || !member->drive.usable)
                return true;
            takeFirstUsableDrive(geometry, *member);
            return false;
        });
    } else {
        // Spares count for the encryption type but not for the sizes, which is why they are
        // visited here and not in the first walk. Drives that are not usable, including unreadable
        // spares, are passed over, though a failed read still reaches result.
        for (const PhysicalDriveMap* map : {&data, &spares})
            forEachDrive(*map, [&](unsigned long long n) {
                const std::optional<ArrayMemberRead> member = identify(n);
                if (member && member->drive.usable)
                    features.push_back(member->drive.featureFlags);
                return true;
            });
    }

    if (geometry.hotPlugError)
        publishText(array, AR::ATTR_NAME_ARRAY_HAS_HOTPLUG_ERROR_DRIVE, AR::ATTR_VALUE_ARRAY_HAS_HOTPLUG_ERROR_DRIVE_TRUE);
    // After a stop the feature list was not gathered, so the encryption type and the secured mark
    // are left untouched instead of being judged from an empty list.
    if (!geometry.stopped) {
        publishText(array, AR::ATTR_NAME_ARRAY_MANAGED_SED_TYPE, managedSedType(features));
        array.Clear(AR::ATTR_NAME_MANAGED_SED_ARRAY_SECURED);
    }
    publishGeometry(array, geometry);
    return !geometry.stopped;
}

namespace {

// What a logical drive's status says of the array's summary.
enum class VolumeCondition { OTHER, TRANSFORMING, ERASING, FAULT, INITIALIZING, SED_QUALIFICATION };

// Sorts a logical drive's status text into the one group that matters to the array. Texts not
// listed fall to OTHER and raise no flag, so a new status has no effect on the array until it is
// added here.
VolumeCondition volumeCondition(const std::string& s)
{
    if (s == LD::ATTR_VALUE_STATUS_INTERIM_RECOVERY || s == LD::ATTR_VALUE_STATUS_READY_FOR_RECOVERY ||
        s == LD::ATTR_VALUE_STATUS_RECOVERING || s == LD::ATTR_VALUE_STATUS_EXPANDING ||
        s == LD::ATTR_VALUE_STATUS_QUEUED_FOR_EXPANSION || s == LD::ATTR_VALUE_STATUS_ENCRYPTION_MIGRATION ||
        s == LD::ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEYING || s == LD::ATTR_VALUE_STATUS_VOLUME_ENCODE_REQUESTED ||
        s == LD::ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEY_REQUESTED)
        return VolumeCondition::TRANSFORMING;
    if (s == LD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS)
        return VolumeCondition::ERASING;
    if (s == LD::ATTR_VALUE_STATUS_FAILED || s == LD::ATTR_VALUE_STATUS_SED_LOCKED ||
        s == LD::ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_ENCRYPTION_OFF)
        return VolumeCondition::FAULT;
    if (s == LD::ATTR_VALUE_STATUS_RPI_IN_PROGRESS || s == LD::ATTR_VALUE_STATUS_RPI_QUEUED)
        return VolumeCondition::INITIALIZING;
    if (s == LD::ATTR_VALUE_STATUS_SED_QUAL_IN_PROGRESS || s == LD::ATTR_VALUE_STATUS_SED_QUAL_FAILED)
        return VolumeCondition::SED_QUALIFICATION;
    return VolumeCondition::OTHER;
}

// The block size and alignment the space map counts with.
struct ArrayBlocks {
    unsigned long long blockSize;
    unsigned long long alignment;
    unsigned long long alignBlocks; // the alignment in blocks, at least one
};

// What the array's logical drives say, gathered in drive-number order.
struct ArrayVolumes {
    bool transforming = false, erasing = false, initializing = false, sedQualification = false;
    bool fault = false;
    std::string faultText; // the last faulty drive's status
    bool pathFailure = false, faultTolerant = false, unaligned = false, roaming = false, accelerated = false;
    bool any = false;
    // The first three describe the logical drive with the highest offset: that offset, its blocks
    // on each data drive, and its number. natural is the smallest alignment in bytes that the
    // offsets show, with 0 meaning that no offset limits it.
    unsigned long long highest = 0, highestBlocks = 0, highestNumber = 0, natural = 0;
    // Keyed by offset. measureSpace depends on walking it in rising offset order, whatever the
    // order of the drive numbers.
    Common::map<unsigned long long, LogicalDriveSpan> spaces;
};

// Flags add up over the drives and are not lowered again, while the fault text is replaced by each
// further faulty drive.
void addVolumeStatus(ArrayVolumes& volumes, const std::string& status, bool pathFailure)
{
    switch (volumeCondition(status)) {
    case VolumeCondition::TRANSFORMING: volumes.transforming = true; break;
    case VolumeCondition::ERASING: volumes.erasing = true; break;
    case VolumeCondition::FAULT:
        volumes.fault = true;
        volumes.faultText = status;
        break;
    case VolumeCondition::INITIALIZING: volumes.initializing = true; break;
    case VolumeCondition::SED_QUALIFICATION: volumes.sedQualification = true; break;
    case VolumeCondition::OTHER: break;
    }
    if (pathFailure)
        volumes.pathFailure = true;
}

// Logical drive n at offset, perDrive blocks on each data drive.
void addVolumeConfig(ArrayVolumes& volumes, unsigned long long n, const ArrayVolumeConfig& config,
                     unsigned long long offset, unsigned long long perDrive, const ArrayBlocks& blocks,
                     bool bypassSupported)
{
    if (config.faultTolerant)
        volumes.faultTolerant = true;
    const unsigned long long blockSize = blocks.blockSize;
    // The drive's alignment in bytes is the larger of the block size and what its configuration
    // asks for. It is kept if the offset really lies on it: with 512-byte blocks, 1048576 bytes is
    // 2048 blocks, so offset 4096 keeps it and offset 100 falls back to 512.
    unsigned long long a = blockSize > config.alignmentBytes ? blockSize : config.alignmentBytes;
    if (blockSize != 0 && (a / blockSize == 0 || offset % (a / blockSize) != 0))
        a = blockSize;
    // Unaligned means that the drive's own alignment is finer than the array's and its offset
    // misses the array's boundary. With 8 alignment blocks, offset 63 leaves 7 and counts, while
    // offset 64 does not. Offset 0 lies on every boundary.
    if (blockSize != 0 && a < blocks.alignment && offset != 0 && offset % blocks.alignBlocks != 0)
        volumes.unaligned = true;
    // Finds the largest power of two that divides the offset. Offset 96 is 32 * 3, so k is 5 and
    // 512-byte blocks give 16384 bytes; offset 2048 gives 1048576. The smallest result over the
    // drives is kept. The test ensures a set bit below bit 21, so the loop ends and the shift
    // stays small.
    if (offset != 0 && (offset & (kWholeAlignmentBlocks - 1))) {
        unsigned int k = 0;
        while (!(offset & (1ull << k)))
            ++k;
        const unsigned long long candidate = blockSize << k;
        if (candidate != 0 && (volumes.natural == 0 || candidate < volumes.natural))
            volumes.natural = candidate;
    }
    LogicalDriveSpan span = {perDrive, a};
    volumes.spaces[offset] = span;
    // At equal offsets the later number wins, which matches the map entry written just above. The
    // any flag lets the first drive in whatever its offset is.
    if (!volumes.any || offset >= volumes.highest) {
        volumes.highest = offset;
        volumes.highestBlocks = perDrive;
        volumes.highestNumber = n;
    }
    volumes.any = true;
    if (config.roamingSpares)
        volumes.roaming = true;
    if (bypassSupported && config.ioBypass)
        volumes.accelerated = true;
}

// The status and configuration of each logical drive, in number order. A
// read that fails ends the walk and the array's read.
ArrayVolumes readVolumes(Schema::Array& array, const ArrayBlocks& blocks, bool multiPath, bool bypass,
                         Core::OperationReturn& result)
{
    BMICDevice& bmic = array;
    ArrayVolumes volumes;
    forEachDrive(array.logicalDriveMap(), [&](unsigned long long n) {
        // A failure from the member drive reads also ends the walk here, before any command is
        // sent for a logical drive.
        if (!result)
            return false;
        SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(static_cast<unsigned short>(n));
        // A failed command leaves its error in result and ends the walk with the volumes gathered
        // so far. The caller checks result before it computes space from them, since a partial map
        // would show used space as free.
        if (!DeviceCommandReturn::executeCommand(status, bmic, result))
            return false;
        addVolumeStatus(volumes, Schema::LogicalDrive::volumeStatus(status.m_buffer),
                        multiPath && decodeArrayVolumePathFailure(Common::ReplyReader(status.m_buffer)));
        SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(static_cast<unsigned short>(n));
        if (!DeviceCommandReturn::executeCommand(config, bmic, result))
            return false;
        unsigned long long offset = 0, perDrive = 0;
        Schema::LogicalDrive::ReadDataOffsetAndBlocksPerDrive(array, config.m_buffer, offset, perDrive);
        addVolumeConfig(volumes, n, decodeArrayVolumeConfig(Common::ReplyReader(config.m_buffer)), offset, perDrive,
                        blocks, bypass);
        return true;
    });
    return volumes;
}

// Where the logical drives end on each data drive.
struct ArraySpace {
    bool gap = false;
    unsigned long long largestGap = 0;
    unsigned long long next = 0;    // the next logical drive's offset
    unsigned long long usedEnd = 0; // the blocks used, aligned
};

// Works in blocks on one data drive. The first pass looks for holes between the logical drives,
// and the second works out how much the drives need when laid end to end with their alignments.
ArraySpace measureSpace(const ArrayVolumes& volumes, const ArrayBlocks& blocks)
{
    ArraySpace space;
    const unsigned long long blockSize = blocks.blockSize;
    unsigned long long position = 0;
    for (Common::map<unsigned long long, LogicalDriveSpan>::const_iterator it = volumes.spaces.begin();
         it != volumes.spaces.end(); ++it) {
        const unsigned long long o = it->first;
        if (o != position) {
            // A drive that starts before the previous one ends gives a gap of 0, which avoids an
            // unsigned wrap.
            const unsigned long long g = o > position ? o - position : 0;
            if (g > space.largestGap)
                space.largestGap = g;
            // Rounding up to an alignment of m blocks can leave at most m - 1 unused, so that much
            // is not a gap. With 2048 blocks the allowance is 2047: from position 1000, a drive at
            // 2048 leaves 1048 and passes, but one at 4096 leaves 3096 and is a gap. Either hole
            // enters largestGap, and the walk stops at the first real gap.
            const unsigned long long allowance =
                blockSize != 0 && it->second.alignment / blockSize > 0 ? it->second.alignment / blockSize - 1 : 0;
            position = o + it->second.blocks;
            if (g > allowance) {
                space.gap = true;
                break;
            }
        } else {
            position = o + it->second.blocks;
        }
    }
    // The next logical drive goes behind the one with the highest offset, moved up to the array's
    // alignment: an end of 1001 with 8 alignment blocks gives 1008. With no block size there is
    // nothing to round by.
    const unsigned long long end = volumes.highest + volumes.highestBlocks;
    space.next = blockSize != 0 ? roundUp(end, blocks.alignBlocks) : end;
    space.usedEnd = space.next;
    // Without a gap, the used end is rebuilt by packing the drives from the first offset. With a
    // gap this is skipped, and usedEnd stays at the next offset, so holes before the last drive
    // are not counted as free.
    if (!space.gap && blockSize != 0 && !volumes.spaces.empty()) {
        unsigned long long p = volumes.spaces.begin()->first;
        for (Common::map<unsigned long long, LogicalDriveSpan>::const_iterator it = volumes.spaces.begin();
             it != volumes.spaces.end(); ++it) {
            // A drive's own alignment is used where it is coarser than the array's and a multiple
            // of it; otherwise the array's applies. With 8 blocks, drives of 1001 and 500 from
            // offset 0 give 1001, rounded to 1008, then 1508, and 1512 at the end.
            const unsigned long long a = it->second.alignment;
            const unsigned long long m =
                (a > blocks.alignment && blocks.alignment != 0 && a % blocks.alignment == 0) ? a / blockSize
                                                                                            : blocks.alignBlocks;
            p = roundUp(p, m) + it->second.blocks;
        }
        space.usedEnd = roundUp(p, blocks.alignBlocks);
    }
    return space;
}

// An array without logical drives: all its usable space is free.
void publishEmptySpace(Schema::Array& array, unsigned long long usable, unsigned long long blockSize,
                       unsigned long long dataCount)
{
    publishText(array, AR::ATTR_NAME_NEXT_DATA_OFFSET, "0");
    // Free space is counted over all data drives before any redundancy is taken off. Four drives
    // with 1000000 usable blocks of 512 bytes give 4000000 blocks and 2000000 KB.
    publishText(array, AR::ATTR_NAME_FREE_BLOCKS, text(dataCount * usable));
    publishNumber(array, AR::ATTR_NAME_FREE_KB, (usable * blockSize * dataCount) / 1024);
    publishNumber(array, AR::ATTR_NAME_USED_KB, 0);
    publishText(array, AR::ATTR_NAME_PERCENT_USED, "0.00");
    publishText(array, AR::ATTR_NAME_PERCENT_FREE, "100.00");
}

void publishSpace(Schema::Array& array, const ArrayVolumes& volumes, const ArraySpace& space, bool geometryInvalid,
                  unsigned long long usable, unsigned long long blockSize, unsigned long long dataCount)
{
    // These three attributes are written just for the true case. publishLogicalDriveInfo clears
    // them beforehand, so a missing attribute means the condition does not hold.
    if (space.gap)
        publishText(array, AR::ATTR_NAME_ARRAY_HAS_GAPS, AR::ATTR_VALUE_ARRAY_HAS_GAPS_TRUE);
    if (volumes.faultTolerant)
        publishText(array, AR::ATTR_NAME_HAS_FAULT_TOLERANT_DRIVE, AR::ATTR_VALUE_HAS_FAULT_TOLERANT_DRIVE_TRUE);
    if (volumes.transforming)
        publishText(array, AR::ATTR_NAME_IS_ARRAY_TRANSFORMING, AR::ATTR_VALUE_IS_ARRAY_TRANSFORMING_TRUE);
    publishText(array, AR::ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE, text(volumes.highestNumber));
    publishBool(array,
                {AR::ATTR_NAME_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES, AR::ATTR_VALUE_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES_TRUE,
                 AR::ATTR_VALUE_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES_FALSE},
                volumes.unaligned);
    publishText(array, AR::ATTR_NAME_NEXT_DATA_OFFSET, text(space.next));
    publishText(array, AR::ATTR_NAME_MAX_ALIGNED_PHYSICAL_DRIVE_BLOCK_SIZE, text(volumes.natural));
    publishNumber(array, AR::ATTR_NAME_ALIGNMENT_LARGEST_GAP_BLOCKS, space.largestGap);
    // Without a shared drive size there is no total to measure against, and returning here also
    // keeps the percentage from dividing by zero. The KB attributes are not written on this path.
    if (geometryInvalid || usable == 0) {
        publishText(array, AR::ATTR_NAME_FREE_BLOCKS, "0");
        publishText(array, AR::ATTR_NAME_PERCENT_USED, "0");
        publishText(array, AR::ATTR_NAME_PERCENT_FREE, "0");
        return;
    }
    // Alignment can push the used end past the usable space, so the difference is held at 0
    // instead of wrapping.
    const unsigned long long freePerDrive = space.usedEnd < usable ? usable - space.usedEnd : 0;
    const unsigned long long free = freePerDrive * dataCount;
    const unsigned long long freeKB = free * blockSize / 1024;
    const unsigned long long totalKB = usable * blockSize * dataCount / 1024;
    publishText(array, AR::ATTR_NAME_FREE_BLOCKS, text(free));
    publishNumber(array, AR::ATTR_NAME_FREE_KB, freeKB);
    // Used space is taken as the total less the free part, so the two add up to the total in spite
    // of the rounding down. It cannot wrap, since the free blocks of a drive do not exceed its
    // usable ones.
    publishNumber(array, AR::ATTR_NAME_USED_KB, totalKB - freeKB);
    publishNumber(array, AR::ATTR_NAME_TOTAL_KB, totalKB);
    double used = static_cast<double>(space.usedEnd) / static_cast<double>(usable) * 100.0;
    // A remainder too small for another drive shows as full, though the free block count above
    // still reports it. With 1000000 usable blocks, a used end of 250000 gives 25.00 and 75.00,
    // while 980000 leaves 20000 and gives 100.00 and 0.00.
    if (freePerDrive < kSmallestLogicalDriveBlocks)
        used = 100.0;
    if (used > 100.0)
        used = 100.0;
    publishText(array, AR::ATTR_NAME_PERCENT_USED, twoDecimals(used));
    publishText(array, AR::ATTR_NAME_PERCENT_FREE, twoDecimals(100.0 - used));
}

}  // namespace

// Reads the logical drives and publishes the array's space, spare mode and acceleration from them.
// It depends on the attributes that publishCommonDriveSize has just written. The flags passed by
// reference are raised but not lowered, and faultText is set together with logicalDriveFault.
void ReadArrayInfo::publishLogicalDriveInfo(Schema::Array& array, bool geometryInvalid, bool& erasing, bool& initializing,
                                            bool& sedQualification, bool& logicalDriveFault, std::string& faultText,
                                            Core::OperationReturn& result)
{
    // Attributes that the rest of this look may not write again. Clearing them here keeps a
    // condition that has ended, such as a gap since closed, from reaching the status in visit.
    static const char* const stale[] = {AR::ATTR_NAME_HAS_FAULT_TOLERANT_DRIVE, AR::ATTR_NAME_IS_ARRAY_TRANSFORMING,
                                        AR::ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE, AR::ATTR_NAME_ARRAY_HAS_GAPS,
                                        AR::ATTR_NAME_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES};
    for (const char* name : stale)
        array.Clear(name);
    unsigned long long blockSize = kFallbackBlockBytes, alignment = kFallbackBlockBytes;
    if (!geometryInvalid) {
        // With sound geometry the sizes come back from the array's attributes. Otherwise the
        // 512-byte fallback stays, so offsets can still be measured in blocks.
        blockSize = Common::toWord(array.getValueFor(AR::ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE));
        alignment = numberOf(array, AR::ATTR_NAME_ALIGNMENT_SIZE);
    }
    // An alignment below one block counts as one block.
    const ArrayBlocks blocks = {blockSize, alignment,
                                blockSize == 0 ? 1 : (alignment / blockSize ? alignment / blockSize : 1)};
    DevicePtr controller = controllerBelow(storageSystemFinder(array.getDevicePtr()));
    const bool multiPath = controller && controller->getValueFor(AC::ATTR_NAME_MULTI_PATH_SUPPORTED) ==
                                             AC::ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE;
    const unsigned long long dataCount = array.dataDriveList().count();
    // Reserved blocks at or above the total leave nothing usable.
    unsigned long long usable = 0;
    {
        // The total and the reserved blocks both come from the smallest data drive, so the result
        // is what each data drive can offer. The comparison prevents an unsigned wrap.
        const unsigned long long total = array.getQWordValueFor(AR::ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE);
        const unsigned long long ris = array.getDWordValueFor(AR::ATTR_NAME_RIS_BLOCKS_PER_PHYSICAL_DRIVE);
        usable = total > ris ? total - ris : 0;
    }
    const LogicalDriveMap& lds = array.logicalDriveMap();
    if (lds.count() == 0) {
        if (array.hasAttribute(AR::ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE))
            publishEmptySpace(array, usable, blockSize, dataCount);
    } else {
        // Reset before the walk because the code below sets it to true but not to false. One
        // logical drive with the bypass flag, on a controller that supports bypass, is enough to
        // set it.
        array.isAcceleratedIOMode(false);
        array.Clear(AR::ATTR_NAME_SPARE_REBUILD_MODE);
        const bool bypass = controller && controller->getValueFor(AC::ATTR_NAME_IO_BYPASS_SUPPORTED) ==
                                              AC::ATTR_VALUE_IO_BYPASS_SUPPORTED_TRUE;
        const ArrayVolumes volumes = readVolumes(array, blocks, multiPath, bypass, result);
        if (volumes.erasing)
            erasing = true;
        if (volumes.initializing)
            initializing = true;
        if (volumes.sedQualification)
            sedQualification = true;
        if (volumes.fault) {
            logicalDriveFault = true;
            faultText = volumes.faultText;
        }
        if (volumes.accelerated)
            array.isAcceleratedIOMode(true);
        // Controllers without multiple path support get no multi-domain status from this look,
        // since their path bits are not taken into account.
        if (multiPath)
            publishText(array, AR::ATTR_NAME_MULTI_DOMAIN_STATUS,
                        volumes.pathFailure ? AR::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
                                            : AR::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK);
        publishText(array, AR::ATTR_NAME_SPARE_REBUILD_MODE,
                    volumes.roaming ? AR::ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING : AR::ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED);
        // Space is published after complete reads alone, because a logical drive missing from the
        // map would look like a gap or like free space.
        if (result)
            publishSpace(array, volumes, measureSpace(volumes, blocks), geometryInvalid, usable, blockSize, dataCount);
    }
    publishText(array, AR::ATTR_NAME_ACCELERATION_MODE,
                array.isAcceleratedIOMode() ? AR::ATTR_VALUE_ACCELERATION_MODE_ACCELERATED_IO_PATH
                                            : AR::ATTR_VALUE_ACCELERATION_MODE_INDEPENDENT);
}

// True when no spare of this array is known to be smaller than the size its data drives share. An
// array without spares passes, a spare of exactly the required size fits, and a required size of 0
// after a stopped geometry walk lets every spare pass. Must run after publishCommonDriveSize,
// which publishes that size.
bool ReadArrayInfo::checkSpareDriveSize(Schema::Array& array, const Common::list<Common::shared_ptr<Core::Device> >& drives)
{
    const unsigned long long required = numberOf(array, AR::ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE);
    Common::list<DevicePtr> spares = drivesOfType(drives, PD::ATTR_VALUE_DRIVE_TYPE_SPARE);
    for (Common::list<DevicePtr>::iterator it = spares.begin(); it != spares.end(); ++it) {
        Schema::PhysicalDrive* drive = dynamic_cast<Schema::PhysicalDrive*>(it->get());
        // Spares of other arrays and spares without a known block count are passed over, so a
        // missing size does not count as too small.
        if (!drive || !array.spareDriveList().isSet(drive->physicalDriveNumber()) || !drive->hasAttribute(PD::ATTR_NAME_TOTAL_BLOCKS))
            continue;
        if (numberOf(*drive, PD::ATTR_NAME_TOTAL_BLOCKS) < required)
            return false;
    }
    return true;
}

// Looks for a data drive of this array whose status says it failed because of predictive spare
// activation. The first match settles it, and an array without such a drive gives false.
bool ReadArrayInfo::checkForPredictiveFailedDataDrive(Schema::Array& array,
                                                      const Common::list<Common::shared_ptr<Core::Device> >& physical)
{
    Common::list<DevicePtr> drives = drivesOfType(physical, PD::ATTR_VALUE_DRIVE_TYPE_DATA);
    for (Common::list<DevicePtr>::iterator it = drives.begin(); it != drives.end(); ++it) {
        Schema::PhysicalDrive* drive = dynamic_cast<Schema::PhysicalDrive*>(it->get());
        // The role test in drivesOfType leaves the data drives of every array in the storage
        // system, and the map test narrows them to this one.
        if (drive && array.dataDriveList().isSet(drive->physicalDriveNumber()) &&
            drive->getValueFor(PD::ATTR_NAME_STATUS) == PD::ATTR_VALUE_STATUS_FAILED_DUE_TO_PSA)
            return true;
    }
    return false;
}

// One data drive on the boot connector is enough for the whole array to count as being on it.
// Spares are not considered, because the list is first reduced to data drives.
bool ReadArrayInfo::arrayIsOnBootconnector(Schema::Array& array,
                                           const Common::list<Common::shared_ptr<Core::Device> >& physical)
{
    Common::list<DevicePtr> drives = drivesOfType(physical, PD::ATTR_VALUE_DRIVE_TYPE_DATA);
    for (Common::list<DevicePtr>::iterator it = drives.begin(); it != drives.end(); ++it) {
        Schema::PhysicalDrive* drive = dynamic_cast<Schema::PhysicalDrive*>(it->get());
        // The map test comes before the attribute, so a boot connector drive that belongs to
        // another array does not count.
        if (drive && array.dataDriveList().isSet(drive->physicalDriveNumber()) &&
            drive->hasAttributeAndIsTrue(PD::ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR))
            return true;
    }
    return false;
}

}  // namespace Operations
