// What a benchmark reads of the simulated machine: the platform's count of
// ioctls and of the time spent inside device nodes, every model's command
// log by kind, and a drive taking a large image in many pieces.
#include "platform.h"
#include "simfirmwareimage.h"
#include "simmachine.h"
#include "simplatform.h"
#include "simscsidisk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Answers request 1 and fails every other with EIO; notes whether it ran
// inside the platform's node call.
class WitnessNode : public Sim::DeviceNode
{
public:
    bool sawInside = false;

protected:
    int Handle(unsigned long request, void*) override
    {
        sawInside = Sim::SimPlatform::InsideNode() && Sim::SimPlatform::InsideRequest();
        return request == 1 ? 0 : Fail(EIO);
    }
};

} // namespace

TEST(SimCounters, PlatformCountsIoctlsAndTimesOnlyNodeCalls)
{
    Sim::SimPlatform platform;
    auto node = std::make_shared<WitnessNode>();
    platform.AddNode("/dev/witness", node);
    platform.Install();
    Core::SysMod::Platform& os = Core::SysMod::GetPlatform();
    const int fd = os.Open("/dev/witness", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    EXPECT_FALSE(Sim::SimPlatform::InsideNode());
    EXPECT_EQ(os.Ioctl(fd, 1, nullptr), 0);
    EXPECT_TRUE(node->sawInside);
    EXPECT_FALSE(Sim::SimPlatform::InsideNode());
    // A failed call keeps the node's errno past the clock reads.
    errno = 0;
    EXPECT_EQ(os.Ioctl(fd, 2, nullptr), -1);
    EXPECT_EQ(errno, EIO);
    // An unknown descriptor is an ioctl the system issued too.
    EXPECT_EQ(os.Ioctl(4242, 1, nullptr), -1);
    EXPECT_EQ(errno, EBADF);

    Sim::SimPlatform::NodeCallTotals totals = platform.NodeCalls();
    EXPECT_EQ(totals.ioctls, 3u);
    EXPECT_GT(totals.wallNanoseconds, 0u);
    platform.ResetNodeCalls();
    totals = platform.NodeCalls();
    EXPECT_EQ(totals.ioctls, 0u);
    EXPECT_EQ(totals.cpuNanoseconds, 0u);
    EXPECT_EQ(totals.wallNanoseconds, 0u);
    os.Close(fd);
    platform.Uninstall();
}

TEST(SimCounters, ModelLogsListEveryModelOnceByKindAndClearEmptiesThem)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::Named("rack-server", &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();

    const std::vector<Sim::Machine::ModelLog> logs = machine->ModelLogs();
    std::set<std::string> kinds;
    std::set<const Sim::CommandLog*> seen;
    for (const Sim::Machine::ModelLog& model : logs) {
        kinds.insert(model.kind);
        EXPECT_TRUE(seen.insert(model.log).second) << model.kind << " " << model.id << " is listed twice";
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"array controller", "SCSI disk", "enclosure processor", "tape drive",
                                            "expander", "CSMI adapter", "aacraid", "NVMe"}));

    // One admin command: in the NVMe model's log and the node's, one ioctl.
    Core::SysMod::Platform& os = Core::SysMod::GetPlatform();
    const int fd = os.Open("/dev/nvme0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> identify(4096);
    struct nvme_admin_cmd command;
    std::memset(&command, 0, sizeof command);
    command.opcode = 0x06;
    command.cdw10 = 1;
    command.addr = reinterpret_cast<std::uintptr_t>(identify.data());
    command.data_len = static_cast<std::uint32_t>(identify.size());
    EXPECT_EQ(os.Ioctl(fd, NVME_IOCTL_ADMIN_CMD, &command), 0);
    os.Close(fd);
    EXPECT_EQ(machine->Platform().NodeCalls().ioctls, 1u);
    std::size_t logged = 0;
    for (const Sim::Machine::ModelLog& model : machine->ModelLogs()) {
        logged += model.log->size();
        if (!model.log->empty()) {
            EXPECT_EQ(model.kind, "NVMe");
        }
    }
    EXPECT_EQ(logged, 1u);
    EXPECT_EQ(machine->Node("/dev/nvme0")->Log().size(), 1u);

    machine->ClearLogs();
    for (const Sim::Machine::ModelLog& model : machine->ModelLogs())
        EXPECT_TRUE(model.log->empty()) << model.kind << " " << model.id;
    EXPECT_TRUE(machine->Node("/dev/nvme0")->Log().empty());
    machine->Uninstall();
}

namespace {

Sim::ScsiReply WriteBuffer(Sim::ScsiDisk& disk, std::uint32_t offset, const std::vector<std::uint8_t>& data)
{
    Sim::ScsiCommand command;
    command.cdb = {0x3B, 0x07, 0x00,
                   static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 8),
                   static_cast<std::uint8_t>(offset),
                   static_cast<std::uint8_t>(data.size() >> 16), static_cast<std::uint8_t>(data.size() >> 8),
                   static_cast<std::uint8_t>(data.size()), 0x00};
    command.direction = Sim::ScsiCommand::OUT;
    command.dataOut = data;
    return disk.Submit(command, Sim::CommandRecord());
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& image, std::size_t from, std::size_t to)
{
    return std::vector<std::uint8_t>(image.begin() + from, image.begin() + to);
}

} // namespace

