// NVMe commands through the mix-in and the gateway to the rack server's
// NVMe drive.
#include "commandtestsupport.h"
#include "nvmecommand.h"
#include "simfirmwareimage.h"
#include "transportmixins.h"

#include <cerrno>

namespace {

// Forwards to the drive, with a hook before each send.
class HookedDevice : public NVMEDevice
{
public:
    HookedDevice(const std::string& handle, std::function<void(int)> hook) : m_inner(handle), m_hook(hook) {}
    bool sendNVMECommand(NVMECommand& command) const override
    {
        // The count goes up before the hook runs, so the hook gets 1 for the first send, and
        // whatever it does to the drive is in place when the inner device sends.
        m_hook(++m_sends);
        return m_inner.sendNVMECommand(command);
    }
    std::uint64_t resetsMet() const override { return m_inner.resetsMet(); }

private:
    ConcreteNVMEDevice m_inner;
    std::function<void(int)> m_hook;
    // Mutable because the send is const. It runs on for the life of the device, across restarts of
    // a download, so each scenario needs a new device to count from 1.
    mutable int m_sends = 0;
};

class NvmeCommandTest : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        RackServerTest::SetUp();
        // ASSERT leaves SetUp at once, so an empty list does not reach nvmeHandles[0] below.
        ASSERT_EQ(nvmeHandles.size(), 1u);
        drive = machine->Nvme("nvme0");
        ASSERT_TRUE(drive);
        device.reset(new ConcreteNVMEDevice(nvmeHandles[0]));
    }
    // Reads a field of the record at that position in the drive's log, cut to 32 bits. Positions
    // start again at 0 after Log().clear().
    std::uint32_t Value(std::size_t index, const char* name) const
    {
        return static_cast<std::uint32_t>(drive->Log()[index].Value(name));
    }
    std::shared_ptr<Sim::NvmeController> drive;
    std::unique_ptr<ConcreteNVMEDevice> device;
};

