// Boot-controller records, the boot-device order and the ROM's "$IPL"
// device table.
#include "bootorder.h"
#include "bootutils.h"
#include "ipltable.h"

#include "firmwaretestplatform.h"

#include <cstring>
#include <vector>

using Core::SysMod::BootOrder;
using Core::SysMod::BootUtils;
using Core::SysMod::IPLTable;

namespace {

// Checks the boot-controller record cache, the boot-device order and the parsing of the "$IPL"
// table. Records and Order derive from the production classes to reach their static caches, so a
// test can set bytes directly and look at them after a call. Those caches outlive a test, which is
// why the BootRecords fixture resets both before each one. RomTable adds a ROM image that tests
// edit in memory and publish as the memory device, where IPLTable finds it.
const char kHD[] = "ATTR_VALUE_BOOT_DEVICE_ORDER_HD";
const char kCDROM[] = "ATTR_VALUE_BOOT_DEVICE_ORDER_CDROM";
const char kController[] = "ATTR_VALUE_BOOT_DEVICE_ORDER_TVKCONTROLLER";
const char kUnknown[] = "ATTR_VALUE_BOOT_DEVICE_ORDER_UNKNOWN_DEVICE";

// Access to the process-wide caches.
struct Records : BootUtils
{
    // Back to the state before any read: zeroed records and both flags false. Clearing the bytes
    // alone would leave flags set by an earlier test.
    static void Reset()
    {
        std::memset(m_records, 0, sizeof m_records);
        m_recordsLength = RECORDS_BYTES;
        m_bRecordsValid = false;
        m_bRecordsRead = false;
    }
    // The cache as if the variable had been read.
    static void Loaded()
    {
        m_recordsLength = RECORDS_BYTES;
        m_bRecordsValid = true;
        m_bRecordsRead = true;
    }
    // Stores the identity high byte first, so 0x0E114321 becomes 0E 11 43 21, then the slot in
    // byte 4 and 1 in byte 7. Bytes 5 and 6 are left alone. The flags are not touched either: a
    // test that needs the cache to count as read must also call Loaded().
    static void Put(int index, unsigned int identity, unsigned char slot)
    {
        unsigned char* r = m_records + index * RECORD_SIZE;
        r[0] = static_cast<unsigned char>(identity >> 24);
        r[1] = static_cast<unsigned char>(identity >> 16);
        r[2] = static_cast<unsigned char>(identity >> 8);
        r[3] = static_cast<unsigned char>(identity);
        r[4] = slot;
        r[7] = 1;
    }
    static unsigned int IdentityAt(int index)
    {
        const unsigned char* r = m_records + index * RECORD_SIZE;
        // The bytes are widened to unsigned before shifting, because a promoted int could not hold
        // a first byte of 80h or more shifted by 24.
        return (unsigned(r[0]) << 24) | (unsigned(r[1]) << 16) | (unsigned(r[2]) << 8) | unsigned(r[3]);
    }
    static const unsigned char* Raw() { return m_records; }
    static int Length() { return m_recordsLength; }
};

struct Order : BootOrder
{
    // The start order is FFh followed by zeros, which BootOrderListsTypeNames relies on. The IPL
    // table is replaced as well, so entries read from one test's ROM image do not reach the next.
    static void Reset()
    {
        std::memset(m_ZHVIPLTable, 0, sizeof m_ZHVIPLTable);
        m_ZHVIPLTable[0] = 0xFF;
        m_ZHVIPLTableLength = ORDER_BYTES;
        m_systemIPLTable = IPLTable();
        m_bootDevicesTableValid = false;
    }
    static unsigned char* Table() { return m_ZHVIPLTable; }
    static void MarkValid() { m_bootDevicesTableValid = true; }
};

class BootRecords : public FirmwareTest::MachineTest
{
protected:
    void SetUp() override
    {
        // The base goes first so that the test platform is installed before anything else runs.
        MachineTest::SetUp();
        Records::Reset();
        Order::Reset();
    }
};

TEST_F(BootRecords, UnreadRecordsNameNoBootController)
{
    // "ZVHORD" is never readable: the all-zero cache names no controller,
    // not even slot 0 with identity 0.
    EXPECT_FALSE(BootUtils::IsBootController(0, 0));
    EXPECT_FALSE(BootUtils::IsBootController(3, 0x0E114321));
    EXPECT_FALSE(BootUtils::SetBootController(0, 0));
    // The index lookup still answers from the cache.
    EXPECT_EQ(BootUtils::GetIndexInBootRecord(0, 0), 0);
    EXPECT_EQ(BootUtils::GetIndexInBootRecord(1, 0), -1);
}

TEST_F(BootRecords, RecordZeroNamesTheBootController)
{
    Records::Put(0, 0x0E114321, 3);
    Records::Put(1, 0x0E114322, 4);
    Records::Loaded();
    EXPECT_TRUE(BootUtils::IsBootController(3, 0x0E114321));
    // Slot and identity must both match record 0. This pair takes its slot from record 1, and the
    // next one takes its identity from there.
    EXPECT_FALSE(BootUtils::IsBootController(4, 0x0E114321));
    EXPECT_FALSE(BootUtils::IsBootController(3, 0x0E114322));
    EXPECT_EQ(BootUtils::GetIndexInBootRecord(4, 0x0E114322), 1);
}

TEST_F(BootRecords, MovingARecordToTheFrontLosesNone)
{
    for (int i = 0; i < BootUtils::MAX_RECORDS; ++i) {
        Records::Put(i, 0x100 + i, static_cast<unsigned char>(i));
    }
    // Record 5 goes to place 0, the former records 0 to 4 each move back by one, and those from 6
    // on keep their places.
    BootUtils::FixupBootRecords(5);
    std::vector<int> expected = {5, 0, 1, 2, 3, 4};
    for (int i = 6; i < BootUtils::MAX_RECORDS; ++i) {
        expected.push_back(i);
    }
    for (int i = 0; i < BootUtils::MAX_RECORDS; ++i) {
        EXPECT_EQ(Records::IdentityAt(i), 0x100u + expected[i]) << "place " << i;
    }

    // With the maker's marker in place 1 it stays there.
    Records::Reset();
    const unsigned int marker = (BootUtils::MAKER_PCI_VENDOR_ID << 16) | 0xFFFF;
    for (int i = 0; i < BootUtils::MAX_RECORDS; ++i) {
        Records::Put(i, i == 1 ? marker : 0x100 + i, static_cast<unsigned char>(i));
    }
    // The shift now skips place 1: the record from place 0 lands in place 2, and those from 2, 3
    // and 4 land in 3, 4 and 5. Place 6 and beyond are unaffected.
    BootUtils::FixupBootRecords(5);
    EXPECT_EQ(Records::IdentityAt(0), 0x105u);
    EXPECT_EQ(Records::IdentityAt(1), marker);
    EXPECT_EQ(Records::IdentityAt(2), 0x100u);
    EXPECT_EQ(Records::IdentityAt(3), 0x102u);
    EXPECT_EQ(Records::IdentityAt(5), 0x104u);
    EXPECT_EQ(Records::IdentityAt(6), 0x106u);

    // An index past the records changes nothing.
    std::vector<unsigned char> before(Records::Raw(), Records::Raw() + 256);
    // Records are 8 bytes, so the 256 bytes compared hold indexes 0 to 31, and 32 is the first one
    // outside.
    BootUtils::FixupBootRecords(32);
    EXPECT_EQ(std::vector<unsigned char>(Records::Raw(), Records::Raw() + 256), before);
}

// The marker is the maker's PCI vendor id 7E57h (the id of the controller
// identity tables and the simulated machine) followed by FFh FFh; any other
// record in place 1 moves with the rest.
TEST_F(BootRecords, OnlyTheMakersMarkerIsKeptInPlaceOne)
{
    EXPECT_EQ(BootUtils::MAKER_PCI_VENDOR_ID, 0x7E57u);
    struct Case {
        unsigned int identity;
        bool marker;
    } cases[] = {
        {0x7E57FFFFu, true},
        {0x1E7AFFFFu, false},
        {0x7E58FFFFu, false},
        {0x7E57FFFEu, false},
        {0x7E570101u, false},
    };
    for (const Case& c : cases) {
        Records::Reset();
        for (int i = 0; i < 4; ++i) {
            Records::Put(i, i == 1 ? c.identity : 0x100u + i, static_cast<unsigned char>(i));
        }
        BootUtils::FixupBootRecords(3);
        // With the marker, the old record 0 jumps over place 1 to place 2. Without it, old records
        // 0 and 1 simply move to places 1 and 2. Record 2 ends in place 3 either way.
        const std::vector<unsigned int> expected = c.marker ? std::vector<unsigned int>{0x103u, c.identity, 0x100u, 0x102u}
                                                            : std::vector<unsigned int>{0x103u, 0x100u, c.identity, 0x102u};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Records::IdentityAt(i), expected[i]) << std::hex << c.identity << " place " << i;
        }
    }
}

