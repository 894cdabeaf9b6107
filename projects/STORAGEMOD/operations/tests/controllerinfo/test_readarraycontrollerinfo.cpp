// The controller information read on the simulated info server: the
// commands it sends and their order, the bus-rescan permissions, the
// controller states, the identity tail, the bottom-up pass and the
// capability tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controllerinfonames.h"
#include "device.h"
#include "deviceoperation.h"
#include "infoservertest.h"
#include "modroot.h"
#include "readarraycontrollerinfo.h"
#include "vornmodnames.h"
#include "writebusrescantype.h"

namespace AC = Interface::StorageMod::ArrayController;
namespace Root = Interface::StorageMod::ModRoot;
namespace Status = Interface::VORNMod::OperationReturn;
using ControllerInfoTest::InfoServer;
using ControllerInfoTest::REGNEWD;

namespace {

// Whether `wanted` appears in `sent` in this order (other commands between).
bool inOrder(const std::vector<unsigned int>& sent, const std::vector<unsigned int>& wanted)
{
    // The position carries over from one wanted opcode to the next, so each has to be found after
    // the match before it. An empty `wanted` is in order in any log.
    auto at = sent.begin();
    for (unsigned int opcode : wanted) {
        at = std::find(at, sent.end(), opcode);
        if (at == sent.end())
            return false;
        // Stepping past the match makes a repeated opcode need a send of its own: 0x50, 0x50
        // against a log with a single 0x50 fails at the second.
        ++at;
    }
    return true;
}

unsigned int count(const std::vector<unsigned int>& sent, unsigned int opcode)
{
    // std::count returns a signed type; the cast lets the tests compare with 0u and 1u without
    // mixing signedness.
    return static_cast<unsigned int>(std::count(sent.begin(), sent.end(), opcode));
}

// The permission goes in through the write operation performed on a ModRoot, and holds for later
// reads of controllers the fixture has already built.
void setRescan(const std::string& value)
{
    Common::shared_ptr<Core::Device> root = (new Schema::ModRoot())->getDevicePtr();
    Common::shared_ptr<Core::DeviceOperation> op(new Operations::WriteBusRescanType());
    op->SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(Root::ATTR_NAME_BUS_RESCAN_TYPE, Core::AttributeValue(value))));
    root->perform(op);
}

} // namespace

