// The drive information answers of the simulated machine: per-drive state
// by member name, the selectors 84h and A0h insist on, the identify
// defaults from the disk, and the disk's sanitize status, opcode support
// and sector image.
#include "simbmiclayouts.h"
#include "simbytes.h"
#include "simdriveinfo.h"
#include "simmachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Sim::BmicLayouts::Offset;

// Builds one controller, "c", with SAS drive d3 and SATA drive d4. A parse failure is only
// recorded here and null is returned, so a caller has to assert the pointer before using it.
std::unique_ptr<Sim::Machine> Build()
{
    // Neither drive has a "drive" member; the tests address them as 3 and 4, the seventh byte of
    // each LUN. Each "identify" member covers the whole drive, while "identify_luns" holds what
    // one LUN answers differently.
    const std::string text = R"({"name": "t", "controllers": [{"id": "c", "physical": [
        {"lun": "0000000000000301", "type": 2, "id": "d3", "serial": "D3", "blocks": 4096, "rotation": 7200,
         "identify": {"bDriveStamped": 1}, "identify_luns": {"1": {"bMultiLUNDeviceLUNCount": 2}},
         "mnp": {"dwReferenceTime": 600}, "extended_drive_data": {"pSKU": "SKU3"},
         "sanitize": {"in_progress": true, "progress": 32768, "overwrite": false},
         "sector_image": {"lba": 100, "serial": "CTRL", "length": 1024}},
        {"lun": "0000000000000401", "type": 2, "id": "d4", "sata": true, "sanitize": {"failed": true}}]}]})";
    std::string error;
    auto machine = Sim::Machine::FromJson(text, &error);
    EXPECT_TRUE(machine) << error;
    return machine;
}

// Sends a controller command in a 10-byte CDB: the drive number in byte 2, the opcode in byte 6
// and the length big-endian in bytes 7 and 8, so 3072 goes out as 0C 00. Bytes 3 to 5 are left to
// the caller because their meaning changes with the opcode.
Sim::ScsiReply Bmic(Sim::ArrayController& c, std::uint8_t opcode, std::uint8_t drive, std::uint8_t b3, std::uint8_t b4,
                    std::uint8_t b5, std::uint16_t length)
{
    Sim::ScsiCommand command;
    command.cdb = {0x26, 0, drive, b3, b4, b5, opcode, static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length), 0};
    command.direction = Sim::ScsiCommand::IN;
    command.dataInLength = length;
    return c.Submit(command, Sim::CommandRecord());
}

// The room for data is separate from the allocation length inside the CDB, so a caller has to keep
// the two in step, as the 32 and 32 of REQUEST SENSE do.
Sim::ScsiReply Scsi(Sim::ScsiDisk& d, std::vector<std::uint8_t> cdb, std::uint32_t room)
{
    Sim::ScsiCommand command;
    command.cdb = cdb;
    command.direction = Sim::ScsiCommand::IN;
    command.dataInLength = room;
    return d.Submit(command, Sim::CommandRecord());
}

