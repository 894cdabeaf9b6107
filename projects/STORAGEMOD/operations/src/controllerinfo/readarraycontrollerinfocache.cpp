// Cache and accelerator state of the controller information read: whether
// cache operations are supported, and the cache module's presence, status,
// state, disable reason, batteries, memory geometry and read/write override.
#include "readarraycontrollerinfo.h"

#include <cctype>

#include "arraycontroller.h"
#include "attributepublisher.h"
#include "controllercommand.h"
#include "controllerfeaturenames.h"
#include "controllertraits.h"
#include "featurepagereader.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
using ControllerInfo::bit;
using ControllerInfo::publishBool;
using ControllerInfo::publishValue;
using ControllerInfo::publishText;

// What a cache disable code means: the disable-code text, the cache state it
// chooses, and whether that state marks the controller not OK.
struct DisableCode {
    // Text published as the disable code whenever the cache is disabled on the cache path, even if
    // status bit 0 is set.
    const char* code;
    // Text proposed for the cache state, used only while the cache is disabled and status bit 0 is
    // clear. Later rules in publishAcceleratorInfo may still replace it.
    const char* state;
    bool cacheProblem;
};

// Pastes the two suffixes onto the attribute value prefixes, so a row names only what differs. The
// suffixes are independent: code 2 pairs BY_COMMAND_0XC2 with REQUIRES_REBOOT.
#define DC(code, state, problem) \
    {AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_##code, AC::ATTR_VALUE_CACHE_STATE_DISABLED_##state, problem}
// The row's position is the disable code, so rows must not be reordered or removed. Codes 11, 15
// and 16 have no meaning of their own and keep filler rows so that the later rows stay at their
// index.
const DisableCode sDisableCodes[] = {
    DC(WRONG_BOARD, WRONG_BOARD, true),
    DC(LOW_BATTERIES, LOW_BATTERIES, false),
    DC(BY_COMMAND_0XC2, REQUIRES_REBOOT, false),
    DC(LOW_RESOURCES, LOW_RESOURCES, false),
    DC(ACCEL_BOARD_NOT_ATTACHED, ACCEL_BOARD_NOT_ATTACHED, false),
    DC(EXPAND_IN_PROGRESS, EXPAND_IN_PROGRESS, false),
    DC(GB_FW_VERSION_MISMATCH, SNAPSHOT_IN_PROGRESS, false),
    DC(NO_RESPONSE_REQUIRES_REBOOT, LOW_BATTERIES_ON_REDUNDANT_CONTROLLER, false),
    DC(CACHE_SIZE_MISMATCH_REDUNDANT_ENV, CACHE_SIZE_MISMATCH, false),
    DC(CACHE_FAILURE_OTHER_CONTROLLER_ERROR, RUN_XOD, false),
    DC(QELD_ENABLER_MISSING, QELD_ENABLER_MISSING, false),
    DC(UNKNOWN_OR_DEPRECATED, RUN_XOD, false),
    DC(LUMVEXA_CAPACITOR_CHARGE_IS_LOW, LUMVEXA_CAPACITOR_CHARGE_IS_LOW, false),
    DC(LUMVEXA_FLASH_MEMORY_ERASING, LUMVEXA_FLASH_MEMORY_ERASING, false),
    DC(FAILURE_CLEARED_REQUIRES_REBOOT, RUN_XOD, false),
    DC(UNKNOWN_OR_DEPRECATED, RUN_XOD, false),
    DC(UNKNOWN_OR_DEPRECATED, RUN_XOD, false),
    DC(UNRECOVERABLE_ECC_READ_ERRORS, READ_ERROR, true),
    DC(DATA_NOT_WRITTEN_TO_CACHE, WRITE_ERROR, true),
    DC(SET_CONFIG_ISSUED, RUN_XOD, false),
    DC(EXCESSIVE_ECC_ERRORS, EXCESSIVE_ECC_ERRORS, false),
    DC(EXCESSIVE_ECC_ERRORS_AT_POST, EXCESSIVE_ECC_ERRORS_AT_POST, false),
    DC(BATTERY_HOT_REMOVED, BATTERY_WAS_HOT_REMOVED, false),
    DC(NOT_ENOUGH_BATTERIES, NOT_ENOUGH_BATTERIES, false),
    DC(INCOMPATIBLE_CACHE_MODULE_FW, MODULE_NOT_SUPPORTED_BY_FIRMWARE, false),
    DC(WRONG_BACKUP_SOURCE, UNSUPPORTED_BATTERIES, false),
    DC(LUMVEXA_CAPACITOR_NOT_ATTACHED, LUMVEXA_CAPACITOR_NOT_ATTACHED, false),
    DC(LUMVEXA_BACKUP_OPERATION_FAILED, LUMVEXA_BACKUP_OPERATION_FAILED, false),
    DC(LUMVEXA_RESTORE_OPERATION_FAILED, LUMVEXA_RESTORE_OPERATION_FAILED, false),
    DC(LUMVEXA_HARDWARE_FAILURE, LUMVEXA_HARDWARE_FAILURE, false),
    DC(LUMVEXA_CAPACITOR_CHARGE_FAILED, LUMVEXA_CAPACITOR_CHARGE_FAILED, false),
    DC(INCOMPATIBLE_CACHE_MODULE, INCOMPATIBLE_CACHE_MODULE, false),
    DC(CHARGER_FAILED, CHARGER_FAILED, false),
    DC(CABLE_TO_BACKUP_SOURCE_ERROR, CABLE_ERROR, false),
};
#undef DC
// Same content as the filler rows, so a code past the end of the table is reported just like a gap
// inside it.
const DisableCode sUnknownDisableCode = {AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_UNKNOWN_OR_DEPRECATED,
                                         AC::ATTR_VALUE_CACHE_STATE_DISABLED_RUN_XOD, false};
// Stops the build when a row is added or dropped. It can't notice two swapped rows, as only the
// number of rows is compared.
static_assert(sizeof(sDisableCodes) / sizeof(sDisableCodes[0]) == 34, "one row per disable code 0 to 33");

// The reference points to a static table row or to the static fallback, so it stays valid for
// callers that keep it.
const DisableCode& disableCode(unsigned int code)
{
    // The code is unsigned, so the upper bound is the only check needed: 33 gives the last row, 34
    // and above give the fallback.
    return code < sizeof(sDisableCodes) / sizeof(sDisableCodes[0]) ? sDisableCodes[code] : sUnknownDisableCode;
}

// Bits of dwStatus that report an error the diagnostic tool must look at.
const unsigned int STATUS_ERROR_MASK = 0x7FF4EFE0u;

// A count text read as a C integer: leading blanks, an optional sign, then
// decimal digits up to the first non-digit.
bool isNonZeroCount(const std::string& text)
{
    // Nothing is converted to a number, so a digit string of any length can't overflow. Empty or
    // blank text falls through to false.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // At most one sign is skipped. In "+-5" the second sign is no digit, so the scan below ends at
    // once and the result is false.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // One digit other than 0 settles the answer: "007" is true at the 7, "12abc" at the 1. "000"
    // runs to its end and "0x5" stops at the x, both giving false.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        if (text[i] != '0')
            return true;
    return false;
}

// Number of set bits, used to compare battery masks by how many batteries they name.
unsigned int bitCount(unsigned int word)
{
    unsigned int n = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit: 1011 becomes 1010,
    // 1000, 0 and gives 3. A zero word gives 0 without a pass.
    for (; word != 0; word &= word - 1)
        ++n;
    return n;
}

// Firmware families for which the good battery count is published; for others that attribute stays
// cleared.
bool isBatteryCountFamily(const std::string& family)
{
    return family == AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT ||
           family == AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX ||
           family == AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OEM1 ||
           family == AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO;
}

}  // namespace

