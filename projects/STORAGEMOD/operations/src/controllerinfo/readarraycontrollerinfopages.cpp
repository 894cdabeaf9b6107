// RAID, drive, background, miscellaneous and connectivity pages of the
// controller information read. A data byte at page offset k counts only when
// the page's wPageLength is at least k - 3; a flag beyond the page length is
// false. Without sense-feature pages the identify flag words answer, the
// even-more and extra words counting as 0 when their validity test fails.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"
#include "controllerfeaturenames.h"
#include "featurepagereader.h"
#include "globalcapabilitymask.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
using ControllerInfo::bit;
using ControllerInfo::featureByte;
using ControllerInfo::receive;
using ControllerInfo::receiveBool;

// Snapshot of the three identify flag words, taken once at the start of each identify fallback
// below. Because an invalid word reads as 0, a plain bit test on evenMore or extra answers false
// when the firmware doesn't supply that word. A negated test would answer true instead, so code
// that negates a bit of these two words has to check validity itself, as publishBackgroundInfo
// does for ldErase.
struct Flags {
    // Copied without a validity test, unlike the two words after it, so its bits count as they
    // stand, including where a caller negates one.
    unsigned int yetMore;
    unsigned int evenMore;
    unsigned int extra;
    explicit Flags(const ReadArrayControllerInfo::Identify& identify)
        : yetMore(identify->dwYetMoreControllerFlags),
          evenMore(ReadArrayControllerInfo::isEvenMoreControllerFlagsValid(identify)
                       ? static_cast<unsigned int>(identify->dwEvenMoreControllerFlags)
                       : 0u),
          extra(ReadArrayControllerInfo::isExtraControllerFlagsValid(identify)
                    ? static_cast<unsigned int>(identify->dwExtraControllerFlags)
                    : 0u)
    {
    }
};

// A page flag under the page-length rule: bit n of the byte at offset k.
bool flag(const FeaturePage& page, std::size_t k, unsigned int n) { return bit(page.covered(k), n); }

// Translates the one-byte default rate code of the connectivity page into the attribute's text
// value. Code 0 means no default is set, and codes 8 to 12 map to rising rates; for example 10
// gives the 6G value. The strings have static lifetime, so the returned pointer needs no release.
const char* rateLimitDefault(unsigned char code)
{
    switch (code) {
    case 0: return AC::ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_NOT_SET;
    case 8: return AC::ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_1G;
    case 9: return AC::ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_3G;
    case 10: return AC::ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_6G;
    case 11: return AC::ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_12G;
    case 12: return AC::ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_24G;
    // Codes 1 to 7 and those above 12 have no named rate. They give an empty string rather than a
    // null pointer, which matters because the caller builds a std::string directly from the
    // result.
    default: return "";
    }
}

}  // namespace

