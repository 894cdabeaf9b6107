// The standard SCSI commands on a drive behind the rack server's CISS
// controller: the CDBs they send, the replies they convert, and the sends
// they refuse.
#include "commandtestsupport.h"
#include "standardscsicommands.h"
#include "transportmixins.h"

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Runs the standard SCSI command classes against a simulated drive and compares what reached the
// drive's log with what each class should have sent. The fixture finds the drive's handle by its
// address behind the controller, opens a device on that handle and keeps the simulated disk beside
// it, so a test sends through the device and then looks at the disk. Refusals are proved by a log
// that did not grow, and failures by injected faults or by requests the disk lacks.
class StandardScsiTest : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        // Must come first: it installs the machine and fills the device lists that Drive searches.
        RackServerTest::SetUp();
        handle = Drive("0000000000000001");
        ASSERT_FALSE(handle.empty());
        disk = machine->Disk("ciss-a:disk0");
        device.reset(new ConcreteSCSIDevice(handle));
    }
    std::size_t Sent() const { return disk->Log().size(); }
    // Needs at least one logged command, since back() on an empty log is undefined.
    const Sim::CommandRecord& Last() const { return disk->Log().back(); }

    std::string handle;
    std::shared_ptr<Sim::ScsiDisk> disk;
    std::unique_ptr<ConcreteSCSIDevice> device;
};

typedef std::vector<std::uint8_t> Bytes;

