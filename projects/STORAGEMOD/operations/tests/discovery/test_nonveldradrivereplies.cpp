// The replies a drive outside every array controller answers the discovery
// with, decoded apart from publishing: each field read from its own bytes,
// and no further than the reply's length fields and the bytes held allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "list.h"
#include "nonveldradrivereplies.h"
#include "replyreader.h"

namespace {

using Operations::AtaDriveIdentity;
using Operations::NvmeControllerIdentity;
using Operations::NvmeNamespaceIdentity;
using Operations::ScsiDriveIdentity;
using Operations::ScsiDrivePages;

// The whole vector counts as the reply here. Tests of a reply cut short build the reader
// themselves with a smaller count instead. The reader is given a bare pointer, so callers pass a
// named vector that outlives the decode.
Common::ReplyReader readerOf(const std::vector<unsigned char>& bytes)
{
    return Common::ReplyReader(bytes.data(), bytes.size());
}

// Copies the characters without the terminating NUL, so the bytes after the text keep their
// earlier filler. The vector is not grown: it must already hold offset plus the text's length.
// Text with a NUL inside would be cut there, which is why such rows use std::copy.
void put(std::vector<unsigned char>& bytes, std::size_t offset, const char* text)
{
    std::memcpy(bytes.data() + offset, text, std::strlen(text));
}

// Each row writes one field of a 96-byte INQUIRY reply (around a vendor,
// product and revision already there); the decoded identity must change
// only where that field says.
TEST(NonVeldraDriveReplies, StandardInquiryFieldsComeFromTheirOwnBytes)
{
    // The checks are plain function pointers, so the lambdas can capture nothing and see only the
    // decoded identity. The bytes are a std::string because its stored length lets a row carry a
    // NUL.
    struct Case {
        const char* what;
        std::size_t offset;
        std::string bytes;
        bool (*holds)(const ScsiDriveIdentity&);
    } cases[] = {
        {"a connected disk", 0, "",
         [](const ScsiDriveIdentity& i) {
             return i.directAccess && i.vendor == "ACME" && i.model == "ACME    DISK 1" && i.firmware == "R01";
         }},
        {"a tape drive", 0, "\x01", [](const ScsiDriveIdentity& i) { return !i.directAccess; }},
        {"a disk not connected", 0, "\x20", [](const ScsiDriveIdentity& i) { return !i.directAccess; }},
        {"the vendor", 8, "ATA     ",
         [](const ScsiDriveIdentity& i) { return i.vendor == "ATA" && i.model == "ATA     DISK 1"; }},
        {"the product", 16, "SSD 2           ",
         [](const ScsiDriveIdentity& i) { return i.vendor == "ACME" && i.model == "ACME    SSD 2"; }},
        {"a NUL in the product", 20, std::string(1, '\0'),
         [](const ScsiDriveIdentity& i) { return i.model == "ACME    DISK"; }},
        {"the revision", 32, "Z9Y8", [](const ScsiDriveIdentity& i) { return i.firmware == "Z9Y8" && i.model == "ACME    DISK 1"; }},
        {"the byte after the revision", 36, "X", [](const ScsiDriveIdentity& i) { return i.firmware == "R01"; }},
    };
    for (const Case& c : cases) {
        // The model is expected to be vendor and product together, bytes 8 to 31, with the
        // vendor's padding kept and trailing spaces dropped. The revision is bytes 32 to 35, and
        // its leading space goes too: " R01" becomes "R01".
        std::vector<unsigned char> reply(96, 0);
        put(reply, 8, "ACME    ");
        put(reply, 16, "DISK 1          ");
        put(reply, 32, " R01");
        // Goes by the string's own length, so the NUL row writes its one byte and an empty row
        // leaves the base reply as it is. That NUL lands on byte 20, the space inside "DISK 1",
        // and must end the model at "DISK".
        std::copy(c.bytes.begin(), c.bytes.end(), reply.begin() + c.offset);
        EXPECT_TRUE(c.holds(Operations::decodeStandardInquiry(readerOf(reply)))) << c.what;
    }
    // Nothing came back: no vendor, model or revision.
    const ScsiDriveIdentity empty = Operations::decodeStandardInquiry(Common::ReplyReader(nullptr, 0));
    EXPECT_TRUE(empty.vendor.empty() && empty.model.empty() && empty.firmware.empty());
}

// The length is the big-endian pair in bytes 2 and 3, and the page codes start at byte 4. A code
// counts only if it lies inside both the length and the bytes held. With 0, 0, 1, 0 the length is
// 256, so the two codes held are both listed; the low byte alone would give 0 and list none.
TEST(NonVeldraDriveReplies, SupportedPagesWithinThePageLengthAndTheBytesHeld)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> reply;
        // Filled by position, in the order of codes 0x80, 0x83, 0x89, 0xB1. Reordering the members
        // of the struct would change what every row means without a compile error.
        ScsiDrivePages expected;
    } cases[] = {
        {"every page the read asks about", {0, 0, 0, 5, 0x00, 0x80, 0x83, 0x89, 0xB1}, {true, true, true, true}},
        {"pages past the length are not listed", {0, 0, 0, 2, 0x00, 0x80, 0x83, 0x89, 0xB1}, {true, false, false, false}},
        {"a length of zero lists nothing", {0, 0, 0, 0, 0x80, 0x83}, {false, false, false, false}},
        {"the length's high byte counts", {0, 0, 1, 0, 0x83, 0x89}, {false, true, true, false}},
        {"a length past the bytes held", {0, 0, 0, 0xFF, 0xB1}, {false, false, false, true}},
        {"neighbouring codes are not the pages", {0, 0, 0, 4, 0x81, 0x82, 0x88, 0xB0}, {false, false, false, false}},
        {"a reply shorter than its header", {0, 0, 0}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        const ScsiDrivePages pages = Operations::decodeSupportedPages(readerOf(c.reply));
        EXPECT_EQ(pages.serialNumber, c.expected.serialNumber) << c.what;
        EXPECT_EQ(pages.identification, c.expected.identification) << c.what;
        EXPECT_EQ(pages.ataInformation, c.expected.ataInformation) << c.what;
        EXPECT_EQ(pages.blockCharacteristics, c.expected.blockCharacteristics) << c.what;
    }
}

