/*
 * Checks the publishing steps of ReadPhysicalDriveInfo one at a time, without running the whole
 * operation. A test writes raw bytes into the reply held by a prepared context, seeds the
 * attributes a step depends on, calls the step and reads back what it left on the drive. Steps
 * that send a command of their own are answered by a channel, where replies are registered by
 * opcode and two parameters. Reply bytes and attributes last for the whole test, so a second call
 * starts from what the first one left.
 */
#include <gtest/gtest.h>

#include <string>

#include "deviceinfofixture.h"
#include "readphysicaldriveinfo.h"

using namespace DeviceInfoTest;
using Operations::ReadPhysicalDriveInfo;

namespace {

// Prepares one drive and a context marked as successfully identified, so that a step can be called
// directly. The context is built from the device held by drive; drive is declared first, so the
// context is destroyed before it.
class PathHealthAndSecuritySteps : public ControllerTree {
protected:
    void SetUp() override
    {
        ControllerTree::SetUp();
        drive = addDrive(3);
        pd = dynamic_cast<Schema::PhysicalDrive*>(drive.get());
        context.reset(new ReadPhysicalDriveInfo::Context(*pd));
        context->controller = controller;
        context->storageSystem = controller;
        context->pathController = controller;
        context->number = 3;
        context->identifySucceeded = true;
    }
    unsigned char& at(unsigned int offset) { return context->reply.bytes()[offset]; }
    // Stores the lowest byte first: 0x00001001 becomes 01 10 00 00. All four bytes are replaced,
    // including bits set by an earlier call.
    void put32(unsigned int offset, unsigned int v)
    {
        for (unsigned int i = 0; i < 4; ++i)
            at(offset + i) = static_cast<unsigned char>(v >> (8 * i));
    }
    // Copies the characters without terminator or padding, so fixed-width names must bring their
    // own blanks.
    void text(unsigned int offset, const std::string& t)
    {
        for (std::size_t i = 0; i < t.size(); ++i)
            at(offset + static_cast<unsigned int>(i)) = static_cast<unsigned char>(t[i]);
    }
    std::string value(const std::string& name) { return drive->getValueFor(name); }
    bool has(const std::string& name) { return drive->hasAttribute(name); }

    DevicePtr drive;
    Schema::PhysicalDrive* pd = nullptr;
    std::unique_ptr<ReadPhysicalDriveInfo::Context> context;
};

}  // namespace

TEST_F(PathHealthAndSecuritySteps, RedundantPathsListTheActivePathFirst)
{
    seed(controller, "ATTR_NAME_MULTI_PATH_SUPPORTED", "ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE");
    // Bytes 1736 and 1737 are masks with one bit per path: paths 0 and 1 are present and path 1
    // has failed. Byte 1738 is the index of the active path. Names take two characters per path
    // from 1739 and boxes one byte per path from 1755, while both paths share the bay in byte 115.
    at(1736) = 0x03;
    at(1737) = 0x02;
    at(1738) = 1;
    text(1739, "1I2I");
    at(1755) = 1;
    at(1756) = 2;
    at(115) = 3;
    ReadPhysicalDriveInfo::publishRedundantPaths(*context);
    ReadPhysicalDriveInfo::publishPathSummary(*context);
    Core::AttributeValueList paths = drive->getPublicValueFor("ATTR_NAME_MULTI_DOMAIN_PATHS").value<Core::AttributeValueList>();
    ASSERT_EQ(2u, paths.size());
    Core::AttributeValueMap first = paths.front().value<Core::AttributeValueMap>();
    Core::AttributeValueMap second = paths.back().value<Core::AttributeValueMap>();
    // Path 1 leads the list because it is active, even though it has also failed.
    EXPECT_EQ("2I", first["ATTR_NAME_PORT"].getText());
    EXPECT_EQ("2", first["ATTR_NAME_BOX"].getText());
    EXPECT_EQ("ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE", first["ATTR_NAME_MULTI_DOMAIN_STATUS"].getText());
    EXPECT_EQ("ATTR_VALUE_IS_PATH_ACTIVE_TRUE", first["ATTR_NAME_IS_PATH_ACTIVE"].getText());
    EXPECT_EQ("1I", second["ATTR_NAME_PORT"].getText());
    EXPECT_EQ("ATTR_VALUE_MULTI_DOMAIN_STATUS_OK", second["ATTR_NAME_MULTI_DOMAIN_STATUS"].getText());
    EXPECT_EQ("2", value("ATTR_NAME_MULTI_DOMAIN_PATH_TOTAL_PATHS"));
    EXPECT_EQ("1", value("ATTR_NAME_MULTI_DOMAIN_PATH_ACTIVE_PATH"));
    // Unlike the list, the numbered attributes follow the path index. Each joins port, box and
    // bay, so path 1 gives 2I:2:3.
    EXPECT_EQ("1I:1:3", value("ATTR_NAME_MULTI_DOMAIN_PATH_0"));
    EXPECT_EQ("2I:2:3", value("ATTR_NAME_MULTI_DOMAIN_PATH_1"));
    EXPECT_EQ("ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE", value("ATTR_NAME_MULTI_DOMAIN_STATUS"));
}

