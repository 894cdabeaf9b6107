// Firmware downloads to the drives and the enclosure processor behind the
// rack server's CISS controller: chunking, activation, the enclosure retry
// rule and its lock, S-record groups, and the downloads refused whole.
#include "commandtestsupport.h"
#include "devicecommandreturn.h"
#include "firmwaredownload.h"
#include "standardscsicommands.h"
#include "transportmixins.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// Runs firmware download commands against simulated drives and an enclosure processor, then checks
// the logged CDBs, payloads, pauses and sense data. The fixture opens one device each for the SCSI
// drive, the SATA drive and the enclosure, and keeps the matching models so that a test can queue
// faults before a command and read the log after it. Most cases follow the same path: build an
// image, run the command object on a device, filter the model's log by opcode and compare. Models
// keep faults, unit attentions and log entries from one command to the next, so loops clear them
// before each case. The last test uses a counting device of its own to show that two threads do
// not send chunks at the same time.
typedef std::vector<std::uint8_t> Bytes;

class FirmwareTest : public CommandTest::RackServerTest
{
protected:
    // The base set-up has to run first, because the machine that the models and handles are looked
    // up in comes from it. Recorded sleeps are cleared last, so a test that counts pauses starts
    // from an empty list.
    void SetUp() override
    {
        RackServerTest::SetUp();
        disk = machine->Disk("ciss-a:disk0");
        sata = machine->Disk("ciss-a:disk2");
        sep = machine->Disk("ciss-a:sep");
        diskDevice.reset(new ConcreteSCSIDevice(Drive("0000000000000001")));
        sataDevice.reset(new ConcreteSCSIDevice(Drive("0000000000000201")));
        sepDevice.reset(new ConcreteSCSIDevice(Drive("0000000000000401")));
        machine->Platform().ClearSleeps();
    }
    // Returns copies of the log records whose first CDB byte is the given opcode, so the result
    // stays valid after the log is cleared. The const_cast is there because the log is reached
    // through a non-const accessor; nothing is changed through it. Records with an empty CDB are
    // skipped before byte 0 is read.
    static std::vector<Sim::CommandRecord> Writes(const Sim::ScsiDisk& model, std::uint8_t opcode)
    {
        std::vector<Sim::CommandRecord> found;
        for (const Sim::CommandRecord& record : const_cast<Sim::ScsiDisk&>(model).Log())
            if (!record.cdb.empty() && record.cdb[0] == opcode)
                found.push_back(record);
        return found;
    }
    // Builds 18 bytes of fixed-format sense. F0h is response code 70h with the valid bit set,
    // which marks the information field as meaningful. That field is big-endian in bytes 3 to 6,
    // so 1234h becomes 00 00 12 34. Byte 7 counts the bytes after it: 8 + 10 = 18.
    static Bytes FixedSense(std::uint8_t key, std::uint32_t information)
    {
        Bytes sense(18, 0);
        sense[0] = 0xF0;
        sense[2] = key;
        sense[3] = static_cast<std::uint8_t>(information >> 24);
        sense[4] = static_cast<std::uint8_t>(information >> 16);
        sense[5] = static_cast<std::uint8_t>(information >> 8);
        sense[6] = static_cast<std::uint8_t>(information);
        sense[7] = 10;
        return sense;
    }

    // The devices hold handles to the same simulated targets as these models, so a fault pushed on
    // a model meets the next command sent through its device.
    std::shared_ptr<Sim::ScsiDisk> disk, sata, sep;
    std::unique_ptr<ConcreteSCSIDevice> diskDevice, sataDevice, sepDevice;
};

