// The enclosure processor's (and expander's) answers.
#include "simscsidisk.h"

#include "simbytes.h"

#include <algorithm>

namespace Sim {

namespace {

// Stores the low 16 bits of value, high byte first, over bytes that must already exist; 160
// becomes 00h A0h.
void PutBig16(std::vector<std::uint8_t>& out, std::size_t offset, std::size_t value)
{
    out[offset] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    out[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Appends a four-byte header, whose last byte is the text length, then the text. That length has
// one byte, so longer text is cut at 255.
void AddDescriptor(std::vector<std::uint8_t>& out, const std::string& text)
{
    const std::size_t length = std::min<std::size_t>(text.size(), 255);
    out.insert(out.end(), {0x00, 0x00, 0x00, static_cast<std::uint8_t>(length)});
    out.insert(out.end(), text.begin(), text.begin() + static_cast<long>(length));
}

} // namespace

// Joins an 8-byte page header, the 40-byte enclosure descriptor and four bytes per element type.
// With three types the page has 60 bytes and its length field says 56.
std::vector<std::uint8_t> ScsiDisk::ConfigurationPage() const
{
    std::vector<std::uint8_t> page(8, 0);
    page[0] = 0x01;
    page[7] = 0x01; // generation code 1
    // Enclosure descriptor: header, logical id, vendor, product, revision.
    std::vector<std::uint8_t> enclosure(40, 0);
    enclosure[0] = 0x11;
    enclosure[2] = static_cast<std::uint8_t>(m_enclosure.types.size());
    // Counts the descriptor bytes after its first four: 40 - 4.
    enclosure[3] = 36;
    PutText(enclosure, 12, 8, m_identity.vendor);
    PutText(enclosure, 20, 16, m_identity.product);
    PutText(enclosure, 36, 4, m_enclosure.revision);
    page.insert(page.end(), enclosure.begin(), enclosure.end());
    for (const ElementType& type : m_enclosure.types)
        page.insert(page.end(), {type.type, static_cast<std::uint8_t>(type.elementTexts.size()), 0x00, 0x00});
    // Filled in last because the length depends on everything appended; it leaves out the first
    // four bytes of the page.
    PutBig16(page, 2, page.size() - 4);
    return page;
}

// Walks the types in the same order as ConfigurationPage, since a reader matches texts to elements
// by position alone. A type with two elements yields three descriptors, the overall one first.
std::vector<std::uint8_t> ScsiDisk::ElementDescriptorPage() const
{
    std::vector<std::uint8_t> page(8, 0);
    page[0] = 0x07;
    page[7] = 0x01;
    for (const ElementType& type : m_enclosure.types) {
        AddDescriptor(page, type.overallText);
        for (const std::string& text : type.elementTexts)
            AddDescriptor(page, text);
    }
    PutBig16(page, 2, page.size() - 4);
    return page;
}

// Returns true when reply holds the final answer, false when the command is left to the caller.
// The CDB must have at least one byte.
bool ScsiDisk::EnclosureCommand(const ScsiCommand& command, ScsiReply& reply)
{
    const std::vector<std::uint8_t>& cdb = command.cdb;
    Enclosure& e = m_enclosure;
    // The accepted writes below return true without touching reply again, so they answer with this
    // fresh one.
    reply = ScsiReply();
    switch (cdb[0]) {
    case 0x00: // TEST UNIT READY: not ready for a while after a write
        if (e.notReady == 0)
            return false;
        // Each poll uses up one count: after a write that sets 2, two polls are refused and the
        // third falls through. Only this command looks at the count.
        --e.notReady;
        reply = ScsiReply::CheckConditionReply(0x02, 0x04, 0x01);
        return true;
    case 0x1C: { // RECEIVE DIAGNOSTIC RESULTS
        if (cdb.size() < 6 || !(cdb[1] & 0x01) || e.expander) {
            reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return true;
        }
        std::vector<std::uint8_t> page;
        if (cdb[2] == 0x01)
            page = ConfigurationPage();
        else if (cdb[2] == 0x07)
            page = ElementDescriptorPage();
        else {
            reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return true;
        }
        const std::uint32_t allocation = static_cast<std::uint32_t>(BigEndian(cdb, 3, 2));
        // The page's length field still gives the full size when the data is cut here, so a short
        // first read can learn how much to ask for.
        reply.Answer(page, std::min(allocation, command.dataInLength));
        return true;
    }
    case 0x3C: { // READ BUFFER, mode 01h (vendor specific)
        if (cdb.size() < 10 || (cdb[1] & 0x1F) != 0x01) {
            reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return true;
        }
        const std::uint32_t offset = static_cast<std::uint32_t>(BigEndian(cdb, 3, 3));
        const std::uint32_t allocation = static_cast<std::uint32_t>(BigEndian(cdb, 6, 3));
        std::vector<std::uint8_t> data;
        if (cdb[2] == 0xD0 && e.expander) {
            data.assign(24, 0);
            PutText(data, 0, 16, m_identity.product);
            // Most significant byte first: shifts of 24, 16, 8 and 0 fill bytes 20 to 23.
            for (int i = 0; i < 4; ++i)
                data[20 + i] = static_cast<std::uint8_t>(e.chipRevision >> (24 - 8 * i));
        } else if (cdb[2] == 0xD0) {
            // Four header bytes and 20 slots of 8; the length 160 leaves out the header. The last
            // slot covers bytes 156 to 163, so the loop must stop at 20, and unused slots stay
            // zero.
            data.assign(164, 0);
            PutBig16(data, 2, 160);
            for (std::size_t i = 0; i < e.components.size() && i < 20; ++i) {
                data[4 + 8 * i] = 0x10;
                data[4 + 8 * i + 2] = e.components[i].first;
                PutText(data, 4 + 8 * i + 4, 4, e.components[i].second);
            }
        } else if (cdb[2] == 0x01 && !e.expander) {
            data = e.switchConfiguration;
        } else {
            // Non-volatile buffers: a pattern of the buffer id and offset.
            data.resize(allocation);
            for (std::uint32_t i = 0; i < allocation; ++i)
                data[i] = static_cast<std::uint8_t>(cdb[2] + offset + i);
            // The offset is already part of the pattern, so this returns before the cut below.
            // Overlapping reads agree: byte 10h of buffer 02h is 12h from whichever offset the
            // read starts.
            reply.Answer(data, command.dataInLength);
            return true;
        }
        // An offset at or past the end gives an empty reply, not an error, and keeps the erase
        // within the data. Offset 160 of 164 bytes leaves four.
        if (offset >= data.size())
            data.clear();
        else
            data.erase(data.begin(), data.begin() + offset);
        reply.Answer(data, std::min(allocation, command.dataInLength));
        return true;
    }
    case 0x3B: // WRITE BUFFER of the switch configuration (mode 01h, buffer 01h)
        if (cdb.size() >= 10 && (cdb[1] & 0x1F) == 0x01 && cdb[2] == 0x01 && !e.expander) {
            const std::uint32_t length = static_cast<std::uint32_t>(BigEndian(cdb, 6, 3));
            // The data sent, the length in the CDB and the fixed size must all agree. Checking
            // first leaves the stored configuration and the write count untouched by a refused
            // command.
            if (command.dataOut.size() != length || length != 352) {
                reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
                return true;
            }
            e.switchConfiguration = command.dataOut;
            e.notReady = e.notReadyAfterWrite;
            ++e.writes;
            return true;
        }
        return false;
    case 0x26: // controller-form read: the setting (mode or zoning)
        if (cdb.size() < 10 || cdb[6] != 0x11) {
            reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return true;
        }
        reply.Answer({e.setting, 0, 0, 0}, std::min<std::uint32_t>(static_cast<std::uint32_t>(BigEndian(cdb, 7, 2)),
                                                                   command.dataInLength));
        return true;
    case 0x27: // controller-form write without data
        if (cdb.size() < 10 || cdb[6] != 0x10 || !command.dataOut.empty()) {
            reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return true;
        }
        // The new value travels in the CDB itself, which is why data is refused above. Unlike the
        // other writes, this one starts no not-ready period.
        e.setting = cdb[2];
        ++e.writes;
        return true;
    case 0x08: // READ(6) of block 93h: the chassis serial number page
    case 0x0A:
        // Reads and writes share this check; 20h is the 32 bytes that the write branch requires.
        if (cdb.size() < 6 || cdb[3] != 0x93 || cdb[4] != 0x20) {
            reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return true;
        }
        if (cdb[0] == 0x08) {
            reply.Answer(e.chassisSerial, command.dataInLength);
        } else {
            if (command.dataOut.size() != 32) {
                reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
                return true;
            }
            e.chassisSerial = command.dataOut;
            e.notReady = e.notReadyAfterWrite;
            ++e.writes;
        }
        return true;
    default:
        return false;
    }
}

} // namespace Sim