TEST_F(PathHealthAndSecuritySteps, ABlankLongConnectorNameFallsBackToTheShortPortName)
{
    seed(controller, "ATTR_NAME_MULTI_PATH_SUPPORTED", "ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE");
    seed(controller, "ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED", "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE");
    at(1736) = 0x03;
    at(1738) = 0;
    text(1739, "1I2I");
    // Long names take eight characters per path, so path 1 starts at 1959. Eight blanks count as
    // no name and path 0 falls back to 1I; the name of path 1 loses its trailing blanks.
    text(1951, "        ");
    text(1951 + 8, "CN10    ");
    ReadPhysicalDriveInfo::publishRedundantPaths(*context);
    Core::AttributeValueList paths = drive->getPublicValueFor("ATTR_NAME_MULTI_DOMAIN_PATHS").value<Core::AttributeValueList>();
    ASSERT_EQ(2u, paths.size());
    EXPECT_EQ("1I", paths.front().value<Core::AttributeValueMap>()["ATTR_NAME_PORT"].getText());
    EXPECT_EQ("CN10", paths.back().value<Core::AttributeValueMap>()["ATTR_NAME_PORT"].getText());
}

TEST_F(PathHealthAndSecuritySteps, AFailedPathAloneCountsButNamesNoPath)
{
    seed(controller, "ATTR_NAME_MULTI_PATH_SUPPORTED", "ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE");
    // The test sets bit 0 in the failed mask only, not in byte 1736. The path still adds to the
    // total, but gets neither a numbered attribute nor an overall status.
    at(1737) = 0x01;
    ReadPhysicalDriveInfo::publishRedundantPaths(*context);
    ReadPhysicalDriveInfo::publishPathSummary(*context);
    EXPECT_EQ("1", value("ATTR_NAME_MULTI_DOMAIN_PATH_TOTAL_PATHS"));
    EXPECT_FALSE(has("ATTR_NAME_MULTI_DOMAIN_PATH_0"));
    EXPECT_FALSE(has("ATTR_NAME_MULTI_DOMAIN_STATUS"));
}

