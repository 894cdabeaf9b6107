// Drive firmware flash, both paths, against devices that record every
// command: chunking and activation, the sizes refused before sending, and
// failures that stop the flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <cstdint>
#include <string>
#include <vector>

#include "clientbuffers.h"
#include "driveflash.h"
#include "flashmodnames.h"
#include "vornmodnames.h"

namespace {

namespace Names = Interface::FlashMod::PhysicalDrive;
namespace Status = Interface::VORNMod::OperationReturn;
using Operations::DriveFlash::Arguments;
typedef std::vector<unsigned char> Bytes;

// One recorded SCSI command. The CDB is copied, since the request may be reused for the next
// command, but `data` is the sender's own pointer. A test can therefore compare it with an address
// inside its image, and must not read through it once that buffer is gone.
struct Sent {
    Bytes cdb;
    const unsigned char* data;
    std::uint32_t length;
};

// Stands in for a SCSI drive and its driver. It keeps what it is sent and succeeds unless `failAt`
// picks out a command. Queries about piece sizes are answered on the side and not recorded, so
// `sent` holds just the download and activation commands and its size can be checked exactly.
class RecordingScsi : public SCSIDevice
{
public:
    // Either answers a query from the preset bytes or records the command, and reports the outcome
    // the way a drive would: in the SCSI status and sense length as well as in the return value.
    bool sendSCSICommand(ScsiCommand& command) const override
    {
        Interface::SysMod::Command::SCSIRequest* request = command.Request();
        request->osError = 0;
        request->commandStatus = 0;
        // The drive's rules for pieces: READ BUFFER descriptor and VPD page
        // 89h, answered from `descriptor` and `identify` when set.
        if (request->cdbLength > 0 && (request->cdb[0] == 0x3C || request->cdb[0] == 0x12)) {
            // READ BUFFER (3Ch) gets `descriptor` and INQUIRY (12h) gets `identify`. Nothing else
            // in the CDB is looked at, so any other INQUIRY page would get the same answer.
            const Bytes& answer = request->cdb[0] == 0x3C ? descriptor : identify;
            // An empty answer plays a drive that does not support the query, and a caller's buffer
            // too short for the whole answer is refused the same way instead of being filled in
            // part. Both end in CHECK CONDITION without sense data.
            if (answer.empty() || request->dataLength < answer.size()) {
                request->scsiStatus = 0x02;
                request->senseLength = 0;
                return false;
            }
            std::copy(answer.begin(), answer.end(), request->data);
            // The length is cut to what was really returned, so the caller can tell the answer
            // from the rest of its buffer.
            request->dataLength = static_cast<std::uint32_t>(answer.size());
            request->scsiStatus = 0;
            request->senseLength = 0;
            return true;
        }
        // Recording comes before the failure check, so a refused command is counted too: with
        // `failAt` 2, a flash that stops at once leaves two entries.
        sent.push_back({Bytes(request->cdb, request->cdb + request->cdbLength), request->data, request->dataLength});
        // The size after the push is the 1-based number of this command. It is at least 1 here,
        // which is why a `failAt` of 0 never matches.
        if (sent.size() == failAt) {
            request->scsiStatus = 0x02;
            // Fixed-format sense data is written only if the caller gave room for all 18 bytes:
            // the 8-byte header plus the additional length of 10 set in byte 7.
            if (request->sense != nullptr && request->senseLength >= 18) {
                request->sense[0] = 0x70;
                request->sense[2] = 0x04; // hardware error
                request->sense[7] = 10;
                request->senseLength = 18;
            }
            return false;
        }
        request->scsiStatus = 0;
        request->senseLength = 0;
        return true;
    }
    // The most bytes the driver carries in one command. Tests lower it to make the flash choose
    // smaller pieces or refuse an image.
    unsigned int bufferSizeLimit() const override { return limit; }
    bool rescanScsiBus() const override { return true; }
    bool CanSendSMPCommand() const override { return false; }
    bool sendSMPCommand(SMPCommand&) const override { return false; }
    bool sendControllerResetCommand(unsigned char) const override { return false; }

