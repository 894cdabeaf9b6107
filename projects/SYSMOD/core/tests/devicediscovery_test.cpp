// Physical and logical devices an array controller reports (REPORT
// PHYSICAL/LOGICAL LUNS, extended format), hidden devices by index or
// number, and what happens to garbled or changing reports.
#include "simaacraidnode.h"
#include "simcissnode.h"
#include "simscsigenericnode.h"
#include "sysmoddiscovery.h"
#include "sysmodtestsupport.h"

#include <gtest/gtest.h>

using namespace Core::SysMod;
using namespace Interface::SysMod::Discovery;
using SysModTest::FieldOf;
using SysModTest::Handle;

namespace {

// Each test registers its simulated node under this path and Controller() puts the same path in
// the handle, so both sides must agree for a command to reach the simulation.
const char kControllerNode[] = "/dev/sg0";

// Builds the controller handle passed to discovery. The address fills both the controller's own
// field and its parent field; the tests then expect the devices found below it to carry it as
// their parent address.
std::string Controller(const std::string& protocol = "0", const std::string& subsystem = "7E570101",
                       const std::string& address = "CISS:0000000000000000")
{
    return Handle({{SPID_SUBSYSTEM_ID, subsystem},
                   {SPID_BASE_ID, "/sys/devices/pci0000:00/0000:03:00.0"},
                   {SPID_DEVICE_NODE, kControllerNode},
                   {SPID_PROTOCOL, protocol},
                   {SPID_PROTOCOL_ADDRESS, address},
                   {SPID_PARENT_PROTOCOL_ADDRESS, address},
                   {SPID_DEVICE_TYPE, "ARRAY_CONTROLLER"}});
}

// Bytes not listed stay zero because the address is value-initialised. The copy does no bounds
// check, so a list must not hold more bytes than a LunAddress.
Sim::LunAddress Lun(std::initializer_list<std::uint8_t> bytes)
{
    Sim::LunAddress lun{};
    std::copy(bytes.begin(), bytes.end(), lun.begin());
    return lun;
}

class ReportedDevicesTest : public SysModTest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // The fixture and the node share this controller, so entries and faults a test adds after
        // SetUp affect later commands, and its log shows what discovery sent.
        controller = std::make_shared<Sim::ArrayController>();
        platform.AddNode(kControllerNode, std::make_shared<Sim::CissNode>(controller, false));
    }

    void Physical(std::initializer_list<std::uint8_t> lun, std::uint8_t code, std::uint8_t flags = 0)
    {
        Sim::ArrayController::PhysicalEntry entry;
        entry.lun = Lun(lun);
        entry.deviceType = code;
        entry.flags = flags;
        controller->AddPhysicalEntry(entry);
    }

    // Copies the logged command blocks in the order they arrived, so a test can compare whole
    // commands and count how many were sent.
    std::vector<std::vector<std::uint8_t>> Cdbs()
    {
        std::vector<std::vector<std::uint8_t>> cdbs;
        for (const Sim::CommandRecord& record : controller->Log())
            cdbs.push_back(record.cdb);
        return cdbs;
    }

    std::shared_ptr<Sim::ArrayController> controller;
};

// A controller whose REPORT LUNS replies are scripted, on a generic node.
class ScriptedController : public Sim::ScsiTarget
{
public:
    // Replies are used up from the front, one per command, whatever the command is. Once the queue
    // is empty, commands are answered with no data.
    std::vector<std::vector<std::uint8_t>> replies;
    // The allocation length asked for by each command, in order. This shows how large a buffer
    // discovery chose after reading the header.
    std::vector<std::uint32_t> allocations;

protected:
    Sim::ScsiReply Execute(const Sim::ScsiCommand& command) override
    {
        Sim::ScsiReply reply;
        const std::vector<std::uint8_t>& cdb = command.cdb;
        // The length is big-endian in bytes 6 to 9, so the command needs at least ten bytes. The
        // first byte is widened to unsigned before the shift because a value of 80h or more would
        // not fit a signed 32-bit int.
        allocations.push_back((std::uint32_t(cdb[6]) << 24) | (cdb[7] << 16) | (cdb[8] << 8) | cdb[9]);
        // The reply is copied, not referenced, because the erase below destroys the queue's front
        // element.
        std::vector<std::uint8_t> data = replies.empty() ? std::vector<std::uint8_t>() : replies.front();
        if (!replies.empty())
            replies.erase(replies.begin());
        reply.Answer(data, command.dataInLength);
        return reply;
    }
};