// Each piece must carry its own offset and length, and the last one only what is left. An image of
// 2500h bytes in chunks of 1000h gives pieces at 0, 1000h and 2000h, the last 500h long. An image
// shorter than one chunk goes as a single short piece.
TEST_F(FirmwareTest, DriveImagesAreCutIntoChunksAtTheirOffsets)
{
    struct Case
    {
        unsigned int size, chunk;
        std::vector<std::pair<unsigned int, unsigned int>> pieces; // offset, length
    } cases[] = {
        {0x3000, 0x1000, {{0, 0x1000}, {0x1000, 0x1000}, {0x2000, 0x1000}}},
        {0x2500, 0x1000, {{0, 0x1000}, {0x1000, 0x1000}, {0x2000, 0x500}}},
        {0x0800, 0x1000, {{0, 0x800}}},
        {0, 0x1000, {}},
    };
    for (const Case& c : cases) {
        disk->Log().clear();
        // An empty image still needs a valid pointer, so one spare byte stands behind data() while
        // the size passed is 0. That download succeeds without sending anything.
        Bytes image = c.size ? Sim::ScsiDisk::FirmwareImage("2.00", c.size) : Bytes(1, 0);
        FlashPhysicalDriveFirmware flash(FlashPhysicalDriveFirmware::FLASH_OFFSETS_SAVE_DEFER, image.data(), c.size,
                                         c.chunk, 0);
        EXPECT_TRUE(flash(*diskDevice)) << c.size;
        std::vector<Sim::CommandRecord> writes = Writes(*disk, 0x3B);
        ASSERT_EQ(writes.size(), c.pieces.size()) << c.size;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const unsigned int offset = c.pieces[i].first, length = c.pieces[i].second;
            // Offset and length are 24-bit big-endian fields in bytes 3 to 5 and 6 to 8. The last
            // piece of the 2500h image has offset 00 20 00 and length 00 05 00.
            EXPECT_EQ(writes[i].cdb, (Bytes{0x3B, 0x0E, 0x00, static_cast<std::uint8_t>(offset >> 16),
                                            static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset),
                                            static_cast<std::uint8_t>(length >> 16),
                                            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                                            0x00}));
            // The payload is compared with the same slice of the image, so a correct CDB with data
            // from the wrong offset still fails.
            EXPECT_EQ(writes[i].dataOut, Bytes(image.begin() + offset, image.begin() + offset + length));
        }
    }
}

// A deferred download and its activation are two separate commands, and the revision must change
// only at the second. Activation also leaves a unit attention on the drive, which the test has to
// consume before INQUIRY data can be compared.
TEST_F(FirmwareTest, DeferredDownloadThenActivationReportsTheNewRevision)
{
    Bytes image = Sim::ScsiDisk::FirmwareImage("2.10", 0x3000);
    FlashPhysicalDriveFirmware download(FlashPhysicalDriveFirmware::FLASH_OFFSETS_SAVE_DEFER, image.data(),
                                        static_cast<unsigned int>(image.size()), 0x1000, 0);
    ASSERT_TRUE(download(*diskDevice));
    // All chunks have arrived by now, yet the drive still reports its old revision because nothing
    // has activated the image.
    EXPECT_EQ(disk->GetIdentity().revision, "1.00");
    FlashPhysicalDriveFirmware activate(FlashPhysicalDriveFirmware::FLASH_ACTIVATE_DEFERRED, nullptr, 0, 0, 0);
    ASSERT_TRUE(activate(*diskDevice));
    // Mode 0Fh carries neither offset nor length, so everything after the mode byte is zero and
    // the request is marked as having no data transfer.
    EXPECT_EQ(Writes(*disk, 0x3B).back().cdb, (Bytes{0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(activate.Request()->transferType, Interface::SysMod::Command::TRANSFER_NONE);
    // The next command meets the unit attention; then the new revision.
    TestUnitReady ready;
    EXPECT_FALSE(ready(*diskDevice));
    EXPECT_EQ(ready.bSenseKey(), 6);
    EXPECT_EQ(ready.bASC(), 0x3F);
    EXPECT_EQ(ready.bASCQ(), 0x01);
    unsigned char inquiry[36] = {0};
    ASSERT_TRUE(SCSIIdentify(inquiry, sizeof inquiry)(*diskDevice));
    // Bytes 32 to 35 of standard INQUIRY data hold the product revision, which is why 36 bytes are
    // enough here.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 32, 4), "2.10");
}

TEST_F(FirmwareTest, DriveDownloadStopsAtTheFailedChunk)
{
    Bytes image = Sim::ScsiDisk::FirmwareImage("2.00", 0x3000);
    disk->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x26, 0x00));
    disk->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x26, 0x00));
    // The first fault meets the first chunk of a download we start after
    // one good chunk: queue the good one first.
    disk->Faults().Clear();
    FlashPhysicalDriveFirmware flash(FlashPhysicalDriveFirmware::FLASH_OFFSETS_SAVE_ACTIVATE, image.data(),
                                     static_cast<unsigned int>(image.size()), 0x1000, 0);
    Sim::Fault fault = Sim::Fault::CheckCondition(0x05, 0x26, 0x02);
    // Let the first chunk through by queueing the fault after it is sent.
    struct SecondChunkFails : ConcreteSCSIDevice
    {
        SecondChunkFails(const std::string& handle, Sim::ScsiDisk& model, Sim::Fault fault)
            : ConcreteSCSIDevice(handle), model(model), fault(fault)
        {
        }
        bool sendSCSICommand(ScsiCommand& command) const override
        {
            // A queued fault meets the next command that reaches the model, so it is pushed only
            // when the second send is about to go out. Pushed any earlier, it would have met the
            // first chunk. The counter is mutable because the override is const.
            if (++sends == 2)
                model.Faults().Push(fault);
            return ConcreteSCSIDevice::sendSCSICommand(command);
        }
        Sim::ScsiDisk& model;
        Sim::Fault fault;
        mutable int sends = 0;
    } device(Drive("0000000000000001"), *disk, fault);
    EXPECT_FALSE(flash(device));
    // The image has three chunks. Two sends mean that the failed chunk was not repeated and the
    // third was not tried. The sense of the failed chunk stays readable on the command, and the
    // old revision remains in place.
    EXPECT_EQ(device.sends, 2);
    EXPECT_EQ(flash.bScsiStatus(), 2);
    EXPECT_EQ(flash.bSenseKey(), 5);
    EXPECT_EQ(flash.bASCQ(), 2);
    EXPECT_EQ(disk->GetIdentity().revision, "1.00");
}