TEST_F(BootRecords, SetBootControllerReordersEvenWhenTheWriteFails)
{
    Records::Put(0, 0x1111, 1);
    Records::Put(1, 0x2222, 2);
    Records::Put(2, 0x3333, 3);
    Records::Loaded();
    // Slot 3 with 0x3333 is record 2. The result reports the failed write, yet the cache keeps the
    // new order, as the next two checks show.
    EXPECT_FALSE(BootUtils::SetBootController(3, 0x3333)) << "the variable cannot be written";
    EXPECT_EQ(Records::IdentityAt(0), 0x3333u);
    EXPECT_EQ(Records::IdentityAt(1), 0x1111u);
    // No record has this slot and identity, so there is nothing to move.
    EXPECT_FALSE(BootUtils::SetBootController(9, 0x9999));
}

TEST_F(BootRecords, AddAndDeleteRecords)
{
    EXPECT_EQ(BootUtils::AddControllerToBootRecords(0x0E114321, 7, 0xA5, 0x5A), 0);
    // The four identity bytes, high byte first, then the slot, the last two arguments in the order
    // given, and a final 1 as in Put().
    const unsigned char expected[8] = {0x0E, 0x11, 0x43, 0x21, 7, 0xA5, 0x5A, 1};
    EXPECT_EQ(std::memcmp(Records::Raw(), expected, 8), 0);
    // The read-back resets the length to the whole area; it is no longer empty.
    EXPECT_EQ(Records::Length(), 256);
    EXPECT_EQ(BootUtils::AddControllerToBootRecords(0x1234, 1, 0, 0), 0xFFFF);

    // Index 31 is the last place. Deleting must clear both its identity and its byte 7 while the
    // record added above stays in place 0.
    Records::Put(31, 0xABCD, 9);
    BootUtils::DeleteLastRecord();
    EXPECT_EQ(Records::IdentityAt(31), 0u);
    EXPECT_EQ(Records::Raw()[31 * 8 + 7], 0);
    EXPECT_EQ(Records::Raw()[7], 1) << "record 0 kept";
}

