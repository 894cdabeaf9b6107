// The staged drive-update image: the records and data of a build by WRITE
// BUFFER mode, the fixed part's fields and flags, the CRC fields, builds
// that cannot be laid out, and the text dumps.
#include "commandtestsupport.h"
#include "drovanel.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Comparable with ==, unlike a plain array. A six-byte command fills the first six places and
// leaves four zeros at the end.
typedef std::array<unsigned char, 10> Cdb10;

// Makes a repeatable byte pattern: 3, 10, 17 and so on, modulo 256, so byte 36 is 255 and byte 37
// is 6. Values repeat after 256 bytes, so a copy shifted by less than that fails the comparison.
std::vector<unsigned char> Firmware(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

// The header opens the image. Like the three helpers below, this gives a view into the builder's
// own bytes, not a copy. It needs a successful build first, as get() is null after a failed one,
// and has to be fetched again after another build.
const _DDFF_HEADER& Header(const Drovanel& d)
{
    return *reinterpret_cast<const _DDFF_HEADER*>(d.get());
}
// Follows the 48 header bytes directly and is 44 long, so it ends at 92, where the request starts.
const _DDFF_STATUS& Status(const Drovanel& d)
{
    return *reinterpret_cast<const _DDFF_STATUS*>(d.get() + 48);
}
// The fixed part of the request is 112 bytes long, which puts the first instruction record at 92 +
// 112 = 204.
const _DDFF_REQUEST& Request(const Drovanel& d)
{
    return *reinterpret_cast<const _DDFF_REQUEST*>(d.get() + 92);
}
// Records are 40 bytes apart, so record 2 starts at 204 + 80 = 284. The index is not compared with
// the record count; the callers check that count first or know it from the build.
const _DDFF_SCSI_INST& Record(const Drovanel& d, unsigned int i)
{
    return *reinterpret_cast<const _DDFF_SCSI_INST*>(d.get() + 204 + 40 * i);
}
// Copies ten bytes whatever bCDBLength says, so a comparison also demands zeros behind a shorter
// command.
Cdb10 CdbOf(const _DDFF_SCSI_INST& record)
{
    Cdb10 cdb{};
    std::memcpy(cdb.data(), record.bCDB, 10);
    return cdb;
}
// The CRC-32 of zlib with its usual start value 0, worked out here independently of the builder's
// own fields.
unsigned int Crc(const unsigned char* bytes, unsigned int length)
{
    return static_cast<unsigned int>(crc32(0L, bytes, length));
}

// Recomputes all four CRC fields from the finished bytes. A builder that changes a covered field
// after taking its CRC fails here.
void ExpectCrcs(const Drovanel& d)
{
    const _DDFF_HEADER& h = Header(d);
    EXPECT_EQ(h.dwStatusCRC, Crc(d.get() + 48, 44));
    // Covers the records as well as the fixed part: with 4 records the size is 112 + 160 = 272
    // bytes, from 92 up to 364.
    EXPECT_EQ(h.dwRequestCRC, Crc(d.get() + 92, h.dwRequestSize));
    // An image without data has offset 0, which is the header and not a data area, so the field is
    // expected to be 0 instead of being computed.
    EXPECT_EQ(h.dwDataCRC, h.dwDataSize ? Crc(d.get() + h.dwDataOffset, h.dwDataSize) : 0u);
    // The header's own CRC leaves out its first 12 bytes and covers bytes 12 to 47.
    EXPECT_EQ(h.dwCRC, Crc(d.get() + 12, 36));
}

// 70000 bytes in chunks of 32768 give two full chunks and a rest of 4464. The four rounds combine
// two modes with the option on and off; mode 0Eh adds a closing record, and the option changes
// flags but not the layout.
TEST(Drovanel, ChunkedBuildOfSeventyThousandBytes)
{
    const std::vector<unsigned char> firmware = Firmware(70000);
    for (int mode : {0x07, 0x0E}) {
        for (bool option : {false, true}) {
            // Gives each round a number of its own in failure messages: 70, 71, 140 and 141.
            SCOPED_TRACE(mode * 10 + option);
            Drovanel builder;
            // build takes a pointer to non-const bytes, hence the cast. The device pointer is
            // empty, so nothing in the image can come from a real device.
            builder.build(Common::shared_ptr<Core::Device>(), const_cast<unsigned char*>(firmware.data()),
                          firmware.size(), mode, option, 32768);
            // One sense record and three writes make 4; mode 0Eh adds the activation for 5.
            const unsigned int records = mode == 0x0E ? 5 : 4;
            // With 4 records this is 204 + 160 + 70000 = 70364. It stops the test on a mismatch,
            // because everything below reads at fixed offsets.
            ASSERT_EQ(builder.size(), static_cast<int>(204 + 40 * records + 70000));
            const _DDFF_HEADER& h = Header(builder);
            EXPECT_EQ(h.dwSignature, 0x436C4272u);
            // Checks the same signature as bytes in memory, which fixes the byte order: the lowest
            // byte, 72h, comes first.
            EXPECT_EQ(std::memcmp(builder.get(), "\x72\x42\x6C\x43", 4), 0);
            EXPECT_EQ(h.dwHeaderSize, 48u);
            EXPECT_EQ(h.dwStatusOffset, 48u);
            EXPECT_EQ(h.dwStatusSize, 44u);
            EXPECT_EQ(h.dwRequestOffset, 92u);
            EXPECT_EQ(h.dwRequestSize, 112u + 40 * records);
            // Equals the request offset plus the request size, 92 + 272 = 364 for 4 records, so
            // the data follows the last record without a gap.
            EXPECT_EQ(h.dwDataOffset, 204u + 40 * records);
            EXPECT_EQ(h.dwDataSize, 70000u);
            EXPECT_EQ(Request(builder).dwInstructionCount, records);
            // Counted from the start of the request, not of the image: 92 + 112 is the 204 used by
            // Record().
            EXPECT_EQ(Request(builder).dwInstructionOff, 112u);
            EXPECT_EQ(Request(builder).dwInstructionSize, 40u);
            // The option adds 10h. The 04h is the value VersionFlags expects for identical version
            // texts; this builder has no device to take differing ones from.
            EXPECT_EQ(Request(builder).dwFlags, option ? 0x14u : 0x04u);
            EXPECT_EQ(std::memcmp(builder.get() + h.dwDataOffset, firmware.data(), firmware.size()), 0);

            // The first record is a REQUEST SENSE, opcode 03h, ahead of all writes. It moves no
            // data, and because it is six bytes long the last four bytes of the copied command
            // must be zero.
            const _DDFF_SCSI_INST& sense = Record(builder, 0);
            EXPECT_EQ(sense.bTag, 0x53);
            EXPECT_EQ(sense.bTimeout, 60);
            EXPECT_EQ(sense.wFlags, 1);
            EXPECT_EQ(sense.bCDBLength, 6);
            EXPECT_EQ(CdbOf(sense), (Cdb10{0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
            EXPECT_EQ(sense.dwDataLength, 0u);
            const unsigned char m = static_cast<unsigned char>(mode);
            // In WRITE BUFFER bytes 3 to 5 hold the offset and bytes 6 to 8 the length, highest
            // byte first. The third command reads 01 00 00, which is 65536, and 00 11 70, which is
            // 4464. These fields run opposite to the little-endian image fields.
            const Cdb10 cdbs[] = {{0x3B, m, 0, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0},
                                  {0x3B, m, 0, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00, 0},
                                  {0x3B, m, 0, 0x01, 0x00, 0x00, 0x00, 0x11, 0x70, 0}};
            // Counted from the start of the data area, so the first is 0 although the data itself
            // begins behind the records.
            const unsigned int offsets[] = {0, 32768, 65536};
            const unsigned int lengths[] = {32768, 32768, 4464};
            for (unsigned int i = 0; i < 3; ++i) {
                // Record 0 is the sense command, so write number i sits one place further on.
                const _DDFF_SCSI_INST& write = Record(builder, i + 1);
                EXPECT_EQ(write.bTag, 0x53);
                EXPECT_EQ(write.bCDBLength, 10);
                EXPECT_EQ(CdbOf(write), cdbs[i]);
                EXPECT_EQ(write.dwDataOffset, offsets[i]);
                EXPECT_EQ(write.dwDataLength, lengths[i]);
                // The same with the option on or off; among the records checked here, the option
                // shows in the activation alone.
                EXPECT_EQ(write.dwSCSIParameterFlags, 0x04u);
                EXPECT_EQ(write.wFlags, 0);
            }
            // The three writes of mode 0Eh store the image without activating it, so a last WRITE
            // BUFFER with mode 0Fh follows. It carries neither data nor length, and with the
            // option its flags grow from 04h to 64h.
            if (mode == 0x0E) {
                const _DDFF_SCSI_INST& activate = Record(builder, 4);
                EXPECT_EQ(CdbOf(activate), (Cdb10{0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}));
                EXPECT_EQ(activate.dwDataOffset, 0u);
                EXPECT_EQ(activate.dwDataLength, 0u);
                EXPECT_EQ(activate.dwSCSIParameterFlags, option ? 0x64u : 0x04u);
            }
            ExpectCrcs(builder);
        }
    }
}

// Follows how mode, image size and chunk size decide the number of write records. The expected
// lengths are listed per row, so a missing, extra or wrongly cut record shows up.
TEST(Drovanel, WriteBufferCountByModeAndChunk)
{
    struct Case
    {
        const char* name;
        int mode;
        // Sizes in bytes. In the rows with modes 05h and 0Ah the chunk size has no effect, which
        // is why a chunk of 0 is accepted there.
        unsigned long image, chunk;
        std::vector<unsigned int> lengths;   // of the WRITE BUFFER records with data
        // Whether a closing record without data is expected; it adds one to the record count.
        bool activate;
    };
    // Two borders matter here. 8192 bytes in chunks of 4096 must give two writes and no empty
    // third one. An empty image gives no write at all, yet mode 0Dh still gets its activation.
    const Case cases[] = {
        {"mode 5 whole image", 0x05, 70000, 1024, {70000}, false},
        {"mode 0Ah whole image", 0x0A, 70000, 0, {70000}, false},
        {"chunk above the image", 0x07, 1000, 4096, {1000}, false},
        {"exactly two chunks", 0x07, 8192, 4096, {4096, 4096}, false},
        {"empty image", 0x07, 0, 4096, {}, false},
        {"empty image mode 0Dh", 0x0D, 0, 4096, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> firmware = Firmware(c.image);
        Drovanel builder;
        // An empty image is passed as a null pointer with size 0, which build has to accept.
        builder.build(Common::shared_ptr<Core::Device>(), c.image ? firmware.data() : nullptr, c.image, c.mode, false,
                      c.chunk);
        // The sense record always counts: "exactly two chunks" gives 1 + 2 = 3, and the empty
        // image with mode 0Dh gives 1 + 0 + 1 = 2.
        const unsigned int records = 1 + static_cast<unsigned int>(c.lengths.size()) + (c.activate ? 1 : 0);
        ASSERT_EQ(Request(builder).dwInstructionCount, records);
        for (std::size_t i = 0; i < c.lengths.size(); ++i)
            EXPECT_EQ(Record(builder, static_cast<unsigned int>(i + 1)).dwDataLength, c.lengths[i]);
        // 70000 is 011170h, so the highest of the three length bytes must be 01. A length cut to
        // 16 bits would leave 0 there.
        if (c.mode == 0x05 && !c.lengths.empty()) {
            EXPECT_EQ(CdbOf(Record(builder, 1))[6], 0x01);
        }
        EXPECT_EQ(Header(builder).dwDataSize, static_cast<unsigned int>(c.image));
        // Without data the offset is 0 instead of pointing behind the records, and the image ends
        // with its last record.
        if (c.image == 0) {
            EXPECT_EQ(Header(builder).dwDataOffset, 0u);
            EXPECT_EQ(Header(builder).dwDataCRC, 0u);
            EXPECT_EQ(builder.size(), static_cast<int>(204 + 40 * records));
        }
        ExpectCrcs(builder);
    }
}

// The offset and length fields of WRITE BUFFER have 24 bits, so FFFFFFh is the highest value
// either can hold. Requests beyond that, or with a chunk size of 0, must leave no half-built image
// behind.
TEST(Drovanel, BuildsThatCannotBeLaidOutLeaveTheBuilderEmpty)
{
    // Has to exist before the first build, as the messages are counted at the end.
    CommandTest::LogCapture log;
    // 16 MiB and one byte, the largest size in the rows, so one buffer serves all builds.
    std::vector<unsigned char> firmware = Firmware(0x1000001);
    struct Case
    {
        const char* name;
        int mode;
        unsigned long image, chunk;
    };
    // In the last row 256 chunks of 10000h bytes reach 1000000h, and the one remaining byte would
    // need that offset, which takes 25 bits. The 4 GiB row needs an unsigned long of 64 bits.
    const Case cases[] = {
        {"chunk size 0", 0x07, 4096, 0},
        {"chunk size of 4 GiB is 0 in 32 bits", 0x07, 4096, 0x100000000ul},
        {"one WRITE BUFFER of 16 MiB", 0x05, 0x1000000, 0},
        {"offset beyond 24 bits", 0x07, 0x1000001, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drovanel builder;
        // A good build comes first, so the failed one has to clear an existing image; a builder
        // that was never filled would be empty anyway.
        builder.build(Common::shared_ptr<Core::Device>(), firmware.data(), 4096, 0x07, false, 4096);
        EXPECT_GT(builder.size(), 0);
        builder.build(Common::shared_ptr<Core::Device>(), firmware.data(), c.image, c.mode, false, c.chunk);
        EXPECT_EQ(builder.size(), 0);
        EXPECT_EQ(builder.get(), nullptr);
    }
    // One message for each of the four rows. The good builds in between must not log this text.
    EXPECT_EQ(log.Count("Drive update image not built"), 4u);
    // Just below the limits: the last chunk starts at FFF000h.
    Drovanel builder;
    // FFFFFFh bytes in chunks of 1000h are 4095 full chunks and one of FFFh bytes, 4096 writes in
    // all. With the sense record that makes 1 + 1000h.
    builder.build(Common::shared_ptr<Core::Device>(), firmware.data(), 0xFFFFFF, 0x07, false, 0x1000);
    EXPECT_EQ(Request(builder).dwInstructionCount, 1u + 0x1000);
}

// Supplies the device texts from plain members, so the text fields and version flags can be tested
// with an empty device pointer.
class Described : public Drovanel
{
public:
    std::string model, current, serial, engine, target;
    // Tells a target that was never set from one set to an empty text.
    bool hasTarget = false;
    std::string getDeviceModel() const override { return model; }
    std::string getDeviceFirmwareVersion() const override { return current; }
    std::string getDeviceSerialNumber() const override { return serial; }
    std::string getUpdateEngine() const override { return engine; }
    // Without a target the call goes to the base class, so both its default and a given version
    // can be tested through one type.
    std::string getTargetFirmwareVersion() const override
    {
        return hasTarget ? target : Drovanel::getTargetFirmwareVersion();
    }
};

// With no device behind it the builder still has to fill each text field, with blanks in some and
// zero bytes in others. The mix is part of the layout and is checked field by field.
TEST(Drovanel, BaseBuilderFieldsAreBlankOrZero)
{
    Drovanel builder;
    builder.build(Common::shared_ptr<Core::Device>(), nullptr, 0, 7, false, 32768);
    const _DDFF_REQUEST& r = Request(builder);
    EXPECT_EQ(r.dwFixedSize, 112u);
    EXPECT_EQ(r.dwFlags, 0x04u);
    // The fields have no terminating zero, so each comparison gives the length; without it the
    // text would run on into the next field.
    EXPECT_EQ(std::string(r.sComponentVersion, 4), "    ");
    EXPECT_EQ(std::string(r.sComponentROMVersion, 4), "    ");
    EXPECT_EQ(std::string(r.sMinimumEngineVersion, 4), "    ");
    EXPECT_EQ(std::string(r.sDeviceVendorId, 8), "        ");
    EXPECT_EQ(std::string(r.sDeviceFWRevision, 4), "    ");
    EXPECT_EQ(std::string(r.sDeviceProductId, 16), std::string(16, '\0'));
    EXPECT_EQ(std::string(r.sDeviceSerialNumber, 20), std::string(20, '\0'));
    EXPECT_EQ(std::string(Status(builder).sOldRomVersion, 4), std::string(4, '\0'));
    // Exactly 16 characters, the last one a blank that fills the field.
    EXPECT_EQ(std::string(r.sComponentName, 16), "RUZAVIZ 1.0.1.0 ");
    EXPECT_EQ(Status(builder).dwFixedSize, 44u);
    EXPECT_EQ(Status(builder).dwStatus, 1u);
    EXPECT_EQ(builder.getNonEmptyAttr("ATTR_NAME_SERIAL_NUMBER"), "");
}

// The model text is split: the first 8 characters go to the vendor field, the next 16 to the
// product field, and the rest is dropped. Texts that are too long are cut without an error.
TEST(Drovanel, DeviceTextsFillTheirFields)
{
    struct Case
    {
        std::string model, serial, vendor, product, serialField;
    };
    // Padding differs by case. A model of exactly 8 characters leaves the product field all zero
    // bytes, while "IJ" is filled up with 14 blanks. A short serial number is followed by zero
    // bytes, and one of 25 characters is cut to 20.
    const Case cases[] = {
        {"ABCDEFGH", "XYZ", "ABCDEFGH", std::string(16, '\0'), "XYZ" + std::string(17, '\0')},
        {"ABCDEFGHIJ", "1234567890123456789012345", "ABCDEFGH", "IJ" + std::string(14, ' '), "12345678901234567890"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "ABCDEFGH", "IJKLMNOPQRSTUVWX", std::string(20, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Described builder;
        builder.model = c.model;
        builder.serial = c.serial;
        // Five characters for four-byte fields, so "HPD1" is expected wherever the version is
        // stored.
        builder.current = "HPD12";
        builder.build(Common::shared_ptr<Core::Device>(), nullptr, 0, 7, false, 32768);
        const _DDFF_REQUEST& r = Request(builder);
        EXPECT_EQ(std::string(r.sDeviceVendorId, 8), c.vendor);
        EXPECT_EQ(std::string(r.sDeviceProductId, 16), c.product);
        EXPECT_EQ(std::string(r.sDeviceSerialNumber, 20), c.serialField);
        EXPECT_EQ(std::string(r.sDeviceFWRevision, 4), "HPD1");
        EXPECT_EQ(std::string(Status(builder).sOldRomVersion, 4), "HPD1");
        // Without a target version of its own the builder repeats the current one.
        EXPECT_EQ(std::string(r.sComponentVersion, 4), "HPD1");
        EXPECT_EQ(std::string(r.sComponentROMVersion, 4), "HPD1");
        EXPECT_EQ(r.dwFlags, 0x04u);
    }
}

// Both versions are set by hand, so the flags depend on how the two texts compare and on nothing
// else.
TEST(Drovanel, VersionFlags)
{
    struct Case
    {
        const char* current;
        const char* target;
        unsigned int flags;
    };
    // 02h stands where the current version ranks above the target: 2.00 over 1.50, B3 over B2, B2X
    // over B2. 04h stands for identical texts. An older or empty current version gives 0, and so
    // does "1.0" against "1.00", which is neither higher nor the same text.
    const Case cases[] = {{"2.00", "1.50", 0x02}, {"1.0", "1.00", 0x00}, {"B3", "B2", 0x02},
                          {"B2", "B3", 0x00},     {"1.50", "2.00", 0x00}, {"HPD5", "HPD5", 0x04},
                          {"B2X", "B2", 0x02},    {"", "1.0", 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " / " + c.target);
        Described builder;
        builder.current = c.current;
        builder.target = c.target;
        // Without this the base class would supply the target and the row's own value would go
        // unused.
        builder.hasTarget = true;
        builder.build(Common::shared_ptr<Core::Device>(), nullptr, 0, 7, false, 32768);
        EXPECT_EQ(Request(builder).dwFlags, c.flags);
    }
}

// Gives 2 March 2021, 14:05:09 in local time. Months count from 0, so tm_mon 2 is March. As the
// fields are local, turning the result back into local time gives the same clock reading in any
// time zone.
std::time_t MarchSecond()
{
    std::tm local;
    std::memset(&local, 0, sizeof local);
    local.tm_year = 2021 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 2;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    // Leaves it to mktime to find out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TEST(Drovanel, RequestDateAndTimeFromTheLocalClock)
{
    // The clock is set on the class, not on one builder, so it stays replaced for all builders
    // until it is set back.
    Drovanel::SetClock(&MarchSecond);
    Drovanel builder;
    builder.build(Common::shared_ptr<Core::Device>(), nullptr, 0, 7, false, 32768);
    // Set back before the expectations, so a failure below cannot leave later tests with the fixed
    // clock.
    Drovanel::SetClock(nullptr);
    // The year takes the upper 16 bits, 07E5h being 2021, then one byte each for month and day.
    // The time on the next line is packed the same way: 0Eh, 05h and 09h for 14:05:09.
    EXPECT_EQ(Status(builder).dwRequestDate, 0x07E50302u);
    EXPECT_EQ(Status(builder).dwRequestTime, 0x000E0509u);
}

// Looks at controller records on their own first, then adds one to a build through an override,
// and last builds twice with the same object.
TEST(Drovanel, ControllerInstructionsAndRebuild)
{
    Drovanel::CtrlSleepInstruction sleep(2000);
    const unsigned char* record = sleep.getInstruction();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[0], 0x43);
    // From byte 23 on come the length 3, the command 1 and the value 2000, which is 07D0h stored
    // low byte first as D0 07. The length counts the command and its two parameter bytes.
    EXPECT_EQ(std::vector<unsigned char>(record + 23, record + 27), (std::vector<unsigned char>{0x03, 0x01, 0xD0, 0x07}));
    sleep.setCmd(1);
    EXPECT_EQ(sleep.m_commandLength, 3);
    // Changing to command 2 shortens the length to 1 and clears the parameters; without that the
    // old delay would remain in the record.
    sleep.setCmd(2);
    EXPECT_EQ(sleep.m_commandLength, 1);
    EXPECT_EQ(sleep.m_parameters[0], 0);

    Drovanel::CtrlBusDeviceResetInstruction reset;
    record = reset.getInstruction();
    EXPECT_EQ(record[23], 0x01);
    EXPECT_EQ(record[24], 0x02);
    Drovanel::CtrlInstruction empty;
    // With no command set there is no record: the pointer is null and the size 0, so a caller must
    // check before reading.
    EXPECT_EQ(empty.getInstruction(), nullptr);
    EXPECT_EQ(empty.getInstructionSize(), 0u);

    Drovanel::TestUnitReadyInstruction ready;
    const _DDFF_SCSI_INST* tur = reinterpret_cast<const _DDFF_SCSI_INST*>(ready.getInstruction());
    EXPECT_EQ(tur->wRepeatCount, 120);
    EXPECT_EQ(tur->wRepeatDelay, 500);
    EXPECT_EQ(tur->bCDBLength, 6);

    // Overriding buildInstructions is how a derived builder adds records of its own to the
    // standard ones.
    class WithReset : public Drovanel
    {
    public:
        void buildInstructions(unsigned char* image, unsigned long size, int mode, bool option,
                               unsigned long chunk) override
        {
            // Records appear in the order in which they are added, so calling the base first puts
            // the reset behind the sense and write records.
            Drovanel::buildInstructions(image, size, mode, option, chunk);
            addInstruction(new CtrlBusDeviceResetInstruction());
        }
    };
    WithReset builder;
    std::vector<unsigned char> firmware = Firmware(100);
    // 100 bytes in chunks of 64 give writes of 64 and 36 bytes. With the sense record and the
    // reset that makes 4.
    builder.build(Common::shared_ptr<Core::Device>(), firmware.data(), 100, 7, false, 64);
    EXPECT_EQ(Request(builder).dwInstructionCount, 4u);
    // The same builder again: mode 5 sends the image in one write, so sense, write and reset make
    // 3. Records left over from the first build would raise the count.
    builder.build(Common::shared_ptr<Core::Device>(), firmware.data(), 100, 5, false, 64);
    EXPECT_EQ(Request(builder).dwInstructionCount, 3u);
    // Tag 43h marks a controller record, where the SCSI records carry 53h.
    EXPECT_EQ(Record(builder, 2).bTag, 0x43);
    EXPECT_EQ(Header(builder).dwDataOffset, 204u + 120u);
    ExpectCrcs(builder);
}

TEST(DrovanelDump, FiveBytesAndTwoDigitOffsets)
{
    // The hexadecimal columns run from right to left, so byte 0 stands next to the offset column
    // and 45h at the far left. The text column runs from left to right.
    unsigned char five[] = {0x41, 0x42, 0x43, 0x44, 0x45};
    // The 11 missing bytes leave 33 blanks, three for each, and 11 more in the text column. Five
    // bytes need a single offset digit.
    EXPECT_EQ(Drovanel::dumpBuffer(five, 5),
              "0F 0E 0D 0C OB 0A 09 08 07 06 05 04 03 02 01 00 |   | 0123456789ABCDEF\n"
              "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- | - | ----------------\n" +
                  std::string(33, ' ') + "45 44 43 42 41 | 0 | ABCDE" + std::string(11, ' ') + "\n");
    // 48 bytes make three lines, and their offsets up to 20h widen the offset column to two
    // digits.
    unsigned char many[48] = {0};
    many[47] = 0x7F;
    const std::string text = Drovanel::dumpBuffer(many, 48);
    EXPECT_NE(text.find("|    | 0123"), std::string::npos);
    EXPECT_NE(text.find("| 00 | "), std::string::npos);
    EXPECT_NE(text.find("| 10 | "), std::string::npos);
    // The last byte of a line is printed first, so 7Fh leads the line at offset 20h. It is not
    // printable and shows as a dot.
    EXPECT_NE(text.find("7F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 20 | ................\n"),
              std::string::npos);
    EXPECT_EQ(Drovanel::dumpBuffer(nullptr, 5), "");
    EXPECT_EQ(Drovanel::dumpBuffer(five, 0), "");
}

// The values can be found in the dump: 2Ch is the status size 44 and 02 its state at byte 8. In
// the request, 70h at bytes 0 and 64h is 112 and 28h at byte 6Ch is 40. The last status line holds
// 12 bytes because 44 is 32 + 12.
const char* const kStatusReplyDump =
    "Drovanel Header Request Offset: N/A\n"
    "Drovanel Request Instruction Offset: 112\n"
    "Drovanel Request Instruction Count: 0\n"
    "Drovanel Request Instruction Size: 40\n"
    "Drovanel Total Size: 156\n"
    "Drovanel Header:\n"
    "N/A\n"
    "\n"
    "Drovanel Status:\n"
    "0F 0E 0D 0C OB 0A 09 08 07 06 05 04 03 02 01 00 |    | 0123456789ABCDEF\n"
    "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- | -- | ----------------\n"
    "00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 2C | 00 | ,...............\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 10 | ................\n"
    "            00 00 00 00 00 00 00 00 00 00 00 00 | 20 | ............    \n"
    "\n"
    "Drovanel Request:\n"
    "0F 0E 0D 0C OB 0A 09 08 07 06 05 04 03 02 01 00 |    | 0123456789ABCDEF\n"
    "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- | -- | ----------------\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 70 | 00 | p...............\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 10 | ................\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 20 | ................\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 30 | ................\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 40 | ................\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 50 | ................\n"
    "00 00 00 28 00 00 00 00 00 00 00 70 00 00 00 00 | 60 | ....p.......(...\n";

TEST(DrovanelDump, StatusReplyHasNoHeaderAndNoInstructions)
{
    // 156 bytes are the 44 of the status and the 112 of the fixed request, with nothing in front
    // or behind. All fields not set below stay zero, the instruction count among them.
    std::vector<unsigned char> reply(156, 0);
    _SENSE_DEFERRED_UPDATE_STATUS* s = reinterpret_cast<_SENSE_DEFERRED_UPDATE_STATUS*>(reply.data());
    s->DDFFStatus.dwFixedSize = 44;
    s->DDFFStatus.dwStatus = 2;
    s->DDFFREquest.dwFixedSize = 112;
    s->DDFFREquest.dwInstructionOff = 112;
    s->DDFFREquest.dwInstructionSize = 40;
    // dump gets the bytes and their number and nothing more, so it has to find out from these that
    // no header is present.
    EXPECT_EQ(Drovanel::dump(reply.data(), reply.size()), kStatusReplyDump);
}

TEST(DrovanelDump, CutImageEndsTruncatedAndReadsNothingBeyond)
{
    std::vector<unsigned char> firmware = Firmware(70000);
    Drovanel builder;
    builder.build(Common::shared_ptr<Core::Device>(), firmware.data(), firmware.size(), 7, false, 32768);
    // The fixed part and one record, in a buffer of exactly that size.
    std::vector<unsigned char> cut(builder.get(), builder.get() + 244);
    // 244 bytes are the fixed 204 and one record of 40. The header still promises four records and
    // the data, so the dump must go by the size it was given. The vector has exactly that size, so
    // a memory checker can notice a read beyond it.
    const std::string text = Drovanel::dump(cut.data(), cut.size());
    EXPECT_NE(text.find("Drovanel Header Request Offset: 92\n"), std::string::npos);
    EXPECT_NE(text.find("Drovanel Request Instruction Count: 4\n"), std::string::npos);
    EXPECT_NE(text.find("Drovanel Total Size: 244\nDrovanel Header:\n"), std::string::npos);
    // The one record that fits must be printed in full, and the mark has to be the very end of the
    // text with no line break after it.
    const std::string tail = "\nDrovanel Instructions:\nSCSI Instruction (1/4):\n" +
                             Drovanel::dumpBuffer(cut.data() + 204, 40) + "<TRUNCATED>";
    // Without this the subtraction on the next line could wrap around for a text that is too
    // short, as sizes are unsigned.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Not even the title of the second record may appear once the bytes have run out.
    EXPECT_EQ(text.find("SCSI Instruction (2/4)"), std::string::npos);

    // A fixed part that is itself cut.
    std::vector<unsigned char> short_(builder.get(), builder.get() + 100);
    // 100 bytes end inside the request, before the fixed 204 are complete, so no section is
    // printed, not even the header, which would have fitted.
    EXPECT_EQ(Drovanel::dump(short_.data(), short_.size()), "Drovanel Total Size: 100\n<TRUNCATED>");
    // A whole image lists every record.
    const std::string whole = builder.dump();
    // 70000 bytes in chunks of 32768 give a sense record and three writes, so the last title is
    // 4/4.
    EXPECT_NE(whole.find("SCSI Instruction (4/4):\n"), std::string::npos);
    EXPECT_EQ(whole.find("<TRUNCATED>"), std::string::npos);
}

} // namespace
