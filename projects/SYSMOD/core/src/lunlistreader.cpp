/*
 * Fetches a list of fixed-size entries in two reads: the header alone, to learn the list's length,
 * then header and entries in a buffer of that size. The caller supplies the send function, the
 * entry size and the rules. The outputs are emptied at the start and filled only after the second
 * read succeeds.
 */
#include "lunlistreader.h"

#include "bigendian.h"
#include "replyreader.h"

namespace Interface {
namespace SysMod {
namespace Command {

namespace {

// Bytes 6 to 9 tell the device how much it may return, so length must be the real size of data.
bool SendReport(const LunListSend& send, unsigned char opcode, unsigned char format, unsigned char* data,
                std::uint32_t length)
{
    unsigned char cdb[12] = {opcode, format, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ConvertValueToBigEndianByteArray(cdb + 6, 4, length);
    return send(cdb, data, length);
}

} // namespace

EnLunListRead ReadLunList(const LunListSend& send, unsigned char opcode, unsigned char format,
                          std::size_t entrySize, const LunListRules& rules, std::vector<unsigned char>& entries,
                          std::size_t& count)
{
    entries.clear();
    count = 0;
    unsigned char header[LUN_LIST_HEADER_SIZE] = {0};
    if (!SendReport(send, opcode, format, header, sizeof header))
        return LUN_LIST_NOT_READ;
    const Common::ReplyReader first(header, sizeof header);
    if (rules.formatMustMatch && first.u8(4) != format)
        return LUN_LIST_OTHER_FORMAT;
    // The length is capped before anything is added to it, so the
    // allocation length cannot overflow.
    std::size_t room = first.be32(0);
    if (room > LUN_LIST_MAXIMUM_ENTRIES * entrySize)
        room = LUN_LIST_MAXIMUM_ENTRIES * entrySize;
    // Without this rule an empty list still goes through the second read, which may then fail.
    if (rules.emptyEndsRead && room / entrySize == 0)
        return LUN_LIST_READ;

    std::vector<unsigned char> list(LUN_LIST_HEADER_SIZE + room, 0);
    if (!SendReport(send, opcode, format, list.data(), static_cast<std::uint32_t>(list.size())))
        return LUN_LIST_NOT_READ;
    // The list may have shrunk between the two reads: the smaller length
    // decides.
    const std::size_t held = Common::ReplyReader(list.data(), list.size()).be32(0);
    // The division drops a partial last entry: with entries of 24 bytes, a length of 100 gives 4
    // entries and 96 copied bytes.
    count = (held < room ? held : room) / entrySize;
    entries.assign(list.begin() + LUN_LIST_HEADER_SIZE, list.begin() + LUN_LIST_HEADER_SIZE + count * entrySize);
    return LUN_LIST_READ;
}

} // namespace Command
} // namespace SysMod
} // namespace Interface