TEST_F(BootRecords, BootControllerIdentityAsSignedText)
{
    Records::Put(0, 0xFFFFFFFE, 0);
    std::string text;
    // The number is returned unsigned while the text shows the same 32 bits as signed: FFFFFFFEh
    // is 2^32 - 2, which reads as -2.
    EXPECT_EQ(BootUtils::GetBootControlerPciID(text), 0xFFFFFFFEu);
    EXPECT_EQ(text, "-2");
}

TEST_F(BootRecords, BootOrderMovesOnePositionToTheFront)
{
    for (int i = 0; i < 16; ++i) {
        Order::Table()[i] = static_cast<unsigned char>(10 + i);
    }
    // Here an entry is one byte, not an 8-byte record. The 13 at position 3 moves to the front, 10
    // to 12 shift back by one, and 14 onwards stay.
    BootOrder::FixupBootRecords(3);
    const unsigned char expected[16] = {13, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
    EXPECT_EQ(std::memcmp(Order::Table(), expected, 16), 0);
}

// A ROM image at F0000h in the stand-in memory device.
class RomTable : public BootRecords
{
protected:
    void SetUp() override
    {
        BootRecords::SetUp();
        // The zero fill matters: it ends the entry list after the last entry written and supplies
        // the NUL after each text.
        m_rom.assign(IPLTable::ROM_SIZE, 0);
    }

    void Signature(std::size_t offset) { std::memcpy(&m_rom[offset], "$IPL", 4); }

    // Entries are 16 bytes apart and the first follows the four signature bytes directly, so a
    // signature at 0x100 puts them at 0x104, 0x114 and so on. The text value is an offset from the
    // start of the image.
    void Entry(std::size_t offset, unsigned short type, unsigned short text, unsigned short location)
    {
        Word(offset, type);
        Word(offset + 8, text);
        Word(offset + 10, location);
    }

    // Copies no NUL, so a text is ended by the zero fill behind it, or by nothing when it reaches
    // the end of the image.
    void Text(std::size_t offset, const char* text) { std::memcpy(&m_rom[offset], text, std::strlen(text)); }

    // Low byte first: 0x1A2F is stored as 2F 1A.
    void Word(std::size_t offset, unsigned short value)
    {
        m_rom[offset] = static_cast<unsigned char>(value);
        m_rom[offset + 1] = static_cast<unsigned char>(value >> 8);
    }

    // Rewrites the whole device file, so it must be called again after each change to m_rom. The
    // device ends at 100000h, which leaves room for an image of at most 10000h bytes at F0000h.
    void Publish()
    {
        std::vector<unsigned char> device(0x100000, 0);
        std::memcpy(&device[0xF0000], m_rom.data(), m_rom.size());
        WriteFile("/dev/mem", device);
    }

    std::vector<unsigned char> m_rom;
};

TEST_F(RomTable, EntriesAreReadFromTheImage)
{
    Signature(0x100);
    // In the location 0x1A2F the high byte is bus 1Ah, and the low byte shifted right by three
    // gives device 5. In the next entry, 0x0008 gives device 1.
    Entry(0x104, 0x0002, 0x200, 0x1A2F);
    Entry(0x114, 0x0110, 0x220, 0x0008);
    Entry(0x124, 0x0042, 0x240, 0x0000);  // a type without a name
    Text(0x200, "Embedded RAID");
    Text(0x220, "Slot 1 Controller");
    Publish();

    IPLTable table;
    table.Init();
    ASSERT_EQ(table.count(), 3u);
    EXPECT_EQ(table[0].deviceType, 0x0002);
    EXPECT_EQ(table[0].bus, 0x1A);
    EXPECT_EQ(table[0].device, 5);
    EXPECT_EQ(table[0].function, 3);
    EXPECT_EQ(std::string(table[0].typeName), kHD);
    EXPECT_EQ(std::string(table[0].description), "Embedded RAID");
    EXPECT_EQ(std::string(table[1].typeName), kController);
    EXPECT_EQ(table[1].device, 1);
    EXPECT_EQ(std::string(table[2].typeName), kUnknown);
    EXPECT_EQ(std::string(table[2].description), "");
    // A position past the end selects the last entry.
    EXPECT_EQ(table[200].deviceType, 0x0042);
}

TEST_F(RomTable, NothingChangesWithoutATable)
{
    Signature(0x100);
    Entry(0x104, 0x0003, 0x200, 0);
    Text(0x200, "DVD");
    Publish();
    IPLTable table;
    table.Init();
    ASSERT_EQ(table.count(), 1u);

    // First entry of type 0: the entries are kept.
    Entry(0x104, 0, 0, 0);
    Publish();
    table.Init();
    ASSERT_EQ(table.count(), 1u);
    EXPECT_EQ(std::string(table[0].typeName), kCDROM);

    // No signature, then no memory device.
    m_rom.assign(IPLTable::ROM_SIZE, 0);
    Publish();
    // This reads a device without a signature, and the Init() after the removal finds no device.
    // Both must leave the earlier DVD entry in place.
    table.Init();
    std::filesystem::remove(Real("/dev/mem"));
    table.Init();
    EXPECT_EQ(table.count(), 1u);
    EXPECT_EQ(std::string(table[0].description), "DVD");

    // An empty table gains one default entry.
    IPLTable empty;
    // Indexing is what adds the entry: the count becomes 1 although position 3 was asked for.
    EXPECT_EQ(empty[3].deviceType, 0);
    EXPECT_EQ(empty.count(), 1u);
}

TEST_F(RomTable, EntriesAndTextsStayInsideTheImage)
{
    // Table at the very end: only the first entry fits, and its text runs
    // to the end of the image without a NUL.
    Signature(0xFFE0);
    // This entry fills FFE4h to FFF3h. A second one would start at FFF4h and need bytes up to
    // 10003h, past the image end at 10000h.
    Entry(0xFFE4, 0x0002, 0xFFFC, 0);
    Text(0xFFFC, "ABCD");
    Publish();
    IPLTable table;
    table.Init();
    ASSERT_EQ(table.count(), 1u);
    EXPECT_EQ(std::string(table[0].description), "ABCD");

    // Signature in the last four bytes: no entry fits.
    m_rom.assign(IPLTable::ROM_SIZE, 0);
    // The signature fills FFFCh to FFFFh, so the first entry would start at 10000h, just outside.
    Signature(0xFFFC);
    Publish();
    IPLTable late;
    late.Init();
    EXPECT_EQ(late.count(), 0u);
}

TEST_F(RomTable, BootOrderListsTypeNames)
{
    Signature(0x40);
    Entry(0x44, 0x0002, 0, 0);
    Entry(0x54, 0x0003, 0, 0);
    Publish();

    // The start order: FFh, then position 0 fifteen times.
    Common::list<std::string> order = BootOrder::GetOrder();
    // Position 0 is the type 0002h entry, hence fifteen hard-disk names. The leading FFh yields no
    // name.
    ASSERT_EQ(order.size(), 15u);
    for (const std::string& name : order) {
        EXPECT_EQ(name, kHD);
    }

    // Put the CD-ROM first: the order changes in the cache, the write fails.
    Order::Table()[0] = 0;
    Order::Table()[1] = 1;
    for (int i = 2; i < 16; ++i) {
        Order::Table()[i] = 0xFF;
    }
    Order::MarkValid();
    std::string cd = kCDROM;
    EXPECT_FALSE(BootOrder::SetFirstBootDevice(cd));
    EXPECT_EQ(Order::Table()[0], 1);
    EXPECT_EQ(Order::Table()[1], 0);

    // Neither table entry has this name, so there is no position to move to the front.
    std::string none = "ATTR_VALUE_BOOT_DEVICE_ORDER_USB";
    Order::MarkValid();
    EXPECT_FALSE(BootOrder::SetFirstBootDevice(none));
}

} // namespace
