/*
 * Models an array controller as a device: it decodes the controller's identify and sense-feature
 * replies into support flags, keeps its children in order and translates numeric codes into
 * attribute values. InitializeSupport sets the flags from one of the two replies, and UpdateWith
 * later copies them from a freshly discovered object while keeping a snapshot of the old
 * attributes for takeAttributesBeforeUpdate. Most of the static helpers work on attributes of
 * whichever controller or drive they are given and touch no state of this class. Reply fields are
 * read by offset through a bounded reader, since the lengths in a reply come from the device.
 */
#include "arraycontroller.h"

#include <cstddef>
#include <cstring>

#include "arraycontrollernames.h"
#include "arraynames.h"
#include "conversion.h"
#include "physicaldrivenames.h"
#include "replyreader.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace AC = Interface::StorageMod::ArrayController;
namespace AN = Interface::StorageMod::Array;
namespace PD = Interface::StorageMod::PhysicalDrive;

namespace Schema {

namespace {

// Identify-controller fields.
const std::size_t ID_FEATURES_SUPPORTED_BYTE_5 = offsetof(_IDENTIFY_CONTROLLER, pbFeaturesSupported) + 5;
const std::size_t ID_MORE_CONTROLLER_FLAGS = offsetof(_IDENTIFY_CONTROLLER, bMoreControllerFlags);
const std::size_t ID_YET_MORE_CONTROLLER_FLAGS = offsetof(_IDENTIFY_CONTROLLER, dwYetMoreControllerFlags);
const std::size_t ID_FIXED_STRUCTURE_LENGTH = offsetof(_IDENTIFY_CONTROLLER, dwFixedStructureLength);
// Serves two purposes: it locates the mode byte, and it is the length the identify structure must
// exceed for that byte to be present.
const std::size_t ID_CURRENT_CONTROLLER_MODE = offsetof(_IDENTIFY_CONTROLLER, bCurrentControllerMode);

// Sense-feature reply: header and the RAID page 2, sub-page 1.
const std::size_t SF_TOTAL_LENGTH = offsetof(_SENSE_FEATURE_STARTING_HEADER, wTotalLength);
// Being above 0, the offset of the first page leaves 0 free as findPage's answer for none.
const std::size_t SF_FIRST_PAGE = offsetof(_SENSE_FEATURE, Pages);
// The length stored in a page does not count the page header, so the walk adds PAGE_HEADER_SIZE to
// reach the next page.
const std::size_t PAGE_LENGTH = offsetof(_SENSE_FEATURE_PAGE_HEADER, wPageLength);
const std::size_t PAGE_HEADER_SIZE = sizeof(_SENSE_FEATURE_PAGE_HEADER);
const std::size_t RAID_FLAGS = offsetof(_SENSE_FEATURE_PAGE_2_RAID_SUB_PAGE_1, bFlags);
const std::size_t RAID_FLAGS2 = offsetof(_SENSE_FEATURE_PAGE_2_RAID_SUB_PAGE_1, bFlags2);
const std::size_t RAID_LEVEL_SUPPORT_BITMAP = offsetof(_SENSE_FEATURE_PAGE_2_RAID_SUB_PAGE_1, dwRAIDLevelSupportBitmap);
const std::size_t RAID_PAGE_SIZE = sizeof(_SENSE_FEATURE_PAGE_2_RAID_SUB_PAGE_1);

// The offsets above and the reader limits below rest on these layouts. A change in packing or
// members that alters the size stops the build instead of shifting fields silently.
static_assert(sizeof(_SENSE_FEATURE) == 1024, "sense-feature reply is 1024 bytes");
static_assert(sizeof(_IDENTIFY_CONTROLLER) == 1024, "identify-controller reply is 1024 bytes");

// The number of reply bytes the walk may look at: what the reply declares,
// never more than came back nor than the buffer holds.
unsigned int boundedTotal(const _SENSE_FEATURE& senseFeature, unsigned int received)
{
    const unsigned int total = Common::ReplyReader(reinterpret_cast<const unsigned char*>(&senseFeature),
                                                   sizeof(_SENSE_FEATURE))
                                   .u16(SF_TOTAL_LENGTH);
    if (received > sizeof(_SENSE_FEATURE))
        received = sizeof(_SENSE_FEATURE);
    // The smaller of the two wins: a reply declaring 600 bytes of which 512 arrived is walked for
    // 512, and one declaring 200 of 1024 received for 200.
    return total < received ? total : received;
}

// Offset of the first matching page header within the first total bytes,
// or 0 for none. Sizes and steps are 32-bit, so a page length near 65535
// neither wraps the step to 0 nor runs the cursor past total.
std::size_t findPage(const unsigned char* bytes, unsigned int total, unsigned char page, unsigned char subPage)
{
    // Also protects the unsigned subtraction in the loop, which would wrap to a huge value if the
    // total were below the first page.
    if (total < SF_FIRST_PAGE)
        return 0;
    std::size_t cursor = SF_FIRST_PAGE;
    // At least four bytes must remain, enough for the page, the sub-page and the length. The
    // cursor never passes total, so the difference cannot wrap.
    while (total - cursor > 3) {
        if (bytes[cursor] == page && bytes[cursor + 1] == subPage)
            return cursor;
        // A page of length 0 still advances by the header size, so the walk always ends.
        const std::size_t step =
            static_cast<std::size_t>(Common::ReplyReader(bytes, total).u16(cursor + PAGE_LENGTH)) + PAGE_HEADER_SIZE;
        // A page that claims to reach past the end stops the search, since no later header could
        // be located. A page ending exactly at total is stepped over and ends the loop.
        if (step > total - cursor)
            break;
        cursor += step;
    }
    return 0;
}

} // namespace

// Both base parts get the same handle, while the id alone identifies the controller. The support
// flags are provisional until InitializeSupport runs: RAID 5/6 is allowed, and the extended
// features are off.
ArrayController::ArrayController(const std::string& handle, const unsigned short& maxLogicalUnits,
                                 const unsigned short& maxPhysicalUnits, const std::string& id)
    : ConcreteBMICDevice(handle, maxLogicalUnits, maxPhysicalUnits),
      ConcreteSCSIDevice(handle),
      m_id(id),
      m_allowRAID56(true),
      m_allowNWayMirror(false),
      m_RAID5Supported(false),
      m_extendedDrivemapSupport(false),
      m_over2TBSupport(false),
      m_splitMirrorSupport(false),
      m_transformationMemorySize(0),
      m_powerlessTransformSupport(false),
      m_veldraMode(true)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))));
}