TEST_F(InfoServer, ReadOfAQuorvelControllerSendsItsCommandsInOrderAndDescribesIt)
{
    Schema::ArrayController& a = controller("info-a");
    Core::OperationReturn result = read(a);
    EXPECT_TRUE(static_cast<bool>(result)) << result.getValueFor(Status::ATTR_NAME_STATUS);

    const std::vector<unsigned int> opcodes = sent("info-a");
    // Only the relative order is tested. The two 0x50 are one configuration read for each of the
    // two logical drives. The first 0x64 belongs to the mode publisher, the second to the
    // parameters asked after 0x66, and the 0xC1 between them is the cache status.
    EXPECT_TRUE(inOrder(opcodes, {0x11, 0x61, REGNEWD, 0x59, 0x64, 0x50, 0x50, 0x66, 0xC1, 0x64, 0x70, 0x72}));
    // The order test lets extra commands pass between the wanted ones, so the single rescan needs
    // a count of its own.
    EXPECT_EQ(count(opcodes, REGNEWD), 1u);
    const std::vector<Sim::CommandRecord> pages = records("info-a", 0x61);
    ASSERT_EQ(pages.size(), 1u);
    // The range covers command bytes 2 to 5, since the end iterator at begin + 6 is exclusive.
    EXPECT_EQ(std::vector<unsigned char>(pages[0].cdb.begin() + 2, pages[0].cdb.begin() + 6),
              (std::vector<unsigned char>{0xFF, 0xFF, 0x00, 0x00}));
    const std::vector<Sim::CommandRecord> configs = records("info-a", 0x50);
    ASSERT_EQ(configs.size(), 2u);
    // Byte 1 of the command carries the logical drive number, so the scan has to ask for drive 0
    // first and then drive 1.
    EXPECT_EQ(configs[0].cdb[1], 0);
    EXPECT_EQ(configs[1].cdb[1], 1);

    // The vendor and product ids keep their trailing blank, while the marketing name joins them
    // with single blanks and none at the end: "VORNSIM " and "SIM QUORVEL 222 " give "VORNSIM SIM
    // QUORVEL 222".
    const std::map<std::string, std::string> expected = {
        {AC::ATTR_NAME_STATUS, AC::ATTR_VALUE_STATUS_OK},
        {AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT},
        {AC::ATTR_NAME_CONTROLLER_OEM_ID, AC::ATTR_VALUE_CONTROLLER_OEM_ID_QVN},
        {AC::ATTR_NAME_ADAPTER_TYPE, AC::ATTR_VALUE_ADAPTER_TYPE_QUORVEL},
        {AC::ATTR_NAME_CONTROLLER_VENDOR_ID, "VORNSIM "},
        {AC::ATTR_NAME_CONTROLLER_PRODUCT_ID, "SIM QUORVEL 222 "},
        {AC::ATTR_NAME_MARKETING_NAME, "VORNSIM SIM QUORVEL 222"},
        {AC::ATTR_NAME_FIRMWARE_VERSION, "4.52"},
        {AC::ATTR_NAME_FIRMWARE_VERSION_PENDING, "4.60"},
        {AC::ATTR_NAME_FIRMWARE_BUILD, "1234"},
        {AC::ATTR_NAME_FIRMWARE_TAG, "QV-4.52-B1234"},
        {AC::ATTR_NAME_FIRMWARE_COMPILE_STAMP, "Nov 20 2026 10:15:00 QV-4.52-B1234"},
        {AC::ATTR_NAME_FIRMWARE_PART_NUMBER, "QV222-0452"},
        {AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_VELDRA},
        {AC::ATTR_NAME_HBA_MODE_SUPPORTED, AC::ATTR_VALUE_HBA_MODE_SUPPORTED_TRUE},
        {AC::ATTR_NAME_QUORVEL_MODE_SUPPORTED, AC::ATTR_VALUE_QUORVEL_MODE_SUPPORTED_TRUE},
        {AC::ATTR_NAME_PENDING_CONTROLLER_MODE, AC::ATTR_VALUE_PENDING_CONTROLLER_MODE_VELDRA},
        {AC::ATTR_NAME_SENSE_SUPPORT_VOLUME_EXPANSION, AC::ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXPANSION_TRUE},
        {AC::ATTR_NAME_PHYSICAL_DRIVE_COUNT, "4"},
        {AC::ATTR_NAME_LOGICAL_DRIVE_COUNT, "2"},
        {AC::ATTR_NAME_HARDWARE_REVISION, "B"},
        {AC::ATTR_NAME_PCIE_GEN, AC::ATTR_VALUE_PCIE_GEN_GEN3},
        {AC::ATTR_NAME_PCIE_WIDTH, "8"},
    };
    // EXPECT rather than ASSERT, so one wrong attribute does not hide the others; the name is
    // printed because the values alone would not tell which one failed.
    for (const auto& attribute : expected)
        EXPECT_EQ(a.getValueFor(attribute.first), attribute.second) << attribute.first;
    // A healthy controller has no state attribute at all, rather than one with an empty value.
    EXPECT_FALSE(a.hasAttribute(AC::ATTR_NAME_CONTROLLER_STATE));
    EXPECT_EQ(a.getTransformationMemorySize(), 2048u);
    EXPECT_TRUE(Operations::ReadArrayControllerInfo::isATransformer(a));
}