// Builds a report with an 8-byte header and 24 bytes per entry. The announced length is
// independent of the entries really present, so a test can make the two disagree: Report(50, 2, 1)
// announces 50 bytes but carries 48.
std::vector<std::uint8_t> Report(std::uint32_t listLength, std::size_t entries, std::uint8_t code)
{
    std::vector<std::uint8_t> data(8 + entries * 24, 0);
    data[0] = listLength >> 24;
    data[1] = listLength >> 16;
    data[2] = listLength >> 8;
    data[3] = listLength;
    for (std::size_t i = 0; i < entries; ++i) {
        // Numbers differ between entries, starting at 1. Two logical devices with the same number
        // would share one slot in the local map, and its size would no longer match the returned
        // count.
        data[8 + i * 24 + 0] = static_cast<std::uint8_t>(i + 1);   // logical-drive number
        data[8 + i * 24 + 6] = static_cast<std::uint8_t>(i + 1);   // drive index
        data[8 + i * 24 + 7] = 0x01;
        data[8 + i * 24 + 16] = code;
    }
    return data;
}

} // namespace

TEST_F(ReportedDevicesTest, PhysicalDevicesAreListedByKind)
{
    // The expected indexes fit byte 6 plus 256 times (low six bits of byte 7, minus 1). 05h 01h
    // gives 5, and 06h 42h gives 256 + 6 = 262. With byte 7 zero the group becomes -1, which in 16
    // bits gives FF00h + 0Bh = 65291.
    Physical({0, 0, 0, 0, 0, 0, 0x05, 0x01}, 1);          // drive, index 5
    Physical({0, 0, 0, 0, 0, 0, 0x06, 0x42}, 2, 0x01);    // tape, index 262
    Physical({0, 0, 0, 0x01, 0, 0, 0x07, 0x01}, 1);       // masked: skipped
    Physical({0x03, 0, 0, 0x3F, 0, 0, 0, 0}, 7);          // external controller despite byte 3
    Physical({0, 0, 0, 0, 0, 0, 0x08, 0x01}, 5);          // expander
    Physical({0, 0, 0, 0, 0, 0, 0x09, 0x01}, 6);          // SEP
    Physical({0, 0, 0, 0, 0, 0, 0x0A, 0x01}, 3);          // unrecognised: its own key
    Physical({0, 0, 0, 0, 0, 0, 0x0B, 0x00}, 0);          // code 0: key 0, UNKNOWN; index FF00h + 11

    PhysicalDeviceLists devices;
    // Planted before the call to show that discovery discards what the caller's container already
    // held.
    devices[9].push_back("stale");
    // Eight entries were added and one is masked, so seven are counted. The unknown kinds count
    // too.
    EXPECT_EQ(DiscoverUnmaskedPhysicalDevices(Controller(), devices), 7);
    // Uses count() because devices[9] would itself create the key.
    EXPECT_EQ(devices.count(9), 0u);
    // Type code 1 and type code 0 both land under key 0, in report order: the drive is at the
    // front and the code 0 device at the back. The size is asserted first because front() and
    // back() need a non-empty list.
    ASSERT_EQ(devices[0].size(), 2u);
    const std::string drive = devices[0].front();
    EXPECT_EQ(FieldOf(drive, SPID_DEVICE_TYPE), "PHYSICAL_DRIVE");
    EXPECT_EQ(FieldOf(drive, SPID_DEVICE_INDEX), "5");
    EXPECT_EQ(FieldOf(drive, SPID_PROTOCOL_ADDRESS), "CISS:0000000000000501");
    EXPECT_EQ(FieldOf(drive, SPID_PARENT_PROTOCOL_ADDRESS), "CISS:0000000000000000");
    EXPECT_EQ(FieldOf(drive, SPID_PROTOCOL), "0");
    EXPECT_EQ(FieldOf(drive, SPID_DEVICE_NODE), kControllerNode);
    EXPECT_EQ(FieldOf(drive, SPID_BASE_ID), "/sys/devices/pci0000:00/0000:03:00.0");
    EXPECT_EQ(FieldOf(devices[0].back(), SPID_DEVICE_TYPE), "UNKNOWN");
    EXPECT_EQ(FieldOf(devices[0].back(), SPID_DEVICE_INDEX), "65291");
    EXPECT_EQ(FieldOf(devices[1].front(), SPID_DEVICE_TYPE), "TAPE_DRIVE");
    EXPECT_EQ(FieldOf(devices[1].front(), SPID_DEVICE_INDEX), "262");
    EXPECT_EQ(FieldOf(devices[7].front(), SPID_DEVICE_TYPE), "EXTERNAL_ARRAY_CONTROLLER");
    // For the external controller the expected index equals byte 0 of its address, not a value
    // from bytes 6 and 7, which are zero here.
    EXPECT_EQ(FieldOf(devices[7].front(), SPID_DEVICE_INDEX), "3");
    EXPECT_EQ(FieldOf(devices[5].front(), SPID_DEVICE_TYPE), "EXPANDER");
    EXPECT_EQ(FieldOf(devices[6].front(), SPID_DEVICE_TYPE), "SEP");
    EXPECT_EQ(FieldOf(devices[3].front(), SPID_DEVICE_TYPE), "UNKNOWN");

    // Header first, then exactly the announced list (8 entries).
    const std::vector<std::vector<std::uint8_t>> cdbs = Cdbs();
    // The first command asks for the 8-byte header alone. The second asks for 8 + 8 * 24 = 200
    // bytes, so the masked entry is still transferred and is dropped only afterwards.
    ASSERT_EQ(cdbs.size(), 2u);
    EXPECT_EQ(cdbs[0], (std::vector<std::uint8_t>{0xC3, 0x02, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}));
    EXPECT_EQ(cdbs[1], (std::vector<std::uint8_t>{0xC3, 0x02, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0}));
}