ArrayController::~ArrayController() {}

// Only the id counts. The handle is left out because the same controller may be found again under
// another node.
bool ArrayController::operator==(const Core::Device& other) const
{
    const ArrayController* controller = dynamic_cast<const ArrayController*>(&other);
    return controller != nullptr && controller->m_id == m_id;
}

// Refreshes this object in place from a newly discovered one. Null or another device type leaves
// everything as it was, including the snapshot.
void ArrayController::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    const ArrayController* controller = dynamic_cast<const ArrayController*>(fresh.get());
    if (controller == nullptr)
        return;
    // The snapshot has to be taken before Clear empties the attributes. It holds one generation: a
    // second update before it is collected replaces the first.
    m_beforeUpdate.Clear();
    m_beforeUpdate.Receive(static_cast<const Core::AttributeSource&>(*this));
    m_updated = true;
    Clear();
    // The node found now (nodes are renumbered when devices come and go:
    // the old one may name another device) and the unit counts read now;
    // the transfer sizes learned from this controller stay.
    const Common::map<unsigned char, unsigned int> learned = SizeCache();
    // Replaces both base parts with those of the fresh device, which is why the learned sizes were
    // copied beforehand.
    static_cast<ConcreteBMICDevice&>(*this) = static_cast<const ConcreteBMICDevice&>(*controller);
    static_cast<ConcreteSCSIDevice&>(*this) = static_cast<const ConcreteSCSIDevice&>(*controller);
    takeRecordedIdentity(*controller);
    // Must follow the assignments above, or they would overwrite the restored sizes. A size of 0
    // means nothing was learned and is not written back.
    for (Common::map<unsigned char, unsigned int>::const_iterator it = learned.begin(); it != learned.end(); ++it)
        if (it->second != 0)
            WriteSizeToCacheFor(it->first, it->second);
    // These are copied as they stand, so the fresh controller should have been through
    // InitializeSupport before it is passed in; otherwise the provisional constructor values
    // replace the known ones.
    m_allowRAID56 = controller->m_allowRAID56;
    m_allowNWayMirror = controller->m_allowNWayMirror;
    m_RAID5Supported = controller->m_RAID5Supported;
    m_extendedDrivemapSupport = controller->m_extendedDrivemapSupport;
    m_over2TBSupport = controller->m_over2TBSupport;
    m_splitMirrorSupport = controller->m_splitMirrorSupport;
    m_veldraMode = controller->m_veldraMode;
    m_transformationMemorySize = controller->m_transformationMemorySize;
    m_powerlessTransformSupport = controller->m_powerlessTransformSupport;
}