TEST(SimDriveInfo, ControllerAnswersByDriveAndInsistsOnItsSelectors)
{
    auto m = Build();
    ASSERT_TRUE(m);
    auto& c = *m->Controller("c");
    // A0h is answered with 0 in byte 3 and 2 in byte 4. The two refusals below change one of these
    // bytes each, so each selector is tested by itself.
    Sim::ScsiReply mnp = Bmic(c, 0xA0, 3, 0, 2, 0, 512);
    ASSERT_EQ(mnp.status, 0);
    EXPECT_EQ(Sim::Little32(mnp.dataIn.data(), Offset("SENSE_MNP_STATISTICS", "dwReferenceTime")), 600u);
    EXPECT_EQ(Bmic(c, 0xA0, 3, 0, 1, 0, 512).status, 0x02);
    EXPECT_EQ(Bmic(c, 0xA0, 3, 1, 2, 0, 512).status, 0x02);
    // d4 has no "mnp" member: the field reads 0 instead of taking over the 600 of d3.
    EXPECT_EQ(Sim::Little32(Bmic(c, 0xA0, 4, 0, 2, 0, 512).dataIn.data(), Offset("SENSE_MNP_STATISTICS", "dwReferenceTime")),
              0u);
    // For 84h the selector is byte 5, which must be 1; the same request with 0 there ends in CHECK
    // CONDITION.
    Sim::ScsiReply sku = Bmic(c, 0x84, 3, 0, 0, 1, 26);
    ASSERT_EQ(sku.status, 0);
    EXPECT_EQ(std::string(sku.dataIn.begin(), sku.dataIn.begin() + 4), "SKU3");
    EXPECT_EQ(Bmic(c, 0x84, 3, 0, 0, 0, 26).status, 0x02);

    // Identify: the disk's kind, size and rotation; the LUN's own fields.
    const char* L = "PHYSICAL_DRIVE_STATUS";
    // Byte 3 of identify picks the LUN within the drive, here first 0 and then 1.
    Sim::ScsiReply lun0 = Bmic(c, 0x15, 3, 0, 0, 0, 3072);
    ASSERT_EQ(lun0.dataIn.size(), 3072u);
    EXPECT_EQ(lun0.dataIn[Offset(L, "bDeviceType")], 2);
    EXPECT_EQ(Sim::Little32(lun0.dataIn.data(), Offset(L, "dwTotalBlocks")), 4096u);
    EXPECT_EQ(Sim::Little32(lun0.dataIn.data(), Offset(L, "dwRPM")), 7200u);
    EXPECT_EQ(lun0.dataIn[Offset(L, "bDriveStamped")], 1);
    // The count of 2 is described for LUN 1 only, so LUN 0 keeps the default of 1.
    EXPECT_EQ(lun0.dataIn[Offset(L, "bMultiLUNDeviceLUNCount")], 1);
    Sim::ScsiReply lun1 = Bmic(c, 0x15, 3, 1, 0, 0, 3072);
    EXPECT_EQ(lun1.dataIn[Offset(L, "bMultiLUNDeviceLUNCount")], 2);
    // LUN 1 still shows the drive-wide stamp: its own fields are laid over those of the drive and
    // do not replace them.
    EXPECT_EQ(lun1.dataIn[Offset(L, "bDriveStamped")], 1);
    // Both drives are described with type 2, but d4 is marked "sata" and identifies itself as type
    // 1.
    EXPECT_EQ(Bmic(c, 0x15, 4, 0, 0, 0, 3072).dataIn[Offset(L, "bDeviceType")], 1);
}

TEST(SimDriveInfo, DiskReportsItsSanitizeAndItsSectorImage)
{
    auto m = Build();
    ASSERT_TRUE(m);
    auto& d3 = *m->Disk("d3");
    Sim::ScsiReply sense = Scsi(d3, {0x03, 0, 0, 0, 32, 0}, 32);
    // Fixed-format sense is 18 bytes long, and the reply is not padded to the 32 bytes asked for.
    ASSERT_EQ(sense.dataIn.size(), 18u);
    // NOT READY with 04h/1Bh is "sanitize in progress". Bytes 16 and 17 carry the progress in
    // 65536ths, so the described 32768 comes back as 8000h, half done.
    EXPECT_EQ(sense.dataIn[2], 0x02);
    EXPECT_EQ(sense.dataIn[12], 0x04);
    EXPECT_EQ(sense.dataIn[13], 0x1B);
    EXPECT_EQ(Sim::BigEndian(sense.dataIn, 16, 2), 0x8000u);
    Sim::ScsiReply failed = Scsi(*m->Disk("d4"), {0x03, 0, 0, 0, 32, 0}, 32);
    // MEDIUM ERROR with 31h/03h is "sanitize command failed".
    EXPECT_EQ(failed.dataIn[2], 0x03);
    EXPECT_EQ(failed.dataIn[12], 0x31);
    EXPECT_EQ(failed.dataIn[13], 0x03);

    // One-command REPORT SUPPORTED OPERATION CODES for SANITIZE.
    auto support = [&](std::uint8_t action) {
        // Reporting option 2 asks about one opcode (48h, SANITIZE) together with one service
        // action. Bytes 6 to 9 are the allocation length, 00 00 02 00 for 512.
        Sim::ScsiReply r = Scsi(d3, {0xA3, 0x0C, 0x02, 0x48, 0, action, 0, 0, 2, 0, 0, 0}, 512);
        // The low three bits are the SUPPORT field: 1 means not supported, 3 supported as the
        // standard has it. A reply too short to hold them gives -1, which matches neither.
        return r.dataIn.size() > 1 ? r.dataIn[1] & 0x07 : -1;
    };
    // The description turns off overwrite (01h) alone; block erase (02h) and cryptographic erase
    // (03h) stay supported without being named.
    EXPECT_EQ(support(0x01), 1);
    EXPECT_EQ(support(0x02), 3);
    EXPECT_EQ(support(0x03), 3);

    // READ(10) over the sector image: the signature at byte 16.
    Sim::ScsiReply block = Scsi(d3, {0x28, 0, 0, 0, 0, 100, 0, 0, 1, 0}, 512);
    // LBA 100 is where the image is described to begin, so this one block is the first half of its
    // 1024 bytes.
    ASSERT_EQ(block.dataIn.size(), 512u);
    EXPECT_EQ(std::string(block.dataIn.begin() + 16, block.dataIn.begin() + 24), "TKRX_RIS");

    // IDENTIFY DEVICE word 59 of the SATA disk: all three methods.
    EXPECT_EQ(m->Disk("d4")->AtaIdentify()[119] & 0xF0, 0xF0);
}

}  // namespace

