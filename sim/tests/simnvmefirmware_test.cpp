// The NVMe model's firmware update: what Identify and the firmware slot
// log report, how commit chooses and activates slots, the statuses of an
// activation that needs a reset, and the emulator's refusal of both
// commands.
#include "simfirmwareimage.h"
#include "simnvmecontroller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <linux/nvme_ioctl.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

class NvmeFirmware : public ::testing::Test
{
protected:
    int Admin(std::uint8_t opcode, std::uint32_t cdw10, std::uint32_t cdw11, Bytes& data)
    {
        struct nvme_admin_cmd command;
        std::memset(&command, 0, sizeof command);
        command.opcode = opcode;
        command.cdw10 = cdw10;
        command.cdw11 = cdw11;
        command.addr = reinterpret_cast<std::uintptr_t>(data.data());
        command.data_len = static_cast<std::uint32_t>(data.size());
        return nvme.Admin(&command);
    }
    int Download(const Bytes& image)
    {
        Bytes data = image;
        return Admin(0x11, static_cast<std::uint32_t>(image.size() / 4 - 1), 0, data);
    }
    int Commit(unsigned int action, unsigned int slot)
    {
        Bytes none;
        return Admin(0x10, (action << 3) | slot, 0, none);
    }
    Bytes Identify()
    {
        Bytes data(4096);
        EXPECT_EQ(Admin(0x06, 1, 0, data), 0);
        return data;
    }
    Bytes SlotLog()
    {
        Bytes data(512);
        EXPECT_EQ(Admin(0x02, (127u << 16) | 0x03, 0, data), 0);
        return data;
    }
    static std::string Revision(const Bytes& log, unsigned int slot)
    {
        std::string text(log.begin() + 8 + 8 * (slot - 1), log.begin() + 16 + 8 * (slot - 1));
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
            text.pop_back();
        return text;
    }
    Sim::NvmeController nvme;
};

TEST_F(NvmeFirmware, IdentifyByte260DescribesTheSlotsAndTheActivation)
{
    struct Case
    {
        unsigned int slots;
        bool readOnly;
        bool withoutReset;
        std::uint8_t frmw;
    } cases[] = {{7, false, true, 0x1E}, {3, true, true, 0x17}, {7, false, false, 0x0E}, {1, false, false, 0x02}};
    for (const Case& c : cases) {
        nvme.slots = c.slots;
        nvme.slot1ReadOnly = c.readOnly;
        nvme.activationWithoutReset = c.withoutReset;
        EXPECT_EQ(Identify()[260], c.frmw) << c.slots << " " << c.readOnly << " " << c.withoutReset;
    }
    nvme.firmwareCommands = false;
    EXPECT_EQ(Identify()[256] & 0x04, 0) << "no firmware commands offered";
}

TEST_F(NvmeFirmware, SlotZeroLetsTheControllerChooseAndTheLogFollows)
{
    nvme.firmware = "1.0";
    // A new image into slot 0: the lowest slot that is not running (2).
    ASSERT_EQ(Download(Sim::FirmwareImage(Sim::ImageKind::NVME, "2.0", 4096)), 0);
    EXPECT_EQ(Commit(1, 0), 0);  // replace, activate at reset
    EXPECT_FALSE(nvme.SlotImage(2).empty());
    Bytes log = SlotLog();
    EXPECT_EQ(log[0], 0x21) << "running slot 1, slot 2 next";
    EXPECT_EQ(Revision(log, 1), "1.0");
    EXPECT_EQ(Revision(log, 2), "2.0");
    EXPECT_EQ(nvme.firmware, "1.0");
    nvme.Reset();
    EXPECT_EQ(nvme.firmware, "2.0");
    EXPECT_EQ(SlotLog()[0], 0x02);

    // Slot 0 activation: the last slot written; a read-only slot 1 is
    // never chosen for a new image.
    nvme.slot1ReadOnly = true;
    ASSERT_EQ(Download(Sim::FirmwareImage(Sim::ImageKind::NVME, "3.0", 4096)), 0);
    EXPECT_EQ(Commit(0, 0), 0);
    EXPECT_EQ(Revision(SlotLog(), 3), "3.0");
    EXPECT_EQ(Commit(3, 0), 0);
    EXPECT_EQ(nvme.firmware, "3.0");
    EXPECT_EQ(nvme.ActiveSlot(), 3u);
    ASSERT_EQ(Download(Sim::FirmwareImage(Sim::ImageKind::NVME, "4.0", 4096)), 0);
    EXPECT_EQ(Commit(0, 1), 0x0106) << "slot 1 is read-only";
}

TEST_F(NvmeFirmware, ActivationThatNeedsAResetAnswersItsStatusAndWaits)
{
    for (int status : {0x010B, 0x0110, 0x0111}) {
        nvme.resetRequired = status;
        ASSERT_EQ(Download(Sim::FirmwareImage(Sim::ImageKind::NVME, "5.0", 4096)), 0);
        EXPECT_EQ(Commit(3, 4), status);
        EXPECT_NE(nvme.firmware, "5.0") << status;
        EXPECT_EQ(nvme.PendingSlot(), 4u);
        nvme.Reset();
        EXPECT_EQ(nvme.firmware, "5.0") << status;
        nvme.firmware = "1.0";
    }
}

TEST_F(NvmeFirmware, WithoutFirmwareCommandsBothAnswerAsTheEmulatorDoes)
{
    nvme.firmwareCommands = false;
    EXPECT_EQ(Download(Sim::FirmwareImage(Sim::ImageKind::NVME, "2.0", 4096)), 0x4001);
    EXPECT_EQ(Commit(1, 2), 0x4001);
    EXPECT_TRUE(nvme.SlotImage(2).empty());
    EXPECT_EQ(nvme.Log().size(), 2u);
}

// The nth command of an opcode fails with the status given and does
// nothing: the failed piece is not kept, so the image has a hole and its
// commit is refused; other opcodes and the commands around it are
// answered as usual.
TEST_F(NvmeFirmware, NthCommandOfAnOpcodeFailsAndKeepsNothing)
{
    nvme.FailNth({0x11, 2, 0x4002});
    const Bytes image = Sim::FirmwareImage(Sim::ImageKind::NVME, "2.0", 3 * 4096);
    for (unsigned int piece = 0; piece < 3; ++piece) {
        Bytes data(image.begin() + piece * 4096, image.begin() + (piece + 1) * 4096);
        EXPECT_EQ(Admin(0x11, 1023, piece * 1024, data), piece == 1 ? 0x4002 : 0) << piece;
    }
    const Bytes kept = nvme.DownloadedImage();
    ASSERT_EQ(kept.size(), image.size());
    EXPECT_EQ(Bytes(kept.begin() + 4096, kept.begin() + 8192), Bytes(4096, 0));
    EXPECT_EQ(Commit(1, 2), 0x0107);
    EXPECT_TRUE(nvme.SlotImage(2).empty());
    EXPECT_EQ(nvme.Log().size(), 4u);
    // Counted from the start: the fourth download is not the second.
    EXPECT_EQ(Download(image), 0);
}

} // namespace
