// The feature-page publishers of the controller information read: the
// fan-out, the small page publishers and the RAID, drive, background,
// miscellaneous and connectivity pages, from page and identify fixtures.
#include <gtest/gtest.h>

#include "controllerinfobuilders.h"
#include "globalcapabilitymask.h"

using namespace ControllerInfoTest;

namespace {

// Checks which attributes a controller carries after its identify data and sense-feature pages are
// published. Each case builds a new controller, sometimes gives it attributes first, makes the two
// inputs with the builders, calls either the fan-out or a single publisher, and compares attribute
// values as text. Publishers that share this signature can sit in a table and be called through a
// pointer; the last argument is S, which selects pages (true) or identify data (false) as the
// source. Expected values keep "published as false" apart from "not published at all", because the
// publishers differ in which of the two they leave behind.
typedef void (*Publisher)(Schema::ArrayController&, Info::Identify const&, Info::SenseFeature const&, bool);

// One expected attribute after a publish. Absent and false are different results here: a row that
// expects "<absent>" fails if the publisher writes the false value, and the other way round.
struct Expect {
    const char* name;
    // Held as a string, so the results of T and F, the plain value constants and the absent marker
    // can all be written in the same braces.
    std::string value;  // "<absent>" for an absent attribute
};

// Compares a braced list of expectations with the device. The label goes into each failure
// message, which matters where the same list runs for several inputs.
void check(const Core::Device& device, std::initializer_list<Expect> expected, const std::string& label)
{
    // EXPECT_EQ does not stop the test, so one run reports every attribute that differs and not
    // just the first.
    for (const Expect& e : expected)
        EXPECT_EQ(valueOf(device, e.name), e.value) << label << ": " << e.name;
}

// T and F hand the attribute's own name to TRUE_ and FALSE_, so an expectation has to name the
// same attribute twice: once as the key and once for its value.
std::string T(const char* name) { return TRUE_(name); }
std::string F(const char* name) { return FALSE_(name); }

}  // namespace

// S true with a sense-feature reply that holds no page (the command failed):
// every publisher takes its page-missing values, even where the identify
// flags say otherwise.
TEST(ControllerFeaturePages, EmptyPageBufferGivesEveryPageMissingValue)
{
    // The shared pointer stays in a local because c below is only a reference; the device has to
    // live as long as c is used.
    Common::shared_ptr<Core::Device> device = newController();
    Schema::ArrayController& c = asController(device);
    // These flags would matter if the identify data were read: 0x04000000 is bit 26, the
    // software-RAID flag, and feature(0, 0x40) is part of what gives split-mirror support in the
    // next test. Both attributes are still expected false, which shows that S true keeps the
    // publishers from falling back to identify.
    const Info::Identify identify =
        IdentifyBuilder().withPages().yetMore(0x04000000u | 0x00100000u).feature(0, 0x40).get();
    // Goes through the fan-out and not a single publisher, so one call covers the page-missing
    // branch of each page checked below.
    Info::publishControllerFeatureInfo(c, identify, Info::SenseFeature(), true);
    // The absent entries are details that go with a page or a support flag. OFA enabled, for
    // example, is left out once OFA support is false, and NCQ is not among the values the drive
    // publisher writes when its page is missing.
    check(c,
          {{AC::ATTR_NAME_IS_SOFTWARE_RAID, F(AC::ATTR_NAME_IS_SOFTWARE_RAID)},
           {AC::ATTR_NAME_SPLIT_MIRROR_SUPPORTED, F(AC::ATTR_NAME_SPLIT_MIRROR_SUPPORTED)},
           {AC::ATTR_NAME_REQUERY_COMMAND_SUPPORTED, F(AC::ATTR_NAME_REQUERY_COMMAND_SUPPORTED)},
           {AC::ATTR_NAME_CONTROLLER_OFA_SUPPORTED, F(AC::ATTR_NAME_CONTROLLER_OFA_SUPPORTED)},
           {AC::ATTR_NAME_CONTROLLER_OFA_ENABLED, "<absent>"},
           {AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME, F(AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME)},
           {AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION, "<absent>"},
           {AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CONFIG,
            F(AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CONFIG)},
           {AC::ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL, "<absent>"},
           {AC::ATTR_NAME_CONTROLLER_MANUFACTURING_DATA_FORMAT, AC::ATTR_VALUE_CONTROLLER_MANUFACTURING_DATA_FORMAT_DEFAULT},
           {AC::ATTR_NAME_SPDM_GET_CERT_CHAIN_SUPPORTED, F(AC::ATTR_NAME_SPDM_GET_CERT_CHAIN_SUPPORTED)},
           {AC::ATTR_NAME_ID_PHYS_DRIVE_INFO_SUPPORTED, F(AC::ATTR_NAME_ID_PHYS_DRIVE_INFO_SUPPORTED)},
           {AC::ATTR_NAME_SMR_VIRTUALIZATION_SUPPORTED, F(AC::ATTR_NAME_SMR_VIRTUALIZATION_SUPPORTED)},
           {AC::ATTR_NAME_MPS_MRRS_SUPPORTED, F(AC::ATTR_NAME_MPS_MRRS_SUPPORTED)},
           {AC::ATTR_NAME_CONTROLLER_SUPPORTS_REBOOT_REASONS, F(AC::ATTR_NAME_CONTROLLER_SUPPORTS_REBOOT_REASONS)},
           {AC::ATTR_NAME_PREBOOT_HEALTH_REPORTING_SUPPORTED, F(AC::ATTR_NAME_PREBOOT_HEALTH_REPORTING_SUPPORTED)},
           {AC::ATTR_NAME_HAS_SPLITCACHE, F(AC::ATTR_NAME_HAS_SPLITCACHE)},
           {AC::ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE, F(AC::ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE)},
           {AC::ATTR_NAME_SSD_CACHING_SUPPORTED, F(AC::ATTR_NAME_SSD_CACHING_SUPPORTED)},
           {AC::ATTR_NAME_NCQ_SUPPORTED, "<absent>"},
           {AC::ATTR_NAME_DRIVE_LONG_PRODUCT_ID_SUPPORT, F(AC::ATTR_NAME_DRIVE_LONG_PRODUCT_ID_SUPPORT)},
           {AC::ATTR_NAME_DUAL_DOMAIN_SUPPORTED, F(AC::ATTR_NAME_DUAL_DOMAIN_SUPPORTED)},
           {AC::ATTR_NAME_SIGNED_FIRMWARE_REQUIRED, F(AC::ATTR_NAME_SIGNED_FIRMWARE_REQUIRED)},
           {AC::ATTR_NAME_DRIVE_ERASE_ON_RAID, "<absent>"}},
          "empty pages");
}