TEST_F(InfoServer, NoRescanIsAskedForUnlessBothPermissionsAllowIt)
{
    Schema::ArrayController& a = controller("info-a");
    for (const char* value : {Root::ATTR_VALUE_BUS_RESCAN_TYPE_ALL_DISABLED,
                              Root::ATTR_VALUE_BUS_RESCAN_TYPE_DISCOVERY_DISABLED}) {
        setRescan(value);
        // The machine and controller are kept from one value to the next, so the log is emptied to
        // count the commands of this read alone.
        machine->Controller("info-a")->Log().clear();
        EXPECT_TRUE(static_cast<bool>(read(a)));
        EXPECT_EQ(count(sent("info-a"), REGNEWD), 0u) << value;
    }
    // The same controller gets its rescan again once the permission allows it, which shows that
    // the zeros above came from the setting and not from the earlier reads.
    setRescan(Root::ATTR_VALUE_BUS_RESCAN_TYPE_ALL_ENABLED);
    machine->Controller("info-a")->Log().clear();
    read(a);
    EXPECT_EQ(count(sent("info-a"), REGNEWD), 1u);
}

TEST_F(InfoServer, AControllerWithoutPagesOfTheTrovandeFamilyGetsNeitherPagesNorMnp)
{
    Schema::ArrayController& b = controller("info-b");
    EXPECT_TRUE(static_cast<bool>(read(b)));
    const std::vector<unsigned int> opcodes = sent("info-b");
    EXPECT_EQ(count(opcodes, 0x61), 0u);
    EXPECT_EQ(count(opcodes, 0x72), 0u);
    // 0x70 was still sent, so the missing 0x72 is a choice made for this controller and not a read
    // that ended early.
    EXPECT_EQ(count(opcodes, 0x70), 1u);
    EXPECT_EQ(b.getValueFor(AC::ATTR_NAME_FIRMWARE_VERSION), "1.50");
    // No logical drive: no configuration read, the identity published.
    EXPECT_EQ(count(opcodes, 0x50), 0u);
    EXPECT_EQ(b.getValueFor(AC::ATTR_NAME_PHYSICAL_DRIVE_COUNT), "1");
    EXPECT_EQ(b.getValueFor(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY),
              AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KRV_TROVANDE);
}

