// The logical-drive configuration helpers: format stamping, signatures,
// sizes, the data offset, the parameter table, boot records and GPT headers
// on a simulated block volume, and deletion through the controller.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "fakecontroller.h"
#include "array.h"
#include "logicaldrive.h"
#include "scsicommand.h"
#include "simarraycontroller.h"
#include "simbmicreply.h"
#include "testdevice.h"
#include "vornmodnames.h"

namespace {

using namespace DiscoveryTest;
typedef Common::shared_ptr<Core::Device> DevicePtr;

// A block volume held in memory; reads beyond it fail.
class MemoryVolume : public LogicalIODevice {
public:
    MemoryVolume(unsigned short blockSize, unsigned long long blocks) : blockSize(blockSize), data(blockSize * blocks) {}
    bool sendLogicalIOCommand(LogicalIOCommand& command) const override
    {
        Interface::SysMod::Command::LogicalIORequest* request = command.Request();
        const unsigned long long at = request->lba * blockSize;
        if (at + request->dataLength > data.size())
            return false;
        if (request->transferType != 0) {
            if (refuseWrites)
                return false;
            if (!dropWrites)
                std::memcpy(data.data() + at, request->data, request->dataLength);
            ++writes;
        } else {
            std::memcpy(request->data, data.data() + at, request->dataLength);
        }
        return true;
    }
    unsigned char* block(unsigned long long lba) { return data.data() + lba * blockSize; }
    unsigned short blockSize;
    mutable std::vector<unsigned char> data;
    mutable unsigned int writes = 0;
    bool refuseWrites = false;
    bool dropWrites = false;  // takes a write and keeps the old blocks
};

void putLE(unsigned char* p, unsigned long long value, unsigned int width)
{
    for (unsigned int i = 0; i < width; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A GPT header at `lba` whose backup is `backup`; its CRC set right.
void gptHeader(MemoryVolume& volume, unsigned long long lba, unsigned long long backup)
{
    unsigned char* h = volume.block(lba);
    std::memcpy(h, "EFI PART", 8);
    putLE(h + 12, 92, 4);
    putLE(h + 24, lba, 8);
    putLE(h + 32, backup, 8);
    putLE(h + 16, 0, 4);
    putLE(h + 16, crc32(0L, h, 92), 4);
}

class LogicalDriveHelpers : public ControllerTest {
protected:
    Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> config()
    {
        return Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>::allocate(1024);
    }
    FakeChannel channel;
};

TEST_F(LogicalDriveHelpers, StampFollowsTheControllerAndTheConfiguration)
{
    Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> c = config();
    c.bytes()[114] = 0x01;  // one spare
    Schema::LogicalDrive::Stamp(controllerPtr, channel, c);
    EXPECT_EQ(c.bytes()[82], 4);
    EXPECT_EQ(c.bytes()[86], 8);
    c.bytes()[114] = 0x03;  // two spares
    Schema::LogicalDrive::Stamp(controllerPtr, channel, c);
    EXPECT_EQ(c.bytes()[82], 7);
    Core::AttributePublisher::Publish(
        *controllerPtr, Common::pair<std::string, Core::AttributeValue>("ATTR_NAME_4K_RAID_SUPPORTED",
                                                                     Core::AttributeValue(std::string("ATTR_VALUE_4K_RAID_SUPPORTED_TRUE"))),
        false);
    Schema::LogicalDrive::Stamp(controllerPtr, channel, c);
    EXPECT_EQ(c.bytes()[82], 17);
}

// A configuration without a stripe size needs no large drives (no division
// by zero).
TEST_F(LogicalDriveHelpers, NoStripeSizeNeedsNoLargeDrives)
{
    Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> c = config();
    c.bytes()[98] = 0x0F;
    putLE(c.bytes() + 16, 0x400000000ull, 8);
    putLE(c.bytes() + 30, 0xFFFF, 2);
    EXPECT_FALSE(Schema::LogicalDrive::isGreaterThan2TiBPDDriveRequired(channel, c));
}

TEST_F(LogicalDriveHelpers, DataOffsetBeyondTheControllerIsRefused)
{
    Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> c = config();
    putLE(c.bytes() + 66, 0x1234, 4);
    EXPECT_FALSE(Schema::LogicalDrive::SetDataOffset(*controllerPtr, c, 0x100000000ull));
    EXPECT_EQ(c.bytes()[66], 0x34);
    EXPECT_EQ(c.bytes()[67], 0x12);
    EXPECT_TRUE(Schema::LogicalDrive::SetDataOffset(*controllerPtr, c, 0x800));
    EXPECT_EQ(c.bytes()[67], 0x08);
    Core::AttributePublisher::Publish(
        *controllerPtr,
        Common::pair<std::string, Core::AttributeValue>(
            "ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED",
            Core::AttributeValue(std::string("ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE"))),
        false);
    EXPECT_TRUE(Schema::LogicalDrive::SetDataOffset(*controllerPtr, c, 0x100000000ull));
    EXPECT_EQ(c.bytes()[66], 0xFF);
    EXPECT_EQ(c.bytes()[238], 0x01);  // 64-bit offset at 234
}

// On a controller with 64-bit offsets, what is written reads back the same,
// FFFFFFFFh (the 32-bit field's "take the extended field") included.
TEST_F(LogicalDriveHelpers, DataOffsetReadsBackAsWritten)
{
    Core::AttributePublisher::Publish(
        *controllerPtr,
        Common::pair<std::string, Core::AttributeValue>(
            "ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED",
            Core::AttributeValue(std::string("ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE"))),
        false);
    for (unsigned long long offset : {0xFFFFFFFEull, 0xFFFFFFFFull, 0x100000000ull}) {
        SCOPED_TRACE(offset);
        Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> c = config();
        putLE(c.bytes() + 234, 0x800, 8);  // a stale extended offset
        ASSERT_TRUE(Schema::LogicalDrive::SetDataOffset(*controllerPtr, c, offset));
        unsigned long long read = 0, blocks = 0;
        Schema::LogicalDrive::ReadDataOffsetAndBlocksPerDrive(*controllerPtr, c, read, blocks);
        EXPECT_EQ(read, offset);
    }
}

TEST_F(LogicalDriveHelpers, ParameterTableChecksumCoversTheTable)
{
    _DRIVE_PARAM_TABLE table;
    std::memset(&table, 0x77, sizeof table);
    Schema::LogicalDrive::SetDriveParameterTable(table, 255, 63, 1024);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&table);
    unsigned char sum = 0;
    for (unsigned int i = 0; i < 16; ++i)
        sum = static_cast<unsigned char>(sum + p[i]);
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(p[8], 8);
    EXPECT_EQ(p[5], 0xFF);
}

TEST_F(LogicalDriveHelpers, UserSizeLimits)
{
    unsigned long long result = 1;
    Schema::LogicalDrive::MaxUserSize(false, false, false, 1000, 32, 0, 1, 1, result, 0, false);
    EXPECT_EQ(result, 0u);
    Schema::LogicalDrive::MaxUserSize(false, true, false, 0x200000000ull, 63, 1, 1, 1, result, 0, true);
    EXPECT_EQ(result, Schema::LogicalDrive::MAX_BOOT_BOUNDARY_63);
    Schema::LogicalDrive::MaxUserSize(true, false, false, 100000, 32, 1, 1, 1, result, 0, false);
    EXPECT_EQ(result, 100000u - 100000u % (32 * 255));
    EXPECT_EQ(Schema::LogicalDrive::maxStripeAlignment(controllerPtr, 0), 512);
}

TEST_F(LogicalDriveHelpers, SignaturesFromTheLocalTime)
{
    const unsigned int signature = Schema::LogicalDrive::GenerateSignature(5);
    EXPECT_EQ((signature >> 26) & 0x3F, 5u);
    unsigned int stamp = 0;
    Schema::LogicalDrive::GenerateBackupTimestamp(stamp);
    EXPECT_GE(stamp >> 20, 2020u);
    EXPECT_GE((stamp >> 16) & 15, 1u);
}

TEST_F(LogicalDriveHelpers, BootRecordsOnTheVolume)
{
    for (unsigned short bs : {512, 4096}) {
        SCOPED_TRACE(bs);
        MemoryVolume volume(bs, 8);
        EXPECT_FALSE(Schema::LogicalDrive::HasMBROn(volume, bs));
        volume.block(0)[510] = 0x55;
        volume.block(0)[511] = 0xAA;
        EXPECT_TRUE(Schema::LogicalDrive::HasMBROn(volume, bs));
        Schema::LogicalDrive::ReplaceBootSignatureOn(volume, bs, 0x55, 0xAA, 0xDE, 0xAD);
        EXPECT_FALSE(Schema::LogicalDrive::HasMBROn(volume, bs));
        Schema::LogicalDrive::ReplaceBootSignatureOn(volume, bs, 0xDE, 0xAD, 0x55, 0xAA);
        EXPECT_TRUE(Schema::LogicalDrive::HasMBROn(volume, bs));
        const unsigned int writes = volume.writes;
        Schema::LogicalDrive::ReplaceBootSignatureOn(volume, bs, 0xDE, 0xAD, 0x55, 0xAA);
        EXPECT_EQ(volume.writes, writes);
    }
}

// Only headers that check out are touched: a block that merely starts with
// the signature, a header naming another block, or a backup outside the
// volume leave the volume as it was.
TEST_F(LogicalDriveHelpers, GptHeadersAreClearedOnlyWhenTheyCheckOut)
{
    MemoryVolume good(512, 64);
    gptHeader(good, 1, 63);
    gptHeader(good, 63, 1);
    Schema::LogicalDrive::ClearGPTOn(good, 512, 64, false);
    EXPECT_EQ(std::memcmp(good.block(1), "DEADDEAD", 8), 0);
    EXPECT_EQ(std::memcmp(good.block(63), "DEADDEAD", 8), 0);

    MemoryVolume zeroed(512, 64);
    gptHeader(zeroed, 1, 63);
    gptHeader(zeroed, 63, 1);
    Schema::LogicalDrive::ClearGPTOn(zeroed, 512, 64, true);
    EXPECT_EQ(zeroed.block(1)[0], 0);
    EXPECT_EQ(zeroed.block(63)[0], 0);

    struct Case {
        const char* what;
        unsigned long long backup, totalBlocks;
        bool breakCrc;
    } cases[] = {
        {"backup beyond the volume", 1000, 64, false},
        {"bad header CRC", 63, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryVolume volume(512, 64);
        gptHeader(volume, 1, c.backup);
        if (c.breakCrc)
            volume.block(1)[40] ^= 1;
        Schema::LogicalDrive::ClearGPTOn(volume, 512, c.totalBlocks, false);
        EXPECT_EQ(volume.writes, 0u);
    }
    // A header that names another block as its own.
    MemoryVolume moved(512, 64);
    gptHeader(moved, 1, 63);
    std::memcpy(moved.block(2), moved.block(1), 512);
    std::memset(moved.block(1), 0, 512);
    std::memcpy(moved.block(1), moved.block(2), 512);
    putLE(moved.block(1) + 24, 2, 8);
    putLE(moved.block(1) + 16, 0, 4);
    putLE(moved.block(1) + 16, crc32(0L, moved.block(1), 92), 4);
    Schema::LogicalDrive::ClearGPTOn(moved, 512, 64, true);
    EXPECT_EQ(moved.writes, 0u);
}

// A logical drive whose handle reaches a volume held in memory that
// identifies itself with `naa` (page 83h).
class VolumeDrive : public Schema::LogicalDrive {
public:
    VolumeDrive(unsigned short number, unsigned short blockSize, unsigned long long blocks, unsigned char naaLast)
        : Schema::LogicalDrive(number, ""), volume(blockSize, blocks), naaLast(naaLast)
    {
        Receive(Core::Attribute("ATTR_NAME_BLOCK_SIZE", Core::AttributeValue(std::to_string(blockSize))));
        Receive(Core::Attribute("ATTR_NAME_USEABLE_BLOCKS", Core::AttributeValue(std::to_string(blocks))));
        Receive(Core::Attribute("ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER",
                                Core::AttributeValue(std::string("600508B1001C5E3A9F2D4C7B8A6E1A01"))));
    }
    bool sendLogicalIOCommand(LogicalIOCommand& command) const override { return volume.sendLogicalIOCommand(command); }
    bool sendSCSICommand(ScsiCommand& command) const override
    {
        Interface::SysMod::Command::SCSIRequest& r = *command.Request();
        if (r.cdbLength < 3 || r.cdb[0] != 0x12 || r.cdb[2] != 0x83 || r.data == nullptr || r.dataLength < 32)
            return false;
        // An NAA designator of 16 bytes, then a vendor-specific one of 4.
        const unsigned char page[32] = {0, 0x83, 0, 28, 0x01, 0x03, 0, 16, 0x60, 0x05, 0x08, 0xB1, 0x00, 0x1C,
                                        0x5E, 0x3A, 0x9F, 0x2D, 0x4C, 0x7B, 0x8A, 0x6E, 0x1A, naaLast,
                                        0x02, 0x00, 0, 4, 'V', 'O', 'L', '1'};
        std::memset(r.data, 0, r.dataLength);
        std::memcpy(r.data, page, sizeof page);
        r.scsiStatus = 0;
        r.senseLength = 0;
        return true;
    }
    mutable MemoryVolume volume;
    unsigned char naaLast;
};

// The boot signature sits at bytes 510 and 511 on every block size, and is
// changed only on a volume that proves to be the drive's.
TEST_F(LogicalDriveHelpers, BootSignatureOfTheDrivesOwnVolumeAtByte510)
{
    for (unsigned short bs : {512, 4096}) {
        SCOPED_TRACE(bs);
        VolumeDrive drive(3, bs, 8, 0x01);
        drive.volume.block(0)[510] = 0x55;
        drive.volume.block(0)[511] = 0xAA;
        EXPECT_TRUE(Schema::LogicalDrive::HasMBR(drive));
        Schema::LogicalDrive::DeleteMBR(drive);
        EXPECT_EQ(drive.volume.block(0)[510], 0xDE);
        EXPECT_EQ(drive.volume.block(0)[511], 0xAD);
        EXPECT_FALSE(Schema::LogicalDrive::HasMBR(drive));
        Schema::LogicalDrive::RestoreMBR(drive);
        EXPECT_TRUE(Schema::LogicalDrive::HasMBR(drive));

        // The handle now reaches another volume: nothing is written.
        VolumeDrive other(3, bs, 64, 0x02);
        other.volume.block(0)[510] = 0x55;
        other.volume.block(0)[511] = 0xAA;
        gptHeader(other.volume, 1, 63);
        gptHeader(other.volume, 63, 1);
        Schema::LogicalDrive::DeleteMBR(other);
        Schema::LogicalDrive::DeleteGPT(other);
        EXPECT_EQ(other.volume.writes, 0u);
    }
}

// The backup header must lie inside the volume itself, not merely inside
// the member drives' total (twice the volume on a mirror).
TEST_F(LogicalDriveHelpers, GptBackupBeyondTheVolumeIsNotTouched)
{
    VolumeDrive drive(3, 512, 64, 0x01);
    drive.Receive(Core::Attribute("ATTR_NAME_TOTAL_BLOCKS", Core::AttributeValue(std::string("128"))));
    drive.Receive(Core::Attribute("ATTR_NAME_USEABLE_BLOCKS", Core::AttributeValue(std::string("32"))));
    gptHeader(drive.volume, 1, 63);
    gptHeader(drive.volume, 63, 1);
    Schema::LogicalDrive::DeleteGPT(drive);
    EXPECT_EQ(drive.volume.writes, 0u);
    drive.Receive(Core::Attribute("ATTR_NAME_USEABLE_BLOCKS", Core::AttributeValue(std::string("64"))));
    Schema::LogicalDrive::DeleteGPT(drive);
    EXPECT_EQ(std::memcmp(drive.volume.block(1), "DEADDEAD", 8), 0);
    EXPECT_EQ(std::memcmp(drive.volume.block(63), "DEADDEAD", 8), 0);
}

// A logical drive number names one drive below one controller: from a root
// above two controllers that both have drive 3, nothing is zeroed.
TEST_F(LogicalDriveHelpers, ZeroGptWritesNothingWhenTheNumberIsAmbiguous)
{
    DevicePtr root = TestSupport::makeDevice("ROOT", "0");
    DevicePtr a = TestSupport::makeDevice("ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "a");
    DevicePtr b = TestSupport::makeDevice("ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "b");
    root->receive(a);
    root->receive(b);
    VolumeDrive* first = new VolumeDrive(3, 512, 64, 0x01);
    VolumeDrive* second = new VolumeDrive(3, 512, 64, 0x01);
    a->receive(DevicePtr(first));
    b->receive(DevicePtr(second));
    for (VolumeDrive* d : {first, second}) {
        gptHeader(d->volume, 1, 63);
        gptHeader(d->volume, 63, 1);
    }
    Schema::LogicalDrive::ZeroGPT(root, 3, config());
    EXPECT_EQ(first->volume.writes + second->volume.writes, 0u);
    // Below one controller the number is unique.
    Schema::LogicalDrive::ZeroGPT(a, 3, config());
    EXPECT_EQ(first->volume.block(1)[0], 0);
    EXPECT_EQ(second->volume.writes, 0u);
}

// Each writer answers its step's result: a refused write (or an unreadable
// block) is false and leaves the record as it was; nothing to change is
// true.
TEST_F(LogicalDriveHelpers, BootRecordWritersAnswerWhetherTheyWrote)
{
    MemoryVolume volume(512, 8);
    volume.block(0)[510] = 0x55;
    volume.block(0)[511] = 0xAA;
    volume.refuseWrites = true;
    EXPECT_FALSE(Schema::LogicalDrive::ReplaceBootSignatureOn(volume, 512, 0x55, 0xAA, 0xDE, 0xAD));
    EXPECT_TRUE(Schema::LogicalDrive::HasMBROn(volume, 512));
    gptHeader(volume, 1, 7);
    EXPECT_FALSE(Schema::LogicalDrive::ClearGPTOn(volume, 512, 8, false));
    // A volume that takes the write and keeps its old blocks: the block
    // read back is the evidence, so nothing was written.
    volume.refuseWrites = false;
    volume.dropWrites = true;
    EXPECT_FALSE(Schema::LogicalDrive::ReplaceBootSignatureOn(volume, 512, 0x55, 0xAA, 0xDE, 0xAD));
    EXPECT_FALSE(Schema::LogicalDrive::ClearGPTOn(volume, 512, 8, false));
    EXPECT_EQ(volume.writes, 2u);
    volume.dropWrites = false;
    EXPECT_TRUE(Schema::LogicalDrive::ReplaceBootSignatureOn(volume, 512, 0x55, 0xAA, 0xDE, 0xAD));
    EXPECT_TRUE(Schema::LogicalDrive::ReplaceBootSignatureOn(volume, 512, 0x55, 0xAA, 0xDE, 0xAD));
    EXPECT_TRUE(Schema::LogicalDrive::ClearGPTOn(volume, 512, 8, false));
    MemoryVolume tiny(512, 1);
    EXPECT_FALSE(Schema::LogicalDrive::ClearGPTOn(tiny, 512, 1, false));

    Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> c = config();
    putLE(c.bytes() + 24, 512, 2);
    putLE(c.bytes(), 0x11223344, 4);
    channel.reply(0x20, 2, 1, 512);
    channel.reply(0x20, 2, 0, 512);
    channel.failingOpcodes = {0x30};
    EXPECT_FALSE(Schema::LogicalDrive::ZeroMBR(channel, 2, c));
    EXPECT_FALSE(Schema::LogicalDrive::SetMBRSignatureIfZero(channel, 2, true, c));
    channel.failingOpcodes = {0x20};
    EXPECT_FALSE(Schema::LogicalDrive::ZeroMBR(channel, 2, c));
    channel.failingOpcodes.clear();
    EXPECT_TRUE(Schema::LogicalDrive::ZeroMBR(channel, 2, c));
    EXPECT_TRUE(Schema::LogicalDrive::SetMBRSignatureIfZero(channel, 2, true, c));
    putLE(c.bytes() + 24, 1024, 2);
    EXPECT_FALSE(Schema::LogicalDrive::ZeroMBR(channel, 2, c));
}

TEST_F(LogicalDriveHelpers, BootRecordsThroughTheController)
{
    Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> c = config();
    putLE(c.bytes() + 24, 512, 2);
    putLE(c.bytes(), 0x11223344, 4);
    std::vector<unsigned char>& target = channel.reply(0x20, 2, 1, 512);
    std::fill(target.begin(), target.end(), 0xAB);
    Schema::LogicalDrive::ZeroMBR(channel, 2, c);
    ASSERT_TRUE(channel.written.count(Address(0x30, 2, 1)));
    EXPECT_EQ(channel.written[Address(0x30, 2, 1)], std::vector<unsigned char>(512, 0));

    channel.reply(0x20, 2, 0, 512);
    Schema::LogicalDrive::SetMBRSignatureIfZero(channel, 2, true, c);
    ASSERT_TRUE(channel.written.count(Address(0x30, 2, 0)));
    const std::vector<unsigned char>& signed0 = channel.written[Address(0x30, 2, 0)];
    EXPECT_EQ(std::vector<unsigned char>(signed0.begin() + 440, signed0.begin() + 444),
              (std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44}));
    // A signature already there is kept: nothing written.
    channel.written.clear();
    Schema::LogicalDrive::SetMBRSignatureIfZero(channel, 2, false, c);
    EXPECT_FALSE(channel.written.count(Address(0x30, 2, 1)));
    // Blocks of another size: nothing sent.
    putLE(c.bytes() + 24, 1024, 2);
    const std::size_t before = channel.sent.size();
    Schema::LogicalDrive::ZeroMBR(channel, 2, c);
    EXPECT_EQ(channel.sent.size(), before);
}

// The configuration goes back with no drives assigned and its fault
// tolerance as it was; the deletion holds only when the controller then
// reports the drive without drives. A drive already without drives (a
// retry after a deletion that was not confirmed) is sent no second delete.
TEST_F(LogicalDriveHelpers, DeletionSendsTheConfigurationWithoutDrivesOnce)
{
    struct Case {
        const char* name;
        unsigned int assigned;   // wAssignedDrives before the delete
        bool applies;            // the controller takes the configuration sent
        unsigned int failingRead; // the 50h that fails first (0: none)
        const char* reason;      // null: the deletion holds
        unsigned int deletes;    // 51h sent
    } cases[] = {
        {"applied", 4, true, 0, nullptr, 1},
        {"kept its drives", 4, false, 0, "ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NOT_APPLIED", 1},
        {"read again fails", 4, true, 2, "ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NOT_CONFIRMED", 1},
        {"no drives already", 0, true, 0, "ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NO_MEMBERS", 0},
        {"first read fails", 4, true, 1, nullptr, 0},
    };
    for (const Case& c : cases) {
        FakeChannel fake;
        std::vector<unsigned char>& cfg = fake.reply(0x50, 3, 0, 1024);
        putLE(cfg.data() + 10, c.assigned, 2);   // wAssignedDrives
        putLE(cfg.data() + 12, 5, 2);            // wFaultToleranceMode
        if (c.applies)
            fake.applies[0x51] = 0x50;
        if (c.failingRead)
            fake.failingFrom[0x50] = c.failingRead;
        const Core::OperationReturn result = Schema::LogicalDrive::bmicDelete(fake, 3);
        EXPECT_EQ(static_cast<bool>(result), c.reason == nullptr && c.failingRead != 1) << c.name;
        if (c.reason) {
            EXPECT_EQ(result.getValueFor("ATTR_NAME_OPERATION_FAILURE_REASON"), c.reason) << c.name;
        }
        EXPECT_EQ(fake.count(0x51), c.deletes) << c.name;
        for (const auto& w : fake.written)
            if (std::get<0>(w.first) == 0x51) {
                ASSERT_GE(w.second.size(), 14u);
                EXPECT_EQ(w.second[10] | (w.second[11] << 8), 0) << c.name;
                EXPECT_EQ(w.second[12] | (w.second[13] << 8), 5) << c.name;
            }
    }
    // The retry after the unconfirmed one: the drive has no drives now.
    FakeChannel fake;
    putLE(fake.reply(0x50, 3, 0, 1024).data() + 10, 4, 2);
    fake.applies[0x51] = 0x50;
    fake.failingFrom[0x50] = 2;
    EXPECT_FALSE(static_cast<bool>(Schema::LogicalDrive::bmicDelete(fake, 3)));
    fake.failingFrom.clear();
    const Core::OperationReturn retry = Schema::LogicalDrive::bmicDelete(fake, 3);
    EXPECT_EQ(retry.getValueFor("ATTR_NAME_OPERATION_FAILURE_REASON"),
              "ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NO_MEMBERS");
    EXPECT_EQ(fake.count(0x51), 1u);
}

}  // namespace

namespace {

using namespace DiscoveryTest;

// The helpers that reach the simulated controller through the devices
// below it.
class LogicalDriveDeletion : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        model = machine->Controller("ciss-a");
        ASSERT_TRUE(model);
    }
    DevicePtr addArray(unsigned short number, bool cache)
    {
        LogicalDriveMap lds(*controller);
        lds.set(number);
        PhysicalDriveMap data(*controller), none(*controller);
        data.set(number);
        Common::list<Schema::Array::LogicalDriveDetails> details;
        controller->receive(DevicePtr(new Schema::Array(number, lds, data, none, none, none, none, details,
                                                        Schema::Array::SPARE_TYPE_DEDICATED, false)));
        DevicePtr array = childrenOf(*controller).back();
        if (cache)
            array->Receive(Core::Attribute("ATTR_NAME_ARRAY_TYPE", Core::AttributeValue(std::string("ATTR_VALUE_ARRAY_TYPE_CACHE"))));
        return array;
    }
    // A logical drive the controller holds, with one data drive.
    DevicePtr addDrive(DevicePtr array, unsigned short number)
    {
        model->Bmic().logicalDrives[number].dataDrives.insert(number);
        array->receive(DevicePtr(new Schema::LogicalDrive(number, "")));
        return childrenOf(*array).back();
    }
    void fail(unsigned char opcode, bool write, int index = -1)
    {
        Sim::BmicFaultSpec fault;
        fault.address.opcode = opcode;
        fault.address.write = write;
        fault.address.index = index;
        fault.fault = Sim::Fault::Errno(5);
        fault.always = true;
        model->Bmic().faults.push_back(fault);
    }
    unsigned int sent(unsigned char opcode, unsigned char cdb0)
    {
        unsigned int n = 0;
        for (const Sim::CommandRecord& r : model->Log())
            n += r.cdb.size() == 10 && r.cdb[0] == cdb0 && r.cdb[6] == opcode;
        return n;
    }
    // Configuration sets (deletions) of one logical drive that reached the
    // controller.
    unsigned int deletions(unsigned int drive)
    {
        unsigned int n = 0;
        for (const Sim::CommandRecord& r : model->Log())
            n += r.cdb.size() == 10 && r.cdb[0] == 0x27 && r.cdb[6] == 0x51 && static_cast<unsigned int>(r.cdb[1] | (r.cdb[9] << 8)) == drive;
        return n;
    }
    std::shared_ptr<Sim::ArrayController> model;
};

TEST_F(LogicalDriveDeletion, CacheUnlinkingAnswersTheCommandsResult)
{
    DevicePtr array = addArray(0, false);
    DevicePtr ld = addDrive(array, 0);
    ld->Receive(Core::Attribute("ATTR_NAME_CACHING_ASSOCIATION",
                                Core::AttributeValue(std::string("ATTR_VALUE_CACHING_ASSOCIATION_PRIMARY_LUN"))));
    ld->Receive(Core::Attribute("ATTR_NAME_CACHE_LUN", Core::AttributeValue(std::string("3"))));
    Schema::LogicalDrive& drive = dynamic_cast<Schema::LogicalDrive&>(*ld);
    EXPECT_TRUE(Schema::DeleteCaching(drive, true));
    fail(0xC0, true);
    EXPECT_FALSE(Schema::DeleteCaching(drive, true));
}

// A deletion that failed in the run over the cache array is the result.
TEST_F(LogicalDriveDeletion, FailureOfANestedRunIsTheResult)
{
    addDrive(addArray(1, true), 1);
    addDrive(addArray(2, false), 2);
    fail(0x50, false);
    Core::OperationReturn result = Schema::LogicalDrive::deleteLuns(*controllerPtr, *controller, true, false);
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_EQ(sent(0x51, 0x27), 0u);
}

// A cached volume 0 on array 0 and its cache volume 1 on cache array 1: the
// first failing step decides the result and ends the deletion, so a volume
// whose cache link stays, or whose cache split could not be reset, is
// never deleted, and no failure is overwritten by a later success.
TEST_F(LogicalDriveDeletion, FirstFailingStepIsTheResultAndEndsTheDeletion)
{
    struct Case {
        const char* what;
        unsigned char opcode;
        bool write;
        int index;
        bool fromCacheArray;  // the run starts at the cache array
        unsigned int cacheDeletions, primaryDeletions;
    } cases[] = {
        {"nothing fails", 0, false, -1, false, 1, 1},
        {"cache unlinking fails", 0xC0, true, -1, false, 0, 0},
        {"deleting the cache volume fails", 0x51, true, 1, false, 1, 0},
        {"resetting the cache split fails", 0xC1, false, -1, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        DevicePtr array = addArray(0, false);
        DevicePtr primary = addDrive(array, 0);
        primary->Receive(Core::Attribute("ATTR_NAME_CACHING_ASSOCIATION",
                                         Core::AttributeValue(std::string("ATTR_VALUE_CACHING_ASSOCIATION_PRIMARY_LUN"))));
        primary->Receive(Core::Attribute("ATTR_NAME_CACHE_LUN", Core::AttributeValue(std::string("1"))));
        DevicePtr cacheArray = addArray(1, true);
        DevicePtr cache = addDrive(cacheArray, 1);
        cache->Receive(Core::Attribute("ATTR_NAME_CACHING_ASSOCIATION",
                                       Core::AttributeValue(std::string("ATTR_VALUE_CACHING_ASSOCIATION_CACHE_LUN"))));
        cache->Receive(Core::Attribute("ATTR_NAME_PRIMARY_LUN", Core::AttributeValue(std::string("0"))));
        if (c.opcode != 0)
            fail(c.opcode, c.write, c.index);
        const Core::OperationReturn result =
            Schema::LogicalDrive::deleteLuns(c.fromCacheArray ? *cacheArray : *array, *controller, true, false);
        EXPECT_EQ(static_cast<bool>(result), c.opcode == 0);
        EXPECT_EQ(deletions(1), c.cacheDeletions);
        EXPECT_EQ(deletions(0), c.primaryDeletions);
    }
}

// A refused step of the deletion ends it and is its result: a cache
// unit's destroy, and the boot-volume entry that names the volume.
TEST_F(LogicalDriveDeletion, RefusedCacheDestroyOrBootEntryEndsTheDeletion)
{
    {
        // Two drives on the array, so that no cache split is reset: the
        // destroy is the only cache command sent.
        DevicePtr array = addArray(0, false);
        DevicePtr unit = addDrive(array, 5);
        addDrive(array, 6);
        unit->Receive(Core::Attribute("ATTR_NAME_CACHING_ASSOCIATION",
                                      Core::AttributeValue(std::string("ATTR_VALUE_CACHING_ASSOCIATION_CACHE_LUN"))));
        fail(0xC0, true);
        const Core::OperationReturn result = Schema::LogicalDrive::deleteLuns(*array, *controller, true, false);
        EXPECT_FALSE(static_cast<bool>(result));
        EXPECT_EQ(deletions(5), 0u);
    }
    TearDown();
    SetUp();
    {
        controllerPtr->Receive(Core::Attribute("ATTR_NAME_BOOT_VOLUME_SUPPORTED",
                                               Core::AttributeValue(std::string("ATTR_VALUE_BOOT_VOLUME_SUPPORTED_TRUE"))));
        DevicePtr array = addArray(0, false);
        DevicePtr volume = addDrive(array, 0);
        // The controller's boot entries are zero: a volume whose key is
        // zero is named by them.
        volume->Receive(Core::Attribute("ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER",
                                        Core::AttributeValue(std::string("00000000000000000000000000000000"))));
        fail(0x63, true);
        const Core::OperationReturn result = Schema::LogicalDrive::deleteLuns(*array, *controller, true, false);
        EXPECT_FALSE(static_cast<bool>(result));
        EXPECT_EQ(deletions(0), 0u);
    }
}

// The controller takes the configuration without drives, or the boot
// entries without the volume, and applies nothing: what it reports
// afterwards still shows the drive, or the entry naming it, so the
// deletion is no success. Without the fault the same evidence passes.
TEST_F(LogicalDriveDeletion, DeletionOrBootEntryTheControllerIgnoredIsNoSuccess)
{
    struct Case {
        const char* what;
        unsigned char opcode;  // the write the controller ignores, or 0
        const char* reason;
        unsigned int deletions;
    } cases[] = {
        {"nothing ignored", 0, nullptr, 1},
        {"configuration without drives ignored", 0x51, "ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NOT_APPLIED", 1},
        {"boot entry ignored", 0x63, "ATTR_VALUE_OPERATION_FAILURE_REASON_BOOT_ENTRY_NOT_CLEARED", 0},
    };
    const unsigned char key[16] = {0x60, 0x05, 0x08, 0xB1, 0x00, 0x11, 0x22, 0x33,
                                   0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        controllerPtr->Receive(Core::Attribute("ATTR_NAME_BOOT_VOLUME_SUPPORTED",
                                               Core::AttributeValue(std::string("ATTR_VALUE_BOOT_VOLUME_SUPPORTED_TRUE"))));
        // Logical drive 0 on drives 0 and 1, the controller's primary boot
        // entry naming its volume.
        model->Bmic().logicalDrives[0].dataDrives = {0, 1};
        std::vector<std::uint8_t>& parameters = model->Bmic().controllerParameters;
        parameters.resize(std::max<std::size_t>(parameters.size(), 512), 0);
        std::copy(key, key + 16, parameters.begin() + 156);
        DevicePtr array = addArray(0, false);
        DevicePtr volume = addDrive(array, 0);
        volume->Receive(Core::Attribute("ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER",
                                        Core::AttributeValue(std::string("600508B100112233445566778899AABB"))));
        if (c.opcode != 0) {
            Sim::BmicFaultSpec fault;
            fault.address.opcode = c.opcode;
            fault.address.write = true;
            fault.fault = Sim::Fault::Ignored();
            fault.always = true;
            model->Bmic().faults.push_back(fault);
        }
        const Core::OperationReturn result = Schema::LogicalDrive::deleteLuns(*array, *controller, true, false);
        EXPECT_EQ(static_cast<bool>(result), c.reason == nullptr);
        if (c.reason) {
            EXPECT_EQ(result.getValueFor("ATTR_NAME_OPERATION_FAILURE_REASON"), c.reason);
        }
        EXPECT_EQ(deletions(0), c.deletions);
    }
}

TEST_F(LogicalDriveDeletion, DeletionSendsEachDriveWithoutDrives)
{
    DevicePtr array = addArray(0, false);
    addDrive(array, 0);
    addDrive(array, 1);
    const Core::OperationReturn result = Schema::LogicalDrive::deleteLuns(*array, *controller, true, false);
    EXPECT_TRUE(static_cast<bool>(result));
    EXPECT_EQ(sent(0x51, 0x27), 2u);
    // Volumes that do not prove to be these drives get no boot record
    // written, and the result says so.
    EXPECT_TRUE(result.hasAttribute("ATTR_NAME_BOOT_RECORDS_NOT_WRITTEN"));
}

// A drive number that now carries another volume's signature than the
// one the drive was found with is not the volume the caller named.
TEST_F(LogicalDriveDeletion, DeletionGoesOnlyToTheVolumeNamed)
{
    DevicePtr array = addArray(0, false);
    DevicePtr drive = addDrive(array, 0);
    drive->Receive(Core::Attribute("ATTR_NAME_SIGNATURE", Core::AttributeValue(std::string("1"))));
    const Core::OperationReturn result =
        Schema::LogicalDrive::bmicDelete(dynamic_cast<Schema::LogicalDrive&>(*drive));
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_EQ(result.getValueFor("ATTR_NAME_OPERATION_FAILURE_REASON"),
              "ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NOT_THE_NAMED_VOLUME");
    EXPECT_EQ(deletions(0), 0u);
}

TEST_F(LogicalDriveDeletion, CacheSplitWithAnImpossibleShiftSendsNothing)
{
    DevicePtr arrayPtr = addArray(0, false);
    Schema::Array& array = dynamic_cast<Schema::Array&>(*arrayPtr);
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    Schema::Array::ResetCachePctsToDefault(array, result);
    EXPECT_TRUE(static_cast<bool>(result));
    const unsigned int sets = sent(0xC0, 0x27);
    EXPECT_EQ(sets, 1u);

    Sim::BmicReplySpec spec;
    spec.address.opcode = 0xC1;
    spec.layout = "CACHE_CONFIG_STATUS";
    Sim::BmicPatch patch;
    patch.offset = 217;
    patch.bytes = {40};
    spec.patches.push_back(patch);
    model->Bmic().replies.insert(model->Bmic().replies.begin(), spec);
    Core::OperationReturn refused(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    Schema::Array::ResetCachePctsToDefault(array, refused);
    EXPECT_FALSE(static_cast<bool>(refused));
    EXPECT_EQ(sent(0xC0, 0x27), sets);
}

TEST(BootVolumeKey, ShortTextsZeroFillAndOthersGiveNoKey)
{
    unsigned char key[16];
    ASSERT_TRUE(Schema::LogicalDrive::bootVolumeKey("600508B1", key));
    const unsigned char expected[16] = {0x60, 0x05, 0x08, 0xB1};
    EXPECT_EQ(std::memcmp(key, expected, 16), 0);
    EXPECT_FALSE(Schema::LogicalDrive::bootVolumeKey("600508ZZ", key));
    ASSERT_TRUE(Schema::LogicalDrive::bootVolumeKey("600508B1001C5E3A9F2D4C7B8A6E1A00", key));
    EXPECT_EQ(key[15], 0x00);
    EXPECT_EQ(key[14], 0x1A);
}

}  // namespace