// Without pages the fan-out's order shows: the software-RAID flag (YetMore
// bit 26) published at step 3 turns off the split-mirror support of step 4.
TEST(ControllerFeaturePages, SoftwareRaidFromIdentifyTurnsOffSplitMirror)
{
    // The false round is the control: it proves that the identify bits really give split-mirror
    // support, so the false values of the second round can only come from the software-RAID flag.
    for (bool softwareRaid : {false, true}) {
        Common::shared_ptr<Core::Device> device = newController();
        Schema::ArrayController& c = asController(device);
        // Both rounds set the same two feature bits and differ only in bit 26 of YetMore
        // (0x04000000).
        const Info::Identify identify =
            IdentifyBuilder().yetMore(softwareRaid ? 0x04000000u : 0u).feature(0, 0x40).feature(4, 0x40).get();
        // S is false, so the empty reply is not an error here and the identify data is the source.
        Info::publishControllerFeatureInfo(c, identify, Info::SenseFeature(), false);
        const std::string label = softwareRaid ? "software RAID" : "hardware RAID";
        // Moving the software-RAID step behind the split-mirror step in the fan-out would break
        // the software round, because the flag would not be on the controller yet when split
        // mirror is decided.
        EXPECT_EQ(c.getValueFor(AC::ATTR_NAME_SPLIT_MIRROR_SUPPORTED),
                  softwareRaid ? F(AC::ATTR_NAME_SPLIT_MIRROR_SUPPORTED) : T(AC::ATTR_NAME_SPLIT_MIRROR_SUPPORTED))
            << label;
        // The online variant has to follow the same rule, so it is checked apart from the plain
        // one.
        EXPECT_EQ(c.getValueFor(AC::ATTR_NAME_ONLINE_SPLIT_MIRROR_SUPPORTED),
                  softwareRaid ? F(AC::ATTR_NAME_ONLINE_SPLIT_MIRROR_SUPPORTED)
                               : T(AC::ATTR_NAME_ONLINE_SPLIT_MIRROR_SUPPORTED))
            << label;
    }
}

