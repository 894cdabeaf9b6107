// The physical drive read in process on the raid server: addressing of a
// multi-actuator unit, a failed identify, repeated runs, the counters, the
// extended drive data, the unit serial number and the driver that hides
// sanitize.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "discoverphy.h"
#include "drivetestsupport.h"
#include "physicaldrive.h"
#include "readphysicaldriveinfo.h"
#include "simbmicreply.h"

namespace {

using DriveTest::DevicePtr;
// Start of the unique name of controller A. Drive names are built from it, such as
// "AC:2967214010,PD:1501.1".
const std::string A = "AC:2967214010";
const char READ_DRIVE[] = "OPERATION_READ_PHYSICAL_DRIVE_INFO";

// Copies all attributes into a sorted map, so two states of a drive can be compared whole and an
// added, lost or changed attribute shows up.
std::map<std::string, std::string> attributesOf(const DevicePtr& device)
{
    std::map<std::string, std::string> all;
    for (Core::AttributeSource::const_iterator it = device->beginAttribute(); it != device->endAttribute(); ++it)
        all[it->first] = it->second.getText();
    return all;
}

// Runs the drive read against a simulated raid server. A test edits the description, calls start()
// to install it, and then performs the operation on drives found by name. Most checks look at the
// drive's attributes, the others at the commands logged by the simulated controller and disks.
class PhysicalDriveRead : public DriveTest::MachineTest {
protected:
    void SetUp() override { description = DriveTest::RaidServer(); }
    // The description has to be complete before this call, since the simulated machine is
    // installed from it. A fatal failure here ends only this helper, not the test body that called
    // it.
    void start() { ASSERT_NO_FATAL_FAILURE(install(description)); }
    // The unit is "number.LUN", such as "1501.1". gtest's ASSERT macros cannot be used in a
    // function that returns a value, so a missing drive is recorded as a failure and a null
    // pointer is returned; callers assert on it before dereferencing.
    DevicePtr drive(const std::string& unit)
    {
        DevicePtr found = find(A + ",PD:" + unit);
        EXPECT_TRUE(found) << unit;
        return found;
    }
    DevicePtr controllerA() { return find(A); }
    // 15h requests that reached controller A: (drive, LUN).
    std::vector<std::pair<unsigned, unsigned>> identifies()
    {
        std::vector<std::pair<unsigned, unsigned>> sent;
        for (const Sim::CommandRecord& r : machine->Controller("ciss-a")->Log())
            if (r.cdb.size() == 10 && r.cdb[0] == 0x26 && r.cdb[6] == 0x15)
                sent.push_back({static_cast<unsigned>(r.cdb[2] | (r.cdb[9] << 8)), r.cdb[3]});
        return sent;
    }
    // Counts both directions, 0x26 and 0x27, so an expected zero also rules out writes with this
    // code.
    unsigned int count(unsigned char opcode)
    {
        unsigned int n = 0;
        for (const Sim::CommandRecord& r : machine->Controller("ciss-a")->Log())
            if (r.cdb.size() == 10 && (r.cdb[0] == 0x26 || r.cdb[0] == 0x27) && r.cdb[6] == opcode)
                ++n;
        return n;
    }

