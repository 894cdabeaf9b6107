// The array controller model's firmware: the image a flash takes, the
// revisions identify reports, and what the soft reset, the online
// activation, the image toggle and the hardware security status do.
#include "../src/simbmicmachine.h"
#include "simarraycontroller.h"
#include "simbmiclayouts.h"
#include "simfirmwareimage.h"
#include "simscsidisk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Flashes the controller model over its vendor commands and follows four revisions through
// identify: running, ROM, inactive and pending. Flash sends an image in pieces through Send and
// then asks for it to be taken; ExpectRevisions reads the four fields back with a new identify
// command for each. An accepted flash changes the ROM, inactive and pending revisions but leaves
// the running one alone until a reset, reboot or online activation. The last test instead flashes
// a drive behind the controller and checks that its new revision shows at once.
class ControllerFirmware : public ::testing::Test
{
protected:
    // Opcode 26h is used for reads and 27h for writes. The CDB's length field comes from `length`
    // for a read but from the size of `out` for a write, and it has 16 bits, so a single write
    // must stay below 64 KiB.
    Sim::ScsiReply Send(std::uint8_t opcode, bool read, std::uint32_t parameter, const Bytes& out = Bytes(),
                        std::uint16_t length = 0)
    {
        Sim::ScsiCommand command;
        const std::uint16_t size = read ? length : static_cast<std::uint16_t>(out.size());
        command.cdb = {static_cast<std::uint8_t>(read ? 0x26 : 0x27), 0,
                       static_cast<std::uint8_t>(parameter >> 24), static_cast<std::uint8_t>(parameter >> 16),
                       static_cast<std::uint8_t>(parameter >> 8), static_cast<std::uint8_t>(parameter), opcode,
                       static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size), 0};
        command.direction = read ? Sim::ScsiCommand::IN : out.empty() ? Sim::ScsiCommand::NONE : Sim::ScsiCommand::OUT;
        command.dataOut = out;
        command.dataInLength = length;
        return controller.Submit(command, Sim::CommandRecord());
    }
    // Collects `image` in 16 KiB pieces and flashes it; the F7h reply.
    Sim::ScsiReply Flash(const Bytes& image)
    {
        // Rounds up: the 32868 bytes that Image builds give (32868 + 16383) / 16384 = 3 pieces,
        // the last one of 100 bytes.
        const std::size_t count = (image.size() + 16383) / 16384;
        // Empties the collect buffer first, so pieces left from an earlier flash cannot mix with
        // this one.
        EXPECT_EQ(Send(0xD3, false, 0).status, 0);
        for (std::size_t i = 1; i <= count; ++i) {
            const std::size_t at = (i - 1) * 16384;
            const Bytes piece(image.begin() + at, image.begin() + std::min(image.size(), at + 16384));
            // The count lands in CDB byte 4 and the piece number in byte 5: piece 1 of 3 is
            // 0x0301. A piece number above 255 would run into the count.
            EXPECT_EQ(Send(0xD2, false, static_cast<std::uint32_t>((count << 8) | i), piece).status, 0);
        }
        return Send(0xF7, false, 0);
    }
    std::string Identify(const char* member)
    {
        Sim::ScsiReply reply = Send(0x11, true, 0, Bytes(), 1024);
        EXPECT_EQ(reply.status, 0);
        const unsigned int at = Sim::BmicLayouts::Offset("IDENTIFY_CONTROLLER", member);
        const unsigned int size = Sim::BmicLayouts::Size("IDENTIFY_CONTROLLER", member);
        std::string text(reply.dataIn.begin() + at, reply.dataIn.begin() + at + size);
        // Drops the padding, so an unset field compares equal to an empty string.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
            text.pop_back();
        return text;
    }
    void ExpectRevisions(const std::string& running, const std::string& rom, const std::string& inactive,
                         const std::string& pending)
    {
        EXPECT_EQ(Identify("sRAMFirmwareRev"), running);
        EXPECT_EQ(Identify("sROMFirmwareRev"), rom);
        EXPECT_EQ(Identify("sROMInactiveRev"), inactive);
        EXPECT_EQ(Identify("sPendingFirmwareVersion"), pending);
    }
    static Bytes Image(const std::string& revision)
    {
        return Sim::FirmwareImage(Sim::ImageKind::CONTROLLER, revision, 2 * 16384 + 100);
    }

    Sim::ArrayController controller;
};

TEST_F(ControllerFirmware, FlashIsPendingUntilTheSoftReset)
{
    controller.revision = "1.00";
    ExpectRevisions("1.00", "1.00", "", "");
    ASSERT_EQ(Flash(Image("2.00")).status, 0);
    // The flash moves the old ROM revision to inactive and makes the new one both ROM and pending,
    // while 1.00 keeps running.
    ExpectRevisions("1.00", "2.00", "1.00", "2.00");
    EXPECT_EQ(Send(0x40, false, 0).status, 0);
    ExpectRevisions("2.00", "2.00", "1.00", "");
    EXPECT_EQ(controller.Bmic().softResets, 1u);
}