// The small page publishers, one row per case: the page (or none), S, and
// the attributes expected afterwards.
TEST(ControllerFeaturePages, SmallPagePublishers)
{
    // A row names its publisher, so each page is tested alone and a value written by another
    // publisher cannot hide a wrong result.
    struct Case {
        const char* label;
        Publisher publish;
        // The arguments of page are the page code, the subpage code, the data bytes and,
        // optionally, the claimed length. Without the last one the length is the number of bytes
        // given; with it a page can claim less than it holds, which is how the length rules are
        // tested.
        PageBuilder pages;
        // Passed to newController; false puts the controller outside RAID mode.
        bool veldra;
        // Lists only what the row is about; attributes not named here are not checked.
        std::vector<Expect> expected;
    };
    // Rows often come in pairs that differ in one input. NVMe 01h against 03h adds bit 1, which
    // turns on configuration support and with it the strip size: bytes 00h 04h, low byte first,
    // are 0400h = 1024. Requery has its 01h in the second data byte, so length 1 does not reach it
    // and length 5 does. Software RAID with length 0 is false although its data byte is 01h. The
    // two I/O rows show that outside RAID mode the bypass and scheduler attributes are absent, not
    // false.
    const Case cases[] = {
        {"NVMe 01h", &Info::publishNVMEInfo, PageBuilder().page(0x0D, 1, {0x01, 0, 0x00, 0x04}), true,
         {{AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME, T(AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME)},
          {AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION, F(AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION)},
          {AC::ATTR_NAME_NVME_MAX_STRIPSIZE_KB, "<absent>"}}},
        {"NVMe 03h", &Info::publishNVMEInfo, PageBuilder().page(0x0D, 1, {0x03, 0, 0x00, 0x04}), true,
         {{AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION, T(AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION)},
          {AC::ATTR_NAME_NVME_MAX_STRIPSIZE_KB, "1024"}}},
        {"requery length 1", &Info::publishCommandInfo, PageBuilder().page(0x0E, 2, {0, 0x01, 0, 0, 0}, 1), true,
         {{AC::ATTR_NAME_REQUERY_COMMAND_SUPPORTED, F(AC::ATTR_NAME_REQUERY_COMMAND_SUPPORTED)}}},
        {"requery length 5", &Info::publishCommandInfo, PageBuilder().page(0x0E, 2, {0, 0x01, 0, 0, 0}), true,
         {{AC::ATTR_NAME_REQUERY_COMMAND_SUPPORTED, T(AC::ATTR_NAME_REQUERY_COMMAND_SUPPORTED)}}},
        {"OEM id 1", &Info::publishManufacturingDataInfo, PageBuilder().page(0x0E, 8, {1}), true,
         {{AC::ATTR_NAME_CONTROLLER_MANUFACTURING_DATA_FORMAT, AC::ATTR_VALUE_CONTROLLER_MANUFACTURING_DATA_FORMAT_OEM1}}},
        {"OEM id 2", &Info::publishManufacturingDataInfo, PageBuilder().page(0x0E, 8, {2}), true,
         {{AC::ATTR_NAME_CONTROLLER_MANUFACTURING_DATA_FORMAT, AC::ATTR_VALUE_CONTROLLER_MANUFACTURING_DATA_FORMAT_DEFAULT}}},
        {"backplane protocol", &Info::publishBackplaneDiscoveryProtocolInfo,
         PageBuilder().page(0x0E, 7, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x09, 0, 0}), true,
         {{AC::ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL,
           F(AC::ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL)},
          {AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CONFIG,
           T(AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CONFIG)},
          {AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_CURRENT,
           T(AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_CURRENT)},
          {AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_NEXT_REBOOT,
           F(AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_NEXT_REBOOT)},
          {AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_DEFAULTS,
           T(AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_DEFAULTS)}}},
        {"I/O outside RAID mode", &Info::publishControllerIOInfo, PageBuilder().page(0x08, 1, {0x4B}), false,
         {{AC::ATTR_NAME_MPS_MRRS_SUPPORTED, T(AC::ATTR_NAME_MPS_MRRS_SUPPORTED)},
          {AC::ATTR_NAME_IO_BYPASS_SUPPORTED, "<absent>"},
          {AC::ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED, "<absent>"}}},
        {"I/O in RAID mode", &Info::publishControllerIOInfo, PageBuilder().page(0x08, 1, {0x0B}), true,
         {{AC::ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED, T(AC::ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED)},
          {AC::ATTR_NAME_IO_BYPASS_SUPPORTED, T(AC::ATTR_NAME_IO_BYPASS_SUPPORTED)},
          {AC::ATTR_NAME_IO_ACCEL_ADVANCED_WRITES_SUPPORTED, T(AC::ATTR_NAME_IO_ACCEL_ADVANCED_WRITES_SUPPORTED)},
          {AC::ATTR_NAME_MPS_MRRS_SUPPORTED, F(AC::ATTR_NAME_MPS_MRRS_SUPPORTED)}}},
        {"SPDM", &Info::publishSPDMInfo, PageBuilder().page(0x0E, 0x0D, {0x24}), true,
         {{AC::ATTR_NAME_SPDM_GET_CERT_CHAIN_SUPPORTED, T(AC::ATTR_NAME_SPDM_GET_CERT_CHAIN_SUPPORTED)},
          {AC::ATTR_NAME_SPDM_GET_AUTHORITY_KEY_ID_SUPPORTED, T(AC::ATTR_NAME_SPDM_GET_AUTHORITY_KEY_ID_SUPPORTED)},
          {AC::ATTR_NAME_SPDM_SET_SECURITY_CERT_SUPPORTED, F(AC::ATTR_NAME_SPDM_SET_SECURITY_CERT_SUPPORTED)}}},
        {"identify controller support", &Info::publishIdentifyControllerSupportInfo,
         PageBuilder().page(0x0E, 4, {0x04, 0, 0, 0}), true,
         {{AC::ATTR_NAME_CONTROLLER_SUPPORTS_REBOOT_REASONS, F(AC::ATTR_NAME_CONTROLLER_SUPPORTS_REBOOT_REASONS)},
          {AC::ATTR_NAME_CONTROLLER_SUPPORTS_MARKETING_REV_MINOR_FIELD,
           T(AC::ATTR_NAME_CONTROLLER_SUPPORTS_MARKETING_REV_MINOR_FIELD)}}},
        {"parameters page", &Info::publishControllerParamsInfo, PageBuilder().page(0x0E, 5, {0x11}), true,
         {{AC::ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED, T(AC::ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED)},
          {AC::ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED, F(AC::ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED)},
          {AC::ATTR_NAME_PREBOOT_HEALTH_REPORTING_SUPPORTED, T(AC::ATTR_NAME_PREBOOT_HEALTH_REPORTING_SUPPORTED)}}},
        {"software RAID page", &Info::publishSoftwareRAIDInfo, PageBuilder().page(0x0A, 1, {0x01}), true,
         {{AC::ATTR_NAME_IS_SOFTWARE_RAID, T(AC::ATTR_NAME_IS_SOFTWARE_RAID)}}},
        {"software RAID page of length 0", &Info::publishSoftwareRAIDInfo, PageBuilder().page(0x0A, 1, {0x01}, 0),
         true, {{AC::ATTR_NAME_IS_SOFTWARE_RAID, F(AC::ATTR_NAME_IS_SOFTWARE_RAID)}}},
        {"physical drive identify page", &Info::publishIDPhysDriveInfo, PageBuilder().page(0x0E, 0x0F, {0x01}), true,
         {{AC::ATTR_NAME_ID_PHYS_DRIVE_INFO_SUPPORTED, T(AC::ATTR_NAME_ID_PHYS_DRIVE_INFO_SUPPORTED)}}},
    };
    for (const Case& k : cases) {
        // A new controller for each row, so that no attribute from an earlier row can satisfy or
        // spoil a later one.
        Common::shared_ptr<Core::Device> device = newController(k.veldra);
        Schema::ArrayController& c = asController(device);
        // Identify and S are the same for all rows: pages are supported and are the source. What
        // changes the result is the page content and the controller's mode.
        k.publish(c, IdentifyBuilder().withPages().get(), k.pages.get(), true);
        // Repeats the loop of check because a vector does not convert to the initializer list that
        // check takes.
        for (const Expect& e : k.expected)
            EXPECT_EQ(valueOf(c, e.name), e.value) << k.label << ": " << e.name;
    }
}