// A binary NAA designator (code set 1, type 3) wins wherever it stands, and when there are several
// the second is taken. Only without one does the first usable EUI-64 (code set 1, type 2) or name
// string (type 8, code set 2 or 3) count. Binary ones are reported from their hex text, names from
// their characters up to a NUL.
TEST(NonVeldraDriveReplies, WorldWideIdIsPickedByCodeSetAndDesignatorType)
{
    // Most rows fill just the text form the decoder should look at. The binary name fills both, so
    // an empty result shows that neither form was accepted.
    struct Designator {
        unsigned char codeSet;
        unsigned char type;
        std::string identifier;
        std::string hex;
    };
    struct Case {
        const char* what;
        std::vector<Designator> page;
        std::string expected;
    } cases[] = {
        {"one NAA", {{1, 3, "", "5000C500A1B2C3D4"}}, "5000C500A1B2C3D4"},
        {"of two NAA the second", {{1, 3, "", "5000000000000001"}, {1, 3, "", "5000000000000002"}}, "5000000000000002"},
        {"of three NAA the second",
         {{1, 3, "", "5000000000000001"}, {1, 3, "", "5000000000000002"}, {1, 3, "", "5000000000000003"}},
         "5000000000000002"},
        {"an NAA after an EUI-64", {{1, 2, "", "0011223344556677"}, {1, 3, "", "5000000000000001"}}, "5000000000000001"},
        {"an NAA in ASCII is none", {{2, 3, "", "5000000000000001"}}, ""},
        {"without NAA an EUI-64", {{1, 2, "", "0011223344556677"}}, "0011223344556677"},
        {"without NAA the first of EUI-64 and name",
         {{3, 8, std::string("naa.5000\0pad", 12), ""}, {1, 2, "", "0011223344556677"}},
         "naa.5000"},
        {"an ASCII name", {{2, 8, "iqn.2026-01.example:disk", ""}}, "iqn.2026-01.example:disk"},
        {"a binary name is none", {{1, 8, "name", "6E616D65"}}, ""},
        {"an ASCII EUI-64 is none", {{2, 2, "", "0011223344556677"}}, ""},
        {"no designators", {}, ""},
    };
    for (const Case& c : cases) {
        Common::list<VPDPage83::_IdentifierData> page;
        for (const Designator& d : c.page) {
            // Starts from an empty value, so members the row does not set hold no leftover data
            // from the designator before.
            VPDPage83::_IdentifierData data = {};
            data.codeSet = d.codeSet;
            data.identifierType = d.type;
            data.identifier = d.identifier;
            data.identifierHex = d.hex;
            page.push_back(data);
        }
        EXPECT_EQ(Operations::decodeWorldWideId(page.begin(), page.end()), c.expected) << c.what;
    }
}

