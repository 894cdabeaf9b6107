/*
 * Checks how controller ids, names, firmware families and OEM ids map to one another in
 * WriteAllowedControllerDiscovery. The rows of two .def lists are expanded here into tableRows and
 * mapRows, and the tests check those rows for consistency or compare lookups with them or with
 * fixed cases. Lookups fill process-wide maps on first use, so a global test environment records
 * the unfilled state in firstUse before the tests run, and two tests read it later. The
 * generic-controller switch decides whether an unknown identity gives an empty name or the generic
 * one, so tests on such identities set it first.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "arraycontrollernames.h"
#include "controlleridentitytestsupport.h"
#include "debuglogger.h"
#include "makervendorid.h"
#include "outputstreamtobuffer.h"
#include "sharedptr.h"
#include "writeallowedcontrollerdiscovery.h"

namespace AC = Interface::StorageMod::ArrayController;
using Operations::WriteAllowedControllerDiscovery;
using TestSupport::GenericControllerSwitch;
using TestSupport::idText;

namespace {

// One row of the static table. The four ids are 16-bit halves that the two methods join, and a
// non-zero anySub makes the row match whatever the subsystem device is, though the subsystem
// vendor must still agree.
struct TableRow {
    unsigned short vendor, subVendor, device, subDevice;
    unsigned char anySub;
    std::string name, family, oem;
    // The vendor goes into the upper 16 bits: vendor 0x7E57 with device 0x0002 gives 0x7E570002.
    // The cast comes before the shift because an unsigned short would be promoted to a signed int,
    // which a vendor of 0x8000 or more would overflow.
    unsigned int deviceId() const { return (unsigned int)vendor << 16 | device; }
    unsigned int subsystemId() const { return (unsigned int)subVendor << 16 | subDevice; }
};

// Each row of the included list turns into one initializer, in list order, which the first-match
// test depends on. The macro puts AC:: before the last three arguments, so the list must hold bare
// constant names of that namespace.
const std::vector<TableRow> tableRows = {
#define VORN_CONTROLLER_TABLE_ROW(v, sv, d, sd, any, name, family, oem) {v, sv, d, sd, any, AC::name, AC::family, AC::oem},
#include "controlleridentitytable.def"
#undef VORN_CONTROLLER_TABLE_ROW
};

struct MapRow {
    unsigned int subsystemId;
    std::string name, family, oem;
};

// A vector and not a map, so that a key listed twice keeps both rows in order; the expected name
// of a key is worked out from the last of them.
const std::vector<MapRow> mapRows = {
#define VORN_CONTROLLER_ID_ROW(ssid, name, family, oem) {ssid, AC::name, AC::family, AC::oem},
#include "controlleridentitymap.def"
#undef VORN_CONTROLLER_ID_ROW
};

// What the process saw before anything filled the identity maps. Recorded by
// the test environment, which runs before every test of the process.
struct FirstUse {
    std::string oemOfMapOnlyNameBeforeFill;
    std::string nameOfEmptyIdentityOnFirstCall;
};
// Written once in FirstUseEnvironment::SetUp and only read afterwards.
FirstUse firstUse;

class FirstUseEnvironment : public ::testing::Environment {
public:
    // The order of the two calls matters: the OEM lookup must see the maps unfilled, and the name
    // lookup after it is what fills them. Swapped, the first value would be the OEM id from the
    // maps instead of the default.
    void SetUp() override
    {
        // MODEL_103 is known to the maps only, with the CISCO OEM id.
        firstUse.oemOfMapOnlyNameBeforeFill =
            WriteAllowedControllerDiscovery::controllerNameToOEMIDString(AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_103);
        // With the switch off a miss would give an empty name, and the fallback would not show.
        GenericControllerSwitch on(true);
        firstUse.nameOfEmptyIdentityOnFirstCall = WriteAllowedControllerDiscovery::controllerIDTostring("", "");
    }
};
::testing::Environment* const firstUseEnvironment = ::testing::AddGlobalTestEnvironment(new FirstUseEnvironment);

// Records the discovery-level lines of the debug log while alive.
class DiscoveryLog {
public:
    DiscoveryLog() : m_stream(new Common::OutputStreamToBuffer)
    {
        // The logger gets its own shared pointer, converted to the base type, while m_stream keeps
        // the buffer readable through text().
        Common::DebugLogger::RegisterDebugOutputStream(8, Common::shared_ptr<Common::OutputStream>(m_stream));
    }
    // Removes all registered streams, not just the one added here, so two of these objects must
    // not be alive at the same time.
    ~DiscoveryLog() { Common::DebugLogger::UnRegisterAllDebugOutputStreams(); }
    std::string text() { return m_stream->buffer(); }

private:
    Common::shared_ptr<Common::OutputStreamToBuffer> m_stream;
};

// The subsystem id comes first and the device id second, both as text; swapping them compiles and
// only shows as a wrong name.
std::string nameOf(const std::string& subsystemId, const std::string& deviceId)
{
    return WriteAllowedControllerDiscovery::controllerIDTostring(subsystemId, deviceId);
}

// Ids the tests count on being absent from the table and the maps. A new row or key with one of
// these values would break the cases that expect no match.
const unsigned int UNKNOWN_DEVICE = 0x7E5700FFu;
const unsigned int UNKNOWN_SUBSYSTEM = 0x7E5800FFu;

} // namespace

TEST(ControllerIdentityData, TableRowsKeepTheScanRules)
{
    // Stops here on an empty table, as the loop below would then check nothing and pass.
    ASSERT_FALSE(tableRows.empty());
    for (size_t i = 0; i < tableRows.size(); ++i) {
        // A vendor id of 0 would end every scan early.
        EXPECT_NE(tableRows[i].vendor, 0) << "row " << i;
        // Comparing two truth values checks both directions: row 0 must be a wildcard and a later
        // row must not be.
        EXPECT_EQ(tableRows[i].anySub != 0, i == 0) << "only the first row is a wildcard; row " << i;
        EXPECT_FALSE(tableRows[i].name.empty()) << "row " << i;
    }
}

// Compares the rows pair by pair, since one name may stand in several rows. A lookup by name
// alone, such as controllerNameToFamilyString, would otherwise depend on which row it meets first.
TEST(ControllerIdentityData, EveryNameCarriesOneFamilyAndOemId)
{
    for (const MapRow& a : mapRows) {
        for (const MapRow& b : mapRows) {
            if (a.name == b.name) {
                EXPECT_EQ(a.family, b.family) << a.name;
                EXPECT_EQ(a.oem, b.oem) << a.name;
            }
        }
    }
    for (const TableRow& a : tableRows) {
        for (const TableRow& b : tableRows) {
            if (a.name == b.name) {
                EXPECT_EQ(a.family, b.family) << a.name;
                EXPECT_EQ(a.oem, b.oem) << a.name;
            }
        }
        // Between table and maps only the family has to agree. The OEM ids may differ, as for
        // MODEL_272, where OemIdOfAName expects the table's value.
        for (const MapRow& m : mapRows) {
            if (a.name == m.name) {
                EXPECT_EQ(a.family, m.family) << a.name;
            }
        }
    }
}

// Needs the answer saved by the environment, because the maps are already filled when a test body
// runs and the first call cannot be repeated.
TEST(ControllerIdentity, FirstCallWithEmptyIdentityFillsTheMapsAndFallsBack)
{
    EXPECT_EQ(firstUse.nameOfEmptyIdentityOnFirstCall, AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC);
    // Once the maps hold entries, an empty identity is empty at once.
    GenericControllerSwitch on(true);
    // Both ids are empty here. With only the subsystem id empty the same switch gives the generic
    // name, as GenericNameOnlyWhileTheSwitchIsOn shows.
    EXPECT_EQ(nameOf("", ""), "");
}

// Every table identity names the first row with that identity (the wildcard
// first row included); every map key names the last map row with that key.
TEST(ControllerIdentity, EachIdentityResolvesToItsFirstRowAndEachKeyToItsLastRow)
{
    // Works out the expected name with a plain search from the top. The row itself is among the
    // candidates, so the search ends there at the latest and expected is filled for each row.
    for (const TableRow& row : tableRows) {
        std::string expected;
        for (const TableRow& earlier : tableRows)
            if (earlier.deviceId() == row.deviceId() && earlier.subVendor == row.subVendor &&
                (earlier.anySub || earlier.subDevice == row.subDevice)) {
                expected = earlier.name;
                break;
            }
        EXPECT_EQ(nameOf(idText(row.subsystemId()), idText(row.deviceId())), expected) << row.name;
    }
    // The inner loop has no break: later rows overwrite expected, so the last row with the key
    // decides. Key 7E580302h, for example, ends as MODEL_104.
    for (const MapRow& row : mapRows) {
        std::string expected;
        for (const MapRow& any : mapRows)
            if (any.subsystemId == row.subsystemId)
                expected = any.name;
        // Device id 0 matches no table row: the key alone decides.
        EXPECT_EQ(nameOf(idText(row.subsystemId), "0"), expected) << row.name;
    }
}

// Uses literal ids and names, so a change in the .def lists that alters an outcome fails here,
// whereas the test above derives its expectations from those lists.
TEST(ControllerIdentity, LookupRulesOnTheSimulatedRows)
{
    // Off, so that a miss shows as an empty name.
    GenericControllerSwitch off(false);
    struct Case {
        const char* what;
        std::string subsystemId, deviceId;
        std::string name;
    } cases[] = {
        {"wildcard row, any subsystem device", idText(0x7E571234u), idText(0x7E570001u),
         AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_234},
        {"wildcard row still needs its subsystem vendor", idText(0x7E591234u), idText(0x7E570001u), ""},
        {"repeated identity: the earlier row", idText(0x7E570101u), idText(0x7E570002u),
         AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_235},
        {"one name in two rows, first", idText(0x7E570201u), idText(0x7E570003u),
         AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_257},
        {"one name in two rows, second", idText(0x7E570202u), idText(0x7E570003u),
         AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_257},
        {"table wins over a map key of the same subsystem id", idText(0x7E580301u), idText(0x7E570004u),
         AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_272},
        {"map key with a device id the table lacks", idText(0x7E580301u), idText(UNKNOWN_DEVICE),
         AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_101},
        {"map key inserted twice: the later name", idText(0x7E580302u), idText(UNKNOWN_DEVICE),
         AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_104},
        {"map key with an empty device id", idText(0x7E580304u), "", AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_103},
        {"leading blank: numbers still match the table", " " + idText(0x7E570101u), idText(0x7E570002u),
         AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_235},
        {"leading zeros: numbers still match the table", "00" + idText(0x7E570101u), "0" + idText(0x7E570002u),
         AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_235},
        {"leading zeros: no map key (texts compared)", "0" + idText(0x7E580304u), idText(UNKNOWN_DEVICE), ""},
        {"leading blank: no map key", " " + idText(0x7E580304u), idText(UNKNOWN_DEVICE), ""},
        {"hexadecimal text reads as 0", "0x7E570101", "0x7E570002", ""},
        {"empty subsystem id", "", idText(0x7E570002u), ""},
        {"unknown identity", idText(UNKNOWN_SUBSYSTEM), idText(UNKNOWN_DEVICE), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameOf(c.subsystemId, c.deviceId), c.name) << c.what;
}

// The two switch objects live in separate blocks, so the first is destroyed before the second is
// made.
TEST(ControllerIdentity, GenericNameOnlyWhileTheSwitchIsOn)
{
    {
        GenericControllerSwitch off(false);
        EXPECT_EQ(nameOf(idText(UNKNOWN_SUBSYSTEM), idText(UNKNOWN_DEVICE)), "");
        // This device id is in the table, yet without a subsystem id there is no match.
        EXPECT_EQ(nameOf("", idText(0x7E570002u)), "");
    }
    {
        GenericControllerSwitch on(true);
        EXPECT_EQ(nameOf(idText(UNKNOWN_SUBSYSTEM), idText(UNKNOWN_DEVICE)), AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC);
        EXPECT_EQ(nameOf("", idText(0x7E570002u)), AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC);
        // Known identities keep their names.
        EXPECT_EQ(nameOf(idText(0x7E580302u), idText(UNKNOWN_DEVICE)), AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_104);
        EXPECT_EQ(nameOf(idText(0x7E570101u), idText(0x7E570002u)), AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_235);
    }
}

TEST(ControllerIdentity, OnlyAMapAnswerIsLogged)
{
    DiscoveryLog log;
    // Subsystem id 7E580301h is also a map key, but the table answers first, so nothing is logged.
    EXPECT_EQ(nameOf(idText(0x7E580301u), idText(0x7E570004u)), AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_272);
    EXPECT_EQ(log.text(), "");

    // The same key, now with a device id outside the table, so the map answers and logs. The
    // logged ids are lower-case hexadecimal: 0x1234ABCD is written as 0x1234abcd.
    EXPECT_EQ(nameOf(idText(0x7E580301u), idText(0x1234ABCDu)), AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_101);
    const std::string text = log.text();
    // The search begins at the closing bracket of the line's prefix; what stands before it is not
    // checked.
    EXPECT_NE(text.find("] Controller (ATTR_VALUE_CONTROLLER_NAME_MODEL_101) with DeviceID/SSdeviceID: "
                        "0x1234abcd/0x7e580301 not found in static table.\n"),
              std::string::npos)
        << text;
    // Looks for a second hit starting one character past the first. The word occurs once in a
    // line, as the constant's name is in capitals and the search is case-sensitive.
    EXPECT_EQ(text.find("Controller", text.find("Controller") + 1), std::string::npos) << "one line only";
}

// Both searches report a hit by their return value and hand the text back through the last
// argument, which keeps its content on a miss.
TEST(ControllerIdentity, StaticTableSearchesWriteOnlyOnAMatch)
{
    std::string name = "untouched";
    EXPECT_FALSE(WriteAllowedControllerDiscovery::searchStaticTableForName("", idText(0x7E570002u), name));
    EXPECT_FALSE(WriteAllowedControllerDiscovery::searchStaticTableForName(idText(UNKNOWN_SUBSYSTEM),
                                                                           idText(UNKNOWN_DEVICE), name));
    EXPECT_EQ(name, "untouched");
    EXPECT_TRUE(
        WriteAllowedControllerDiscovery::searchStaticTableForName(idText(0x7E570101u), idText(0x7E570002u), name));
    EXPECT_EQ(name, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_235);

    std::string family = "untouched";
    EXPECT_FALSE(WriteAllowedControllerDiscovery::searchStaticTableForFamily("", family));
    // MODEL_101 is a map name only, so the table search misses it although
    // controllerNameToFamilyString knows its family.
    EXPECT_FALSE(WriteAllowedControllerDiscovery::searchStaticTableForFamily(AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_101,
                                                                             family));
    EXPECT_EQ(family, "untouched");
    EXPECT_TRUE(
        WriteAllowedControllerDiscovery::searchStaticTableForFamily(AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_236, family));
    EXPECT_EQ(family, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO);
}

// Families are looked up by name, so MODEL_235 and MODEL_236 keep different ones although they
// share an identity. The match is case-sensitive, which is why the lower-case spelling gives
// UNKNOWN.
TEST(ControllerIdentity, FamilyOfAName)
{
    struct Case {
        std::string name, family;
    } cases[] = {
        // Two names of one identity: each row by its name.
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_235, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_236, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO},
        {AC::ATTR_NAME_CONTROLLER_NAME_MODEL_007, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT},
        // Names known to the maps only, also one whose key was taken over.
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_101, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_102, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MIRVOSK},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_103, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KRV_TROVANDE},
        {AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_324, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX},
        {"", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_300, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN},
        {"attr_value_controller_name_model_235", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteAllowedControllerDiscovery::controllerNameToFamilyString(c.name), c.family) << c.name;
}

TEST(ControllerIdentity, OemIdOfAName)
{
    // Before the first fill a name that only the maps know gets the default.
    EXPECT_EQ(firstUse.oemOfMapOnlyNameBeforeFill, AC::ATTR_VALUE_CONTROLLER_OEM_ID_VUZ);
    // By now the maps are filled, so MODEL_103 gets its own OEM id here, unlike in the check
    // above. A name that neither source knows gets the default VUZ.
    struct Case {
        std::string name, oem;
    } cases[] = {
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_103, AC::ATTR_VALUE_CONTROLLER_OEM_ID_CISCO},
        // In both the table (QVN) and the maps (VUZ): the table wins.
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_272, AC::ATTR_VALUE_CONTROLLER_OEM_ID_QVN},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_257, AC::ATTR_VALUE_CONTROLLER_OEM_ID_ADAPTEC},
        {AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC, AC::ATTR_VALUE_CONTROLLER_OEM_ID_VUZ},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_300, AC::ATTR_VALUE_CONTROLLER_OEM_ID_VUZ},
        {"", AC::ATTR_VALUE_CONTROLLER_OEM_ID_VUZ},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteAllowedControllerDiscovery::controllerNameToOEMIDString(c.name), c.oem) << c.name;
}