TEST_F(FirmwareTest, OperationStepsStopAtTheFirstFailure)
{
    // A refused download is a failure of the operation, and the activation
    // that would follow it is not sent.
    Bytes image = Sim::ScsiDisk::FirmwareImage("2.20", 0x3000);
    // The same result object is passed to both steps. Once the download has failed it, the
    // activation is not sent, although nothing is wrong with that command itself.
    Core::OperationReturn result;
    // A chunk size of 0 makes the download fail before anything is sent, which gives a failure
    // without queueing a fault.
    FlashPhysicalDriveFirmware download(FlashPhysicalDriveFirmware::FLASH_OFFSETS_SAVE_DEFER, image.data(),
                                        static_cast<unsigned int>(image.size()), 0, 0);
    EXPECT_FALSE(DeviceCommandReturn::executeCommand(download, *diskDevice, result));
    EXPECT_FALSE(static_cast<bool>(result));
    FlashPhysicalDriveFirmware activate(FlashPhysicalDriveFirmware::FLASH_ACTIVATE_DEFERRED, nullptr, 0, 0, 0);
    EXPECT_FALSE(DeviceCommandReturn::executeCommand(activate, *diskDevice, result));
    EXPECT_TRUE(Writes(*disk, 0x3B).empty());

    // A fresh result is needed because the first one stays failed. The activation object that was
    // held back above is reused and now reaches the drive, which shows that only the result
    // stopped it.
    Core::OperationReturn good;
    FlashPhysicalDriveFirmware whole(FlashPhysicalDriveFirmware::FLASH_OFFSETS_SAVE_DEFER, image.data(),
                                     static_cast<unsigned int>(image.size()), 0x1000, 0);
    EXPECT_TRUE(DeviceCommandReturn::executeCommand(whole, *diskDevice, good));
    EXPECT_TRUE(DeviceCommandReturn::executeCommand(activate, *diskDevice, good));
    EXPECT_EQ(disk->GetIdentity().revision, "2.20");
}

// ATA downloads count in 512-byte blocks. An image of 18000h bytes in pieces of 8000h makes three
// commands, and the third is checked because its offset is not zero.
TEST_F(FirmwareTest, AtaDownloadCarriesBlocksInTheTaskFile)
{
    Bytes image = Sim::ScsiDisk::FirmwareImage("3.00", 0x18000);
    FlashATAPhysicalDriveFirmware flash(FlashATAPhysicalDriveFirmware::FLASH_OFFSETS_SAVE_DEFER, image.data(),
                                        static_cast<unsigned int>(image.size()), 0x8000);
    ASSERT_TRUE(flash(*sataDevice));
    std::vector<Sim::CommandRecord> sent = Writes(*sata, 0x85);
    ASSERT_EQ(sent.size(), 3u);
    // The piece of 8000h bytes at offset 10000h.
    EXPECT_EQ(sent[2].cdb, (Bytes{0x85, 0x0A, 0x06, 0x00, 0x0E, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,
                                  0x92, 0x00}));
    FlashATAPhysicalDriveFirmware activate(FlashATAPhysicalDriveFirmware::FLASH_ACTIVATE_DEFERRED, nullptr, 0, 0);
    ASSERT_TRUE(activate(*sataDevice));
    // The activation moves no data: non-data protocol, no transfer length.
    EXPECT_EQ(Writes(*sata, 0x85).back().cdb, (Bytes{0x85, 0x06, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                      0x00, 0x00, 0x00, 0x92, 0x00}));
    EXPECT_EQ(activate.Request()->transferType, Interface::SysMod::Command::TRANSFER_NONE);
    EXPECT_EQ(activate.Request()->dataLength, 0u);
    EXPECT_EQ(sata->GetIdentity().revision, "3.00");
}