// Works in three steps: clear the attributes this method owns, work out each capability from
// either the RAID feature page or the identify data, then send the results to the controller.
// Outside Veldra mode only the clear-configuration attribute is sent again, so the clearing step
// is what keeps the others from surviving an earlier read. The controller's software RAID
// attribute must be set before this runs, since the identify path reads it.
void ReadArrayControllerInfo::publishRAIDSupport(Schema::ArrayController& controller, Identify const& identify,
                                                 SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    // The 17 attributes this method is responsible for. An attribute added to the publishing code
    // below belongs here too, or its old value stays on the controller when a later read doesn't
    // send it.
    static const char* const owned[] = {
        AC::ATTR_NAME_MPG_SUPPORTED, AC::ATTR_NAME_CLEAR_CONTROLLER_CONFIG_SUPPORTED,
        AC::ATTR_NAME_FIRMWARE_SUPPORTS_REORDER_COMMAND, AC::ATTR_NAME_SPLIT_MIRROR_SUPPORTED,
        AC::ATTR_NAME_ONLINE_SPLIT_MIRROR_SUPPORTED, AC::ATTR_NAME_OVERPROVISIONING_OPTIMIZATION_SUPPORTED,
        AC::ATTR_NAME_PARITY_RAID_SUPPORTED, AC::ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED,
        AC::ATTR_NAME_4K_RAID_SUPPORTED, AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED,
        AC::ATTR_NAME_ROAMING_SPARES_SUPPORTED, AC::ATTR_NAME_SPINDOWN_SPARES_SUPPORTED,
        AC::ATTR_NAME_IS_QELD_SUPPORTED, AC::ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED,
        AC::ATTR_NAME_RAID_50_SUPPORTED, AC::ATTR_NAME_RAID_60_SUPPORTED, AC::ATTR_NAME_NWAY_MIRRORING_SUPPORTED,
    };
    // Clearing comes before anything is computed or sent; done later, it would wipe the fresh
    // results.
    for (const char* name : owned)
        controller.Clear(name);

    // None of these has an initial value, so both branches below must assign all of them. A
    // capability that one source can't report is set to false explicitly there, as raid4k and
    // spindown are in the identify branch.
    bool mpg, clear, reorder, split, onlineSplit, overprovisioning, parity, degraded, raid4k, minStrip, roaming,
        spindown, qeld, raid50, raid60, nway;
    if (senseFeatureSupported) {
        // The two numbers select the page, here 0x02 with 1. The offsets used with this object
        // must come from RaidFeaturePage, because the flag tests compare them with the length of
        // this particular page.
        const FeaturePage page(senseFeature, true, 0x02, 1);
        mpg = flag(page, offsetof(RaidFeaturePage, bFlags), 0);
        clear = flag(page, offsetof(RaidFeaturePage, bFlags), 1);
        reorder = flag(page, offsetof(RaidFeaturePage, bFlags), 4);
        split = flag(page, offsetof(RaidFeaturePage, bFlags), 6);
        onlineSplit = flag(page, offsetof(RaidFeaturePage, bFlags), 7);
        overprovisioning = flag(page, offsetof(RaidFeaturePage, bFlags2), 2);
        // One page bit answers both questions, so parity RAID and degraded performance
        // optimization always agree here, as they do in the identify branch.
        parity = degraded = flag(page, offsetof(RaidFeaturePage, bFlags2), 4);
        raid4k = flag(page, offsetof(RaidFeaturePage, bFlags2), 5);
        minStrip = flag(page, offsetof(RaidFeaturePage, bFlags2), 6);
        roaming = flag(page, offsetof(RaidFeaturePage, bFlagsForSpares), 0);
        spindown = flag(page, offsetof(RaidFeaturePage, bFlagsForSpares), 3);
        // The RAID levels are bits of a single 32-bit map rather than of the flag bytes. When the
        // page doesn't reach the map, 0 stands in and all four levels below become false.
        const std::size_t levelsAt = offsetof(RaidFeaturePage, dwRAIDLevelSupportBitmap);
        const unsigned int levels = page.covers(levelsAt) ? page.dword(levelsAt) : 0u;
        // Worked example: a map of 0x190 has bits 4, 7 and 8 set, so qeld, raid50 and raid60 are
        // true, while nway, which needs bit 10 (0x400), is false.
        qeld = bit(levels, 4);
        raid50 = bit(levels, 7);
        raid60 = bit(levels, 8);
        nway = bit(levels, 10);
    } else {
        // Fallback for controllers without sense-feature pages. The same capabilities are
        // scattered over the three flag words, the feature bytes and one dedicated RAID 6 field,
        // so bit numbers here have no relation to those in the page branch.
        const Flags f(identify);
        // Read from the controller rather than from the identify data, so the result depends on
        // that attribute having been published earlier.
        const bool softwareRAID = controller.hasAttributeAndIsTrue(AC::ATTR_NAME_IS_SOFTWARE_RAID);
        mpg = bit(f.yetMore, 4);
        clear = bit(f.extra, 3);
        reorder = bit(f.yetMore, 2);
        // Both split mirror flags are forced to false for software RAID, whatever the identify
        // bits say. The page branch applies no such override.
        split = bit(featureByte(identify, 0), 6) && !softwareRAID;
        onlineSplit = bit(featureByte(identify, 4), 6) && !softwareRAID;
        overprovisioning = bit(f.extra, 2);
        // Inverted sense: a set bit 0 means parity RAID is not available. With yetMore at 0x01
        // both values are false, with 0x00 both are true.
        parity = degraded = !bit(f.yetMore, 0);
        // The identify data is not consulted for this one or for spindown below; both are reported
        // as unsupported on this path.
        raid4k = false;
        minStrip = bit(f.extra, 24);
        roaming = bit(f.evenMore, 18);
        spindown = false;
        // This field is a code, not a set of bits, so it is compared with a range that includes
        // both ends: 0xC0 and 0xC9 give true, 0xBF and 0xCA give false.
        const unsigned char raid6 = identify->bRAID6Support;
        qeld = raid6 >= 0xC0 && raid6 <= 0xC9;
        raid50 = bit(featureByte(identify, 1), 2);
        raid60 = bit(featureByte(identify, 1), 4);
        nway = bit(featureByte(identify, 5), 0);
    }

    // Outside this mode the 16 attributes in this block stay as the clearing loop left them, which
    // is different from being reported as false. Each call passes the attribute name, its true
    // value and its false value, then the computed flag; the three constants must belong to the
    // same attribute.
    if (controller.isVeldraMode()) {
        receiveBool(controller, {AC::ATTR_NAME_OVERPROVISIONING_OPTIMIZATION_SUPPORTED, AC::ATTR_VALUE_OVERPROVISIONING_OPTIMIZATION_SUPPORTED_TRUE, AC::ATTR_VALUE_OVERPROVISIONING_OPTIMIZATION_SUPPORTED_FALSE}, overprovisioning);
        receiveBool(controller, {AC::ATTR_NAME_ROAMING_SPARES_SUPPORTED, AC::ATTR_VALUE_ROAMING_SPARES_SUPPORTED_TRUE, AC::ATTR_VALUE_ROAMING_SPARES_SUPPORTED_FALSE}, roaming);
        receiveBool(controller, {AC::ATTR_NAME_SPINDOWN_SPARES_SUPPORTED, AC::ATTR_VALUE_SPINDOWN_SPARES_SUPPORTED_TRUE, AC::ATTR_VALUE_SPINDOWN_SPARES_SUPPORTED_FALSE}, spindown);
        receiveBool(controller, {AC::ATTR_NAME_FIRMWARE_SUPPORTS_REORDER_COMMAND, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_REORDER_COMMAND_TRUE, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_REORDER_COMMAND_FALSE}, reorder);
        receiveBool(controller, {AC::ATTR_NAME_MPG_SUPPORTED, AC::ATTR_VALUE_MPG_SUPPORTED_TRUE, AC::ATTR_VALUE_MPG_SUPPORTED_FALSE}, mpg);
        receiveBool(controller, {AC::ATTR_NAME_PARITY_RAID_SUPPORTED, AC::ATTR_VALUE_PARITY_RAID_SUPPORTED_TRUE, AC::ATTR_VALUE_PARITY_RAID_SUPPORTED_FALSE}, parity);
        receiveBool(controller, {AC::ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED, AC::ATTR_VALUE_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED_TRUE, AC::ATTR_VALUE_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED_FALSE}, degraded);
        receiveBool(controller, {AC::ATTR_NAME_NWAY_MIRRORING_SUPPORTED, AC::ATTR_VALUE_NWAY_MIRRORING_SUPPORTED_TRUE, AC::ATTR_VALUE_NWAY_MIRRORING_SUPPORTED_FALSE}, nway);
        receiveBool(controller, {AC::ATTR_NAME_SPLIT_MIRROR_SUPPORTED, AC::ATTR_VALUE_SPLIT_MIRROR_SUPPORTED_TRUE, AC::ATTR_VALUE_SPLIT_MIRROR_SUPPORTED_FALSE}, split);
        receiveBool(controller, {AC::ATTR_NAME_ONLINE_SPLIT_MIRROR_SUPPORTED, AC::ATTR_VALUE_ONLINE_SPLIT_MIRROR_SUPPORTED_TRUE, AC::ATTR_VALUE_ONLINE_SPLIT_MIRROR_SUPPORTED_FALSE}, onlineSplit);
        receiveBool(controller, {AC::ATTR_NAME_IS_QELD_SUPPORTED, AC::ATTR_VALUE_IS_QELD_SUPPORTED_TRUE, AC::ATTR_VALUE_IS_QELD_SUPPORTED_FALSE}, qeld);
        // There is no separate flag for the inconsistency repair policy: it follows qeld, so the
        // two attributes carry the same answer on both paths.
        receiveBool(controller, {AC::ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED, AC::ATTR_VALUE_INCONSISTENCY_REPAIR_POLICY_SUPPORTED_TRUE, AC::ATTR_VALUE_INCONSISTENCY_REPAIR_POLICY_SUPPORTED_FALSE}, qeld);
        receiveBool(controller, {AC::ATTR_NAME_RAID_50_SUPPORTED, AC::ATTR_VALUE_RAID_50_SUPPORTED_TRUE, AC::ATTR_VALUE_RAID_50_SUPPORTED_FALSE}, raid50);
        receiveBool(controller, {AC::ATTR_NAME_RAID_60_SUPPORTED, AC::ATTR_VALUE_RAID_60_SUPPORTED_TRUE, AC::ATTR_VALUE_RAID_60_SUPPORTED_FALSE}, raid60);
        receiveBool(controller, {AC::ATTR_NAME_4K_RAID_SUPPORTED, AC::ATTR_VALUE_4K_RAID_SUPPORTED_TRUE, AC::ATTR_VALUE_4K_RAID_SUPPORTED_FALSE}, raid4k);
        receiveBool(controller, {AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED, AC::ATTR_VALUE_MIN_STRIP_SIZE_SUPPORTED_TRUE, AC::ATTR_VALUE_MIN_STRIP_SIZE_SUPPORTED_FALSE}, minStrip);
    }
    // Sent in every mode, which is why it stands outside the block above.
    receiveBool(controller, {AC::ATTR_NAME_CLEAR_CONTROLLER_CONFIG_SUPPORTED, AC::ATTR_VALUE_CLEAR_CONTROLLER_CONFIG_SUPPORTED_TRUE, AC::ATTR_VALUE_CLEAR_CONTROLLER_CONFIG_SUPPORTED_FALSE}, clear);
}