// The number starts at byte 4 and runs for the smallest of the length in byte 3, the bytes
// received after the header, and 251. With a length of 20 and 7 bytes received, 3 characters
// remain: "SN0".
TEST(NonVeldraDriveReplies, SerialNumberStopsWhereThePageTheLengthOrTheReplyEnds)
{
    struct Case {
        const char* what;
        unsigned int pageLength;
        // How many bytes the reader is told it has. The buffer behind it is 255 bytes long in
        // every row, so a decoder that ignored this count would return extra characters and fail
        // the comparison.
        std::size_t received;
        std::string expected;
    } cases[] = {
        {"the page's length", 6, 255, "SN0123"},
        {"fewer bytes came back than the length claims", 20, 4 + 3, "SN0"},
        {"only the header came back", 20, 4, ""},
        {"less than the header came back", 20, 2, ""},
        {"a length past the page's 251 bytes", 255, 255, std::string("SN0123456789") + std::string(239, 'x')},
    };
    for (const Case& c : cases) {
        // The filler is a printable letter, not zero or a space, so reading too far shows up in
        // the result instead of being trimmed away. In the longest row it makes up the 239
        // characters after the 12 of the number.
        std::vector<unsigned char> page(255, 'x');
        page[0] = 0, page[1] = 0x80, page[2] = 0, page[3] = static_cast<unsigned char>(c.pageLength);
        put(page, 4, "SN0123456789");
        EXPECT_EQ(Operations::decodeSerialNumber(Common::ReplyReader(page.data(), c.received)), c.expected) << c.what;
    }
    // Spaces around the number are not part of it.
    std::vector<unsigned char> padded(255, 0);
    // Ten covers the whole padded text: two spaces, four characters, four spaces. Both ends must
    // therefore be trimmed by the decoder, not cut off by the length.
    padded[3] = 10;
    put(padded, 4, "  SN77    ");
    EXPECT_EQ(Operations::decodeSerialNumber(readerOf(padded)), "SN77");
}

TEST(NonVeldraDriveReplies, RotationRatesOfTheCharacteristicsAndGeometryPages)
{
    std::vector<unsigned char> characteristics(64, 0);
    // The bytes on both sides of the rate are set to non-zero values, so an offset wrong by one
    // gives a different number. The rate is big-endian in bytes 4 and 5: 0x1C, 0x20 is 0x1C20, or
    // 7200.
    characteristics[3] = 0x3C;  // the page length: not the rate
    characteristics[4] = 0x1C, characteristics[5] = 0x20;
    characteristics[6] = 0x05;
    using Operations::RotationRate;
    // No rate, with the second member set because the reply ended too early to tell. A page that
    // simply carries no rate gives no value with that member false, and the two must stay
    // distinct.
    const RotationRate cut{std::nullopt, true};
    EXPECT_EQ(Operations::decodeCharacteristicsRotation(readerOf(characteristics)), (RotationRate{0x1C20u, false}));
    characteristics[4] = 0, characteristics[5] = Operations::kNonRotatingMedium;
    EXPECT_EQ(Operations::decodeCharacteristicsRotation(readerOf(characteristics)),
              (RotationRate{Operations::kNonRotatingMedium, false}));
    // A reply that ends inside the rate read none.
    EXPECT_EQ(Operations::decodeCharacteristicsRotation(Common::ReplyReader(characteristics.data(), 5)), cut);
    // Six bytes are exactly enough, since the rate's last byte is at offset 5. Together with the
    // five-byte case this pins the bounds check from both sides.
    EXPECT_EQ(Operations::decodeCharacteristicsRotation(Common::ReplyReader(characteristics.data(), 6)),
              (RotationRate{Operations::kNonRotatingMedium, false}));

    // The page code is judged before the rate is looked for. A caching page of 20 bytes is
    // therefore not cut short, although it ends before byte 28, while a geometry page of 29 bytes
    // is. With 8 bytes the code at byte 8 is itself absent, which counts as cut. The top bit of
    // the code is ignored, so 0x84 reads like 0x04.
    struct Case {
        const char* what;
        unsigned char pageByte;
        std::size_t received;
        RotationRate expected;
    } cases[] = {
        {"the geometry page", 0x04, 32, {0x3A98u, false}},
        {"the geometry page, savable", 0x84, 32, {0x3A98u, false}},
        {"the caching page", 0x08, 32, {std::nullopt, false}},
        {"a page whose low bits differ", 0x05, 32, {std::nullopt, false}},
        {"the geometry page, ending at its rate", 0x04, 30, {0x3A98u, false}},
        {"the geometry page, ending inside its rate", 0x04, 29, cut},
        {"another page, ending before the rate", 0x08, 20, {std::nullopt, false}},
        {"a reply ending before the page code", 0x04, 8, cut},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> mode(32, 0);
        mode[8] = c.pageByte;
        // Reading one byte early would give 0x013A and one byte late 0x9802, instead of 0x3A98,
        // which is 15000.
        mode[27] = 0x01;  // before the rate
        mode[28] = 0x3A, mode[29] = 0x98;
        mode[30] = 0x02;  // after it
        EXPECT_EQ(Operations::decodeGeometryRotation(Common::ReplyReader(mode.data(), c.received)), c.expected)
            << c.what;
    }
}

