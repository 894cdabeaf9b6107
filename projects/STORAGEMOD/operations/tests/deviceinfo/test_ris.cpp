// The reserved information sector read from a simulated drive: how the
// range is read, and every bound a sector image can break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivetestsupport.h"
#include "physicaldrive.h"
#include "readphysicaldriveinfo.h"
#include "ris.h"

namespace {

using DriveTest::DevicePtr;
using Operations::RIS;
const std::string A = "AC:2967214010";

// Constructing a RIS on the drive does the reading, so a test calls start(), constructs one and
// compares reads() with the expected commands. start() can be called again in the same test after
// TearDown().
class RisTest : public DriveTest::MachineTest {
protected:
    // Drive 0 with its range at `start`, `blocks` long, and the image.
    void start(unsigned long long first, unsigned int blocks, const std::vector<std::uint8_t>& image,
               unsigned long long diskBlocks = 0x100000, nlohmann::json identify = nlohmann::json::object())
    {
        // Rebuilt on each call, so nothing from an earlier machine in the same test carries over.
        description = DriveTest::RaidServer();
        nlohmann::json& entry = DriveTest::Drive(description, 0);
        // The range overrides what the caller passed; other identify fields, such as bKRVSupport,
        // pass through.
        identify["qwRISStartingLBA"] = first;
        identify["dwRISSize"] = blocks;
        entry["identify"] = identify;
        entry["blocks"] = diskBlocks;
        entry["sector_image"] = {{"lba", first}, {"hex", DriveTest::SectorImageHex(image)}};
        ASSERT_NO_FATAL_FAILURE(install(description));
        d = find(A + ",PD:0.0");
        ASSERT_TRUE(d);
        // Drops the commands logged while the machine was set up, so that reads() begins with
        // those of the RIS.
        machine->Disk("ciss-a:disk0")->Log().clear();
    }
    Schema::PhysicalDrive& drive() { return static_cast<Schema::PhysicalDrive&>(*d); }
    // The reads the disk saw: (opcode, LBA, blocks).
    std::vector<std::vector<unsigned long long>> reads()
    {
        // Decodes both read forms in log order and skips other commands. Addresses and counts are
        // big-endian: bytes 00 00 03 E8 at 2 to 5 of a 28h command give block 1000.
        std::vector<std::vector<unsigned long long>> seen;
        for (const Sim::CommandRecord& r : machine->Disk("ciss-a:disk0")->Log()) {
            if (r.cdb.size() == 10 && r.cdb[0] == 0x28) {
                unsigned long long lba = 0;
                for (int i = 2; i < 6; ++i)
                    lba = (lba << 8) | r.cdb[i];
                seen.push_back({0x28, lba, static_cast<unsigned long long>((r.cdb[7] << 8) | r.cdb[8])});
            } else if (r.cdb.size() == 16 && r.cdb[0] == 0x88) {
                unsigned long long lba = 0, n = 0;
                for (int i = 2; i < 10; ++i)
                    lba = (lba << 8) | r.cdb[i];
                for (int i = 10; i < 14; ++i)
                    n = (n << 8) | r.cdb[i];
                seen.push_back({0x88, lba, n});
            }
        }
        return seen;
    }
    void TearDown() override
    {
        // The drive is released before its machine goes. Tests also call this by hand between
        // machines, so it can run twice in a row.
        d = DevicePtr();
        MachineTest::TearDown();
    }