// The first command after new microcode meets a unit attention: every
// drive and tape download or activation sends that command once more; a
// second unit attention in a row fails it with its sense.
TEST_F(FirmwareTest, DriveCommandsSendOnceMoreAfterAUnitAttention)
{
    typedef FlashPhysicalDriveFirmware Scsi;
    typedef FlashATAPhysicalDriveFirmware Ata;
    Bytes image = Sim::ScsiDisk::FirmwareImage("2.30", 0x3000);
    const unsigned int size = static_cast<unsigned int>(image.size());
    struct Case
    {
        const char* name;
        bool ata;
        // Runs before the fault is queued and before the log is cleared, so its own commands
        // neither meet the fault nor count as sends.
        std::function<bool()> prepare; // what goes before the command under test
        std::function<bool()> run;
        // Three chunks of 1000h plus one resend make 4; a command that goes out in one piece makes
        // 2.
        std::size_t sends;             // of the command under test, unit attention answered
    };
    // Returns a callable that builds a new command each time it runs, so no state passes from one
    // case to the next. The type and chunk size are captured by value because they are parameters
    // of this lambda and are gone when the callable runs; the image and its size live as long as
    // the test.
    const auto scsi = [&](Scsi::EnFlashType type, unsigned int chunk) {
        return [&, type, chunk]() {
            Scsi flash(type, type == Scsi::FLASH_ACTIVATE_DEFERRED ? nullptr : image.data(),
                       type == Scsi::FLASH_ACTIVATE_DEFERRED ? 0 : size, chunk, 0);
            return flash(*diskDevice);
        };
    };
    const auto ata = [&](Ata::EnFlashType type, unsigned int chunk) {
        return [&, type, chunk]() {
            Ata flash(type, type == Ata::FLASH_ACTIVATE_DEFERRED ? nullptr : image.data(),
                      type == Ata::FLASH_ACTIVATE_DEFERRED ? 0 : size, chunk);
            return flash(*sataDevice);
        };
    };
    const auto nothing = []() { return true; };
    const Case cases[] = {
        {"WRITE BUFFER 0Eh in chunks", false, nothing, scsi(Scsi::FLASH_OFFSETS_SAVE_DEFER, 0x1000), 4},
        {"WRITE BUFFER 07h in chunks", false, nothing, scsi(Scsi::FLASH_OFFSETS_SAVE_ACTIVATE, 0x1000), 4},
        {"WRITE BUFFER 05h", false, nothing, scsi(Scsi::FLASH_DOWNLOAD_SAVE_ACTIVATE, size), 2},
        {"WRITE BUFFER 0Fh", false, scsi(Scsi::FLASH_OFFSETS_SAVE_DEFER, 0x1000), scsi(Scsi::FLASH_ACTIVATE_DEFERRED, 0),
         2},
        {"DOWNLOAD MICROCODE 0Eh in chunks", true, nothing, ata(Ata::FLASH_OFFSETS_SAVE_DEFER, 0x1000), 4},
        {"DOWNLOAD MICROCODE 07h", true, nothing, ata(Ata::FLASH_SAVE, size), 2},
        {"DOWNLOAD MICROCODE 0Fh", true, ata(Ata::FLASH_OFFSETS_SAVE_DEFER, 0x1000), ata(Ata::FLASH_ACTIVATE_DEFERRED, 0),
         2},
    };
    const Sim::Fault ua = Sim::Fault::CheckCondition(0x06, 0x3F, 0x01);
    for (const Case& c : cases) {
        // With one unit attention the command must recover by itself. With two in a row it must
        // give up after the single resend.
        for (unsigned int attentions : {1u, 2u}) {
            Sim::ScsiDisk& model = c.ata ? *sata : *disk;
            const std::uint8_t opcode = c.ata ? 0x85 : 0x3B;
            model.Faults().Clear();
            // An earlier case may have activated an image and left a unit attention pending. It
            // would add to the ones queued below and use up the single resend, so it is dropped
            // here and again after the preparation.
            model.SetUnitAttention(false);
            ASSERT_TRUE(c.prepare()) << c.name;
            model.SetUnitAttention(false);
            model.Log().clear();
            for (unsigned int i = 0; i < attentions; ++i)
                model.Faults().Push(ua);
            const bool sent = c.run();
            if (attentions == 1) {
                EXPECT_TRUE(sent) << c.name;
                EXPECT_EQ(Writes(model, opcode).size(), c.sends) << c.name;
                // The resend is the command that met the unit attention.
                EXPECT_EQ(Writes(model, opcode)[0].cdb, Writes(model, opcode)[1].cdb) << c.name;
            } else {
                EXPECT_FALSE(sent) << c.name;
                // The first send and its resend are the only ones, also for the chunked cases:
                // later chunks are not tried.
                EXPECT_EQ(Writes(model, opcode).size(), 2u) << c.name;
            }
        }
    }
    // The failure keeps the sense of the second unit attention.
    disk->Faults().Push(ua);
    disk->Faults().Push(Sim::Fault::CheckCondition(0x06, 0x29, 0x00));
    Scsi flash(Scsi::FLASH_DOWNLOAD_SAVE_ACTIVATE, image.data(), size, size, 0);
    EXPECT_FALSE(flash(*diskDevice));
    EXPECT_EQ(flash.bSenseKey(), 6);
    EXPECT_EQ(flash.bASC(), 0x29);
}