// Collects the connectivity flags from page 0x05 or from the identify data and sends them all,
// whether or not the controller is in Veldra mode. Nothing is cleared first. The two rate limit
// details are sent only when the limit is supported, so otherwise this method leaves any values
// already on the controller untouched.
void ReadArrayControllerInfo::publishControllerConnectivityInfo(Schema::ArrayController& controller,
                                                                Identify const& identify,
                                                                SenseFeature const& senseFeature,
                                                                bool senseFeatureSupported)
{
    // Only rateLimit and bootConnector start as false, because the identify branch doesn't assign
    // them. The other seven have no initial value and must be set in both branches.
    bool dualSupported, dualEnabled, multiPath, zoning, longConnector, rightPhys, longBox, rateLimit = false,
                                                                                             bootConnector = false;
    // These zeros are placeholders that are not published: both bytes are sent only under
    // rateLimit, and the one branch that can set rateLimit fills them in at the same time.
    unsigned char rateDefault = 0, rateBitmap = 0;
    if (senseFeatureSupported) {
        const FeaturePage page(senseFeature, true, 0x05, 1);
        // The page has a single bit for dual domain and multipath, so supported, enabled and
        // multipath are all equal on this path. The identify branch takes them from three separate
        // bits, where a controller can support dual domain without having it enabled.
        dualSupported = dualEnabled = multiPath = flag(page, offsetof(ConnectivityFeaturePage, bFlags), 0);
        zoning = flag(page, offsetof(ConnectivityFeaturePage, bFlags), 1);
        longConnector = flag(page, offsetof(ConnectivityFeaturePage, bFlags), 3);
        rightPhys = flag(page, offsetof(ConnectivityFeaturePage, bFlags), 4);
        longBox = flag(page, offsetof(ConnectivityFeaturePage, bFlags2), 0);
        rateLimit = flag(page, offsetof(ConnectivityFeaturePage, bFlags2), 1);
        bootConnector = flag(page, offsetof(ConnectivityFeaturePage, bFlags2), 4);
        if (rateLimit) {
            // Read whenever the rate limit is reported, without a further
            // length test (inside the buffer only).
            rateDefault = page.byte(offsetof(ConnectivityFeaturePage, bHighRateLimitDefault));
            // Kept as the raw byte and published as a number further down, without decoding its
            // bits; a byte of 0x0C is sent as 12.
            rateBitmap = page.byte(offsetof(ConnectivityFeaturePage, bSupportedHighRateBitmap));
        }
    } else {
        // No rate limit or boot connector is read from the identify data, so on this path both are
        // published as false through their initial values.
        const Flags f(identify);
        dualSupported = bit(featureByte(identify, 1), 6);
        dualEnabled = bit(featureByte(identify, 1), 7);
        multiPath = bit(f.yetMore, 17);
        zoning = bit(f.yetMore, 19);
        longConnector = bit(f.extra, 15);
        rightPhys = bit(f.extra, 4);
        longBox = bit(f.extra, 25);
    }
    receiveBool(controller, {AC::ATTR_NAME_DUAL_DOMAIN_SUPPORTED, AC::ATTR_VALUE_DUAL_DOMAIN_SUPPORTED_TRUE, AC::ATTR_VALUE_DUAL_DOMAIN_SUPPORTED_FALSE}, dualSupported);
    receiveBool(controller, {AC::ATTR_NAME_DUAL_DOMAIN_ENABLED, AC::ATTR_VALUE_DUAL_DOMAIN_ENABLED_TRUE, AC::ATTR_VALUE_DUAL_DOMAIN_ENABLED_FALSE}, dualEnabled);
    receiveBool(controller, {AC::ATTR_NAME_MULTI_PATH_SUPPORTED, AC::ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE, AC::ATTR_VALUE_MULTI_PATH_SUPPORTED_FALSE}, multiPath);
    receiveBool(controller, {AC::ATTR_NAME_ZONING_ENABLED, AC::ATTR_VALUE_ZONING_ENABLED_TRUE, AC::ATTR_VALUE_ZONING_ENABLED_FALSE}, zoning);
    receiveBool(controller, {AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED, AC::ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE, AC::ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_FALSE}, longConnector);
    receiveBool(controller, {AC::ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED, AC::ATTR_VALUE_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED_TRUE, AC::ATTR_VALUE_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED_FALSE}, rightPhys);
    receiveBool(controller, {AC::ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED, AC::ATTR_VALUE_LONG_BOX_CONNECTOR_NAME_SUPPORTED_TRUE, AC::ATTR_VALUE_LONG_BOX_CONNECTOR_NAME_SUPPORTED_FALSE}, longBox);
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED_TRUE, AC::ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED_FALSE}, rateLimit);
    // Keeps the default and the bitmap tied to a supported limit. A controller that lacks the
    // feature gets only the false flag above, not a misleading default rate or a bitmap of 0.
    if (rateLimit) {
        // An unlisted code still sends this attribute, with empty text. The std::string is built
        // so that the attribute value holds text of its own type rather than a bare pointer.
        receive(controller, AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_DEFAULT,
                Core::AttributeValue(std::string(rateLimitDefault(rateDefault))));
        receive(controller, AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_BITMAP,
                Core::AttributeValue(static_cast<unsigned int>(rateBitmap)));
    }
    receiveBool(controller, {AC::ATTR_NAME_BOOT_CONNECTOR_SUPPORTED, AC::ATTR_VALUE_BOOT_CONNECTOR_SUPPORTED_TRUE, AC::ATTR_VALUE_BOOT_CONNECTOR_SUPPORTED_FALSE}, bootConnector);
}