// The states the read sets, each against its nearest miss.
TEST_F(InfoServer, ControllerStates)
{
    // Stands for a read that leaves no state: the state attribute then reads as empty, and the
    // expected status below becomes OK.
    const std::string NONE;
    // One row changes a fresh "info-a" in up to four ways: its name, members of its identify
    // reply, the version in drive 0's configuration, and one failing opcode. `state` and `success`
    // are separate because a read can succeed and still report a controller that is not OK.
    struct Case {
        const char* what;
        const char* name;   // null: the controller's own
        nlohmann::json identify;
        unsigned int failing;   // an opcode that fails, 0 for none
        int configVersion;      // bZUQScratchPadConfigModMajorVer of logical drive 0, -1 untouched
        std::string state;
        bool success;
        // The default lets the rows that do not need BUSY leave this last member out.
        bool busy = false;      // the failing opcode meets BUSY, not the controller's refusal
    };
    // Bounds are tested from both sides: the same ZMR flags give no state at fixed length 268 and
    // the unsupported state at 269, and configuration version 20 passes where 21 does not. Of the
    // states listed, only the communication error also fails the read.
    const Case cases[] = {
        {"2.04 on 309", AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_309, {{"sRAMFirmwareRev", "2.04"}}, 0, -1,
         AC::ATTR_VALUE_CONTROLLER_STATE_QUENTARIX_204_FIRMWARE_NEEDS_UPGRADE, true},
        {"2.04 on 322", AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_322, {{"sRAMFirmwareRev", "2.04"}}, 0, -1,
         AC::ATTR_VALUE_CONTROLLER_STATE_QUENTARIX_204_FIRMWARE_NEEDS_UPGRADE, true},
        {"2.04 on 313", AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_313, {{"sRAMFirmwareRev", "2.04"}}, 0, -1,
         AC::ATTR_VALUE_CONTROLLER_STATE_QUENTARIX_204_FIRMWARE_NEEDS_UPGRADE, true},
        {"a longer version on 309", AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_309,
         {{"dwExtraControllerFlags", "0x20000020"}, {"sFWTag", "2.04.1"}}, 0, -1, NONE, true},
        {"2.04 on another name", nullptr, {{"sRAMFirmwareRev", "2.04"}}, 0, -1, NONE, true},
        {"generic", AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC, nlohmann::json::object(), 0, -1,
         AC::ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_NOT_RECOGNIZED, true},
        {"dirty cache", nullptr, {{"dwExtraControllerFlags", "0x10000020"}}, 0, -1,
         AC::ATTR_VALUE_CONTROLLER_STATE_DIRTY_CACHE_NEEDS_FIRMWARE_DOWNGRADE, true},
        {"ZMR, fixed length 268", nullptr, {{"dwEvenMoreControllerFlags", "0x80000100"}, {"dwFixedStructureLength", 268}},
         0, -1, NONE, true},
        {"ZMR, fixed length 269", nullptr, {{"dwEvenMoreControllerFlags", "0x80000100"}, {"dwFixedStructureLength", 269}},
         0, -1, AC::ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_ZMR_MODE, true},
        {"mode 2", nullptr, {{"bCurrentControllerMode", 2}}, 0, -1,
         AC::ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_CONTROLLER_MODE, true},
        {"configuration version 21", nullptr, nlohmann::json::object(), 0, 21,
         AC::ATTR_VALUE_CONTROLLER_STATE_NEED_UPDATED_STORAGEMOD_VERSION, true},
        {"configuration version 20", nullptr, nlohmann::json::object(), 0, 20, NONE, true},
        // The subsystem sense is a part the controller may lack: its refusal
        // is its answer; BUSY is none.
        {"66h refused", nullptr, nlohmann::json::object(), 0x66, -1, NONE, true},
        {"66h busy", nullptr, nlohmann::json::object(), 0x66, -1,
         AC::ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR, false, true},
        {"identify fails", nullptr, nlohmann::json::object(), 0x11, -1,
         AC::ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR, false},
    };
    for (const Case& c : cases) {
        // Each row needs a machine without the patches and faults of the row before. The first
        // TearDown undoes the SetUp that gtest ran, and the last SetUp is left for gtest's own
        // TearDown, so the calls stay paired.
        TearDown();
        SetUp();
        patch("info-a", 0x11, c.identify);
        // The last argument limits the patch to logical drive 0; drive 1 keeps its own
        // configuration.
        if (c.configVersion >= 0)
            patch("info-a", 0x50, {{"bZUQScratchPadConfigModMajorVer", c.configVersion}}, 0);
        Schema::ArrayController& a = controller("info-a");
        // The name is set on the device before the read, because the 2.04 rows depend on it: the
        // same firmware revision gives a state on models 309, 322 and 313 and none under the
        // controller's own name.
        if (c.name)
            a.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_NAME, Core::AttributeValue(c.name)));
        // A state of an earlier read is cleared by the next.
        a.SetControllerStatusNotOk("ATTR_VALUE_CONTROLLER_STATE_EARLIER");
        // The two ways to fail differ in who answers: SCSI status 0x08 is BUSY, which says nothing
        // about the command, while fail() makes the controller refuse the opcode itself. The two
        // 0x66 rows differ only in this and expect opposite results.
        if (c.failing && c.busy)
            machine->Controller("info-a")->Bmic().faults.push_back(Sim::ReadBmicFault(
                {{"opcode", c.failing}, {"kind", "scsi_status"}, {"status", 0x08}, {"times", 0}}));
        else if (c.failing)
            fail("info-a", c.failing);
        Core::OperationReturn result = read(a);

        EXPECT_EQ(static_cast<bool>(result), c.success) << c.what;
        EXPECT_EQ(a.getValueFor(AC::ATTR_NAME_CONTROLLER_STATE), c.state) << c.what;
        // The status follows from the state: with no state it must be OK again, although the
        // controller was set to not OK just before the read.
        EXPECT_EQ(a.getValueFor(AC::ATTR_NAME_STATUS),
                  c.state.empty() ? AC::ATTR_VALUE_STATUS_OK : AC::ATTR_VALUE_STATUS_NOT_OK)
            << c.what;
        const std::vector<unsigned int> opcodes = sent("info-a");
        // A std::string, so that the == below compares the text and not the pointers.
        const std::string what = c.what;
        if (what == "mode 2" || what == "configuration version 21") {
            // Nothing of the full read after the state.
            for (unsigned int opcode : {0x66u, 0xC1u, 0x70u, 0x72u})
                EXPECT_EQ(count(opcodes, opcode), 0u) << c.what << " " << opcode;
            // Mode 2 ends the read before any configuration is asked for. Version 21 is only seen
            // in the reply for drive 0, so one 0x50 is sent and drive 1 is never asked.
            EXPECT_EQ(count(opcodes, 0x50), what == "mode 2" ? 0u : 1u) << c.what;
            // The mode publisher's own 64h comes before the mode test.
            EXPECT_EQ(count(opcodes, 0x64), what == "mode 2" ? 0u : 1u) << c.what;
        }
        if (what == "66h busy") {
            // BUSY at 0x66 ends the read there, so what would follow it is not sent.
            for (unsigned int opcode : {0x70u, 0x72u})
                EXPECT_EQ(count(opcodes, opcode), 0u) << opcode;
            // Only the feature pass's SSD-caching RAM information (C1h),
            // before 66h; no cache status.
            EXPECT_EQ(count(opcodes, 0xC1), 1u);
            EXPECT_EQ(count(opcodes, 0x64), 1u) << "the mode publisher's own 64h only";
        }
        if (what == "66h refused") {
            // The senses after it are asked: the cache status and the
            // parameters beside the feature pass's and the mode publisher's.
            EXPECT_EQ(count(opcodes, 0xC1), 2u);
            EXPECT_EQ(count(opcodes, 0x64), 2u);
        }
        if (!c.success) {
            EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS), "ATTR_VALUE_STATUS_FAILURE") << c.what;
        }
        if (what == "identify fails") {
            // The failed command's status, as the command road describes it:
            // the controller refused it (the fault's command status 04h,
            // invalid command), its own answer, not a transport failure; the
            // identify is a read the listing needs.
            EXPECT_EQ(result.getValueFor("ATTR_NAME_SCSI_COMMAND_STATUS"), "4") << c.what;
        }
        if (what == "identify fails") {
            // Nothing is read from a failed identify: no publisher runs.
            EXPECT_EQ(opcodes, std::vector<unsigned int>{0x11});
            EXPECT_FALSE(a.hasAttribute(AC::ATTR_NAME_FIRMWARE_VERSION));
            EXPECT_FALSE(a.hasAttribute(AC::ATTR_NAME_ADAPTER_TYPE));
        }
    }
}