    // Mutable because the send methods are const in the device interface, yet have to record.
    mutable std::vector<Sent> sent;
    std::size_t failAt = 0; // 1-based; 0: never
    // The default, 16777215, is the largest length that fits the 24-bit field of WRITE BUFFER, so
    // the driver sets no tighter limit unless a test asks for one.
    unsigned int limit = 0xFFFFFF; // one command's largest transfer
    Bytes descriptor;              // READ BUFFER mode 03h answer; empty: refused
    Bytes identify;                // VPD page 89h answer; empty: refused
};

// One recorded NVMe command, reduced to the fields the tests check. As with `Sent`, `data` points
// into the caller's memory and is not a copy.
struct NvmeSent {
    unsigned opcode;
    std::uint32_t cdw10, cdw11, length;
    const unsigned char* data;
};

// Stands in for an NVMe drive with a firmware slot log. Unlike the SCSI recorder it also records
// the queries, so the log reads before and after a commit count towards `sent.size()` and
// `failAt`. For a 10000-byte image the order is 1 log read, 2 to 4 pieces, 5 commit, 6 log read.
class RecordingNvme : public NVMEDevice
{
public:
    bool sendNVMECommand(NVMECommand& command) const override
    {
        Interface::SysMod::Command::NVMERequest* request = command.Request();
        // The opcode is the low byte of command dword 0; the mask drops the other fields of that
        // dword.
        sent.push_back({request->commandWords[0] & 0xFF, request->commandWords[10], request->commandWords[11],
                        request->dataLength, request->data});
        request->osError = 0;
        request->nvmeStatus = 0;
        // A failing command returns before the commit flag is set below, so a refused commit
        // leaves the slot log as it was. With `status` left at 0 the failure shows only in the
        // return value.
        if (sent.size() == failAt) {
            request->nvmeStatus = status;
            return false;
        }
        // The firmware slot log as the drive reports it: the one before a
        // commit, then the one after.
        const std::uint8_t opcode = request->commandWords[0] & 0xFF;
        // Firmware Commit (10h) switches the log from the `before` state to the `after` state. The
        // flag is not cleared again, so a device reused for a second flash reports the `after`
        // state from its first read.
        if (opcode == 0x10)
            committed = true;
        // Get Log Page (02h) names the page in the low byte of dword 10, and 03h is the firmware
        // slot log. The copy is bounded by the caller's buffer, so a short read gets the start of
        // the log and nothing is written past the end.
        if (opcode == 0x02 && (request->commandWords[10] & 0xFF) == 0x03 && request->data) {
            const std::vector<unsigned char> log = SlotLog(committed ? afiAfter : afi, committed ? after : before);
            std::memcpy(request->data, log.data(), std::min<std::size_t>(log.size(), request->dataLength));
        }
        return true;
    }
    // Byte 0 (AFI) and slot n's revision at 8 + 8 * (n - 1).
    static std::vector<unsigned char> SlotLog(std::uint8_t afi, const std::map<unsigned int, std::string>& revisions)
    {
        // Starting from zeros leaves a slot missing from the map with eight zero bytes, which
        // marks it as empty. Slots that are present get their revision padded with spaces to 8
        // characters: slot 2 with "2.0" fills bytes 16 to 23 with "2.0" and five spaces.
        std::vector<unsigned char> log(512, 0);
        log[0] = afi;
        for (const auto& slot : revisions)
            for (std::size_t i = 0; i < 8; ++i)
                log[8 + 8 * (slot.first - 1) + i] = i < slot.second.size() ? slot.second[i] : ' ';
        return log;
    }
    // A drive that applies what it is asked: `after` and `afiAfter` set as
    // the commit leaves them.
    void Holds(std::uint8_t before_, std::uint8_t after_)
    {
        // Only the AFI bytes are set here; the revisions in the two maps have to be set
        // separately. In AFI, bits 0 to 2 name the running slot and bits 4 to 6 the slot the next
        // reset activates, 0 there meaning none.
        afi = before_;
        afiAfter = after_;
    }
    mutable std::vector<NvmeSent> sent;
    mutable bool committed = false;
    std::size_t failAt = 0;
    std::uint16_t status = 0;
    // 0x01 means slot 1 is running and no slot is waiting for a reset.
    std::uint8_t afi = 0x01, afiAfter = 0x01;
    // Both states are equal by default, so a commit changes nothing in the log. A test that
    // expects a stored image to be accepted has to give `after` a new revision first.
    std::map<unsigned int, std::string> before = {{1, "1.0"}}, after = {{1, "1.0"}};
};

// Holds the image that the tests flash and keeps it registered as a client buffer for as long as a
// test runs. The usual order is `Lend` first, then `ImageArguments`, which reads the address of
// the buffer `Lend` has sized.
class DriveFlashTest : public ::testing::Test
{
protected:
    // Sizes and fills the image, then registers its address range. The image must not be resized
    // after that: the vector could move, leaving the registration and the arguments pointing at
    // the old memory.
    void Lend(std::size_t size)
    {
        image.resize(size);
        for (std::size_t i = 0; i < size; ++i)
            image[i] = static_cast<unsigned char>(i * 7);
        // A failed ASSERT here returns from `Lend` only; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(Interface::FlashMod::RegisterClientBuffer(image.data(), image.size(), false));
    }
    void TearDown() override
    {
        // The registration is removed while the memory still exists, because the fixture's members
        // are destroyed only after `TearDown`. An empty image means that nothing was lent.
        if (!image.empty())
            Interface::FlashMod::UnregisterClientBuffer(image.data());
    }
    // Builds the two arguments that describe the image, the address as decimal text. The size is a
    // parameter and not taken from the image, so a test can claim a size other than the one
    // registered, such as 0 or 9998 of 10000 bytes.
    Arguments ImageArguments(std::size_t size) const
    {
        Arguments arguments;
        arguments[Names::ATTR_NAME_BUFFER_ADDRESS] = std::to_string(reinterpret_cast<std::uintptr_t>(image.data()));
        arguments[Names::ATTR_NAME_BUFFER_SIZE] = std::to_string(size);
        return arguments;
    }
    // WRITE BUFFER holds its buffer offset in bytes 3 to 5, highest byte first: 00 80 00 is 32768.
    // The ATA pass-through CDB is laid out differently, so the ATA tests compare the recorded
    // transfer lengths instead.
    static unsigned Offset24(const Bytes& cdb) { return (cdb[3] << 16) | (cdb[4] << 8) | cdb[5]; }
    // The parameter list length follows in bytes 6 to 8 in the same order: 01 86 A0 is 100000.
    static unsigned Length24(const Bytes& cdb) { return (cdb[6] << 16) | (cdb[7] << 8) | cdb[8]; }

