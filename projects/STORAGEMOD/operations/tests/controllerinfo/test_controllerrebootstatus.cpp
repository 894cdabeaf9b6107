// Reboot status, disabled configuration, abnormal logical drives, drive-type
// counts over a discovered tree, and the boot-controller status read.
#include "settingstestsupport.h"

#include <fstream>
#include <sstream>

#include "array.h"
#include "firmwarevariables.h"
#include "modroot.h"
#include "bootutils.h"
#include "devicefactory.h"
#include "devicefinder.h"
#include "operationregistrytables.h"
#include "readarraycontrollerbootablestatus.h"
#include "storagemodinterface.h"
#include "vornmodinterface.h"
#include "vornmodnames.h"

namespace AC = Interface::StorageMod::ArrayController;
using Operations::ReadArrayControllerBootableStatus;
using Operations::ReadArrayControllerInfo;
using namespace SettingsTest;

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

// Flattens the published reboot status into plain texts so a case can compare it with one expected
// vector, order included. A value that is empty or of another type gives an empty list; since no
// expected list in this file is empty, that shows up as a failed comparison instead of a bad cast.
std::vector<std::string> rebootList(const Core::Device& controller)
{
    std::vector<std::string> list;
    const Core::AttributeValue value = controller.getPublicValueFor(AC::ATTR_NAME_CONTROLLER_REBOOT_STATUS);
    const Common::Any& held = value.getAny();
    // Emptiness and type are tested before value<AttributeValueList>() is asked for, because the
    // cast is meaningful only for a held list.
    if (held.empty() || !Common::Any::sameType(held.type(), typeid(Core::AttributeValueList)))
        return list;
    for (const Core::AttributeValue& v : held.value<Core::AttributeValueList>()) {
        // Each entry must also be found by a lookup on its text, so the list form and the search
        // by value are held to the same answer.
        EXPECT_TRUE(controller.hasAttributeAndHasValue(AC::ATTR_NAME_CONTROLLER_REBOOT_STATUS, v.getText()));
        list.push_back(v.getText());
    }
    return list;
}

}  // namespace

// Reasons come from two sources, the dword of the identify reply and the power-mode warning
// attribute, and the rows check how they merge into one ordered list plus a separate cold-reboot
// flag.
TEST_F(Settings, RebootReasonsAndColdReboot)
{
    const char* NOT = AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_NOT_REQUIRED;
    const char* UNKNOWN = AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_UNKNOWN;
    const char* FW = AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_FW_UPDATE;
    struct Case {
        const char* what;
        bool supported;
        unsigned int reasons;
        // Null leaves the attribute unset, which is a different input from the explicit
        // NOT_REQUIRED text.
        const char* warning;  // ATTR_NAME_POWER_MODE_WARNING_REBOOT, or null
        std::vector<std::string> list;
        bool cold;
    };
    // The first row sets all 32 bits with the support gate off and still expects NOT, so the gate
    // outranks the reply. Bit 31 marks a cold reboot: alone it is listed as UNKNOWN, but
    // 0x80000001 lists just the reason of bit 0 and keeps the cold flag. 0x4003 is bits 0, 1 and
    // 14, listed from low to high. Bit 2 together with the cold performance warning gives one
    // entry, not two.
    const Case cases[] = {
        {"reasons not supported", false, 0xFFFFFFFF, nullptr, {NOT}, false},
        {"b31 alone", true, 0x80000000u, nullptr, {UNKNOWN}, true},
        {"b31 with b0", true, 0x80000001u, nullptr, {FW}, true},
        {"COLD_ and PERFORMANCE with b2", true, 0x4,
         AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_COLD_REQUIRED_PERFORMANCE,
         {AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_POWER_MODE_PERFORMANCE}, true},
        {"not required and b2 clear", true, 0, AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_NOT_REQUIRED, {NOT}, false},
        {"another warning", true, 0, AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_REQUIRED_NO_REASON,
         {AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_POWER_MODE}, false},
        {"b0, b1 and b14", true, 0x4003, nullptr,
         {FW, AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_CPLD_UPDATE,
          AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_REENABLE_CACHE},
         false},
        {"b10 is the sanitize lock", true, 0x400, nullptr,
         {AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_SANITIZE_LOCK_CHANGED}, false},
    };
    for (const Case& c : cases) {
        Schema::ArrayController& controller = fresh();
        if (c.supported)
            setTrue(controller, "ATTR_NAME_CONTROLLER_SUPPORTS_REBOOT_REASONS");
        if (c.warning)
            set(controller, AC::ATTR_NAME_POWER_MODE_WARNING_REBOOT, c.warning);
        // With [=], naming c inside the lambda would copy the whole Case with its vector; the
        // local makes the closure carry one integer.
        const unsigned int reasons = c.reasons;
        ReadArrayControllerInfo::publishRebootStatus(controller,
                                                     identifyOf([=](_IDENTIFY_CONTROLLER& i) { i.dwRebootReasons = reasons; }));
        EXPECT_EQ(rebootList(controller), c.list) << c.what;
        EXPECT_EQ(controller.getValueFor(AC::ATTR_NAME_CONTROLLER_COLD_REBOOT_REQUIRED),
                  yes(AC::ATTR_NAME_CONTROLLER_COLD_REBOOT_REQUIRED, c.cold))
            << c.what;
    }
}