    nlohmann::json description;
};

TEST_F(PhysicalDriveRead, AUnitOfAMultiActuatorDriveAddressesItsPhysicalDriveAndKeepsItsNumber)
{
    // Two LUNs make physical drive 1 appear as two units, 1500.0 and 1501.1.
    DriveTest::Drive(description, 1)["identify"] = {{"bMultiLUNDeviceLUNCount", 2}};
    start();
    DevicePtr unit = drive("1501.1");
    ASSERT_TRUE(unit);
    // Discovery has already sent identify requests; clearing the log leaves only those of the read
    // under test.
    machine->Controller("ciss-a")->Log().clear();
    EXPECT_TRUE(perform(unit, READ_DRIVE));
    // The unit is numbered 1501, yet the request must carry physical drive 1 with LUN 1. The
    // unit's own number must stay 1501 afterwards.
    EXPECT_EQ(identifies(), (std::vector<std::pair<unsigned, unsigned>>{{1, 1}}));
    EXPECT_EQ(static_cast<Schema::PhysicalDrive&>(*unit).physicalDriveNumber(), 1501u);
    EXPECT_EQ(unit->getValueFor("ATTR_NAME_LUN_COUNT"), "2");

    // Rediscovered, every unit is the object it was.
    DevicePtr first = drive("1500.0");
    root->Reenumerate(everything);
    // Compares addresses, not contents: pointers held from before the new discovery must still
    // refer to the units in the tree.
    EXPECT_EQ(drive("1501.1").get(), unit.get());
    EXPECT_EQ(drive("1500.0").get(), first.get());
}

TEST_F(PhysicalDriveRead, AFailedIdentifyReportsTheFailureAndKeepsWhatTheDriveIs)
{
    DriveTest::Drive(description, 0)["identify"] = {{"bDeviceType", 2}, {"dwRPM", 10000}};
    start();
    DevicePtr d = drive("0.0");
    ASSERT_TRUE(d);
    // Interface and serial number are saved while the identify still works, to compare with after
    // the failure.
    const std::string interface = d->getValueFor("ATTR_NAME_INTERFACE");
    EXPECT_EQ(interface, "ATTR_VALUE_INTERFACE_SAS");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK");
    const std::string serial = d->getValueFor("ATTR_NAME_SERIAL_NUMBER");
    EXPECT_FALSE(serial.empty());

    // Matches only the identify request (0x15) for drive 0. With always set, the fault stays in
    // force, so a repeated request fails as well.
    Sim::BmicFaultSpec fault;
    fault.address.opcode = 0x15;
    fault.address.drive = 0;
    fault.fault = Sim::Fault::ControllerStatus(1);
    fault.always = true;
    machine->Controller("ciss-a")->Bmic().faults.push_back(fault);
    // The command did not complete: no evidence the drive failed. The
    // read fails and the drive keeps its state.
    const Core::OperationReturn result = perform(d, READ_DRIVE);
    EXPECT_NE(result.getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_SUCCESS");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_INTERFACE"), interface);
    EXPECT_EQ(d->getValueFor("ATTR_NAME_SERIAL_NUMBER"), serial);
    // The speed comes from the identify data, so this shows that the failed read did not wipe the
    // earlier values.
    EXPECT_EQ(d->getValueFor("ATTR_NAME_ROTATIONAL_SPEED"), "10000");
}

TEST_F(PhysicalDriveRead, TwoRunsGiveOneAttributeSet)
{
    DriveTest::Drive(description, 0)["identify"] = {{"bDriveStamped", 1}};
    // The reference time is in minutes, so 120 gives 2 service hours. The counters are read only
    // from a stamped drive, hence bDriveStamped above.
    DriveTest::Drive(description, 0)["mnp"] = {{"dwReferenceTime", 120}};
    start();
    DevicePtr d = drive("0.0");
    ASSERT_TRUE(d);
    perform(d, READ_DRIVE);
    const std::map<std::string, std::string> first = attributesOf(d);
    perform(d, READ_DRIVE);
    // The second run starts with the attributes of the first in place, so this catches values that
    // add up, vanish or change when the read is repeated.
    EXPECT_EQ(attributesOf(d), first);
    EXPECT_EQ(d->getValueFor("ATTR_NAME_MNP_SERVICE_HOURS"), "2");
}