    Bytes image;
};

// With no mode argument, the image goes out in mode 0Eh, which downloads with offsets and defers
// activation, and mode 0Fh then activates it.
TEST_F(DriveFlashTest, DefaultModeDownloadsInChunksWithOffsetsThenActivates)
{
    Lend(100000);
    RecordingScsi drive;
    Core::OperationReturn result = Operations::DriveFlash::FlashScsiDrive(drive, ImageArguments(100000), false);
    EXPECT_TRUE(static_cast<bool>(result));
    // Four pieces and the activation. This has to be an ASSERT, because the lines below index into
    // `sent`.
    ASSERT_EQ(drive.sent.size(), 5u);
    // Three full pieces reach 98304, and 100000 - 98304 leaves 1696 for the last.
    const unsigned offsets[] = {0, 32768, 65536, 98304}, lengths[] = {32768, 32768, 32768, 1696};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(drive.sent[i].cdb[0], 0x3B);
        EXPECT_EQ(drive.sent[i].cdb[1], 0x0E);
        EXPECT_EQ(Offset24(drive.sent[i].cdb), offsets[i]);
        EXPECT_EQ(Length24(drive.sent[i].cdb), lengths[i]);
        // Each piece points straight into the lent image, so the data is sent from the caller's
        // buffer and not from a copy.
        EXPECT_EQ(drive.sent[i].data, image.data() + offsets[i]);
    }
    EXPECT_EQ(drive.sent[4].cdb[1], 0x0F);
    // The activation carries no data, only the mode.
    EXPECT_EQ(Length24(drive.sent[4].cdb), 0u);
}

// Mode 5 has no offsets, so the image cannot be split. 100000 bytes fit in one command here
// because the recorder keeps its default limit of 16777215.
TEST_F(DriveFlashTest, ModeFiveSendsTheWholeImageInOneCommand)
{
    Lend(100000);
    RecordingScsi drive;
    Arguments arguments = ImageArguments(100000);
    arguments[Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE] = "5";
    EXPECT_TRUE(static_cast<bool>(Operations::DriveFlash::FlashScsiDrive(drive, arguments, false)));
    ASSERT_EQ(drive.sent.size(), 1u);
    EXPECT_EQ(drive.sent[0].cdb[1], 0x05);
    EXPECT_EQ(Length24(drive.sent[0].cdb), 100000u);
}

TEST_F(DriveFlashTest, NvmeDriveBehindAControllerDefaultsToModeSevenWithoutActivation)
{
    Lend(40000);
    RecordingScsi drive;
    // The last argument, true here, is what changes the default from mode 0Eh to mode 7. Mode 7
    // activates as part of the download, so 40000 bytes take just two commands, 32768 and 7232
    // bytes, with no mode 0Fh after them.
    EXPECT_TRUE(static_cast<bool>(Operations::DriveFlash::FlashScsiDrive(drive, ImageArguments(40000), true)));
    ASSERT_EQ(drive.sent.size(), 2u);
    EXPECT_EQ(drive.sent[0].cdb[1], 0x07);
    EXPECT_EQ(drive.sent[1].cdb[1], 0x07);
}

// The ATA path wraps each command in ATA PASS-THROUGH (16), opcode 85h. The image is 66560 bytes,
// 130 whole blocks of 512, since this path refuses a size that is not a multiple of the block.
TEST_F(DriveFlashTest, AtaSubcommandDownloadsInBlocksThenActivates)
{
    Lend(65536 + 1024);
    RecordingScsi drive;
    Arguments arguments = ImageArguments(image.size());
    arguments[Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND] = "239";
    EXPECT_TRUE(static_cast<bool>(Operations::DriveFlash::FlashScsiDrive(drive, arguments, false)));
    // Two pieces of 32768 bytes, one of 1024 and a final command without data.
    ASSERT_EQ(drive.sent.size(), 4u);
    for (const Sent& sent : drive.sent)
        EXPECT_EQ(sent.cdb[0], 0x85);
    EXPECT_EQ(drive.sent[2].length, 1024u);
    EXPECT_EQ(drive.sent[2].data, image.data() + 65536);
    EXPECT_EQ(drive.sent[3].length, 0u);
}