// An empty report lists nothing; a report that failed is no list (-1).
TEST_F(ReportedDevicesTest, EmptyOrFailedReportsGiveNothing)
{
    PhysicalDeviceLists devices;
    // With no entries the header already settles the result, so a single command is sent.
    EXPECT_EQ(DiscoverUnmaskedPhysicalDevices(Controller(), devices), 0);
    EXPECT_EQ(Cdbs().size(), 1u);

    Physical({0, 0, 0, 0, 0, 0, 0x05, 0x01}, 1);
    // Clearing the log makes the later count cover only the failing call.
    controller->Log().clear();
    // Sense key 5 with code 20h is the SCSI answer for an unsupported command. It hits the header
    // read, and the single logged command shows there is neither a retry nor a second read.
    controller->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x20, 0x00));
    EXPECT_EQ(DiscoverUnmaskedPhysicalDevices(Controller(), devices), -1);
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(Cdbs().size(), 1u);
}

TEST_F(ReportedDevicesTest, LogicalDevicesByNumberAndExternalOnes)
{
    // Fills the 16 identifier bytes with consecutive values, so 10h yields 10h to 1Fh and any
    // reordering shows up in the text form.
    auto add = [this](std::initializer_list<std::uint8_t> lun, std::uint8_t firstIdByte) {
        Sim::ArrayController::LogicalEntry entry;
        entry.lun = Lun(lun);
        for (int i = 0; i < 16; ++i)
            entry.uniqueId[i] = static_cast<std::uint8_t>(firstIdByte + i);
        controller->AddLogicalEntry(entry);
    };
    // The drive number is read low byte first: 01h 02h is 0201h = 513. The external entry below
    // differs by a non-zero byte 4, while the last entry's non-zero byte 7 leaves it local.
    add({0x01, 0x02, 0x00, 0x40, 0, 0, 0, 0}, 0x00);   // local 513
    add({0x00, 0x00, 0x00, 0x40, 0x01, 0, 0, 0}, 0x00); // external
    add({0x01, 0x02, 0x00, 0x40, 0, 0, 0, 1}, 0x10);    // 513 again: the later one stays

    Common::list<std::string> external;
    LocalLogicalDevices local;
    // The result counts reported entries, not map slots: two local entries and one external make
    // 3, although both local ones end up under 513.
    EXPECT_EQ(DiscoverUnmaskedLogicalDevices(Controller(), external, local), 3);
    ASSERT_EQ(local.size(), 1u);
    const std::string drive = local[513];
    EXPECT_EQ(FieldOf(drive, SPID_DEVICE_TYPE), "LOCAL_LOGICAL_DEVICE");
    EXPECT_EQ(FieldOf(drive, SPID_DEVICE_INDEX), "513");
    EXPECT_EQ(FieldOf(drive, SPID_PROTOCOL_ADDRESS), "CISS:0102004000000001");
    EXPECT_EQ(FieldOf(drive, SPID_UNIQUE_IDENTIFIER), "101112131415161718191A1B1C1D1E1F");
    EXPECT_EQ(FieldOf(drive, SPID_PARENT_PROTOCOL_ADDRESS), "CISS:0000000000000000");
    ASSERT_EQ(external.size(), 1u);
    EXPECT_EQ(FieldOf(external.front(), SPID_DEVICE_TYPE), "EXTERNAL_LOGICAL_DEVICE");
    EXPECT_EQ(FieldOf(external.front(), SPID_UNIQUE_IDENTIFIER), "000102030405060708090A0B0C0D0E0F");

    // The controller that reverses each group of four bytes of an external
    // device's identifier.
    EXPECT_EQ(DiscoverUnmaskedLogicalDevices(Controller("0", "7E57E001"), external, local), 3);
    EXPECT_EQ(FieldOf(external.front(), SPID_UNIQUE_IDENTIFIER), "03020100070605040B0A09080F0E0D0C");
    EXPECT_EQ(FieldOf(local[513], SPID_UNIQUE_IDENTIFIER), "101112131415161718191A1B1C1D1E1F");
}