// Hands over the snapshot of the last update once. A second call without another update returns
// false and leaves the caller's attributes alone.
bool ArrayController::takeAttributesBeforeUpdate(Core::AttributeSource& before)
{
    if (!m_updated)
        return false;
    // Emptied first, so that attributes already held by the caller do not mix with the snapshot.
    before.Clear();
    before.Receive(m_beforeUpdate);
    m_beforeUpdate.Clear();
    m_updated = false;
    return true;
}

// The array code uses a controller's text as the key of its caching tables, so the text has to
// stay the same for a given controller and differ between controllers.
std::string ArrayController::toStringImpl() const { return "AC:" + m_id; }

// Keeps arrays behind all other children. Adding drive P3 to P1, P2, A1 gives P1, P2, P3, A1. The
// child's type attribute is read here, so it must be set before the child is added.
bool ArrayController::addChildImpl(Common::shared_ptr<Core::Device> child)
{
    if (!isLogical(child)) {
        for (ChildIterator it = m_children.begin(); it != m_children.end(); ++it) {
            if (isLogical(*it)) {
                // Returning at once matters, because the insertion may invalidate the iterator the
                // loop is using.
                m_children.insert(it, child);
                return true;
            }
        }
    }
    // Reached by arrays, and by other children while no array is present yet.
    m_children.push_back(child);
    return true;
}

Core::OperationReturn ArrayController::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorArrayController>(visitor, *this);
}

// The 256 characters include the terminating zero, so the text may have at most 255; a longer
// literal does not compile.
const char ArrayController::WriteSetEncryptionOneButtonSetupQuestion[256] =
    "Stored by one-button encryption setup as the recovery question of this controller; it marks the setup and is never shown as a pr"
    "ompt for a secret. Setup record 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLM";

// Returns a pointer into the caller's reply, valid only as long as that reply, or null if the page
// is not found. Only the first four bytes of the page are known to lie within the received data,
// so a caller must check the length before reading further.
const unsigned char* ArrayController::getSenseFeaturePage(const _SENSE_FEATURE& senseFeature, unsigned char page,
                                                          unsigned char subPage, unsigned int received)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&senseFeature);
    const std::size_t at = findPage(bytes, boundedTotal(senseFeature, received), page, subPage);
    return at != 0 ? bytes + at : nullptr;
}

// The mode byte counts only if the controller sets flag bit 20 and its declared structure length
// goes beyond the byte's offset. A length equal to the offset ends just before the byte and is
// refused.
bool ArrayController::isControllerModeFieldValid(const _IDENTIFY_CONTROLLER& identify)
{
    const Common::ReplyReader id(reinterpret_cast<const unsigned char*>(&identify), sizeof(_IDENTIFY_CONTROLLER));
    return (id.u32(ID_YET_MORE_CONTROLLER_FLAGS) & (1u << 20)) != 0 &&
           id.u32(ID_FIXED_STRUCTURE_LENGTH) > ID_CURRENT_CONTROLLER_MODE;
}