TEST_F(PhysicalDriveRead, UsageCountersSkipUnsetValues)
{
    DriveTest::Drive(description, 0)["identify"] = {{"bDriveStamped", 1}};
    // 119 minutes is 1 full hour; the remainder is dropped. All ones marks a counter as unset:
    // 0xFFFFFFFFFFFFFFFF and 0xFFFF are not published, while 0xFFFFFFFFFFFFFFFE is an ordinary
    // value. Zero is a real count and is published.
    DriveTest::Drive(description, 0)["mnp"] = {{"dwReferenceTime", 119},
                                               {"qwSectorsRead", "0xFFFFFFFFFFFFFFFF"},
                                               {"qwSectorsWritten", "0xFFFFFFFFFFFFFFFE"},
                                               {"wRecoversFailedRead", 0xFFFF},
                                               {"wRecoversFailedWrite", 0},
                                               {"wSpinRetries", 7},
                                               {"wSpinUpFailures", 9},
                                               {"dwBusFaults", 3},
                                               {"dwPredictiveFailureErrors", "0xFFFFFFFF"}};
    DriveTest::Drive(description, 1)["identify"] = {{"bDriveStamped", 0}};
    start();
    DevicePtr d = drive("0.0");
    ASSERT_TRUE(d);
    machine->Controller("ciss-a")->Log().clear();
    perform(d, READ_DRIVE);
    EXPECT_EQ(d->getValueFor("ATTR_NAME_MNP_SERVICE_HOURS"), "1");
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_MNP_SECTORS_READ"));
    EXPECT_EQ(d->getValueFor("ATTR_NAME_MNP_SECTORS_WRITTEN"), "18446744073709551614");
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_MNP_FAILED_READ_RECOVERS"));
    EXPECT_EQ(d->getValueFor("ATTR_NAME_MNP_FAILED_WRITE_RECOVERS"), "0");
    // The published spin up errors come from wSpinRetries (7), not from wSpinUpFailures (9). The
    // two differ so that a mix-up shows.
    EXPECT_EQ(d->getValueFor("ATTR_NAME_MNP_SPIN_UP_ERRORS"), "7");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_MNP_SCSI_BUS_FAULTS"), "3");
    // The predictive-failure count has no unset value.
    EXPECT_EQ(d->getValueFor("ATTR_NAME_MNP_PREDICTIVE_FAILURES"), "4294967295");
    // One request supplies all of the counters.
    EXPECT_EQ(count(0xA0), 1u);

    // An unstamped drive is not asked.
    machine->Controller("ciss-a")->Log().clear();
    perform(drive("1.0"), READ_DRIVE);
    EXPECT_EQ(count(0xA0), 0u);
    EXPECT_FALSE(drive("1.0")->hasAttribute("ATTR_NAME_MNP_SERVICE_HOURS"));
}

TEST_F(PhysicalDriveRead, ExtendedDriveDataOnlyForItsOemId)
{
    // Drive 0 has the OEM ID the data belongs to and drive 1 has another, so only drive 0 may be
    // asked, although the controller is marked as supporting the request for both.
    DriveTest::Drive(description, 0)["identify"] = {{"bExtendedDriveDataOEMID", 1}};
    DriveTest::Drive(description, 0)["extended_drive_data"] = {{"pSKU", "ABCDEFGHIJKLM"}, {"pPartNumber", "PN-0123456789"}};
    DriveTest::Drive(description, 1)["identify"] = {{"bExtendedDriveDataOEMID", 2}};
    start();
    set(controllerA(), "ATTR_NAME_EXTENDED_DRIVE_DATA_SUPPORTED", "ATTR_VALUE_EXTENDED_DRIVE_DATA_SUPPORTED_TRUE");
    machine->Controller("ciss-a")->Log().clear();
    perform(drive("0.0"), READ_DRIVE);
    EXPECT_EQ(drive("0.0")->getValueFor("ATTR_NAME_PHYSICAL_DRIVE_OEM_ID_1_SKU"), "ABCDEFGHIJKLM");
    EXPECT_EQ(drive("0.0")->getValueFor("ATTR_NAME_PHYSICAL_DRIVE_OEM_ID_1_PART_NUMBER"), "PN-0123456789");
    perform(drive("1.0"), READ_DRIVE);
    EXPECT_FALSE(drive("1.0")->hasAttribute("ATTR_NAME_PHYSICAL_DRIVE_OEM_ID_1_SKU"));
    // The log is not cleared between the two reads, so a count of one means that drive 1 was never
    // asked.
    EXPECT_EQ(count(0x84), 1u);
}