TEST(LogicalReportOpcode, FollowsTheProtocol)
{
    const struct
    {
        const char* protocol;
        std::uint8_t opcode;
    } cases[] = {{"2", 0xC4}, {"0", 0xC2}, {"1", 0xC2}, {"5", 0xC2}, {" +2", 0xC4}, {"", 0xC2}};
    for (const auto& c : cases) {
        Sim::SimPlatform platform;
        platform.Install();
        auto controller = std::make_shared<Sim::ArrayController>();
        const std::string protocol = c.protocol;
        // Each protocol needs a node type that understands its requests. "5" and the empty
        // protocol both get the generic node.
        if (protocol == "0" || protocol == "1") {
            platform.AddNode(kControllerNode, std::make_shared<Sim::CissNode>(controller, false));
        } else if (protocol.find('2') != std::string::npos) {
            auto adapter = std::make_shared<Sim::AacraidAdapter>();
            adapter->AddTarget(0, 0, 0, controller);
            platform.AddNode(kControllerNode, std::make_shared<Sim::AacraidNode>(adapter));
        } else {
            platform.AddNode(kControllerNode, std::make_shared<Sim::ScsiGenericNode>(controller, false));
        }
        Common::list<std::string> external;
        LocalLogicalDevices local;
        // An aacraid controller is addressed by its own SCSI address.
        const bool sis = protocol.find('2') != std::string::npos;
        DiscoverUnmaskedLogicalDevices(Controller(c.protocol, "7E570101", sis ? "SCSI:0:0:0" : "CISS:0000000000000000"),
                                       external, local);
        if (protocol.empty()) {
            // No route for an empty protocol: nothing reaches the controller.
            EXPECT_TRUE(controller->Log().empty());
            continue;
        }
        // Stops the test here if nothing was logged, because the next lines index the first
        // record. Only that header read matters, so the call's return value is not checked.
        ASSERT_FALSE(controller->Log().empty()) << c.protocol;
        EXPECT_EQ(controller->Log()[0].cdb[0], c.opcode) << c.protocol;
        // Logical reports carry 01h in this byte, whereas the physical ones above carry 02h.
        EXPECT_EQ(controller->Log()[0].cdb[1], 0x01) << c.protocol;
    }
}