// Has three outcomes. A found page 0x06 answers every drive attribute and returns early. A missing
// page sends only the last three attributes, as false. Without sense-feature support, five
// attributes come from the identify data and the same last three follow as false. Attributes that
// a path doesn't send are left as they were, since nothing is cleared here.
void ReadArrayControllerInfo::publishPhysicalDriveInfo(Schema::ArrayController& controller, Identify const& identify,
                                                       SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    // Drive and carrier authentication is reported only for this OEM ID, on both paths. The ID
    // attribute therefore has to be on the controller before this method runs.
    const bool qvn = controller.hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_OEM_ID, AC::ATTR_VALUE_CONTROLLER_OEM_ID_QVN);
    if (senseFeatureSupported) {
        const FeaturePage page(senseFeature, true, 0x06, 1);
        // Separates a missing page from a short one. With a short page the flag bytes beyond its
        // length count as 0, so their attributes are still sent as false; with no page at all,
        // most of them are not sent.
        if (page.found()) {
            const unsigned char flags1 = page.covered(offsetof(DriveFeaturePage, bFlags1));
            const unsigned char flags2 = page.covered(offsetof(DriveFeaturePage, bFlags2));
            const unsigned char flags3 = page.covered(offsetof(DriveFeaturePage, bFlags3));
            receiveBool(controller, {AC::ATTR_NAME_NCQ_SUPPORTED, AC::ATTR_VALUE_NCQ_SUPPORTED_TRUE, AC::ATTR_VALUE_NCQ_SUPPORTED_FALSE}, bit(flags1, 0));
            receiveBool(controller, {AC::ATTR_NAME_GASGAUGE_SUPPORTED, AC::ATTR_VALUE_GASGAUGE_SUPPORTED_TRUE, AC::ATTR_VALUE_GASGAUGE_SUPPORTED_FALSE}, bit(flags1, 1));
            receiveBool(controller, {AC::ATTR_NAME_HBA_MODE_LED_SUPPORT, AC::ATTR_VALUE_HBA_MODE_LED_SUPPORT_TRUE, AC::ATTR_VALUE_HBA_MODE_LED_SUPPORT_FALSE}, bit(flags2, 0));
            receiveBool(controller, {AC::ATTR_NAME_SED_INFO_SUPPORTED, AC::ATTR_VALUE_SED_INFO_SUPPORTED_TRUE, AC::ATTR_VALUE_SED_INFO_SUPPORTED_FALSE}, bit(flags2, 4));
            receiveBool(controller, {AC::ATTR_NAME_SED_REFRESH_SECURITY_STATUS_SUPPORTED, AC::ATTR_VALUE_SED_REFRESH_SECURITY_STATUS_SUPPORTED_TRUE, AC::ATTR_VALUE_SED_REFRESH_SECURITY_STATUS_SUPPORTED_FALSE}, bit(flags2, 5));
            // Needs both the firmware's bit and the OEM match, so a set bit on another OEM's
            // controller is still published as false.
            receiveBool(controller, {AC::ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT, AC::ATTR_VALUE_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT_TRUE, AC::ATTR_VALUE_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT_FALSE}, bit(flags3, 0) && qvn);
            receiveBool(controller, {AC::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED, AC::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE, AC::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_FALSE}, bit(flags1, 3));
            receiveBool(controller, {AC::ATTR_NAME_EXTENDED_DRIVE_DATA_SUPPORTED, AC::ATTR_VALUE_EXTENDED_DRIVE_DATA_SUPPORTED_TRUE, AC::ATTR_VALUE_EXTENDED_DRIVE_DATA_SUPPORTED_FALSE}, bit(flags2, 7));
            receiveBool(controller, {AC::ATTR_NAME_DWC_UNCHANGED_SUPPORTED, AC::ATTR_VALUE_DWC_UNCHANGED_SUPPORTED_TRUE, AC::ATTR_VALUE_DWC_UNCHANGED_SUPPORTED_FALSE}, bit(flags3, 1));
            receiveBool(controller, {AC::ATTR_NAME_NVME_LOGPAGES_SUPPORTED, AC::ATTR_VALUE_NVME_LOGPAGES_SUPPORTED_TRUE, AC::ATTR_VALUE_NVME_LOGPAGES_SUPPORTED_FALSE}, bit(flags3, 2));
            receiveBool(controller, {AC::ATTR_NAME_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT, AC::ATTR_VALUE_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT_TRUE, AC::ATTR_VALUE_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT_FALSE}, bit(flags2, 2));
            receiveBool(controller, {AC::ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT, AC::ATTR_VALUE_DRIVE_WRITE_CACHE_POLICY_SUPPORT_TRUE, AC::ATTR_VALUE_DRIVE_WRITE_CACHE_POLICY_SUPPORT_FALSE}, bit(flags2, 3));
            receiveBool(controller, {AC::ATTR_NAME_DRIVE_LONG_PRODUCT_ID_SUPPORT, AC::ATTR_VALUE_DRIVE_LONG_PRODUCT_ID_SUPPORT_TRUE, AC::ATTR_VALUE_DRIVE_LONG_PRODUCT_ID_SUPPORT_FALSE}, bit(flags2, 6));
            // Leaving here is essential: the three calls at the end of the method would otherwise
            // overwrite the answers just taken from flags2 with false.
            return;
        }
    } else {
        // The security, extended data, cache-unchanged and NVMe log page attributes of the page
        // branch have no counterpart here, so this path doesn't send them at all.
        const Flags f(identify);
        receiveBool(controller, {AC::ATTR_NAME_NCQ_SUPPORTED, AC::ATTR_VALUE_NCQ_SUPPORTED_TRUE, AC::ATTR_VALUE_NCQ_SUPPORTED_FALSE}, bit(f.yetMore, 9));
        receiveBool(controller, {AC::ATTR_NAME_GASGAUGE_SUPPORTED, AC::ATTR_VALUE_GASGAUGE_SUPPORTED_TRUE, AC::ATTR_VALUE_GASGAUGE_SUPPORTED_FALSE}, bit(f.evenMore, 12));
        receiveBool(controller, {AC::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED, AC::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE, AC::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_FALSE}, bit(f.evenMore, 9));
        receiveBool(controller, {AC::ATTR_NAME_HBA_MODE_LED_SUPPORT, AC::ATTR_VALUE_HBA_MODE_LED_SUPPORT_TRUE, AC::ATTR_VALUE_HBA_MODE_LED_SUPPORT_FALSE}, bit(f.extra, 19));
        receiveBool(controller, {AC::ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT, AC::ATTR_VALUE_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT_TRUE, AC::ATTR_VALUE_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT_FALSE}, bit(f.evenMore, 14) && qvn);
    }
    // Reached without sense-feature support and also when the drive page wasn't found. In both
    // cases there is no source for these three attributes, and they are reported as false rather
    // than left unset.
    receiveBool(controller, {AC::ATTR_NAME_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT, AC::ATTR_VALUE_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT_TRUE, AC::ATTR_VALUE_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT_FALSE}, false);
    receiveBool(controller, {AC::ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT, AC::ATTR_VALUE_DRIVE_WRITE_CACHE_POLICY_SUPPORT_TRUE, AC::ATTR_VALUE_DRIVE_WRITE_CACHE_POLICY_SUPPORT_FALSE}, false);
    receiveBool(controller, {AC::ATTR_NAME_DRIVE_LONG_PRODUCT_ID_SUPPORT, AC::ATTR_VALUE_DRIVE_LONG_PRODUCT_ID_SUPPORT_TRUE, AC::ATTR_VALUE_DRIVE_LONG_PRODUCT_ID_SUPPORT_FALSE}, false);
}

