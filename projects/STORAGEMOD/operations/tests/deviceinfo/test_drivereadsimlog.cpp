// The reads of this subsystem against the simulated raid server, checked by
// what reached the controller model: the self-encrypting drive's foreign
// key read (E8h, sub-command in CDB byte 5, the drive's low byte in byte 1),
// the port's protocol reads (83h with the setting in CDB byte 5) and the
// feature page, and the enclosure read (65h for the box).
#include "drivetestsupport.h"
#include "simbmicreply.h"

#include <string>
#include <vector>

#include "readstorageenclosureinfo.h"
#include "storageenclosure.h"
#include "storagefinders.h"

using namespace DriveTest;

namespace {

// The unique identifier of controller A. The tests append the rest of a child's identifier to it,
// as in ",PD:12.0" or ",Port:1", and the enclosure test takes the controller whose identifier
// differs from it.
const std::string A = "AC:2967214010";

// The tests install a described machine, run one read on a device of it and check the attributes
// that the read left there. Those that also count commands clear the log of ciss-a after the
// device is found and just before the read, so that what sent() returns belongs to that read
// alone.
class DriveReadSimLog : public MachineTest {
protected:
    // Filters the log to the 10-byte BMIC commands (26h and 27h), which carry their own opcode in
    // CDB byte 6. The CDBs come back in the order they were logged, so an index into the result
    // tells the order of sending among commands of one opcode.
    std::vector<std::vector<std::uint8_t> > sent(std::uint8_t opcode)
    {
        std::vector<std::vector<std::uint8_t> > found;
        for (const Sim::CommandRecord& r : machine->Controller("ciss-a")->Log())
            if (r.cdb.size() == 10 && (r.cdb[0] == 0x26 || r.cdb[0] == 0x27) && r.cdb[6] == opcode)
                found.push_back(r.cdb);
        return found;
    }
};

}  // namespace

// Expects a single E8h for the drive, and the identifier it brings back to be published as the
// foreign master key's. The controller is marked as supporting this information before the drive
// is read.
TEST_F(DriveReadSimLog, TheForeignOwnedDriveReadsItsShortKeyIdentifier)
{
    ASSERT_NO_FATAL_FAILURE(install(RaidServer()));
    DevicePtr controller = find(A);
    ASSERT_TRUE(controller);
    set(controller, "ATTR_NAME_SED_INFO_SUPPORTED", "ATTR_VALUE_SED_INFO_SUPPORTED_TRUE");
    DevicePtr drive = find(A + ",PD:12.0");
    ASSERT_TRUE(drive);
    // Without this the size checked below could also count commands sent while the machine was
    // discovered.
    machine->Controller("ciss-a")->Log().clear();
    EXPECT_TRUE(static_cast<bool>(perform(drive, "OPERATION_READ_PHYSICAL_DRIVE_INFO")));
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_DRIVE_FEATURE_SED"), "ATTR_VALUE_DRIVE_FEATURE_SED_TRUE");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED"),
              "ATTR_VALUE_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED_TRUE");
    // Only the first 13 characters are compared, the length of the expected text, so whatever
    // follows the identifier in the published value does not matter.
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER").substr(0, 13),
              "FKEY-SIM-0012");
    // The reset identifier is an attribute of its own: a drive that reports only the short
    // identifier must not get it.
    EXPECT_FALSE(drive->hasAttribute("ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER"));
    std::vector<std::vector<std::uint8_t> > e8 = sent(0xE8);
    // A fatal assertion, because the lines below index the first entry.
    ASSERT_EQ(e8.size(), 1u);
    // The number 12 fits in the low byte, so byte 1 holds all of it; byte 5 names sub-command 3.
    EXPECT_EQ(e8[0][1], 12);
    EXPECT_EQ(e8[0][5], 3);
    EXPECT_EQ(e8[0][9], 0);
}