TEST_F(ReportedDevicesTest, MaskedDevicesNeedNoCommand)
{
    Common::list<std::string> devices;
    // A handle of another device type is refused and the list stays untouched.
    EXPECT_FALSE(DiscoverMaskedPhysicalDevice(Handle({{SPID_DEVICE_TYPE, "CSMI_HBA"}}), 12,
                                              PHYSICAL_DEVICE_DRIVE, devices));
    EXPECT_TRUE(devices.empty());
    EXPECT_TRUE(DiscoverMaskedPhysicalDevice(Controller(), 12, PHYSICAL_DEVICE_DRIVE, devices));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(FieldOf(devices.front(), SPID_DEVICE_INDEX), "12");
    // The masked drive does not inherit the controller's protocol "0" or its address: it gets
    // protocol "9" and a bare "CISS:" prefix, and is identified by its index alone.
    EXPECT_EQ(FieldOf(devices.front(), SPID_PROTOCOL), "9");
    EXPECT_EQ(FieldOf(devices.front(), SPID_PROTOCOL_ADDRESS), "CISS:");
    EXPECT_EQ(FieldOf(devices.front(), SPID_DEVICE_TYPE), "");

    LocalLogicalDevices local;
    EXPECT_TRUE(DiscoverMaskedLogicalDevice(Controller(), 5, local));
    // The same request is refused for protocol "1". The entry checked below comes from the
    // successful call before it.
    EXPECT_FALSE(DiscoverMaskedLogicalDevice(Controller("1"), 5, local));
    EXPECT_EQ(FieldOf(local[5], SPID_PROTOCOL_ADDRESS), "BMIC:5");
    EXPECT_EQ(FieldOf(local[5], SPID_DEVICE_TYPE), "LOCAL_LOGICAL_DRIVE");
    EXPECT_EQ(FieldOf(local[5], SPID_DEVICE_INDEX), "5");
    EXPECT_EQ(FieldOf(local[5], SPID_PROTOCOL), "0");
    EXPECT_TRUE(controller->Log().empty());
}

// Garbled and changing reports: the list length is capped before it is used,
// the buffer starts zeroed, and no more entries are taken than the second
// reply itself holds.
TEST(ReportLunsLengths, GarbledOrShrinkingListsAreBounded)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<std::uint8_t>> replies;
        // This is the capped list length plus the 8-byte header. A 50-byte list gives 58, although
        // only 50 / 24 = 2 whole entries are counted.
        std::uint32_t secondAllocation;   // 0: no second read
        int physical;
        int logical;
    };
    // In the shrinking case, 72 announced bytes lead to an 80-byte read, but the second header
    // says 24, so one entry counts. In the growing case the buffer is 32 bytes, which has room for
    // one entry whatever the second header claims. The cap is 4096 entries, or 98312 bytes with
    // the header.
    const Case cases[] = {
        {"50 bytes: two entries", {Report(50, 0, 1), Report(50, 2, 1)}, 58, 2, 2},
        {"less than one entry", {Report(23, 0, 1)}, 0, 0, 0},
        {"length near 4 GiB is capped", {Report(0xFFFFFFF0u, 0, 1), Report(48, 2, 1)}, 4096 * 24 + 8, 2, 2},
        {"list shrank between the reads", {Report(72, 0, 1), Report(24, 3, 1)}, 80, 1, 1},
        {"second header grew", {Report(24, 0, 1), Report(72, 3, 1)}, 32, 1, 1},
    };
    for (const Case& c : cases) {
        // Runs every case through both the physical and the logical discovery, since both are
        // expected to follow the same length rules.
        for (int logical = 0; logical < 2; ++logical) {
            Sim::SimPlatform platform;
            platform.Install();
            // A new target per run starts with no recorded allocations and gets its own copy of
            // the replies, which running the commands uses up.
            auto target = std::make_shared<ScriptedController>();
            target->replies = c.replies;
            platform.AddNode(kControllerNode, std::make_shared<Sim::ScsiGenericNode>(target, false));
            int count = 0;
            if (logical) {
                Common::list<std::string> external;
                LocalLogicalDevices local;
                count = DiscoverUnmaskedLogicalDevices(Controller("5"), external, local);
                EXPECT_EQ(count, c.logical) << c.name;
                EXPECT_EQ(static_cast<int>(local.size() + external.size()), c.logical) << c.name;
            } else {
                PhysicalDeviceLists devices;
                count = DiscoverUnmaskedPhysicalDevices(Controller("5"), devices);
                EXPECT_EQ(count, c.physical) << c.name;
            }
            // Asserted before indexing. A zero secondAllocation means the header read must be the
            // only command.
            ASSERT_EQ(target->allocations.size(), c.secondAllocation ? 2u : 1u) << c.name;
            EXPECT_EQ(target->allocations[0], 8u) << c.name;
            if (c.secondAllocation) {
                EXPECT_EQ(target->allocations[1], c.secondAllocation) << c.name;
            }
        }
    }
}