TEST_F(InfoServer, AnUnknownFamilyGetsTheGenericTypeAndOnlyTheIdentityTail)
{
    Schema::ArrayController& a = controller("info-a");
    // Only the name changes; the identify reply still carries firmware 4.52. The name alone is
    // therefore enough to make the family unknown, and model 309 gets no upgrade state here
    // because its firmware is not 2.04.
    a.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_NAME, Core::AttributeValue(AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_309)));
    EXPECT_TRUE(static_cast<bool>(read(a)));
    // The whole list is compared: the rescan is still sent for an unknown family, but no feature,
    // mode, configuration or sense command follows it.
    EXPECT_EQ(sent("info-a"), (std::vector<unsigned int>{0x11, 0x61, REGNEWD}));
    EXPECT_EQ(a.getValueFor(AC::ATTR_NAME_ADAPTER_TYPE), AC::ATTR_VALUE_ADAPTER_TYPE_GENERIC_ARRAY_CONTROLLER);
    EXPECT_EQ(a.getValueFor(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY), AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN);
    EXPECT_EQ(a.getValueFor(AC::ATTR_NAME_CONTROLLER_VENDOR_ID), "VORNSIM ");
    EXPECT_TRUE(a.hasAttribute(AC::ATTR_NAME_MARKETING_NAME));
    // These two come from the part of the read that an unknown family skips, while the ids and the
    // marketing name above belong to the tail it still gets.
    EXPECT_FALSE(a.hasAttribute(AC::ATTR_NAME_SENSE_SUPPORT_VOLUME_EXPANSION));
    EXPECT_FALSE(a.hasAttribute(AC::ATTR_NAME_CONTROLLER_MODE));
}