TEST_F(DriveFlashTest, AFailedChunkStopsTheFlashAndIsAFailure)
{
    Lend(100000);
    RecordingScsi drive;
    drive.failAt = 2;
    Core::OperationReturn result = Operations::DriveFlash::FlashScsiDrive(drive, ImageArguments(100000), false);
    EXPECT_FALSE(static_cast<bool>(result));
    // The second piece is refused and nothing follows it: neither the two remaining pieces nor the
    // activation, which would act on an incomplete image.
    EXPECT_EQ(drive.sent.size(), 2u);

    RecordingScsi refusing;
    // All four pieces are accepted here, yet the result must still be a failure, because the new
    // firmware was not activated.
    refusing.failAt = 5; // the activation
    EXPECT_FALSE(static_cast<bool>(Operations::DriveFlash::FlashScsiDrive(refusing, ImageArguments(100000), false)));
}

TEST_F(DriveFlashTest, ArgumentsThatCannotBeSentAreRefusedBeforeAnything)
{
    Lend(100000);
    // `set` is laid over arguments that are otherwise valid. The base size of 100000 is not a
    // multiple of 512, which is itself the fault in the ATA size case, so the ATA transfer cases
    // also set the size to 1024 to leave the transfer size as the only fault. A size of 100001
    // blames the address, because no registered buffer at that address is that long.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> set;
        const char* status;
        const char* blamed;
    } cases[] = {
        {"size 0", {{Names::ATTR_NAME_BUFFER_SIZE, "0"}}, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_BUFFER_SIZE},
        {"unregistered address", {{Names::ATTR_NAME_BUFFER_ADDRESS, "4096"}}, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_BUFFER_ADDRESS},
        {"size beyond the buffer", {{Names::ATTR_NAME_BUFFER_SIZE, "100001"}},
         Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_ADDRESS},
        {"mode 0Fh alone", {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "15"}}, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE},
        {"transfer size 0", {{Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "0"}},
         Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE},
        {"transfer over 24 bits", {{Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "16777216"}},
         Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE},
        {"ATA size not whole blocks",
         {{Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND, "14"}},
         Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE},
        {"ATA transfer not whole blocks",
         {{Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND, "3"},
          {Names::ATTR_NAME_BUFFER_SIZE, "1024"},
          {Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE, "1000"}},
         Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE},
        {"ATA transfer 0",
         {{Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND, "3"},
          {Names::ATTR_NAME_BUFFER_SIZE, "1024"},
          {Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE, "0"}},
         Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE},
        {"address text", {{Names::ATTR_NAME_BUFFER_ADDRESS, "0x1000"}}, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_BUFFER_ADDRESS},
    };
    for (const Case& c : cases) {
        RecordingScsi drive;
        // Built afresh for each case, so one case's faults do not carry over into the next.
        Arguments arguments = ImageArguments(100000);
        for (const auto& set : c.set)
            arguments[set.first] = set.second;
        Core::OperationReturn result = Operations::DriveFlash::FlashScsiDrive(drive, arguments, false);
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS), c.status) << c.what;
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_ARGUMENT_NAME), c.blamed) << c.what;
        // The check has to come before the first command, so that a bad argument cannot leave a
        // drive with part of an image.
        EXPECT_TRUE(drive.sent.empty()) << c.what;
    }
    // A missing image argument is named; with both missing, the size.
    const struct {
        // Names removed from a complete set of arguments. An absent argument gives a status of its
        // own, distinct from the one for a bad value.
        std::vector<const char*> erase;
        const char* blamed;
    } missingCases[] = {
        {{Names::ATTR_NAME_BUFFER_ADDRESS}, Names::ATTR_NAME_BUFFER_ADDRESS},
        {{Names::ATTR_NAME_BUFFER_SIZE}, Names::ATTR_NAME_BUFFER_SIZE},
        {{Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE}, Names::ATTR_NAME_BUFFER_SIZE},
    };
    for (const auto& c : missingCases) {
        RecordingScsi drive;
        Arguments missing = ImageArguments(100000);
        for (const char* name : c.erase)
            missing.erase(name);
        Core::OperationReturn result = Operations::DriveFlash::FlashScsiDrive(drive, missing, false);
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING);
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_ARGUMENT_NAME), c.blamed);
        EXPECT_TRUE(drive.sent.empty());
    }
}