TEST_F(PathHealthAndSecuritySteps, PortBoxAndBayFromLongOrShortNames)
{
    // A port name of question marks and a box of 0xFF both read as unknown; the bay is published
    // as the plain number.
    text(112, "??");
    at(114) = 0xFF;
    at(115) = 7;
    ReadPhysicalDriveInfo::publishPortBoxAndBay(*context);
    EXPECT_EQ("ATTR_VALUE_PORT_UNKNOWN", value("ATTR_NAME_PORT"));
    EXPECT_EQ("ATTR_VALUE_BOX_UNKNOWN", value("ATTR_NAME_BOX"));
    EXPECT_EQ("7", value("ATTR_NAME_BAY"));

    seed(controller, "ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED", "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE");
    text(112, "1I");
    // This is the long name of path 1, selected by byte 1738. It wins over the 1I at offset 112,
    // and its leading blank is cut too.
    text(1951 + 8, " CN1    ");
    at(1738) = 1;
    ReadPhysicalDriveInfo::publishPortBoxAndBay(*context);
    EXPECT_EQ("CN1", value("ATTR_NAME_PORT"));
    // An active path past the eight long names reads the short name, not
    // the bytes after the long-name table.
    at(1738) = 8;
    // Eight names of eight bytes fill 64 bytes, so index 8 would land at 1951 + 64 = 2015. The XX
    // placed there would show up as the port if the index were not checked.
    text(1951 + 64, "XX");
    ReadPhysicalDriveInfo::publishPortBoxAndBay(*context);
    EXPECT_EQ("1I", value("ATTR_NAME_PORT"));
}

TEST_F(PathHealthAndSecuritySteps, ConnectorsFollowThePortsTheyLandOn)
{
    seed(controller, "ATTR_NAME_HBA_MIXED_MODE_SUPPORTED", "ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE");
    DevicePtr one = addPort(0), two = addPort(1);
    // Ports are found by connection number, not by the index given to addPort. Port one is in HBA
    // mode now, while port two only has it pending.
    seed(one, "ATTR_NAME_PORT_CONNECTION_NUMBER", "1");
    seed(one, "ATTR_NAME_PORT_MODE", "ATTR_VALUE_PORT_MODE_HBA");
    seed(two, "ATTR_NAME_PORT_CONNECTION_NUMBER", "2");
    seed(two, "ATTR_NAME_PENDING_PORT_MODE", "ATTR_VALUE_PENDING_PORT_MODE_HBA");
    seed(two, "ATTR_NAME_PORT_IS_BOOT_CONNECTOR", "ATTR_VALUE_PORT_IS_BOOT_CONNECTOR_TRUE");
    // Byte 1946 is the port mode code; the connectors follow, one byte per phy. An unused 0xFF is
    // still published, as 255.
    at(1946) = 0;
    at(1947) = 1;
    at(1948) = 0xFF;
    at(1949) = 0xFF;
    at(1950) = 0xFF;
    ReadPhysicalDriveInfo::publishConnectorsAndPortMode(*context);
    EXPECT_EQ("ATTR_VALUE_PORT_MODE_VELDRA", value("ATTR_NAME_PORT_MODE"));
    EXPECT_EQ("1", value("ATTR_NAME_DRIVE_CONNECTOR_PHY0"));
    EXPECT_EQ("255", value("ATTR_NAME_DRIVE_CONNECTOR_PHY1"));
    EXPECT_EQ("ATTR_VALUE_DRIVE_TYPE_HBA_MODE", value("ATTR_NAME_DRIVE_TYPE"));
    EXPECT_EQ("ATTR_VALUE_DRIVE_PORTS_MATCH_FALSE", value("ATTR_NAME_DRIVE_PORTS_MATCH"));
    EXPECT_EQ("ATTR_VALUE_DRIVE_CONNECTOR_DUAL_DOMAIN_FALSE", value("ATTR_NAME_DRIVE_CONNECTOR_DUAL_DOMAIN"));

    // Mode code 7 is not recognised and becomes unknown. Connector 2 now leads to port two, so
    // match and dual domain turn from false to true, and the boot connector flag comes from that
    // port.
    at(1946) = 7;
    at(1948) = 2;
    ReadPhysicalDriveInfo::publishConnectorsAndPortMode(*context);
    EXPECT_EQ("ATTR_VALUE_PORT_MODE_UNKNOWN", value("ATTR_NAME_PORT_MODE"));
    EXPECT_EQ("ATTR_VALUE_DRIVE_PORTS_MATCH_TRUE", value("ATTR_NAME_DRIVE_PORTS_MATCH"));
    EXPECT_EQ("ATTR_VALUE_DRIVE_TYPE_HBA_MODE", value("ATTR_NAME_DRIVE_TYPE"));
    EXPECT_EQ("ATTR_VALUE_DRIVE_ON_BOOT_CONNECTOR_TRUE", value("ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR"));
    EXPECT_EQ("ATTR_VALUE_DRIVE_CONNECTOR_DUAL_DOMAIN_TRUE", value("ATTR_NAME_DRIVE_CONNECTOR_DUAL_DOMAIN"));
}

