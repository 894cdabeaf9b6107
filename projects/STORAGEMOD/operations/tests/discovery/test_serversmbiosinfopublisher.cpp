// The SMBIOS reader: entry points through the EFI system table and the
// legacy F0000h window, the walk over structures and strings, the server's
// attributes, and tables whose lengths lie.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "modroot.h"
#include "server.h"
#include "servernames.h"
#include "serversmbiosinfopublisher.h"
#include "simplatform.h"

namespace {

namespace SV = Interface::StorageMod::Server;
typedef std::vector<unsigned char> Bytes;

// One structure: type, formatted area (after the 4 header bytes), strings.
Bytes structure(unsigned char type, const Bytes& formatted, const std::vector<std::string>& strings)
{
    // The length byte covers the 4 header bytes and the formatted area but not the strings: 5
    // formatted bytes give 9. It is a single byte, so the formatted area may have at most 251.
    Bytes s = {type, static_cast<unsigned char>(4 + formatted.size()), 0x00, 0x01};
    s.insert(s.end(), formatted.begin(), formatted.end());
    for (const std::string& text : strings) {
        s.insert(s.end(), text.begin(), text.end());
        s.push_back(0);
    }
    // A string set ends with two zero bytes. The last string's own terminator is the first of
    // them; without strings it has to be added here. One formatted byte and no strings thus make 4
    // + 1 + 2 = 7 bytes.
    if (strings.empty())
        s.push_back(0);
    s.push_back(0);
    return s;
}

Bytes join(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void put32(Bytes& b, std::size_t at, unsigned int v)
{
    // Lowest byte first, as the entry points store their numbers. The vector must already reach to
    // at + 4, since nothing is grown here.
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

Bytes entry32(unsigned short length, unsigned int address, unsigned char major = 2, unsigned char minor = 7)
{
    // The table length is a 16-bit field at 16h and the address a 32-bit one at 18h. A length of
    // 4660 (1234h) is stored as 34h, 12h. No checksum is filled in, and the tests count on the
    // reader taking the entry without one.
    Bytes e(0x20, 0);
    std::memcpy(&e[0], "_SM_", 4);
    e[6] = major;
    e[7] = minor;
    e[0x16] = static_cast<unsigned char>(length);
    e[0x17] = static_cast<unsigned char>(length >> 8);
    put32(e, 0x18, address);
    return e;
}

Bytes entry64(unsigned int length, unsigned long long address, unsigned char major = 3, unsigned char minor = 2)
{
    Bytes e(0x18, 0);
    std::memcpy(&e[0], "_SM3_", 5);
    e[7] = major;
    e[8] = minor;
    // Here the length has 32 bits and the address 64, written as two halves with the low one
    // first, so this form can announce tables that entry32 cannot.
    put32(e, 0x0C, length);
    put32(e, 0x10, static_cast<unsigned int>(address));
    put32(e, 0x14, static_cast<unsigned int>(address >> 32));
    return e;
}

// A machine with a physical-memory image and, optionally, a systab file.
class SmbiosMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array is needed because mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/vorn-smbios-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        root = folder;
        // The directories must exist beforehand, as an ofstream creates the file but not the path
        // to it.
        std::system(("mkdir -p " + root + "/dev " + root + "/sys/firmware/efi").c_str());
        // 140000h bytes take in the legacy window at F0000h and also a 20000h byte table placed at
        // 100000h, which ends at 120000h.
        memory.assign(0x140000, 0);
        platform.reset(new Sim::SimPlatform(root));
        platform->Install();
    }
    void TearDown() override
    {
        platform.reset();
        std::system(("rm -rf " + root).c_str());
    }
    void place(unsigned long long address, const Bytes& bytes)
    {
        // The image grows when a block ends past it. Only the vector changes here, so every
        // place() has to come before the withSystab() or legacy() that writes it out.
        if (memory.size() < address + bytes.size())
            memory.resize(address + bytes.size());
        std::copy(bytes.begin(), bytes.end(), memory.begin() + address);
    }
    void writeFiles(const std::string* systab)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a publisher is constructed.
        std::ofstream(root + "/dev/mem", std::ios::binary).write(reinterpret_cast<const char*>(memory.data()), memory.size());
        // With a null pointer no systab is written, which is what sends the reader to the legacy
        // window.
        if (systab)
            std::ofstream(root + "/sys/firmware/efi/systab") << *systab;
    }
    void withSystab(const std::string& systab) { writeFiles(&systab); }
    void legacy() { writeFiles(nullptr); }

    std::string root;
    Bytes memory;
    std::unique_ptr<Sim::SimPlatform> platform;
};

