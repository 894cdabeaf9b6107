// The identity, firmware-version and controller-mode publishers of the
// controller information read against byte fixtures of the identify reply
// (and, for the mode publisher, the simulated controller's parameters).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "controllerinfonames.h"
#include "infoservertest.h"
#include "readarraycontrollerinfo.h"

namespace AC = Interface::StorageMod::ArrayController;
using ControllerInfoTest::InfoServer;
using Operations::ReadArrayControllerInfo;

namespace {

typedef ReadArrayControllerInfo::Identify Identify;
typedef ReadArrayControllerInfo::SenseFeature SenseFeature;
// Each case supplies one of these to set just the identify fields it depends on; the others keep
// what identifyOf gave them.
typedef std::function<void(_IDENTIFY_CONTROLLER&)> Fill;
// Attribute name to expected text; "-" for an absent attribute.
typedef std::map<std::string, std::string> Expected;
// Doubles as a marker in the expected maps, so an attribute whose real text is a single dash
// cannot be expected through check.
const std::string ABSENT = "-";

// Fills a fixed-size reply member the way a space- or NUL-padded field arrives: the rest is
// zeroed, and a value longer than N is cut. A value of N or more characters leaves no terminating
// NUL, so readers must stay within the member's size. N is deduced, so the argument has to be a
// real array, not a pointer.
template <std::size_t N>
void text(char (&member)[N], const std::string& value)
{
    std::memset(member, 0, N);
    std::memcpy(member, value.data(), std::min(N, value.size()));
}

Identify identifyOf(const Fill& fill)
{
    Identify identify;
    // Set before the fill runs so that a case can override it with a shorter length, such as 455
    // or 268, to test fields that lie past the end of a reply. Cases that leave it alone get a
    // reply of 1024 bytes.
    identify->dwFixedStructureLength = 1024;
    fill(*identify);
    return identify;
}

// A sense-feature reply holding one page with `data` after its header.
SenseFeature featuresWith(unsigned char page, unsigned char subPage, const std::vector<unsigned char>& data)
{
    // The layout written here is: total length in bytes 2 and 3, page and subpage in 4 and 5, data
    // length in 6, data from byte 8. For page 1/1 with the single byte 08h, byte 6 is 1, byte 8 is
    // 08h and the total is 9.
    SenseFeature features;
    unsigned char* bytes = features.bytes();
    bytes[4] = page;
    bytes[5] = subPage;
    // The length has one byte, so data may hold at most 255 bytes before the stored value wraps.
    bytes[6] = static_cast<unsigned char>(data.size());
    std::memcpy(bytes + 8, data.data(), data.size());
    const unsigned int total = 8 + static_cast<unsigned int>(data.size());
    // Low byte first. The total counts the 8 bytes in front of the data as well as the data
    // itself.
    bytes[2] = static_cast<unsigned char>(total);
    bytes[3] = static_cast<unsigned char>(total >> 8);
    return features;
}

// Compares only the attributes named in the map; others on the controller are ignored, so a case
// must list an attribute as ABSENT to prove it is missing. The EXPECT macros do not stop the test,
// so one run reports each mismatch, labelled with the case text.
void check(const Schema::ArrayController& controller, const Expected& expected, const std::string& what)
{
    for (const auto& attribute : expected) {
        if (attribute.second == ABSENT)
            EXPECT_FALSE(controller.hasAttribute(attribute.first))
                << what << ": " << attribute.first << " = " << controller.getValueFor(attribute.first);
        else
            EXPECT_EQ(controller.getValueFor(attribute.first), attribute.second) << what << ": " << attribute.first;
    }
}

} // namespace