// Without pages the requery support follows the controller's name, or its
// family and firmware version read as a number (point as separator).
TEST(ControllerFeaturePages, RequeryWithoutPagesFollowsFamilyAndVersion)
{
    // The first two rows qualify by name alone, with no family and a low version. The others share
    // a name that does not qualify: 4.50 passes and 4.48 fails in the same family, so the limit
    // lies between them; v4.50 does not begin with a digit and fails; 9.00 in another family shows
    // that a high version is not enough by itself.
    struct Case {
        const char* name;
        const char* family;
        const char* version;
        bool expected;
    } cases[] = {
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_225, "", "1.00", true},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_267, "", "1.00", true},
        {"other", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT, "4.50", true},
        {"other", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT, "4.48", false},
        {"other", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT, "v4.50", false},
        {"other", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX, "9.00", false},
    };
    // Name, family and version must be on the controller before the publisher runs, as it reads
    // them from there and not from the identify data, which is left at its defaults.
    for (const Case& k : cases) {
        Common::shared_ptr<Core::Device> device = newController();
        Schema::ArrayController& c = asController(device);
        c.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_NAME, Core::AttributeValue(std::string(k.name))));
        // An empty family means that the attribute is not set at all, so the rows decided by name
        // also cover a controller without a family.
        if (*k.family)
            c.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, Core::AttributeValue(std::string(k.family))));
        c.Receive(Core::Attribute(AC::ATTR_NAME_FIRMWARE_VERSION, Core::AttributeValue(std::string(k.version))));
        Info::publishCommandInfo(c, IdentifyBuilder().get(), Info::SenseFeature(), false);
        // Tests for true only; a false value and a missing attribute both count as not supported
        // here.
        EXPECT_EQ(c.hasAttributeAndIsTrue(AC::ATTR_NAME_REQUERY_COMMAND_SUPPORTED), k.expected)
            << k.name << " " << k.family << " " << k.version;
    }
}

// The OFA page needs a length above 2; without support nothing else is
// published and the removed activation attributes stay absent.
TEST(ControllerFeaturePages, ShortActivationPageReportsNoSupport)
{
    Common::shared_ptr<Core::Device> device = newController();
    Schema::ArrayController& c = asController(device);
    // Both activation attributes are put on the controller first, as if left by an earlier read.
    // Without them the absent checks below would pass even if the publisher removed nothing.
    c.Receive(Core::Attribute(AC::ATTR_NAME_OFA_STATUS, Core::AttributeValue(AC::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING)));
    c.Receive(Core::Attribute(AC::ATTR_NAME_OFA_DELAY_TIME_SET, Core::AttributeValue(std::string("10"))));
    // The page holds three data bytes but claims two. Length 2 is the largest value that must
    // still be refused, so this case pins the edge of the rule.
    Info::publishOFAStatusInfo(c, IdentifyBuilder().withPages().get(), PageBuilder().page(0x0E, 6, {0, 0x03, 2}, 2).get(),
                               true);
    // Enabled and version must be absent, not false or zero. The old status and delay must be gone
    // although the publisher found no support, so the removal cannot depend on a usable page.
    check(c,
          {{AC::ATTR_NAME_CONTROLLER_OFA_SUPPORTED, F(AC::ATTR_NAME_CONTROLLER_OFA_SUPPORTED)},
           {AC::ATTR_NAME_CONTROLLER_OFA_ENABLED, "<absent>"},
           {AC::ATTR_NAME_CONTROLLER_OFA_VERSION, "<absent>"},
           {AC::ATTR_NAME_OFA_STATUS, "<absent>"},
           {AC::ATTR_NAME_OFA_DELAY_TIME_SET, "<absent>"}},
          "length 2");
}

// ---------------------------------------------------------------------------
// The large pages.

TEST(ControllerRaidPage, LevelBitmapNeedsLengthFive)
{
    // Lengths 4 and 5 are the two sides of the limit. The level bitmap starts at the fifth data
    // byte, so length 4 ends just before it and length 5 just reaches it.
    for (int length : {4, 5}) {
        Common::shared_ptr<Core::Device> device = newController();
        Schema::ArrayController& c = asController(device);
        // The data is the same in both rounds and only the claimed length changes. With length 4
        // the bytes 90h and 05h are still in the buffer, so the test fails if the publisher reads
        // them without looking at the length.
        Info::publishRAIDSupport(c, IdentifyBuilder().withPages().get(),
                                 PageBuilder().page(0x02, 1, {0x41, 0x50, 0x09, 0, 0x90, 0x05, 0, 0}, length).get(),
                                 true);
        // Length 5 claims only the first of the bitmap's four bytes, yet all the level attributes
        // are expected true: the rule is a minimum length, not full coverage of the bitmap.
        const bool levels = length == 5;
        const std::string label = "length " + std::to_string(length);
        // These names depend on the length, and below the limit they are published as false
        // instead of being left out.
        for (const char* name : {AC::ATTR_NAME_IS_QELD_SUPPORTED, AC::ATTR_NAME_RAID_50_SUPPORTED,
                                 AC::ATTR_NAME_RAID_60_SUPPORTED, AC::ATTR_NAME_NWAY_MIRRORING_SUPPORTED,
                                 AC::ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED})
            EXPECT_EQ(c.getValueFor(name), levels ? T(name) : F(name)) << label << ": " << name;
        // These come out true at both lengths. They also show that the short page was found and
        // read, so the false values above are due to the length rule and not to a missing page.
        check(c,
              {{AC::ATTR_NAME_MPG_SUPPORTED, T(AC::ATTR_NAME_MPG_SUPPORTED)},
               {AC::ATTR_NAME_SPLIT_MIRROR_SUPPORTED, T(AC::ATTR_NAME_SPLIT_MIRROR_SUPPORTED)},
               {AC::ATTR_NAME_PARITY_RAID_SUPPORTED, T(AC::ATTR_NAME_PARITY_RAID_SUPPORTED)},
               {AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED, T(AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED)},
               {AC::ATTR_NAME_ROAMING_SPARES_SUPPORTED, T(AC::ATTR_NAME_ROAMING_SPARES_SUPPORTED)},
               {AC::ATTR_NAME_SPINDOWN_SPARES_SUPPORTED, T(AC::ATTR_NAME_SPINDOWN_SPARES_SUPPORTED)}},
              label);
    }
}