// Derives the support flags from the RAID page of the sense-feature reply or, if that is not to be
// used, from the identify reply. The controller mode is taken from the identify reply in both
// cases.
void ArrayController::InitializeSupport(const _IDENTIFY_CONTROLLER& identify, const _SENSE_FEATURE& senseFeature,
                                        bool useSenseFeature, unsigned int received)
{
    const Common::ReplyReader id(reinterpret_cast<const unsigned char*>(&identify), sizeof(_IDENTIFY_CONTROLLER));
    if (useSenseFeature) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&senseFeature);
        const unsigned int total = boundedTotal(senseFeature, received);
        const std::size_t at = findPage(bytes, total, 2, 1);
        // A page whose fields would lie past the reply's end counts as absent.
        if (at != 0 && at + RAID_PAGE_SIZE <= total) {
            const Common::ReplyReader raid(bytes + at, RAID_PAGE_SIZE);
            // Each bit stands for one capability: a bitmap of 0x0408 has bits 10 and 3 set and so
            // turns on both N-way mirroring and RAID 5.
            const unsigned int levels = raid.u32(RAID_LEVEL_SUPPORT_BITMAP);
            m_extendedDrivemapSupport = (raid.u8(RAID_FLAGS2) & 0x08) != 0;
            m_over2TBSupport = (raid.u8(RAID_FLAGS) & 0x20) != 0;
            m_splitMirrorSupport = (raid.u8(RAID_FLAGS) & 0x40) != 0;
            // Set whatever the bitmap says; whether RAID 5 is actually supported is kept
            // separately in m_RAID5Supported.
            m_allowRAID56 = true;
            m_allowNWayMirror = (levels & (1u << 10)) != 0;
            m_RAID5Supported = (levels & (1u << 3)) != 0;
        }
    } else {
        const unsigned char more = id.u8(ID_MORE_CONTROLLER_FLAGS);
        // This flag is inverted: a set bit 0 means no RAID 5/6, so both RAID members take its
        // opposite.
        const bool noRaid56 = (id.u32(ID_YET_MORE_CONTROLLER_FLAGS) & 1u) != 0;
        m_extendedDrivemapSupport = (more & 0x40) != 0;
        m_RAID5Supported = !noRaid56;
        m_allowRAID56 = !noRaid56;
        m_over2TBSupport = (more & 0x80) != 0;
        m_splitMirrorSupport = (more & 0x10) != 0;
        m_allowNWayMirror = (id.u8(ID_FEATURES_SUPPORTED_BYTE_5) & 0x02) != 0;
    }
    m_veldraMode = true;
    // Masking out bit 1 makes modes 0 and 2 keep the flag true, while 1, 3 or any higher mode
    // clears it. Without a valid mode field it stays true.
    if (isControllerModeFieldValid(identify) && (id.u8(ID_CURRENT_CONTROLLER_MODE) & ~0x02u) != 0)
        m_veldraMode = false;
}

// Works by exclusion: a status that is not listed, including one unknown to this code, counts as
// running. A missing controller or status attribute counts as not running.
bool ArrayController::IsOFARunning(Common::shared_ptr<Core::Device> controller)
{
    if (!controller || !controller->hasAttribute(AC::ATTR_NAME_OFA_STATUS))
        return false;
    const std::string status = controller->getValueFor(AC::ATTR_NAME_OFA_STATUS);
    static const char* const notRunning[] = {AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING,
                                             AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_FAILED,
                                             AC::ATTR_VALUE_OFA_STATUS_NOT_ENABLED,
                                             AC::ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING,
                                             AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_ABORTED};
    for (const char* value : notRunning) {
        if (status == value)
            return false;
    }
    return true;
}