// Every piece has to be checked before the first one is sent. A download that turned out to be
// impossible halfway would already have changed what the target holds.
TEST_F(FirmwareTest, DownloadsThatDoNotFitTheCdbAreRefusedWhole)
{
    // Some cases announce a size far beyond these 1024 bytes, so they rely on the refusal coming
    // before the image data is read.
    unsigned char small[1024] = {0};
    struct Case
    {
        const char* name;
        std::function<ScsiCommand*()> make;
    } cases[] = {
        {"chunk size 0", [&] {
             return new FlashPhysicalDriveFirmware(FlashPhysicalDriveFirmware::FLASH_OFFSETS_SAVE_DEFER, small, 1024,
                                                   0, 0);
         }},
        {"enclosure chunk size 0", [&] {
             return new FlashSESFirmware(FlashSESFirmware::FLASH_OFFSETS_SAVE_DEFER, small, 1024, 0, 0);
         }},
        {"write buffer offset beyond 24 bits", [&] {
             // The largest 24-bit value is FFFFFFh, and the second piece would start at 1000000h.
             return new FlashPhysicalDriveFirmware(FlashPhysicalDriveFirmware::FLASH_OFFSETS_SAVE_DEFER, small,
                                                   0x1000000u + 1024u, 0x1000000u, 0);
         }},
        {"write buffer length beyond 24 bits", [&] {
             return new FlashPhysicalDriveFirmware(FlashPhysicalDriveFirmware::FLASH_DOWNLOAD_SAVE_ACTIVATE, small,
                                                   0x1000000u, 0x1000000u, 0);
         }},
        {"ata piece not whole blocks", [&] {
             // Pieces of 512, 512 and 100 bytes: the first two are whole blocks, but the last is
             // not, and that refuses all three.
             return new FlashATAPhysicalDriveFirmware(FlashATAPhysicalDriveFirmware::FLASH_OFFSETS_SAVE, small,
                                                      1024 + 100, 512);
         }},
        {"ata blocks beyond 16 bits", [&] {
             // One piece of 2000000h bytes is 10000h blocks, one more than a 16-bit count can
             // hold.
             return new FlashATAPhysicalDriveFirmware(FlashATAPhysicalDriveFirmware::FLASH_SAVE, small, 0x2000000u,
                                                      0x2000000u);
         }},
        {"ata offset beyond 16 bits of blocks", [&] {
             // Pieces of 8000h bytes fit their count, but the final 512 bytes would start at block
             // 2000000h / 200h = 10000h, one past the largest 16-bit offset.
             return new FlashATAPhysicalDriveFirmware(FlashATAPhysicalDriveFirmware::FLASH_OFFSETS_SAVE, small,
                                                      0x2000000u + 512u, 0x8000);
         }},
        {"unhandled drive type", [&] {
             // The cast makes an enumeration value outside the modes the command handles; it must
             // be refused and not sent with that mode.
             return new FlashPhysicalDriveFirmware(static_cast<FlashPhysicalDriveFirmware::EnFlashType>(0x02), small,
                                                   1024, 512, 0);
         }},
        {"unhandled ata type", [&] {
             return new FlashATAPhysicalDriveFirmware(static_cast<FlashATAPhysicalDriveFirmware::EnFlashType>(0x01),
                                                      small, 1024, 512);
         }},
        {"unhandled enclosure type", [&] {
             return new FlashSESFirmware(static_cast<FlashSESFirmware::EnFlashType>(0x06), small, 1024, 512, 0);
         }},
    };
    for (const Case& c : cases) {
        // The three logs are added up because each command is tried on all three devices, and none
        // of them may see any command at all.
        const std::size_t before = disk->Log().size() + sata->Log().size() + sep->Log().size();
        std::unique_ptr<ScsiCommand> command(c.make());
        EXPECT_FALSE((*command)(*diskDevice)) << c.name;
        EXPECT_FALSE((*command)(*sataDevice)) << c.name;
        EXPECT_FALSE((*command)(*sepDevice)) << c.name;
        EXPECT_EQ(disk->Log().size() + sata->Log().size() + sep->Log().size(), before) << c.name;
    }
}