TEST_F(DriveReadSimLog, APortReadsItsThreeProtocolSettingsAndTheFeaturePage)
{
    nlohmann::json description = RaidServer();
    nlohmann::json records = nlohmann::json::array();
    // One equal record for each of sixteen connectors. The next setting then differs in record 0
    // alone, so a change is pending for connector 0 and for no other.
    for (int i = 0; i < 16; ++i)
        records.push_back({7, 11, 4});
    nlohmann::json next = records;
    next[0] = {0, 0, 0};
    // A link width value of 5 has bits 0 and 2 set and bit 1 clear; the test expects width 2 to be
    // published as unsupported. The description must be complete before install() builds the
    // machine from it.
    Controller(description)["bp_discovery"] = {{"current", records}, {"next", next}, {"default", records},
                                               {"allowed", std::vector<int>(16, 0x81)}, {"link_widths", 5}};
    ASSERT_NO_FATAL_FAILURE(install(description));
    DevicePtr controller = find(A);
    ASSERT_TRUE(controller);
    set(controller, "ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_CURRENT",
        "ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_CURRENT_TRUE");
    DevicePtr port = find(A + ",Port:1");
    ASSERT_TRUE(port);
    machine->Controller("ciss-a")->Log().clear();
    EXPECT_TRUE(static_cast<bool>(perform(port, "OPERATION_READ_PORT_INFO")));
    std::vector<std::vector<std::uint8_t> > bp = sent(0x83);
    // Three reads of 83h are expected, with settings 0, 1 and 3 in that order; 2 is not asked for.
    // The assertion is fatal because the entries are indexed next.
    ASSERT_EQ(bp.size(), 3u);
    EXPECT_EQ(bp[0][5], 0);
    EXPECT_EQ(bp[1][5], 1);
    EXPECT_EQ(bp[2][5], 3);
    // The subsystem information came first, then the parameters.
    EXPECT_EQ(sent(0x66).size(), 1u);
    EXPECT_EQ(sent(0x64).size(), 1u);
    EXPECT_EQ(sent(0x61).size(), 1u);
    // Taken from the port and not assumed, since the last check depends on it: the controller is
    // told of a needed reboot exactly when this port is connector 0, the only one whose next
    // record differs from its current one.
    const std::string connection = port->getValueFor("ATTR_NAME_PORT_CONNECTION_NUMBER");
    EXPECT_EQ(port->getValueFor("ATTR_NAME_BP_CURRENT_DISCOVERY_PROTOCOL"),
              "ATTR_VALUE_BP_CURRENT_DISCOVERY_PROTOCOL_DIRECT_ATTACH")
        << connection;
    EXPECT_EQ(port->getValueFor("ATTR_NAME_BP_DISCOVERY_PROTOCOL_DIRECT_ATTACH_SUPPORTED"),
              "ATTR_VALUE_BP_DISCOVERY_PROTOCOL_DIRECT_ATTACH_SUPPORTED_TRUE");
    EXPECT_EQ(port->getValueFor("ATTR_NAME_PORT_LINK_WIDTH_2_SUPPORTED"), "ATTR_VALUE_PORT_LINK_WIDTH_2_SUPPORTED_FALSE");
    // Connector 0 changes at the next reboot.
    EXPECT_EQ(controller->hasAttribute("ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL"), connection == "0");
}

// The port read starts from the identify (11h). When that fails, the operation itself must report
// failure and neither the subsystem information (66h) nor the protocol settings (83h) may be asked
// for.
TEST_F(DriveReadSimLog, AFailedIdentifySendsNothingElse)
{
    // Discovery needs the identify: the fault only hits the port read.
    ASSERT_NO_FATAL_FAILURE(install(RaidServer()));
    DevicePtr port = find(A + ",Port:1");
    ASSERT_TRUE(port);
    machine->Controller("ciss-a")->Log().clear();
    Sim::BmicFaultSpec fault;
    fault.address.opcode = 0x11;
    fault.fault = Sim::Fault::ControllerStatus(1);
    // Limits the fault to one command, which the port read's identify uses up.
    fault.fault.remaining = 1;
    machine->Controller("ciss-a")->Bmic().faults.push_back(fault);
    EXPECT_FALSE(static_cast<bool>(perform(port, "OPERATION_READ_PORT_INFO")));
    // Exactly one, so this also shows that the failed identify is not sent a second time.
    EXPECT_EQ(sent(0x11).size(), 1u);
    EXPECT_EQ(sent(0x66).size(), 0u);
    EXPECT_EQ(sent(0x83).size(), 0u);
}