// Overlaps with IsOFARunning: a pending status is not in that function's list, so both return true
// for it, whereas a delaying status is true only here.
bool ArrayController::IsOFADelayedOrPending(Common::shared_ptr<Core::Device> controller)
{
    if (!controller || !controller->hasAttribute(AC::ATTR_NAME_OFA_STATUS))
        return false;
    const std::string status = controller->getValueFor(AC::ATTR_NAME_OFA_STATUS);
    return status == AC::ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING || status == AC::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING;
}

// Compares the whole controller name with a fixed list, so a new model is not recognised until its
// name is added here.
bool ArrayController::isBrenzikController(Common::shared_ptr<Core::Device> controller)
{
    if (!controller || !controller->hasAttribute(AC::ATTR_NAME_CONTROLLER_NAME))
        return false;
    const std::string name = controller->getValueFor(AC::ATTR_NAME_CONTROLLER_NAME);
    static const char* const line[] = {
        AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_267, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_222,
        AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_223, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_224,
        AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_225, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_226,
        AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_227, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_228,
        AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_229, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_230,
        AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_266};
    for (const char* value : line) {
        if (name == value)
            return true;
    }
    return false;
}

// Sets two attributes together: the general status becomes not OK, and the given state tells which
// condition caused it.
void ArrayController::SetControllerStatusNotOk(const std::string& state)
{
    Core::AttributePublisher::Publish(*this, Core::Attribute(AC::ATTR_NAME_STATUS,
                                                             Core::AttributeValue(std::string(AC::ATTR_VALUE_STATUS_NOT_OK))),
                                      false);
    Core::AttributePublisher::Publish(*this, Core::Attribute(AC::ATTR_NAME_CONTROLLER_STATE, Core::AttributeValue(state)),
                                      false);
}

// Largest share of the cache, in percent, that may be used for writes. It is normally the
// battery-backed part rounded down to a multiple of 5. NBWC_ACTION_MAXIMUM lifts the limit to 100
// even without a controller, and NBWC_ACTION_NO_BATTERY does so only if the controller has write
// cache without battery enabled.
double ArrayController::calculateMaxWritePercent(Common::shared_ptr<Core::Device> controller, NBWCAction action)
{
    unsigned int total = 0;
    unsigned int nonBacked = 0;
    if (controller) {
        Conversion::toNumber(total, controller->getValueFor(AC::ATTR_NAME_CACHE_SIZE_TOTAL));
        Conversion::toNumber(nonBacked, controller->getValueFor(AC::ATTR_NAME_CACHE_SIZE_TOTAL_NON_BBBWC));
    }
    // Without a total, or with more unbacked cache than cache, no share of
    // the cache is known to be backed.
    double percent = 0.0;
    // Rules out a division by zero and an unsigned subtraction that would wrap.
    if (total != 0 && nonBacked <= total) {
        // Dividing by 5 and cutting off the fraction does the rounding: total 1000 with 120
        // unbacked gives 88 percent, 17.6 steps, cut to 17, so 85 percent.
        const double share = static_cast<double>(total - nonBacked) / static_cast<double>(total) * 100.0 / 5.0;
        percent = 5.0 * static_cast<double>(static_cast<unsigned int>(share));
    }
    if (action == NBWC_ACTION_MAXIMUM)
        return 100.0;
    if (action == NBWC_ACTION_NO_BATTERY) {
        if (controller && controller->getValueFor(AC::ATTR_NAME_NO_BATTERY_WRITE_CACHE) ==
                              AC::ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED)
            return 100.0;
    }
    return percent;
}