TEST_F(InfoServer, FirmwareVersionEdges)
{
    // The controller name passed to the publisher decides whether a four-character version is
    // rearranged. KRV stands for the family where it is, OTHER for one where the text is kept.
    const char* const KRV = AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_103;
    const char* const OTHER = AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_222;
    // Bit 29 of dwExtraControllerFlags. When it is set the version is expected from sFWTag instead
    // of sRAMFirmwareRev.
    const unsigned int TAG_IS_VERSION = 1u << 29;
    struct Case {
        const char* what;
        const char* name;
        Fill fill;
        std::string version, pending;
    };
    // Rearranging puts a dot after the second character and drops a leading zero: "0150" becomes
    // 01.50 and then "1.50", while "1234" becomes "12.34". It applies to exactly four characters,
    // counted after trimming, so "150" and "12345" pass through unchanged but " 0150  " is
    // rearranged. "1.98" is also four characters long, which is why it shows that OTHER is left
    // alone.
    const Case cases[] = {
        {"four digits of the Trovande family", KRV, [](_IDENTIFY_CONTROLLER& i) { text(i.sRAMFirmwareRev, "0150"); },
         "1.50", ABSENT},
        {"no leading zero", KRV, [](_IDENTIFY_CONTROLLER& i) { text(i.sRAMFirmwareRev, "1234"); }, "12.34", ABSENT},
        {"three characters stay", KRV, [](_IDENTIFY_CONTROLLER& i) { text(i.sRAMFirmwareRev, "150"); }, "150", ABSENT},
        {"a tag of five characters stays", KRV,
         [=](_IDENTIFY_CONTROLLER& i) { i.dwExtraControllerFlags = TAG_IS_VERSION; text(i.sFWTag, " 12345 "); }, "12345",
         ABSENT},
        {"a trimmed tag of four is rearranged", KRV,
         [=](_IDENTIFY_CONTROLLER& i) { i.dwExtraControllerFlags = TAG_IS_VERSION; text(i.sFWTag, " 0150  "); }, "1.50",
         ABSENT},
        {"other families keep the revision", OTHER, [](_IDENTIFY_CONTROLLER& i) { text(i.sRAMFirmwareRev, "1.98"); },
         "1.98", ABSENT},
        {"a revision is cut at its first NUL", OTHER,
         [](_IDENTIFY_CONTROLLER& i) { std::memcpy(i.sRAMFirmwareRev, "1\0" "98", 4); }, "1", ABSENT},
        {"a blank tag gives no version", OTHER,
         [=](_IDENTIFY_CONTROLLER& i) { i.dwExtraControllerFlags = TAG_IS_VERSION; text(i.sFWTag, "    "); }, ABSENT,
         ABSENT},
        {"a short reply gives the flash revision as pending", OTHER,
         [](_IDENTIFY_CONTROLLER& i) {
             // One below the 456 used in the next case. At this length the pending version must
             // come from sROMFirmwareRev, and the 9.99 planted in sPendingFirmwareVersion must not
             // be read although it is in the buffer.
             i.dwFixedStructureLength = 455;
             text(i.sRAMFirmwareRev, "1.98");
             text(i.sROMFirmwareRev, "1.98");
             text(i.sPendingFirmwareVersion, "9.99");
         },
         "1.98", "1.98"},
        {"a long reply without a pending version removes it", OTHER,
         [](_IDENTIFY_CONTROLLER& i) {
             // The shortest length here at which the pending field counts. It is left zero, so the
             // attribute has to disappear rather than fall back to sROMFirmwareRev.
             i.dwFixedStructureLength = 456;
             text(i.sRAMFirmwareRev, "1.98");
             text(i.sROMFirmwareRev, "1.98");
         },
         "1.98", ABSENT},
        {"the pending version is cut and trimmed", OTHER,
         [](_IDENTIFY_CONTROLLER& i) {
             text(i.sRAMFirmwareRev, "4.52");
             // Copied by hand because text would stop at the embedded NUL when the literal becomes
             // a string. The 11 bytes are six of " 4.60 ", the NUL and four of "junk"; cutting at
             // the NUL and then trimming leaves "4.60".
             std::memcpy(i.sPendingFirmwareVersion, " 4.60 \0junk", 11);
         },
         "4.52", "4.60"},
    };
    for (const Case& c : cases) {
        // The explicit this is required: the reference being declared already hides the fixture's
        // method of the same name inside its own initializer.
        Schema::ArrayController& controller = this->controller("info-a", 32, 128);
        // Plants an old value so that ABSENT proves removal. A publisher that merely skipped the
        // attribute would leave "earlier" behind and fail the case.
        controller.Receive(Core::Attribute(AC::ATTR_NAME_FIRMWARE_VERSION_PENDING, Core::AttributeValue("earlier")));
        ReadArrayControllerInfo::publishFirmwareVersion(controller, c.name, identifyOf(c.fill));
        check(controller, {{AC::ATTR_NAME_FIRMWARE_VERSION, c.version}, {AC::ATTR_NAME_FIRMWARE_VERSION_PENDING, c.pending}},
              c.what);
        // A std::string can carry NUL bytes from a padded field without showing them when printed,
        // so both values are searched for one explicitly.
        for (const char* name : {AC::ATTR_NAME_FIRMWARE_VERSION, AC::ATTR_NAME_FIRMWARE_VERSION_PENDING})
            EXPECT_EQ(controller.getValueFor(name).find('\0'), std::string::npos) << c.what;
    }
}