// A reboot starts what is pending, whether a flash or the image toggle
// pended it, and drops a delayed activation still waiting; with nothing
// pending it changes no revision. It is no soft reset.
TEST_F(ControllerFirmware, RebootRunsThePendingImage)
{
    controller.revision = "1.00";
    controller.Reboot();
    ExpectRevisions("1.00", "1.00", "", "");
    ASSERT_EQ(Flash(Image("2.00")).status, 0);
    // The non-zero bytes ask for a delay, so the activation is still waiting when the reboot
    // comes; the all-zero parameter lists used elsewhere start it at once.
    EXPECT_EQ(Send(0xD4, false, 2, Bytes{0x0F, 0x00}).status, 0);
    ASSERT_TRUE(controller.Bmic().ofaDelaying);
    controller.Reboot();
    ExpectRevisions("2.00", "2.00", "1.00", "");
    EXPECT_FALSE(controller.Bmic().ofaDelaying);
    EXPECT_EQ(Send(0xFC, false, 0).status, 0);
    // The toggle swaps ROM and inactive, which makes 1.00 pending again under the running 2.00.
    ExpectRevisions("2.00", "1.00", "2.00", "1.00");
    controller.Reboot();
    ExpectRevisions("1.00", "1.00", "2.00", "");
    EXPECT_EQ(controller.Bmic().softResets, 0u);
    // The two reboots that found something pending count; the first one, with nothing pending,
    // does not.
    EXPECT_EQ(controller.Bmic().activations, 2u);
}

TEST_F(ControllerFirmware, BadImageIsRefusedAndTheFlashedOneStays)
{
    controller.revision = "1.00";
    ASSERT_EQ(Flash(Image("2.00")).status, 0);
    Bytes corrupt = Image("3.00");
    // Byte 30000 lies in the second piece. The pieces are still accepted one by one, and the
    // damage is only reported by the closing F7h.
    corrupt[30000] ^= 0x80;
    Bytes disk = Sim::FirmwareImage(Sim::ImageKind::DISK, "3.00", 2 * 16384 + 100);
    for (const Bytes& bad : {corrupt, disk}) {
        Sim::ScsiReply reply = Flash(bad);
        EXPECT_EQ(reply.status, 2);
        ASSERT_GE(reply.sense.size(), 14u);
        // The sense key is the low four bits of byte 2; 5 is ILLEGAL REQUEST.
        EXPECT_EQ(reply.sense[2] & 0x0F, 5);
        EXPECT_EQ(reply.sense[12], 0x26);
        // E3h read before the flash names the image invalid.
        EXPECT_EQ(Send(0xE3, true, 0, Bytes(), 128).dataIn.at(0), 2);
        ExpectRevisions("1.00", "2.00", "1.00", "2.00");
    }
    // The disk image is the last one refused, so its reason is the one left; this depends on the
    // order of the list above.
    EXPECT_EQ(controller.Bmic().imageRefusedBecause, "kind");
}

TEST_F(ControllerFirmware, OnlineActivationRunsThePendingImage)
{
    controller.revision = "1.00";
    ASSERT_EQ(Flash(Image("2.00")).status, 0);
    // Initiate with a delay waits; the abort drops it.
    EXPECT_EQ(Send(0xD4, false, 2, Bytes{0x0F, 0x00}).status, 0);
    EXPECT_TRUE(controller.Bmic().ofaDelaying);
    EXPECT_EQ(Send(0xD4, false, 4, Bytes(16, 0)).status, 0);
    EXPECT_FALSE(controller.Bmic().ofaDelaying);
    ExpectRevisions("1.00", "2.00", "1.00", "2.00");
    // A refused initiate changes nothing; an accepted one without delay runs it.
    controller.Bmic().ofaReplies[2] = {0x01, 0x10};
    // The status is good even though the initiate is refused, so only the unchanged revisions show
    // that nothing ran.
    EXPECT_EQ(Send(0xD4, false, 2, Bytes(16, 0)).status, 0);
    ExpectRevisions("1.00", "2.00", "1.00", "2.00");
    // Without this the prepared answer would refuse the next initiate as well.
    controller.Bmic().ofaReplies.erase(2);
    EXPECT_EQ(Send(0xD4, false, 2, Bytes(16, 0)).status, 0);
    ExpectRevisions("2.00", "2.00", "1.00", "");
    // The soft reset sub-function runs a pending image too.
    ASSERT_EQ(Flash(Image("3.00")).status, 0);
    EXPECT_EQ(Send(0xD4, false, 5, Bytes(16, 0)).status, 0);
    ExpectRevisions("3.00", "3.00", "2.00", "");
}