// Builds the name piece by piece in a fixed order: interface, medium, encryption, shingled
// recording, block size. A SAS SSD with 4096-byte blocks and no other trait gives
// ATTR_VALUE_ARRAY_DRIVE_SAS_SSD_4K. Changing the order or spelling changes the names callers
// compare with. A null drive gives an empty string.
std::string ArrayController::CreateArrayDriveString(Common::shared_ptr<Core::Device> drive)
{
    if (!drive)
        return std::string();
    const std::string interface = drive->getValueFor(PD::ATTR_NAME_INTERFACE);
    std::string text = "ATTR_VALUE_ARRAY_DRIVE_";
    if (interface.find("NVME") != std::string::npos)
        text += "NVME";
    else if (interface.find("SAS") != std::string::npos)
        text += "SAS";
    else if (interface.find("SATA") != std::string::npos)
        text += "SATA";
    // The medium is read from the same interface text; whatever does not mention SSD is named as a
    // hard disk.
    text += interface.find("SSD") != std::string::npos ? "_SSD" : "_HDD";

    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(drive);
    // Encryption is named only while the controller manages it, so the same drive gets a shorter
    // name elsewhere. If both kinds are reported, OPAL wins.
    if (controller && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_MANAGED_SED_ENABLED)) {
        if (drive->hasAttributeAndIsTrue(PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_OPAL))
            text += "_OPAL_SED";
        else if (drive->hasAttributeAndIsTrue(PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_ENTERPRISE))
            text += "_ENTERPRISE_SED";
    }
    if (drive->getValueFor(PD::ATTR_NAME_SHINGLED_MAGNETIC_RECORDING_SUPPORT) ==
        PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_DM)
        text += "_SMR_DM";
    if (drive->hasAttribute(PD::ATTR_NAME_BLOCK_SIZE) &&
        drive->getValueFor(PD::ATTR_NAME_BLOCK_SIZE).find("4096") != std::string::npos)
        text += "_4K";
    return text;
}

// A code of 0 means medium, whatever the priority. Otherwise 0 is low, 1 to 117 medium and 118
// upwards high.
std::string ArrayController::expandPriority(const unsigned short& code, const unsigned char& priority)
{
    if (code == 0)
        return AC::ATTR_VALUE_EXPAND_PRIORITY_MEDIUM;
    if (priority == 0)
        return AC::ATTR_VALUE_EXPAND_PRIORITY_LOW;
    if (priority > 117)
        return AC::ATTR_VALUE_EXPAND_PRIORITY_HIGH;
    return AC::ATTR_VALUE_EXPAND_PRIORITY_MEDIUM;
}

// Without rapid rebuild the limits are those of expandPriority. With it a separate scale applies,
// and a code of 0 means rapid high instead of medium.
std::string ArrayController::rebuildPriority(const bool& rapid, const unsigned short& code,
                                             const unsigned char& priority)
{
    if (!rapid) {
        if (code == 0)
            return AC::ATTR_VALUE_REBUILD_PRIORITY_MEDIUM;
        if (priority == 0)
            return AC::ATTR_VALUE_REBUILD_PRIORITY_LOW;
        if (priority > 117)
            return AC::ATTR_VALUE_REBUILD_PRIORITY_HIGH;
        return AC::ATTR_VALUE_REBUILD_PRIORITY_MEDIUM;
    }
    if (code == 0)
        return AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_HIGH;
    if (priority <= 64)
        return AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_LOW;
    if (priority > 117)
        return AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_HIGH;
    // From 65 to 117 only exact values are told apart: 68 and 72 are medium and 76 is medium high.
    // Anything else in that range, such as 70 or 80, falls through to rapid high.
    if (priority == 68 || priority == 72)
        return AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_MEDIUM;
    if (priority == 76)
        return AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_MEDIUM_HIGH;
    return AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_HIGH;
}