// A page whose claimed length runs past the 1024-byte reply: the bytes past
// its end read as 0, never as what lies beyond the buffer.
TEST(ControllerRaidPage, MemberPastTheBufferReadsAsZero)
{
    Common::shared_ptr<Core::Device> device = newController();
    Schema::ArrayController& c = asController(device);
    // Header at 1016: data bytes 4 to 7 inside, the level bitmap (8 to 11)
    // past byte 1023.
    const Info::SenseFeature pages = PageBuilder().padTo(1016).page(0x02, 1, {0x01, 0, 0, 0}, 9).get();
    // Without this the test could pass for the wrong reason, since a page that is not found would
    // also lead to false level attributes. ASSERT stops here because the checks below mean nothing
    // in that case.
    ASSERT_NE(Schema::ArrayController::getSenseFeaturePage(*pages, 2, 1), nullptr);
    // The claimed length of 9 meets the minimum of 5, so the publisher does go on to the bitmap.
    // With the header at 1016 the data starts at 1020 and the bitmap at 1024, the first offset
    // past the reply.
    Info::publishRAIDSupport(c, IdentifyBuilder().withPages().get(), pages, true);
    // MPG support comes from the part inside the buffer and proves that the page was used; the two
    // level attributes are false because their bytes count as 0.
    check(c,
          {{AC::ATTR_NAME_MPG_SUPPORTED, T(AC::ATTR_NAME_MPG_SUPPORTED)},
           {AC::ATTR_NAME_IS_QELD_SUPPORTED, F(AC::ATTR_NAME_IS_QELD_SUPPORTED)},
           {AC::ATTR_NAME_NWAY_MIRRORING_SUPPORTED, F(AC::ATTR_NAME_NWAY_MIRRORING_SUPPORTED)}},
          "page at the end");
}

// Covers the identify side of the RAID publisher, where one byte decides QELD support, and then
// the reduced set published outside RAID mode.
TEST(ControllerRaidPage, IdentifySourceAndModes)
{
    // The values sit on both edges of the accepted range: C0h and C9h are the lowest and highest
    // that give support, BFh and CAh are the neighbours just outside.
    struct Case {
        unsigned char raid6;
        bool qeld;
    } cases[] = {{0xC0, true}, {0xC9, true}, {0xBF, false}, {0xCA, false}};
    for (const Case& k : cases) {
        Common::shared_ptr<Core::Device> device = newController();
        Schema::ArrayController& c = asController(device);
        // S is false, so the byte placed at 117 of the identify data is the source and the empty
        // reply is not used.
        Info::publishRAIDSupport(c, IdentifyBuilder().set(117, k.raid6, 1).get(), Info::SenseFeature(), false);
        // The cast makes the message show a number; an unsigned char would be streamed as a
        // character.
        EXPECT_EQ(c.hasAttributeAndIsTrue(AC::ATTR_NAME_IS_QELD_SUPPORTED), k.qeld) << std::hex << int(k.raid6);
    }
    // Outside RAID mode only the clear-configuration support remains, also
    // after a read in RAID mode had set the others.
    Common::shared_ptr<Core::Device> device = newController(false);
    Schema::ArrayController& c = asController(device);
    // Stands for the earlier read in RAID mode. It makes the absent check below prove a removal
    // and not merely that nothing was written.
    c.Receive(Core::Attribute(AC::ATTR_NAME_MPG_SUPPORTED, Core::AttributeValue(T(AC::ATTR_NAME_MPG_SUPPORTED))));
    Info::publishRAIDSupport(c, IdentifyBuilder().yetMore(0x10).extra(0x08).get(), Info::SenseFeature(), false);
    check(c,
          {{AC::ATTR_NAME_MPG_SUPPORTED, "<absent>"},
           {AC::ATTR_NAME_CLEAR_CONTROLLER_CONFIG_SUPPORTED, T(AC::ATTR_NAME_CLEAR_CONTROLLER_CONFIG_SUPPORTED)}},
          "outside RAID mode");
}