TEST_F(InfoServer, TheLogicalDriveScanStopsAtTheCountOrAtTheUnitLimit)
{
    struct Case {
        unsigned int extendedCount;
        std::size_t sends;
    };
    // Two drives are configured (0 and 1); the controller has 32 units.
    for (const Case& c : {Case{300, 32}, Case{1, 1}, Case{2, 2}}) {
        TearDown();
        SetUp();
        // The byte-wide count is 255 in all three cases, so a scan or a published count that
        // follows 1, 2 or 300 must have taken the extended one.
        patch("info-a", 0x11, {{"bConfiguredLogicalDrives", 255}, {"wExtendedLogicalUnitCount", c.extendedCount}});
        Schema::ArrayController& a = controller("info-a");
        // The expected 32 sends rest on this limit, so the test stops here if the machine's
        // description gives another.
        ASSERT_EQ(a.maxLogicalUnits(), 32);
        read(a);
        EXPECT_EQ(records("info-a", 0x50).size(), c.sends) << c.extendedCount;
        // The unit limit bounds the scan only: the count is published as reported, 300 and not 32.
        EXPECT_EQ(a.getValueFor(AC::ATTR_NAME_LOGICAL_DRIVE_COUNT), std::to_string(c.extendedCount));
    }
}

TEST_F(InfoServer, BottomUpOutsideRaidModeOnlyIdentifiesAndLeavesTheStatusAlone)
{
    patch("info-a", 0x11, {{"bCurrentControllerMode", 1}});
    Schema::ArrayController& a = controller("info-a");
    // The mode is already known before the first read; without this guard the short command list
    // below could have another cause.
    ASSERT_FALSE(a.isVeldraMode());
    a.SetControllerStatusNotOk("ATTR_VALUE_CONTROLLER_STATE_EARLIER");
    EXPECT_TRUE(static_cast<bool>(read(a, true)));
    // No rescan is asked for, although the permissions are not touched here, and nothing after the
    // pages is sent.
    EXPECT_EQ(sent("info-a"), (std::vector<unsigned int>{0x11, 0x61}));
    EXPECT_EQ(a.getValueFor(AC::ATTR_NAME_CONTROLLER_STATE), "ATTR_VALUE_CONTROLLER_STATE_EARLIER");
    // The identify is still put to use: its firmware version is published even though the status
    // is left alone.
    EXPECT_EQ(a.getValueFor(AC::ATTR_NAME_FIRMWARE_VERSION), "4.52");

    // A failed identify in the bottom-up pass fails the read; status and
    // state stay as they were.
    fail("info-a", 0x11);
    machine->Controller("info-a")->Log().clear();
    EXPECT_FALSE(static_cast<bool>(read(a, true)));
    // The pages are not asked for once the identify has failed.
    EXPECT_EQ(sent("info-a"), std::vector<unsigned int>{0x11});
    // This is the not-OK status set at the start of the test; the failed identify did not write
    // one.
    EXPECT_EQ(a.getValueFor(AC::ATTR_NAME_STATUS), AC::ATTR_VALUE_STATUS_NOT_OK);
    EXPECT_EQ(a.getValueFor(AC::ATTR_NAME_CONTROLLER_STATE), "ATTR_VALUE_CONTROLLER_STATE_EARLIER");
}

