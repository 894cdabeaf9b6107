// The controller model's staged drive updates, driven by raw controller
// commands with a staging image built here from the model's own layout
// table: segment order, the image checks, queueing, the status read and
// the reboot that runs the image's instructions against the drive.
#include "simbmiclayouts.h"
#include "simbytes.h"
#include "simmachine.h"
#include "simstagedupdate.h"
#include "simstate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Sim::BmicLayouts::Offset;

// The helpers turn SCSI commands into instruction records and pack those into one staging image
// with its CRCs. The fixture then wraps bytes in a controller CDB: opcode 0x36 sends the image
// segment by segment, 0x37 queues it, 0x27 reads its status back, and Machine::Reboot runs it.
// That order matters, because queueing needs a complete, accepted image and a reboot runs only
// what was queued. Tests judge the outcome by sense data, the controller's trace and the disk's
// revision.
std::size_t Size(const char* layout)
{
    return Sim::BmicLayouts::LayoutSize(layout);
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    Sim::PutLittle32(b.data(), at, v);
}

// One 40-byte SCSI instruction: CDB, data flags, data offset and length.
std::vector<std::uint8_t> ScsiInstruction(const std::vector<std::uint8_t>& cdb, bool dataOut, std::uint32_t offset,
                                          std::uint32_t length, std::uint16_t repeats = 0)
{
    std::vector<std::uint8_t> record(40, 0);
    record[0] = 0x53;
    Put32(record, Offset("DDFF_SCSI_INST", "dwSCSIParameterFlags"), dataOut ? 0x04 : 0);
    Put32(record, Offset("DDFF_SCSI_INST", "dwDataOffset"), offset);
    Put32(record, Offset("DDFF_SCSI_INST", "dwDataLength"), length);
    // The repeat count is stored low byte first by hand, as Put32 would also overwrite the two
    // bytes after it: 3 becomes 03 00.
    record[Offset("DDFF_SCSI_INST", "wRepeatCount")] = static_cast<std::uint8_t>(repeats);
    record[Offset("DDFF_SCSI_INST", "wRepeatCount") + 1] = static_cast<std::uint8_t>(repeats >> 8);
    record[Offset("DDFF_SCSI_INST", "bCDBLength")] = static_cast<std::uint8_t>(cdb.size());
    // The CDB must fit the bCDB field, since nothing here checks it. The record starts zeroed, so
    // bytes after a 6-byte CDB stay zero and bCDBLength tells where it ends.
    std::copy(cdb.begin(), cdb.end(), record.begin() + Offset("DDFF_SCSI_INST", "bCDB"));
    return record;
}