// The formatted bytes 01, 02 and 03 are string numbers counted from 1: vendor, version and release
// date.
const Bytes BIOS = structure(0, {0x01, 0x02, 0x00, 0x00, 0x03}, {"Vorn BIOS Co", "V1.2", "01/02/2026"});
// The zeros in the middle bring the string numbers 05 and 06 to offsets 19h and 1Ah, where the SKU
// and the family are read.
const Bytes SYSTEM = structure(1, {0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x06},
                               {"Vorn", "SimServer 9", "Gen1", "SN123", "SKU-7", "Rack"});
const Bytes CPU = structure(4, {0x00}, {});
const Bytes END = structure(127, {}, {});

TEST_F(SmbiosMachine, FirstSmbiosKeyOfTheSystabWins)
{
    const Bytes table = join({BIOS, SYSTEM, CPU, CPU, END});
    place(0x1000, entry64(static_cast<unsigned int>(table.size()), 0x20000));
    // A decoy: had this entry been used, the length would be 10 + 8 = 18 and the version 2.7.
    place(0x2000, entry32(10, 0x30000));
    place(0x20000, table);
    withSystab("ACPI20=0x5000\nSMBIOS3=0x1000\nSMBIOS=0x2000\n");

    ServerSMBIOSInfoPublisher publisher;
    // The publisher's buffer has 8 bytes in front of the copied structures, so its length is
    // always 8 more than the announced one.
    ASSERT_EQ(table.size() + 8, publisher.tableLength());
    Schema::ModRoot modRoot;
    // Allocated with new because the tree takes the server over when Update succeeds. From then on
    // the test looks at it through the tree only.
    Schema::Server* server = new Schema::Server();
    EXPECT_TRUE(publisher.Update(server, modRoot));
    ASSERT_NE(modRoot.beginChild(), modRoot.endChild());
    Common::shared_ptr<Core::Device> published = *modRoot.beginChild();
    EXPECT_EQ("3.2", published->getValueFor(SV::ATTR_NAME_SMBIOS_VERSION));
    EXPECT_EQ("Vorn BIOS Co", published->getValueFor(SV::ATTR_NAME_BIOS_VENDOR));
    EXPECT_EQ("01/02/2026", published->getValueFor(SV::ATTR_NAME_BIOS_RELEASE_DATE));
    EXPECT_EQ("SimServer 9", published->getValueFor(SV::ATTR_NAME_PRODUCT_NAME));
    EXPECT_EQ("SKU-7", published->getValueFor(SV::ATTR_NAME_PRODUCT_SKU));
    EXPECT_EQ("Rack", published->getValueFor(SV::ATTR_NAME_PRODUCT_FAMILY));
    // Counted from the structures: the table has CPU twice.
    EXPECT_EQ("2", published->getValueFor(SV::ATTR_NAME_PROCESSOR_SOCKETS));
}

TEST_F(SmbiosMachine, OlderEntryPointLengthAndVersion)
{
    // 4660 is 1234h, so exchanged length bytes would show as another number. Behind END the table
    // is just zeros.
    Bytes table(4660, 0);
    const Bytes head = join({BIOS, END});
    std::copy(head.begin(), head.end(), table.begin());
    place(0x1000, entry32(4660, 0x20000, 2, 8));
    place(0x20000, table);
    withSystab("SMBIOS=0x1000\n");
    ServerSMBIOSInfoPublisher publisher;
    EXPECT_EQ(4668u, publisher.tableLength());
    // Bytes 1 and 2 of the buffer's 8-byte head hold the major and minor version taken from the
    // entry point.
    EXPECT_EQ(2, publisher.table()[1]);
    EXPECT_EQ(8, publisher.table()[2]);
}

TEST_F(SmbiosMachine, LargeTableGetsABufferOfItsOwnLength)
{
    // 131072 does not fit the 16-bit length of the older entry point, so only the 64-bit form can
    // announce this table.
    Bytes table(131072, 0);
    const Bytes head = join({SYSTEM, END});
    std::copy(head.begin(), head.end(), table.begin());
    place(0x1000, entry64(131072, 0x100000));
    place(0x100000, table);
    withSystab("SMBIOS3=0x1000\n");
    ServerSMBIOSInfoPublisher publisher;
    EXPECT_EQ(131072u + 8, publisher.tableLength());
}

TEST_F(SmbiosMachine, EntryPointAnnouncingMoreThanTheLimitGivesNoTable)
{
    // 0xFFFFFFF8 + 8 would wrap a 32-bit length.
    for (unsigned int length : {0xFFFFFFF8u, 0xFFFFFFFFu, 4u * 1024 * 1024 + 1}) {
        // The last length is one byte over 4 MiB. Each pass overwrites the same entry and
        // constructs a new publisher, so nothing carries over from the pass before.
        place(0x1000, entry64(length, 0x20000));
        withSystab("SMBIOS3=0x1000\n");
        ServerSMBIOSInfoPublisher publisher;
        EXPECT_EQ(0u, publisher.tableLength()) << length;
        EXPECT_EQ(nullptr, publisher.table());
    }
}