// Indexed by code, so entries must keep their order. Codes from 8 up are reported as unknown.
std::string ArrayController::krvSupport(const unsigned char& code)
{
    static const char* const values[] = {AC::ATTR_VALUE_KRV_SUPPORT_DRIVE_SUPPORTED,
                                         AC::ATTR_VALUE_KRV_SUPPORT_SINGLE_PORTED_DRIVE_NOT_SUPPORTED,
                                         AC::ATTR_VALUE_KRV_SUPPORT_SATA_DRIVE_NOT_SUPPORTED,
                                         AC::ATTR_VALUE_KRV_SUPPORT_SMALLER_CAPACITY_DRIVE_NOT_SUPPORTED,
                                         AC::ATTR_VALUE_KRV_SUPPORT_UNRECOGNIZED_DRIVE,
                                         AC::ATTR_VALUE_KRV_SUPPORT_UNSUPPORTED_CONFIGURATION_DATA_ON_DRIVE,
                                         AC::ATTR_VALUE_KRV_SUPPORT_UNSUPPORTED_BLOCK_SIZE,
                                         AC::ATTR_VALUE_KRV_SUPPORT_UNSUPPORTED_SMR_DRIVE};
    return code < sizeof(values) / sizeof(values[0]) ? values[code] : AC::ATTR_VALUE_KRV_SUPPORT_UNKNOWN;
}

std::string ArrayController::cacheDisableCode(const unsigned short& code)
{
    // Indexed by code; null marks a code without a reason of its own.
    static const char* const values[] = {AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_WRONG_BOARD,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_LOW_BATTERIES,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_BY_COMMAND_0XC2,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_LOW_RESOURCES,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_ACCEL_BOARD_NOT_ATTACHED,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_EXPAND_IN_PROGRESS,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_GB_FW_VERSION_MISMATCH,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_NO_RESPONSE_REQUIRES_REBOOT,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_CACHE_SIZE_MISMATCH_REDUNDANT_ENV,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_CACHE_FAILURE_OTHER_CONTROLLER_ERROR,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_ZUR_ENABLER_MISSING,
                                         nullptr,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_LUMVEXA_CAPACITOR_CHARGE_IS_LOW,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_LUMVEXA_FLASH_MEMORY_ERASING,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_FAILURE_CLEARED_REQUIRES_REBOOT,
                                         nullptr,
                                         nullptr,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_UNRECOVERABLE_ECC_READ_ERRORS,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_DATA_NOT_WRITTEN_TO_CACHE,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_SET_CONFIG_ISSUED,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_EXCESSIVE_ECC_ERRORS,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_EXCESSIVE_ECC_ERRORS_AT_POST,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_BATTERY_HOT_REMOVED,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_NOT_ENOUGH_BATTERIES,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_INCOMPATIBLE_CACHE_MODULE_FW,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_WRONG_BACKUP_SOURCE,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_LUMVEXA_CAPACITOR_NOT_ATTACHED,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_LUMVEXA_BACKUP_OPERATION_FAILED,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_LUMVEXA_RESTORE_OPERATION_FAILED,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_LUMVEXA_HARDWARE_FAILURE,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_LUMVEXA_CAPACITOR_CHARGE_FAILED,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_INCOMPATIBLE_CACHE_MODULE,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_CHARGER_FAILED,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_CABLE_TO_BACKUP_SOURCE_ERROR};
    // Codes 11, 15 and 16 hold null and codes from 34 up lie past the table; both end in the same
    // fallback. The null has to be replaced before the return, because a std::string must not be
    // built from a null pointer.
    const char* value = code < sizeof(values) / sizeof(values[0]) ? values[code] : nullptr;
    return value != nullptr ? value : AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_UNKNOWN_OR_DEPRECATED;
}

// Codes 0 to 4 index the table; anything higher is unknown.
std::string ArrayController::devicePathSelectionMethod(const unsigned char& code)
{
    static const char* const values[] = {AC::ATTR_VALUE_DEVICE_PATH_SELECTION_METHOD_AUTOMATIC,
                                         AC::ATTR_VALUE_DEVICE_PATH_SELECTION_METHOD_ACTIVE_STANDBY_SHORTEST_PATH,
                                         AC::ATTR_VALUE_DEVICE_PATH_SELECTION_METHOD_ACTIVE_STANDBY_LOAD_BALANCED,
                                         AC::ATTR_VALUE_DEVICE_PATH_SELECTION_METHOD_ACTIVE_STANDBY_LONGEST_PATH,
                                         AC::ATTR_VALUE_DEVICE_PATH_SELECTION_METHOD_ACTIVE_ACTIVE_LOAD_BALANCED};
    return code < sizeof(values) / sizeof(values[0]) ? values[code]
                                                     : AC::ATTR_VALUE_DEVICE_PATH_SELECTION_METHOD_UNKNOWN;
}