TEST_F(InfoServer, LengthBoundsOfThePowerAttributeAndTheIds)
{
    struct Case {
        nlohmann::json identify;
        bool power, ids;
    };
    // The two lengths act independently. The fixed length decides the power attribute, absent at
    // 286 and present at 287; the total length decides both ids, absent at 208 and present at 209.
    // Each row also checks that the other side is untouched.
    const Case cases[] = {
        {{{"dwFixedStructureLength", 286}}, false, true},
        {{{"dwFixedStructureLength", 287}}, true, true},
        {{{"dwTotalStructureLength", 208}}, true, false},
        {{{"dwTotalStructureLength", 209}}, true, true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        patch("info-a", 0x11, c.identify);
        // The power value itself comes from the 0x66 reply, so it is there in every row; only the
        // identify's length decides whether it is published.
        patch("info-a", 0x66, {{"dwCurrentControllerPowermW", 7500}});
        Schema::ArrayController& a = controller("info-a");
        read(a);
        EXPECT_EQ(a.hasAttribute(AC::ATTR_NAME_CONTROLLER_CURRENT_POWER_MW), c.power) << c.identify.dump();
        if (c.power) {
            EXPECT_EQ(a.getValueFor(AC::ATTR_NAME_CONTROLLER_CURRENT_POWER_MW), "7500");
        }
        EXPECT_EQ(a.hasAttribute(AC::ATTR_NAME_CONTROLLER_VENDOR_ID), c.ids) << c.identify.dump();
        EXPECT_EQ(a.hasAttribute(AC::ATTR_NAME_CONTROLLER_PRODUCT_ID), c.ids) << c.identify.dump();
    }
}

TEST_F(InfoServer, TheCapabilityTreeIsEmptyOutsideRaidMode)
{
    Schema::ArrayController& c = controller("info-c");
    read(c);
    // The empty tree below only means something if the read has left this controller outside RAID
    // mode.
    ASSERT_FALSE(c.isVeldraMode());
    Operations::ReadArrayControllerInfo op;
    EXPECT_EQ(op.getCapabilityPtr(c.getDevicePtr())->size(), 0u);
    // A null device also gets an empty tree and not a null pointer, so the result can be used
    // without a test.
    EXPECT_EQ(op.getCapabilityPtr(Common::shared_ptr<Core::Device>())->size(), 0u);
    EXPECT_EQ(c.getValueFor(AC::ATTR_NAME_CONTROLLER_MODE), AC::ATTR_VALUE_CONTROLLER_MODE_HBA);
    EXPECT_EQ(c.getValueFor(AC::ATTR_NAME_FIRMWARE_VERSION), "7.20.14-HBA");
}

TEST(ReadArrayControllerInfoTables, AdapterTypeSetByFamily)
{
    using Operations::ReadArrayControllerInfo;
    // The check is a static function of family and name, so no machine is set up for it. Both
    // arguments count: model 045 is in the set under OEM1 and outside it under GRENDAVO.
    EXPECT_TRUE(ReadArrayControllerInfo::isQuorvelAdapter(AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT,
                                                          AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_222));
    EXPECT_TRUE(ReadArrayControllerInfo::isQuorvelAdapter(AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OEM1,
                                                          AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_045));
    EXPECT_TRUE(ReadArrayControllerInfo::isQuorvelAdapter(AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX,
                                                          AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_252));
    // A name of the set outside its family's row.
    EXPECT_FALSE(ReadArrayControllerInfo::isQuorvelAdapter(AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX,
                                                           AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_234));
    EXPECT_FALSE(ReadArrayControllerInfo::isQuorvelAdapter(AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO,
                                                           AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_045));
}