// Drives the mode publisher with three inputs: the identify reply, the sense-feature pages and the
// parameters that the simulated controller returns for command 64h. Besides the attributes, each
// case fixes how many 64h requests are sent, so an added or dropped request is noticed.
TEST_F(InfoServer, ControllerAndHbaModeEdges)
{
    // Both are bits of dwYetMoreControllerFlags. VALID alone is not enough for the mode to be
    // published: with a fixed length of 292 the mode attribute is still expected to be absent.
    const unsigned int VALID = 1u << 20, HBA = 1u << 25;
    // These two belong to dwExtraControllerFlags, a different word from VALID and HBA, so they
    // must not be combined with those in one assignment.
    const unsigned int QUORVEL = 1u << 5, MIXED = 1u << 12;
    struct Case {
        const char* what;
        Fill fill;
        bool pages;             // sense-feature pages, with page 1/1 bFlags 08h
        unsigned int nvram;     // 64h bNVRAMFlags
        unsigned int bypass;    // 64h dwBigBlockCacheLineBypassLimit
        // Makes the 64h request fail. What identify alone decides is still expected then, while
        // attributes that need the parameters must be absent.
        bool parametersFail;
        Expected expected;
        // Expected number of 64h requests in the log. It is 0 where no supported mode calls for
        // the parameters, and stays 1 when the request fails, so a failure is not retried.
        unsigned int parameterSends;
    };
    // The threshold size needs the sense-feature page: with it a limit of 0 is published as "65"
    // and 4096 as it stands; without it 4096 is ignored and the attribute says unsupported. The
    // NVRAM flags are read differently by mode support: 04h alone enables HBA mode on the HBA-only
    // controller but not on the Quorvel one, where 08h is needed. "Changed" follows a comparison
    // with bPowerUpNVRAMFlags: 0Ch against 0 is a change, 08h against 08h is not.
    const Case cases[] = {
        {"mode 2 without mixed mode", [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID | HBA; i.bCurrentControllerMode = 2; },
         false, 0, 0, false,
         {{AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_UNKNOWN},
          {AC::ATTR_NAME_HBA_MODE_SUPPORTED, AC::ATTR_VALUE_HBA_MODE_SUPPORTED_TRUE},
          {AC::ATTR_NAME_HBA_MODE_CHANGED, ABSENT}, {AC::ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED, ABSENT}},
         0},
        {"mode field not valid", [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID; i.dwFixedStructureLength = 292; i.bCurrentControllerMode = 1; },
         false, 0, 0, false, {{AC::ATTR_NAME_CONTROLLER_MODE, ABSENT}, {AC::ATTR_NAME_HBA_MODE_CHANGED, ABSENT}}, 0},
        {"bypass limit 0 with the page", [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID | HBA; }, true, 0, 0, false,
         {{AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_VELDRA},
          {AC::ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED,
           AC::ATTR_VALUE_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED_TRUE},
          {AC::ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SIZE, "65"},
          {AC::ATTR_NAME_HBA_MODE_CHANGED, AC::ATTR_VALUE_HBA_MODE_CHANGED_FALSE},
          {AC::ATTR_NAME_HBA_MODE_ENABLED, AC::ATTR_VALUE_HBA_MODE_ENABLED_FALSE},
          {AC::ATTR_NAME_PENDING_CONTROLLER_MODE, ABSENT}},
         1},
        {"bypass limit given", [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID | HBA; }, true, 0, 4096, false,
         {{AC::ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SIZE, "4096"}}, 1},
        {"no pages: no threshold", [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID | HBA; }, false, 0, 4096, false,
         {{AC::ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED,
           AC::ATTR_VALUE_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED_FALSE},
          {AC::ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SIZE, ABSENT}},
         1},
        {"mixed mode", [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID; i.dwExtraControllerFlags = MIXED; i.bCurrentControllerMode = 1; },
         true, 0x0C, 0, false,
         {{AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_MIXED},
          {AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE},
          {AC::ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SIZE, "65"}, {AC::ATTR_NAME_HBA_MODE_CHANGED, ABSENT},
          {AC::ATTR_NAME_HBA_MODE_ENABLED, ABSENT}, {AC::ATTR_NAME_PENDING_CONTROLLER_MODE, ABSENT}},
         1},
        {"Quorvel, NVRAM 0Ch", [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID; i.dwExtraControllerFlags = QUORVEL; },
         false, 0x0C, 0, false,
         {{AC::ATTR_NAME_QUORVEL_MODE_SUPPORTED, AC::ATTR_VALUE_QUORVEL_MODE_SUPPORTED_TRUE},
          {AC::ATTR_NAME_HBA_MODE_CHANGED, AC::ATTR_VALUE_HBA_MODE_CHANGED_TRUE},
          {AC::ATTR_NAME_HBA_MODE_ENABLED, AC::ATTR_VALUE_HBA_MODE_ENABLED_TRUE},
          {AC::ATTR_NAME_HBA_MIXED_MODE_ENABLED, AC::ATTR_VALUE_HBA_MIXED_MODE_ENABLED_TRUE},
          {AC::ATTR_NAME_PENDING_CONTROLLER_MODE, AC::ATTR_VALUE_PENDING_CONTROLLER_MODE_UNKNOWN}},
         1},
        {"Quorvel, NVRAM 08h", [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID; i.dwExtraControllerFlags = QUORVEL; i.bPowerUpNVRAMFlags = 0x08; },
         false, 0x08, 0, false,
         {{AC::ATTR_NAME_HBA_MODE_CHANGED, AC::ATTR_VALUE_HBA_MODE_CHANGED_FALSE},
          {AC::ATTR_NAME_PENDING_CONTROLLER_MODE, AC::ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA}},
         1},
        {"Quorvel, NVRAM 04h", [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID; i.dwExtraControllerFlags = QUORVEL; },
         false, 0x04, 0, false,
         {{AC::ATTR_NAME_HBA_MODE_ENABLED, AC::ATTR_VALUE_HBA_MODE_ENABLED_FALSE},
          {AC::ATTR_NAME_PENDING_CONTROLLER_MODE, AC::ATTR_VALUE_PENDING_CONTROLLER_MODE_UNKNOWN}},
         1},
        {"HBA mode only, NVRAM 04h", [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = HBA; }, false, 0x04, 0, false,
         {{AC::ATTR_NAME_HBA_MODE_ENABLED, AC::ATTR_VALUE_HBA_MODE_ENABLED_TRUE},
          {AC::ATTR_NAME_HBA_MIXED_MODE_ENABLED, ABSENT}, {AC::ATTR_NAME_PENDING_CONTROLLER_MODE, ABSENT},
          {AC::ATTR_NAME_QUORVEL_MODE_SUPPORTED, AC::ATTR_VALUE_QUORVEL_MODE_SUPPORTED_FALSE}},
         1},
        {"no mode support sends nothing", [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID; }, false, 0, 0, false,
         {{AC::ATTR_NAME_HBA_MODE_SUPPORTED, AC::ATTR_VALUE_HBA_MODE_SUPPORTED_FALSE}, {AC::ATTR_NAME_HBA_MODE_ENABLED, ABSENT}},
         0},
        {"parameters fail", [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID | HBA; }, true, 0, 0, true,
         {{AC::ATTR_NAME_HBA_MODE_SUPPORTED, AC::ATTR_VALUE_HBA_MODE_SUPPORTED_TRUE},
          {AC::ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED, ABSENT}, {AC::ATTR_NAME_HBA_MODE_CHANGED, ABSENT}},
         1},
    };
    for (const Case& c : cases) {
        // Both parameters are rewritten for each case, so no value from the case before can leak
        // in.
        patch("info-a", 0x64, {{"bNVRAMFlags", c.nvram}, {"dwBigBlockCacheLineBypassLimit", c.bypass}});
        // Removes a fault left by an earlier case, so the failing case may stand anywhere in the
        // table.
        machine->Controller("info-a")->Bmic().faults.clear();
        if (c.parametersFail)
            fail("info-a", 0x64);
        // Cleared before publishing so that the count below covers this case only; otherwise
        // requests would add up over the loop.
        machine->Controller("info-a")->Log().clear();
        Schema::ArrayController& controller = this->controller("info-a", 32, 128);
        // The single data byte lands at offset 8 as the page's bFlags. Without pages an empty
        // reply is passed, and c.pages tells the publisher so separately.
        const SenseFeature features = c.pages ? featuresWith(1, 1, {0x08}) : SenseFeature();
        ReadArrayControllerInfo::publishControllerAndHBAModeInfo(controller, identifyOf(c.fill), features, c.pages);
        check(controller, c.expected, c.what);
        EXPECT_EQ(records("info-a", 0x64).size(), c.parameterSends) << c.what;
        // Holds for the failing case too: a failed parameter read must not put a status on the
        // controller.
        EXPECT_FALSE(controller.hasAttribute(AC::ATTR_NAME_STATUS)) << c.what;
    }
}