    nlohmann::json description;
    DevicePtr d;
};

// The defaults make a valid image when the length is large enough. The fixed 2 and 7 come back as
// box index and bay.
std::vector<std::uint8_t> image(std::size_t length, std::uint8_t index = 3, std::size_t checked = 0,
                                std::uint16_t version = 9)
{
    return Sim::ReservedSectorImage("CTRLSERIAL000001", index, 2, 7, length, checked, version);
}

TEST_F(RisTest, ARangeIsReadInChunksOfEightBlocks)
{
    start(1000, 16, image(16 * 512));
    {
        // The inner scope ends this object before TearDown() releases its drive.
        RIS sixteen(&drive());
        EXPECT_EQ(reads(), (std::vector<std::vector<unsigned long long>>{{0x28, 1000, 8}, {0x28, 1008, 8}}));
    }
    TearDown();
    start(1000, 48, image(48 * 512));
    RIS ris(&drive());
    EXPECT_EQ(reads(), (std::vector<std::vector<unsigned long long>>{
                           {0x28, 1000, 8}, {0x28, 1008, 8}, {0x28, 1016, 8},
                           {0x28, 1024, 8}, {0x28, 1032, 8}, {0x28, 1040, 8}}));
    ASSERT_TRUE(ris.IsValidRIS());
    EXPECT_EQ(ris.GetCtrlSerialNumber(), "CTRLSERIAL000001");
    EXPECT_EQ(ris.GetDriveIndex(), 3);
    EXPECT_EQ(ris.GetBoxIndex(), 2);
    EXPECT_EQ(ris.GetBayInBox(), 7);
    EXPECT_EQ(ris.GetDeviceID().size(), 20u);
}

TEST_F(RisTest, ARangeNotAMultipleOfEightIsReadBlockByBlock)
{
    // 12 leaves a remainder of 4 when divided by 8, so twelve single-block reads run from 2000 to
    // 2011.
    start(2000, 12, image(12 * 512));
    RIS ris(&drive());
    EXPECT_EQ(reads().size(), 12u);
    EXPECT_EQ(reads().back(), (std::vector<unsigned long long>{0x28, 2011, 1}));
}

TEST_F(RisTest, AStartAbove32BitsIsReadWithSixteenByteCommands)
{
    const unsigned long long first = 0x100000000ULL;
    // Block 2^32 does not fit the four address bytes of a 28h command. The disk is made 64 blocks
    // longer than the start so that all 48 exist.
    start(first, 48, image(48 * 512), first + 64);
    RIS ris(&drive());
    ASSERT_EQ(reads().size(), 6u);
    for (const std::vector<unsigned long long>& r : reads())
        EXPECT_EQ(r[0], 0x88u);
    EXPECT_EQ(reads()[1][1], first + 8);
    EXPECT_TRUE(ris.IsValidRIS());
}

TEST_F(RisTest, AFailedReadStopsAndKeepsWhatCameBefore)
{
    // The disk ends after the first eight blocks of the range.
    start(100, 48, image(48 * 512), 108);
    // Blocks 100 to 107 arrive, the read at 108 fails and the other four chunks are not tried. The
    // drive index lies in the part that arrived, so it is still returned, but the sector is not
    // valid.
    RIS ris(&drive());
    EXPECT_EQ(reads().size(), 2u);
    EXPECT_EQ(ris.GetDriveIndex(), 3);
    EXPECT_FALSE(ris.IsValidRIS());
}

TEST_F(RisTest, NothingIsReadForASupportCodeOrAHugeRange)
{
    start(100, 48, image(48 * 512), 0x100000, {{"bKRVSupport", 1}});
    {
        RIS ris(&drive());
        EXPECT_TRUE(reads().empty());
        EXPECT_FALSE(ris.IsValidRIS());
    }
    TearDown();
    // 2^32 - 8 blocks of 4096 bytes: far beyond what is read.
    start(100, 0xFFFFFFF8u, image(512), 0x100000, {{"wLogicalBlockSize", 4096}});
    // The range would be 17,592,186,011,648 bytes, a product that does not fit in 32 bits. The
    // size has to be judged before any read is sent.
    RIS huge(&drive());
    EXPECT_TRUE(reads().empty());
    EXPECT_FALSE(huge.IsValidRIS());
}

TEST_F(RisTest, EveryBoundOfTheSectorIsChecked)
{
    // Each row breaks one bound, next to rows that just pass. The range is as long as the data, so
    // "checked beyond", at 24577 of 24576 bytes, fails by a single byte; "record" asks for drive
    // index 255 in 42 blocks.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        unsigned int blocks;
        bool valid;
    } cases[] = {
        {"whole", image(48 * 512), 48, true},
        // The checked range ends before the signature it starts at.
        {"checked 8", image(48 * 512, 3, 8), 48, false},
        {"checked 16", image(48 * 512, 3, 16), 48, true},
        // The checked range runs past the data read.
        {"checked beyond", image(48 * 512, 3, 48 * 512 + 1), 48, false},
        // No room for the serial number.
        {"short", image(8 * 512), 8, false},
        // No room for this drive's record.
        {"record", image(42 * 512, 255, 42 * 512), 42, false},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.what);
        // An ASSERT inside start() leaves only start(), so the wrapper is needed to stop the test
        // as well.
        ASSERT_NO_FATAL_FAILURE(start(100, k.blocks, k.data));
        RIS ris(&drive());
        EXPECT_EQ(ris.IsValidRIS(), k.valid);
        TearDown();
    }
    // Versions 9 to 259 are accepted; the values tried are both ends and their outer neighbours.
    for (unsigned int v : {8u, 9u, 259u, 260u}) {
        SCOPED_TRACE(v);
        ASSERT_NO_FATAL_FAILURE(start(100, 48, image(48 * 512, 3, 0, static_cast<std::uint16_t>(v))));
        RIS ris(&drive());
        EXPECT_EQ(ris.IsValidRIS(), v == 9 || v == 259);
        TearDown();
    }
}

TEST_F(RisTest, TheReadPublishesTheCreatingControllerOnlyWhenAsked)
{
    start(1000, 48, image(48 * 512));
    d->perform(d->getOperation("OPERATION_READ_PHYSICAL_DRIVE_INFO"));
    EXPECT_FALSE(d->hasAttribute("ATTR_NAME_RIS_VALID"));
    EXPECT_TRUE(reads().empty());
    // The same operation runs again on the same drive, so this static switch alone makes the
    // difference between no read and a published result.
    Interface::StorageMod::GlobalCapabilityMaskClass::m_PDriveControllerInfo = true;
    d->perform(d->getOperation("OPERATION_READ_PHYSICAL_DRIVE_INFO"));
    EXPECT_EQ(d->getValueFor("ATTR_NAME_RIS_VALID"), "ATTR_VALUE_RIS_VALID_TRUE");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_CREATING_CONTROLLER_SERIAL_NUMBER"), "CTRLSERIAL000001");
    EXPECT_EQ(d->getValueFor("ATTR_NAME_CREATING_CONTROLLER_DRIVE_BAY"), "7");
}

}  // namespace