TEST_F(PathHealthAndSecuritySteps, NvmeHealthLogsReadThroughTheControllerByDeviceNumber)
{
    seed(drive, "ATTR_NAME_INTERFACE", "ATTR_VALUE_INTERFACE_NVME_SSD");
    // 258 is 0x0102. The reply below is registered under 0x0100 and 0x02000000, which carry the
    // high byte 01 and the low byte 02.
    seed(drive, "ATTR_NAME_DEVICE_NUMBER", "258");
    at(103) = 1;
    // Bits 18 and 19 appear as 0x0C in byte 1934, the value the second half of the test writes
    // directly. What differs there is byte 103, which it leaves alone.
    put32(1932, (1u << 18) | (1u << 19));
    std::vector<unsigned char>& log = channel.reply(0xAA, 0x0100, 0x02000000, 1024);
    // One reply holds both logs, the second in the upper 512 bytes. Numbers are stored lowest byte
    // first: 0x36, 0x01 give 0x0136 = 310; 0x10, 0x27 give 0x2710 = 10000; 0x34, 0x12 give 0x1234
    // = 4660.
    log[0] = 0x04;
    log[1] = 0x36;
    log[2] = 0x01;
    log[32] = 0x01;
    log[192] = 0x10;
    log[193] = 0x27;
    log[611] = 0x34;
    log[612] = 0x12;
    log[593 + 6] = 0xAB;
    ReadPhysicalDriveInfo::publishNVMeHealthLogs(*context);
    EXPECT_EQ("ATTR_VALUE_DRIVE_HEALTH_LOG_SUPPORT_TRUE", value("ATTR_NAME_DRIVE_HEALTH_LOG_SUPPORT"));
    EXPECT_EQ("4", value("ATTR_NAME_LOG1_CRITICAL_WARNING"));
    EXPECT_EQ("310", value("ATTR_NAME_LOG1_COMPOSITE_TEMP"));
    // Sixteen-byte counters are published as 32 hex digits, highest byte first, so the 1 in the
    // lowest byte comes last.
    EXPECT_EQ(std::string(31, '0') + "1", value("ATTR_NAME_LOG1_DATA_UNITS_READ"));
    EXPECT_EQ("10000", value("ATTR_NAME_LOG1_WARNING_COMPOSITE_TEMP_TIME"));
    EXPECT_EQ("4660", value("ATTR_NAME_LOG2_DSSD_POINT_VERSION"));
    // Seven bytes make 14 digits; byte 6 is the highest, so AB leads.
    EXPECT_EQ("AB" + std::string(12, '0'), value("ATTR_NAME_LOG2_REFRESH_COUNT"));
    EXPECT_EQ(std::string(32, '0'), value("ATTR_NAME_LOG2_LOG_PAGE_GUID"));

    // Without bit 0 of the device flags neither log counts: the command is
    // still sent, nothing is published.
    DevicePtr other = addDrive(4);
    ReadPhysicalDriveInfo::Context c(*dynamic_cast<Schema::PhysicalDrive*>(other.get()));
    c.controller = controller;
    seed(other, "ATTR_NAME_INTERFACE", "ATTR_VALUE_INTERFACE_NVME_SSD");
    seed(other, "ATTR_NAME_DEVICE_NUMBER", "4");
    c.reply.bytes()[1932 + 2] = 0x0C;
    // The first half has already sent this opcode, so only the increase counts.
    const unsigned int before = channel.count(0xAA);
    ReadPhysicalDriveInfo::publishNVMeHealthLogs(c);
    EXPECT_EQ(before + 1, channel.count(0xAA));
    EXPECT_EQ("ATTR_VALUE_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT_FALSE", other->getValueFor("ATTR_NAME_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT"));
    EXPECT_FALSE(other->hasAttribute("ATTR_NAME_LOG1_CRITICAL_WARNING"));
}