TEST_F(DriveFlashTest, SegmentedDownloadsGoInPiecesTheDriverCarriesWholeImagesLongerAreRefused)
{
    // A drive whose driver carries at most 65535 bytes in one command (a
    // smartpqi controller's pass-through, or a host's max_hw_sectors_kb).
    Lend(100000);
    // Where offsets are allowed, the piece is the largest power of two within both the driver's
    // limit and the transfer size asked for: 65535 comes down to 32768, even when 65536 or 16 MiB
    // was requested. Mode 5 and subcommand 7 send the image whole, so an image over the limit is
    // refused instead of split.
    const struct
    {
        const char* what;
        const char* argument;
        const char* value;
        const char* transfer;   // the transfer-size argument, or null
        const char* blamed;     // null: the download goes
        std::vector<std::uint32_t> pieces;   // lengths sent when it goes
    } cases[] = {
        {"WRITE BUFFER mode 5", Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "5", nullptr, Names::ATTR_NAME_BUFFER_SIZE, {}},
        {"mode 7 in pieces of 65536", Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "7", "65536", nullptr,
         {32768, 32768, 32768, 1696}},
        {"mode 0Eh in pieces of 16 MiB", Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "14", "16777215", nullptr,
         {32768, 32768, 32768, 1696}},
        {"mode 7 in pieces of 32768", Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "7", "32768", nullptr,
         {32768, 32768, 32768, 1696}},
        {"DOWNLOAD MICROCODE subcommand 7", Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND, "7", nullptr,
         Names::ATTR_NAME_BUFFER_SIZE, {}},
        {"subcommand 3 in pieces of 65536", Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND, "3", "65536",
         nullptr, {32768, 32768, 32768, 1536}},
        {"subcommand 0Eh in pieces of 130560", Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND, "14",
         "130560", nullptr, {32768, 32768, 32768, 1536}},
        // A transfer size the command cannot carry is still the user's to mend.
        {"subcommand 3 in pieces of 65537", Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND, "3", "65537",
         Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingScsi drive;
        drive.limit = 65535;
        // Tells the ATA cases from the WRITE BUFFER ones, which take a different transfer-size
        // argument and image size.
        const bool ata = std::string(c.argument) == Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND;
        // ATA needs whole blocks: 99840 is 195 blocks of 512, so after three pieces of 32768 the
        // last is 1536 bytes, against 1696 for the SCSI image.
        Arguments arguments = ImageArguments(ata ? 99840 : 100000);
        arguments[c.argument] = c.value;
        // With a null `transfer` the argument is left out altogether, which is not the same as
        // passing an empty one.
        if (c.transfer)
            arguments[ata ? Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE
                          : Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE] = c.transfer;
        Core::OperationReturn result = Operations::DriveFlash::FlashScsiDrive(drive, arguments, false);
        if (!c.blamed) {
            EXPECT_TRUE(static_cast<bool>(result));
            std::vector<std::uint32_t> lengths;
            for (const Sent& sent : drive.sent)
                lengths.push_back(sent.length);
            // The whole list is compared, so an activation would show up as an extra length of 0.
            // There is none for mode 14 or subcommand 14: naming the deferred mode explicitly
            // downloads the image and leaves activation to a later request.
            EXPECT_EQ(lengths, c.pieces);
            continue;
        }
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_ARGUMENT_NAME), c.blamed);
        EXPECT_TRUE(drive.sent.empty());
        // Only the refusals of a whole image too long for one command get here. Their text must
        // give the limit and name a mode that does split the image, so the user knows what to
        // choose instead.
        if (c.pieces.empty() && std::string(c.blamed) == Names::ATTR_NAME_BUFFER_SIZE) {
            const std::string text = result.getValueFor(Status::ATTR_NAME_OPERATION_EXTENDED_INFO);
            EXPECT_NE(text.find("at most 65535 bytes"), std::string::npos) << text;
            EXPECT_NE(text.find(ata ? "subcommand 3" : "mode 7"), std::string::npos) << text;
        }
    }
}

TEST_F(DriveFlashTest, PiecesFollowTheDrivesOffsetBoundaryAndBlockLimits)
{
    // A host carrying 102400 bytes in one command (not a power of two) and
    // a transfer size of 130560: the drive's answers choose the piece.
    Lend(200000);
    // Page 89h carries the drive's 512 bytes of IDENTIFY data from byte 60 on, hence 572 bytes.
    // IDENTIFY words are stored low byte first, so word n starts at 60 + 2 * n.
    Bytes identifyMax64(572, 0), identifyMin256(572, 0);
    identifyMax64[1] = identifyMin256[1] = 0x89;
    // This is the low byte of the word: 64 blocks of 512 bytes cap a piece at 32768.
    identifyMax64[60 + 470] = 64;     // word 235: at most 64 blocks
    // This is the high byte of the word, so 1 here means 256 blocks, or 131072 bytes. That is more
    // than the 102400 the host carries, so no piece size satisfies both and the download must be
    // refused.
    identifyMin256[60 + 469] = 1;     // word 234: at least 256 blocks
    // The first descriptor byte is the power of two that offsets must be a multiple of: 16 gives
    // 65536, which fits in 102400, while 20 gives 1048576, which does not. FFh means no offsets
    // are taken, so the image must go in one command: 100000 bytes pass and 200000 do not. Without
    // a descriptor the piece falls back to the largest power of two that fits, 65536 again.
    const struct
    {
        const char* what;
        bool ata;
        Bytes descriptor;
        Bytes identify;
        unsigned int size;
        const char* refusal;                 // null: the download goes
        std::vector<std::uint32_t> pieces;   // lengths sent when it goes
    } cases[] = {
        {"offsets on 64 KiB", false, {16, 0xFF, 0xFF, 0xFF}, {}, 200000, nullptr, {65536, 65536, 65536, 3392}},
        {"offsets on 1 MiB: no piece fits", false, {20, 0xFF, 0xFF, 0xFF}, {}, 200000, "multiples of 1048576", {}},
        {"no offsets, longer than one command", false, {0xFF, 0, 0, 0}, {}, 200000, "takes no buffer offsets", {}},
        {"no offsets, one command carries it", false, {0xFF, 0, 0, 0}, {}, 100000, nullptr, {100000}},
        {"no descriptor: a power of two", false, {}, {}, 200000, nullptr, {65536, 65536, 65536, 3392}},
        {"at most 64 blocks", true, {}, identifyMax64, 199680, nullptr, {32768, 32768, 32768, 32768, 32768, 32768,
                                                                        3072}},
        {"at least 256 blocks", true, {}, identifyMin256, 199680, "at least 131072 bytes", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingScsi drive;
        drive.limit = 102400;
        drive.descriptor = c.descriptor;
        drive.identify = c.identify;
        Arguments arguments = ImageArguments(c.size);
        // Both paths ask for 130560 bytes, more than the host carries, so the request itself never
        // decides the piece size.
        if (c.ata) {
            arguments[Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND] = "3";
            arguments[Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE] = "130560";
        } else {
            arguments[Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE] = "7";
            arguments[Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE] = "130560";
        }
        Core::OperationReturn result = Operations::DriveFlash::FlashScsiDrive(drive, arguments, false);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(static_cast<bool>(result));
            std::vector<std::uint32_t> lengths;
            for (const Sent& sent : drive.sent)
                lengths.push_back(sent.length);
            EXPECT_EQ(lengths, c.pieces);
            continue;
        }
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
        const std::string text = result.getValueFor(Status::ATTR_NAME_OPERATION_EXTENDED_INFO);
        // The refusals share one status, so the text is what shows that the intended limit was the
        // reason.
        EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
        EXPECT_TRUE(drive.sent.empty());
    }
}