// The published text ends at the shortest of the page's stated length, the bytes that arrived and
// the serial itself. If that leaves no characters, the earlier value stays.
TEST_F(PhysicalDriveRead, UnitSerialNumberIsBoundedByWhatCameBack)
{
    const std::string serial = "S-0123456789";
    // The page's own length, and a reply the transfer cut short (at `cut`
    // bytes, 0: whole) although the page says more.
    struct Case {
        // Length the page claims for the serial, without its four header bytes. 4 gives "S-01",
        // and 0 gives nothing to publish.
        unsigned int length;
        // Counts the header too: 10 bytes are 4 of header and 6 characters, "S-0123"; 4 bytes are
        // the header alone, so "OLD" remains.
        unsigned int cut;
        const char* published;
    } cases[] = {{255, 0, "S-0123456789"}, {4, 0, "S-01"}, {0, 0, "OLD"}, {255, 10, "S-0123"}, {255, 4, "OLD"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.length) + " cut " + std::to_string(k.cut));
        // Built anew for each case, because a short_reply entry left from the case before would
        // cut this one as well.
        description = DriveTest::RaidServer();
        nlohmann::json& entry = DriveTest::Drive(description, 0);
        entry["serial"] = serial;
        entry["vpd80_length"] = k.length;
        // The bytes 12 01 80 select the INQUIRY for vital product data page 80h, so other
        // inquiries are not cut.
        if (k.cut)
            entry["short_reply"] = nlohmann::json::array({{{"cdb", "120180"}, {"length", k.cut}}});
        ASSERT_NO_FATAL_FAILURE(install(description));
        DevicePtr d = drive("0.0");
        ASSERT_TRUE(d);
        set(d, "ATTR_NAME_VPD80_SERIAL_NUMBER", "OLD");
        perform(d, READ_DRIVE);
        EXPECT_EQ(d->getValueFor("ATTR_NAME_VPD80_SERIAL_NUMBER"), k.published);
        // The device tree is let go first, then the machine is uninstalled and destroyed, so that
        // the next case can install its own.
        root = DevicePtr();
        machine->Uninstall();
        machine.reset();
    }
}

TEST_F(PhysicalDriveRead, NoSanitizeAttributeBehindTheDriverThatHidesIt)
{
    start();
    DevicePtr d = drive("0.0");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->hasAttribute("ATTR_NAME_SANITIZE_ERASE_SUPPORTED"));
    // Discovery has already set the attribute, as the check above shows. It is removed first so
    // that the final check tells whether the read puts it back once the driver name has changed.
    d->Clear("ATTR_NAME_SANITIZE_ERASE_SUPPORTED");
    set(controllerA(), "ATTR_NAME_DRIVER_NAME", "aacraid");
    perform(d, READ_DRIVE);
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_SANITIZE_ERASE_SUPPORTED"));
}