// The controller's attributes are set by hand before the read, as they decide how the path part of
// the reply is published and how its ports are named.
TEST_F(DriveReadSimLog, ADriveWithRedundantPathsAndConnectors)
{
    ASSERT_NO_FATAL_FAILURE(install(RaidServer()));
    DevicePtr controller = find(A);
    ASSERT_TRUE(controller);
    set(controller, "ATTR_NAME_MULTI_PATH_SUPPORTED", "ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE");
    set(controller, "ATTR_NAME_HBA_MIXED_MODE_SUPPORTED", "ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE");
    // The short port names of the reply (the controller read turns long
    // connector names on for this controller).
    set(controller, "ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED", "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_FALSE");
    DevicePtr drive = find(A + ",PD:7.0");
    ASSERT_TRUE(drive);
    EXPECT_TRUE(static_cast<bool>(perform(drive, "OPERATION_READ_PHYSICAL_DRIVE_INFO")));
    Core::AttributeValueList paths =
        drive->getPublicValueFor("ATTR_NAME_MULTI_DOMAIN_PATHS").value<Core::AttributeValueList>();
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(paths.size(), 2u);
    Core::AttributeValueMap first = paths.front().value<Core::AttributeValueMap>();
    // The list starts with port 2I, while the numbered attributes below start with 1I:1:7: the two
    // do not run in the same order. A path can be active and failed at once, as this one is.
    EXPECT_EQ(first["ATTR_NAME_PORT"].getText(), "2I");
    EXPECT_EQ(first["ATTR_NAME_MULTI_DOMAIN_STATUS"].getText(), "ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE");
    EXPECT_EQ(first["ATTR_NAME_IS_PATH_ACTIVE"].getText(), "ATTR_VALUE_IS_PATH_ACTIVE_TRUE");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_MULTI_DOMAIN_PATH_0"), "1I:1:7");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_MULTI_DOMAIN_PATH_1"), "2I:2:7");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_MULTI_DOMAIN_PATH_TOTAL_PATHS"), "2");
    // The failure of one path shows on the drive as a whole, though its own port stays 1I.
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_MULTI_DOMAIN_STATUS"), "ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_PORT"), "1I");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_BAY"), "7");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_DRIVE_CONNECTOR_PHY0"), "1");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_DRIVE_CONNECTOR_PHY1"), "2");
    // The value 255 is published as it stands and the attribute is not left out.
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_DRIVE_CONNECTOR_PHY2"), "255");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_DRIVE_CONNECTOR_DUAL_DOMAIN"), "ATTR_VALUE_DRIVE_CONNECTOR_DUAL_DOMAIN_TRUE");
}