std::string Text(const unsigned char* bytes, std::size_t length)
{
    std::string text(reinterpret_cast<const char*>(bytes), length);
    // Identify strings are padded with spaces at the end; a field of nothing but spaces becomes
    // empty.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

TEST_F(NvmeCommandTest, IdentifyControllerNamespaceAndSmartLog)
{
    NVMEIdentifyController controllerData;
    ASSERT_TRUE(controllerData(*device));
    EXPECT_EQ(Text(controllerData.Buffer() + 4, 20), "NVME0000001");
    EXPECT_EQ(Text(controllerData.Buffer() + 64, 8), "1.2.3");

    NVMEIdentifyNamespace namespaceData;
    ASSERT_TRUE(namespaceData(*device));
    std::uint64_t size = 0;
    // The block count is little-endian in bytes 0 to 7, so the loop starts at the highest byte and
    // shifts the lower ones in behind it.
    for (int i = 7; i >= 0; --i)
        size = (size << 8) | namespaceData.Buffer()[i];
    EXPECT_EQ(size, drive->namespaceBlocks);

    drive->health.temperatureKelvin = 321;
    drive->health.powerOnHours = 777;
    NVMEGetSmartLog smart;
    ASSERT_TRUE(smart(*device));
    // Both counters come low byte first: 321 is 0x0141, so bytes 0x41 and 0x01; 777 is 0x0309, so
    // bytes 0x09 and 0x03.
    EXPECT_EQ(smart.result()->compositeTemperature[0] | (smart.result()->compositeTemperature[1] << 8), 321);
    EXPECT_EQ(smart.result()->powerOnHours[0] | (smart.result()->powerOnHours[1] << 8), 777);

    ASSERT_EQ(drive->Log().size(), 3u);
    EXPECT_EQ(Value(0, "cdw10"), 1u);
    EXPECT_EQ(Value(0, "nsid"), 0u);
    EXPECT_EQ(Value(1, "cdw10"), 0u);
    EXPECT_EQ(Value(1, "nsid"), 1u);
    // The low byte is the log page, 02h. The upper half is the number of dwords less one: 0x7F + 1
    // = 128 dwords, which are the 512 bytes of data_len.
    EXPECT_EQ(Value(2, "cdw10"), 0x007F0002u);
    EXPECT_EQ(Value(2, "nsid"), 0xFFFFFFFFu);
    EXPECT_EQ(Value(2, "data_len"), 512u);
}

TEST_F(NvmeCommandTest, IdentifyThatFailsKeepsItsFillAndReportsOneStatus)
{
    drive->Faults().Push(Sim::Fault::Errno(EIO));
    NVMEIdentifyController lost;
    EXPECT_FALSE(lost(*device));
    // ASSERT stops at the first changed byte instead of reporting up to 4096 of them.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(lost.Buffer()[i], 0x55) << i;

    drive->Faults().Push(Sim::Fault::Nvme(0x4002));
    NVMEIdentifyNamespace refused;
    EXPECT_FALSE(refused(*device));
    EXPECT_EQ(refused.wCommandStatus(), refused.wProtocolStatus());
    EXPECT_FALSE(refused.hasStatusDescription());
}

TEST_F(NvmeCommandTest, DownloadGoesInChunksByOffsetAndTheModelKeepsTheImage)
{
    std::vector<unsigned char> image(10000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned char>(i * 7);
    // Length and chunk size are in dwords: 2500 dwords are the 10000 bytes of the image, and 1024
    // dwords make a chunk of 4096 bytes.
    NVMEFirmwareDownload download(image.data(), 2500, 1024);
    EXPECT_TRUE(download(*device));
    ASSERT_EQ(drive->Log().size(), 3u);
    // Each row is the chunk's dwords less one, its offset in dwords and its length in bytes. The
    // last chunk holds 2500 - 2048 = 452 dwords: 0x1C4 less one is 0x1C3, and 452 * 4 = 1808.
    const std::uint32_t expected[3][3] = {{0x3FF, 0, 4096}, {0x3FF, 0x400, 4096}, {0x1C3, 0x800, 1808}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Value(i, "opcode"), 0x11u);
        EXPECT_EQ(Value(i, "cdw10"), expected[i][0]);
        EXPECT_EQ(Value(i, "cdw11"), expected[i][1]);
        EXPECT_EQ(Value(i, "data_len"), expected[i][2]);
    }
    EXPECT_EQ(drive->DownloadedImage(), std::vector<std::uint8_t>(image.begin(), image.end()));

    drive->Log().clear();
    NVMEFirmwareDownload nothing(image.data(), 0, 1024);
    EXPECT_TRUE(nothing(*device));
    NVMEFirmwareDownload noChunk(image.data(), 16, 0);
    EXPECT_FALSE(noChunk(*device));
    EXPECT_EQ(noChunk.i32LowLevelStatus(), EINVAL);
    NVMEFirmwareDownload exact(image.data(), 1025, 1024);
    EXPECT_TRUE(exact(*device));
    // Both sends belong to the 1025-dword download: an empty download succeeds and a zero chunk
    // size fails with EINVAL, neither sending anything. The second chunk is a single dword, so its
    // count less one is 0.
    ASSERT_EQ(drive->Log().size(), 2u);
    EXPECT_EQ(Value(1, "cdw10"), 0u);
    EXPECT_EQ(Value(1, "cdw11"), 0x400u);
}

TEST_F(NvmeCommandTest, FailedSecondChunkSendsNoThird)
{
    std::vector<unsigned char> image(10000, 0xA5);
    HookedDevice failing(nvmeHandles[0], [this](int send) {
        // Queued just before the second send, the fault passes the first chunk by. The refused
        // send is logged too, so a third chunk would show as a third record.
        if (send == 2)
            drive->Faults().Push(Sim::Fault::Nvme(0x4001));
    });
    NVMEFirmwareDownload download(image.data(), 2500, 1024);
    EXPECT_FALSE(download(failing));
    EXPECT_EQ(drive->Log().size(), 2u);
    // A generic status is the device's answer, never an errno.
    EXPECT_EQ(download.i32LowLevelStatus(), 0);
    // The command status leaves out bit 14 of the injected 0x4001.
    EXPECT_EQ(download.wCommandStatus(), 0x001);
}

// The controller discards the pieces of a download at a reset: a reset met
// by a piece after the first starts the download again from offset 0,
// once; a reset met by the first piece loses nothing; a second reset
// stops the download, failed and said so.
TEST_F(NvmeCommandTest, ADownloadMetByAResetStartsAgainOnce)
{
    std::vector<unsigned char> image(10000, 0xA5);
    // Send numbers run on through a restart. With {3, 5}, send 3 at offset 0x800 meets the first
    // reset, send 4 starts again at 0, and send 5 at 0x400 meets the second reset and ends the
    // download. The piece that meets a reset is logged as well.
    const struct {
        std::vector<int> resetAt;   // the sends a 300 ms reset comes before
        std::vector<std::uint32_t> offsets;
        bool done;
    } cases[] = {
        {{}, {0, 0x400, 0x800}, true},
        {{1}, {0, 0x400, 0x800}, true},
        {{2}, {0, 0x400, 0, 0x400, 0x800}, true},
        {{3, 5}, {0, 0x400, 0x800, 0, 0x400}, false},
    };
    for (const auto& c : cases) {
        drive->Log().clear();
        HookedDevice resetting(nvmeHandles[0], [this, &c](int send) {
            for (int at : c.resetAt)
                if (send == at)
                    drive->StartReset(300);
        });
        NVMEFirmwareDownload download(image.data(), 2500, 1024);
        EXPECT_EQ(download(resetting), c.done);
        // A download that recovered by starting again must not report the loss; the flag is
        // expected just for the one that gave up.
        EXPECT_EQ(download.DiscardedByReset(), !c.done);
        std::vector<std::uint32_t> offsets;
        for (std::size_t i = 0; i < drive->Log().size(); ++i)
            offsets.push_back(Value(i, "cdw11"));
        EXPECT_EQ(offsets, c.offsets);
        if (c.done) {
            EXPECT_EQ(drive->DownloadedImage(), std::vector<std::uint8_t>(image.begin(), image.end()));
        }
    }
}

TEST_F(NvmeCommandTest, CommitFieldsTimeOutAndRefusals)
{
    NVMEFirmwareCommit commit(NVMEFirmwareCommit::REPLACE_ACTIVATE_ON_RESET, 2, 60);
    commit.SetTimeout(5);
    std::vector<unsigned char> image = Sim::FirmwareImage(Sim::ImageKind::NVME, "2.0.0", 4096);
    NVMEFirmwareDownload download(image.data(), 1024, 1024);
    ASSERT_TRUE(download(*device));
    EXPECT_TRUE(commit(*device));
    // The slot is in bits 0 to 2 and the action in bits 3 to 5: slot 2 with action 1 gives 2 + 8 =
    // 0x0A. Record 0 is the download, sent as one chunk.
    EXPECT_EQ(Value(1, "cdw10"), 0x0Au);
    // The constructor's 60 stands; the later SetTimeout(5) does not shorten a commit.
    EXPECT_EQ(commit.Request()->timeout, 60u);
    // This action takes effect at a reset, so the old revision must still be running until Reset()
    // below.
    EXPECT_EQ(drive->firmware, "1.2.3");
    drive->Reset();
    EXPECT_EQ(drive->firmware, "2.0.0");

    struct Refused
    {
        NVMEFirmwareCommit::EnFirmwareCommitAction action;
        unsigned char slot;
    } refusals[] = {{NVMEFirmwareCommit::ACTIVATE_WITHOUT_RESET, 9},
                    {NVMEFirmwareCommit::ACTIVATE, 1},
                    {NVMEFirmwareCommit::REPLACE_ACTIVATE, 1}};
    // The refusals must come before anything is sent, so the log may not grow. Slot 9 does not fit
    // the three-bit slot field.
    const std::size_t before = drive->Log().size();
    for (const Refused& r : refusals) {
        NVMEFirmwareCommit refused(r.action, r.slot, 60);
        // The cast prints the slot as a number; an unsigned char would be written as a character.
        EXPECT_FALSE(refused(*device)) << r.action << "/" << int(r.slot);
        EXPECT_EQ(refused.i32LowLevelStatus(), EINVAL);
    }
    EXPECT_EQ(drive->Log().size(), before);
}

TEST_F(NvmeCommandTest, CommitRulesOfTheDrive)
{
    // No image downloaded: invalid firmware image.
    NVMEFirmwareCommit empty(NVMEFirmwareCommit::REPLACE_NO_ACTIVATE, 3, 60);
    // This has to run before the download below, while the drive still holds no image.
    EXPECT_FALSE(empty(*device));
    EXPECT_EQ(empty.wCommandStatus(), 0x0107);
    // Slot 0 is not one the drive takes.
    NVMEFirmwareCommit slotZero(NVMEFirmwareCommit::ACTIVATE_WITHOUT_RESET, 0, 60);
    // Unlike slot 9 above, slot 0 goes out to the drive, and the refusal is read from the drive's
    // own status.
    EXPECT_FALSE(slotZero(*device));
    EXPECT_EQ(slotZero.wCommandStatus(), 0x0106);

    std::vector<unsigned char> image = Sim::FirmwareImage(Sim::ImageKind::NVME, "3.1", 512);
    NVMEFirmwareDownload download(image.data(), 128, 1024);
    ASSERT_TRUE(download(*device));
    // This action needs no reset: the identify that follows must already show the new revision.
    NVMEFirmwareCommit now(NVMEFirmwareCommit::ACTIVATE_WITHOUT_RESET, 4, 60);
    EXPECT_TRUE(now(*device));
    NVMEIdentifyController identify;
    ASSERT_TRUE(identify(*device));
    EXPECT_EQ(Text(identify.Buffer() + 64, 8), "3.1");
    EXPECT_EQ(drive->SlotImage(4), std::vector<std::uint8_t>(image.begin(), image.end()));
}

} // namespace
