#include "opendevicenode.h"
#include "busynodes.h"
#include "nvmecommandhandler.h"
#include "simblocknode.h"
#include "sendioctl.h"
#include "simcsminode.h"
#include "simnvmenode.h"
#include "simplatform.h"
#include "simscsidisk.h"
#include "simscsigenericnode.h"
#include "sysmodcommand.h"
#include "sysmodtestsupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Core::SysMod;
using SysModTest::Handle;
using SysModTest::LogCapture;

namespace {

class DeviceNodeTest : public SysModTest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        disk = std::make_shared<Sim::ScsiDisk>();
        sg = std::make_shared<Sim::ScsiGenericNode>(disk, false);
        platform.AddNode("/dev/sg3", sg);
        platform.AddNode("/dev/bsg/0:0:1:0", std::make_shared<Sim::ScsiGenericNode>(disk, true));
        platform.AddNode("/dev/mpt2ctl", std::make_shared<Sim::CsmiNode>());
        block = std::make_shared<Sim::BlockNode>(disk, Sim::BlockNode::Geometry());
        platform.AddNode("/dev/sda", block, S_IFBLK | 0600);
    }

    std::shared_ptr<Sim::ScsiDisk> disk;
    std::shared_ptr<Sim::ScsiGenericNode> sg;
    std::shared_ptr<Sim::BlockNode> block;
};

} // namespace

TEST_F(DeviceNodeTest, NodePathsGiveControllerNumberAndBsgFlag)
{
    struct Case
    {
        const char* path;
        bool open;
        int controller;
        bool bsg;
    };
    const Case cases[] = {
        {"/dev/mpt2ctl:CSMIDEVID:2", true, 2, false},
        {"/dev/mpt2ctl:CSMIDEVID:0", true, 0, false},
        {"/dev/mpt2ctl:CSMIDEVID:", true, 0, false},
        {"/dev/sg3", true, -1, false},
        {"/dev/bsg/0:0:1:0", true, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DevicePropertyTable table;
        table[SPID_DEVICE_NODE] = c.path;
        table[SPID_BASE_ID] = "/sys/devices/x";
        table[SPID_PROTOCOL] = "3";
        OpenDeviceNode node(table, false);
        EXPECT_EQ(node.isOpen(), c.open);
        EXPECT_EQ(node.m_csmiControllerNumber, c.controller);
        EXPECT_EQ(node.m_isBsg, c.bsg);
        EXPECT_EQ(node.m_baseId, "/sys/devices/x");
        EXPECT_EQ(node.m_protocol, "3");
    }
    EXPECT_EQ(platform.OpenDescriptors(), 0u);
}

// A character node is always opened read-write: sg refuses every request it
// does not answer itself (the controllers' pass-throughs) on any other
// descriptor, and udev watches no character node. A block node is opened
// read-only for a command that only reads.
TEST_F(DeviceNodeTest, OpenFlagsFollowTheNodeKind)
{
    struct Case
    {
        const char* path;
        bool byTable;
        bool readOnly;
        int flags;
    } cases[] = {
        // Character nodes with O_NONBLOCK as well: sg makes an open without
        // it wait while another program holds the node with O_EXCL.
        {"/dev/sg3", true, true, O_RDWR | O_NONBLOCK},
        {"/dev/sg3", true, false, O_RDWR | O_NONBLOCK},
        {"/dev/sg3", false, true, O_RDWR | O_NONBLOCK},
        {"/dev/bsg/0:0:1:0", true, true, O_RDWR | O_NONBLOCK},
        {"/dev/sda", true, true, O_RDONLY | O_NONBLOCK},
        {"/dev/sda", true, false, O_RDWR},
        {"/dev/sda", false, true, O_RDONLY},
        {"/dev/sda", false, false, O_RDWR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.byTable ? " by handle" : " by path") + (c.readOnly ? ", reads" : ""));
        DevicePropertyTable table;
        table[SPID_DEVICE_NODE] = c.path;
        std::unique_ptr<OpenDeviceNode> node = c.byTable ? std::make_unique<OpenDeviceNode>(table, c.readOnly)
                                                         : std::make_unique<OpenDeviceNode>(std::string(c.path), c.readOnly);
        ASSERT_TRUE(node->isOpen());
        EXPECT_EQ(platform.Node(c.path)->lastOpenFlags, c.flags | O_CLOEXEC);
        if (!c.byTable) {
            EXPECT_TRUE(node->m_baseId.empty());
            EXPECT_TRUE(node->m_protocol.empty());
        }
    }
    EXPECT_EQ(platform.OpenDescriptors(), 0u);
}