// Asks three sources in a fixed order and lets the first one that applies decide alone: the
// feature page, then the extra controller flags, then the presence of the board. The cache reply
// is read only in the last case, where it must not be null.
bool ReadArrayControllerInfo::areCacheOperationsSupported(Identify const& identify,
                                                          Common::copy_ptr<_CACHE_CONFIG_STATUS> const& cacheConfigStatus,
                                                          SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    // With sense feature support there is no fall back to the flags below: a page that is not
    // present means the operations are not supported.
    if (senseFeatureSupported) {
        const FeaturePage page(senseFeature, true, 0x01, 1);
        return page.present() && bit(page.byte(offsetof(CacheFeaturePage, bFlags)), 2);
    }
    // The flag is inverted: bit 7 set means that cache operations are not supported.
    if (isExtraControllerFlagsValid(identify))
        return !bit(identify->dwExtraControllerFlags, 7);
    return cacheConfigStatus->bBoardPresent != 0;
}

// Builds the status and state texts in local variables through ordered rules and publishes them
// once, in step 8. The order of steps matters, because later ones read attributes back from the
// controller: board presence feeds the cache path test, and battery status feeds
// publishCacheSizeInfo. The drive count, firmware family, software RAID and cache operations
// attributes have to be set before the call. The cache reply must not be null, while the subsystem
// parameters may be.
void ReadArrayControllerInfo::publishAcceleratorInfo(Schema::ArrayController& controller,
                                                     Common::copy_ptr<_CACHE_CONFIG_STATUS> const& cacheConfigStatus,
                                                     Identify const& identify,
                                                     Common::copy_ptr<_SUBSYSTEM_PARAMETERS> const& subsystemParameters,
                                                     SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    const _CACHE_CONFIG_STATUS& cache = *cacheConfigStatus;
    const unsigned int status = cache.dwStatus;
    const unsigned int code = cache.wCacheDisableCode;
    // Either bit disables the cache. Bit 2 alone decides later between permanent and temporary.
    const bool disabled = bit(status, 1) || bit(status, 2);

    // 1.
    controller.Clear(AC::ATTR_NAME_CACHE_STATUS);
    controller.Clear(AC::ATTR_NAME_CACHE_STATE);
    // Published again only in step 6, and only if the firmware supports waiting, so a value from
    // an earlier read must go here.
    controller.Clear(AC::ATTR_NAME_WAIT_FOR_CACHE_ROOM);
    // Remains OK unless the cache path is taken with status bit 0 clear.
    std::string cacheStatus = AC::ATTR_VALUE_CACHE_STATUS_OK;
    std::string state;

    // 2. Module revision and the dirty-cache indication.
    bool dirty = false;
    // Both feature bits are required before the revision and the detailed hardware status are
    // used.
    const unsigned char features3 = ControllerInfo::featureByte(identify, 3);
    if (bit(features3, 1) && bit(features3, 2)) {
        publishValue(controller, AC::ATTR_NAME_CACHE_AUTO_REVISION,
                     Core::AttributeValue(static_cast<unsigned char>(cache.bCacheAutoRev)));
        // The dirty indication counts only when the controller already publishes a non-zero number
        // of logical drives. A missing count or "0" leaves it false.
        if (bit(cache.bDetailedLumvexaHardwareStatus[2], 0) && controller.hasAttribute(AC::ATTR_NAME_LOGICAL_DRIVE_COUNT))
            dirty = isNonZeroCount(controller.getValueFor(AC::ATTR_NAME_LOGICAL_DRIVE_COUNT));
    }

    // 3.
    publishBool(controller, {AC::ATTR_NAME_CACHE_BOARD_PRESENT, AC::ATTR_VALUE_CACHE_BOARD_PRESENT_TRUE, AC::ATTR_VALUE_CACHE_BOARD_PRESENT_FALSE}, cache.bBoardPresent != 0);
    // Board presence is read back from the attribute published just above, so these two statements
    // can't be swapped. With cache operations supported, a controller that isn't software RAID
    // qualifies even without a board; software RAID needs the board. publishCacheSizeInfo repeats
    // this test for the parity errors.
    const bool cachePath =
        controller.hasAttributeAndIs(AC::ATTR_NAME_CACHE_OPERATIONS_SUPPORTED, AC::ATTR_VALUE_CACHE_OPERATIONS_SUPPORTED_TRUE) &&
        (controller.hasAttributeAndIs(AC::ATTR_NAME_IS_SOFTWARE_RAID, AC::ATTR_VALUE_IS_SOFTWARE_RAID_FALSE) ||
         controller.hasAttributeAndIs(AC::ATTR_NAME_CACHE_BOARD_PRESENT, AC::ATTR_VALUE_CACHE_BOARD_PRESENT_TRUE));

    // 4.
    if (cachePath) {
        publishBool(controller, {AC::ATTR_NAME_CACHE_DISABLED, AC::ATTR_VALUE_CACHE_DISABLED_TRUE, AC::ATTR_VALUE_CACHE_DISABLED_FALSE}, disabled);
        // Cleared first so that a cache which is enabled again doesn't keep the code of an earlier
        // read.
        controller.Clear(AC::ATTR_NAME_CACHE_STATE_DISABLE_CODE);
        if (disabled)
            publishText(controller, AC::ATTR_NAME_CACHE_STATE_DISABLE_CODE, disableCode(code).code);
        // With bit 0 set the status stays OK and no state is taken from the table, although a
        // disable code may have been published above.
        if (!bit(status, 0)) {
            cacheStatus = AC::ATTR_VALUE_CACHE_STATUS_NOT_CONFIGURED;
            if (disabled) {
                // Status 0x2 gives temporarily disabled; 0x4 and 0x6 both give permanently
                // disabled, because bit 2 is tested first.
                cacheStatus = bit(status, 2) ? AC::ATTR_VALUE_CACHE_STATUS_PERMANENTLY_DISABLED
                                             : AC::ATTR_VALUE_CACHE_STATUS_TEMPORARILY_DISABLED;
                const DisableCode& row = disableCode(code);
                // Code 0 combined with a dirty cache is not taken as the wrong board of row 0; the
                // dirty state of step 7 is used instead. With any other code the row applies even
                // when the cache is dirty.
                if (code != 0 || !dirty)
                    state = row.state;
                // The same exception keeps a dirty cache with code 0 from marking the controller
                // not OK. Code 17 still marks it, although step 7 then replaces the state text.
                if (row.cacheProblem && (code != 0 || !dirty))
                    controller.SetControllerStatusNotOk(AC::ATTR_VALUE_CONTROLLER_STATE_CACHE_PROBLEM);
            }
        }
    }

    // 5. Each later rule overrides the state before it.
    if (bit(status, 3))
        state = AC::ATTR_VALUE_CACHE_STATE_VALID_DATA_FOUND_IN_CACHE;
    // Tested after bit 3, so possible data loss wins when both bits are set.
    if (bit(status, 4))
        state = AC::ATTR_VALUE_CACHE_STATE_ERROR_POSSIBLE_DATA_LOSS_FROM_LOW_BATT;
    // The mask leaves out bits 0 to 4, 16, 17, 19 and 31, which this method tests one by one.
    // Status 0x20 matches, 0x1F does not.
    if ((status & STATUS_ERROR_MASK) != 0)
        state = AC::ATTR_VALUE_CACHE_STATE_ERROR_DETECTED_RUN_XOD;
    // Comes after the general error rule so that the more specific text wins. It also marks the
    // controller not OK, whether or not the cache path was taken.
    if (bit(status, 19)) {
        state = AC::ATTR_VALUE_CACHE_STATE_DISABLED_INCOMPATIBLE_CACHE_MODULE;
        controller.SetControllerStatusNotOk(AC::ATTR_VALUE_CONTROLLER_STATE_INCOMPATIBLE_CACHE_MODULE_ATTACHED);
    }
    // Only the detachment is reported; a controller whose flash memory is
    // attached again loses the attribute.
    if (bit(status, 17))
        publishBool(controller, {AC::ATTR_NAME_FLASH_MEMORY_DETACHED, AC::ATTR_VALUE_FLASH_MEMORY_DETACHED_TRUE, AC::ATTR_VALUE_FLASH_MEMORY_DETACHED_FALSE}, true);
    else
        controller.Clear(AC::ATTR_NAME_FLASH_MEMORY_DETACHED);

    // 6. Module capabilities, when the reply carried them (an older, shorter
    // one ends before them).
    if (ControllerCommandDetail::SentPart<SenseControllerCacheConfigStatusTrait>(cacheConfigStatus)
            .holds(offsetof(_CACHE_CONFIG_STATUS, bCacheSupportFlags), 1)) {
        const unsigned char support = cache.bCacheSupportFlags;
        publishBool(controller, {AC::ATTR_NAME_FIRMWARE_CAN_WAIT_FOR_CACHE_ROOM, AC::ATTR_VALUE_FIRMWARE_CAN_WAIT_FOR_CACHE_ROOM_TRUE, AC::ATTR_VALUE_FIRMWARE_CAN_WAIT_FOR_CACHE_ROOM_FALSE}, bit(support, 2));
        // The current setting is published only where the firmware can wait at all. Otherwise the
        // attribute stays absent, as cleared in step 1.
        if (bit(support, 2))
            publishBool(controller, {AC::ATTR_NAME_WAIT_FOR_CACHE_ROOM, AC::ATTR_VALUE_WAIT_FOR_CACHE_ROOM_TRUE, AC::ATTR_VALUE_WAIT_FOR_CACHE_ROOM_FALSE}, bit(cache.bCacheConfigurationFlags, 2));
        publishBool(controller, {AC::ATTR_NAME_FIRMWARE_ALLOWS_RECOVER_CACHE_MODULE, AC::ATTR_VALUE_FIRMWARE_ALLOWS_RECOVER_CACHE_MODULE_TRUE, AC::ATTR_VALUE_FIRMWARE_ALLOWS_RECOVER_CACHE_MODULE_FALSE}, bit(support, 5));
    }
    const bool lumvexa = bit(identify->dwYetMoreControllerFlags, 31);
    publishBool(controller, {AC::ATTR_NAME_LUMVEXA_SUPPORTED, AC::ATTR_VALUE_LUMVEXA_SUPPORTED_TRUE, AC::ATTR_VALUE_LUMVEXA_SUPPORTED_FALSE}, lumvexa);
    // Whether it is installed is reported only for a controller that supports it.
    if (lumvexa)
        publishBool(controller, {AC::ATTR_NAME_LUMVEXA_INSTALLED, AC::ATTR_VALUE_LUMVEXA_INSTALLED_TRUE, AC::ATTR_VALUE_LUMVEXA_INSTALLED_FALSE}, bit(status, 16));

    // 7.
    if (dirty)
        state = AC::ATTR_VALUE_CACHE_STATE_DISABLED_DIRTY_ZORLETH_CACHE;
    // Last of the state rules, so it overrides even the dirty cache. The validity test must come
    // first, as the flag word is used only when it passes.
    if (isEvenMoreControllerFlagsValid(identify) && bit(identify->dwEvenMoreControllerFlags, 27))
        state = AC::ATTR_VALUE_CACHE_STATE_DEGRADED_MODULE_RUNNING_AT_FAILSAFE_SPEED;

    // 8.
    publishText(controller, AC::ATTR_NAME_CACHE_STATUS, cacheStatus);
    // Published after all the rules, so only the winning text reaches the controller. The status
    // published alongside is removed again in step 13 when the cache path doesn't apply.
    publishText(controller, AC::ATTR_NAME_CACHE_STATE, state);

    // 9.
    static const char* const sizes[] = {
        AC::ATTR_NAME_CACHE_SIZE_READ,         AC::ATTR_NAME_CACHE_SIZE_WRITE,       AC::ATTR_NAME_CACHE_SIZE_TOTAL,
        AC::ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC,  AC::ATTR_NAME_CACHE_SIZE_TOTAL_NON_BBBWC, AC::ATTR_NAME_CACHE_RATIO,
        AC::ATTR_NAME_BATTERY_PACK_COUNT,      AC::ATTR_NAME_BATTERY_GOOD_COUNT,     AC::ATTR_NAME_BATTERY_STATUS,
        AC::ATTR_NAME_BATTERY_FAILED_LIST,
    };
    // Steps 10 and 13 publish these only under conditions, and publishCacheSizeInfo may return
    // early. Clearing them here keeps old sizes and battery data from surviving such a read.
    for (const char* name : sizes)
        controller.Clear(name);

    // 10. Batteries.
    const unsigned int batteries = cache.wBatteryCount;
    // Without batteries the battery attributes all stay cleared.
    if (batteries != 0) {
        publishText(controller, AC::ATTR_NAME_BATTERY_PACK_COUNT, std::to_string(batteries));
        const unsigned int good = cache.wBatteryStatus;
        if (isBatteryCountFamily(controller.getValueFor(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY)))
            publishText(controller, AC::ATTR_NAME_BATTERY_GOOD_COUNT, std::to_string(good));
        const unsigned int failed = cache.wFailedBatteries;
        if (failed != 0) {
            Core::AttributeValueList list;
            // Bit positions become battery numbers counted from 0: a mask of 0x0005 lists 0 and 2.
            for (unsigned int n = 0; n < 16; ++n)
                if (bit(failed, n))
                    list.push_back(Core::AttributeValue(static_cast<unsigned char>(n)));
            publishValue(controller, AC::ATTR_NAME_BATTERY_FAILED_LIST, Core::AttributeValue(list));
        }
        std::string battery;
        // The first match wins: no board, then a failed battery, then a disabled cache, then the
        // charge count. For a disabled cache only codes 1 and 12, the low battery and low
        // capacitor charge rows, mean not fully charged; other reasons leave the batteries OK.
        if (cache.bBoardPresent == 0)
            battery.clear();
        else if (failed != 0)
            battery = AC::ATTR_VALUE_BATTERY_STATUS_FAILED;
        else if (disabled)
            battery = (code == 1 || code == 12) ? AC::ATTR_VALUE_BATTERY_STATUS_NOT_FULLY_CHARGED
                                                : AC::ATTR_VALUE_BATTERY_STATUS_OK;
        else {
            const unsigned int charged = bitCount(good);
            // A reply of up to 228 bytes is measured against the plain battery count; a longer one
            // against the bits of the installed mask. With a mask of 0101 two batteries are
            // needed, so one good bit gives not fully charged and two give OK.
            const unsigned int needed = cache.dwFixedStructureLength <= 228
                                            ? batteries
                                            : bitCount(static_cast<unsigned int>(cache.wInstalledBatteries));
            battery = charged < needed ? AC::ATTR_VALUE_BATTERY_STATUS_NOT_FULLY_CHARGED : AC::ATTR_VALUE_BATTERY_STATUS_OK;
        }
        // Must be published before step 13, where publishCacheSizeInfo grants transformation
        // memory on batteries only if this says OK.
        publishText(controller, AC::ATTR_NAME_BATTERY_STATUS, battery);
    }

    // 11.
    const bool splitCache = controller.hasAttributeAndIs(AC::ATTR_NAME_HAS_SPLITCACHE, AC::ATTR_VALUE_HAS_SPLITCACHE_TRUE);

    // 12. Module memory geometry.
    if (subsystemParameters.get() != nullptr && subsystemParameters->dwTotalStructureLength > 1256) {
        publishValue(controller, AC::ATTR_NAME_CACHE_MODULE_MEMORY_DATA_WIDTH,
                     Core::AttributeValue(static_cast<unsigned short>(subsystemParameters->wCacheModuleDataWidth)));
        // Each field needs its own length check: a length of 1258 covers the data width but not
        // yet the transfer rate.
        if (subsystemParameters->dwTotalStructureLength > 1258)
            publishValue(controller, AC::ATTR_NAME_CACHE_MODULE_MEMORY_TRANSFER_RATE,
                         Core::AttributeValue(static_cast<unsigned short>(subsystemParameters->wCacheModuleXferRate)));
    }

    // 13. Sizes.
    if (cachePath) {
        // Relies on the battery status of step 10 and on the attributes cleared in step 9.
        publishCacheSizeInfo(controller, cacheConfigStatus, identify, senseFeature, senseFeatureSupported, splitCache);
        publishText(controller, AC::ATTR_NAME_NO_BATTERY_WRITE_CACHE,
                bit(cache.bCacheConfigurationFlags, 1) ? AC::ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED
                                                        : AC::ATTR_VALUE_NO_BATTERY_WRITE_CACHE_DISABLED);
    } else {
        // Takes back the status of step 8, since it has no meaning off the cache path. The state
        // text stays.
        controller.Clear(AC::ATTR_NAME_CACHE_STATUS);
        if (splitCache)
            publishCacheSizeInfo(controller, cacheConfigStatus, identify, senseFeature, senseFeatureSupported, true);
        const unsigned int size = controller.getTransformationMemorySize();
        // Comes after publishCacheSizeInfo, which publishes the same two names, so these values
        // are the later ones. The size is in KiB and the first name counts 512-byte units, hence
        // the doubling. The 64-bit factor keeps 3000000000 from wrapping: it gives 6000000000.
        publishText(controller, AC::ATTR_NAME_TRANSFORMATION_CACHE_SIZE, std::to_string(2ull * size));
        publishText(controller, AC::ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB, std::to_string(size));
        publishBool(controller, {AC::ATTR_NAME_POWERLESS_TRANSFORMATION_SUPPORT, AC::ATTR_VALUE_POWERLESS_TRANSFORMATION_SUPPORT_TRUE, AC::ATTR_VALUE_POWERLESS_TRANSFORMATION_SUPPORT_FALSE},
                    controller.getPowerlessTransformSupport());
    }

    // 14. Read/write override.
    controller.Clear(AC::ATTR_NAME_CACHE_READ_OVERRIDDEN_KIB);
    // Both values are published only while the override is active, so they must vanish once it
    // ends.
    controller.Clear(AC::ATTR_NAME_CACHE_WRITE_OVERRIDDEN_KIB);
    publishBool(controller, {AC::ATTR_NAME_CACHE_READ_WRITE_OVERRIDDEN, AC::ATTR_VALUE_CACHE_READ_WRITE_OVERRIDDEN_TRUE, AC::ATTR_VALUE_CACHE_READ_WRITE_OVERRIDDEN_FALSE}, bit(status, 31));
    if (bit(status, 31)) {
        // MiB to KiB: 256 becomes 262144. Even 65535 gives 67107840, which fits an int.
        publishValue(controller, AC::ATTR_NAME_CACHE_READ_OVERRIDDEN_KIB,
                     Core::AttributeValue(static_cast<int>(cache.wOverriddenPostedReadMemoryMiB) * 1024));
        publishValue(controller, AC::ATTR_NAME_CACHE_WRITE_OVERRIDDEN_KIB,
                     Core::AttributeValue(static_cast<int>(cache.wOverriddenPostedWriteMemoryMiB) * 1024));
    }
}

}  // namespace Operations