// Each row writes one field of a 512-byte IDENTIFY DEVICE reply.
TEST(NonVeldraDriveReplies, AtaIdentifyFieldsComeFromTheirOwnWords)
{
    // Offsets are in bytes, twice the ATA word number: 434 is word 217. Numbers are little-endian,
    // so 0x20, 0x1C is 0x1C20 and 0x01, 0x01 is 0x0101, not the 1 that marks a non-rotating
    // medium. Text is given in reading order, not swapped in pairs, and the world wide name is
    // printed in byte order. Of an eight-character firmware revision the last four are expected,
    // while "FW1" stays whole.
    struct Case {
        const char* what;
        std::size_t offset;
        std::vector<unsigned char> bytes;
        bool (*holds)(const AtaDriveIdentity&);
    } cases[] = {
        {"nothing set", 0, {},
         [](const AtaDriveIdentity& i) {
             return i.wwid == "0000000000000000" && !i.solidState && !i.largeSectors && i.blocks == 0 &&
                    i.model.empty() && i.serial.empty() && i.firmware.empty();
         }},
        {"serial number", 20, {' ', ' ', 'S', '1', ' '}, [](const AtaDriveIdentity& i) { return i.serial == "S1" && i.firmware.empty(); }},
        {"a short firmware revision", 46, {'F', 'W', '1', ' ', ' ', ' ', ' ', ' '},
         [](const AtaDriveIdentity& i) { return i.firmware == "FW1" && i.serial.empty() && i.model.empty(); }},
        {"an 8-character firmware revision", 46, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
         [](const AtaDriveIdentity& i) { return i.firmware == "EFGH"; }},
        {"model number", 54, {'M', 'O', 'D', 'E', 'L', ' '}, [](const AtaDriveIdentity& i) { return i.model == "MODEL" && i.firmware.empty(); }},
        {"48-bit sector count", 200, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
         [](const AtaDriveIdentity& i) { return i.blocks == 0x0102030405060708ull; }},
        {"long logical sectors", 213, {0x10}, [](const AtaDriveIdentity& i) { return i.largeSectors; }},
        {"other bits of the sector-size word", 212, {0xFF, 0xEF}, [](const AtaDriveIdentity& i) { return !i.largeSectors; }},
        {"world wide name", 216, {0x50, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xA7},
         [](const AtaDriveIdentity& i) { return i.wwid == "50010203040506A7" && i.blocks == 0; }},
        {"a non-rotating medium", 434, {0x01, 0x00}, [](const AtaDriveIdentity& i) { return i.solidState; }},
        {"a rate of 256 is not 1", 434, {0x01, 0x01}, [](const AtaDriveIdentity& i) { return !i.solidState; }},
        {"a rotating medium", 434, {0x20, 0x1C}, [](const AtaDriveIdentity& i) { return !i.solidState; }},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> reply(512, 0);
        // All other bytes stay zero, so a check that a neighbouring field is empty also shows that
        // the field's bytes did not spill into it.
        std::copy(c.bytes.begin(), c.bytes.end(), reply.begin() + c.offset);
        EXPECT_TRUE(c.holds(Operations::decodeAtaIdentify(readerOf(reply)))) << c.what;
    }
}