// On a block node, a command that only receives data opens it read-only (a
// block device closed after a read-write open makes udev read it again);
// one that sends data, or none, opens it read-write. The sg node of the same
// disk is opened read-write for all three.
TEST_F(DeviceNodeTest, CommandsThatOnlyReceiveOpenABlockNodeReadOnly)
{
    using namespace Interface::SysMod::Command;
    unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char write10[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    unsigned char testUnitReady[6] = {0, 0, 0, 0, 0, 0};
    unsigned char data[512] = {0};
    unsigned char sense[64];
    struct Case {
        const char* what;
        unsigned char* cdb;
        std::uint8_t cdbLength;
        EnTransferType transfer;
        unsigned int length;
        int blockFlags;
    } cases[] = {
        {"INQUIRY", inquiry, 6, TRANSFER_FROM_DEVICE, 36, O_RDONLY | O_NONBLOCK},
        {"WRITE(10)", write10, 10, TRANSFER_TO_DEVICE, 512, O_RDWR},
        {"TEST UNIT READY", testUnitReady, 6, TRANSFER_NONE, 0, O_RDWR},
    };
    for (const char* path : {"/dev/sda", "/dev/sg3"}) {
        const std::string handle = Handle({{SPID_DEVICE_NODE, path}, {SPID_PROTOCOL, "5"}});
        for (const Case& c : cases) {
            SCSIRequest request = SysModTest::ScsiRequest(c.cdb, c.cdbLength, c.transfer, c.length ? data : nullptr,
                                                          c.length, sense, sizeof sense);
            SendSCSICommand(handle, request);
            EXPECT_EQ(platform.Node(path)->lastOpenFlags,
                      (std::string(path) == "/dev/sda" ? c.blockFlags : O_RDWR | O_NONBLOCK) | O_CLOEXEC)
                << c.what << " on " << path;
        }
    }
    EXPECT_EQ(platform.OpenDescriptors(), 0u);
}

TEST_F(DeviceNodeTest, MissingNodeKeepsItsOpenErrorAndLogsIt)
{
    LogCapture log(0x1000);
    OpenDeviceNode node(std::string("/dev/sg9"), false);
    EXPECT_FALSE(node.isOpen());
    EXPECT_EQ(node.m_lastError, 2u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Error opening node (/dev/sg9). Code: 0x00000002"});
}

TEST_F(DeviceNodeTest, BusyIsRetriedWithGrowingPauses)
{
    OpenDeviceNode node(std::string("/dev/sg3"), false);
    unsigned int error = 99;

    sg->Faults().Push(Sim::Fault::Busy(10));
    EXPECT_FALSE(SendIOCTL(node.m_fd, 0x1234, nullptr, error, 10));
    EXPECT_EQ(error, 16u);
    EXPECT_EQ(platform.Sleeps(), (std::vector<unsigned int>{1000, 2000, 4000, 8000, 10000, 10000, 10000, 10000, 10000}));
    EXPECT_EQ(sg->Log().size(), 10u);

    platform.ClearSleeps();
    sg->Log().clear();
    sg->Faults().Push(Sim::Fault::Errno(EAGAIN, 1));
    // The node answers only SG_IO; the retried request is then refused.
    EXPECT_FALSE(SendIOCTL(node.m_fd, 0x1234, nullptr, error, 10));
    EXPECT_EQ(error, static_cast<unsigned int>(ENOTTY));
    EXPECT_EQ(platform.Sleeps(), std::vector<unsigned int>{1000});

    platform.ClearSleeps();
    sg->Faults().Push(Sim::Fault::Errno(EINVAL, 5));
    EXPECT_FALSE(SendIOCTL(node.m_fd, 0x1234, nullptr, error, 10));
    EXPECT_EQ(error, 22u);
    EXPECT_TRUE(platform.Sleeps().empty());
}

TEST_F(DeviceNodeTest, BusyOnceThenSuccess)
{
    platform.AddNode("/dev/nvme0", std::make_shared<Sim::NvmeNode>(std::make_shared<Sim::NvmeController>()));
    OpenDeviceNode node(std::string("/dev/nvme0"), false);
    platform.Node("/dev/nvme0")->Faults().Push(Sim::Fault::Busy(1));
    unsigned char identify[4096];
    unsigned int words[18] = {0};
    words[0] = 0x06;
    *reinterpret_cast<unsigned long long*>(&words[6]) = reinterpret_cast<unsigned long long>(identify);
    words[9] = sizeof identify;
    words[10] = 1;
    unsigned int error = 99;
    EXPECT_TRUE(SendIOCTL(node.m_fd, NVME_ADMIN_COMMAND_REQUEST, words, error, 10));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(platform.Sleeps(), std::vector<unsigned int>{1000});
}

TEST_F(DeviceNodeTest, NvmeResultIsTheCompletionStatus)
{
    auto controller = std::make_shared<Sim::NvmeController>();
    platform.AddNode("/dev/nvme0", std::make_shared<Sim::NvmeNode>(controller));
    OpenDeviceNode node(std::string("/dev/nvme0"), false);
    struct Case
    {
        unsigned short status;
        bool result;
        unsigned int error;
    };
    const Case cases[] = {{0x0000, true, 0}, {0x4002, false, 0x002}, {0x0702, false, 0x702}, {0x8106, false, 0x106}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        controller->Faults().Push(Sim::Fault::Nvme(c.status));
        unsigned int words[18] = {0};
        unsigned int error = 99;
        EXPECT_EQ(SendIOCTL(node.m_fd, NVME_ADMIN_COMMAND_REQUEST, words, error, 10), c.result);
        EXPECT_EQ(error, c.error);
    }
}

namespace {

// An NVMe controller on the platform's clock, and the identify command's
// words for it.
class BusyNodeTest : public DeviceNodeTest
{
protected:
    void SetUp() override
    {
        DeviceNodeTest::SetUp();
        controller = std::make_shared<Sim::NvmeController>();
        controller->clock = [this]() { return platform.MonotonicMilliseconds(); };
        platform.AddNode("/dev/nvme0", std::make_shared<Sim::NvmeNode>(controller));
        words[0] = 0x06;
        *reinterpret_cast<unsigned long long*>(&words[6]) = reinterpret_cast<unsigned long long>(identify);
        words[9] = sizeof identify;
        words[10] = 1;
    }
    void TearDown() override
    {
        controller->clock = nullptr;
        DeviceNodeTest::TearDown();
    }

    bool busy(const std::string& path, NodeState state)
    {
        for (const BusyNodes::Busy& node : BusyNodes::Now())
            if (node.path == path)
                return node.state == state;
        return false;
    }

    std::shared_ptr<Sim::NvmeController> controller;
    unsigned char identify[4096];
    unsigned int words[16] = {0};
};

} // namespace

// A node another program holds answers at once; it is noted busy (held)
// until an open of it goes through, and nothing waits.
TEST_F(BusyNodeTest, AHeldNodeIsNotedHeldUntilItOpens)
{
    sg->heldExclusively = true;
    const std::uint64_t before = BusyNodes::Sequence();
    {
        OpenDeviceNode node(std::string("/dev/sg3"), true);
        EXPECT_FALSE(node.isOpen());
        EXPECT_EQ(node.m_state, NODE_HELD);
        EXPECT_EQ(node.m_lastError, static_cast<unsigned int>(EBUSY));
    }
    EXPECT_GT(BusyNodes::Sequence(), before);
    EXPECT_TRUE(busy("/dev/sg3", NODE_HELD));
    EXPECT_EQ(BusyNodes::StateOf("/dev/sg3"), NODE_HELD);
    EXPECT_EQ(OpenDeviceNode::Probe("/dev/sg3"), NODE_HELD);
    EXPECT_TRUE(platform.Sleeps().empty());
    sg->heldExclusively = false;
    OpenDeviceNode node(std::string("/dev/sg3"), true);
    EXPECT_EQ(node.m_state, NODE_OPENED);
    EXPECT_FALSE(busy("/dev/sg3", NODE_HELD));
}

// The kernel refuses an NVMe controller's node while it resets: the open
// is tried again every 50 ms on the platform's clock. A reset that ends
// within the wait is waited out; one that does not leaves the node
// resetting after 10 s, and the opens after it (the rest of the look) do
// not wait again until the node opens. Any other refusal is no reset.
TEST_F(BusyNodeTest, AResettingControllerIsWaitedForBoundedOnce)
{
    controller->StartReset(1200);
    {
        OpenDeviceNode node(std::string("/dev/nvme0"), false);
        EXPECT_TRUE(node.isOpen());
        EXPECT_EQ(node.m_state, NODE_OPENED);
    }
    EXPECT_EQ(platform.SleepTotal().milliseconds, 1200u);
    for (unsigned int pause : platform.Sleeps())
        EXPECT_EQ(pause, BusyNodes::kResetPollMilliseconds);
    EXPECT_EQ(BusyNodes::StateOf("/dev/nvme0"), NODE_OPENED);

    platform.ClearSleeps();
    controller->HoldInReset(true);
    {
        OpenDeviceNode node(std::string("/dev/nvme0"), false);
        EXPECT_FALSE(node.isOpen());
        EXPECT_EQ(node.m_state, NODE_RESETTING);
        EXPECT_EQ(node.m_lastError, static_cast<unsigned int>(EWOULDBLOCK));
    }
    EXPECT_EQ(platform.SleepTotal().milliseconds, BusyNodes::kResetWaitMilliseconds);
    EXPECT_TRUE(busy("/dev/nvme0", NODE_RESETTING));
    EXPECT_EQ(OpenDeviceNode::Probe("/dev/nvme0"), NODE_RESETTING);
    unsigned short status = 0;
    NVMECommandHandler handler;
    {
        OpenDeviceNode node(std::string("/dev/nvme0"), false);
        EXPECT_FALSE(handler.SendNVMECommand(node, Interface::SysMod::Command::TRANSFER_FROM_DEVICE, words, 0,
                                             identify, sizeof identify, 10, status));
        EXPECT_EQ(handler.m_lastError, static_cast<unsigned int>(EWOULDBLOCK));
    }
    EXPECT_EQ(platform.SleepTotal().milliseconds, BusyNodes::kResetWaitMilliseconds);

    controller->HoldInReset(false);
    EXPECT_EQ(OpenDeviceNode::Probe("/dev/nvme0"), NODE_OPENED);
    EXPECT_FALSE(busy("/dev/nvme0", NODE_RESETTING));

    // Only an NVMe controller's node is refused for a reset: a namespace's
    // block node opens whatever the controller's state.
    for (const char* path : {"/dev/nvme0", "/dev/nvme12"})
        EXPECT_TRUE(BusyNodes::RefusedWhileResetting(path)) << path;
    for (const char* path : {"/dev/nvme0n1", "/dev/nvme", "/dev/nvme-fabrics", "/dev/sg3", "/dev/mpt2ctl"})
        EXPECT_FALSE(BusyNodes::RefusedWhileResetting(path)) << path;
}

// A command that meets a reset after its node opened is turned back by the
// driver with Host Path Error (it never reached the controller): it is sent
// again within the wait for a reset, and once the wait is over the node is
// noted resetting.
TEST_F(BusyNodeTest, ACommandThatMeetsAResetIsSentAgain)
{
    NVMECommandHandler handler;
    unsigned short status = 0xFFFF;
    {
        OpenDeviceNode node(std::string("/dev/nvme0"), false);
        ASSERT_TRUE(node.isOpen());
        controller->StartReset(400);
        const std::size_t logged = controller->Log().size();
        EXPECT_TRUE(handler.SendNVMECommand(node, Interface::SysMod::Command::TRANSFER_FROM_DEVICE, words, 0, identify,
                                            sizeof identify, 10, status));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(controller->Log().size(), logged + 1);
        EXPECT_EQ(platform.SleepTotal().milliseconds, 400u);
    }
    {
        OpenDeviceNode node(std::string("/dev/nvme0"), false);
        ASSERT_TRUE(node.isOpen());
        controller->HoldInReset(true);
        EXPECT_FALSE(handler.SendNVMECommand(node, Interface::SysMod::Command::TRANSFER_FROM_DEVICE, words, 0,
                                             identify, sizeof identify, 10, status));
        EXPECT_EQ(status, 0x370);
        EXPECT_TRUE(busy("/dev/nvme0", NODE_RESETTING));
    }
    controller->HoldInReset(false);
    EXPECT_EQ(OpenDeviceNode::Probe("/dev/nvme0"), NODE_OPENED);
}

// A watch notes busy nodes on its looking thread while the client reads
// them on its own.
TEST_F(BusyNodeTest, BusyNodesAreNotedAndReadFromTwoThreads)
{
    std::atomic<bool> done(false);
    std::thread looking([&]() {
        for (int i = 0; i < 2000; ++i) {
            sg->heldExclusively = (i % 2) == 0;
            OpenDeviceNode node(std::string("/dev/sg3"), true);
        }
        done = true;
    });
    while (!done) {
        const std::uint64_t sequence = BusyNodes::Sequence();
        for (const BusyNodes::Busy& busy : BusyNodes::Now())
            EXPECT_EQ(busy.path, "/dev/sg3");
        EXPECT_GE(BusyNodes::Sequence(), sequence);
        BusyNodes::StateOf("/dev/sg3");
    }
    looking.join();
    EXPECT_EQ(BusyNodes::StateOf("/dev/sg3"), NODE_OPENED);
}

namespace {

std::vector<std::string> g_said;
void Say(const std::string& words) { g_said.push_back(words); }

} // namespace

// A reset announced to last longer (a firmware activation) is waited for up
// to its own limit, not the usual one, and said once when the wait begins;
// past its limit the node is resetting. Each reset met is counted once,
// however many refusals it takes.
TEST_F(BusyNodeTest, AnAnnouncedResetIsWaitedForUpToItsOwnLimit)
{
    g_said.clear();
    BusyNodes::SetWaitListener(&Say);
    EXPECT_EQ(BusyNodes::ResetsMet("/dev/nvme0"), 0u);
    const struct {
        unsigned long long reset, limit;
        bool opened;
    } cases[] = {{25000, 30000, true}, {40000, 30000, false}};
    for (const auto& c : cases) {
        platform.ClearSleeps();
        const std::uint64_t resets = BusyNodes::ResetsMet("/dev/nvme0");
        BusyNodes::ExpectReset("/dev/nvme0", c.limit, "waiting");
        controller->StartReset(c.reset);
        OpenDeviceNode node(std::string("/dev/nvme0"), false);
        EXPECT_EQ(node.isOpen(), c.opened) << c.reset;
        EXPECT_EQ(platform.SleepTotal().milliseconds, c.opened ? c.reset : c.limit) << c.reset;
        EXPECT_EQ(BusyNodes::ResetsMet("/dev/nvme0"), resets + 1) << c.reset;
        controller->HoldInReset(false);
    }
    EXPECT_EQ(g_said, (std::vector<std::string>{"waiting", "waiting"}));
    BusyNodes::SetWaitListener(nullptr);
}

// A simulated platform over a folder of its own (its /sys), installed,
// with one NVMe controller at /dev/nvme0 on the platform's clock; all of it
// taken down at the end.
struct NvmeFolder {
    static std::string madeFolder()
    {
        char folder[] = "/tmp/vorn-nvme-XXXXXX";
        if (!mkdtemp(folder))
            throw std::runtime_error("no folder for the simulated platform");
        return folder;
    }
    NvmeFolder() : root(madeFolder()), platform(root.c_str()), controller(std::make_shared<Sim::NvmeController>())
    {
        platform.Install();
        controller->clock = [this]() { return platform.MonotonicMilliseconds(); };
        platform.AddNode("/dev/nvme0", std::make_shared<Sim::NvmeNode>(controller));
    }
    ~NvmeFolder()
    {
        controller->clock = nullptr;
        platform.Uninstall();
        std::filesystem::remove_all(root);
    }
    const std::string root;
    Sim::SimPlatform platform;
    const std::shared_ptr<Sim::NvmeController> controller;
};

// Where the open is refused, the controller's state in sysfs tells a reset
// in progress from a controller the kernel gave up on: a dead (or
// departing) one is not waited for, and neither is a command that meets it.
TEST(DeadController, ARefusedControllerIsDeadOrResettingByItsStateInSysfs)
{
    NvmeFolder machine;
    Sim::SimPlatform& platform = machine.platform;
    const std::shared_ptr<Sim::NvmeController>& controller = machine.controller;
    const std::string state = machine.root + "/sys/class/nvme/nvme0";
    ASSERT_EQ(system(("mkdir -p '" + state + "'").c_str()), 0);
    const struct {
        const char* word;
        NodeState state;
    } cases[] = {{"dead", NODE_DEAD},           {"deleting", NODE_DEAD},          {"deleting (no IO)", NODE_DEAD},
                 {"resetting", NODE_RESETTING}, {"connecting", NODE_RESETTING}, {"new", NODE_RESETTING},
                 {nullptr, NODE_RESETTING}};
    for (const auto& c : cases) {
        const std::string word = c.word ? c.word : "(no state)";
        std::remove((state + "/state").c_str());
        if (c.word)
            std::ofstream(state + "/state") << c.word << "\n";
        EXPECT_EQ(BusyNodes::NotLiveState("/dev/nvme0"), c.state) << word;
        if (c.state != NODE_DEAD)
            continue;
        platform.ClearSleeps();
        OpenDeviceNode opener(std::string("/dev/nvme0"), false);
        ASSERT_TRUE(opener.isOpen());
        controller->SetDead(true);
        OpenDeviceNode refused(std::string("/dev/nvme0"), false);
        EXPECT_EQ(refused.m_state, NODE_DEAD) << word;
        unsigned int words[16] = {0x06};
        unsigned short status = 0;
        NVMECommandHandler handler;
        EXPECT_FALSE(handler.SendNVMECommand(opener, Interface::SysMod::Command::TRANSFER_NONE, words, 0, nullptr, 0,
                                             10, status));
        EXPECT_EQ(status, 0x370) << word;
        EXPECT_EQ(platform.SleepTotal().milliseconds, 0u) << word;
        EXPECT_EQ(BusyNodes::StateOf("/dev/nvme0"), NODE_DEAD) << word;
        controller->SetDead(false);
    }
}

// A namespace's block node opens whatever its controller's state, so only
// its commands meet the controller's reset: the controller whose reset it
// meets is the one its device in sysfs is (for a subsystem of several
// controllers, the lowest-numbered one). A command through it that meets
// the reset is waited for and counted as the controller's; past the wait
// the namespace's node is resetting, and it is in its controller's state
// while the controller's node is noted (a drive read through the
// controller's node that met its reset is not gone); both settle once the
// controller answers.
TEST(NamespaceReset, ANamespaceNodeMeetsItsControllersReset)
{
    NvmeFolder machine;
    Sim::SimPlatform& platform = machine.platform;
    const std::shared_ptr<Sim::NvmeController>& controller = machine.controller;
    auto ns = std::make_shared<Sim::BlockNode>(nullptr, Sim::BlockNode::Geometry());
    ns->SetNvmeController(controller);
    platform.AddNode("/dev/nvme0n1", ns, S_IFBLK | 0600);
    const std::string& root = machine.root;
    const std::string script =
        "set -e; cd '" + root + "'; mkdir -p sys/class/block sys/devices/pci0/nvme/nvme0/nvme0n1 "
        "sys/devices/virtual/nvme-subsystem/nvme-subsys1/nvme1n1 sys/devices/pci1/nvme/nvme3 sys/devices/pci2/nvme/nvme2; "
        "ln -s ../../nvme0 sys/devices/pci0/nvme/nvme0/nvme0n1/device; "
        "ln -s ../../devices/pci0/nvme/nvme0/nvme0n1 sys/class/block/nvme0n1; "
        "ln -s .. sys/devices/virtual/nvme-subsystem/nvme-subsys1/nvme1n1/device; "
        "ln -s ../../../pci1/nvme/nvme3 sys/devices/virtual/nvme-subsystem/nvme-subsys1/nvme3; "
        "ln -s ../../../pci2/nvme/nvme2 sys/devices/virtual/nvme-subsystem/nvme-subsys1/nvme2; "
        "ln -s ../../devices/virtual/nvme-subsystem/nvme-subsys1/nvme1n1 sys/class/block/nvme1n1";
    ASSERT_EQ(system(script.c_str()), 0);
    const struct {
        const char* path;
        const char* controller;
    } cases[] = {{"/dev/nvme0", "/dev/nvme0"}, {"/dev/nvme0n1", "/dev/nvme0"}, {"/dev/nvme1n1", "/dev/nvme2"},
                 {"/dev/nvme5n1", ""},         {"/dev/nvme0n1p1", ""},       {"/dev/sda", ""},
                 {"/dev/nvme0c0n1", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(BusyNodes::ResetNodeOf(c.path), c.controller) << c.path;
    // The subsystem's controller the kernel is taking away answers for its
    // namespace no more: the next one does, as for the namespace's listing.
    {
        std::ofstream(root + "/sys/devices/pci2/nvme/nvme2/state") << "deleting\n";
        std::ofstream(root + "/sys/devices/pci1/nvme/nvme3/state") << "live\n";
        EXPECT_EQ(BusyNodes::ResetNodeOf("/dev/nvme1n1"), "/dev/nvme3");
        ASSERT_EQ(system(("rm '" + root + "/sys/devices/pci2/nvme/nvme2/state' '" + root +
                          "/sys/devices/pci1/nvme/nvme3/state'").c_str()),
                  0);
    }

    unsigned char identify[4096];
    unsigned int words[16] = {0x06};
    *reinterpret_cast<unsigned long long*>(&words[6]) = reinterpret_cast<unsigned long long>(identify);
    words[9] = sizeof identify;
    words[10] = 1;
    unsigned short status = 0;
    NVMECommandHandler handler;
    const std::uint64_t resets = BusyNodes::ResetsMet("/dev/nvme0");
    {
        OpenDeviceNode node(std::string("/dev/nvme0n1"), false);
        ASSERT_TRUE(node.isOpen());
        controller->HoldInReset(true);
        EXPECT_FALSE(handler.SendNVMECommand(node, Interface::SysMod::Command::TRANSFER_FROM_DEVICE, words, 0,
                                             identify, sizeof identify, 10, status));
        EXPECT_EQ(status, 0x370);
    }
    EXPECT_EQ(platform.SleepTotal().milliseconds, BusyNodes::kResetWaitMilliseconds);
    EXPECT_EQ(BusyNodes::ResetsMet("/dev/nvme0"), resets + 1);
    EXPECT_EQ(BusyNodes::ResetsMet("/dev/nvme0n1"), resets + 1);
    EXPECT_EQ(BusyNodes::StateOf("/dev/nvme0n1"), NODE_RESETTING);

    // The controller's node refused while the namespace's opens: the
    // namespace is in the controller's state.
    {
        OpenDeviceNode opened(std::string("/dev/nvme0n1"), false);
        EXPECT_TRUE(opened.isOpen());
    }
    EXPECT_EQ(OpenDeviceNode::Probe("/dev/nvme0"), NODE_RESETTING);
    EXPECT_EQ(BusyNodes::StateOf("/dev/nvme0n1"), NODE_RESETTING);
    EXPECT_EQ(BusyNodes::StateOf("/dev/nvme1n1"), NODE_OPENED);

    controller->HoldInReset(false);
    platform.ClearSleeps();
    {
        OpenDeviceNode node(std::string("/dev/nvme0n1"), false);
        EXPECT_TRUE(handler.SendNVMECommand(node, Interface::SysMod::Command::TRANSFER_FROM_DEVICE, words, 0,
                                            identify, sizeof identify, 10, status));
    }
    EXPECT_EQ(BusyNodes::StateOf("/dev/nvme0n1"), NODE_OPENED);
    EXPECT_EQ(BusyNodes::StateOf("/dev/nvme0"), NODE_OPENED);
    EXPECT_EQ(platform.SleepTotal().milliseconds, 0u);
}
