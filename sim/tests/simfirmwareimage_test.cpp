// The simulated firmware image: what a model activates and what it refuses,
// the running firmware kept.
#include "simfirmwareimage.h"
#include "simnvmecontroller.h"
#include "simscsidisk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <linux/nvme_ioctl.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SimFirmwareImage, ValidImageCarriesKindRevisionLengthAndCrc)
{
    // The length 100000 is 000186A0h, which makes the big-endian order of bytes 16 to 19 visible.
    const Bytes image = Sim::FirmwareImage(Sim::ImageKind::DISK, "2.00", 100000);
    ASSERT_EQ(image.size(), 100000u);
    const Sim::ImageCheck check = Sim::CheckFirmwareImage(image, Sim::ImageKind::DISK);
    EXPECT_TRUE(check.valid) << check.reason;
    EXPECT_EQ(check.revision, "2.00");
    // The header is as documented: magic, kind, revision, length, CRC.
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "VSIM");
    EXPECT_EQ(image[4], 1);
    EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 16), "2.00    ");
    EXPECT_EQ(Bytes(image.begin() + 16, image.begin() + 20), (Bytes{0x00, 0x01, 0x86, 0xA0}));
    // The first byte is widened before the shift: as a plain int, a value of 80h or more would be
    // shifted into the sign bit.
    const std::uint32_t crc = (std::uint32_t(image[20]) << 24) | (image[21] << 16) | (image[22] << 8) | image[23];
    EXPECT_EQ(crc, Sim::FirmwareImageCrc(image));
}

// Each image is spoiled in one way, and the reason has to name that way. The cut image still
// claims 5000 bytes while holding 4999, and is expected to fail on "length", not on "crc". The
// last row's 23 bytes are one short of the 24-byte header.
TEST(SimFirmwareImage, BadImagesAreRefusedWithTheirReason)
{
    const Bytes good = Sim::FirmwareImage(Sim::ImageKind::NVME, "3.1", 5000);
    Bytes flipped = good;
    flipped[4000] ^= 0x01;
    Bytes revision = good;
    revision[9] = 'X';                       // a header byte under the CRC
    Bytes otherKind = good;
    otherKind[4] = static_cast<std::uint8_t>(Sim::ImageKind::DISK);
    Sim::SealFirmwareImage(otherKind);       // a good CRC does not make the kind right
    Bytes cut(good.begin(), good.end() - 1);
    Bytes noMagic = good;
    noMagic[0] = 'X';
    struct Case
    {
        const char* name;
        Bytes image;
        const char* reason;
    } cases[] = {{"flipped filler bit", flipped, "crc"}, {"changed revision", revision, "crc"},
                 {"other kind", otherKind, "kind"},      {"one byte short", cut, "length"},
                 {"no magic", noMagic, "magic"},         {"shorter than the header", Bytes(23, 0), "magic"}};
    for (const Case& c : cases) {
        const Sim::ImageCheck check = Sim::CheckFirmwareImage(c.image, Sim::ImageKind::NVME);
        EXPECT_FALSE(check.valid) << c.name;
        EXPECT_EQ(check.reason, c.reason) << c.name;
    }
}

// Offset and length are 24-bit big-endian fields, so 2048 is sent as 00 08 00 and higher bits
// would be lost. Empty data makes a command without a data phase, as the activation by mode 0Fh
// needs.
Sim::ScsiReply WriteBuffer(Sim::ScsiDisk& disk, std::uint8_t mode, std::uint32_t offset, const Bytes& data)
{
    Sim::ScsiCommand command;
    command.cdb = {0x3B,
                   mode,
                   0x00,
                   static_cast<std::uint8_t>(offset >> 16),
                   static_cast<std::uint8_t>(offset >> 8),
                   static_cast<std::uint8_t>(offset),
                   static_cast<std::uint8_t>(data.size() >> 16),
                   static_cast<std::uint8_t>(data.size() >> 8),
                   static_cast<std::uint8_t>(data.size()),
                   0x00};
    command.direction = data.empty() ? Sim::ScsiCommand::NONE : Sim::ScsiCommand::OUT;
    command.dataOut = data;
    return disk.Submit(command, Sim::CommandRecord());
}