TEST_F(FirmwareTest, EnclosureChunksPauseAfterEveryFullChunk)
{
    Bytes image = Sim::FirmwareImage(Sim::ImageKind::ENCLOSURE, "0103", 0x2500);
    FlashSESFirmware flash(FlashSESFirmware::FLASH_OFFSETS_SAVE_ACTIVATE, image.data(),
                           static_cast<unsigned int>(image.size()), 0x1000, 0);
    ASSERT_TRUE(flash(*sepDevice));
    EXPECT_EQ(Writes(*sep, 0x3B).size(), 3u);
    // Chunks of 1000h, 1000h and 500h give two pauses of 50: one after each full chunk and none
    // after the short remainder.
    EXPECT_EQ(machine->Platform().Sleeps(), (std::vector<unsigned int>{50, 50}));
    EXPECT_EQ(sep->GetIdentity().revision, "0103");
    EXPECT_EQ(flash.addtionalStatus(), 0u);
}

// Two separate limits apply to one piece. A unit attention is answered with an immediate resend,
// up to 10 times. Queue full (status 28h) is answered with a pause and a resend, up to 12000
// times. Other failures are not repeated, and the information field of the sense data becomes the
// additional status.
TEST_F(FirmwareTest, EnclosureRetryRule)
{
    Bytes image = Sim::FirmwareImage(Sim::ImageKind::ENCLOSURE, "0104", 0x800);
    struct Case
    {
        const char* name;
        std::vector<Sim::Fault> faults;
        bool good;
        std::size_t sends;
        // The pause comes before the limit is checked, so the queue-full answer that makes the
        // command give up is also followed by one: 12001 answers give 12001 pauses but no 12002nd
        // send.
        std::size_t pauses;
        std::uint32_t additional;
    };
    Sim::Fault ua = Sim::Fault::CheckCondition(FixedSense(0x06, 0x77));
    // The remaining count makes one queued fault answer that many commands, so long runs need no
    // long queue.
    Sim::Fault ua10 = ua, ua11 = ua, full12000 = Sim::Fault::Status(0x28), full12001 = full12000;
    ua10.remaining = 10;
    ua11.remaining = 11;
    full12000.remaining = 12000;
    full12001.remaining = 12001;
    // Descriptor-format sense, response code 72h. The information descriptor starts at byte 8, its
    // valid bit is the 80h in byte 10, and its value fills the eight bytes 12 to 19. The low four,
    // AB CD 00 01, are the additional status expected below.
    Bytes descriptor = {0x72, 0x04, 0x44, 0x00, 0, 0, 0, 12, 0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0x00, 0x01};
    const Case cases[] = {
        {"one queue full", {Sim::Fault::Status(0x28)}, true, 2, 1, 0},
        {"two queue full", {Sim::Fault::Status(0x28), Sim::Fault::Status(0x28)}, true, 3, 2, 0},
        {"ten unit attentions, then good", {ua10}, true, 11, 0, 0},
        {"eleven unit attentions give up", {ua11}, false, 11, 0, 0x77},
        {"12000 queue full, then good", {full12000}, true, 12001, 12000, 0},
        {"12001 queue full give up", {full12001}, false, 12001, 12001, 0},
        {"fixed information", {Sim::Fault::CheckCondition(FixedSense(0x04, 0x1234))}, false, 1, 0, 4660},
        {"descriptor information", {Sim::Fault::CheckCondition(descriptor)}, false, 1, 0, 0xABCD0001},
        // A resend starts from a cleared sense area: the give-up after a
        // unit attention reads no information of the earlier answer.
        {"cleared between resends", {ua, Sim::Fault::Status(0x08)}, false, 2, 0, 0},
    };
    for (const Case& c : cases) {
        // Each good download activates the image: take its unit attention.
        sep->Faults().Clear();
        TestUnitReady()(*sepDevice);
        // The count below takes in every command in the log, so the TEST UNIT READY just sent has
        // to be removed first.
        sep->Log().clear();
        machine->Platform().ClearSleeps();
        for (const Sim::Fault& f : c.faults)
            sep->Faults().Push(f);
        CommandTest::LogCapture log;
        // The chunk size equals the image size, so the download is one piece and each log entry is
        // one attempt at it.
        FlashSESFirmware flash(FlashSESFirmware::FLASH_DOWNLOAD_SAVE_ACTIVATE, image.data(),
                               static_cast<unsigned int>(image.size()), static_cast<unsigned int>(image.size()), 0);
        EXPECT_EQ(flash(*sepDevice), c.good) << c.name;
        EXPECT_EQ(sep->Log().size(), c.sends) << c.name;
        EXPECT_EQ(machine->Platform().Sleeps().size(), c.pauses) << c.name;
        EXPECT_EQ(flash.addtionalStatus(), c.additional) << c.name;
        if (std::string(c.name) == "eleven unit attentions give up") {
            EXPECT_EQ(log.Count("Unit Attention 11 Retrying Command"), 1u);
        }
    }
}