// Three independent blocks, each with its own controller: a page too short for the rate-limit
// part, a page just long enough, and the identify data without pages.
TEST(ControllerConnectivityPage, PageAndIdentifySources)
{
    {
        Common::shared_ptr<Core::Device> device = newController();
        Schema::ArrayController& c = asController(device);
        // The page claims one data byte of the four it holds. The dual-domain and multipath
        // attributes are still published from it, while the rate-limit and boot-connector support
        // are false.
        Info::publishControllerConnectivityInfo(c, IdentifyBuilder().withPages().get(),
                                                PageBuilder().page(0x05, 1, {0x01, 0x12, 0x0B, 0x0F}, 1).get(), true);
        check(c,
              {{AC::ATTR_NAME_DUAL_DOMAIN_SUPPORTED, T(AC::ATTR_NAME_DUAL_DOMAIN_SUPPORTED)},
               {AC::ATTR_NAME_DUAL_DOMAIN_ENABLED, T(AC::ATTR_NAME_DUAL_DOMAIN_ENABLED)},
               {AC::ATTR_NAME_MULTI_PATH_SUPPORTED, T(AC::ATTR_NAME_MULTI_PATH_SUPPORTED)},
               {AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED, F(AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED)},
               {AC::ATTR_NAME_BOOT_CONNECTOR_SUPPORTED, F(AC::ATTR_NAME_BOOT_CONNECTOR_SUPPORTED)},
               {AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_DEFAULT, "<absent>"}},
              "length 1");
    }
    {
        Common::shared_ptr<Core::Device> device = newController();
        Schema::ArrayController& c = asController(device);
        // Length 2 is enough for the rate-limit part, including the default and the bitmap in the
        // third and fourth data bytes: 0Fh appears as the decimal text 15. The default of 13
        // matches no known rate, yet the attribute is still published, whereas in the block above
        // it is absent.
        Info::publishControllerConnectivityInfo(c, IdentifyBuilder().withPages().get(),
                                                PageBuilder().page(0x05, 1, {0x18, 0x13, 13, 0x0F}, 2).get(), true);
        check(c,
              {{AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED, T(AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED)},
               {AC::ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED, T(AC::ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED)},
               {AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED, T(AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED)},
               {AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_DEFAULT, ""},
               {AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_BITMAP, "15"},
               {AC::ATTR_NAME_BOOT_CONNECTOR_SUPPORTED, T(AC::ATTR_NAME_BOOT_CONNECTOR_SUPPORTED)}},
              "rate limit with an unknown default");
    }
    {
        Common::shared_ptr<Core::Device> device = newController();
        Schema::ArrayController& c = asController(device);
        // Each of the three identify fields carries one bit. Dual domain is supported but not
        // enabled here, so the two attributes must not be derived from one another, and rate-limit
        // support is false.
        Info::publishControllerConnectivityInfo(
            c, IdentifyBuilder().yetMore(1u << 17).extra(1u << 15).feature(1, 0x40).get(), Info::SenseFeature(), false);
        check(c,
              {{AC::ATTR_NAME_DUAL_DOMAIN_SUPPORTED, T(AC::ATTR_NAME_DUAL_DOMAIN_SUPPORTED)},
               {AC::ATTR_NAME_DUAL_DOMAIN_ENABLED, F(AC::ATTR_NAME_DUAL_DOMAIN_ENABLED)},
               {AC::ATTR_NAME_MULTI_PATH_SUPPORTED, T(AC::ATTR_NAME_MULTI_PATH_SUPPORTED)},
               {AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED, T(AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED)},
               {AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED, F(AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED)}},
              "identify");
    }
}

// The first half covers a missing page, the second the one drive attribute that depends on the
// controller's OEM id as well as on the page.
TEST(ControllerDrivePage, MissingPageAndOemCondition)
{
    // Missing page with S true: only three attributes, earlier values stay.
    Common::shared_ptr<Core::Device> device = newController();
    Schema::ArrayController& c = asController(device);
    // Set beforehand so that the check can tell "left alone" from "written": the missing-page
    // branch must neither clear this value nor replace it with false.
    c.Receive(Core::Attribute(AC::ATTR_NAME_NCQ_SUPPORTED, Core::AttributeValue(T(AC::ATTR_NAME_NCQ_SUPPORTED))));
    Info::publishPhysicalDriveInfo(c, IdentifyBuilder().withPages().get(), PageBuilder().get(), true);
    check(c,
          {{AC::ATTR_NAME_NCQ_SUPPORTED, T(AC::ATTR_NAME_NCQ_SUPPORTED)},
           {AC::ATTR_NAME_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT, F(AC::ATTR_NAME_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT)},
           {AC::ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT, F(AC::ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT)},
           {AC::ATTR_NAME_DRIVE_LONG_PRODUCT_ID_SUPPORT, F(AC::ATTR_NAME_DRIVE_LONG_PRODUCT_ID_SUPPORT)},
           {AC::ATTR_NAME_HBA_MODE_LED_SUPPORT, "<absent>"}},
          "missing page");
    // The same page is published for the matching OEM id and for another one, so any difference in
    // the result comes from the id alone.
    for (const char* oem : {AC::ATTR_VALUE_CONTROLLER_OEM_ID_QVN, "ATTR_VALUE_CONTROLLER_OEM_ID_OTHER"}) {
        Common::shared_ptr<Core::Device> other = newController();
        Schema::ArrayController& d = asController(other);
        // The id has to be on the controller before the publish, because the publisher takes it
        // from there.
        d.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_OEM_ID, Core::AttributeValue(std::string(oem))));
        Info::publishPhysicalDriveInfo(d, IdentifyBuilder().withPages().get(),
                                       PageBuilder().page(0x06, 1, {0x09, 0x51, 0x01}).get(), true);
        // The conversion to std::string makes this a comparison of the text and not of two
        // pointers.
        const bool qvn = std::string(oem) == AC::ATTR_VALUE_CONTROLLER_OEM_ID_QVN;
        // All but the last entry are expected for both ids; only the authentication support may
        // change, and it is then false, not absent.
        check(d,
              {{AC::ATTR_NAME_NCQ_SUPPORTED, T(AC::ATTR_NAME_NCQ_SUPPORTED)},
               {AC::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED,
                T(AC::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED)},
               {AC::ATTR_NAME_HBA_MODE_LED_SUPPORT, T(AC::ATTR_NAME_HBA_MODE_LED_SUPPORT)},
               {AC::ATTR_NAME_SED_INFO_SUPPORTED, T(AC::ATTR_NAME_SED_INFO_SUPPORTED)},
               {AC::ATTR_NAME_DRIVE_LONG_PRODUCT_ID_SUPPORT, T(AC::ATTR_NAME_DRIVE_LONG_PRODUCT_ID_SUPPORT)},
               {AC::ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT,
                qvn ? T(AC::ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT)
                    : F(AC::ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT)}},
              oem);
    }
}