TEST(SimFirmwareImage, DiskRefusesABadImageAtActivationAndKeepsItsRevision)
{
    Bytes corrupt = Sim::FirmwareImage(Sim::ImageKind::DISK, "2.00", 3000);
    corrupt[2999] ^= 0xFF;
    // This image is intact and fails only because its kind is not DISK.
    const Bytes nvme = Sim::FirmwareImage(Sim::ImageKind::NVME, "2.00", 3000);
    for (const Bytes& bad : {corrupt, nvme}) {
        // A fresh disk for each image starts the counters at zero.
        Sim::ScsiDisk disk;
        // Mode 5: the one command fails.
        EXPECT_EQ(WriteBuffer(disk, 0x05, 0, bad).status, 0x02);
        // Mode 7: the piece completing the image fails.
        EXPECT_EQ(WriteBuffer(disk, 0x07, 0, Bytes(bad.begin(), bad.begin() + 2048)).status, 0x00);
        EXPECT_EQ(WriteBuffer(disk, 0x07, 2048, Bytes(bad.begin() + 2048, bad.end())).status, 0x02);
        // Mode 0Eh takes the pieces; 0Fh refuses to activate them.
        EXPECT_EQ(WriteBuffer(disk, 0x0E, 0, bad).status, 0x00);
        EXPECT_EQ(WriteBuffer(disk, 0x0F, 0, {}).status, 0x02);
        EXPECT_EQ(disk.GetIdentity().revision, "1.00");
        EXPECT_EQ(disk.FirmwareState().activations, 0u);
        // Mode 5, the completing piece of mode 7 and mode 0Fh make the three refusals; taking the
        // pieces by mode 0Eh checks nothing and adds none.
        EXPECT_EQ(disk.FirmwareState().refusals, 3u);
        EXPECT_FALSE(disk.UnitAttentionPending());
    }
    // A good image sent by the same mode 5 does activate, so the failures above come from the
    // images and not from the way they are sent.
    Sim::ScsiDisk disk;
    EXPECT_EQ(WriteBuffer(disk, 0x05, 0, Sim::ScsiDisk::FirmwareImage("2.00", 3000)).status, 0x00);
    EXPECT_EQ(disk.GetIdentity().revision, "2.00");
}

// The command carries the raw address of the caller's buffer, with its size in bytes as the data
// length; an empty buffer sends a command without data.
int Admin(Sim::NvmeController& nvme, std::uint8_t opcode, std::uint32_t cdw10, std::uint32_t cdw11, Bytes& data)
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

TEST(SimFirmwareImage, NvmeCommitRefusesABadImageAndKeepsTheSlots)
{
    Sim::NvmeController nvme;
    Bytes bad = Sim::FirmwareImage(Sim::ImageKind::NVME, "9.9", 4096);
    bad[100] ^= 0x10;
    // The download takes its length in dwords, less one: 4096 / 4 - 1 = 1023. The damaged image is
    // accepted at this point, since it is judged only at the commit.
    ASSERT_EQ(Admin(nvme, 0x11, 1023, 0, bad), 0);
    Bytes none;
    // Commit action 3 (activate at once, without a reset) sits above the slot number 2. 0107h is
    // the command-specific status 07h, Invalid Firmware Image.
    EXPECT_EQ(Admin(nvme, 0x10, (3 << 3) | 2, 0, none), 0x0107);
    EXPECT_EQ(nvme.firmware, "1.0");
    // The refused image must not be left in the slot, where a later activation could pick it up.
    EXPECT_TRUE(nvme.SlotImage(2).empty());
}

} // namespace