// A staging image: header, status, request with the instructions, data;
// every CRC right.
std::vector<std::uint8_t> StagingImage(const std::vector<std::vector<std::uint8_t>>& instructions,
                                       const std::vector<std::uint8_t>& data)
{
    const char* H = "DDFF_HEADER";
    // Each block starts where the one before it ends. The request block includes its instruction
    // records, so four instructions on a 112-byte fixed part give 112 + 160 = 272 bytes, and the
    // data begins right after them.
    const std::size_t status = Size(H), request = status + Size("DDFF_STATUS");
    const std::size_t requestSize = Size("DDFF_REQUEST") + 40 * instructions.size();
    std::vector<std::uint8_t> image(request + requestSize, 0);
    Put32(image, Offset(H, "dwSignature"), 0x436C4272u);
    Put32(image, Offset(H, "dwHeaderSize"), static_cast<std::uint32_t>(Size(H)));
    Put32(image, Offset(H, "dwStatusOffset"), static_cast<std::uint32_t>(status));
    Put32(image, Offset(H, "dwStatusSize"), static_cast<std::uint32_t>(Size("DDFF_STATUS")));
    Put32(image, Offset(H, "dwRequestOffset"), static_cast<std::uint32_t>(request));
    Put32(image, Offset(H, "dwRequestSize"), static_cast<std::uint32_t>(requestSize));
    Put32(image, Offset(H, "dwDataOffset"), static_cast<std::uint32_t>(request + requestSize));
    Put32(image, Offset(H, "dwDataSize"), static_cast<std::uint32_t>(data.size()));
    Put32(image, status + Offset("DDFF_STATUS", "dwFixedSize"), static_cast<std::uint32_t>(Size("DDFF_STATUS")));
    Put32(image, status + Offset("DDFF_STATUS", "dwStatus"), 1);
    Put32(image, request + Offset("DDFF_REQUEST", "dwFixedSize"), static_cast<std::uint32_t>(Size("DDFF_REQUEST")));
    Put32(image, request + Offset("DDFF_REQUEST", "dwInstructionOff"), static_cast<std::uint32_t>(Size("DDFF_REQUEST")));
    Put32(image, request + Offset("DDFF_REQUEST", "dwInstructionCount"), static_cast<std::uint32_t>(instructions.size()));
    Put32(image, request + Offset("DDFF_REQUEST", "dwInstructionSize"), 40);
    for (std::size_t i = 0; i < instructions.size(); ++i)
        std::copy(instructions[i].begin(), instructions[i].end(),
                  image.begin() + request + Size("DDFF_REQUEST") + 40 * i);
    image.insert(image.end(), data.begin(), data.end());
    // The CRCs come after all block contents are in place, and the request CRC covers the
    // instructions too. With no data, the data CRC is that of zero bytes.
    Put32(image, Offset(H, "dwStatusCRC"), Sim::Crc32(image.data() + status, Size("DDFF_STATUS")));
    Put32(image, Offset(H, "dwRequestCRC"), Sim::Crc32(image.data() + request, requestSize));
    Put32(image, Offset(H, "dwDataCRC"), Sim::Crc32(data.data(), data.size()));
    // Taken last, because the header must already hold its offsets, sizes and the other three
    // CRCs. The sum starts at byte 12, leaving out the first twelve bytes.
    Put32(image, Offset(H, "dwCRC"), Sim::Crc32(image.data() + 12, Size(H) - 12));
    return image;
}

class SimStagedUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        machine = Sim::Machine::Named("rack-server", &error);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // three pointers without checking them again.
        ASSERT_TRUE(machine) << error;
        controller = machine->Controller("ciss-a");
        disk = machine->Disk("ciss-a:disk0");
        ASSERT_TRUE(controller && disk);
    }

    // A controller command to drive 0.
    Sim::ScsiReply Command(std::uint8_t opcode, std::uint8_t count, std::uint8_t index,
                           const std::vector<std::uint8_t>& data, bool write = true)
    {
        Sim::ScsiCommand command;
        command.cdb = {static_cast<std::uint8_t>(write ? 0x27 : 0x26), 0, 0, count, index, 0, opcode, 0, 0, 0};
        // The transfer length goes into CDB bytes 7 and 8, high byte first: a 32768-byte segment
        // gives 80 00. A read asks for 156 bytes, the 44-byte status block plus the 112-byte fixed
        // part of the request.
        const std::size_t length = write ? data.size() : 156;
        command.cdb[7] = static_cast<std::uint8_t>(length >> 8);
        command.cdb[8] = static_cast<std::uint8_t>(length);
        command.direction = write ? Sim::ScsiCommand::OUT : Sim::ScsiCommand::IN;
        command.dataOut = data;
        command.dataInLength = write ? 0 : 156;
        return controller->Submit(command, Sim::CommandRecord());
    }

    // The image sent in 32 KiB segments; the replies' sense keys/ASCs.
    std::vector<std::pair<int, int>> SendSegments(std::vector<std::uint8_t> image)
    {
        // Rounded up with zeros to whole segments, as the controller refuses a short one: an image
        // slightly over 40000 bytes becomes 65536, so two segments. Padding lies beyond the sizes
        // named in the header, so no CRC changes.
        image.resize((image.size() + 32767) / 32768 * 32768, 0);
        const std::uint8_t count = static_cast<std::uint8_t>(image.size() / 32768);
        std::vector<std::pair<int, int>> answers;
        for (std::uint8_t i = 1; i <= count; ++i) {
            std::vector<std::uint8_t> segment(image.begin() + (i - 1) * 32768, image.begin() + i * 32768);
            Sim::ScsiReply reply = Command(0x36, count, i, segment);
            // Sense bytes are read only when the status is not zero; an accepted segment is
            // reported as {0, 0}.
            answers.push_back({reply.status ? reply.sense[2] : 0, reply.status ? reply.sense[12] : 0});
        }
        return answers;
    }

    // Declared before the two pointers, so it is destroyed after they are released.
    std::unique_ptr<Sim::Machine> machine;
    std::shared_ptr<Sim::ArrayController> controller;
    std::shared_ptr<Sim::ScsiDisk> disk;
};

