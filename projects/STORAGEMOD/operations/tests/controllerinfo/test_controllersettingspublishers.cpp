// The subsystem, parameters, power-mode and out-of-band publishers of the
// controller information read against byte fixtures, and the commands they
// send to the simulated controller.
#include "settingstestsupport.h"

#include <cstddef>
#include <vector>

#include "controllerparameters.h"

namespace AC = Interface::StorageMod::ArrayController;
using Operations::ReadArrayControllerInfo;
using namespace SettingsTest;

namespace Operations {
// These two are declared by hand, so the declarations must follow the definitions. A changed
// parameter list shows up as a link error; a changed return type may not.
std::string DecodeDWCPolicy(std::string const& name, unsigned char const* policy);
std::string translatePowerMode(unsigned int code);
}  // namespace Operations

namespace {

// A default-constructed pointer already owns a buffer of the structure's size, which the helpers
// below write into. A reply that was not received is the (nullptr, 0) form, and the publishers are
// expected to tell the two apart.
typedef Common::copy_ptr<_SUBSYSTEM_PARAMETERS> Subsystem;
typedef Common::copy_ptr<_CONTROLLER_PARAMETERS> Parameters;

// Builds a subsystem reply in which a field the callback leaves alone is zero, so a case names
// just the bytes it is about.
Subsystem subsystemOf(const std::function<void(_SUBSYSTEM_PARAMETERS&)>& fill)
{
    Subsystem s;
    // Zeroing comes before the callback; the other way round it would wipe the case's values.
    std::memset(s.bytes(), 0, sizeof(_SUBSYSTEM_PARAMETERS));
    fill(*s);
    return s;
}

// The same scheme as subsystemOf for the parameters reply: zero the buffer, let the callback write
// its fields, return the owner.
Parameters parametersOf(const std::function<void(_CONTROLLER_PARAMETERS&)>& fill)
{
    Parameters p;
    std::memset(p.bytes(), 0, sizeof(_CONTROLLER_PARAMETERS));
    fill(*p);
    return p;
}

// Port entry byte `member` (9 connection mode, 10 mode support) of entry i
// of the internal (or external) table.
void port(_SUBSYSTEM_PARAMETERS& s, bool external, unsigned int i, std::size_t member, unsigned char value)
{
    // The table start comes from the structure itself, so the helper follows the layout if the
    // fields before it move.
    const std::size_t table = external ? offsetof(_SUBSYSTEM_PARAMETERS, additionalExternalPortInfo)
                                       : offsetof(_SUBSYSTEM_PARAMETERS, additionalInternalPortInfo);
    // Entries are 32 bytes apart, so member 10 of entry 7 lies 7 * 32 + 10 = 234 bytes into its
    // table. The index is not checked: internal entry 8 would land on the first external entry,
    // 256 bytes on.
    reinterpret_cast<unsigned char*>(&s)[table + i * 32 + member] = value;
}

}  // namespace