TEST_F(DriveFlashTest, NvmeImageGoesInPiecesOf4096BytesThenCommit)
{
    Lend(10000);
    RecordingNvme drive;
    // Only slot 2 differs between the two logs. No slot is asked for, so this difference is how
    // the flash can tell where the drive stored the image.
    drive.after[2] = "2.0";
    Core::OperationReturn result = Operations::DriveFlash::FlashNvmeDrive(drive, ImageArguments(10000), false);
    EXPECT_TRUE(static_cast<bool>(result));
    // The slot log, the pieces, the commit, the slot log again.
    ASSERT_EQ(drive.sent.size(), 6u);
    EXPECT_EQ(drive.sent[0].opcode, 0x02u);
    // Firmware Image Download counts in dwords, and its length is one less than the real count:
    // 4096 / 4 - 1 = 1023, and the last 1808 bytes give 451. Offsets are plain dword counts, so
    // byte 8192 is 2048.
    const std::uint32_t numd[] = {1023, 1023, 451}, ofst[] = {0, 1024, 2048};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(drive.sent[i + 1].opcode, 0x11u);
        EXPECT_EQ(drive.sent[i + 1].cdw10, numd[i]);
        EXPECT_EQ(drive.sent[i + 1].cdw11, ofst[i]);
    }
    EXPECT_EQ(drive.sent[4].opcode, 0x10u);
    EXPECT_EQ(drive.sent[5].opcode, 0x02u);
    // AFI stays at 0x01, so no slot is waiting for a reset and none is reported as needed.
    EXPECT_FALSE(result.hasAttribute(Names::ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW));
    EXPECT_EQ(result.getValueFor(Interface::FlashMod::OperationReturn::ATTR_NAME_NVME_STORED_SLOT), "2");
    EXPECT_EQ(result.getValueFor(Interface::FlashMod::OperationReturn::ATTR_NAME_NVME_STORED_SLOT_REVISION), "2.0");
}