// Codes 0 and 2 both mean automatic detection, as does any code above 10. From 3 to 10, odd codes
// disable a mode and the following even code enables it.
std::string ArrayController::forcedTransferMode(const unsigned char& code)
{
    static const char* const values[] = {AC::ATTR_VALUE_FORCED_TRANSFER_MODE_AUTOMATIC_DETECTION,
                                         AC::ATTR_VALUE_FORCED_TRANSFER_MODE_ASYNCHRONOUS,
                                         AC::ATTR_VALUE_FORCED_TRANSFER_MODE_AUTOMATIC_DETECTION,
                                         AC::ATTR_VALUE_FORCED_TRANSFER_MODE_ULTRA_SCSI_DISABLE,
                                         AC::ATTR_VALUE_FORCED_TRANSFER_MODE_ULTRA_SCSI_ENABLE,
                                         AC::ATTR_VALUE_FORCED_TRANSFER_MODE_ULTRA_2_DISABLE,
                                         AC::ATTR_VALUE_FORCED_TRANSFER_MODE_ULTRA_2_ENABLE,
                                         AC::ATTR_VALUE_FORCED_TRANSFER_MODE_ULTRA_3_DISABLE,
                                         AC::ATTR_VALUE_FORCED_TRANSFER_MODE_ULTRA_3_ENABLE,
                                         AC::ATTR_VALUE_FORCED_TRANSFER_MODE_ULTRA_320_DISABLE,
                                         AC::ATTR_VALUE_FORCED_TRANSFER_MODE_ULTRA_320_ENABLE};
    return code < sizeof(values) / sizeof(values[0]) ? values[code]
                                                     : AC::ATTR_VALUE_FORCED_TRANSFER_MODE_AUTOMATIC_DETECTION;
}

// Only code 1 forces the narrow width; every other code is treated as automatic detection.
std::string ArrayController::forcedTransferWidth(const unsigned char& code)
{
    return code == 1 ? AC::ATTR_VALUE_FORCED_TRANSFER_WIDTH_NARROW
                     : AC::ATTR_VALUE_FORCED_TRANSFER_WIDTH_AUTOMATIC_DETECTION;
}

// Indexed by code. Codes 7 and 8 share the drive disparity reason, so the repeated entry must stay
// to keep 9 and 10 in place; codes above 10 give the unknown reason.
std::string ArrayController::redundancyFailReason(const unsigned char& code)
{
    static const char* const values[] = {"",
                                         AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_NOT_INSTALLED,
                                         AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_MODEL_MISMATCH,
                                         AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_ICL_NOT_ESTABLISHED,
                                         AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_FIRMWARE_MISMATCH,
                                         AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_CACHE_SIZE_MISMATCH,
                                         AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_CACHE_FAILURE,
                                         AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_DRIVE_DISPARITY,
                                         AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_DRIVE_DISPARITY,
                                         AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_INVALID_DRIVE_FOR_REDUNDANCY,
                                         AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_EXPANSION_IN_PROGRESS};
    return code < sizeof(values) / sizeof(values[0]) ? values[code]
                                                     : AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_UNKNOWN_REASON;
}

bool ArrayController::supportsAllRAIDRPI() { return hasAttributeAndIsTrue(AC::ATTR_NAME_ALL_RAID_RPI_SUPPORTED); }

bool ArrayController::isCrestovikFamily()
{
    return getValueFor(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY) == AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK;
}

// Only arrays count as logical, recognised by the type attribute that the Array constructor sets.
// A null device is not logical, so addChildImpl would place it ahead of the arrays.
bool ArrayController::isLogical(Common::shared_ptr<Core::Device> device)
{
    return device && device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) == AN::ATTR_VALUE_TYPE_ARRAY;
}

} // namespace Schema