// Runs the whole identify publisher against one edge at a time: counts and limits, drive maps, ROM
// and hot-plug flags, firmware strings, revisions and length boundaries.
TEST_F(InfoServer, IdentityAttributeEdges)
{
    // The family changes how the same bytes are read. Bit 0 of pbFeaturesSupported[2] means
    // hot-plug support for Gruvelt, but for Mavrento it sets only the family's own attribute and
    // leaves general support false.
    const char* const GRUVELT = AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT;
    const char* const MAVRENTO = AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MAVRENTO;
    // Bit 20 of dwYetMoreControllerFlags, as in the mode test. The pair of cases at lengths 268
    // and 269 uses it with the same flag value 82h, so only the one byte of length separates an
    // absent checksum status from a published one.
    const unsigned int VALID = 1u << 20;
    struct Case {
        const char* what;
        const char* family;
        // Physical drive limit given to the fixture's controller. The cases with 128 expect the
        // short drive maps and those with 256 the long ones; it is also the fallback for drives
        // per array when identify reports none.
        unsigned short maxPhysical;
        Fill fill;
        Expected expected;
    };
    // The logical drive count is one byte wide, so 255 sends the reader to
    // wExtendedLogicalUnitCount, giving 300, while 254 is still taken literally. Fields left at
    // zero test the fallbacks: drives per port becomes 256, and the limits of 32 and 128 come from
    // the controller's own arguments. In the staged format with a NUL the literal is split because
    // "\0102" would be read as an octal escape.
    const Case cases[] = {
        {"255 hands the count over", GRUVELT, 128,
         [](_IDENTIFY_CONTROLLER& i) { i.bConfiguredLogicalDrives = 255; i.wExtendedLogicalUnitCount = 300; },
         {{AC::ATTR_NAME_LOGICAL_DRIVE_COUNT, "300"}}},
        {"254 is the count", GRUVELT, 128,
         [](_IDENTIFY_CONTROLLER& i) { i.bConfiguredLogicalDrives = 254; i.wExtendedLogicalUnitCount = 300; },
         {{AC::ATTR_NAME_LOGICAL_DRIVE_COUNT, "254"}}},
        {"short maps, a drive in both counted once", GRUVELT, 128,
         [](_IDENTIFY_CONTROLLER& i) {
             // Bit n of byte b stands for drive 8b + n. The two maps are merged before counting:
             // 21h and 28h give 29h, which is drives 0, 3 and 5, and drive 127 makes 4. Adding the
             // maps separately would give 5.
             i.pbBigDrivePresentMap[0] = 0x21;   // drives 0 and 5
             i.pbBigExternalDriveMap[0] = 0x28;  // drives 3 and 5
             // The highest bit of the 16-byte map, proving that the count reaches its last drive.
             i.pbBigDrivePresentMap[15] = 0x80;  // drive 127
         },
         {{AC::ATTR_NAME_PHYSICAL_DRIVE_COUNT, "4"}}},
        {"long maps at their offsets", GRUVELT, 256,
         [](_IDENTIFY_CONTROLLER& i) {
             // The offsets count from the start of the identify structure, so the maps are written
             // through a byte pointer to it.
             unsigned char* bytes = reinterpret_cast<unsigned char*>(&i);
             i.wOffsetToExtendedDrivePresentMap = 600;
             i.wOffsetToExtendedExternalDriveMap = 700;
             bytes[600] = 0x21;       // drives 0 and 5
             // 25 × 8 = 200, a drive number that the 128-bit short map cannot hold. With drives 0,
             // 3 and 5 the merged count is 4.
             bytes[600 + 25] = 0x01;  // drive 200
             bytes[700] = 0x28;       // drives 3 and 5
             // Would add drives 8 to 15 if the short map were still read, so the expected 4 also
             // proves that it is left out.
             i.pbBigDrivePresentMap[1] = 0xFF;   // not the long form's map
         },
         {{AC::ATTR_NAME_PHYSICAL_DRIVE_COUNT, "4"}}},
        {"long maps past the reply count as zero", GRUVELT, 256,
         [](_IDENTIFY_CONTROLLER& i) {
             unsigned char* bytes = reinterpret_cast<unsigned char*>(&i);
             // Only bytes 1000 to 1023 exist in a 1024-byte reply. The missing 8 bytes must count
             // as zero, without discarding the 24 that are present.
             i.wOffsetToExtendedDrivePresentMap = 1000;   // 32 bytes: 24 inside
             // Offset 65520 lies wholly past the reply, so this map must add no drives and must
             // not be read from memory beyond it.
             i.wOffsetToExtendedExternalDriveMap = 0xFFF0;
             // The last byte inside the reply is byte 23 of the map, so its top bit is drive 23 ×
             // 8 + 7 = 191, the one drive expected.
             bytes[1023] = 0x80;
         },
         {{AC::ATTR_NAME_PHYSICAL_DRIVE_COUNT, "1"}}},
        {"limits from the transport", GRUVELT, 128,
         [](_IDENTIFY_CONTROLLER& i) { i.bDrivesPerBus = 0; },
         {{AC::ATTR_NAME_DRIVES_PER_PORT, "256"}, {AC::ATTR_NAME_MAX_LOGICAL_VOLUMES, "32"},
          {AC::ATTR_NAME_MAX_DRIVES_PER_ARRAY, "128"}, {AC::ATTR_NAME_MAX_SAFE_FULL_STRIPE_SIZE, ABSENT},
          {AC::ATTR_NAME_MAX_SAFE_FULL_STRIPE_SIZE_KB, ABSENT}}},
        {"limits reported", GRUVELT, 128,
         [](_IDENTIFY_CONTROLLER& i) {
             i.bDrivesPerBus = 12;
             i.wMaximumLogicalDevicesSupported = 64;
             i.wMaximumPhysicalDrivesPerLogicalUnit = 40;
             // One MB is published twice: as 1024 in the KB attribute and as 2048 in the other,
             // which equals 1 MB in units of 512 bytes. The memory size of 2 follows the same
             // pattern with 2048 and 4096.
             i.dwMaximumSafeFullStripeSizeMB = 1;
             i.wTotalAvailableMemorySize = 2;
         },
         {{AC::ATTR_NAME_DRIVES_PER_PORT, "12"}, {AC::ATTR_NAME_MAX_LOGICAL_VOLUMES, "64"},
          {AC::ATTR_NAME_MAX_DRIVES_PER_ARRAY, "40"}, {AC::ATTR_NAME_MAX_SAFE_FULL_STRIPE_SIZE, "2048"},
          {AC::ATTR_NAME_MAX_SAFE_FULL_STRIPE_SIZE_KB, "1024"}, {AC::ATTR_NAME_CONTROLLER_MEMORY_SIZE, "4096"},
          {AC::ATTR_NAME_CONTROLLER_MEMORY_SIZE_KB, "2048"}}},
        {"recovery ROM absent", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { i.bActiveROMStatus = 0x10; },
         {{AC::ATTR_NAME_RECOVERY_ROM_SUPPORTED, AC::ATTR_VALUE_RECOVERY_ROM_SUPPORTED_FALSE},
          {AC::ATTR_NAME_RECOVERY_ROM_ACTIVE_IMAGE, ABSENT}}},
        {"recovery ROM on image B", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { i.bActiveROMStatus = 0x01; },
         {{AC::ATTR_NAME_RECOVERY_ROM_SUPPORTED, AC::ATTR_VALUE_RECOVERY_ROM_SUPPORTED_TRUE},
          {AC::ATTR_NAME_RECOVERY_ROM_ACTIVE_IMAGE, AC::ATTR_VALUE_RECOVERY_ROM_ACTIVE_IMAGE_B}}},
        {"Mavrento hot-plug supported, not enabled", MAVRENTO, 128,
         [](_IDENTIFY_CONTROLLER& i) { i.pbFeaturesSupported[2] = 0x01; },
         {{AC::ATTR_NAME_HOTPLUG_SUPPORTED, AC::ATTR_VALUE_HOTPLUG_SUPPORTED_FALSE},
          {AC::ATTR_NAME_FIRMWARE_SUPPORTS_MAVRENTO_HOTPLUG, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_MAVRENTO_HOTPLUG_TRUE},
          {AC::ATTR_NAME_ZORLETH_OPTION_ROM_FW_REVISION, ABSENT}}},
        {"hot-plug of another family", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { i.pbFeaturesSupported[2] = 0x01; },
         {{AC::ATTR_NAME_HOTPLUG_SUPPORTED, AC::ATTR_VALUE_HOTPLUG_SUPPORTED_TRUE},
          {AC::ATTR_NAME_FIRMWARE_SUPPORTS_MAVRENTO_HOTPLUG, ABSENT}}},
        {"option ROM of the accelerator", MAVRENTO, 128,
         [](_IDENTIFY_CONTROLLER& i) {
             // This bit lets the option ROM fields through. The Mavrento hot-plug case leaves it
             // clear and expects the revision to be absent.
             i.pbFeaturesSupported[2] = 0x08;
             text(i.sOptionRomFWRev, "1.2");
             i.wOptionRomFWBuild = 77;
         },
         {{AC::ATTR_NAME_ZORLETH_OPTION_ROM_FW_REVISION, "1.2"}, {AC::ATTR_NAME_ZORLETH_OPTION_ROM_FW_BUILD, "77"}}},
        {"stamp and tag", GRUVELT, 128,
         [](_IDENTIFY_CONTROLLER& i) {
             // Stamp and tag are trimmed separately and joined by one space. The tag is only a
             // suffix: in the blank-stamp case the stamp attribute is absent rather than holding
             // the tag alone.
             text(i.sFirmwareCompileTimeStamp, "  Nov 1 2026  ");
             text(i.sFWTag, " T1 ");
             i.wFirmwareBuildNumber = 9;
         },
         {{AC::ATTR_NAME_FIRMWARE_COMPILE_STAMP, "Nov 1 2026 T1"}, {AC::ATTR_NAME_FIRMWARE_TAG, "T1"},
          {AC::ATTR_NAME_FIRMWARE_BUILD, "9"}}},
        {"blank stamp", GRUVELT, 128,
         [](_IDENTIFY_CONTROLLER& i) { text(i.sFirmwareCompileTimeStamp, "    "); text(i.sFWTag, "T1"); },
         {{AC::ATTR_NAME_FIRMWARE_COMPILE_STAMP, ABSENT}, {AC::ATTR_NAME_FIRMWARE_TAG, "T1"}}},
        {"tag is the version", GRUVELT, 128,
         [](_IDENTIFY_CONTROLLER& i) {
             // With bit 29 set the tag serves as the version, so it is neither appended to the
             // stamp nor published as a tag, and the build number 9 is withheld too.
             i.dwExtraControllerFlags = 1u << 29;
             text(i.sFirmwareCompileTimeStamp, "Nov 1 2026");
             text(i.sFWTag, "T1");
             i.wFirmwareBuildNumber = 9;
         },
         {{AC::ATTR_NAME_FIRMWARE_COMPILE_STAMP, "Nov 1 2026"}, {AC::ATTR_NAME_FIRMWARE_TAG, ABSENT},
          {AC::ATTR_NAME_FIRMWARE_BUILD, ABSENT}}},
        {"short reply: no tag, stamp or part number", GRUVELT, 128,
         [](_IDENTIFY_CONTROLLER& i) {
             // All three strings are filled in below although the length excludes them, so a
             // publisher that ignored the length would publish them and fail.
             i.dwFixedStructureLength = 244;
             text(i.sFirmwareCompileTimeStamp, "Nov 1 2026");
             text(i.sFWTag, "T1");
             text(i.sPartNumber, "P1");
         },
         {{AC::ATTR_NAME_FIRMWARE_COMPILE_STAMP, ABSENT}, {AC::ATTR_NAME_FIRMWARE_TAG, ABSENT},
          {AC::ATTR_NAME_FIRMWARE_PART_NUMBER, ABSENT}}},
        {"part number", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { text(i.sPartNumber, " P01-234 "); },
         {{AC::ATTR_NAME_FIRMWARE_PART_NUMBER, "P01-234"}}},
        {"lower-case revision letter", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { i.cMarketingRevision = 'b'; },
         {{AC::ATTR_NAME_HARDWARE_REVISION, AC::ATTR_VALUE_HARDWARE_REVISION_UNKNOWN}}},
        {"digit revision", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { i.cMarketingRevision = '5'; },
         {{AC::ATTR_NAME_HARDWARE_REVISION, AC::ATTR_VALUE_HARDWARE_REVISION_UNKNOWN}}},
        {"no revision", GRUVELT, 128, [](_IDENTIFY_CONTROLLER&) {},
         {{AC::ATTR_NAME_HARDWARE_REVISION, AC::ATTR_VALUE_HARDWARE_REVISION_UNKNOWN}, {AC::ATTR_NAME_CPLD_REVISION, "0"}}},
        {"revision letter", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { i.cMarketingRevision = 'C'; i.bCPURev = 3; },
         {{AC::ATTR_NAME_HARDWARE_REVISION, "C"}, {AC::ATTR_NAME_CPU_REVISION, "3"}}},
        {"PCIe generation 5", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { i.bPCIEGeneration = 5; i.bPCIEWidth = 8; },
         {{AC::ATTR_NAME_PCIE_GEN, ABSENT}, {AC::ATTR_NAME_PCIE_WIDTH, ABSENT}}},
        {"PCIe generation 3 without width", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { i.bPCIEGeneration = 3; },
         {{AC::ATTR_NAME_PCIE_GEN, AC::ATTR_VALUE_PCIE_GEN_GEN3}, {AC::ATTR_NAME_PCIE_WIDTH, ABSENT}}},
        {"PCIe of a family without it", MAVRENTO, 128, [](_IDENTIFY_CONTROLLER& i) { i.bPCIEGeneration = 2; },
         {{AC::ATTR_NAME_PCIE_GEN, ABSENT}}},
        {"staged format 0103", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { std::memcpy(i.sDDFFVersion, "0103", 4); },
         {{AC::ATTR_NAME_DDFF_VERSION, ABSENT}}},
        {"staged format with a NUL", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { std::memcpy(i.sDDFFVersion, "\0" "102", 4); },
         {{AC::ATTR_NAME_DDFF_VERSION, ABSENT}}},
        {"staged format 0202", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { std::memcpy(i.sDDFFVersion, "0202", 4); },
         {{AC::ATTR_NAME_DDFF_VERSION, AC::ATTR_VALUE_DDFF_VERSION_SAS_AND_SATA}}},
        {"staged format 0201", GRUVELT, 128, [](_IDENTIFY_CONTROLLER& i) { std::memcpy(i.sDDFFVersion, "0201", 4); },
         {{AC::ATTR_NAME_DDFF_VERSION, AC::ATTR_VALUE_DDFF_VERSION_SAS_ONLY}}},
        {"fixed length 268: no checksum", GRUVELT, 128,
         [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID; i.dwFixedStructureLength = 268; i.dwEvenMoreControllerFlags = 0x82; },
         {{AC::ATTR_NAME_NVRAM_CHECKSUM_STATUS, ABSENT}, {AC::ATTR_NAME_IS_TOFU_SUPPORTED, AC::ATTR_VALUE_IS_TOFU_SUPPORTED_FALSE}}},
        {"fixed length 269", GRUVELT, 128,
         [=](_IDENTIFY_CONTROLLER& i) { i.dwYetMoreControllerFlags = VALID; i.dwFixedStructureLength = 269; i.dwEvenMoreControllerFlags = 0x82; },
         {{AC::ATTR_NAME_NVRAM_CHECKSUM_STATUS, AC::ATTR_VALUE_NVRAM_CHECKSUM_STATUS_USING_BACKUP},
          {AC::ATTR_NAME_IS_TOFU_SUPPORTED, AC::ATTR_VALUE_IS_TOFU_SUPPORTED_TRUE}}},
        {"HBA mode publishes no RAID attributes", GRUVELT, 128,
         [=](_IDENTIFY_CONTROLLER& i) {
             // Together with mode 1 below, these flags put the controller in HBA mode without the
             // mixed-mode flag.
             i.dwYetMoreControllerFlags = VALID | (1u << 28);
             i.bCurrentControllerMode = 1;
             // Nonzero on purpose: the absent count must result from the mode, not from having no
             // drives. The boot volume attribute is still expected.
             i.bConfiguredLogicalDrives = 3;
         },
         {{AC::ATTR_NAME_LOGICAL_DRIVE_COUNT, ABSENT}, {AC::ATTR_NAME_HOTPLUG_SUPPORTED, ABSENT},
          {AC::ATTR_NAME_DRIVES_PER_PORT, ABSENT},
          {AC::ATTR_NAME_BOOT_VOLUME_SUPPORTED, AC::ATTR_VALUE_BOOT_VOLUME_SUPPORTED_TRUE}}},
    };
    for (const Case& c : cases) {
        Schema::ArrayController& controller = this->controller("info-a", 32, c.maxPhysical);
        // The publisher is not passed the family as an argument, so it has to be on the controller
        // before the call for the family-dependent cases to work.
        controller.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, Core::AttributeValue(c.family)));
        // An old build number that must be replaced by "9" in the stamp case and removed when the
        // tag is the version.
        controller.Receive(Core::Attribute(AC::ATTR_NAME_FIRMWARE_BUILD, Core::AttributeValue("earlier")));
        // No sense-feature pages are supplied, so the expected values here rest on the identify
        // reply and on what was set on the controller beforehand.
        ReadArrayControllerInfo::publishIdentifyInfo(controller, identifyOf(c.fill), SenseFeature(), false);
        check(controller, c.expected, c.what);
    }
}