// The parser returns offsets and lengths into the text and copies nothing. A record is S, a type
// digit, two hexadecimal digits of count and then two characters for each counted byte. Line ends
// after a record belong to its group; line ends before the first record do not.
TEST(SRecordGroups, RecordsAreGroupedWholeAndMalformedImagesRefused)
{
    const std::string record = "S1130000" + std::string(34, 'A') + "\r\n"; // c = 13h: 4 + 38 characters and a line end
    // The count FFh stands for 255 bytes, which is 510 characters. With the four in front and one
    // line feed that makes 515.
    const std::string big = "S1FF" + std::string(510, '0') + "\n";       // 515 characters
    std::string many;
    // A group closes once it has reached 11264 bytes. 21 records are 10815 bytes, which is too
    // few, and 22 are 11330. The 30 records therefore split into groups of 22 and 8, and no record
    // is cut.
    for (int i = 0; i < 30; ++i)
        many += big;
    struct Case
    {
        const char* name;
        std::string text;
        bool good;
        std::vector<std::pair<unsigned int, unsigned int>> groups;
    } cases[] = {
        {"one group", record + record, true, {{0, 88}}},
        {"leading line end skipped", "\n" + record, true, {{1, 44}}},
        {"two leading line ends", "\r\n" + record, true, {{2, 44}}},
        // Trailing line ends end the image; the open group is still sent.
        {"empty line after the last record", record + "\r\n\r\n", true, {{0, 44}}},
        {"groups of at least 11264 bytes", many, true, {{0, 22 * 515}, {22 * 515, 8 * 515}}},
        {"only line ends", "\r\n", true, {}},
        {"text after an empty line", record + "\r\nxyz", false, {}},
        {"record running past the end", "S1FF00", false, {}},
        {"not hexadecimal", "S113" + std::string(38, 'G'), false, {}},
        {"not a record", "hello", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<FirmwarePiece> groups;
        EXPECT_EQ(FlashSESFirmware::SRecordGroups(reinterpret_cast<const unsigned char*>(c.text.data()),
                                                  static_cast<unsigned int>(c.text.size()), groups),
                  c.good)
            << c.name;
        // For a refused image only the return value is checked, so a caller should not count on
        // what the group list then holds.
        if (!c.good)
            continue;
        ASSERT_EQ(groups.size(), c.groups.size()) << c.name;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].offset, c.groups[i].first) << c.name;
            EXPECT_EQ(groups[i].length, c.groups[i].second) << c.name;
        }
    }
}

// The whole text is parsed before the first group is sent. A fault at the very end of the image
// must therefore keep the good records in front of it from going out.
TEST_F(FirmwareTest, SRecordImagesGoAsGroupsOrNotAtAll)
{
    std::string text = "\r\nS1130000" + std::string(34, 'A') + "\r\n";
    FlashSESFirmware flash(FlashSESFirmware::FLASH_SRECORD_SAVE_DEFER,
                           reinterpret_cast<unsigned char*>(&text[0]), static_cast<unsigned int>(text.size()), 0x1000,
                           0);
    ASSERT_TRUE(flash(*sepDevice));
    std::vector<Sim::CommandRecord> writes = Writes(*sep, 0x3B);
    ASSERT_EQ(writes.size(), 1u);
    // The group starts behind the two leading line-end characters, so the buffer offset is 2, the
    // position in the text and not in the data sent. The length of 44 is 42 record characters plus
    // the line end.
    EXPECT_EQ(writes[0].cdb, (Bytes{0x3B, 0x0E, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 44, 0x00}));
    EXPECT_TRUE(machine->Platform().Sleeps().empty());

    // Appends a record whose count promises 510 characters that are not there. The write count
    // must stay at the one from the download above.
    std::string bad = text + "S1FF";
    FlashSESFirmware refused(FlashSESFirmware::FLASH_SRECORD_SAVE_ACTIVATE, reinterpret_cast<unsigned char*>(&bad[0]),
                             static_cast<unsigned int>(bad.size()), 0x1000, 0);
    EXPECT_FALSE(refused(*sepDevice));
    EXPECT_EQ(Writes(*sep, 0x3B).size(), 1u);
}