// Reads background task capabilities from page 0x04, 1 or the identify data, then erase and
// sanitize details from a second page, 0x04, 2. Sensor support is sent in any mode, and the rest
// of the first group mainly in Veldra mode. The second page also sends the overall sanitize and
// drive erase flags itself, so those two reach the controller outside Veldra mode when that page
// exists.
void ReadArrayControllerInfo::publishBackgroundInfo(Schema::ArrayController& controller, Identify const& identify,
                                                    SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    // A program-wide switch combined with the firmware's own sanitize bit on both paths. When it
    // is off, the overall sanitize attribute is false even if the firmware reports support.
    const bool sanitizeSwitch = Interface::StorageMod::GlobalCapabilityMaskClass::m_SanitizeSupport;
    // Only scanDate has an initial value, because the identify branch has no source for it. The
    // remaining flags must be assigned in both branches.
    bool rpi, enhancedRpi, sanitize, rebuildMode, ldErase, rapidRebuild, rollback, driveErase, sensor, allRaidBase,
        scanDate = false;
    if (senseFeatureSupported) {
        const FeaturePage page(senseFeature, true, 0x04, 1);
        // The page doesn't distinguish plain from enhanced rapid parity initialization, so one bit
        // sets both. The identify branch has a bit for each.
        rpi = enhancedRpi = flag(page, offsetof(BackgroundFeaturePage, bFlags1), 1);
        sanitize = flag(page, offsetof(BackgroundFeaturePage, bFlags1), 2) && sanitizeSwitch;
        rebuildMode = flag(page, offsetof(BackgroundFeaturePage, bFlags1), 3);
        ldErase = flag(page, offsetof(BackgroundFeaturePage, bFlags1), 4);
        rapidRebuild = flag(page, offsetof(BackgroundFeaturePage, bFlags1), 5);
        rollback = flag(page, offsetof(BackgroundFeaturePage, bFlags1), 6);
        driveErase = flag(page, offsetof(BackgroundFeaturePage, bFlags1), 7);
        sensor = flag(page, offsetof(BackgroundFeaturePage, bMonitoringFlags), 1);
        // The flag has its own bit only in pages long enough to hold bFlags2; shorter pages fall
        // back to the rapid parity bit. The length has to be tested explicitly, since an absent
        // byte and a cleared bit would both look like 0. With bFlags1 at 0x02, a page without
        // bFlags2 gives true, but a page whose bFlags2 is 0x00 gives false.
        if (page.covers(offsetof(BackgroundFeaturePage, bFlags2)))
            allRaidBase = bit(page.byte(offsetof(BackgroundFeaturePage, bFlags2)), 0);
        else
            allRaidBase = flag(page, offsetof(BackgroundFeaturePage, bFlags1), 1);
        scanDate = flag(page, offsetof(BackgroundFeaturePage, bFlags2), 1);
    } else {
        const Flags f(identify);
        rpi = bit(f.evenMore, 16);
        enhancedRpi = bit(f.evenMore, 23);
        sanitize = bit(f.extra, 11) && sanitizeSwitch;
        rebuildMode = bit(f.extra, 10);
        // Here a set bit means that logical drive erase is not available. Since an invalid extra
        // word is held as 0, the negated bit alone would turn missing data into true, so the
        // validity test is needed. A valid word of 0x00 gives true, a valid 0x40 gives false and
        // an invalid word gives false.
        ldErase = isExtraControllerFlagsValid(identify) && !bit(f.extra, 6);
        rapidRebuild = bit(f.evenMore, 29);
        rollback = bit(f.evenMore, 22);
        driveErase = bit(featureByte(identify, 0), 0);
        sensor = bit(f.extra, 17);
        allRaidBase = bit(f.extra, 18);
    }
    // Whichever source supplied the base flag, it counts only on controllers with this OEM ID, so
    // that attribute must have been published beforehand. The result is sent only in Veldra mode.
    const bool allRaidRpi =
        allRaidBase && controller.hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_OEM_ID, AC::ATTR_VALUE_CONTROLLER_OEM_ID_CISCO);

    if (senseFeatureSupported) {
        // A separate page with its own length, so its fields must be tested against erase and not
        // against the page read above. If it isn't found, none of the attributes in this block are
        // sent.
        const FeaturePage erase(senseFeature, true, 0x04, 2);
        if (erase.found()) {
            // This and the next call don't depend on Veldra mode. In that mode both attributes are
            // sent again below from the same variables, so the repeat can't change the answer.
            receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_TRUE, AC::ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_FALSE}, sanitize);
            receiveBool(controller, {AC::ATTR_NAME_DRIVE_ERASE_SUPPORTED, AC::ATTR_VALUE_DRIVE_ERASE_SUPPORTED_TRUE, AC::ATTR_VALUE_DRIVE_ERASE_SUPPORTED_FALSE}, driveErase);
            const unsigned int length = erase.length();
            // The length thresholds 1, 2 and 3 used here are what the page-length rule gives for
            // data bytes at offsets 4, 5 and 6. Each group is sent only if its byte is present: a
            // length of 1 sends the three drive erase modes but no sanitize modes. Inside the
            // group, bits 0, 1 and 2 stand for RAID, HBA and mixed mode.
            if (length >= 1) {
                const unsigned char write = erase.byte(offsetof(EraseFeaturePage, bWriteEraseSupport));
                receiveBool(controller, {AC::ATTR_NAME_DRIVE_ERASE_ON_RAID, AC::ATTR_VALUE_DRIVE_ERASE_ON_RAID_TRUE, AC::ATTR_VALUE_DRIVE_ERASE_ON_RAID_FALSE}, bit(write, 0));
                receiveBool(controller, {AC::ATTR_NAME_DRIVE_ERASE_ON_HBA, AC::ATTR_VALUE_DRIVE_ERASE_ON_HBA_TRUE, AC::ATTR_VALUE_DRIVE_ERASE_ON_HBA_FALSE}, bit(write, 1));
                receiveBool(controller, {AC::ATTR_NAME_DRIVE_ERASE_ON_MIXED, AC::ATTR_VALUE_DRIVE_ERASE_ON_MIXED_TRUE, AC::ATTR_VALUE_DRIVE_ERASE_ON_MIXED_FALSE}, bit(write, 2));
            }
            // Same bit order as the byte before it. These bits are published as read; the
            // program-wide sanitize switch is not applied to them.
            if (length >= 2) {
                const unsigned char sanitizeErase = erase.byte(offsetof(EraseFeaturePage, bSanitizeEraseSupport));
                receiveBool(controller, {AC::ATTR_NAME_SANITIZE_ON_RAID, AC::ATTR_VALUE_SANITIZE_ON_RAID_TRUE, AC::ATTR_VALUE_SANITIZE_ON_RAID_FALSE}, bit(sanitizeErase, 0));
                receiveBool(controller, {AC::ATTR_NAME_SANITIZE_ON_HBA, AC::ATTR_VALUE_SANITIZE_ON_HBA_TRUE, AC::ATTR_VALUE_SANITIZE_ON_HBA_FALSE}, bit(sanitizeErase, 1));
                receiveBool(controller, {AC::ATTR_NAME_SANITIZE_ON_MIXED, AC::ATTR_VALUE_SANITIZE_ON_MIXED_TRUE, AC::ATTR_VALUE_SANITIZE_ON_MIXED_FALSE}, bit(sanitizeErase, 2));
            }
            // Freeze in bit 0, antifreeze in bit 1 of the lock byte.
            const unsigned char lock = length >= 3 ? erase.byte(offsetof(EraseFeaturePage, bSanitizeLockSupport)) : 0;
            // Unlike the two groups above, the lock attributes are sent whenever the page is
            // found. A page shorter than 3 leaves lock at 0, which reports both as false.
            receiveBool(controller, {AC::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED, AC::ATTR_VALUE_SANITIZE_LOCK_FREEZE_SUPPORTED_TRUE, AC::ATTR_VALUE_SANITIZE_LOCK_FREEZE_SUPPORTED_FALSE}, bit(lock, 0));
            receiveBool(controller, {AC::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED, AC::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED_TRUE, AC::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED_FALSE}, bit(lock, 1));
        }
    } else {
        // Fixed answers for controllers without sense-feature pages: drive erase is given as
        // possible in RAID mode only. They don't depend on driveErase, and no sanitize mode or
        // lock attribute is sent on this path.
        receiveBool(controller, {AC::ATTR_NAME_DRIVE_ERASE_ON_RAID, AC::ATTR_VALUE_DRIVE_ERASE_ON_RAID_TRUE, AC::ATTR_VALUE_DRIVE_ERASE_ON_RAID_FALSE}, true);
        receiveBool(controller, {AC::ATTR_NAME_DRIVE_ERASE_ON_HBA, AC::ATTR_VALUE_DRIVE_ERASE_ON_HBA_TRUE, AC::ATTR_VALUE_DRIVE_ERASE_ON_HBA_FALSE}, false);
        receiveBool(controller, {AC::ATTR_NAME_DRIVE_ERASE_ON_MIXED, AC::ATTR_VALUE_DRIVE_ERASE_ON_MIXED_TRUE, AC::ATTR_VALUE_DRIVE_ERASE_ON_MIXED_FALSE}, false);
    }

    receiveBool(controller, {AC::ATTR_NAME_BMIC_SENSOR_SUPPORTED, AC::ATTR_VALUE_BMIC_SENSOR_SUPPORTED_TRUE, AC::ATTR_VALUE_BMIC_SENSOR_SUPPORTED_FALSE}, sensor);

    // Outside this mode these values are computed but not sent from here, and since this method
    // clears nothing, whatever the controller already holds for them stays.
    if (controller.isVeldraMode()) {
        receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_TRUE, AC::ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_FALSE}, sanitize);
        receiveBool(controller, {AC::ATTR_NAME_LOGICAL_DRIVE_ERASE_SUPPORTED, AC::ATTR_VALUE_LOGICAL_DRIVE_ERASE_SUPPORTED_TRUE, AC::ATTR_VALUE_LOGICAL_DRIVE_ERASE_SUPPORTED_FALSE}, ldErase);
        receiveBool(controller, {AC::ATTR_NAME_MODIFY_REBUILD_MODE_SUPPORTED, AC::ATTR_VALUE_MODIFY_REBUILD_MODE_SUPPORTED_TRUE, AC::ATTR_VALUE_MODIFY_REBUILD_MODE_SUPPORTED_FALSE}, rebuildMode);
        receiveBool(controller, {AC::ATTR_NAME_IS_ROLLBACK_SUPPORTED, AC::ATTR_VALUE_IS_ROLLBACK_SUPPORTED_TRUE, AC::ATTR_VALUE_IS_ROLLBACK_SUPPORTED_FALSE}, rollback);
        receiveBool(controller, {AC::ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED, AC::ATTR_VALUE_RAPID_PARITY_INITIALIZATION_SUPPORTED_TRUE, AC::ATTR_VALUE_RAPID_PARITY_INITIALIZATION_SUPPORTED_FALSE}, rpi);
        receiveBool(controller, {AC::ATTR_NAME_ENHANCED_RPI_SUPPORTED, AC::ATTR_VALUE_ENHANCED_RPI_SUPPORTED_TRUE, AC::ATTR_VALUE_ENHANCED_RPI_SUPPORTED_FALSE}, enhancedRpi);
        receiveBool(controller, {AC::ATTR_NAME_RAPID_REBUILD_SUPPORTED, AC::ATTR_VALUE_RAPID_REBUILD_SUPPORTED_TRUE, AC::ATTR_VALUE_RAPID_REBUILD_SUPPORTED_FALSE}, rapidRebuild);
        receiveBool(controller, {AC::ATTR_NAME_ALL_RAID_RPI_SUPPORTED, AC::ATTR_VALUE_ALL_RAID_RPI_SUPPORTED_TRUE, AC::ATTR_VALUE_ALL_RAID_RPI_SUPPORTED_FALSE}, allRaidRpi);
        receiveBool(controller, {AC::ATTR_NAME_DRIVE_ERASE_SUPPORTED, AC::ATTR_VALUE_DRIVE_ERASE_SUPPORTED_TRUE, AC::ATTR_VALUE_DRIVE_ERASE_SUPPORTED_FALSE}, driveErase);
        receiveBool(controller, {AC::ATTR_NAME_SURFACE_SCAN_DATE_TIME_COMPLETION_SUPPORTED, AC::ATTR_VALUE_SURFACE_SCAN_DATE_TIME_COMPLETION_SUPPORTED_TRUE, AC::ATTR_VALUE_SURFACE_SCAN_DATE_TIME_COMPLETION_SUPPORTED_FALSE}, scanDate);
    }
}