TEST_F(StandardScsiTest, EachCommandSendsItsCdbAndDataLength)
{
    // Shared by the rows and as large as the longest transfer among them, the 4096 bytes of
    // READ(16).
    unsigned char buffer[4096] = {0};
    READ_CAPACITY_10 capacity10;
    READ_CAPACITY_16 capacity16;
    // Each row builds its command only when its turn comes. Lengths land in the CDB high byte
    // first: 300 is 012Ch, so bytes 3 and 4 of the INQUIRY are 01 and 2C. READ(10) with 1000 bytes
    // and 512-byte blocks asks for 1000 / 512 = 1 block, while the data length stays 1000. In
    // SANITIZE the last argument adds 20h to byte 1: 02h becomes 80h + 20h + 02h = A2h.
    const CommandTest::CdbCase cases[] = {
        {"test unit ready", [] { return new TestUnitReady(); }, {0, 0, 0, 0, 0, 0}, 0, 0},
        {"inquiry 96", [&] { return new SCSIIdentify(buffer, 96); }, {0x12, 0, 0, 0, 0x60, 0}, 96, 0},
        {"inquiry 255", [&] { return new SCSIIdentify(buffer, 255); }, {0x12, 0, 0, 0, 0xFF, 0}, 255, 0},
        // Beyond 255 the allocation length takes bytes 3 and 4.
        {"inquiry 256", [&] { return new SCSIIdentify(buffer, 256); }, {0x12, 0, 0, 0x01, 0x00, 0}, 256, 0},
        {"vpd b1h 64", [&] { return new SCSIReadVPDPage(buffer, 64, 0xB1); }, {0x12, 1, 0xB1, 0, 0x40, 0}, 64, 0},
        {"vpd 80h 300", [&] { return new SCSIReadVPDPage(buffer, 300, 0x80); }, {0x12, 1, 0x80, 0x01, 0x2C, 0}, 300, 0},
        // REQUEST SENSE asks for at most 255 bytes.
        {"request sense 300", [&] { return new SCSIRequestSense(buffer, 300); }, {0x03, 0, 0, 0, 0xFF, 0}, 255, 0},
        {"mode sense 04h", [&] { return new SCSIModeSense(buffer, 32, 0x04, 0); },
         {0x5A, 0x08, 0x04, 0, 0, 0, 0, 0, 0x20, 0}, 32, 0},
        {"sanitize exit", [&] { return new SCSISanitize(buffer, 0, 0x1F, 0); },
         {0x48, 0x9F, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"sanitize block, ause", [&] { return new SCSISanitize(buffer, 0, 0x02, 1); },
         {0x48, 0xA2, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"sanitize overwrite", [&] { return new SCSISanitize(buffer, 0, 0x01, 0); },
         {0x48, 0x81, 0, 0, 0, 0, 0, 0, 0x08, 0}, 0, 8},
        {"supported op codes", [&] { return new SCSIReportSupportedOpCodes(buffer, 512, 0x48, 0x03, 2); },
         {0xA3, 0x0C, 0x02, 0x48, 0, 0x03, 0, 0, 0x02, 0, 0, 0}, 512, 0},
        {"read capacity 10", [&] { return new SCSIReadCapacity10(0, capacity10); },
         {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, 0},
        {"read capacity 16", [&] { return new SCSIReadCapacity16(0, capacity16); },
         {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0}, 32, 0},
        {"read 10, remainder dropped", [&] { return new SCSIRead10(0x10, buffer, 1000, 512); },
         {0x28, 0, 0, 0, 0, 0x10, 0, 0, 0x01, 0}, 1000, 0},
        {"read 16", [&] { return new SCSIRead16(0x20, buffer, 4096, 512); },
         {0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0x08, 0, 0}, 4096, 0},
        {"write 10", [&] { return new SCSIWrite10(0x30, buffer, 1024); },
         {0x2A, 0, 0, 0, 0, 0x30, 0, 0, 0x02, 0}, 0, 1024},
        {"write 16", [&] { return new SCSIWrite16(0x40, buffer, 2048, 512); },
         {0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x04, 0, 0}, 0, 2048},
    };
    for (const CommandTest::CdbCase& c : cases) {
        std::unique_ptr<ScsiCommand> command(c.make());
        // Pages and modes the disk lacks end in CHECK CONDITION; the CDB
        // is what counts here.
        const bool good = (*command)(*device);
        // These three are expected to fail. They are picked by name, so renaming a row means
        // changing this list too.
        const bool unsupported = std::string(c.name) == "vpd b1h 64" || std::string(c.name) == "mode sense 04h"
                                 || std::string(c.name) == "sanitize exit";
        EXPECT_EQ(good, !unsupported) << c.name << " key " << int(command->bSenseKey()) << " asc "
                                         << int(command->bASC());
        // Checked for failed commands as well, because the disk logs a command that it then
        // rejects.
        EXPECT_EQ(Last().cdb, c.cdb) << c.name;
        EXPECT_EQ(Last().dataInLength, c.dataIn) << c.name;
        EXPECT_EQ(Last().dataOut.size(), c.dataOut) << c.name;
    }
}

TEST_F(StandardScsiTest, ModeSenseBeyond16BitsAsksForAllItCan)
{
    std::vector<unsigned char> buffer(0x10000, 0);
    SCSIModeSense sense(buffer.data(), 0x10000, 0x3F, 0);
    ASSERT_TRUE(sense(*device));
    // 10000h cut to 16 bits would be 0 and ask for nothing, so the length is capped at FFFFh.
    EXPECT_EQ(Last().cdb[7], 0xFF);
    EXPECT_EQ(Last().cdb[8], 0xFF);
}

TEST_F(StandardScsiTest, OverwriteSendsItsOwnParameterList)
{
    // No buffer and length 0 are enough here, as the command supplies the data itself.
    SCSISanitize sanitize(nullptr, 0, 0x01, 0);
    ASSERT_TRUE(sanitize(*device));
    // A four-byte header whose last two bytes, 00 04, count the four zero pattern bytes after it.
    // Together they make the 8 bytes that the CDB announces.
    EXPECT_EQ(Last().dataOut, (Bytes{0x01, 0x00, 0x00, 0x04, 0, 0, 0, 0}));
    EXPECT_EQ(disk->SanitizeState().lastKind, "overwrite");
}

TEST_F(StandardScsiTest, SenseAndSupportedOpCodesAreNeverCached)
{
    // Both commands write here, so the check of byte 1 below sees the reply of the second.
    unsigned char buffer[64];
    SCSIRequestSense sense(buffer, sizeof buffer);
    SCSIReportSupportedOpCodes codes(buffer, sizeof buffer, 0x28, 0, 1);
    ASSERT_TRUE(sense(*device));
    ASSERT_TRUE(codes(*device));
    // Checked after the sends, so flags set while sending count too.
    EXPECT_TRUE(sense.PassThrough() && sense.NoCache());
    EXPECT_TRUE(codes.PassThrough() && codes.NoCache());
    EXPECT_EQ(buffer[1], 0x03); // READ(10) supported as the standard says
}

TEST_F(StandardScsiTest, CapacitiesComeBackInHostOrder)
{
    // The replies carry the last block's address, not the count: 100000000h blocks give FFFFFFFFh,
    // the largest value the 32-bit field of the 10-byte reply can hold.
    disk->GetIdentity().blocks = 0x100000000ULL;
    READ_CAPACITY_16 capacity16;
    // Filled with a pattern so that a field the command leaves unwritten does not pass as zero.
    std::memset(&capacity16, 0xEE, sizeof capacity16);
    ASSERT_TRUE(SCSIReadCapacity16(0, capacity16)(*device));
    EXPECT_EQ(capacity16.returnedLogicalBlockAddress, 0xFFFFFFFFULL);
    // The drive sends the high byte first. Left unconverted on a little-endian host, 00 00 02 00
    // would read as 131072 instead of 512.
    EXPECT_EQ(capacity16.logicalBlockLength, 512u);
    READ_CAPACITY_10 capacity10;
    ASSERT_TRUE(SCSIReadCapacity10(0, capacity10)(*device));
    EXPECT_EQ(capacity10.returnedLogicalBlockAddress, 0xFFFFFFFFu);
    EXPECT_EQ(capacity10.logicalBlockLength, 512u);
}

TEST_F(StandardScsiTest, BlocksWrittenAreReadBack)
{
    unsigned char out[1024];
    for (unsigned int i = 0; i < sizeof out; ++i)
        out[i] = static_cast<unsigned char>(i * 3);
    // 1024 bytes are two 512-byte blocks, so this fills blocks 7 and 8.
    ASSERT_TRUE(SCSIWrite10(7, out, sizeof out)(*device));
    unsigned char in[1024] = {0};
    ASSERT_TRUE(SCSIRead16(7, in, sizeof in, 512)(*device));
    EXPECT_EQ(0, std::memcmp(in, out, sizeof in));
    unsigned char in10[512] = {0};
    // Block 8 is the second one written, hence the comparison from offset 512 of the output.
    ASSERT_TRUE(SCSIRead10(8, in10, sizeof in10, 512)(*device));
    EXPECT_EQ(0, std::memcmp(in10, out + 512, sizeof in10));
}

TEST_F(StandardScsiTest, RefusedSendsSendNothingAndFail)
{
    unsigned char buffer[512];
    const std::size_t before = Sent();
    // A block size of 0 gives no block count, as the length would have to be divided by it.
    SCSIRead10 zeroRead10(0, buffer, sizeof buffer, 0);
    SCSIRead16 zeroRead16(0, buffer, sizeof buffer, 0);
    SCSIWrite16 zeroWrite16(0, buffer, sizeof buffer, 0);
    // 65536 blocks do not fit READ(10)'s 16-bit count.
    SCSIRead10 tooMany(0, buffer, 65536u * 512u, 512);
    // The buffer has 512 bytes while the length claims 33554432, so the refusal has to come before
    // the data is touched.
    SCSIWrite10 tooManyWritten(0, buffer, 65536u * 512u);
    // MODE SENSE caps a length that is too long, but a parameter list to be sent cannot be
    // shortened without losing part of it, so the select commands refuse.
    SCSIModeSelect longSelect(buffer, 0x10000, 1, 0);
    SCSILogSelect longLog(buffer, 0x10000, 0, 0, 0, 0, 1);
    EXPECT_FALSE(tooManyWritten(*device));
    EXPECT_FALSE(longSelect(*device));
    EXPECT_FALSE(longLog(*device));
    EXPECT_FALSE(zeroRead10(*device));
    EXPECT_FALSE(zeroRead16(*device));
    EXPECT_FALSE(zeroWrite16(*device));
    EXPECT_FALSE(tooMany(*device));
    // One comparison after the seven calls covers them together.
    EXPECT_EQ(Sent(), before);
    // The refusal comes before the request is given a CDB.
    EXPECT_EQ(zeroRead10.Request()->cdb, nullptr);
}

TEST_F(StandardScsiTest, CheckConditionFailsWithItsSense)
{
    // The fault is used up by one command, so the second send of the same object below succeeds.
    disk->Faults().Push(Sim::Fault::CheckCondition(0x02, 0x04, 0x01));
    TestUnitReady ready;
    EXPECT_FALSE(ready(*device));
    EXPECT_EQ(ready.bSenseKey(), 2);
    EXPECT_EQ(ready.bASC(), 4);
    EXPECT_EQ(ready.bASCQ(), 1);
    EXPECT_TRUE(ready(*device));
}

// An ATA pass-through of the tests: IDENTIFY DEVICE, by default with
// check condition (CK_COND).
class IdentifyPassThrough : public SCSIATAPassThrough
{
public:
    IdentifyPassThrough(unsigned char* data, unsigned char* sense, unsigned short senseLength,
                        unsigned char flags = 0x2E)
        : SCSIATAPassThrough(data, 512, sense, senseLength), m_flags(flags)
    {
    }
    // Goes into CDB byte 2. 2Eh and 0Eh differ in bit 20h, which is CK_COND. The remaining 0Eh
    // says that data comes from the device and that its length is the sector count, in blocks.
    unsigned char m_flags;
    void buildCDB(unsigned char* cdb, Interface::SysMod::Command::SCSIRequest& request) override
    {
        // Protocol 4, PIO data-in, stands one bit to the left in this byte: 4 << 1 = 08h.
        cdb[1] = 0x08;
        cdb[2] = m_flags;
        // One 512-byte sector, which matches the length handed to the base class.
        cdb[6] = 1;
        cdb[14] = 0xEC;
        request.transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    }
};

TEST_F(StandardScsiTest, AtaPassThroughSenseLandsInTheCallersBuffer)
{
    const std::string sata = Drive("0000000000000201");
    ASSERT_FALSE(sata.empty());
    ConcreteSCSIDevice sataDevice(sata);
    unsigned char data[512] = {0};
    unsigned char sense[64];
    // A pattern no reply is expected to leave, so the checks on bytes 0 and 9 prove that sense was
    // written.
    std::memset(sense, 0xAA, sizeof sense);
    IdentifyPassThrough identify(data, sense, sizeof sense);
    // A PIO data-in command that asks for its registers (CK_COND) is
    // answered as the 6.1 kernel answers it on AHCI: ABORTED COMMAND with
    // the registers (status 58h) in fixed-format sense, and no data. The
    // drive answers as one translated by libata.
    machine->Disk("ciss-a:disk2")->libata = true;
    EXPECT_FALSE(identify(sataDevice));
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[9], 0x58);
    EXPECT_EQ(identify.bSenseKey(), 0x0B);
    EXPECT_EQ(identify.bASC(), 0x00);
    // Still the zero from the initialisation, so no data arrived.
    EXPECT_EQ(data[20], 0);

    // Without CK_COND the data arrives with GOOD status.
    std::memset(sense, 0xAA, sizeof sense);
    IdentifyPassThrough plain(data, sense, sizeof sense, 0x0E);
    EXPECT_TRUE(plain(sataDevice));
    // The serial number starts at byte 20. ATA strings hold the two characters of each word
    // swapped, so these ten bytes read as SATA0A0003.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 20, 10), "ASATA00030");
}

} // namespace