// A piece the processor refused fails the download on every route (the
// whole image, chunks at their offsets, S-record groups), whatever the
// caller then reads of the request, and nothing after it is sent.
TEST_F(FirmwareTest, EnclosureDownloadFailsAtAPieceThatWasNotCarried)
{
    Bytes image = Sim::FirmwareImage(Sim::ImageKind::ENCLOSURE, "0105", 0x2500);
    std::string records;
    // 300 records of 44 bytes are 13200 bytes, enough for two groups: 256 records reach exactly
    // 11264 bytes, and 44 remain. With a single group the test could not show that later groups
    // are held back.
    for (int i = 0; i < 300; ++i)
        records += "S1130000" + std::string(34, 'A') + "\r\n";
    const struct {
        const char* name;
        FlashSESFirmware::EnFlashType type;
        unsigned char* data;
        unsigned int size;
        unsigned int chunk;
    } cases[] = {
        {"whole image", FlashSESFirmware::FLASH_DOWNLOAD_SAVE_ACTIVATE, image.data(),
         static_cast<unsigned int>(image.size()), static_cast<unsigned int>(image.size())},
        {"chunks", FlashSESFirmware::FLASH_OFFSETS_SAVE_DEFER, image.data(), static_cast<unsigned int>(image.size()),
         0x1000},
        {"S-record groups", FlashSESFirmware::FLASH_SRECORD_SAVE_DEFER, reinterpret_cast<unsigned char*>(&records[0]),
         static_cast<unsigned int>(records.size()), 0x1000},
    };
    const std::string revision = sep->GetIdentity().revision;
    for (const auto& c : cases) {
        sep->Faults().Clear();
        sep->Log().clear();
        // Sense key 05h is neither a unit attention nor queue full, so the enclosure retry rule
        // does not repeat the piece. The one queued fault is used up by the first write; a second
        // write would be accepted and would show in the count.
        sep->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x26, 0x00));
        FlashSESFirmware flash(c.type, c.data, c.size, c.chunk, 0);
        EXPECT_FALSE(flash.sendCommand(*sepDevice)) << c.name;
        EXPECT_EQ(Writes(*sep, 0x3B).size(), 1u) << c.name;
        EXPECT_EQ(sep->GetIdentity().revision, revision) << c.name;
    }
}

// Counts the sends in flight at once; each send takes a little while so
// that two unserialised downloads would overlap.
class InFlightDevice : public SCSIDevice
{
public:
    bool sendSCSICommand(ScsiCommand& command) const override
    {
        const int now = ++inFlight;
        // Raises the recorded maximum to this thread's count without a lock. When the exchange
        // fails, it reloads the current maximum into seen, and the loop ends as soon as that is no
        // smaller than now.
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inFlight;
        ++sends;
        // No target stands behind this device, so a good status is filled in by hand; without it
        // the command would judge whatever the field held before.
        command.Request()->scsiStatus = 0;
        return true;
    }
    unsigned int bufferSizeLimit() const override { return 0; }
    bool rescanScsiBus() const override { return true; }
    bool CanSendSMPCommand() const override { return false; }
    bool sendSMPCommand(SMPCommand&) const override { return false; }
    bool sendControllerResetCommand(unsigned char) const override { return false; }

    // Mutable because the send method is const, and atomic because both threads update them.
    mutable std::atomic<int> inFlight{0};
    mutable std::atomic<int> most{0};
    mutable std::atomic<int> sends{0};
};

TEST(FlashSESFirmwareLock, TwoThreadsNeverHaveChunksInFlightTogether)
{
    InFlightDevice device;
    std::vector<unsigned char> image(64 * 512, 0x5A);
    // Each thread builds a command object of its own. What keeps the sends apart must therefore be
    // shared between commands; a lock held inside one object would not pass this test.
    auto flash = [&] {
        FlashSESFirmware command(FlashSESFirmware::FLASH_OFFSETS_SAVE_DEFER, image.data(),
                                 static_cast<unsigned int>(image.size()), 512, 0);
        EXPECT_TRUE(command(device));
    };
    std::thread first(flash), second(flash);
    first.join();
    second.join();
    // 64 chunks of 512 bytes from each of two threads make 128 sends. The counters are read only
    // after both joins, when no send can still be running.
    EXPECT_EQ(device.sends.load(), 128);
    EXPECT_EQ(device.most.load(), 1);
}

} // namespace