TEST_F(PathHealthAndSecuritySteps, SelfEncryptingDriveReadsForeignKeyIdentifiers)
{
    seed(controller, "ATTR_NAME_SED_INFO_SUPPORTED", "ATTR_VALUE_SED_INFO_SUPPORTED_TRUE");
    // With bits 0 and 12 set the drive is reported as self-encrypting and foreign-owned, and the
    // step fetches the key identifier with a command. The short reply carries one identifier as
    // text, so no reset identifier appears.
    put32(2554, 0x00001001);
    std::vector<unsigned char>& shortReply = channel.reply(0xE8, 3, 3, 64);
    const std::string key = "FOREIGN-KEY-01";
    std::copy(key.begin(), key.end(), shortReply.begin());
    ReadPhysicalDriveInfo::publishSelfEncryptingDrive(*context);
    EXPECT_EQ("ATTR_VALUE_DRIVE_FEATURE_SED_TRUE", value("ATTR_NAME_DRIVE_FEATURE_SED"));
    EXPECT_EQ("ATTR_VALUE_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED_TRUE", value("ATTR_NAME_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED"));
    EXPECT_EQ("ATTR_VALUE_DRIVE_MANAGED_SED_FOREIGN_DRIVE_NEEDS_RESET_KEY_FALSE",
              value("ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_DRIVE_NEEDS_RESET_KEY"));
    EXPECT_EQ(key, value("ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER"));
    EXPECT_FALSE(has("ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER"));

    // Remote key management: the extended reply, identifiers as hex digits,
    // each cut to its 256-byte field whatever size the reply claims.
    put32(2554, 0x00051001);
    std::vector<unsigned char>& extended = channel.reply(0xE8, 3, 7, 640);
    // Two lengths come first, then two 256-byte fields at 8 and 264. Length 2 yields ABCD. The
    // claimed 1000 is cut to 256 bytes, or 512 digits, ending with the byte at 519; the 0x99 at
    // 520 must not appear.
    DiscoveryTest::put32(extended, 0, 2);
    DiscoveryTest::put32(extended, 4, 1000);
    extended[8] = 0xAB;
    extended[9] = 0xCD;
    extended[264] = 0x11;
    extended[519] = 0x22;
    extended[520] = 0x99;
    ReadPhysicalDriveInfo::publishSelfEncryptingDrive(*context);
    EXPECT_EQ("ABCD", value("ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER"));
    const std::string reset = value("ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER");
    EXPECT_EQ(512u, reset.size());
    EXPECT_EQ("11", reset.substr(0, 2));
    EXPECT_EQ("22", reset.substr(510));
}

TEST_F(PathHealthAndSecuritySteps, DrivesAboveByteRangeGetNoForeignKeyCommand)
{
    seed(controller, "ATTR_NAME_SED_INFO_SUPPORTED", "ATTR_VALUE_SED_INFO_SUPPORTED_TRUE");
    put32(2554, 0x00001001);
    // 300 does not fit in a byte; cut to one it would become 44, another drive. The step sends
    // nothing, but still publishes what the reply bits alone tell, such as foreign ownership.
    context->number = 300;
    ReadPhysicalDriveInfo::publishSelfEncryptingDrive(*context);
    EXPECT_EQ(0u, channel.count(0xE8));
    EXPECT_EQ("ATTR_VALUE_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED_TRUE", value("ATTR_NAME_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED"));
    EXPECT_FALSE(has("ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER"));
}

