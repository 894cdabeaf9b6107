/*
 * Exercises StructureProxy, which lays a catalogued layout over a caller's byte buffer and reads
 * or writes its members as text. The layout name selects a catalogue row, the member row gives
 * offset, size and type text, and a converter registered for that type text does the conversion,
 * with hex bytes as the form used when there is none. The tests go from the information about
 * members, through the hex text form, to the cases where nothing may be touched: missing names, a
 * null buffer and members beyond the layout's size. Converters outlast a test, unlike the
 * catalogue rows that the guard takes back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bufferlayouts.h"
#include "catalogueguard.h"
#include "hextypeproxy.h"
#include "structurecatalogue.h"
#include "structureproxy.h"
#include "typeproxyfactory.h"

namespace {

// The answer expected from MemberInfo for one member. The type is "[unknown]" where the member is
// neither a catalogued layout nor served by a converter.
struct MemberInfoCase
{
    const char* layout;
    const char* member;
    const char* type;
    unsigned long size;
    unsigned long offset;
    bool isStructure;
};

// Copies the C strings into std::string so that lists are compared by text and not by pointer.
std::vector<std::string> names(const Common::list<const char*>& list)
{
    std::vector<std::string> result;
    for (Common::list<const char*>::const_iterator it = list.begin(); it != list.end(); ++it)
        result.push_back(*it);
    return result;
}

}  // namespace

// With no converter registered, only members whose type is a catalogued
// layout (or an array of one) report their type text.
TEST(StructureProxy, MemberInfoReportsTypeSizeOffsetAndNesting)
{
    CatalogueRowsGuard guard;
// Where the cases below do not fix an offset, the packed structure gives it.
#define AT(layout, member) offsetof(_##layout, member)
    // Sizes cover the whole member, so an array reports all its elements together. Offsets are
    // sums of the sizes before: DDFFRequest lies at 48 + 44 = 92.
    const MemberInfoCase cases[] = {
        {"IDENTIFY_CONTROLLER", "sProductID", "[unknown]", 16, 208, false},
        {"IDENTIFY_CONTROLLER", "pbBigDrivePresentMap", "[unknown]", 16, 54, false},
        {"SENSE_FEATURE_PAGE_1_CACHE_SUB_PAGE_1", "PageHeader", "SENSE_FEATURE_PAGE_HEADER", 4, 0, true},
        {"SENSE_FEATURE_PAGE_11_COMMAND_SUB_PAGE_1_MANAGED_SED", "PageHeader", "SENSE_FEATURE_PAGE_HEADER", 4, 0,
         true},
        {"SENSE_FEATURE", "StartingHeader", "SENSE_FEATURE_STARTING_HEADER", 4, 0, true},
        {"SENSE_FEATURE", "Pages", "[unknown]", 1020, 4, false},
        {"I2C_INFO", "wPadding", "[unknown]", 2, 2, false},
        {"VOLUME_PROFILE_DATA_TOTAL", "volumeProfileData", "VOLUME_PROFILE_DATA []", 24360, 0, true},
        {"IDENTIFY_LOGICAL_DRIVE", "logicalDriveParamTable", "DRIVE_PARAM_TABLE", 16,
         AT(IDENTIFY_LOGICAL_DRIVE, logicalDriveParamTable), true},
        {"PARALLEL_SCSI_PHYSICAL_DRIVE_ERROR_LOG", "PhysicalDriveErrorLogEntries",
         "PHYSICAL_DRIVE_ERROR_LOG_ENTRY []", 400, AT(PARALLEL_SCSI_PHYSICAL_DRIVE_ERROR_LOG, PhysicalDriveErrorLogEntries),
         true},
        {"SERIAL_SCSI_PHYSICAL_DRIVE_ERROR_LOG", "PhysicalDriveErrorLogEntries", "PHYSICAL_DRIVE_ERROR_LOG_ENTRY []",
         1280, AT(SERIAL_SCSI_PHYSICAL_DRIVE_ERROR_LOG, PhysicalDriveErrorLogEntries), true},
        {"PHYSICAL_DRIVE_STATUS", "bMultiPathPort", "[unknown]", 16, AT(PHYSICAL_DRIVE_STATUS, bMultiPathPort), false},
        {"SENSE_BUS_PARAMETERS", "bLongConnectorName", "[unknown]", 64, AT(SENSE_BUS_PARAMETERS, bLongConnectorName),
         false},
        {"ERASE_STATE", "wOffsetToPhysicalDriveEraseState", "[unknown]", 4, 0, false},
        {"ERASE_STATE", "wOffsetToLogicalDriveEraseState", "[unknown]", 4, 4, false},
        {"DROVANEL_DDFF_FIXED", "DDFFHeader", "DDFF_HEADER", 48, 0, true},
        {"DROVANEL_DDFF_FIXED", "DDFFStatus", "DDFF_STATUS", 44, 48, true},
        {"DROVANEL_DDFF_FIXED", "DDFFRequest", "DDFF_REQUEST", 112, 92, true},
        {"SENSE_DEFERRED_UPDATE_STATUS", "DDFFREquest", "DDFF_REQUEST", 112, 44, true},
        {"BACKPLANE_INFO", "bUBMDescriptors", "UBM_DESCRIPTOR []", 3744, 4, true},
        {"SCSI_STANDARD_INQUIRY_DATA", "deviceInfo", "[unknown]", 8, 0, false},
        {"PRULVEN_LOCAL_NVRAM", "ErrorLog", "LOCAL_NVRAM_ERROR []", 192, AT(PRULVEN_LOCAL_NVRAM, ErrorLog), true},
        {"ENCRYPTION_RESCAN_KEYS", "reserved1", "[unknown]", 512, 0, false},
        {"SPDM_INVALIDATE_SLOT", "reserved", "[unknown]", 1, 0, false},
    };
#undef AT
    for (const MemberInfoCase& c : cases) {
        // A null buffer is enough, because this information comes from the catalogue and not from
        // the bytes.
        StructureProxy proxy(c.layout, nullptr);
        std::string type = "unchanged";
        unsigned long size = 99999;
        unsigned long offset = 99999;
        // Starting from the opposite of the expected value, like the odd presets above, makes an
        // output that was not set show up as a failure.
        bool isStructure = !c.isStructure;
        proxy.MemberInfo(c.member, type, size, offset, isStructure);
        EXPECT_EQ(type, c.type) << c.layout << "." << c.member;
        EXPECT_EQ(size, c.size) << c.layout << "." << c.member;
        EXPECT_EQ(offset, c.offset) << c.layout << "." << c.member;
        EXPECT_EQ(isStructure, c.isStructure) << c.layout << "." << c.member;
    }
}

// MemberInfo returns nothing that signals a miss, so a caller can recognise one only by presetting
// the outputs and finding them unchanged.
TEST(StructureProxy, MemberInfoOfAMissingMemberLeavesItsOutputsAlone)
{
    CatalogueRowsGuard guard;
    StructureProxy proxy("IDENTIFY_CONTROLLER", nullptr);
    std::string type = "kept";
    unsigned long size = 7;
    unsigned long offset = 8;
    bool isStructure = true;
    proxy.MemberInfo("noSuchMember", type, size, offset, isStructure);
    EXPECT_EQ(type, "kept");
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(offset, 8u);
    EXPECT_TRUE(isStructure);
}

TEST(StructureProxy, ListsMemberNamesInTableOrder)
{
    CatalogueRowsGuard guard;
    StructureProxy identify("IDENTIFY_CONTROLLER", nullptr);
    // The long list is checked by its length and both ends; the short layouts below are compared
    // whole, which also fixes the order.
    std::vector<std::string> list = names(identify.memberNameList());
    ASSERT_EQ(list.size(), 124u);
    EXPECT_EQ(list.front(), "bConfiguredLogicalDrives");
    EXPECT_EQ(list.back(), "reserved1");
    EXPECT_EQ(identify.getStructureSize(), 1024u);

    EXPECT_EQ(names(StructureProxy("DROVANEL_DDFF_FIXED", nullptr).memberNameList()),
              (std::vector<std::string>{"DDFFHeader", "DDFFStatus", "DDFFRequest"}));
    EXPECT_EQ(names(StructureProxy("TRANSFER_DATA", nullptr).memberNameList()),
              (std::vector<std::string>{"address_high_direction", "address_low", "transfer_count"}));
    EXPECT_EQ(names(StructureProxy("NO_PAYLOAD", nullptr).memberNameList()), (std::vector<std::string>{"EMPTY"}));
    EXPECT_EQ(names(StructureProxy("PRULVEN_LOCAL_NVRAM", nullptr).memberNameList()).front(), "bReserved2");
    EXPECT_EQ(names(StructureProxy("VOLDRISK_LOCAL_NVRAM", nullptr).memberNameList()).front(), "bReserved2");
}

TEST(StructureProxy, ALayoutWithoutSizeOrMembersGivesZeroAndAnEmptyList)
{
    CatalogueRowsGuard guard;
    // A row without a size or members gives the same two answers as a name that is not in the
    // catalogue, so these calls alone cannot tell the two cases apart.
    AddStructure("BARE_LAYOUT");
    StructureProxy proxy("BARE_LAYOUT", nullptr);
    EXPECT_EQ(proxy.getStructureSize(), 0u);
    EXPECT_TRUE(proxy.memberNameList().empty());
}

TEST(StructureProxy, ReadShowsBytesInHexAndWriteRestoresThem)
{
    CatalogueRowsGuard guard;
    _TOTAL_BOARD_POWER power = {};
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&power);
    const unsigned char pattern[4] = {0x01, 0x02, 0x0A, 0xFF};
    std::memcpy(bytes, pattern, sizeof(pattern));

    StructureProxy proxy("TOTAL_BOARD_POWER", bytes);
    std::vector<std::string> members = names(proxy.memberNameList());
    ASSERT_EQ(members.size(), 1u);
    std::string text = proxy.read(members[0].c_str());
    // Bytes appear in memory order, not as one number, each with two upper-case digits and one
    // blank between them.
    EXPECT_EQ(text, "0x01 0x02 0x0A 0xFF");

    // Clearing the bytes first proves that the pattern compared below came from the write and was
    // not left over.
    std::memset(bytes, 0, sizeof(power));
    proxy.Write(members[0].c_str(), text);
    EXPECT_EQ(std::memcmp(bytes, pattern, sizeof(pattern)), 0);

    unsigned char mode[1] = {0x02};
    EXPECT_EQ(StructureProxy("GET_DEFAULT_POWER_MODE", mode).read("bDefaultPowerMode"), "0x02");
}

// One blank-separated token per byte; a short text leaves the bytes after
// it, and a token of fewer than two digits its own byte, unchanged.
TEST(StructureProxy, WriteParsesOneTokenPerByte)
{
    CatalogueRowsGuard guard;
    // The buffer is filled with 0xEE so that untouched bytes stand out. In "x 5" the unreadable
    // token still uses up the first byte, so 5 lands in the second. A single digit is a full
    // value, so 7 gives 0x07, and tokens beyond the fourth byte are dropped.
    const struct
    {
        const char* text;
        unsigned char expected[4];
    } cases[] = {
        {"1 2", {0x01, 0x02, 0xEE, 0xEE}},
        {"0x12 0XAB cd 7", {0x12, 0xAB, 0xCD, 0x07}},
        {"   a0    b1", {0xA0, 0xB1, 0xEE, 0xEE}},
        {"x 5", {0xEE, 0x05, 0xEE, 0xEE}},
        {"", {0xEE, 0xEE, 0xEE, 0xEE}},
        {"1 2 3 4 5 6", {0x01, 0x02, 0x03, 0x04}},
    };
    for (const auto& c : cases) {
        unsigned char bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        StructureProxy("TOTAL_BOARD_POWER", bytes).Write("dwTotalBoardPower", c.text);
        EXPECT_EQ(std::memcmp(bytes, c.expected, 4), 0) << '"' << c.text << '"';
    }

    unsigned char one[1] = {0xEE};
    StructureProxy("SET_SURVIVAL_MODE", one).Write(
        StructureProxy("SET_SURVIVAL_MODE", one).memberNameList().front(), "A");
    EXPECT_EQ(one[0], 0x0A);
}

TEST(StructureProxy, MembersAreReadAtTheirOffsets)
{
    CatalogueRowsGuard guard;
    _DROVANEL_DDFF_FIXED image = {};
    image.DDFFRequest.dwInstructionSize = 40;
    image.DDFFStatus.bASCQ = 0x7E;
    StructureProxy proxy("DROVANEL_DDFF_FIXED", reinterpret_cast<unsigned char*>(&image));
    std::string request = proxy.read("DDFFRequest");
    // Each byte takes five characters, "0x", two digits and a blank, except that the last has no
    // blank: 112 * 5 - 1 = 559.
    EXPECT_EQ(request.size(), 112u * 5 - 1);
    // The last four bytes take 4 * 5 - 1 = 19 characters. The value 40 is 0x28 and is stored
    // lowest byte first, so it also shows that the read ends exactly at the member's end.
    EXPECT_EQ(request.substr(request.size() - 19), "0x28 0x00 0x00 0x00");
    // DDFFStatus has 44 bytes, so its last one starts at character 43 * 5 = 215.
    EXPECT_EQ(proxy.read("DDFFStatus").substr(43 * 5), "0x7E");

    proxy.Write("DDFFHeader", "0x44 0x44 0x46 0x46");
    // The first byte written is the lowest one of the number, hence 44 44 46 46 reads back as
    // 0x46464444.
    EXPECT_EQ(image.DDFFHeader.dwSignature, 0x46464444u);
}

TEST(StructureProxy, MissingMembersReadEmptyAndWriteNothing)
{
    CatalogueRowsGuard guard;
    unsigned char bytes[4] = {1, 2, 3, 4};
    StructureProxy proxy("TOTAL_BOARD_POWER", bytes);
    EXPECT_EQ(proxy.read("noSuchMember"), "");
    proxy.Write("noSuchMember", "FF FF FF FF");
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
}

// A proxy for a name the catalogue lacks serves no layout, rather than
// whichever layout was registered last.
TEST(StructureProxy, AnUnknownLayoutNameServesNoLayout)
{
    CatalogueRowsGuard guard;
    // A real buffer is passed so that the empty results can come only from the missing layout and
    // not from a null pointer.
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    StructureProxy proxy("NO_SUCH_LAYOUT", bytes);
    EXPECT_EQ(proxy.getStructureSize(), 0u);
    EXPECT_TRUE(proxy.memberNameList().empty());
    std::string type = "kept";
    unsigned long size = 1;
    unsigned long offset = 2;
    bool isStructure = true;
    proxy.MemberInfo("ARRAY", type, size, offset, isStructure);
    EXPECT_EQ(type, "kept");
    EXPECT_EQ(proxy.read("pbData"), "");
    EXPECT_EQ(proxy.read("ARRAY"), "");
    proxy.Write("ARRAY", "FF FF FF FF FF FF FF FF");
    proxy.Write("pbData", "FF FF FF FF FF FF FF FF");
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[7], 8);
}

// Without a buffer there is nothing to read or write, whatever the
// member's offset.
TEST(StructureProxy, ANullBufferReadsEmptyAndWritesNothing)
{
    CatalogueRowsGuard guard;
    StructureProxy proxy("DROVANEL_DDFF_FIXED", nullptr);
    EXPECT_EQ(proxy.getStructureSize(), 204u);
    // This member lies at offset 92, so adding the offset to a null buffer would give an address
    // that is no longer null. The buffer itself has to be tested before the offset is applied.
    EXPECT_EQ(proxy.read("DDFFRequest"), "");
    proxy.Write("DDFFRequest", "01 02 03");
}

// The caller's buffer is vouched for up to the layout's size only; a member
// registered beyond it is neither read nor written.
TEST(StructureProxy, MembersBeyondTheLayoutSizeAreNotTouched)
{
    CatalogueRowsGuard guard;
    AddStructure("SHORT_LAYOUT");
    // With a layout size of 4, bInside ends at 2 and is served, while bOutside ends at 2 + 4 = 6
    // and is refused as a whole, even though its first two bytes lie within the layout.
    AddStructureMember("SHORT_LAYOUT", "bInside", 0, 2, "VL_BYTE []");
    AddStructureMember("SHORT_LAYOUT", "bOutside", 2, 4, "VL_BYTE []");
    AddStructure("UNSIZED_LAYOUT");
    AddStructureMember("UNSIZED_LAYOUT", "bValue", 0, 1, "VL_BYTE");
    SetStructureSize("SHORT_LAYOUT", 4);

    // Six real bytes lie behind the layout, so a write to bOutside would change bytes[2] and
    // bytes[5] and be noticed instead of running past the array.
    unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    StructureProxy proxy("SHORT_LAYOUT", bytes);
    EXPECT_EQ(proxy.read("bInside"), "0x01 0x02");
    EXPECT_EQ(proxy.read("bOutside"), "");
    proxy.Write("bOutside", "AA AA AA AA");
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[5], 6);

    // Its size was not set and is therefore 0, so even a one-byte member at offset 0 lies beyond
    // the layout.
    StructureProxy unsized("UNSIZED_LAYOUT", bytes);
    EXPECT_EQ(unsized.read("bValue"), "");
    unsized.Write("bValue", "AA");
    EXPECT_EQ(bytes[0], 1);
}

namespace {

// Shows a member as the count of its nonzero bytes; writing stores the
// text's length in the first byte.
class CountingTypeProxy : public TypeProxy
{
public:
    // The type text given to the base class is the key under which the factory finds this
    // converter.
    explicit CountingTypeProxy(const std::string& typeName) : TypeProxy(typeName) {}
    void Read(void const* data, unsigned long const& size, std::string& text) const override
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        unsigned count = 0;
        for (unsigned long i = 0; i < size; ++i)
            count += bytes[i] != 0;
        text = "nonzero " + std::to_string(count);
    }
    void Write(void const* data, unsigned long const& size, std::string const& text) const override
    {
        // The interface passes the data as const, so the cast is needed to store anything, and the
        // caller must supply writable bytes. A size of 0 leaves no byte to store into.
        if (size > 0)
            *static_cast<unsigned char*>(const_cast<void*>(data)) = static_cast<unsigned char>(text.size());
    }
};

}  // namespace

TEST(TypeProxyFactory, ARegisteredConverterServesItsTypeText)
{
    CatalogueRowsGuard guard;
    // The converter list lives as long as the process: a fresh type text per
    // run keeps repeated runs independent.
    static int run = 0;
    const std::string typeText = "COUNTED_TEST_TYPE_" + std::to_string(++run);
    AddStructure("CONVERTED_LAYOUT");
    AddStructureMember("CONVERTED_LAYOUT", "bCounted", 0, 3, typeText.c_str());
    AddStructureMember("CONVERTED_LAYOUT", "bPlain", 3, 1, "VL_BYTE");
    SetStructureSize("CONVERTED_LAYOUT", 4);

    TypeProxyFactory factory;
    // An empty pointer is the answer for a type text without a converter.
    EXPECT_FALSE(factory.find(typeText));
    Common::shared_ptr<TypeProxy> first(new CountingTypeProxy(typeText));
    factory.Add(first);
    // A second converter for the same type text does not displace the first, and adding an empty
    // pointer is harmless to later lookups.
    factory.Add(Common::shared_ptr<TypeProxy>(new CountingTypeProxy(typeText)));
    factory.Add(Common::shared_ptr<TypeProxy>());
    // A fresh factory finds the same object, so the converters are shared between factories. The
    // two lookups after it show that the text must match exactly: neither a prefix nor an added
    // blank will do.
    EXPECT_EQ(TypeProxyFactory().find(typeText).get(), first.get());
    EXPECT_FALSE(factory.find("COUNTED_TEST_TYPE"));
    EXPECT_FALSE(factory.find(typeText + " "));

    unsigned char bytes[4] = {0, 9, 9, 0x33};
    StructureProxy proxy("CONVERTED_LAYOUT", bytes);
    std::string type;
    unsigned long size = 0;
    unsigned long offset = 0;
    bool isStructure = true;
    proxy.MemberInfo("bCounted", type, size, offset, isStructure);
    // A registered converter makes MemberInfo report the type text itself in place of "[unknown]".
    EXPECT_EQ(type, typeText);
    EXPECT_FALSE(isStructure);
    // The member covers the bytes 0, 9 and 9, two of which are not zero. Writing "hello" then
    // stores its length, 5, in the first of them.
    EXPECT_EQ(proxy.read("bCounted"), "nonzero 2");
    proxy.Write("bCounted", "hello");
    EXPECT_EQ(bytes[0], 5);
    // This member's type has no converter, so it still comes out in hex beside the converted one.
    EXPECT_EQ(proxy.read("bPlain"), "0x33");
}

TEST(HexTypeProxy, ReadsAndWritesBytesDirectly)
{
    HexTypeProxy hex("[unknown]");
    EXPECT_EQ(hex.name, "[unknown]");
    unsigned char bytes[2] = {0x12, 0xAB};
    // The old text shows that Read replaces its output instead of appending to it, and that a size
    // of 0 clears it.
    std::string text = "previous";
    unsigned long size = 2;
    hex.Read(bytes, size, text);
    EXPECT_EQ(text, "0x12 0xAB");
    unsigned long none = 0;
    hex.Read(bytes, none, text);
    EXPECT_EQ(text, "");
    // A null pointer with a size of 2 must be passed over; reaching the end of the test is the
    // whole check.
    hex.Write(nullptr, size, "01 02");
}