// StagingImage and the model share Sim::Crc32, so an error in it would cancel out in the other
// tests. The published check value for these nine digits, without the terminating zero, pins it
// independently.
TEST(SimCrc32, IsTheCommonCrc)
{
    const char text[] = "123456789";
    EXPECT_EQ(Sim::Crc32(reinterpret_cast<const std::uint8_t*>(text), 9), 0xCBF43926u);
}

TEST_F(SimStagedUpdate, QueuedImageRunsAtTheRebootAndItsStatusIsReadBack)
{
    std::vector<std::uint8_t> firmware = Sim::ScsiDisk::FirmwareImage("3.00", 40000);
    // The download's length is CDB bytes 6 to 8: 00 9C 40 is 40000, matching the instruction's
    // data length. Only START STOP UNIT gets repeats.
    std::vector<std::uint8_t> image = StagingImage(
        {ScsiInstruction({0x03, 0, 0, 0, 0, 0}, false, 0, 0),
         ScsiInstruction({0x3B, 0x05, 0, 0, 0, 0, 0, 0x9C, 0x40, 0}, true, 0, 40000),
         ScsiInstruction({0x1B, 0, 0, 0, 0x01, 0}, false, 0, 0, 3),
         ScsiInstruction({0x00, 0, 0, 0, 0, 0}, false, 0, 0)},
        firmware);
    EXPECT_EQ(SendSegments(image), (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}}));
    Sim::ScsiReply queued = Command(0x37, 0, 0, {2, 0, 0, 0});
    EXPECT_EQ(queued.status, 0);
    // Queueing leaves the drive alone; the new revision may appear only after the reboot.
    EXPECT_EQ(disk->GetIdentity().revision, "1.00");

    Sim::ScsiReply status = Command(0x27, 0, 0, {}, false);
    ASSERT_EQ(status.dataIn.size(), 156u);
    EXPECT_EQ(Sim::Little32(status.dataIn.data(), 8), Sim::StagedStatus::kQueued);
    EXPECT_EQ(Sim::Little32(status.dataIn.data(), 44 + 104), 4u) << "the request block follows";

    machine->Reboot();
    EXPECT_EQ(disk->GetIdentity().revision, "3.00");
    // START STOP UNIT meets the unit attention of the activation and is
    // tried again; the disk takes it, so the request needs no instruction
    // marked as allowed to fail.
    EXPECT_EQ(controller->Staged().trace,
              (std::vector<std::string>{"drive 0", "scsi 03", "scsi 3B", "scsi 1B", "scsi 00", "done"}));
    status = Command(0x27, 0, 0, {}, false);
    EXPECT_EQ(Sim::Little32(status.dataIn.data(), 8), Sim::StagedStatus::kUpdated);
    EXPECT_NE(Sim::Little32(status.dataIn.data(), 20), 0u) << "update date";

    // Run once: a second reboot does nothing more.
    machine->Reboot();
    EXPECT_EQ(controller->Staged().trace.size(), 6u);
}