TEST_F(PathHealthAndSecuritySteps, QualificationAndControllerEncryption)
{
    put32(2554, 0x000001C0);
    ReadPhysicalDriveInfo::publishSelfEncryptingDriveQualification(*context);
    EXPECT_EQ("ATTR_VALUE_DRIVE_SED_QUAL_FAILED_LOCKING_ENABLED", value("ATTR_NAME_DRIVE_SED_QUAL"));

    seed(controller, "ATTR_NAME_ENCRYPTION_ENABLED", "ATTR_VALUE_ENCRYPTION_ENABLED_TRUE");
    // Byte 1867 keeps 0x24 for both calls. The first leaves the bad-key attribute out instead of
    // publishing false; it appears after bit 1 of the word at 1932 is set.
    at(1867) = 0x24;
    ReadPhysicalDriveInfo::publishControllerEncryption(*context);
    EXPECT_FALSE(has("ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY"));
    EXPECT_EQ("ATTR_VALUE_ENCRYPTION_ENCRYPTED_DRIVE_FALSE", value("ATTR_NAME_ENCRYPTION_ENCRYPTED_DRIVE"));
    put32(1932, 0x2);
    text(1868, "  key-7  ");
    ReadPhysicalDriveInfo::publishControllerEncryption(*context);
    EXPECT_EQ("ATTR_VALUE_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY_TRUE", value("ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY"));
    EXPECT_EQ("ATTR_VALUE_ENCRYPTION_UNABLE_TO_DECRYPT_KEK_TRUE", value("ATTR_NAME_ENCRYPTION_UNABLE_TO_DECRYPT_KEK"));
    EXPECT_EQ("key-7", value("ATTR_NAME_ENCRYPTION_DRIVE_KEY_NAME"));
}

TEST_F(PathHealthAndSecuritySteps, AuthenticationCodes)
{
    seed(controller, "ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT",
         "ATTR_VALUE_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT_TRUE");
    // The drive code is not judged alone: 0x80 is not applicable beside carrier code 0, but OK
    // beside carrier code 9. A drive code of 0x00 has its own failure status, while 0x7F gets the
    // general one.
    const struct {
        unsigned char drive, carrier;
        const char* driveStatus;
        const char* carrierStatus;
    } cases[] = {
        {0x80, 0, "ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK",
         "ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK"},
        {0x00, 1, "ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT0", "ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK"},
        {0x7F, 2, "ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL",
         "ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NO_COMMUNICATION"},
        {0x80, 9, "ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_OK", "ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_FAIL"},
    };
    for (const auto& c : cases) {
        at(1862) = c.drive;
        at(1863) = c.carrier;
        ReadPhysicalDriveInfo::publishAuthentication(*context);
        EXPECT_EQ(c.driveStatus, value("ATTR_NAME_DRIVE_AUTHENTICATION_STATUS"));
        EXPECT_EQ(c.carrierStatus, value("ATTR_NAME_CARRIER_AUTHENTICATION_STATUS"));
        EXPECT_EQ("0", value("ATTR_NAME_CARRIER_APPLICATION_VERSION"));
    }
}