// Several inputs meet in this publisher: two pages, the OEM id and a global switch. The table
// varies them, and a last part covers the identify source.
TEST(ControllerBackgroundPage, AllRaidRpiEraseAndSanitize)
{
    struct Case {
        const char* label;
        // An empty string means that no OEM id is set on the controller.
        const char* oem;
        PageBuilder pages;
        // The value given to the global switch before the row runs. With the same first page
        // (04h), sanitize support is false when it is off and true when it is on.
        bool sanitizeSwitch;
        std::vector<Expect> expected;
    };
    // In the erase page the second data byte holds the sanitize targets: 05h sets bits 0 and 2, so
    // mixed is true and HBA, bit 1, is false. The third byte holds the locks: 01h gives freeze
    // only, 03h gives both, and a claimed length of 2 makes both false although the byte is 03h.
    // The switch does not touch the targets or locks, which are still published in the row where
    // it is off. Without an erase page the targets are absent, while erase support itself still
    // comes from the first page.
    const Case cases[] = {
        {"length 2, Cisco", AC::ATTR_VALUE_CONTROLLER_OEM_ID_CISCO, PageBuilder().page(0x04, 1, {0x02, 0x02, 0, 0}, 2),
         true,
         {{AC::ATTR_NAME_ALL_RAID_RPI_SUPPORTED, T(AC::ATTR_NAME_ALL_RAID_RPI_SUPPORTED)},
          {AC::ATTR_NAME_BMIC_SENSOR_SUPPORTED, T(AC::ATTR_NAME_BMIC_SENSOR_SUPPORTED)},
          {AC::ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED, T(AC::ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED)},
          {AC::ATTR_NAME_ENHANCED_RPI_SUPPORTED, T(AC::ATTR_NAME_ENHANCED_RPI_SUPPORTED)}}},
        {"length 2, other OEM", "ATTR_VALUE_CONTROLLER_OEM_ID_OTHER", PageBuilder().page(0x04, 1, {0x02, 0, 0, 0}, 2),
         true, {{AC::ATTR_NAME_ALL_RAID_RPI_SUPPORTED, F(AC::ATTR_NAME_ALL_RAID_RPI_SUPPORTED)}}},
        {"length 4 reads bFlags2", AC::ATTR_VALUE_CONTROLLER_OEM_ID_CISCO, PageBuilder().page(0x04, 1, {0x02, 0, 0, 0x02}),
         true,
         {{AC::ATTR_NAME_ALL_RAID_RPI_SUPPORTED, F(AC::ATTR_NAME_ALL_RAID_RPI_SUPPORTED)},
          {AC::ATTR_NAME_SURFACE_SCAN_DATE_TIME_COMPLETION_SUPPORTED,
           T(AC::ATTR_NAME_SURFACE_SCAN_DATE_TIME_COMPLETION_SUPPORTED)}}},
        {"sanitize switch off", "", PageBuilder().page(0x04, 1, {0x04}).page(0x04, 2, {0x07, 0x05, 0x03}), false,
         {{AC::ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED, F(AC::ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED)},
          {AC::ATTR_NAME_DRIVE_ERASE_ON_HBA, T(AC::ATTR_NAME_DRIVE_ERASE_ON_HBA)},
          {AC::ATTR_NAME_SANITIZE_ON_HBA, F(AC::ATTR_NAME_SANITIZE_ON_HBA)},
          {AC::ATTR_NAME_SANITIZE_ON_MIXED, T(AC::ATTR_NAME_SANITIZE_ON_MIXED)},
          {AC::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED, T(AC::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED)},
          {AC::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED, T(AC::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED)}}},
        {"erase page of length 2", "", PageBuilder().page(0x04, 1, {0x04}).page(0x04, 2, {0x01, 0x01, 0x03}, 2), true,
         {{AC::ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED, T(AC::ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED)},
          {AC::ATTR_NAME_SANITIZE_ON_RAID, T(AC::ATTR_NAME_SANITIZE_ON_RAID)},
          {AC::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED, F(AC::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED)},
          {AC::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED, F(AC::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED)}}},
        {"freeze without antifreeze", "", PageBuilder().page(0x04, 2, {0, 0, 0x01}), true,
         {{AC::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED, T(AC::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED)},
          {AC::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED, F(AC::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED)}}},
        {"no erase page", "", PageBuilder().page(0x04, 1, {0x80}), true,
         {{AC::ATTR_NAME_DRIVE_ERASE_ON_RAID, "<absent>"},
          {AC::ATTR_NAME_DRIVE_ERASE_SUPPORTED, T(AC::ATTR_NAME_DRIVE_ERASE_SUPPORTED)}}},
    };
    // A reference to a static member that outlives this test, so what is written through it stays
    // in effect for tests that run later in the same process.
    bool& sanitize = Interface::StorageMod::GlobalCapabilityMaskClass::m_SanitizeSupport;
    const bool saved = sanitize;
    for (const Case& k : cases) {
        // Has to be set before the publish, since it decides the sanitize support written there.
        sanitize = k.sanitizeSwitch;
        Common::shared_ptr<Core::Device> device = newController();
        Schema::ArrayController& c = asController(device);
        if (*k.oem)
            c.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_OEM_ID, Core::AttributeValue(std::string(k.oem))));
        Info::publishBackgroundInfo(c, IdentifyBuilder().withPages().get(), k.pages.get(), true);
        for (const Expect& e : k.expected)
            EXPECT_EQ(valueOf(c, e.name), e.value) << k.label << ": " << e.name;
    }
    // Puts the switch back for the tests that follow. The checks in the loop are EXPECT and do not
    // leave the function; an ASSERT there would return before this line and leave the last row's
    // value behind.
    sanitize = saved;
    // Without pages the erase targets are fixed.
    Common::shared_ptr<Core::Device> device = newController();
    Schema::ArrayController& c = asController(device);
    // Runs with the restored switch, so the checks below name no sanitize attribute and do not
    // depend on its value.
    Info::publishBackgroundInfo(c, IdentifyBuilder().extra(1u << 17).get(), Info::SenseFeature(), false);
    check(c,
          {{AC::ATTR_NAME_DRIVE_ERASE_ON_RAID, T(AC::ATTR_NAME_DRIVE_ERASE_ON_RAID)},
           {AC::ATTR_NAME_DRIVE_ERASE_ON_HBA, F(AC::ATTR_NAME_DRIVE_ERASE_ON_HBA)},
           {AC::ATTR_NAME_BMIC_SENSOR_SUPPORTED, T(AC::ATTR_NAME_BMIC_SENSOR_SUPPORTED)},
           {AC::ATTR_NAME_LOGICAL_DRIVE_ERASE_SUPPORTED, T(AC::ATTR_NAME_LOGICAL_DRIVE_ERASE_SUPPORTED)}},
          "identify");
}