TEST_F(SmbiosMachine, NoTableFailures)
{
    struct Case {
        const char* systab;
        Bytes entry;
    } cases[] = {
        {"ACPI=0x1000\n", entry32(10, 0x20000)},          // no SMBIOS key
        {"SMBIOS=0x1000\n", Bytes(32, 'x')},                // another anchor
        {"SMBIOS=0x1000\n", entry32(10, 0x7FFFFFF0)},       // table beyond memory
        {"SMBIOS=0x7FFFFFF0\n", entry32(10, 0x20000)},      // entry point beyond memory
    };
    for (const Case& c : cases) {
        place(0x1000, c.entry);
        // The table is good in every row, so what fails is the systab line or the entry. The
        // legacy window stays zero, so a scan there would find nothing either.
        place(0x20000, join({BIOS, END}));
        withSystab(c.systab);
        ServerSMBIOSInfoPublisher publisher;
        EXPECT_EQ(0u, publisher.tableLength()) << c.systab;
        // Starts at 5, not 0, to show that a search without a table resets the position itself.
        unsigned long long position = 5;
        EXPECT_EQ(nullptr, publisher.FindTableEntry(0, position));
        EXPECT_EQ(0u, position);
        Schema::ModRoot modRoot;
        // A server on the stack works here only because Update returns false. After a success the
        // tree would own it.
        Schema::Server server;
        EXPECT_FALSE(publisher.Update(&server, modRoot));  // the caller keeps the server
        EXPECT_EQ(modRoot.beginChild(), modRoot.endChild());
        EXPECT_FALSE(server.hasAttribute(SV::ATTR_NAME_SMBIOS_VERSION));
    }
}

TEST_F(SmbiosMachine, LegacyScanFindsTheEntryPointInTheBiosWindow)
{
    const Bytes table = join({SYSTEM, END});
    // The entry lies on a 16-byte boundary inside the window, while the table it names may lie
    // anywhere in memory.
    place(0xF0000 + 0x500, entry32(static_cast<unsigned short>(table.size()), 0x20000));
    place(0x20000, table);
    legacy();
    ServerSMBIOSInfoPublisher publisher;
    EXPECT_EQ(table.size() + 8, publisher.tableLength());
}

TEST_F(SmbiosMachine, LegacyScanPrefersTheNewerEntryPoint)
{
    const Bytes newer = join({BIOS, SYSTEM, END});
    // The older entry has the lower address, so a scan that stopped at its first hit would report
    // 18 bytes and major version 2.
    place(0xF0000 + 0x100, entry32(10, 0x30000));
    place(0xF0000 + 0x900, entry64(static_cast<unsigned int>(newer.size()), 0x20000));
    place(0x20000, newer);
    legacy();
    ServerSMBIOSInfoPublisher publisher;
    EXPECT_EQ(newer.size() + 8, publisher.tableLength());
    EXPECT_EQ(3, publisher.table()[1]);
}

TEST_F(SmbiosMachine, LegacyDmiAnchorBeforeTheEntryPointEndsTheSearch)
{
    place(0xF0000 + 0x400, Bytes{'_', 'D', 'M', 'I', '_'});
    // This entry would be found if it stood alone, as in the scan test above; the anchor 100h
    // bytes before it is what ends the search.
    place(0xF0000 + 0x500, entry32(10, 0x20000));
    place(0x20000, join({BIOS, END}));
    legacy();
    ServerSMBIOSInfoPublisher publisher;
    EXPECT_EQ(0u, publisher.tableLength());
}

TEST_F(SmbiosMachine, StructuresOfATypeComeInOrderAndStringsByNumber)
{
    const Bytes slotA = structure(9, {0x01}, {"A", "B"});
    const Bytes slotB = structure(9, {0x01}, {std::string(2000, 'z')});
    const Bytes table = join({BIOS, slotA, CPU, slotB, END});
    place(0x1000, entry32(static_cast<unsigned short>(table.size()), 0x20000));
    place(0x20000, table);
    withSystab("SMBIOS=0x1000\n");
    ServerSMBIOSInfoPublisher publisher;

    // The position is the cursor of the walk: 0 starts at the beginning, a hit sets it to the
    // address of the structure found, and the next call goes on behind that one.
    unsigned long long position = 0;
    unsigned char* first = publisher.FindTableEntry(9, position);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(reinterpret_cast<unsigned long long>(first), position);
    // The strings begin right after the formatted area, so the structure's own length byte, 5
    // here, leads to them.
    const unsigned char* strings = first + first[1];
    EXPECT_STREQ("B", publisher.GetStringByIndex(2, strings));
    // Number 3 is past the two strings, and 0 stands for no string. Both give empty text, not a
    // null pointer.
    EXPECT_STREQ("", publisher.GetStringByIndex(3, strings));
    EXPECT_STREQ("", publisher.GetStringByIndex(0, strings));
    unsigned char* second = publisher.FindTableEntry(9, position);
    ASSERT_NE(nullptr, second);
    // The string has 2000 characters in the table, and the result is cut to 1023.
    EXPECT_EQ(1023u, std::strlen(publisher.GetStringByIndex(1, second + second[1])));
    EXPECT_EQ(nullptr, publisher.FindTableEntry(9, position));
    // The miss has put the cursor back to 0, so another call with it would start over from the
    // first structure.
    EXPECT_EQ(0u, position);
    // A string set outside the table gives nothing.
    const unsigned char outside[] = {'X', 0, 0};
    EXPECT_STREQ("", publisher.GetStringByIndex(1, outside));
}