TEST_F(PathHealthAndSecuritySteps, GasGaugeWearAndTemperatures)
{
    seed(controller, "ATTR_NAME_GASGAUGE_SUPPORTED", "ATTR_VALUE_GASGAUGE_SUPPORTED_TRUE");
    context->interfaceText = "ATTR_VALUE_INTERFACE_SAS_SSD";
    at(1222 + 1) = 0x04;
    // Wear is in hundredths of a percent, lowest byte first: 0x04D2 = 1234 is published as 12.34.
    // The hours are 0x03E8 = 1000.
    at(1860) = 0xD2;
    at(1861) = 0x04;
    at(1858) = 0xE8;
    at(1859) = 0x03;
    ReadPhysicalDriveInfo::publishSSDWear(*context);
    EXPECT_EQ("12.340000", value("ATTR_NAME_EXINFO_SSD_UTILIZATION"));
    EXPECT_EQ("1000", value("ATTR_NAME_EXINFO_POWER_ON_HOURS"));
    EXPECT_EQ("ATTR_VALUE_EXINFO_LOG_FULL_FALSE", value("ATTR_NAME_EXINFO_LOG_FULL"));
    EXPECT_TRUE(has("ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT"));

    // 0xFF means no reading, so the current temperature stays unpublished, while the threshold of
    // 70 is reported regardless.
    at(1792) = 0xFF;
    at(1793) = 70;
    at(1794) = 60;
    seed(controller, "ATTR_NAME_CONTROLLER_VENDOR_ID", "Cisco");
    ReadPhysicalDriveInfo::publishTemperatures(*context);
    EXPECT_FALSE(has("ATTR_NAME_CURRENT_TEMPERATURE"));
    EXPECT_EQ("70", value("ATTR_NAME_TEMPERATURE_THRESHOLD"));
    EXPECT_FALSE(has("ATTR_NAME_MAXIMUM_TEMPERATURE"));
}

// The gas gauge's wear is a solid-state drive's, whatever its bus and block
// size; a hard disk, or a drive whose medium was not read, has none.
TEST_F(PathHealthAndSecuritySteps, GasGaugeWearOfEverySolidStateDriveOfEitherBlockSize)
{
    seed(controller, "ATTR_NAME_GASGAUGE_SUPPORTED", "ATTR_VALUE_GASGAUGE_SUPPORTED_TRUE");
    at(1222 + 1) = 0x04;
    const struct
    {
        const char* interface;
        bool wear;
    } rows[] = {
        {"ATTR_VALUE_INTERFACE_SAS_SSD_4K", true},  {"ATTR_VALUE_INTERFACE_SATA_SSD_4K", true},
        {"ATTR_VALUE_INTERFACE_NVME_SSD_4K", true}, {"ATTR_VALUE_INTERFACE_SATA_SSD", true},
        {"ATTR_VALUE_INTERFACE_SAS_4K", false},     {"ATTR_VALUE_INTERFACE_SAS_UNKNOWN_4K", false},
        {"ATTR_VALUE_INTERFACE_UNKNOWN", false},
    };
    for (const auto& row : rows) {
        // All rows share one drive. Without this, an attribute left by a row with wear would still
        // be found in the rows that expect none.
        drive->Clear("ATTR_NAME_EXINFO_SUPPORTED");
        context->interfaceText = row.interface;
        ReadPhysicalDriveInfo::publishSSDWear(*context);
        EXPECT_EQ(row.wear, has("ATTR_NAME_EXINFO_SUPPORTED")) << row.interface;
    }
}

TEST_F(PathHealthAndSecuritySteps, BootTargetMatchesEitherBootVolume)
{
    // The identifier is compared with both boot volumes. A primary that differs leaves the
    // attribute absent, not false; a match with the secondary alone is enough for true.
    seed(drive, "ATTR_NAME_DRIVE_UNIQUE_ID_LONG", "5000C500ABCDEF01");
    seed(controller, "ATTR_NAME_BOOT_VOLUME_PRIMARY", "600508B1001C0000");
    ReadPhysicalDriveInfo::publishBootTarget(*context);
    EXPECT_FALSE(has("ATTR_NAME_BOOT_TARGET"));
    seed(controller, "ATTR_NAME_BOOT_VOLUME_SECONDARY", "5000C500ABCDEF01");
    ReadPhysicalDriveInfo::publishBootTarget(*context);
    EXPECT_EQ("ATTR_VALUE_BOOT_TARGET_TRUE", value("ATTR_NAME_BOOT_TARGET"));
}