TEST_F(DriveReadSimLog, TheEnclosureReadsItsBoxFromTheController)
{
    ASSERT_NO_FATAL_FAILURE(install(RaidServer()));
    // Controller B's box 0, as enclosure discovery would add it.
    Core::DeviceFinder finder(root);
    // The finder matches on type only, so the search down from the root returns controller A as
    // well; the loop below drops it by its identifier.
    finder.AddAttribute(Core::Attribute("ATTR_NAME_TYPE", Core::AttributeValue(std::string("ATTR_VALUE_TYPE_ARRAY_CONTROLLER"))));
    Common::list<DevicePtr> controllers;
    finder.find(controllers, Core::DeviceFinder::DIRECTION_DOWN);
    DevicePtr controller;
    for (const DevicePtr& c : controllers)
        if (c->getValueFor("ATTR_NAME_UNIQUE_ID") != A)
            controller = c;
    ASSERT_TRUE(controller);
    // The enclosure is looked up again among the children, so that the read works on the device
    // the tree holds.
    controller->receive(DevicePtr(new Schema::StorageEnclosure(0, "SER", "ENC")));
    DevicePtr enclosure;
    for (Core::Device::ChildIterator it = controller->beginChild(); it != controller->endChild(); ++it)
        if (dynamic_cast<Schema::StorageEnclosure*>(it->get()))
            enclosure = *it;
    ASSERT_TRUE(enclosure);
    set(enclosure, "ATTR_NAME_BOX_INDEX", "0");
    set(controller, "ATTR_NAME_DUAL_DOMAIN_ENABLED", "ATTR_VALUE_DUAL_DOMAIN_ENABLED_TRUE");
    Operations::ReadStorageEnclosureInfo op;
    // visit() is called directly here, so the filter is asked on its own first.
    EXPECT_TRUE(op.pFilter()->apply(enclosure).allowed);
    EXPECT_TRUE(static_cast<bool>(op.visit(dynamic_cast<Schema::StorageEnclosure&>(*enclosure))));
    EXPECT_EQ(enclosure->getValueFor("ATTR_NAME_FAN_STATUS"), "ATTR_VALUE_FAN_STATUS_FAILURE");
    EXPECT_EQ(enclosure->getValueFor("ATTR_NAME_POWER_SUPPLY_STATUS"), "ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED");
    EXPECT_EQ(enclosure->getValueFor("ATTR_NAME_TEMPERATURE_STATUS"), "ATTR_VALUE_TEMPERATURE_STATUS_OK");
    // The failed fan outranks the degraded power supply.
    EXPECT_EQ(enclosure->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_CRITICAL");
    EXPECT_EQ(enclosure->getValueFor("ATTR_NAME_LOCATION"), "ATTR_VALUE_LOCATION_EXTERNAL");
    // The second path has failed, and that alone is enough to mark the enclosure.
    EXPECT_EQ(enclosure->getValueFor("ATTR_NAME_MULTI_DOMAIN_STATUS"), "ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE");
    Core::AttributeValueList paths =
        enclosure->getPublicValueFor("ATTR_NAME_MULTI_DOMAIN_PATHS").value<Core::AttributeValueList>();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths.front().value<Core::AttributeValueMap>()["ATTR_NAME_PORT"].getText(), "1E");
    EXPECT_EQ(paths.back().value<Core::AttributeValueMap>()["ATTR_NAME_MULTI_DOMAIN_STATUS"].getText(),
              "ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE");
}

TEST_F(DriveReadSimLog, TheDriveReadTakesWearOnlyFromWholeLogPages)
{
    // With a 4-byte page header, a 4-byte parameter header and 3 bytes of data, page 11h covers
    // bytes 0 to 10, one short of the wear value.
    nlohmann::json description = RaidServer();
    // Page 11h ends before its byte 11; page 15h holds 200000 hours.
    Drive(description, 2)["log_pages"] = {{"0x11", {{{"code", 1}, {"hex", "000007"}}}},
                                         {"0x15", {{{"code", 0}, {"hex", "00B71B00" "0000000000000000"}}}}};
    ASSERT_NO_FATAL_FAILURE(install(description));
    DevicePtr drive = find(A + ",PD:2.0");
    ASSERT_TRUE(drive);
    EXPECT_TRUE(static_cast<bool>(perform(drive, "OPERATION_READ_PHYSICAL_DRIVE_INFO")));
    // A page cut short must leave the attribute out; a zero here would read as a drive without
    // wear.
    EXPECT_FALSE(drive->hasAttribute("ATTR_NAME_EXINFO_SSD_UTILIZATION"));
    // Whole hours in 32 bits, not modulo 65536.
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_EXINFO_POWER_ON_HOURS"), "200000");
}