// The header may straddle pieces and pieces may come in any order: the
// image activates when, and only when, the pieces join up to its length.
TEST(SimCounters, DiskActivatesAnImageOfManyPiecesOnlyOnceWhole)
{
    const std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("3.00", 100000);
    Sim::ScsiDisk disk;
    // Offset 0 starts anew, so it comes first; the length field (bytes
    // 16-19) lies across the first two pieces.
    EXPECT_EQ(WriteBuffer(disk, 0, Slice(image, 0, 18)).status, 0x00);
    EXPECT_EQ(WriteBuffer(disk, 50000, Slice(image, 50000, 100000)).status, 0x00);
    EXPECT_EQ(disk.FirmwareState().activations, 0u);
    EXPECT_EQ(WriteBuffer(disk, 18, Slice(image, 18, 30000)).status, 0x00);
    // A gap (30000 to 40000) keeps it waiting.
    EXPECT_EQ(WriteBuffer(disk, 40000, Slice(image, 40000, 50000)).status, 0x00);
    EXPECT_EQ(disk.FirmwareState().activations, 0u);
    EXPECT_EQ(disk.GetIdentity().revision, "1.00");
    EXPECT_EQ(WriteBuffer(disk, 30000, Slice(image, 30000, 40000)).status, 0x00);
    EXPECT_EQ(disk.FirmwareState().activations, 1u);
    EXPECT_EQ(disk.GetIdentity().revision, "3.00");

    // Pieces reaching past the length the header gives never make an image.
    Sim::ScsiDisk other;
    std::vector<std::uint8_t> longer = image;
    longer.resize(image.size() + 512, 0);
    EXPECT_EQ(WriteBuffer(other, 0, Slice(longer, 0, 60000)).status, 0x00);
    EXPECT_EQ(WriteBuffer(other, 60000, Slice(longer, 60000, longer.size())).status, 0x00);
    EXPECT_EQ(other.FirmwareState().activations, 0u);
    EXPECT_EQ(other.GetIdentity().revision, "1.00");
}

// Many devices answering pass after pass: the logs together stay within one
// budget however many there are, each keeps its newest records in order,
// and a log that stays small keeps everything.
TEST(SimCounters, CommandLogsTogetherStayWithinOneBudget)
{
    const std::size_t heldBefore = Sim::CommandLog::HeldBytes();
    const std::size_t logCount = 300;
    const std::size_t perLog = 300;
    const std::size_t payload = 2048;
    std::size_t recordBytes = 0;
    {
        std::vector<Sim::CommandLog> logs(logCount);
        for (std::size_t pass = 0; pass < perLog; ++pass) {
            for (Sim::CommandLog& log : logs) {
                Sim::CommandRecord record;
                record.route = "SG_IO v3";
                record.dataOut.assign(payload, 0xA5);
                record.values["pass"] = pass;
                recordBytes = Sim::CommandLog::Bytes(record);
                log.push_back(std::move(record));
            }
        }
        std::size_t held = 0;
        for (const Sim::CommandLog& log : logs) {
            held += log.size() * recordBytes;
            ASSERT_GE(log.size(), Sim::CommandLog::kKeepRecords);
            // The newest, in order and without a gap.
            for (std::size_t i = 0; i < log.size(); ++i)
                ASSERT_EQ(log[i].Value("pass"), perLog - log.size() + i);
        }
        EXPECT_LE(held, Sim::CommandLog::kBudgetBytes + logCount * Sim::CommandLog::kKeepRecords * recordBytes);
        EXPECT_LT(held, logCount * perLog * recordBytes / 2);

        // Below the budget nothing is dropped; copies, swaps and clears
        // keep the shared count true.
        for (Sim::CommandLog& log : logs)
            log.clear();
        Sim::CommandLog small;
        for (std::size_t i = 0; i < 1000; ++i) {
            Sim::CommandRecord record;
            record.values["n"] = i;
            small.push_back(record);
        }
        EXPECT_EQ(small.size(), 1000u);
        EXPECT_EQ(small.front().Value("n"), 0u);
        Sim::CommandLog copy = small;
        Sim::CommandLog().swap(small);
        EXPECT_TRUE(small.empty());
        EXPECT_EQ(copy.size(), 1000u);
        EXPECT_EQ(Sim::CommandLog::HeldBytes(), heldBefore);
    }
    EXPECT_EQ(Sim::CommandLog::HeldBytes(), heldBefore);
}

// A process that pauses again and again (the expander walk's pacing, pass
// after pass) keeps the newest pauses only, and the totals of all of them.
TEST(SimCounters, PausesKeepTheNewestAndTotalEveryOne)
{
    Sim::SimPlatform platform;
    const std::size_t pauses = 5 * Sim::SimPlatform::kKeptSleeps + 3;
    for (std::size_t i = 0; i < pauses; ++i)
        platform.SleepMilliseconds(static_cast<unsigned int>(i % 100));
    const std::vector<unsigned int> kept = platform.Sleeps();
    ASSERT_GE(kept.size(), Sim::SimPlatform::kKeptSleeps);
    ASSERT_LT(kept.size(), 2 * Sim::SimPlatform::kKeptSleeps);
    for (std::size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(kept[i], (pauses - kept.size() + i) % 100);
    unsigned long long milliseconds = 0;
    for (std::size_t i = 0; i < pauses; ++i)
        milliseconds += i % 100;
    EXPECT_EQ(platform.SleepTotal().count, pauses);
    EXPECT_EQ(platform.SleepTotal().milliseconds, milliseconds);
    platform.ClearSleeps();
    EXPECT_TRUE(platform.Sleeps().empty());
    EXPECT_EQ(platform.SleepTotal().count, 0u);
}