// The first part tests the length rule on a page, the second the identify path, where VOD follows
// the controller's name.
TEST(ControllerMiscPage, LengthRuleAndVodWithoutPages)
{
    Common::shared_ptr<Core::Device> device = newController();
    Schema::ArrayController& c = asController(device);
    // Nine data bytes are given but only eight claimed. The eighth, 81h, is still inside; the
    // ninth, 07h, is not, and the UBM and hardware-security attributes at the end of the list must
    // be false despite its set bits.
    Info::publishControllerMiscInfo(
        c, IdentifyBuilder().withPages().get(),
        PageBuilder().page(0x0C, 1, {0x11, 0x21, 0, 0x02, 0, 0, 0, 0x81, 0x07}, 8).get(), true);
    check(c,
          {{AC::ATTR_NAME_DIAGNOSTIC_MODE_ENABLED, T(AC::ATTR_NAME_DIAGNOSTIC_MODE_ENABLED)},
           {AC::ATTR_NAME_VOD_SUPPORTED, T(AC::ATTR_NAME_VOD_SUPPORTED)},
           {AC::ATTR_NAME_SIGNED_FIRMWARE_REQUIRED, T(AC::ATTR_NAME_SIGNED_FIRMWARE_REQUIRED)},
           {AC::ATTR_NAME_FAMILY_ID_SUPPORTED, T(AC::ATTR_NAME_FAMILY_ID_SUPPORTED)},
           {AC::ATTR_NAME_PERSISTENT_EVENT_LOG_SUPPORTED, T(AC::ATTR_NAME_PERSISTENT_EVENT_LOG_SUPPORTED)},
           {AC::ATTR_NAME_PERSISTENT_EVENT_LOG_POLICY_CHANGE_SUPPORTED,
            T(AC::ATTR_NAME_PERSISTENT_EVENT_LOG_POLICY_CHANGE_SUPPORTED)},
           {AC::ATTR_NAME_UBM_CAPS_FIELD_SUPPORTED, F(AC::ATTR_NAME_UBM_CAPS_FIELD_SUPPORTED)},
           {AC::ATTR_NAME_HARDWARE_SECURITY_COMMAND_SUPPORTED, F(AC::ATTR_NAME_HARDWARE_SECURITY_COMMAND_SUPPORTED)}},
          "length 8");
    Common::shared_ptr<Core::Device> other = newController();
    Schema::ArrayController& d = asController(other);
    // The name is the only thing that sets this controller apart, as the identify data stays at
    // its defaults; VOD support and VOD enabled must both come from it.
    d.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_NAME,
                              Core::AttributeValue(std::string(AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_313))));
    Info::publishControllerMiscInfo(d, IdentifyBuilder().get(), Info::SenseFeature(), false);
    // Signed firmware is absent here but false in the empty-pages test: with S false the publisher
    // leaves it out, with S true and no page it writes false.
    check(d,
          {{AC::ATTR_NAME_VOD_SUPPORTED, T(AC::ATTR_NAME_VOD_SUPPORTED)},
           {AC::ATTR_NAME_VOD_ENABLED, T(AC::ATTR_NAME_VOD_ENABLED)},
           {AC::ATTR_NAME_SIGNED_FIRMWARE_REQUIRED, "<absent>"}},
          "model 313 without pages");
}