// Numbers may be texts in C notation anywhere in a description: a drive's
// own state mixes with reply entries whose opcode (and drive) are texts,
// and takes over their fields for its drive.
TEST(SimDriveInfo, DriveStateMixesWithRepliesWrittenInText)
{
    // Drive 16 is written as "0x10" both in the 15h reply and in the physical entry, and the two
    // have to meet on the same number. They disagree on bPhysicalBox (1 and 3), and only the reply
    // gives bPhysicalBay.
    const std::string text = R"({"name": "t", "controllers": [{"id": "c",
        "bmic": {"replies": [{"opcode": "0x11", "fields": {"bEnclosureCount": 2}},
                             {"opcode": "0x15", "drive": "0x10", "fields": {"bPhysicalBay": 9, "bPhysicalBox": 1}},
                             {"opcode": "0xE5", "fields": {"dwFixedStructureLength": 16}}],
                 "logical_drives": [{"number": 0, "data": [16], "erase_word": 5}]},
        "physical": [{"drive": "0x10", "type": 2, "serial": "D16", "identify": {"bPhysicalBox": 3}, "erase_word": 7}],
        "logical": [{"lun": "0000004000000000"}]}]})";
    std::string error;
    auto m = Sim::Machine::FromJson(text, &error);
    ASSERT_TRUE(m) << error;
    auto& c = *m->Controller("c");
    const char* L = "PHYSICAL_DRIVE_STATUS";
    Sim::ScsiReply identify = Bmic(c, 0x15, 16, 0, 0, 0, 3072);
    ASSERT_EQ(identify.status, 0);
    // The drive's own box 3 wins over the reply's 1, while bay 9 survives because the drive's
    // state does not mention it.
    EXPECT_EQ(identify.dataIn[Offset(L, "bPhysicalBox")], 3);
    EXPECT_EQ(identify.dataIn[Offset(L, "bPhysicalBay")], 9);
    Sim::ScsiReply controller = Bmic(c, 0x11, 0, 0, 0, 0, 1024);
    ASSERT_EQ(controller.status, 0);
    EXPECT_EQ(controller.dataIn[Offset("IDENTIFY_CONTROLLER", "bEnclosureCount")], 2);

    // A text that is no number fails the whole description, and the error has to name the drive
    // number as the cause.
    const std::string badDrive = R"({"name": "t", "controllers": [{"id": "c",
        "physical": [{"drive": "sixteen", "type": 2, "identify": {"bPhysicalBox": 3}}]}]})";
    EXPECT_FALSE(Sim::Machine::FromJson(badDrive, &error));
    EXPECT_NE(error.find("drive number"), std::string::npos) << error;
}