// Every commit action is judged by what it changed in the slot log read
// before it: a slot that was already next, or a revision a slot already
// held, shows nothing of this commit.
TEST_F(DriveFlashTest, NvmeCommitIsJudgedByWhatItChangedInTheSlotLog)
{
    Lend(10000);
    namespace Flash = Interface::FlashMod::OperationReturn;
    const char* const applied = nullptr;
    const char* const notApplied = Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_APPLIED;
    typedef std::map<unsigned int, std::string> Slots;
    // Each case gives the log before and after a commit that the drive itself reports as
    // successful, so the verdict comes from the log alone. When slot 3 takes "3.0" but AFI stays
    // at 0x21, the next reset still starts slot 2 and the commit was not applied; with AFI 0x31
    // the next slot is 3 and it was. A null `reason` means success.
    struct Case {
        const char* name;
        const char* action;
        const char* slot;   // null: the drive chooses
        std::uint8_t afiBefore, afiAfter;
        Slots before, after;
        const char* reason;
    } cases[] = {
        {"stored in the slot named", Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE, "3", 0x01, 0x01,
         {{1, "1.0"}, {3, "2.0"}}, {{1, "1.0"}, {3, "3.0"}}, applied},
        {"stored in another slot than the one named", Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE,
         "3", 0x01, 0x01, {{1, "1.0"}}, {{1, "1.0"}, {2, "3.0"}}, notApplied},
        {"the slot holds the revision it held", Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE,
         nullptr, 0x01, 0x01, {{1, "1.0"}, {2, "2.0"}}, {{1, "1.0"}, {2, "2.0"}}, notApplied},
        {"replaced, next at reset, slot already next",
         Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET, "2", 0x21, 0x21,
         {{1, "1.0"}, {2, "2.0"}}, {{1, "1.0"}, {2, "3.0"}}, applied},
        {"nothing replaced, slot already next", Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET,
         "2", 0x21, 0x21, {{1, "1.0"}, {2, "2.0"}}, {{1, "1.0"}, {2, "2.0"}}, notApplied},
        {"drive chose, an earlier slot pending", Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET,
         nullptr, 0x21, 0x21, {{1, "1.0"}, {2, "2.0"}}, {{1, "1.0"}, {2, "2.0"}, {3, "3.0"}}, notApplied},
        {"drive chose, moved next to it", Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET,
         nullptr, 0x21, 0x31, {{1, "1.0"}, {2, "2.0"}}, {{1, "1.0"}, {2, "2.0"}, {3, "3.0"}}, applied},
        {"activate at reset, slot already next", Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_ON_RESET, "2",
         0x21, 0x21, {{1, "1.0"}, {2, "2.0"}}, {{1, "1.0"}, {2, "2.0"}}, notApplied},
        {"activate now, running moved", Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET, "2", 0x01,
         0x02, {{1, "1.0"}, {2, "2.0"}}, {{1, "1.0"}, {2, "2.0"}}, applied},
        {"activate now, still running the old slot", Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET,
         "2", 0x01, 0x01, {{1, "1.0"}, {2, "2.0"}}, {{1, "1.0"}, {2, "2.0"}}, notApplied},
    };
    for (const Case& c : cases) {
        RecordingNvme drive;
        drive.Holds(c.afiBefore, c.afiAfter);
        drive.before = c.before;
        drive.after = c.after;
        Arguments arguments = ImageArguments(10000);
        arguments[Names::ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION] = c.action;
        // Leaving the argument out lets the drive choose the slot, which then has to be found from
        // the change in the log.
        if (c.slot)
            arguments[Names::ATTR_NAME_NVME_FIRMWARE_SLOT] = c.slot;
        const Core::OperationReturn result = Operations::DriveFlash::FlashNvmeDrive(drive, arguments, false);
        EXPECT_EQ(static_cast<bool>(result), c.reason == nullptr) << c.name;
        if (c.reason) {
            EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_OPERATION_FAILURE_REASON), c.reason) << c.name;
            // A failed commit must also come with an explanation, though the wording is left open.
            EXPECT_FALSE(result.getValueFor(Flash::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT).empty()) << c.name;
        }
    }

    // A slot log that cannot be read before: nothing is sent after it. One
    // that cannot be read after: the commit is not confirmed.
    RecordingNvme unreadable;
    // The first command is the log read. Without that first log there would be nothing to judge
    // the commit by, so no piece is sent.
    unreadable.failAt = 1;
    Core::OperationReturn result = Operations::DriveFlash::FlashNvmeDrive(unreadable, ImageArguments(10000), false);
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_OPERATION_FAILURE_REASON),
              Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_CONFIRMED);
    EXPECT_EQ(unreadable.sent.size(), 1u);
    RecordingNvme unreadableAfter;
    // The sixth command is the log read after the commit.
    unreadableAfter.failAt = 6;
    // Slot 2 changes as it would for a good commit, so the unreadable log is the only cause of the
    // failure. Not confirmed is kept apart from not applied: the drive may well have stored the
    // image.
    unreadableAfter.after[2] = "2.0";
    result = Operations::DriveFlash::FlashNvmeDrive(unreadableAfter, ImageArguments(10000), false);
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_OPERATION_FAILURE_REASON),
              Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_CONFIRMED);
}