TEST_F(SmbiosMachine, SystemStructureOfVersionTwoThreeHasNoSkuOrFamily)
{
    // Formatted length 19h: the SKU (19h) and family (1Ah) bytes are not in it.
    Bytes formatted(0x19 - 4, 0);
    formatted[0] = 1;
    formatted[1] = 2;
    formatted[2] = 3;
    formatted[3] = 4;
    const Bytes system = structure(1, formatted, {"Maker", "Box", "V", "S", "sku", "fam"});
    const Bytes table = join({system, END});
    place(0x1000, entry32(static_cast<unsigned short>(table.size()), 0x20000));
    place(0x20000, table);
    withSystab("SMBIOS=0x1000\n");
    ServerSMBIOSInfoPublisher publisher;
    Schema::ModRoot modRoot;
    EXPECT_TRUE(publisher.Update(new Schema::Server(), modRoot));
    Common::shared_ptr<Core::Device> published = *modRoot.beginChild();
    EXPECT_EQ("Maker", published->getValueFor(SV::ATTR_NAME_PRODUCT_MANUFACTURER));
    EXPECT_EQ("S", published->getValueFor(SV::ATTR_NAME_PRODUCT_SERIAL_NUMBER));
    EXPECT_FALSE(published->hasAttribute(SV::ATTR_NAME_PRODUCT_SKU));
    EXPECT_FALSE(published->hasAttribute(SV::ATTR_NAME_PRODUCT_FAMILY));
    // The table has no type 0 structure, so the BIOS attribute is left out, not published empty.
    EXPECT_FALSE(published->hasAttribute(SV::ATTR_NAME_BIOS_VENDOR));
}

// Lying tables: every read stays inside the bytes copied (the sanitizers
// watch the walk).
TEST_F(SmbiosMachine, LyingLengthsAndStringNumbersReadNothingOutsideTheTable)
{
    struct Case {
        const char* what;
        Bytes table;
    } cases[] = {
        {"formatted length past the table end", Bytes{1, 0xF0, 0, 0, 1, 2, 3, 4}},
        {"formatted length below the header", Bytes{1, 0x02, 0, 0, 0, 0, 1, 0x20, 0, 0}},
        {"string number past its structure", join({structure(1, {0x01, 0x09, 0x09, 0x09}, {"only"}), END})},
        {"string set without terminator", Bytes{1, 0x08, 0, 0, 1, 2, 3, 4, 'a', 'b', 'c', 'd'}},
        {"system structure cut in its header", Bytes{1, 0x1B, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // The entry announces only the row's own bytes, so the 64 'Q' characters are in memory but
        // not part of the table. A string that ran on past the end would pick them up.
        place(0x1000, entry32(static_cast<unsigned short>(c.table.size()), 0x20000));
        // What follows the table in memory would be read by a walk that overruns.
        Bytes after = c.table;
        after.resize(c.table.size() + 64, 'Q');
        place(0x20000, after);
        withSystab("SMBIOS=0x1000\n");
        ServerSMBIOSInfoPublisher publisher;
        Schema::ModRoot modRoot;
        Schema::Server* server = new Schema::Server();
        publisher.Update(server, modRoot);
        // Update's result is not looked at, but the server must be in the tree for every row, or
        // there would be no child to dereference.
        Common::shared_ptr<Core::Device> published = *modRoot.beginChild();
        for (const char* name : {SV::ATTR_NAME_PRODUCT_MANUFACTURER, SV::ATTR_NAME_PRODUCT_NAME,
                                 SV::ATTR_NAME_PRODUCT_VERSION, SV::ATTR_NAME_PRODUCT_SERIAL_NUMBER})
            EXPECT_EQ(std::string::npos, published->getValueFor(name).find('Q')) << c.what;
        unsigned long long position = 0;
        // Runs until a search finds nothing. A walk that failed to move forward, say on the length
        // of 2 that is shorter than the header, would never leave this loop.
        while (publisher.FindTableEntry(127, position)) {
        }
    }
}

} // namespace