TEST_F(PhysicalDriveRead, ADirectlyReadEraseStandsOverTheUsableState)
{
    // 0x5EB8 is 24248, and 24248 * 100 / 65535 is just over 37. Dividing by 65536 would give
    // 36.9995, which truncates to 36.
    DriveTest::Drive(description, 0)["sanitize"] = {{"in_progress", true}, {"progress", 0x5EB8}};
    DriveTest::Drive(description, 0)["identify"] = {{"dwRPM", 10000}};
    start();
    set(controllerA(), "ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY", "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK");
    DevicePtr d = drive("0.0");
    ASSERT_TRUE(d);
    perform(d, READ_DRIVE);
    EXPECT_EQ(d->getValueFor("ATTR_NAME_SANITIZE_ERASE_RUNNING"), "ATTR_VALUE_SANITIZE_ERASE_RUNNING_TRUE");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_ERASE_PERCENT_COMPLETE"), "37");

    // Once the erase is over, its attributes go.
    machine->Disk("ciss-a:disk0")->SanitizeState().inProgress = false;
    // The erase ended on the simulated disk itself, so only a new read can notice. It has to
    // remove the running and percent attributes as well as reset the status.
    perform(d, READ_DRIVE);
    EXPECT_EQ(d->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK");
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_SANITIZE_ERASE_RUNNING"));
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_ERASE_PERCENT_COMPLETE"));
}

TEST_F(PhysicalDriveRead, TheControllerErasesADriveItHoldsAnEraseStateFor)
{
    DriveTest::Drive(description, 0)["identify"] = {{"wExtraDeviceFlags", 0x10}};
    // The high byte, 0x2A, is 42 and comes back as the percentage. No sanitize is set up on the
    // disk here, so the erase state can come only from the controller.
    DriveTest::Drive(description, 0)["erase_word"] = 0x2A82;
    start();
    DevicePtr d = drive("0.0");
    ASSERT_TRUE(d);
    perform(d, READ_DRIVE);
    EXPECT_EQ(d->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_ERASE_PATTERN"), "ATTR_VALUE_ERASE_PATTERN_CRYPTO_SCRAMBLE");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_ERASE_PERCENT_COMPLETE"), "42");
}