TEST_F(DriveFlashTest, NvmeFailuresAreFailuresAndCommitStatusesNameTheReset)
{
    Lend(10000);
    RecordingNvme failingPiece;
    // The third command is the second piece, after the log read and the first piece.
    failingPiece.failAt = 3;
    failingPiece.status = 0x0002;
    EXPECT_FALSE(static_cast<bool>(Operations::DriveFlash::FlashNvmeDrive(failingPiece, ImageArguments(10000), false)));
    EXPECT_EQ(failingPiece.sent.size(), 3u); // no commit

    RecordingNvme conventional;
    // The fifth command is the commit, after the log read and three pieces.
    conventional.failAt = 5;
    // Status code type 1, code 0Bh: the drive wants a conventional reset before the firmware
    // becomes active. The result is still a failure, but it carries the kind of reset needed so
    // that the caller can act on it.
    conventional.status = 0x010B;
    Arguments arguments = ImageArguments(10000);
    arguments[Names::ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION] =
        Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET;
    Core::OperationReturn result = Operations::DriveFlash::FlashNvmeDrive(conventional, arguments, false);
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_EQ(result.getValueFor(Names::ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW),
              Names::ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_CONVENTIONAL);

    // An activation at the next reset holds when the slot log names the
    // slot the next reset activates; a drive that names none did not
    // take it.
    RecordingNvme onlyCommit;
    onlyCommit.Holds(0x01, 0x21);  // running slot 1, then slot 2 at the next reset
    // No address or size is given: this action activates firmware a slot already holds, so the
    // flash sends just the log read, the commit and the second log read.
    Arguments activate;
    activate[Names::ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION] =
        Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_ON_RESET;
    result = Operations::DriveFlash::FlashNvmeDrive(onlyCommit, activate, false);
    EXPECT_TRUE(static_cast<bool>(result));
    ASSERT_EQ(onlyCommit.sent.size(), 3u);
    EXPECT_EQ(onlyCommit.sent[1].opcode, 0x10u);
    EXPECT_EQ(onlyCommit.sent[2].opcode, 0x02u);
    EXPECT_EQ(result.getValueFor(Names::ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW),
              Names::ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_RESET);
    // This drive accepts the commit but its log stays at 0x01 with no slot waiting, so the success
    // it reported is not believed.
    RecordingNvme ignoring;
    ignoring.afi = 0x01;
    result = Operations::DriveFlash::FlashNvmeDrive(ignoring, activate, false);
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_EQ(result.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON),
              Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_APPLIED);
    activate[Names::ATTR_NAME_NVME_FIRMWARE_SLOT] = "3";
    // The device is reused and already reports AFI 0x21 from the earlier commit. The slot named is
    // 3 while the next reset still starts slot 2, so the activation fails.
    result = Operations::DriveFlash::FlashNvmeDrive(onlyCommit, activate, false);
    EXPECT_FALSE(static_cast<bool>(result)) << "slot 2 named, slot 3 committed";
    activate.erase(Names::ATTR_NAME_NVME_FIRMWARE_SLOT);

    struct Refused {
        const char* action;
        // Passed as the last argument of the flash. When true, activation without a reset is
        // refused; with false the same action is accepted, as the slot log test shows.
        bool withoutResetRefused;
        // NVMe transfers whole dwords, so 9998, which is not a multiple of 4, is refused just like
        // an empty image.
        std::size_t size;
    } refused[] = {
        {Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE, false, 10000},
        {Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE, false, 10000},
        {"SOMETHING_ELSE", false, 10000},
        {Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET, true, 10000},
        {Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE, false, 9998},
        {Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE, false, 0},
    };
    for (const Refused& r : refused) {
        RecordingNvme drive;
        Arguments a = ImageArguments(r.size);
        a[Names::ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION] = r.action;
        EXPECT_EQ(Operations::DriveFlash::FlashNvmeDrive(drive, a, r.withoutResetRefused)
                      .getValueFor(Status::ATTR_NAME_STATUS),
                  Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID)
            << r.action << " " << r.size;
        // This recorder would also show a log read, so an empty list proves the drive was not
        // contacted at all.
        EXPECT_TRUE(drive.sent.empty()) << r.action;
    }
}

} // namespace

// The commit's slot field holds 0 to 7: a library caller's larger slot is
// refused before anything is sent, never cut to another slot.
TEST_F(DriveFlashTest, NvmeSlotThatDoesNotFitItsFieldIsRefused)
{
    Lend(4096);
    // The field is three bits wide, so a slot that was cut to fit would silently hit another one:
    // 8 would become 0, which lets the drive choose, 9 would become 1 and 255 would become 7.
    struct Case {
        const char* slot;
        bool taken;
    } cases[] = {{"0", true}, {"7", true}, {"8", false}, {"9", false}, {"255", false}};
    for (const Case& c : cases) {
        RecordingNvme drive;
        // The log has to show a change where the commit is expected to land, or the accepted cases
        // would fail. For slot 0 the drive is free to choose and slot 2 is used; for slot 7 it
        // must be slot 7 itself. The refused cases never read the log.
        drive.after[c.slot[0] == '0' ? 2 : 7] = "2.0";
        Arguments arguments = ImageArguments(4096);
        arguments[Names::ATTR_NAME_NVME_FIRMWARE_SLOT] = c.slot;
        const Core::OperationReturn result = Operations::DriveFlash::FlashNvmeDrive(drive, arguments, false);
        EXPECT_EQ(static_cast<bool>(result), c.taken) << c.slot;
        if (c.taken) {
            // The commit, then the slot log read again.
            ASSERT_GE(drive.sent.size(), 2u) << c.slot;
            // The log read comes last, so the commit is the entry before it, however many pieces
            // went ahead.
            const NvmeSent& commit = drive.sent[drive.sent.size() - 2];
            EXPECT_EQ(commit.opcode, 0x10u);
            // The slot is in the lowest three bits of dword 10, below the commit action.
            EXPECT_EQ((commit.cdw10 >> 0) & 0x7u, static_cast<unsigned>(std::stoul(c.slot)));
        } else {
            EXPECT_TRUE(drive.sent.empty()) << c.slot;
            EXPECT_EQ(result.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_ARGUMENT_NAME),
                      Names::ATTR_NAME_NVME_FIRMWARE_SLOT)
                << c.slot;
        }
    }
}
