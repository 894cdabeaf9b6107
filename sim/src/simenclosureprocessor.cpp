// The enclosure processor model: enclosure images, raw or as S-record text.
#include "simenclosureprocessor.h"

#include "simbytes.h"
#include "simfirmwareimage.h"

#include <cctype>

namespace Sim {

namespace {

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Whether the piece is S-record text: its first character past line ends
// is 'S' and it holds only printable text and line ends.
bool LooksLikeSRecords(const std::vector<std::uint8_t>& data)
{
    std::size_t i = 0;
    while (i < data.size() && IsLineEnd(static_cast<char>(data[i])))
        ++i;
    // This also turns away an empty piece and one made of line ends alone, so the later code sees
    // at least one character of a record.
    if (i == data.size() || data[i] != 'S')
        return false;
    for (std::uint8_t byte : data)
        if (!IsLineEnd(static_cast<char>(byte)) && !std::isprint(byte))
            return false;
    return true;
}

// Takes either letter case, so 'B' and 'b' both give 11; -1 marks any other character.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One record line into its bytes (count, address, data, checksum); false
// when it is not hexadecimal, its count does not match or its checksum is
// wrong.
bool RecordBytes(const std::string& line, std::vector<std::uint8_t>& bytes)
{
    // Past the two type characters the digits must pair up, and the minimum of four characters
    // ensures that the count byte read below exists.
    if (line.size() < 4 || line[0] != 'S' || (line.size() - 2) % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 2; i < line.size(); i += 2) {
        const int high = HexDigit(line[i]), low = HexDigit(line[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    // The count covers what follows it, checksum included, so the line holds one byte more than
    // its count.
    if (bytes.size() != static_cast<std::size_t>(bytes[0]) + 1)
        return false;
    unsigned int sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        sum += bytes[i];
    // The checksum is the complement of the sum's low byte. For "S1030000FC" the bytes before it
    // add up to 03, whose complement is FC.
    return static_cast<std::uint8_t>(~sum) == bytes.back();
}

} // namespace

EnclosureProcessorModel::EnclosureProcessorModel(const Identity& identity) : ScsiDisk(identity)
{
    // Set after the base class has taken the identity, so it replaces whatever kind the caller
    // passed in.
    GetIdentity().imageKind = ImageKind::ENCLOSURE;
}

// Joins the data records into one image starting at address 0. Records may come in any order,
// since the map sorts them by address, and a repeated address keeps its last record. On a false
// return the caller's image is unchanged.
bool EnclosureProcessorModel::DecodeSRecords(const std::string& text, std::vector<std::uint8_t>& image)
{
    std::map<std::uint32_t, std::vector<std::uint8_t>> data;
    std::size_t at = 0;
    std::vector<std::uint8_t> bytes;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && !IsLineEnd(text[end]))
            ++end;
        const std::string line = text.substr(at, end - at);
        // Steps over one line end character; with "\r\n" the second one yields an empty line,
        // which is skipped.
        at = end + 1;
        if (line.empty())
            continue;
        if (!RecordBytes(line, bytes))
            return false;
        std::size_t width = 0;
        switch (line[1]) {
        case '1': width = 2; break;
        case '2': width = 3; break;
        case '3': width = 4; break;
        // Header, count and end records carry no image data, but they have already had to pass the
        // checksum test.
        case '0': case '5': case '6': case '7': case '8': case '9': continue;
        default: return false;
        }
        // Room for the count, the address and the checksum; a record with no data bytes just
        // passes.
        if (bytes.size() < width + 2)
            return false;
        const std::uint32_t address = static_cast<std::uint32_t>(BigEndian(bytes, 1, width));
        data[address].assign(bytes.begin() + 1 + width, bytes.end() - 1);
    }
    image.clear();
    for (const auto& record : data) {
        // Stops at the first gap or overlap, so the image holds only the unbroken run from address
        // 0.
        if (record.first != image.size())
            break;
        image.insert(image.end(), record.second.begin(), record.second.end());
    }
    return true;
}

// Gathers S-record text over several download commands and, once it decodes to a complete image,
// hands that image to the disk model as a single binary download. Until then each piece gets the
// disk model's own reply. Other commands, and pieces that do not start at a record, go straight
// through.
ScsiReply EnclosureProcessorModel::Execute(const ScsiCommand& command)
{
    const std::vector<std::uint8_t>& cdb = command.cdb;
    const bool download = cdb.size() >= 10 && cdb[0] == 0x3B && ((cdb[1] & 0x1F) == 0x07 || (cdb[1] & 0x1F) == 0x0E);
    if (!download || !LooksLikeSRecords(command.dataOut))
        return ScsiDisk::Execute(command);
    // The disk model answers first (length checks, pending unit
    // attention); it only keeps the text as a piece it cannot place.
    ScsiReply reply = ScsiDisk::Execute(command);
    if (reply.status != 0 || reply.error != 0)
        return reply;
    const std::uint32_t offset = static_cast<std::uint32_t>(BigEndian(cdb, 3, 3));
    // A piece at the very start begins a new download, so text left from an earlier one must not
    // mix with it.
    if (offset <= 2)
        m_text.clear();
    m_text[offset].assign(command.dataOut.begin(), command.dataOut.end());
    std::string text;
    std::uint32_t next = m_text.begin()->first;
    for (const auto& piece : m_text) {
        // Joins only adjoining pieces: after 512 characters at offset 0 the next piece must be at
        // 512.
        if (piece.first != next)
            break;
        text += piece.second;
        next += static_cast<std::uint32_t>(piece.second.size());
    }
    std::vector<std::uint8_t> image;
    // Text that ends in mid-record or lacks later records fails here, which only means that more
    // pieces are due. The length in the image header tells when it is complete.
    if (!DecodeSRecords(text, image) || image.size() < kFirmwareImageHeader || image[0] != 'V' ||
        image[1] != 'S' || image[2] != 'I' || image[3] != 'M' || BigEndian(image, 16, 4) != image.size())
        return reply;
    m_text.clear();
    ScsiCommand whole = command;
    whole.cdb.assign(10, 0);
    whole.cdb[0] = 0x3B;
    whole.cdb[1] = cdb[1];
    whole.cdb[2] = cdb[2];
    // The length is a 24-bit big-endian field, so 0x012345 bytes become 01 23 45. The offset bytes
    // stay zero because the image goes over whole.
    whole.cdb[6] = static_cast<std::uint8_t>(image.size() >> 16);
    whole.cdb[7] = static_cast<std::uint8_t>(image.size() >> 8);
    whole.cdb[8] = static_cast<std::uint8_t>(image.size());
    whole.dataOut = image;
    return ScsiDisk::Execute(whole);
}

} // namespace Sim