// Each text field has its own rule for blanks, NULs and emptiness, and the rows pin them side by
// side so that one shared trimming helper cannot replace them unnoticed.
TEST_F(Settings, SubsystemSerialsPortNameDriverAndPortCounts)
{
    struct Case {
        const char* what;
        std::function<void(_SUBSYSTEM_PARAMETERS&)> fill;
        // Empty means that the driver name attribute is not set at all.
        std::string driver;
        // Pairs of attribute and expected text; ABSENT demands that the attribute is not there,
        // which differs from an empty text.
        Expected expected;
    };
    // In the first row the empty controller serial is left out while the empty cache serial is
    // published as "". Consumers can see that difference, so the two must not be unified.
    const Case cases[] = {
        {"zero port name, blank host serial, empty serials",
         [](_SUBSYSTEM_PARAMETERS& s) {
             // Thirty-one blanks are followed by a letter in byte 31. The expected absence shows
             // that this last byte is not taken as part of the text, since otherwise the serial
             // would not be blank.
             std::memset(s.sChassisSerialNumber, ' ', 31);
             s.sChassisSerialNumber[31] = 'Z';
         },
         "",
         {{AC::ATTR_NAME_WWN_PORT, ABSENT}, {AC::ATTR_NAME_HOST_SERIAL_NUMBER, ABSENT},
          {AC::ATTR_NAME_CONTROLLER_SERIAL_NUMBER, ABSENT}, {AC::ATTR_NAME_CONTROLLER_CACHE_SERIAL_NUMBER, ""},
          {AC::ATTR_NAME_DRIVER_VERSION, ABSENT}}},
        {"port name bytes and a host serial cut at its first NUL, blanks kept",
         [](_SUBSYSTEM_PARAMETERS& s) {
             // The bytes are expected in stored order as upper-case hexadecimal without
             // separators.
             const unsigned char name[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
             std::memcpy(s.bPortName, name, 8);
             // The length is given by hand because the text holds NULs: 8 characters, 2 NULs and 4
             // of "junk" make 14. The result ends at the first NUL and keeps the blanks on both
             // sides.
             std::memcpy(s.sChassisSerialNumber, " HOST1  \0\0junk", 14);
             std::memcpy(s.sControllerSerialNumber, "CTRL01  ", 8);
             // The cache serial loses its blanks at both ends, whereas the controller serial set
             // just above keeps its trailing ones.
             std::memcpy(s.sCacheSerialNumber, "  CACHE9 ", 9);
             std::memcpy(s.sDriverVersion, "2.1.30-031", 10);
         },
         "smartpqi",
         {{AC::ATTR_NAME_WWN_PORT, "123456789ABCDEF0"}, {AC::ATTR_NAME_HOST_SERIAL_NUMBER, " HOST1  "},
          {AC::ATTR_NAME_CONTROLLER_SERIAL_NUMBER, "CTRL01  "}, {AC::ATTR_NAME_CONTROLLER_CACHE_SERIAL_NUMBER, "CACHE9"},
          {AC::ATTR_NAME_DRIVER_VERSION, "2.1.30-031"}}},
        {"a driver of another name gives no driver version",
         [](_SUBSYSTEM_PARAMETERS& s) { std::memcpy(s.sDriverVersion, "9.9", 3); }, "hpsa",
         {{AC::ATTR_NAME_DRIVER_VERSION, ABSENT}}},
        {"the port total is the plain sum",
         [](_SUBSYSTEM_PARAMETERS& s) {
             // 200 + 100 must come out as 300; a sum kept in one byte would wrap to 44.
             s.bInternalPortCount = 200;
             s.bExternalPortCount = 100;
         },
         "",
         {{AC::ATTR_NAME_PORTS_INTERNAL, "200"}, {AC::ATTR_NAME_PORTS_EXTERNAL, "100"}, {AC::ATTR_NAME_PORTS, "300"}}},
    };
    for (const Case& c : cases) {
        Schema::ArrayController& controller = fresh();
        set(controller, AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, "none");
        // The version bytes alone publish nothing: the "smartpqi" row shows the version, the
        // "hpsa" row has one in its reply and expects it absent.
        if (!c.driver.empty())
            set(controller, AC::ATTR_NAME_DRIVER_NAME, c.driver);
        ReadArrayControllerInfo::publishSubsystemSystemInfo(controller, subsystemOf(c.fill));
        check(controller, c.expected, c.what);
    }
}

// The same three temperatures are offered to each family, and the family decides which are
// published and whether the backup power type has to be fetched with command 0xC1.
TEST_F(Settings, SubsystemTemperaturesAndBackupPowerByFamily)
{
    struct Case {
        const char* what;
        const char* family;
        int backupType;  // -1: the cache-status read fails
        Expected expected;
        // The number of 0xC1 commands is part of the contract: families that do not use the backup
        // type must not cause the extra read.
        unsigned int cacheStatusReads;
    };
    // Zorleth has a usable cache-status reply planted and still expects no read. Tembrix publishes
    // the supercap temperature for type 1, but not for type 2 or after a failed read, which is
    // counted as one read all the same. Crestovik publishes it even for type 9, which is shown as
    // UNKNOWN.
    const Case cases[] = {
        {"Zorleth: controller temperature only, no cache-status read", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH, 1,
         {{AC::ATTR_NAME_CONTROLLER_TEMPERATURE, "40"}, {AC::ATTR_NAME_CACHE_MODULE_TEMPERATURE, ABSENT},
          {AC::ATTR_NAME_BACKUP_POWER_TYPE, ABSENT}, {AC::ATTR_NAME_SUPERCAP_TEMPERATURE, ABSENT},
          {AC::ATTR_NAME_ZORLETH_HBA_FIRMWARE_REV, ""},
          {AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_RAID, AC::ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_RAID_TRUE}},
         0},
        {"Tembrix with a battery: no supercap temperature", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX, 2,
         {{AC::ATTR_NAME_CACHE_MODULE_TEMPERATURE, "35"},
          {AC::ATTR_NAME_BACKUP_POWER_TYPE, AC::ATTR_VALUE_BACKUP_POWER_TYPE_BATTERY},
          {AC::ATTR_NAME_SUPERCAP_TEMPERATURE, ABSENT}},
         1},
        {"Tembrix with a supercap", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX, 1,
         {{AC::ATTR_NAME_BACKUP_POWER_TYPE, AC::ATTR_VALUE_BACKUP_POWER_TYPE_SUPERCAP},
          {AC::ATTR_NAME_SUPERCAP_TEMPERATURE, "30"}},
         1},
        {"Tembrix, cache status failing", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX, -1,
         {{AC::ATTR_NAME_BACKUP_POWER_TYPE, ABSENT}, {AC::ATTR_NAME_SUPERCAP_TEMPERATURE, ABSENT}}, 1},
        {"Crestovik: supercap temperature whatever the type", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK, 9,
         {{AC::ATTR_NAME_BACKUP_POWER_TYPE, AC::ATTR_VALUE_BACKUP_POWER_TYPE_UNKNOWN},
          {AC::ATTR_NAME_SUPERCAP_TEMPERATURE, "30"}},
         1},
        {"other families: no temperatures", "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN", 1,
         {{AC::ATTR_NAME_CONTROLLER_TEMPERATURE, ABSENT}, {AC::ATTR_NAME_BACKUP_POWER_TYPE, ABSENT}}, 0},
    };
    for (const Case& c : cases) {
        // The failing row is not the last one; without this its fault could reach the Crestovik
        // row, which needs a reply.
        machine->Controller("info-a")->Bmic().faults.clear();
        Schema::ArrayController& controller = fresh();
        set(controller, AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, c.family);
        if (c.backupType < 0)
            failAt("info-a", 0xC1, -1);
        else
            reply("info-a", 0xC1, -1, "CACHE_CONFIG_STATUS", {{"bRequiredBackupPowerType", c.backupType}});
        // Three different values, so a publisher that mixes up two of the fields is caught.
        ReadArrayControllerInfo::publishSubsystemSystemInfo(controller, subsystemOf([](_SUBSYSTEM_PARAMETERS& s) {
                                                                s.bControllerTemperature = 40;
                                                                s.bCacheModuleTemperature = 35;
                                                                s.bSupercapTemperature = 30;
                                                            }));
        check(controller, c.expected, c.what);
        EXPECT_EQ(records("info-a", 0xC1).size(), c.cacheStatusReads) << c.what;
    }
}

// Support is the union over the ports' mode-support bytes when mixed mode is available, and comes
// from controller-wide gates otherwise.
TEST_F(Settings, SubsystemPortModeSupportWalksAtMostEightEntries)
{
    struct Case {
        const char* what;
        bool mixedGate;
        std::function<void(_SUBSYSTEM_PARAMETERS&)> fill;
        bool raid, hba, mixed;
    };
    // With the mixed gate off the port tables do not matter: RAID is TRUE and HBA follows its
    // gate. With it on, a controller without ports supports nothing, although the HBA gate is
    // still set.
    const Case cases[] = {
        {"without mixed mode: array always, HBA from its gate", false, [](_SUBSYSTEM_PARAMETERS&) {}, true, true, false},
        {"mixed mode with no ports: all FALSE", true, [](_SUBSYSTEM_PARAMETERS&) {}, false, false, false},
        {"one port of each table", true,
         [](_SUBSYSTEM_PARAMETERS& s) {
             s.bInternalPortCount = 1;
             s.bExternalPortCount = 1;
             // The two modes come from different tables, 0x01 (RAID) from an internal port and
             // 0x04 (mixed) from an external one, so both tables must be walked and their bits
             // joined.
             port(s, false, 0, 10, 0x01);
             port(s, true, 0, 10, 0x04);
         },
         true, false, true},
        {"a count of 255 walks the 8 entries only", true,
         [](_SUBSYSTEM_PARAMETERS& s) {
             // The reply claims 255 ports but the table has 8 entries. Entry 7 is the last that
             // may be read and supplies RAID; one step further lies external entry 0, whose 0x06
             // would turn HBA and mixed on. The external count is zero, so that entry must not be
             // reached by the other walk either.
             s.bInternalPortCount = 255;
             port(s, false, 7, 10, 0x01);
             port(s, true, 0, 10, 0x06);  // where a ninth internal entry would lie
         },
         true, false, false},
    };
    for (const Case& c : cases) {
        Schema::ArrayController& controller = fresh();
        // The HBA gate is on in all rows, which makes an HBA result of FALSE in the mixed-mode
        // rows the work of the port walk.
        setTrue(controller, AC::ATTR_NAME_HBA_MODE_SUPPORTED);
        setTrue(controller, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, c.mixedGate);
        ReadArrayControllerInfo::publishSubsystemSystemInfo(controller, subsystemOf(c.fill));
        check(controller,
              {{AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_RAID, yes(AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_RAID, c.raid)},
               {AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA, yes(AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA, c.hba)},
               {AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_MIXED, yes(AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_MIXED, c.mixed)}},
              c.what);
    }
}

// Follows the connection modes from the port tables to the two published attributes: whether the
// ports agree, and which mode the controller shows.
TEST_F(Settings, ParametersPortModeWalk)
{
    struct Case {
        const char* what;
        // The vector lengths become the port counts and the elements become the mode bytes,
        // internal ports being walked before external ones.
        std::vector<unsigned char> internal, external;
        bool match;
        const char* mode;
    };
    // Mode 0 shows as VELDRA, 1 as HBA, and 255 is a port without a mode, which is skipped and
    // does not break a match. In "0, 1" the differing port is still counted, so two kinds were
    // seen and the mode is MIXED. In "1, 7, 0" the 7 ends the walk and belongs to no kind, so the
    // HBA port is the one counted and the final 0 is not seen. No ports at all gives MIXED with a
    // match.
    const Case cases[] = {
        {"no ports", {}, {}, true, AC::ATTR_VALUE_CONTROLLER_MODE_MIXED},
        {"0, 255, 0", {0, 255, 0}, {}, true, AC::ATTR_VALUE_CONTROLLER_MODE_VELDRA},
        {"1, 1 external only", {}, {1, 1}, true, AC::ATTR_VALUE_CONTROLLER_MODE_HBA},
        {"0, 1", {0}, {1}, false, AC::ATTR_VALUE_CONTROLLER_MODE_MIXED},
        {"1, 7, 0 stops at the second port", {1, 7, 0}, {}, false, AC::ATTR_VALUE_CONTROLLER_MODE_HBA},
    };
    for (const Case& c : cases) {
        Schema::ArrayController& controller = fresh();
        setTrue(controller, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED);
        const Subsystem subsystem = subsystemOf([&](_SUBSYSTEM_PARAMETERS& s) {
            // Count and entries have to be set together, since entries beyond the count are not
            // walked.
            s.bInternalPortCount = static_cast<unsigned char>(c.internal.size());
            s.bExternalPortCount = static_cast<unsigned char>(c.external.size());
            for (std::size_t i = 0; i < c.internal.size(); ++i)
                port(s, false, static_cast<unsigned int>(i), 9, c.internal[i]);
            for (std::size_t i = 0; i < c.external.size(); ++i)
                port(s, true, static_cast<unsigned int>(i), 9, c.external[i]);
        });
        ReadArrayControllerInfo::publishParameterInfo(controller, identifyOf([](_IDENTIFY_CONTROLLER&) {}),
                                                      parametersOf([](_CONTROLLER_PARAMETERS&) {}), subsystem, "",
                                                      Pages().features(), false);
        check(controller,
              {{AC::ATTR_NAME_ALL_PORTS_MATCH, yes(AC::ATTR_NAME_ALL_PORTS_MATCH, c.match)},
               {AC::ATTR_NAME_CONTROLLER_MODE, c.mode}},
              c.what);
    }
    // Without the subsystem reply no port was read: no mode is shown.
    Schema::ArrayController& unread = fresh();
    setTrue(unread, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED);
    // This differs from the "no ports" row: a reply that states zero ports publishes MIXED, while
    // a reply that was not received leaves both attributes out.
    ReadArrayControllerInfo::publishParameterInfo(unread, identifyOf([](_IDENTIFY_CONTROLLER&) {}),
                                                  parametersOf([](_CONTROLLER_PARAMETERS&) {}), Subsystem(nullptr, 0),
                                                  "", Pages().features(), false);
    check(unread, {{AC::ATTR_NAME_ALL_PORTS_MATCH, ABSENT}, {AC::ATTR_NAME_CONTROLLER_MODE, ABSENT}},
          "no subsystem reply");
}

TEST_F(Settings, DriveWriteCachePolicyDecoding)
{
    // Read as two-bit fields from the low end, 0x24 gives 0, 1, 2, matching DEFAULT, ENABLE and
    // DISABLE in the configured, unconfigured and HBA columns of SAS SSD. 0x3F gives 3 three
    // times, which the SAS HDD rows expect as UNCHANGED in the configured column but as DEFAULT in
    // the other two. The zero bytes decode to DEFAULT.
    const unsigned char policy[6] = {0x3F, 0x24, 0, 0, 0, 0};
    const std::map<std::string, std::string> expected = {
        {AC::ATTR_NAME_DWC_POLICY_SAS_HDD_CONFIGURED, AC::ATTR_VALUE_DWC_POLICY_DWC_UNCHANGED},
        {AC::ATTR_NAME_DWC_POLICY_SAS_HDD_UNCONFIGURED, AC::ATTR_VALUE_DWC_POLICY_DWC_DEFAULT},
        {AC::ATTR_NAME_DWC_POLICY_SAS_HDD_HBA, AC::ATTR_VALUE_DWC_POLICY_DWC_DEFAULT},
        {AC::ATTR_NAME_DWC_POLICY_SAS_SSD_CONFIGURED, AC::ATTR_VALUE_DWC_POLICY_DWC_DEFAULT},
        {AC::ATTR_NAME_DWC_POLICY_SAS_SSD_UNCONFIGURED, AC::ATTR_VALUE_DWC_POLICY_DWC_ENABLE},
        {AC::ATTR_NAME_DWC_POLICY_SAS_SSD_HBA, AC::ATTR_VALUE_DWC_POLICY_DWC_DISABLE},
        {AC::ATTR_NAME_DWC_POLICY_SATA_HDD_HBA, AC::ATTR_VALUE_DWC_POLICY_DWC_DEFAULT},
    };
    for (const auto& e : expected)
        EXPECT_EQ(Operations::DecodeDWCPolicy(e.first, policy), e.second) << e.first;

    // Without the mixed-mode gate only the configured column is published.
    Schema::ArrayController& controller = fresh();
    // Port support is set for all three modes on purpose, while HBA_MIXED_MODE_SUPPORTED is left
    // out. The missing columns below are thus owed to that one gate and not to the ports.
    for (const char* gate : {"ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT", AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_RAID,
                             AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA, AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_MIXED})
        setTrue(controller, gate);
    ReadArrayControllerInfo::publishParameterInfo(
        controller, identifyOf([](_IDENTIFY_CONTROLLER&) {}),
        parametersOf([&](_CONTROLLER_PARAMETERS& p) { std::memcpy(p.bDriveWriteCachePolicy, policy, 6); }), Subsystem(),
        "", Pages().features(), false);
    // The configured NVMe policy is absent although its column is shown for SAS HDD. The single
    // drive write cache setting is absent too, so it does not appear beside the per-type policy.
    check(controller,
          {{AC::ATTR_NAME_DWC_POLICY_SAS_HDD_CONFIGURED, AC::ATTR_VALUE_DWC_POLICY_DWC_UNCHANGED},
           {AC::ATTR_NAME_DWC_POLICY_SAS_HDD_UNCONFIGURED, ABSENT}, {AC::ATTR_NAME_DWC_POLICY_SAS_SSD_HBA, ABSENT},
           {AC::ATTR_NAME_DWC_POLICY_NVME_SSD_CONFIGURED, ABSENT},
           {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_UNCONFIGURED, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_UNCONFIGURED_FALSE},
           {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_HBA, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_HBA_FALSE},
           {AC::ATTR_NAME_DRIVE_WRITE_CACHE, ABSENT}},
          "no mixed-mode gate");
}

TEST_F(Settings, ParametersOfAnArrayModeControllerAndTheirGates)
{
    // One controller serves all rows, so attributes carry over from row to row. A new row must
    // expect or clear what an earlier one published.
    Schema::ArrayController& a = controller("info-a");  // discovery's device: array mode
    // The priority steps run in array mode only, so with another mode the rows below would fail
    // for a reason unrelated to them; the ASSERT stops here instead.
    ASSERT_TRUE(a.isVeldraMode());
    a.setTransformationMemorySize(2048);
    for (const char* gate : {"ATTR_NAME_VOD_SUPPORTED", "ATTR_NAME_PREBOOT_HEALTH_REPORTING_SUPPORTED",
                             "ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED", "ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED",
                             "ATTR_NAME_MPS_MRRS_SUPPORTED", "ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED"})
        setTrue(a, gate);
    struct Case {
        const char* what;
        std::function<void(_IDENTIFY_CONTROLLER&)> identify;
        std::function<void(_CONTROLLER_PARAMETERS&)> parameters;
        // The sense feature pages of the row go in together with the flag after them, which tells
        // the publisher whether pages are to be used.
        SenseFeature features;
        bool pages;
        Expected expected;
    };
    // The first two rows both set elevator state 1, a bit that means sorting is off. With two
    // logical drives it is published as DISABLED, but with none the row expects ENABLED. A count
    // byte of 255 refers to the extended count, which is 0 here, so the controller has no logical
    // drives and not 255.
    const Case cases[] = {
        {"no logical drives (255 and an extended count of 0)",
         [](_IDENTIFY_CONTROLLER& i) { i.bConfiguredLogicalDrives = 255; },
         [](_CONTROLLER_PARAMETERS& p) {
             p.wQueueDepth = 8;
             p.bElevatorState = 1;
             // 0x08 is the bit of degraded performance optimization and the 0x01 below that of the
             // drive write cache. Both are set, yet this row expects DISABLED for each.
             p.bControllerConfigurationFlags = 0x08;
             p.bDriveConfigurationFlags = 0x01;
             p.bPOSTPromptTimeout = 15;
             p.wElevatorLatencySetting = 9;
         },
         Pages().features(), false,
         {{AC::ATTR_NAME_QUEUE_DEPTH, AC::ATTR_VALUE_QUEUE_DEPTH_AUTOMATIC},
          {AC::ATTR_NAME_ELEVATOR_SORT, AC::ATTR_VALUE_ELEVATOR_SORT_ENABLED},
          {AC::ATTR_NAME_EXPAND_PRIORITY, "ATTR_VALUE_EXPAND_PRIORITY_MEDIUM"},
          {AC::ATTR_NAME_DRIVE_WRITE_CACHE, AC::ATTR_VALUE_DRIVE_WRITE_CACHE_DISABLED},
          {AC::ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION, AC::ATTR_VALUE_DEGRADED_PERFORMANCE_OPTIMIZATION_DISABLED},
          {AC::ATTR_NAME_POST_PROMPT_TIMEOUT, "15"},
          {AC::ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SETTING, AC::ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_DEFAULT},
          {AC::ATTR_NAME_PREBOOT_HEALTH_REPORT_ERRORS, AC::ATTR_VALUE_PREBOOT_HEALTH_REPORT_ERRORS_TRUE}}},
        {"queue-depth code 64 with logical drives",
         [](_IDENTIFY_CONTROLLER& i) { i.bConfiguredLogicalDrives = 2; },
         [](_CONTROLLER_PARAMETERS& p) {
             p.wQueueDepth = 64;
             p.bElevatorState = 1;
             // One byte holds two settings: the low hexadecimal digit 1 is the current lock
             // (freeze) and the high digit 2 the pending one (antifreeze). As they differ, the
             // lock also counts as changed.
             p.bSanitizePolicy = 0x21;
         },
         Pages().features(), false,
         {{AC::ATTR_NAME_QUEUE_DEPTH, ABSENT}, {AC::ATTR_NAME_ELEVATOR_SORT, AC::ATTR_VALUE_ELEVATOR_SORT_DISABLED},
          {AC::ATTR_NAME_SANITIZE_LOCK, AC::ATTR_VALUE_SANITIZE_LOCK_FREEZE},
          {AC::ATTR_NAME_PENDING_SANITIZE_LOCK, AC::ATTR_VALUE_PENDING_SANITIZE_LOCK_ANTIFREEZE},
          {AC::ATTR_NAME_SANITIZE_LOCK_CHANGED, AC::ATTR_VALUE_SANITIZE_LOCK_CHANGED_TRUE}}},
        {"page 2/1 of length 2: write buffering from bFlags, no predictive spare rebuild",
         [](_IDENTIFY_CONTROLLER&) {}, [](_CONTROLLER_PARAMETERS& p) { p.bControllerConfigurationFlags = 0x40; },
         Pages().add(2, 1, {0x08, 0x00, 0x04}, 2).features(), true,
         {{AC::ATTR_NAME_FIRMWARE_SUPPORTS_RAID1_WRITE_BUFFERING,
           AC::ATTR_VALUE_FIRMWARE_SUPPORTS_RAID1_WRITE_BUFFERING_TRUE},
          {AC::ATTR_NAME_RAID1_WRITE_BUFFERING, AC::ATTR_VALUE_RAID1_WRITE_BUFFERING_TRUE},
          {AC::ATTR_NAME_PREDICTIVE_SPARE_REBUILD_SUPPORTED, AC::ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_SUPPORTED_FALSE},
          {AC::ATTR_NAME_PREDICTIVE_SPARE_REBUILD, ABSENT}}},
        {"override size only with reboot reason bit 7",
         [](_IDENTIFY_CONTROLLER& i) { i.dwRebootReasons = 0x80; },
         [](_CONTROLLER_PARAMETERS& p) { p.bPCIeMRRSOverride = 3; }, Pages().features(), false,
         {{AC::ATTR_NAME_PCIE_MRRS_OVERRIDE, "3"}, {AC::ATTR_NAME_PCIE_MRRS_OVERRIDE_SIZE, "3"}}},
    };
    // In the page row the third byte, 0x04, would announce predictive spare rebuild, but the
    // stated length of 2 ends before it; support then reads FALSE and the setting itself is left
    // out. In the last row reboot reason 0x80 is bit 7, which lets the override 3 appear as a size
    // as well.
    for (const Case& c : cases) {
        a.Clear(AC::ATTR_NAME_QUEUE_DEPTH);  // a code outside the table keeps an earlier value
        ReadArrayControllerInfo::publishParameterInfo(a, identifyOf(c.identify), parametersOf(c.parameters), Subsystem(),
                                                      "", c.features, c.pages);
        check(a, c.expected, c.what);
    }
    // The next read without bit 7 removes the override size.
    ReadArrayControllerInfo::publishParameterInfo(a, identifyOf([](_IDENTIFY_CONTROLLER&) {}),
                                                  parametersOf([](_CONTROLLER_PARAMETERS&) {}), Subsystem(), "",
                                                  Pages().features(), false);
    // The controller still carried the size from the last row, so its absence proves a removal.
    EXPECT_FALSE(a.hasAttribute(AC::ATTR_NAME_PCIE_MRRS_OVERRIDE_SIZE));
}

// Outside array mode the rebuild, elevator and coalescing settings are left out, while the PCIe
// and prompt settings are still published.
TEST_F(Settings, ParametersOutsideArrayModeSkipThePrioritySteps)
{
    Schema::ArrayController& controller = fresh();
    // An identify reply naming a mode other than array mode.
    controller.InitializeSupport(*identifyOf([](_IDENTIFY_CONTROLLER& i) {
        // The mode is taken from the identify reply given to InitializeSupport. The one handed to
        // publishParameterInfo further down sets nothing, so the mode has to be settled here,
        // before publishing.
        i.dwYetMoreControllerFlags = 1u << 20;
        i.bCurrentControllerMode = 1;
    }),
                                 *Pages().features(), false);
    ASSERT_FALSE(controller.isVeldraMode());
    setTrue(controller, "ATTR_NAME_PCIE_RELAXED_ORDERING_SUPPORTED");
    ReadArrayControllerInfo::publishParameterInfo(controller, identifyOf([](_IDENTIFY_CONTROLLER&) {}),
                                                  parametersOf([](_CONTROLLER_PARAMETERS& p) {
                                                      // Setting just the current byte makes current and
                                                      // pending differ, so a publisher that read one byte
                                                      // for both would be caught.
                                                      p.bPCIeRelaxedOrderingCurrent = 1;
                                                  }),
                                                  Subsystem(), "", Pages().features(), false);
    check(controller,
          {{AC::ATTR_NAME_REBUILD_PRIORITY, ABSENT}, {AC::ATTR_NAME_ELEVATOR_SORT, ABSENT},
           {AC::ATTR_NAME_FIRMWARE_REQUEST_COALESCING, ABSENT},
           {AC::ATTR_NAME_PCIE_RELAXED_ORDERING_CURRENT, AC::ATTR_VALUE_PCIE_RELAXED_ORDERING_CURRENT_ENABLED},
           {AC::ATTR_NAME_PCIE_RELAXED_ORDERING_PENDING, AC::ATTR_VALUE_PCIE_RELAXED_ORDERING_PENDING_DISABLED},
           {AC::ATTR_NAME_POST_PROMPT_TIMEOUT, "0"}},
          "not in array mode");
}

// Checks where support is learned (page 9/1, or an identify byte when pages are not used), which
// commands that leads to, and how their replies are translated.
TEST_F(Settings, PowerModeSupportCommandsAndWarnings)
{
    // Code 3 has no name and translates to an empty text. The rows below rely on this: a
    // configured mode of 3 is left out and a default reply of 3 falls back to performant.
    EXPECT_EQ(Operations::translatePowerMode(3), "");
    EXPECT_EQ(Operations::translatePowerMode(4), AC::ATTR_VALUE_POWER_MODE_PERFORMANT);
    struct Case {
        const char* what;
        bool pages;
        SenseFeature features;
        // Placed in byte 10 of the identify reply's supported features, the source used when the
        // pages flag is false.
        unsigned int identifyByte;
        unsigned int warnings;
        int defaultMode;  // -1: no reply
        Expected expected;
        std::vector<unsigned int> eeh;  // parameters of the EEh reads
    };
    // A support byte of 0x02 or 0x04 leads to one EEh read, and the default is taken as
    // performant. Parameter 3, the default mode, is asked in the rows whose support byte has bit 0
    // set (0x03 and 0x07). The second row's page states length 1, so its survival byte 0x07 is not
    // seen. Warning maps 0x41 and 0x11 ask for a reboot, while 0x30, with bit 0 clear, gives
    // NOT_REQUIRED. Survival mode is enabled for 0x11 and not for 0x30.
    const Case cases[] = {
        {"no page 9/1", true, Pages().features(), 0, 0, -1,
         {{AC::ATTR_NAME_POWER_MODE_SUPPORTED, AC::ATTR_VALUE_POWER_MODE_SUPPORTED_FALSE},
          {AC::ATTR_NAME_SURVIVAL_MODE_SUPPORTED, AC::ATTR_VALUE_SURVIVAL_MODE_SUPPORTED_FALSE},
          {AC::ATTR_NAME_POWER_CONSUMPTION, ABSENT}},
         {}},
        {"page of length 1, low only: default performant without asking", true, Pages().add(9, 1, {0x02, 0x07, 0x08}, 1).features(),
         0, 0x41, 3,
         {{AC::ATTR_NAME_POWER_MODE_LOW_SUPPORTED, AC::ATTR_VALUE_POWER_MODE_LOW_SUPPORTED_TRUE},
          {AC::ATTR_NAME_POWER_MODE_PERFORMANT_SUPPORTED, AC::ATTR_VALUE_POWER_MODE_PERFORMANT_SUPPORTED_FALSE},
          {AC::ATTR_NAME_SURVIVAL_MODE_SUPPORTED, AC::ATTR_VALUE_SURVIVAL_MODE_SUPPORTED_FALSE},
          {AC::ATTR_NAME_POWER_MODE_DEFAULT, AC::ATTR_VALUE_POWER_MODE_PERFORMANT},
          {AC::ATTR_NAME_POWER_CONSUMPTION, "0"},
          {AC::ATTR_NAME_POWER_MODE_CONFIGURED, ABSENT},
          {AC::ATTR_NAME_POWER_MODE_OPERATIONAL, AC::ATTR_VALUE_POWER_MODE_PERFORMANT},
          {AC::ATTR_NAME_POWER_MODE_WARNING_REBOOT, AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_COLD_REQUIRED_NO_REASON}},
         {1}},
        {"identify byte 04h", false, Pages().features(), 0x04, 0x11, -1,
         {{AC::ATTR_NAME_POWER_MODE_LOW_AUTOMATED_SUPPORTED, AC::ATTR_VALUE_POWER_MODE_LOW_AUTOMATED_SUPPORTED_TRUE},
          {AC::ATTR_NAME_SURVIVAL_MODE_SUPPORTED, AC::ATTR_VALUE_SURVIVAL_MODE_SUPPORTED_TRUE},
          {AC::ATTR_NAME_SURVIVAL_MODE_ENABLED, AC::ATTR_VALUE_SURVIVAL_MODE_ENABLED_TRUE},
          {AC::ATTR_NAME_SURVIVAL_MODE_CONFIGURABLE, AC::ATTR_VALUE_SURVIVAL_MODE_CONFIGURABLE_FALSE},
          {AC::ATTR_NAME_POWER_MODE_DEFAULT, AC::ATTR_VALUE_POWER_MODE_PERFORMANT},
          {AC::ATTR_NAME_POWER_MODE_WARNING_REBOOT, AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_REQUIRED_POWER_SAVINGS}},
         {1}},
        {"default reply 3 falls back to performant; survival 03h; warnings 30h", true,
         Pages().add(9, 1, {0x03, 0x03, 0x08}).features(), 0, 0x30, 3,
         {{AC::ATTR_NAME_POWER_MODE_DEFAULT, AC::ATTR_VALUE_POWER_MODE_PERFORMANT},
          {AC::ATTR_NAME_SURVIVAL_MODE_CONFIGURABLE, AC::ATTR_VALUE_SURVIVAL_MODE_CONFIGURABLE_TRUE},
          {AC::ATTR_NAME_SURVIVAL_MODE_ENABLED, AC::ATTR_VALUE_SURVIVAL_MODE_ENABLED_FALSE},
          {AC::ATTR_NAME_POWER_MODE_WARNING_REBOOT, AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_NOT_REQUIRED}},
         {1, 3}},
        {"default reply 2", true, Pages().add(9, 1, {0x07, 0x00, 0x08}).features(), 0, 0, 2,
         {{AC::ATTR_NAME_POWER_MODE_DEFAULT, AC::ATTR_VALUE_POWER_MODE_LOW_AUTOMATED}}, {1, 3}},
    };
    for (const Case& c : cases) {
        Schema::ArrayController& controller = fresh();
        // A board power with all bits set is expected as "0" in the row that checks it, so the raw
        // number must not be shown.
        reply("info-a", 0xED, 0, "TOTAL_BOARD_POWER", {{"dwTotalBoardPower", 0xFFFFFFFFu}});
        reply("info-a", 0xEE, 1, "GET_POWER_MODE",
              {{"dwPowerModeConfigured", 3}, {"dwPowerModeOperational", 4}, {"dwWarningMap", c.warnings}});
        // With -1 no reply is planted. The second row does the opposite: it plants a default mode
        // that must not be asked for, which its expected list {1} confirms.
        if (c.defaultMode >= 0)
            reply("info-a", 0xEE, 3, "GET_DEFAULT_POWER_MODE", {{"bDefaultPowerMode", c.defaultMode}});
        const unsigned int byte = c.identifyByte;
        ReadArrayControllerInfo::publishPowerMode(
            controller, identifyOf([=](_IDENTIFY_CONTROLLER& i) { i.pbFeaturesSupported[10] = static_cast<unsigned char>(byte); }),
            c.features, c.pages);
        check(controller, c.expected, c.what);
        // The comparison is ordered: the current mode is read with parameter 1 before the default
        // with parameter 3.
        EXPECT_EQ(parameters("info-a", 0xEE), c.eeh) << c.what;
        // Board power is read once wherever the power mode is read, and not at all when power
        // modes are unsupported.
        EXPECT_EQ(records("info-a", 0xED).size(), c.eeh.empty() ? 0u : 1u) << c.what;
    }
}

// Two steps in a fixed order: publishOOBSupport turns the page into support attributes, and
// publishOOBInfo uses those attributes to choose its queries.
TEST_F(Settings, OutOfBandSupportAndQueries)
{
    // Subcommands 1Dh and interfaces 03h: no I2C get, so no I2C query.
    Schema::ArrayController& controller = fresh();
    // The configuration byte means different things per interface. Active interface 2 is MCTP, so
    // 0x14 is read as MCTP flags; pending interface 1 is PBSI, so 0x0B is read as a clock speed
    // (400 kHz) and clock stretching. The slave addresses are published in decimal: 0x30 as 48 and
    // 0x40 as 64.
    reply("info-a", 0x80, 0x60000, "OOB_MESSAGE_INTERFACE",
          {{"bActiveInterface", 2}, {"bActiveI2CConfig", 0x14}, {"bActiveI2CSlaveAddr", 0x30},
           {"bPendingInterface", 1}, {"bPendingI2CConfig", 0x0B}, {"bPendingI2CSlaveAddr", 0x40}});
    reply("info-a", 0x80, 0x20000, "MCTP_INFO", {{"bEID", 9}, {"bBus", 1}, {"bDevice", 2}, {"bFunction", 3}});
    // 0x1D is 0x1F without bit 1, and the capability reported FALSE below is the I2C get. 0x03
    // then marks both interfaces as enabled.
    ReadArrayControllerInfo::publishOOBSupport(controller, Identify(), Pages().add(14, 3, {0x80, 0x1D, 0x03}).features(),
                                               true);
    check(controller,
          {{AC::ATTR_NAME_CONTROLLER_I2C_SET_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_I2C_SET_SUPPORTED_TRUE},
           {AC::ATTR_NAME_CONTROLLER_I2C_GET_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_I2C_GET_SUPPORTED_FALSE},
           {AC::ATTR_NAME_CONTROLLER_MCTP_GET_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_MCTP_GET_SUPPORTED_TRUE},
           {AC::ATTR_NAME_CONTROLLER_MCTP_SET_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_MCTP_SET_SUPPORTED_TRUE},
           {AC::ATTR_NAME_CONTROLLER_I2C_ENABLED, AC::ATTR_VALUE_CONTROLLER_I2C_ENABLED_TRUE},
           {AC::ATTR_NAME_CONTROLLER_MCTP_ENABLED, AC::ATTR_VALUE_CONTROLLER_MCTP_ENABLED_TRUE},
           {AC::ATTR_NAME_OOB_MESSAGING_INTERFACE_SUPPORTED, AC::ATTR_VALUE_OOB_MESSAGING_INTERFACE_SUPPORTED_TRUE}},
          "page 14/3");
    // Working out the support sends no command; the page supplies it all.
    EXPECT_TRUE(records("info-a", 0x80).empty());
    set(controller, AC::ATTR_NAME_OOB_I2C_ACTIVE_PBSI_CLOCK_SPEED, "earlier");
    // A PBSI clock speed from an earlier read is planted on the active side. As the active
    // interface is now MCTP, it must disappear instead of standing beside the new values.
    ReadArrayControllerInfo::publishOOBInfo(controller);
    // The message interface is queried first, then MCTP. The I2C query 0x10000 does not appear,
    // although I2C is enabled, because its get is unsupported.
    EXPECT_EQ(parameters("info-a", 0x80), (std::vector<unsigned int>{0x60000, 0x20000}));
    check(controller,
          {{AC::ATTR_NAME_OOB_ACTIVE_MESSAGING_INTERFACE, AC::ATTR_VALUE_OOB_ACTIVE_MESSAGING_INTERFACE_MCTP},
           {AC::ATTR_NAME_OOB_I2C_ACTIVE_MCTP_SMBUS_DEVICE_TYPE, AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_SMBUS_DEVICE_TYPE_DEFAULT},
           {AC::ATTR_NAME_OOB_I2C_ACTIVE_MCTP_VDM_DISCOVERY_NOTIFY, AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_VDM_DISCOVERY_NOTIFY_TRUE},
           {AC::ATTR_NAME_OOB_I2C_ACTIVE_MCTP_USE_STATIC_EIDS, AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_USE_STATIC_EIDS_FALSE},
           {AC::ATTR_NAME_OOB_I2C_ACTIVE_MCTP_SMBUS_CHANNEL_ENABLED, AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_SMBUS_CHANNEL_ENABLED_FALSE},
           {AC::ATTR_NAME_OOB_I2C_ACTIVE_SLAVE_ADDRESS, "48"},
           {AC::ATTR_NAME_OOB_I2C_ACTIVE_PBSI_CLOCK_SPEED, ABSENT},
           {AC::ATTR_NAME_OOB_PENDING_MESSAGING_INTERFACE, AC::ATTR_VALUE_OOB_PENDING_MESSAGING_INTERFACE_PBSI},
           {AC::ATTR_NAME_OOB_I2C_PENDING_PBSI_CLOCK_SPEED, AC::ATTR_VALUE_OOB_I2C_PENDING_PBSI_CLOCK_SPEED_400KHZ},
           {AC::ATTR_NAME_OOB_I2C_PENDING_PBSI_CLOCK_STRETCHING, AC::ATTR_VALUE_OOB_I2C_PENDING_PBSI_CLOCK_STRETCHING_TRUE},
           {AC::ATTR_NAME_OOB_I2C_PENDING_SLAVE_ADDRESS, "64"},
           {AC::ATTR_NAME_CONTROLLER_MCTP_EID, "9"}, {AC::ATTR_NAME_CONTROLLER_MCTP_FUNCTION, "3"}},
          "the message-interface example");

    // Pending MCTP config 04h reads the other way round; active code 7
    // publishes no active interface.
    Schema::ArrayController& other = fresh();
    reply("info-a", 0x80, 0x60000, "OOB_MESSAGE_INTERFACE",
          {{"bActiveInterface", 7}, {"bPendingInterface", 2}, {"bPendingI2CConfig", 0x04}});
    // The gate is set by hand, as publishOOBSupport is not run for this controller.
    setTrue(other, AC::ATTR_NAME_OOB_MESSAGING_INTERFACE_SUPPORTED);
    ReadArrayControllerInfo::publishOOBInfo(other);
    // Bit 2 is set in both configurations, 0x14 on the active side above and 0x04 on the pending
    // side here, yet active expects TRUE and pending FALSE. The opposite senses are intended, so
    // the two decoders must not be merged.
    check(other,
          {{AC::ATTR_NAME_OOB_ACTIVE_MESSAGING_INTERFACE, ABSENT},
           {AC::ATTR_NAME_OOB_I2C_PENDING_MCTP_VDM_DISCOVERY_NOTIFY, AC::ATTR_VALUE_OOB_I2C_PENDING_MCTP_VDM_DISCOVERY_NOTIFY_FALSE}},
          "pending VDM");
}

// The message-interface query comes first and guards the rest: when it fails, nothing further is
// sent, even with all gates open.
TEST_F(Settings, OutOfBandFailingMessageInterfaceStopsTheOtherQueries)
{
    Schema::ArrayController& controller = fresh();
    for (const char* gate : {AC::ATTR_NAME_OOB_MESSAGING_INTERFACE_SUPPORTED, AC::ATTR_NAME_CONTROLLER_I2C_GET_SUPPORTED,
                             AC::ATTR_NAME_CONTROLLER_I2C_ENABLED, AC::ATTR_NAME_CONTROLLER_MCTP_GET_SUPPORTED,
                             AC::ATTR_NAME_CONTROLLER_MCTP_ENABLED})
        setTrue(controller, gate);
    failAt("info-a", 0x80, 0x60000);
    // Good replies are planted for both later queries, so an absent MCTP EID can only mean that
    // the query was not sent.
    reply("info-a", 0x80, 0x10000, "I2C_INFO", {{"bConfiguration", 6}});
    reply("info-a", 0x80, 0x20000, "MCTP_INFO", {{"bEID", 9}});
    ReadArrayControllerInfo::publishOOBInfo(controller);
    EXPECT_EQ(parameters("info-a", 0x80), (std::vector<unsigned int>{0x60000}));
    EXPECT_FALSE(controller.hasAttribute(AC::ATTR_NAME_CONTROLLER_MCTP_EID));

    // Without the failure: clock code 6 publishes no speed, the rest stays.
    machine->Controller("info-a")->Bmic().faults.clear();
    // The I2C and MCTP replies planted above are still in place and now get used; only the message
    // interface needed a new one.
    reply("info-a", 0x80, 0x60000, "OOB_MESSAGE_INTERFACE", {{"bActiveInterface", 1}});
    ReadArrayControllerInfo::publishOOBInfo(controller);
    // An unknown clock code drops just the speed. Address and stretching come from the same reply
    // and are still published.
    check(controller,
          {{AC::ATTR_NAME_CONTROLLER_I2C_CLOCK_SPEED, ABSENT}, {AC::ATTR_NAME_CONTROLLER_I2C_ADDRESS, "0"},
           {AC::ATTR_NAME_CONTROLLER_I2C_CLOCK_STRETCHING, AC::ATTR_VALUE_CONTROLLER_I2C_CLOCK_STRETCHING_DISABLED}},
          "I2C configuration 06h");

    // Page 14/3 of length 1 counts as no page: nothing supported.
    Schema::ArrayController& none = fresh();
    // The bytes would announce full support, but the stated length of 1 leaves just the first one.
    // The length decides, not the bytes that happen to follow.
    ReadArrayControllerInfo::publishOOBSupport(none, Identify(), Pages().add(14, 3, {0x80, 0x1F, 0x03}, 1).features(), true);
    EXPECT_EQ(none.getValueFor(AC::ATTR_NAME_CONTROLLER_MCTP_GET_SUPPORTED), AC::ATTR_VALUE_CONTROLLER_MCTP_GET_SUPPORTED_FALSE);
    EXPECT_TRUE(records("info-a", 0x80).empty());
}

// Each row sets one bit of the parameters reply at the offset the controller
// puts it; the decoded value must show it in its own field and in no other
// field of the table.
TEST(ControllerParameterDecoders, EachFlagComesFromItsOwnByteAndBit)
{
    using Operations::ControllerParameters;
    struct Case {
        std::size_t offset;
        unsigned int bit;
        // A member pointer lets one loop read whichever field a row names, and lets rows be
        // compared by field.
        bool ControllerParameters::*field;
    } cases[] = {
        {5, 2, &ControllerParameters::inconsistencyRepair},
        {5, 3, &ControllerParameters::degradedPerformanceOptimization},
        {5, 4, &ControllerParameters::inconsistencyEventNotification},
        {5, 6, &ControllerParameters::raid1WriteBuffering},
        {5, 7, &ControllerParameters::requestCoalescingDisabled},
        {10, 0, &ControllerParameters::elevatorSortDisabled},
        {10, 7, &ControllerParameters::elevatorSortDisabled},
        {125, 0, &ControllerParameters::driveWriteCache},
        {125, 6, &ControllerParameters::failDrivesWithSmartErrors},
        {125, 7, &ControllerParameters::predictiveSpareRebuild},
        {200, 5, &ControllerParameters::rightPhysEnabled},
        {201, 1, &ControllerParameters::skipMissingSparesAtBoot},   // bit 9
        {201, 6, &ControllerParameters::notifyDriverOnEvent},       // bit 14
        {202, 0, &ControllerParameters::persistentLogMoreRecent},   // bit 16
        {202, 6, &ControllerParameters::spindownSpares},            // bit 22
        {290, 0, &ControllerParameters::pcieRelaxedOrderingCurrent},
        {290, 4, &ControllerParameters::pcieRelaxedOrderingCurrent},
        {291, 1, &ControllerParameters::pcieRelaxedOrderingPending},
    };
    for (const Case& row : cases) {
        // The reply is zero except for the row's one bit, so a field that turns true can only have
        // come from it.
        const ControllerParameters decoded = Operations::decodeControllerParameters(
            ReplyBytes({{row.offset, static_cast<unsigned char>(1u << row.bit)}}).reader());
        // Comparing fields instead of rows handles the fields listed twice: for byte 10 bit 0, the
        // row of byte 10 bit 7 names the same field and must read true as well.
        for (const Case& other : cases)
            EXPECT_EQ(decoded.*other.field, other.field == row.field)
                << "byte " << row.offset << " bit " << row.bit << ", field of byte " << other.offset << " bit " << other.bit;
        // Neither field belongs in the table: manual rebuild also depends on a length, which is
        // zero here, and the preboot flag is inverted, so it is true for a zero byte.
        EXPECT_FALSE(decoded.manualRebuildMode) << row.offset;
        EXPECT_TRUE(decoded.prebootHealthReportErrors) << row.offset;
    }
    // Preboot health errors are reported while the byte is zero.
    EXPECT_FALSE(Operations::decodeControllerParameters(ReplyBytes({{295, 1}}).reader()).prebootHealthReportErrors);
    // The manual rebuild bit (2 of the dword at 196) counts only when the
    // stated length (the dword at 188) reaches past that dword's start.
    const struct {
        // Written to the low byte of the length dword. The bound is strict: 196 ends where the
        // flag dword starts and does not count, 197 reaches into it and does.
        unsigned char length;
        bool manual;
    } lengths[] = {{196, false}, {197, true}, {0, false}};
    for (const auto& row : lengths)
        EXPECT_EQ(Operations::decodeControllerParameters(ReplyBytes({{188, row.length}, {196, 0x04}}).reader())
                      .manualRebuildMode,
                  row.manual)
            << "length " << static_cast<unsigned int>(row.length);
    // The length is ample here, so the bits decide: bit 1 of byte 196 and bit 2 of the next byte
    // (bit 10 of the dword) are neighbours that must not be taken for bit 2.
    EXPECT_FALSE(Operations::decodeControllerParameters(ReplyBytes({{188, 255}, {196, 0x02}, {197, 0x04}}).reader())
                     .manualRebuildMode);
}

TEST(ControllerParameterDecoders, NumbersAndCodesComeFromTheirOwnBytes)
{
    using Operations::ControllerParameters;
    // The bytes differ from one another, so a field read from a wrong offset shows a recognisable
    // value. Both ends of the array fields are filled to pin their extent.
    const ReplyBytes bytes({{6, 0x20},   {7, 0x01},   {14, 0x11},  {15, 0x22},  {120, 0x33}, {156, 0xA1},
                                        {171, 0xA2}, {172, 0xB1}, {187, 0xB2}, {204, 0x05}, {205, 0x01}, {256, 0x44},
                                        {257, 0x55}, {278, 0xFE}, {279, 0x21}, {280, 0x3F}, {285, 0x24}, {286, 0x34},
                                        {287, 0x12}, {288, 0x78}, {289, 0x56}, {292, 0x66}, {293, 0x77}, {294, 0x88}});
    const ControllerParameters p = Operations::decodeControllerParameters(bytes.reader());
    // Words are stored low byte first: 0x20 at 6 and 0x01 at 7 make 0x0120.
    EXPECT_EQ(p.queueDepthCode, 0x0120u);
    EXPECT_EQ(p.rebuildPriority, 0x11);
    EXPECT_EQ(p.expandPriority, 0x22);
    EXPECT_EQ(p.postPromptTimeout, 0x33);
    EXPECT_EQ(p.primaryBootVolume.front(), 0xA1);
    // The first volume covers bytes 156 to 171 and the second starts at 172, 16 bytes each without
    // a gap, so a start or length off by one would pick up the neighbour's value or a zero.
    EXPECT_EQ(p.primaryBootVolume.back(), 0xA2);
    EXPECT_EQ(p.secondaryBootVolume.front(), 0xB1);
    EXPECT_EQ(p.secondaryBootVolume.back(), 0xB2);
    EXPECT_EQ(p.latencySettingCode, 0x0105u);
    EXPECT_EQ(p.dcacheErrorHandling, 0x44);
    EXPECT_EQ(p.icacheErrorHandling, 0x55);
    // 0xFE has the upper bits set as well; masked with 3 it leaves 2.
    EXPECT_EQ(p.connectorModeFlags, 2u);  // bits 0-1 only
    // The byte 0x21 is split into its low digit 1 for the current lock and its high digit 2 for
    // the pending one.
    EXPECT_EQ(p.sanitizeLock, 1u);
    EXPECT_EQ(p.pendingSanitizeLock, 2u);
    EXPECT_EQ(p.driveWriteCachePolicy.front(), 0x3F);
    EXPECT_EQ(p.driveWriteCachePolicy.back(), 0x24);
    EXPECT_EQ(p.expanderSpinupMinDuration, 0x1234);
    EXPECT_EQ(p.scanDevicesTimeout, 0x5678);
    EXPECT_EQ(p.pcieMaxPayloadSize, 0x66);
    EXPECT_EQ(p.pcieMaxReadRequestSize, 0x77);
    EXPECT_EQ(p.pcieMrrsOverride, 0x88);
    // A short reply reads as zeros past its end, never past the bytes.
    const ControllerParameters cut = Operations::decodeControllerParameters(ReplyBytes({{5, 0x80}}, 6).reader());
    EXPECT_TRUE(cut.requestCoalescingDisabled);
    EXPECT_EQ(cut.queueDepthCode, 0u);
}

TEST(ControllerParameterDecoders, IdentifyWordsAndTheEvenMoreValidity)
{
    // Bit 20 of the yet-more flags (byte 186, bit 4) and a fixed length above
    // 268 (the dword at 240) make the even-more flags (268) valid.
    const auto identify = [](std::initializer_list<std::pair<std::size_t, unsigned char>> set) {
        ReadArrayControllerInfo::Identify id;
        std::memset(id.bytes(), 0, sizeof(_IDENTIFY_CONTROLLER));
        for (const auto& b : set)
            id.bytes()[b.first] = b.second;
        return Operations::decodeParameterIdentify(id);
    };
    // 0x0D and 0x01 make the length 0x010D = 269, the smallest that lies above 268. In the flags
    // 0x60 is bits 5 and 6, and 0x80 in the second byte is bit 15.
    const auto valid = identify({{186, 0x10}, {240, 0x0D}, {241, 0x01}, {268, 0x60}, {269, 0x80}});
    EXPECT_TRUE(valid.raid1WriteBufferingSupported);     // bit 5
    EXPECT_TRUE(valid.raid1WriteBufferingConfigurable);  // bit 6
    EXPECT_TRUE(valid.predictiveSpareRebuildSupported);  // bit 15
    const struct {
        const char* what;
        // An initializer_list does not own its pairs; they live as long as this local table, so a
        // row must not be kept beyond it.
        std::initializer_list<std::pair<std::size_t, unsigned char>> set;
    } invalid[] = {
        {"no validity bit", {{240, 0x0D}, {241, 0x01}, {268, 0x60}, {269, 0x80}}},
        {"fixed length 268", {{186, 0x10}, {240, 0x0C}, {241, 0x01}, {268, 0x60}, {269, 0x80}}},
    };
    for (const auto& row : invalid) {
        const auto decoded = identify(row.set);
        EXPECT_FALSE(decoded.raid1WriteBufferingSupported) << row.what;
        EXPECT_FALSE(decoded.raid1WriteBufferingConfigurable) << row.what;
        EXPECT_FALSE(decoded.predictiveSpareRebuildSupported) << row.what;
    }
    EXPECT_TRUE(identify({{185, 0x40}}).driveWriteCacheNotShown);  // bit 14 of 184
    EXPECT_FALSE(identify({{185, 0x20}}).driveWriteCacheNotShown);
    EXPECT_TRUE(identify({{527, 0x80}}).mrrsOverrideSize);
    // Tries the two nearest mistakes: the bit below in the same byte, and the same bit one byte
    // further on.
    EXPECT_FALSE(identify({{527, 0x40}, {528, 0x80}}).mrrsOverrideSize);
    EXPECT_EQ(identify({{0, 3}}).logicalDrives, 3);
    // The count byte 255 means that the real count is in the word at 154: 0x012C = 300. The
    // smaller value in the line above is taken as it stands.
    EXPECT_EQ(identify({{0, 255}, {154, 0x2C}, {155, 0x01}}).logicalDrives, 300);
}

TEST(ControllerParameterDecoders, PortWalkOverBothTablesAtMostEightEntriesEach)
{
    // Internal count at 492, external at 493; entries of 32 bytes from 708
    // (internal) and 964 (external), the connection mode at entry byte 9.
    const auto mode = [](bool external, unsigned int i, unsigned char m) {
        return std::make_pair(static_cast<std::size_t>((external ? 964 : 708) + 32 * i + 9), m);
    };
    struct Case {
        const char* what;
        // Holds the port counts as well as the modes; a port whose mode is not listed has the byte
        // 0 and so counts as an array port.
        std::vector<std::pair<std::size_t, unsigned char>> set;
        unsigned int arrayPorts, hbaPorts, mixedPorts;
        bool allMatch;
    };
    // The first mode other than 255 becomes the reference. In 1, 2, 2 the second port differs, is
    // still counted and ends the walk, so one HBA and one mixed port remain. A 7 serves as
    // reference without being counted, so the following 0 breaks the match and gives one array
    // port. With nine internal ports the eight zero entries give 8; reading a ninth would add an
    // HBA port and break the match.
    const Case cases[] = {
        {"no ports", {}, 0, 0, 0, true},
        {"internal 0, 255, 0; external 0", {{492, 3}, {493, 1}, mode(false, 0, 0), mode(false, 1, 255), mode(false, 2, 0), mode(true, 0, 0)}, 3, 0, 0, true},
        {"a first port without a mode takes the next one's", {{492, 2}, mode(false, 0, 255), mode(false, 1, 2)}, 0, 0, 1, true},
        {"the port that differs is counted, later ones not", {{492, 3}, mode(false, 0, 1), mode(false, 1, 2), mode(false, 2, 2)}, 0, 1, 1, false},
        {"an uncounted mode still compares", {{492, 2}, mode(false, 0, 7), mode(false, 1, 0)}, 1, 0, 0, false},
        // A ninth internal entry would be the first external one.
        {"nine internal ports read as eight", {{492, 9}, {493, 0}, mode(true, 0, 1)}, 8, 0, 0, true},
    };
    for (const Case& c : cases) {
        // The buffer has the full size of the reply, and at() throws on an offset beyond it, so a
        // mistyped row cannot write outside.
        ReplyBytes bytes({}, sizeof(_SUBSYSTEM_PARAMETERS));
        for (const auto& b : c.set)
            bytes.bytes.at(b.first) = b.second;
        const Operations::PortModes modes = Operations::decodePortModes(bytes.reader());
        EXPECT_EQ(modes.arrayPorts, c.arrayPorts) << c.what;
        EXPECT_EQ(modes.hbaPorts, c.hbaPorts) << c.what;
        EXPECT_EQ(modes.mixedPorts, c.mixedPorts) << c.what;
        EXPECT_EQ(modes.allMatch, c.allMatch) << c.what;
    }
}

TEST(ControllerParameterDecoders, RaidPageSupportBitsAndItsLength)
{
    struct Case {
        const char* what;
        SettingsTest::Pages pages;
        bool writeBuffering, predictive;
    };
    // Write buffering is bit 3 of the first byte (0x08) and spare rebuild bit 2 of the third
    // (0x04); 0xF7 and 0xFB are their complements, so no other bit may turn either on. The stated
    // length cuts the page off even when the bytes are there: 0 hides both flags, 2 hides the
    // third byte. The right page number with subpage 2 counts as no page.
    const Case cases[] = {
        {"no page", SettingsTest::Pages(), false, false},
        {"zero length", SettingsTest::Pages().add(2, 1, {0x08, 0x00, 0x04}, 0), false, false},
        {"length 2 leaves out the spare flags", SettingsTest::Pages().add(2, 1, {0x08, 0x00, 0x04}, 2), true, false},
        {"length 3", SettingsTest::Pages().add(2, 1, {0x08, 0x00, 0x04}), true, true},
        {"other bits", SettingsTest::Pages().add(2, 1, {0xF7, 0x00, 0xFB}), false, false},
        {"another subpage", SettingsTest::Pages().add(2, 2, {0x08, 0x00, 0x04}), false, false},
    };
    for (const Case& c : cases) {
        // Kept in a named local so that the features stay alive while the page made from them is
        // decoded.
        const SettingsTest::SenseFeature features = c.pages.features();
        const Operations::RaidSupport support = Operations::decodeRaidSupportPage(Operations::FeaturePage(features, true, 2, 1));
        EXPECT_EQ(support.raid1WriteBuffering, c.writeBuffering) << c.what;
        EXPECT_EQ(support.predictiveSpareRebuild, c.predictive) << c.what;
    }
}