// Gathers the remaining controller flags from page 0x0C or the identify data. Three publishing
// rules apply afterwards: the signed firmware attribute needs sense-feature support, the
// virtualization-style LUN and event notification group needs Veldra mode, and everything else is
// sent in all cases. On the identify path the newer features are therefore published as false, not
// omitted.
void ReadArrayControllerInfo::publishControllerMiscInfo(Schema::ArrayController& controller, Identify const& identify,
                                                        SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    // The initial value belongs to signedFirmware alone; the other names in this declaration,
    // dcache and icache included, start without one and must be assigned in both branches.
    bool diagnostic, inconsistency, vod, vodEnabled, ace, aceEnabled, moveLun, lunProfiling, signedFirmware = false,
                                                                                                 dcache, icache;
    // These ten are read only from the page. Their initial false is what gets published when the
    // controller has no sense-feature support, so it must stay.
    bool clearNvram = false, familyId = false, missingDrives = false, flashOnce = false, debugToken = false,
         eventLog = false, eventLogPolicy = false, ubmCaps = false, ubmChunking = false, hardwareSecurity = false;
    if (senseFeatureSupported) {
        const FeaturePage page(senseFeature, true, 0x0C, 1);
        diagnostic = flag(page, offsetof(MiscFeaturePage, bFlags1), 0);
        inconsistency = flag(page, offsetof(MiscFeaturePage, bFlags1), 4);
        // The page has one bit each for vod and ace, so supported and enabled can't differ on this
        // path. The identify branch reads a separate bit for each of the four.
        vod = vodEnabled = flag(page, offsetof(MiscFeaturePage, bFlags2), 0);
        ace = aceEnabled = flag(page, offsetof(MiscFeaturePage, bFlags2), 1);
        moveLun = flag(page, offsetof(MiscFeaturePage, bFlags2), 3);
        lunProfiling = flag(page, offsetof(MiscFeaturePage, bFlags2), 4);
        signedFirmware = flag(page, offsetof(MiscFeaturePage, bFlags2), 5);
        dcache = flag(page, offsetof(MiscFeaturePage, bFlags2), 6);
        icache = flag(page, offsetof(MiscFeaturePage, bFlags2), 7);
        clearNvram = flag(page, offsetof(MiscFeaturePage, bFlags3), 0);
        familyId = flag(page, offsetof(MiscFeaturePage, bFlags3), 1);
        missingDrives = flag(page, offsetof(MiscFeaturePage, bFlags3), 2);
        flashOnce = flag(page, offsetof(MiscFeaturePage, bFlags3), 6);
        debugToken = flag(page, offsetof(MiscFeaturePage, bFlags3), 7);
        eventLog = flag(page, offsetof(MiscFeaturePage, bFlags4), 0);
        eventLogPolicy = flag(page, offsetof(MiscFeaturePage, bFlags4), 7);
        ubmCaps = flag(page, offsetof(MiscFeaturePage, bFlags5), 0);
        ubmChunking = flag(page, offsetof(MiscFeaturePage, bFlags5), 1);
        hardwareSecurity = flag(page, offsetof(MiscFeaturePage, bFlags5), 2);
    } else {
        const Flags f(identify);
        // Matched by controller name, so the name attribute must already be set. For this model
        // vod is reported as both supported and enabled regardless of the identify bits; ace gets
        // no such treatment.
        const bool model313 =
            controller.hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_NAME, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_313);
        const unsigned char byte0 = featureByte(identify, 0);
        const unsigned char byte4 = featureByte(identify, 4);
        diagnostic = bit(identify->bControllerFlags, 1);
        inconsistency = bit(f.evenMore, 4);
        // Byte 0 holds supported and enabled side by side: bits 2 and 3 for vod, bits 4 and 5 for
        // ace. A byte of 0x14 on another model means that both are supported and neither is
        // enabled.
        vod = model313 || bit(byte0, 2);
        vodEnabled = model313 || bit(byte0, 3);
        ace = bit(byte0, 4);
        aceEnabled = bit(byte0, 5);
        moveLun = bit(byte4, 2);
        lunProfiling = bit(byte4, 4);
        dcache = bit(f.extra, 20);
        icache = bit(f.extra, 21);
    }
    // The identify data can't tell whether signed firmware is required, so without sense-feature
    // support the attribute is not sent at all, rather than sent as a false that would look like a
    // real answer.
    if (senseFeatureSupported)
        receiveBool(controller, {AC::ATTR_NAME_SIGNED_FIRMWARE_REQUIRED, AC::ATTR_VALUE_SIGNED_FIRMWARE_REQUIRED_TRUE, AC::ATTR_VALUE_SIGNED_FIRMWARE_REQUIRED_FALSE}, signedFirmware);
    // These seven attributes are tied to Veldra mode. In other modes they are neither sent nor
    // cleared here.
    if (controller.isVeldraMode()) {
        receiveBool(controller, {AC::ATTR_NAME_VOD_SUPPORTED, AC::ATTR_VALUE_VOD_SUPPORTED_TRUE, AC::ATTR_VALUE_VOD_SUPPORTED_FALSE}, vod);
        receiveBool(controller, {AC::ATTR_NAME_VOD_ENABLED, AC::ATTR_VALUE_VOD_ENABLED_TRUE, AC::ATTR_VALUE_VOD_ENABLED_FALSE}, vodEnabled);
        receiveBool(controller, {AC::ATTR_NAME_ACE_SUPPORTED, AC::ATTR_VALUE_ACE_SUPPORTED_TRUE, AC::ATTR_VALUE_ACE_SUPPORTED_FALSE}, ace);
        receiveBool(controller, {AC::ATTR_NAME_ACE_ENABLED, AC::ATTR_VALUE_ACE_ENABLED_TRUE, AC::ATTR_VALUE_ACE_ENABLED_FALSE}, aceEnabled);
        receiveBool(controller, {AC::ATTR_NAME_MOVE_LUN_SUPPORTED, AC::ATTR_VALUE_MOVE_LUN_SUPPORTED_TRUE, AC::ATTR_VALUE_MOVE_LUN_SUPPORTED_FALSE}, moveLun);
        receiveBool(controller, {AC::ATTR_NAME_LUN_PROFILING_SUPPORTED, AC::ATTR_VALUE_LUN_PROFILING_SUPPORTED_TRUE, AC::ATTR_VALUE_LUN_PROFILING_SUPPORTED_FALSE}, lunProfiling);
        receiveBool(controller, {AC::ATTR_NAME_FIRMWARE_SUPPORTS_INCONSISTENCY_EVENT_NOTIFICATION_CONTROL, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_INCONSISTENCY_EVENT_NOTIFICATION_CONTROL_TRUE, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_INCONSISTENCY_EVENT_NOTIFICATION_CONTROL_FALSE}, inconsistency);
    }
    // From here on everything is sent in every mode and from either source. The diagnostic and two
    // cache error flags have a source on both paths; the ones after them can be true only when the
    // feature page supplied them.
    receiveBool(controller, {AC::ATTR_NAME_DIAGNOSTIC_MODE_ENABLED, AC::ATTR_VALUE_DIAGNOSTIC_MODE_ENABLED_TRUE, AC::ATTR_VALUE_DIAGNOSTIC_MODE_ENABLED_FALSE}, diagnostic);
    receiveBool(controller, {AC::ATTR_NAME_DCACHE_ERROR_HANDLING_SUPPORTED, AC::ATTR_VALUE_DCACHE_ERROR_HANDLING_SUPPORTED_TRUE, AC::ATTR_VALUE_DCACHE_ERROR_HANDLING_SUPPORTED_FALSE}, dcache);
    receiveBool(controller, {AC::ATTR_NAME_ICACHE_ERROR_HANDLING_SUPPORTED, AC::ATTR_VALUE_ICACHE_ERROR_HANDLING_SUPPORTED_TRUE, AC::ATTR_VALUE_ICACHE_ERROR_HANDLING_SUPPORTED_FALSE}, icache);
    receiveBool(controller, {AC::ATTR_NAME_CLEAR_NVRAM_SUPPORTED, AC::ATTR_VALUE_CLEAR_NVRAM_SUPPORTED_TRUE, AC::ATTR_VALUE_CLEAR_NVRAM_SUPPORTED_FALSE}, clearNvram);
    receiveBool(controller, {AC::ATTR_NAME_FAMILY_ID_SUPPORTED, AC::ATTR_VALUE_FAMILY_ID_SUPPORTED_TRUE, AC::ATTR_VALUE_FAMILY_ID_SUPPORTED_FALSE}, familyId);
    receiveBool(controller, {AC::ATTR_NAME_MISSING_DRIVE_COUNT_SUPPORTED, AC::ATTR_VALUE_MISSING_DRIVE_COUNT_SUPPORTED_TRUE, AC::ATTR_VALUE_MISSING_DRIVE_COUNT_SUPPORTED_FALSE}, missingDrives);
    receiveBool(controller, {AC::ATTR_NAME_DEBUG_TOKEN_SUPPORTED, AC::ATTR_VALUE_DEBUG_TOKEN_SUPPORTED_TRUE, AC::ATTR_VALUE_DEBUG_TOKEN_SUPPORTED_FALSE}, debugToken);
    receiveBool(controller, {AC::ATTR_NAME_FLASH_CONTROLLER_ONCE, AC::ATTR_VALUE_FLASH_CONTROLLER_ONCE_TRUE, AC::ATTR_VALUE_FLASH_CONTROLLER_ONCE_FALSE}, flashOnce);
    receiveBool(controller, {AC::ATTR_NAME_PERSISTENT_EVENT_LOG_SUPPORTED, AC::ATTR_VALUE_PERSISTENT_EVENT_LOG_SUPPORTED_TRUE, AC::ATTR_VALUE_PERSISTENT_EVENT_LOG_SUPPORTED_FALSE}, eventLog);
    receiveBool(controller, {AC::ATTR_NAME_PERSISTENT_EVENT_LOG_POLICY_CHANGE_SUPPORTED, AC::ATTR_VALUE_PERSISTENT_EVENT_LOG_POLICY_CHANGE_SUPPORTED_TRUE, AC::ATTR_VALUE_PERSISTENT_EVENT_LOG_POLICY_CHANGE_SUPPORTED_FALSE}, eventLogPolicy);
    receiveBool(controller, {AC::ATTR_NAME_UBM_CAPS_FIELD_SUPPORTED, AC::ATTR_VALUE_UBM_CAPS_FIELD_SUPPORTED_TRUE, AC::ATTR_VALUE_UBM_CAPS_FIELD_SUPPORTED_FALSE}, ubmCaps);
    receiveBool(controller, {AC::ATTR_NAME_UBM_FW_CHUNKING_SUPPORTED, AC::ATTR_VALUE_UBM_FW_CHUNKING_SUPPORTED_TRUE, AC::ATTR_VALUE_UBM_FW_CHUNKING_SUPPORTED_FALSE}, ubmChunking);
    receiveBool(controller, {AC::ATTR_NAME_HARDWARE_SECURITY_COMMAND_SUPPORTED, AC::ATTR_VALUE_HARDWARE_SECURITY_COMMAND_SUPPORTED_TRUE, AC::ATTR_VALUE_HARDWARE_SECURITY_COMMAND_SUPPORTED_FALSE}, hardwareSecurity);
}

}  // namespace Operations