TEST_F(PhysicalDriveRead, ReadsNeverSendASanitizeOrClearAFailure)
{
    // The drives cover a failed sanitize on SAS (2, and 3 in failure mode) and on SATA (7), and a
    // running one on SAS (4) and SATA (5). Drives 0, 1 and 6 have no sanitize state set.
    DriveTest::Drive(description, 2)["sanitize"] = {{"failed", true}};
    DriveTest::Drive(description, 3)["sanitize"] = {{"failed", true}, {"failed_in_failure_mode", true}};
    DriveTest::Drive(description, 4)["sanitize"] = {{"in_progress", true}, {"progress", 100}};
    DriveTest::Drive(description, 5)["sata"] = true;
    DriveTest::Drive(description, 5)["sanitize"] = {{"in_progress", true}, {"progress", 100}};
    DriveTest::Drive(description, 7)["sata"] = true;
    DriveTest::Drive(description, 7)["sanitize"] = {{"failed", true}};
    start();
    set(controllerA(), "ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY", "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MIRVOSK");
    for (unsigned int n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u})
        perform(drive(std::to_string(n) + ".0"), READ_DRIVE);
    // A failed sanitize stands over the usable state, SAS and SATA alike.
    for (const char* failed : {"2.0", "3.0", "7.0"}) {
        EXPECT_EQ(drive(failed)->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_ERASE_FAILED") << failed;
        EXPECT_EQ(drive(failed)->getValueFor("ATTR_NAME_ERASE_STATUS"), "ATTR_VALUE_ERASE_STATUS_SANITIZE_FAILED")
            << failed;
        EXPECT_FALSE(drive(failed)->hasAttribute("ATTR_NAME_SANITIZE_ERASE_RUNNING")) << failed;
    }
    EXPECT_EQ(drive("4.0")->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS");
    EXPECT_EQ(drive("5.0")->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS");
    for (unsigned int n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        // The disks' own logs are searched, so a command counts however it reached the disk.
        for (const Sim::CommandRecord& r : machine->Disk("ciss-a:disk" + std::to_string(n))->Log()) {
            EXPECT_FALSE(!r.cdb.empty() && r.cdb[0] == 0x48) << "SANITIZE to disk " << n;
            // 0x85 is ATA PASS-THROUGH (16), with the ATA command in byte 14, where 0xB4 is
            // SANITIZE DEVICE. Byte 4 is the low feature byte, zero for a status request; byte 6
            // is the low count byte, where bit 0 would ask the drive to clear a failed sanitize.
            if (r.cdb.size() >= 15 && r.cdb[0] == 0x85 && r.cdb[14] == 0xB4) {
                EXPECT_TRUE(r.cdb[4] == 0 && r.cdb[6] == 0) << "sanitize other than a status request to disk " << n;
            }
        }
        EXPECT_EQ(count(0xE4), 0u);
    }
    // Checks the effect as well as the commands: the disks still hold their failure after being
    // read.
    EXPECT_TRUE(machine->Disk("ciss-a:disk2")->SanitizeState().failed);
    EXPECT_TRUE(machine->Disk("ciss-a:disk3")->SanitizeState().failed);
    EXPECT_TRUE(machine->Disk("ciss-a:disk7")->SanitizeState().failed);
}

TEST_F(PhysicalDriveRead, AFailedControllerEraseStateReadPublishesNoEraseState)
{
    DriveTest::Drive(description, 0)["identify"] = {{"wExtraDeviceFlags", 0x10}};
    DriveTest::Drive(description, 0)["erase_word"] = 0x2A82;
    // Same drive setup as in the test where the controller reports an erase at 42 percent. Only
    // the reply to the erase state request differs, so none of those values may appear now.
    DriveTest::Controller(description)["erase_state"] = {{"count", 0}};
    start();
    DevicePtr d = drive("0.0");
    ASSERT_TRUE(d);
    perform(d, READ_DRIVE);
    EXPECT_NE(d->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS");
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_ERASE_STATUS"));
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_ERASE_PERCENT_COMPLETE"));
}

// The phys belong to the physical drive, so either unit must list both of them, not a share each.
TEST_F(PhysicalDriveRead, EachUnitOfAMultiActuatorDriveListsThePhysOfItsPhysicalDrive)
{
    DriveTest::Drive(description, 1)["identify"] = {{"bMultiLUNDeviceLUNCount", 2}, {"wPHYCount", 2}};
    start();
    for (const char* unit : {"1500.0", "1501.1"}) {
        DevicePtr d = drive(unit);
        ASSERT_TRUE(d);
        machine->Controller("ciss-a")->Log().clear();
        Operations::DiscoverPhy discover;
        EXPECT_TRUE(discover.visit(static_cast<Schema::PhysicalDrive&>(*d))) << unit;
        // Here even unit 1501.1 is asked for through LUN 0, unlike the drive information read,
        // which uses the unit's own LUN. One identify is enough.
        EXPECT_EQ(identifies(), (std::vector<std::pair<unsigned, unsigned>>{{1, 0}})) << unit;
        unsigned int phys = 0;
        // Children of other types are skipped; the comparison adds 1 for a phy and 0 for anything
        // else.
        for (Core::Device::ChildIterator it = d->beginChild(); it != d->endChild(); ++it)
            phys += (*it)->getValueFor("ATTR_NAME_TYPE") == "ATTR_VALUE_TYPE_PHY";
        EXPECT_EQ(phys, 2u) << unit;
    }
}

TEST_F(PhysicalDriveRead, ADriveWithoutAControllerCannotBeRead)
{
    // Built by hand and never put into a tree, so it has no parent controller to send a request
    // through. visit() is called on it directly.
    DevicePtr lone(new Schema::PhysicalDrive("", 4, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    Operations::ReadPhysicalDriveInfo read;
    const Core::OperationReturn result = read.visit(static_cast<Schema::PhysicalDrive&>(*lone));
    // Nothing reached it: it could not be read, which says nothing of its
    // state.
    EXPECT_NE(result.getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_SUCCESS");
    // The failure is reported in the result only; the drive itself must not be given a status.
    EXPECT_FALSE(lone->hasAttribute("ATTR_NAME_STATUS"));
}

}  // namespace