// A reply that ended before word 217, or within it, read no rotation rate:
// not a rotating medium, not a rate of 0. The fields before still read.
TEST(NonVeldraDriveReplies, AtaRotationWordPastTheEndOfTheReplyIsNotRead)
{
    using Operations::RotationRate;
    std::vector<unsigned char> reply(512, 0);
    // The low byte of word 217; the high byte at 435 stays zero, so the full word is 1. A reply of
    // 435 bytes holds this 1 but not its other half, and must still not be taken for a solid state
    // drive.
    reply[434] = 0x01;
    put(reply, 54, "MODEL");
    const struct {
        std::size_t received;
        RotationRate expected;
        bool solidState;
    } cases[] = {
        {512, RotationRate{Operations::kNonRotatingMedium, false}, true},
        {436, RotationRate{Operations::kNonRotatingMedium, false}, true},
        {435, RotationRate{std::nullopt, true}, false},
        {434, RotationRate{std::nullopt, true}, false},
        {0, RotationRate{std::nullopt, true}, false},
    };
    for (const auto& c : cases) {
        const AtaDriveIdentity decoded = Operations::decodeAtaIdentify(Common::ReplyReader(reply.data(), c.received));
        EXPECT_EQ(decoded.rotation, c.expected) << c.received;
        EXPECT_EQ(decoded.solidState, c.solidState) << c.received;
        // 94 is the end of the 40-byte model field that starts at byte 54. Of the rows here only
        // the empty reply falls below it.
        EXPECT_EQ(decoded.model, c.received >= 94 ? "MODEL" : "") << c.received;
    }
}

TEST(NonVeldraDriveReplies, NvmeIdentifyControllerAndNamespaceFields)
{
    // Space filler pads each text field to its full width, as the decoder expects to trim it.
    // "NEXT" stands right behind the eight firmware bytes 64 to 71, so reading past them would add
    // it to "FW64".
    std::vector<unsigned char> controller(4096, ' ');
    put(controller, 4, "SERIAL-4");
    put(controller, 24, "MODEL-24");
    put(controller, 64, "FW64");
    put(controller, 72, "NEXT");
    struct Case {
        // Bit 0 says the first slot is read-only, and bits 1 to 3 hold the number of slots: 0x0E
        // shifted right by one is 7, and 0x06 gives 3.
        unsigned char updates;
        bool withoutReset;
        unsigned int slots;
        bool firstReadOnly;
    } cases[] = {
        {0x00, false, 0, false}, {0x01, false, 0, true}, {0x0E, false, 7, false},
        {0x06, false, 3, false}, {0x10, true, 0, false}, {0x80, true, 0, false},
    };
    for (const Case& c : cases) {
        // With every bit set on both sides, a decoder reading byte 259 or 261 would report slots
        // and flags even in the row where byte 260 is 0x00.
        controller[259] = 0xFF, controller[261] = 0xFF;  // the neighbours
        controller[260] = c.updates;
        const NvmeControllerIdentity identity = Operations::decodeNvmeIdentifyController(readerOf(controller));
        EXPECT_EQ(identity.serial, "SERIAL-4");
        EXPECT_EQ(identity.model, "MODEL-24");
        EXPECT_EQ(identity.firmware, "FW64");
        EXPECT_EQ(identity.activationWithoutReset, c.withoutReset) << int(c.updates);
        EXPECT_EQ(identity.slotCount, c.slots) << int(c.updates);
        EXPECT_EQ(identity.firstSlotReadOnly, c.firstReadOnly) << int(c.updates);
    }

    std::vector<unsigned char> space(4096, 0);
    // The size is little-endian, so its first byte 0x10 ends up lowest in 0x1716151413121110. The
    // EUI-64 is printed in the order its bytes lie, starting with A0.
    for (unsigned int i = 0; i < 8; ++i) {
        space[i] = static_cast<unsigned char>(0x10 + i);    // size
        space[8 + i] = 0xEE;                                 // capacity: not the size
        space[120 + i] = static_cast<unsigned char>(0xA0 + i);  // EUI-64
    }
    // Format entries are four bytes each from byte 128, with the size exponent in the third byte.
    // Entry n is thus read at 128 + 4n + 2, which for format 15 is 190.
    space[130] = 9, space[134] = 12, space[138] = 13, space[190] = 16;  // formats 0, 1, 2, 15
    // The low four bits of byte 26 choose the format. The row 0x11 has a higher bit set as well
    // and must still pick format 1. The shift is a power of two: 9 means 512-byte blocks and 12
    // means 4096.
    struct Format {
        unsigned char flbas;
        unsigned int shift;
    } formats[] = {{0x00, 9}, {0x01, 12}, {0x02, 13}, {0x0F, 16}, {0x11, 12}};
    for (const Format& f : formats) {
        space[26] = f.flbas;
        const NvmeNamespaceIdentity identity = Operations::decodeNvmeIdentifyNamespace(readerOf(space));
        EXPECT_EQ(identity.blocks, 0x1716151413121110ull);
        EXPECT_EQ(identity.dataSizeShift, f.shift) << int(f.flbas);
        EXPECT_EQ(identity.eui, "A0A1A2A3A4A5A6A7");
    }
}

}  // namespace