// The support gate for reboot reasons is not set here, so a listed reason must come from comparing
// the active and pending fields of the 0x80 reply.
TEST_F(Settings, RebootOutOfBandCheckComparesActiveAndPending)
{
    struct Case {
        const char* what;
        nlohmann::json reply;  // null: the command fails
        bool reason;
    };
    // The second row differs in the slave address alone (1 against 2), so comparing the interface
    // codes would not be enough. A failed command counts as no pending change.
    const Case cases[] = {
        {"equal", {{"bActiveInterface", 1}, {"bPendingInterface", 1}}, false},
        {"slave addresses differ", {{"bActiveI2CSlaveAddr", 1}, {"bPendingI2CSlaveAddr", 2}}, true},
        {"failing", nullptr, false},
    };
    for (const Case& c : cases) {
        // Faults sit on the simulated controller, not on the device under test; emptying them per
        // row lets the rows stand in any order.
        machine->Controller("info-a")->Bmic().faults.clear();
        Schema::ArrayController& controller = fresh();
        setTrue(controller, AC::ATTR_NAME_OOB_MESSAGING_INTERFACE_SUPPORTED);
        if (c.reply.is_null())
            failAt("info-a", 0x80, 0x60000);
        else
            reply("info-a", 0x80, 0x60000, "OOB_MESSAGE_INTERFACE", c.reply);
        ReadArrayControllerInfo::publishRebootStatus(controller, identifyOf([](_IDENTIFY_CONTROLLER&) {}));
        // One entry is expected in the failing row too, so a failed query is not repeated.
        EXPECT_EQ(parameters("info-a", 0x80), (std::vector<unsigned int>{0x60000})) << c.what;
        EXPECT_EQ(rebootList(controller),
                  std::vector<std::string>{c.reason ? AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_OOB_MESSAGING_CHANGE
                                                    : AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_NOT_REQUIRED})
            << c.what;
    }
}