TEST_F(ControllerFirmware, ToggleSwapsTheImagesAndPendsTheOtherOne)
{
    controller.revision = "1.00";
    EXPECT_EQ(Send(0xFC, false, 0).status, 2) << "no other image yet";
    ASSERT_EQ(Flash(Image("2.00")).status, 0);
    EXPECT_EQ(Send(0x40, false, 0).status, 0);
    ExpectRevisions("2.00", "2.00", "1.00", "");
    EXPECT_EQ(Send(0xFC, false, 0).status, 0);
    ExpectRevisions("2.00", "1.00", "2.00", "1.00");
    EXPECT_EQ(Send(0xFC, false, 0).status, 0);
    // The second toggle brings the ROM back to the image that is already running, so nothing is
    // left pending.
    ExpectRevisions("2.00", "2.00", "1.00", "");
}

TEST_F(ControllerFirmware, DescribedImagesAndHardwareSecurityStatus)
{
    controller.revision = "1.00";
    Sim::ReadBmicState(nlohmann::json::parse(R"({"firmware": {"rom": "1.10", "rom_inactive": "0.90",
        "pending": "1.10", "hardware_security_update": true, "write_cache_enabled": true}})"),
                       controller);
    // The description gives no running revision, so 1.00 stays from the assignment above.
    ExpectRevisions("1.00", "1.10", "0.90", "1.10");
    EXPECT_THROW(Sim::ReadBmicState(nlohmann::json::parse(R"({"firmware": {"rom": 5}})"), controller),
                 std::exception);
    Sim::ScsiReply reply = Send(0xE3, true, 0, Bytes(), 128);
    ASSERT_EQ(reply.dataIn.size(), 128u);
    EXPECT_EQ(reply.dataIn[0], 1);
    EXPECT_EQ(reply.dataIn[1], 1);
}

// A drive behind the controller flashed by ATA DOWNLOAD MICROCODE: its
// IDENTIFY data and the controller's drive status (15h) give the new
// revision at once.
TEST_F(ControllerFirmware, DriveStatusAndAtaIdentifyReadTheLiveRevision)
{
    Sim::ScsiDisk::Identity identity;
    identity.sata = true;
    identity.revision = "OLD1";
    auto disk = std::make_shared<Sim::ScsiDisk>(identity);
    Sim::ArrayController::PhysicalEntry entry;
    // The entry and the disk are registered under this same address, which ties the listed drive
    // to the model that answers for it.
    entry.lun = {0, 0, 0, 0, 0, 0, 5, 1}; // drive 5
    controller.AddTarget(entry.lun, disk);
    controller.AddPhysicalEntry(entry);

    auto driveRevision = [this]() {
        // Shifting by 24 puts the drive number into CDB byte 2.
        Sim::ScsiReply reply = Send(0x15, true, 5u << 24, Bytes(), 1024);
        const unsigned int at = Sim::BmicLayouts::Offset("PHYSICAL_DRIVE_STATUS", "sDriveFirmwareRevision");
        return std::string(reply.dataIn.begin() + at, reply.dataIn.begin() + at + 4);
    };
    // ATA IDENTIFY data keeps the firmware revision from word 23, byte 46, with the two characters
    // of each word swapped. i ^ 1 undoes that by reading bytes 47, 46, 49, 48.
    auto ataRevision = [&disk]() {
        const Bytes identify = disk->AtaIdentify();
        std::string text;
        for (unsigned int i = 0; i < 4; ++i)
            text += static_cast<char>(identify[46 + (i ^ 1)]);
        return text;
    };
    EXPECT_EQ(driveRevision(), "OLD1");
    EXPECT_EQ(ataRevision(), "OLD1");

    // DOWNLOAD MICROCODE subcommand 07h, the whole image of 2 blocks.
    const Bytes image = Sim::FirmwareImage(Sim::ImageKind::DISK, "NEW2", 1024);
    Sim::ScsiCommand command;
    // ATA PASS-THROUGH (16): 07h in byte 4 is the subcommand, 02h in byte 6 the count of 512-byte
    // blocks, which matches the 1024-byte image, and 92h in byte 14 the ATA command.
    command.cdb = {0x85, 0x0B, 0x06, 0x00, 0x07, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x92, 0x00};
    command.direction = Sim::ScsiCommand::OUT;
    command.dataOut = image;
    // Sent to the disk and not through the controller, so the drive status below is only right if
    // the controller asks the disk for its current revision.
    disk->Submit(command, Sim::CommandRecord());
    EXPECT_EQ(disk->FirmwareState().activations, 1u);
    EXPECT_EQ(driveRevision(), "NEW2");
    EXPECT_EQ(ataRevision(), "NEW2");
}

} // namespace