TEST_F(SimStagedUpdate, SegmentsOutOfOrderOrABadImageAreRefusedAndNothingIsQueued)
{
    std::vector<std::uint8_t> firmware = Sim::ScsiDisk::FirmwareImage("3.00", 40000);
    const std::vector<std::uint8_t> good =
        StagingImage({ScsiInstruction({0x3B, 0x05, 0, 0, 0, 0, 0, 0x9C, 0x40, 0}, true, 0, 40000)}, firmware);
    std::vector<std::uint8_t> segment(32768, 0);

    // ASC 2C is a command sequence error and 24 an invalid field in the CDB. The zero-filled first
    // segment is still accepted, because contents are judged only once the last segment has
    // arrived.
    EXPECT_EQ(Command(0x36, 2, 2, segment).sense[12], 0x2C) << "second segment first";
    EXPECT_EQ(Command(0x36, 2, 1, segment).status, 0);
    EXPECT_EQ(Command(0x36, 3, 2, segment).sense[12], 0x2C) << "count changed";
    EXPECT_EQ(Command(0x36, 1, 1, std::vector<std::uint8_t>(512, 0)).sense[12], 0x24) << "short segment";

    struct Case {
        const char* name;
        std::size_t byte;   // flipped
    };
    // Each byte lies in a different checked area, and the name doubles as the expected reason.
    // Byte 16 is past the twelve bytes the header CRC leaves out.
    const Case cases[] = {
        {"signature", 0}, {"header CRC", 16}, {"status CRC", 60}, {"request CRC", 100}, {"data CRC", 300}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = good;
        bad[c.byte] ^= 0x01;
        std::string why;
        EXPECT_EQ(Sim::CheckStagedImage(bad, &why), 0u) << c.name;
        EXPECT_EQ(why, c.name);
        // Only the last answer counts, since the image is checked there: illegal request, invalid
        // field in the parameter list.
        EXPECT_EQ(SendSegments(bad).back(), (std::pair<int, int>{0x05, 0x26})) << c.name;
        EXPECT_EQ(Command(0x37, 0, 0, {2, 0, 0, 0}).sense[12], 0x2C) << c.name << ": nothing to queue";
    }
    // The unflipped image passes and returns its length, so the single flipped bits alone caused
    // the refusals above.
    EXPECT_EQ(Sim::CheckStagedImage(good), good.size());
    machine->Reboot();
    EXPECT_TRUE(controller->Staged().trace.empty());
    EXPECT_EQ(disk->GetIdentity().revision, "1.00");
}

TEST_F(SimStagedUpdate, AFailingDownloadStopsTheRequestAndIsReported)
{
    // Mode 0Fh without a saved image: the drive refuses it.
    std::vector<std::uint8_t> image = StagingImage(
        {ScsiInstruction({0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}, true, 0, 0),
         ScsiInstruction({0x00, 0, 0, 0, 0, 0}, false, 0, 0)},
        {});
    SendSegments(image);
    ASSERT_EQ(Command(0x37, 0, 0, {2, 0, 0, 0}).status, 0);
    machine->Reboot();
    // TEST UNIT READY never shows up in the trace: the first failure ends the request.
    EXPECT_EQ(controller->Staged().trace,
              (std::vector<std::string>{"drive 0", "scsi 3B", "failed: scsi 3B"}));
    Sim::ScsiReply status = Command(0x27, 0, 0, {}, false);
    EXPECT_EQ(Sim::Little32(status.dataIn.data(), 8), Sim::StagedStatus::kFailed);
    EXPECT_EQ(status.dataIn[41], 0x05) << "sense key";
    // The first instruction follows the 112-byte fixed part; a failure of the second would read
    // 152.
    EXPECT_EQ(Sim::Little32(status.dataIn.data(), 32), 112u) << "the failed instruction, from the request block";
}

TEST_F(SimStagedUpdate, AQueuedUpdateOutlivesTheRunInTheSavedState)
{
    std::vector<std::uint8_t> firmware = Sim::ScsiDisk::FirmwareImage("3.00", 1000);
    SendSegments(StagingImage({ScsiInstruction({0x3B, 0x05, 0, 0, 0, 0, 0, 0x03, 0xE8, 0}, true, 0, 1000)}, firmware));
    ASSERT_EQ(Command(0x37, 0, 0, {2, 0, 0, 0}).status, 0);
    const std::string path = machine->Root() + "/state.json";
    std::string error;
    ASSERT_TRUE(Sim::SaveState(*machine, path, &error)) << error;

    // A second machine stands in for the next process. It never receives the segments, so reaching
    // revision 3.00 proves that the saved state carries the firmware bytes as well as the queued
    // status.
    std::unique_ptr<Sim::Machine> next = Sim::Machine::Named("rack-server", &error);
    ASSERT_TRUE(next) << error;
    ASSERT_TRUE(Sim::LoadState(*next, path, &error)) << error;
    EXPECT_EQ(next->Controller("ciss-a")->Staged().drives[0].status, controller->Staged().drives[0].status);
    next->Reboot();
    EXPECT_EQ(next->Disk("ciss-a:disk0")->GetIdentity().revision, "3.00");
    EXPECT_EQ(next->Controller("ciss-a")->Staged().trace.back(), "done");
}

} // namespace