TEST_F(Settings, DisabledConfigurationPriorityAndAbnormalLogicalDrives)
{
    struct Case {
        const char* what;
        unsigned int swapped, more, yetMore;
        const char* value;
    };
    // Rows run from the highest priority down, with lower-priority bits left set to prove the
    // order. 0x3000 and 0x2000 win over two bytes of 0xFF. 0x58 includes 0x10, the parity bit, yet
    // redundant paths is reported. 0xE4 holds bits 2, 5, 6 and 7, 0x84 holds bits 2 and 7, and
    // 0x04 is bit 2 by itself. The last row sets bits that select nothing, so OK does not require
    // zero flags.
    const Case cases[] = {
        {"bits 12 and 13", 0xFF, 0xFF, 0x3000, AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_UNFLUSHABLE_CACHE_FROM_LOCKED_SED},
        {"bit 13 alone", 0xFF, 0xFF, 0x2000, AC::ATTR_VALUE_CONTROLLER_DISABLED_DIRTY_CACHE_FLUSH_FAILURE_ON_POWERUP},
        {"redundant paths", 0xFF, 0x58, 0, AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_REDUNDANT_PATHS_NOT_SUPPORTED},
        {"parity RAID", 0xFF, 0x10, 0, AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_UNSUPPORTED_PARITY_RAID},
        {"max volumes", 0xE4, 0, 0, AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_MAX_VOLUMES_REACHED},
        {"not backwards compatible", 0x84, 0, 0, AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_NOT_BACKWARDS_COMPATIBLE},
        {"unsupported configuration", 0x04, 0, 0, AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_UNSUPPORTED_CONFIG},
        {"none", 0x1B, 0x27, 0x07FF, AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_OK},
    };
    for (const Case& c : cases) {
        Schema::ArrayController& controller = fresh();
        ReadArrayControllerInfo::publishDisabledConfigInfo(controller, identifyOf([&](_IDENTIFY_CONTROLLER& i) {
                                                               i.bSwappedCableFlags = static_cast<unsigned char>(c.swapped);
                                                               i.bMoreSwappedCableFlags = static_cast<unsigned char>(c.more);
                                                               i.wYetMoreSwappedCableFlags = static_cast<unsigned short>(c.yetMore);
                                                           }));
        EXPECT_EQ(controller.getValueFor(AC::ATTR_NAME_CONTROLLER_DISABLED_CONFIG_STATUS), c.value) << c.what;
    }

    // No logical drives, bit 11: no status read, abnormal TRUE.
    Schema::ArrayController& none = fresh();
    ReadArrayControllerInfo::checkForAbnormalLogicalDriveStatus(
        none, identifyOf([](_IDENTIFY_CONTROLLER& i) { i.wYetMoreSwappedCableFlags = 0x0800; }), 0);
    EXPECT_TRUE(records("info-a", 0x12).empty());
    EXPECT_EQ(none.getValueFor(AC::ATTR_NAME_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE),
              AC::ATTR_VALUE_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE_TRUE);

    // One logical drive: numbers 0, 1, 2 are read (a failing 1 included)
    // until drive 2 reports status 6; L does not bound the scan.
    Schema::ArrayController& some = fresh();
    failAt("info-a", 0x12, -1);
    machine->Controller("info-a")->Bmic().faults.clear();
    // The index confines the fault to logical drive 1, so drives 0 and 2 still answer and the scan
    // has to get past the failure.
    nlohmann::json failOne = {{"opcode", 0x12}, {"index", 1}, {"kind", "command_status"}, {"times", 0}};
    machine->Controller("info-a")->Bmic().faults.push_back(Sim::ReadBmicFault(failOne));
    nlohmann::json abnormal = {{"opcode", 0x12}, {"index", 2}, {"fields", {{"bUnitStatus", 6}}}};
    // The reply goes in at the front and must stay there: the healthy part below removes it again
    // with erase(begin()).
    machine->Controller("info-a")->Bmic().replies.insert(machine->Controller("info-a")->Bmic().replies.begin(),
                                                         Sim::ReadBmicReply(abnormal));
    ReadArrayControllerInfo::checkForAbnormalLogicalDriveStatus(some, identifyOf([](_IDENTIFY_CONTROLLER&) {}), 1);
    std::vector<unsigned int> numbers;
    // Byte 1 of the command block carries the logical drive number, so the collected values show
    // both which drives were asked and in what order.
    for (const Sim::CommandRecord& record : records("info-a", 0x12))
        numbers.push_back(record.cdb[1]);
    EXPECT_EQ(numbers, (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_EQ(some.getValueFor(AC::ATTR_NAME_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE),
              AC::ATTR_VALUE_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE_TRUE);

    // No abnormal drive, no flag: absent; every number below the limit read.
    Schema::ArrayController& healthy = controller("info-a", 5, 128);
    // Both the fault and the planted status must go, or drive 2 would still report 6 and end the
    // scan early. The log is emptied as well so that the count below covers this scan alone.
    machine->Controller("info-a")->Bmic().faults.clear();
    machine->Controller("info-a")->Bmic().replies.erase(machine->Controller("info-a")->Bmic().replies.begin());
    machine->Controller("info-a")->Log().clear();
    set(healthy, AC::ATTR_NAME_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE, "earlier");
    // The drive count passed is 2 while five reads are expected, matching the 5 given when the
    // controller was made. The value "earlier" set beforehand shows that the attribute is removed
    // and not merely left unwritten.
    ReadArrayControllerInfo::checkForAbnormalLogicalDriveStatus(healthy, identifyOf([](_IDENTIFY_CONTROLLER&) {}), 2);
    EXPECT_EQ(records("info-a", 0x12).size(), 5u);
    EXPECT_FALSE(healthy.hasAttribute(AC::ATTR_NAME_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE));
}

// Access to the process-wide boot records.
struct BootRecords : Core::SysMod::BootUtils {
    // Plants one boot record, with the identity stored high byte first: 100 becomes 0, 0, 0, 0x64
    // in bytes 0 to 3, followed by the slot in byte 4. The memset wipes what an earlier call left.
    static void Load(unsigned int identity, unsigned char slot)
    {
        std::memset(m_records, 0, sizeof m_records);
        m_records[0] = static_cast<unsigned char>(identity >> 24);
        m_records[1] = static_cast<unsigned char>(identity >> 16);
        m_records[2] = static_cast<unsigned char>(identity >> 8);
        m_records[3] = static_cast<unsigned char>(identity);
        m_records[4] = slot;
        m_records[7] = 1;
        m_recordsLength = RECORDS_BYTES;
        // Both flags are raised so that the planted bytes stand as records already read and valid.
        m_bRecordsValid = true;
        m_bRecordsRead = true;
    }
    // The records are static and outlive a test, so a test that calls Load must end with this.
    static void Reset()
    {
        std::memset(m_records, 0, sizeof m_records);
        m_bRecordsValid = false;
        m_bRecordsRead = false;
    }
};

TEST_F(Settings, BootableStatusSlotAndIdentityMatching)
{
    // The text is reduced to 32 bits: "-1" wraps to all ones, 4294967297 is 2^32 + 1 and leaves 1,
    // a leading blank is skipped, and a text without digits gives 0.
    EXPECT_EQ(ReadArrayControllerBootableStatus::subsystemIdentity("-1"), 0xFFFFFFFFu);
    EXPECT_EQ(ReadArrayControllerBootableStatus::subsystemIdentity(" 4294967297"), 1u);
    EXPECT_EQ(ReadArrayControllerBootableStatus::subsystemIdentity("abc"), 0u);
    struct Case {
        const char* what;
        const char* family;
        const char* slot;
        const char* identity;
        unsigned char bootSlot;
        unsigned int bootIdentity;
        bool boot;
    };
    // The slot rows expecting false plant the very number a careless conversion would produce: 300
    // cut to one byte is 300 - 256 = 44, and a text without digits would read as 0. Slot 12
    // becomes 1 for the Dorvek family but stays 12 for another. A matching slot is not enough, as
    // the row with identity 101 against 100 shows.
    const Case cases[] = {
        {"slot 3 of the Dorvek family kept", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK, "3", "100", 3, 100, true},
        {"Dorvek slot 12 read as 1", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK, "12", "100", 1, 100, true},
        {"another family's slot 12", "other", "12", "100", 12, 100, true},
        {"leading digits: 7a is 7", "other", " 7a", "100", 7, 100, true},
        {"subsystem -1", "other", "5", "-1", 5, 0xFFFFFFFFu, true},
        {"other identity", "other", "5", "101", 5, 100, false},
        {"slot 300 names no slot (not 44)", "other", "300", "100", 44, 100, false},
        {"a text names no slot (not 0)", "other", "UNKNOWN", "100", 0, 100, false},
    };
    for (const Case& c : cases) {
        Schema::ArrayController& controller = fresh();
        set(controller, AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, c.family);
        set(controller, AC::ATTR_NAME_SLOT, c.slot);
        set(controller, AC::ATTR_NAME_SUBSYSTEM_ID, c.identity);
        // The records must be in place before the visit, which compares the controller's slot and
        // identity with them.
        BootRecords::Load(c.bootIdentity, c.bootSlot);
        ReadArrayControllerBootableStatus op;
        Core::OperationReturn result = op.visit(controller);
        // Success is reported whether or not the controller turns out to be the boot one; the
        // answer is in the attribute.
        EXPECT_EQ(result.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_STATUS),
                  Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
        EXPECT_EQ(controller.getValueFor(AC::ATTR_NAME_IS_BOOT_CONTROLLER), yes(AC::ATTR_NAME_IS_BOOT_CONTROLLER, c.boot))
            << c.what;
        // No 0x11 command reaches the controller, so the answer came from the planted records.
        EXPECT_TRUE(records("info-a", 0x11).empty());
    }
    // The checks above are EXPECTs, which do not leave the test, so this is reached after a
    // mismatch too.
    BootRecords::Reset();

    // Filter: a UEFI machine refuses with the EV reason even in a known slot;
    // another device type is not applicable.
    Schema::ArrayController& controller = fresh();
    set(controller, AC::ATTR_NAME_SLOT, "3");
    set(controller, AC::ATTR_NAME_SUBSYSTEM_ID, "100");
    ReadArrayControllerBootableStatus op;
    const bool uefi = Interface::SysMod::System::IsUEFISystemBIOS();
    Core::FilterReturn verdict = op.pFilter()->apply(devices.back());
    // The platform decides this verdict, so it is checked on a UEFI machine and left open
    // elsewhere. The verdict for the other device type below is checked on both.
    if (uefi) {
        EXPECT_FALSE(verdict.allowed);
        EXPECT_EQ(verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON),
                  Interface::StorageMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_EV_NOT_SUPPORTED);
    }
    Common::shared_ptr<Core::Device> root = (new Schema::ModRoot())->getDevicePtr();
    verdict = op.pFilter()->apply(root);
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON),
              Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
}
