/*
 * Implements commands that rescan, read a status buffer, list LUNs, read or change host settings
 * and identify volumes. Each sendCommand builds a CDB, passes it to SendScsiCdb with the object's
 * own request, and unpacks the reply into members or into containers the caller supplied. Commands
 * that send more than once capture the sense area first and restore it between sends. Counts and
 * lengths taken from a reply are bounded before they are used to walk it, and several methods pass
 * a reply they cannot accept to RejectReply before returning false.
 */
#include "lunhostcommands.h"

#include "bigendian.h"
#include "debuglogger.h"
#include "lunlistreader.h"
#include "standardscsicommands.h"

#include <cstring>
#include <functional>
#include <vector>

using namespace Interface::SysMod::Command;

namespace {

std::uint32_t Big32(unsigned char const* bytes)
{
    std::uint32_t value = 0;
    ConvertBigEndianByteArrayToValue(const_cast<unsigned char*>(bytes), 4, value);
    return value;
}

} // namespace

// The field is exactly 8 bytes, zero padded and without a terminator when full: "abc" is followed
// by five zeros, and a 10-character key loses its last two.
void PutHostKey(unsigned char* field, std::string const& key)
{
    std::memset(field, 0, 8);
    std::memcpy(field, key.data(), key.size() < 8 ? key.size() : 8);
}

// --- Rescan ------------------------------------------------------------------

CISSScan::CISSScan() = default;
CISSScan::~CISSScan() = default;

bool CISSScan::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[16] = {0x02};
    return SendScsiCdb(*this, device, cdb, 16, TRANSFER_NONE, nullptr, 0);
}

// --- Status buffer -----------------------------------------------------------

ReadSOB::ReadSOB() : m_buffer(nullptr), m_size(0) {}

ReadSOB::~ReadSOB()
{
    release();
}

// Frees the buffer this object owns. Resetting the pointer lets it run again from the next send or
// from the destructor, since deleting null does nothing.
void ReadSOB::release()
{
    delete[] m_buffer;
    m_buffer = nullptr;
    m_size = 0;
}

// Reads into the caller's buffer, with the length cut to the 24 bits that CDB bytes 6-8 hold.
// Replies shorter than 8 bytes have no room for the marker and are returned as they came.
bool ReadSOB::sendCommand(SCSIDevice& device, unsigned char* buffer, unsigned int const& length)
{
    const unsigned int bounded = length & 0xFFFFFFu;
    unsigned char cdb[10] = {0x3C, 0x05, 0, 0, 0, 0, 0, 0, 0, 0};
    ConvertValueToBigEndianByteArray(cdb + 6, 3, bounded);
    if (!SendScsiCdb(*this, device, cdb, 10, TRANSFER_FROM_DEVICE, buffer, bounded))
        return false;
    if (bounded < 8)
        return true;
    std::uint32_t marker = 0;
    // The marker is compared in host byte order. A match means the 32-bit words need reversing;
    // without it the buffer is left alone.
    std::memcpy(&marker, buffer + 4, 4);
    if (marker != 0x5A5AA5A5u)
        return true;
    const std::uint32_t version = Big32(buffer);
    // Versions 0 and 1 are reversed over the whole reply, later ones over the first 1024 bytes at
    // most. The range is then cut to whole words, so the swap of four bytes cannot run past the
    // end. Bytes 1 2 3 4 become 4 3 2 1, and the version and marker words are turned as well.
    unsigned int range = (version == 0 || version == 1) ? bounded : 1024u;
    if (range > bounded)
        range = bounded;
    range -= range % 4;
    for (unsigned int at = 0; at < range; at += 4) {
        std::swap(buffer[at], buffer[at + 3]);
        std::swap(buffer[at + 1], buffer[at + 2]);
    }
    return true;
}

// Starts with a read of FIRST_READ bytes to learn the size, then reads again at the announced size
// until a reply announces the size just read. If the first reply says 4096 and the second 8192, a
// third read of 8192 follows. On success m_buffer and m_size describe the final reply; every
// failure leaves them null and zero.
bool ReadSOB::sendCommand(SCSIDevice& device)
{
    release();
    const RunSenseArea sense(m_request);
    unsigned int size = FIRST_READ;
    m_buffer = new unsigned char[size]();
    m_size = size;
    if (!sendCommand(device, m_buffer, size)) {
        release();
        return false;
    }
    std::uint32_t announced = 0;
    // Read in host order, which is right only after the overload above has reversed the words
    // where the marker asked for it.
    std::memcpy(&announced, m_buffer + 8, 4);
    for (int read = 0; read < MAX_READS; ++read) {
        release();
        // Checked before allocating, so a reply cannot demand an arbitrary amount of memory.
        // MIN_SIZE has to stay at 12 or more, because bytes 8-11 of the new buffer are read back
        // below.
        if (announced < MIN_SIZE || announced > MAX_SIZE) {
            RejectReply(m_request);
            return false;
        }
        size = announced;
        m_buffer = new unsigned char[size]();
        m_size = size;
        sense.Restore(m_request);
        if (!sendCommand(device, m_buffer, size)) {
            release();
            return false;
        }
        std::memcpy(&announced, m_buffer + 8, 4);
        if (announced == size)
            return true;
    }
    release();
    RejectReply(m_request);
    return false;
}

// --- LUN reports -------------------------------------------------------------

namespace {

// Reads one LUN list through the command's own request and hands each entry
// to `add`, in reply order. False when a read fails, or when the header
// names another format than the one asked for (then also when the header
// came as a data underrun). The list is read even when the header
// announces no entry.
bool ReadLunReport(ScsiCommand& command, SCSIDevice& device, unsigned char opcode, unsigned char format,
                   std::size_t entrySize, const std::function<void(unsigned char*)>& add)
{
    SCSIRequest& request = *command.Request();
    const RunSenseArea sense(request);
    bool first = true;
    // The first send uses the request as the caller prepared it; later ones put the sense area
    // back first. The lambda refers to locals of this function, so it must not outlive the call.
    const LunListSend send = [&](unsigned char* cdb, unsigned char* data, std::uint32_t length) {
        if (!first)
            sense.Restore(request);
        first = false;
        return SendScsiCdb(command, device, cdb, 12, TRANSFER_FROM_DEVICE, data, length);
    };
    const LunListRules rules = {true, false};
    std::vector<unsigned char> entries;
    std::size_t count = 0;
    const EnLunListRead read = ReadLunList(send, opcode, format, entrySize, rules, entries, count);
    // Only a format mismatch is turned into a rejected reply here; after other failures the
    // request keeps what the read left in it.
    if (read == LUN_LIST_OTHER_FORMAT)
        RejectReply(request);
    if (read != LUN_LIST_READ)
        return false;
    // Each pointer leads into the local vector and dies with it, so `add` has to copy the entry.
    for (std::size_t i = 0; i < count; ++i)
        add(entries.data() + i * entrySize);
    return true;
}

}  // namespace

ReportLogicalLuns::ReportLogicalLuns() : m_format(0) {}
ReportLogicalLuns::ReportLogicalLuns(bool extended) : m_format(extended ? 1 : 0) {}
ReportLogicalLuns::~ReportLogicalLuns() = default;

// Keeps the eight bytes in reply order without converting them to a number. Copying also avoids
// reading a 64-bit value from an address that may not be aligned.
void ReportLogicalLuns::AddItem(void* entry)
{
    std::uint64_t lun = 0;
    std::memcpy(&lun, entry, sizeof lun);
    m_luns.push_back(lun);
}

bool ReportLogicalLuns::sendCommand(SCSIDevice& device)
{
    // The entry size must match the format asked for: format 0 is read as 8-byte entries, format 1
    // as 24-byte ones. A wrong stride would cut the list at the wrong places.
    return ReadLunReport(*this, device, 0xC2, m_format, m_format == 0 ? 8 : 24,
                         [this](unsigned char* entry) { AddItem(entry); });
}

ReportLogicalLunsEx::ReportLogicalLunsEx() : ReportLogicalLuns(true) {}
ReportLogicalLunsEx::~ReportLogicalLunsEx() = default;

void ReportLogicalLunsEx::AddItem(void* entry)
{
    LunEntry24 copy;
    std::memcpy(copy.bytes, entry, sizeof copy.bytes);
    m_entries.push_back(copy);
}

ReportPhysicalLunsType2::ReportPhysicalLunsType2() = default;
ReportPhysicalLunsType2::~ReportPhysicalLunsType2() = default;

bool ReportPhysicalLunsType2::sendCommand(SCSIDevice& device)
{
    return ReadLunReport(*this, device, 0xC3, 0x02, sizeof(LunEntry24), [this](unsigned char* bytes) {
        LunEntry24 entry;
        std::memcpy(entry.bytes, bytes, sizeof entry.bytes);
        m_entries.push_back(entry);
    });
}

// --- Host modes and attributes -----------------------------------------------

ReportHostModes::ReportHostModes(Common::map<unsigned char, std::string>* modes, unsigned int* output)
    : m_modes(modes), m_output(output)
{
}
ReportHostModes::~ReportHostModes() = default;

// The map is emptied before the command goes out, so a failed send leaves it empty rather than
// holding old modes. Either output pointer may be null, which skips that result.
bool ReportHostModes::sendCommand(SCSIDevice& device)
{
    if (m_modes != nullptr)
        m_modes->clear();
    std::vector<unsigned char> reply(REPLY_SIZE, 0);
    unsigned char cdb[16] = {0x86, 0x18};
    PutHostKey(cdb + 2, m_key);
    ConvertValueToBigEndianByteArray(cdb + 10, 4, static_cast<std::uint32_t>(REPLY_SIZE));
    if (!SendScsiCdb(*this, device, cdb, 16, TRANSFER_FROM_DEVICE, reply.data(), REPLY_SIZE))
        return false;
    if (m_output != nullptr)
        *m_output = Big32(reply.data() + 4);
    const std::uint32_t length = Big32(reply.data());
    // The length field does not count its own 4 bytes, but does count the 4 header bytes after it,
    // hence the subtraction: 44 gives (44 - 4) / 20 = 2 entries. Lengths under 4 would wrap, so
    // they count as none. The next test keeps the walk inside the reply buffer.
    std::uint32_t count = length < 4 ? 0 : (length - 4) / 20;
    if (count > (REPLY_SIZE - 8) / 20)
        count = (REPLY_SIZE - 8) / 20;
    for (std::uint32_t i = 0; i < count && m_modes != nullptr; ++i) {
        unsigned char const* entry = reply.data() + 8 + 20 * i;
        // A name that fills all 16 bytes has no terminator, so the scan stops at 16. If a mode
        // number appears twice, the later name replaces the earlier one.
        std::size_t nameLength = 0;
        while (nameLength < 16 && entry[4 + nameLength] != 0)
            ++nameLength;
        (*m_modes)[entry[0]] = std::string(reinterpret_cast<char const*>(entry + 4), nameLength);
    }
    return true;
}

ReportHostAttributes::ReportHostAttributes(Common::list<HOST_MODE_ATTRIBUTE>* attributes, unsigned int* output)
    : m_attributes(attributes), m_output(output)
{
}
ReportHostAttributes::~ReportHostAttributes() = default;

bool ReportHostAttributes::sendCommand(SCSIDevice& device)
{
    if (m_attributes != nullptr)
        m_attributes->clear();
    std::vector<unsigned char> reply(REPLY_SIZE, 0);
    unsigned char cdb[16] = {0x86, 0x19};
    PutHostKey(cdb + 2, m_key);
    ConvertValueToBigEndianByteArray(cdb + 10, 4, static_cast<std::uint32_t>(REPLY_SIZE));
    if (!SendScsiCdb(*this, device, cdb, 16, TRANSFER_FROM_DEVICE, reply.data(), REPLY_SIZE))
        return false;
    if (m_output != nullptr)
        *m_output = Big32(reply.data() + 4);
    const std::uint32_t length = Big32(reply.data());
    // Same length rule as for the host modes, with 40-byte entries: 84 gives 2.
    std::uint32_t count = length < 4 ? 0 : (length - 4) / 40;
    if (count > MAX_ENTRIES)
        count = MAX_ENTRIES;
    for (std::uint32_t i = 0; i < count && m_attributes != nullptr; ++i) {
        unsigned char const* entry = reply.data() + 8 + 40 * i;
        HOST_MODE_ATTRIBUTE attribute;
        attribute.mode = entry[0];
        attribute.flags = entry[1];
        std::memcpy(attribute.identifier, entry + 8, 8);
        std::memcpy(attribute.name, entry + 16, 16);
        std::memcpy(attribute.value, entry + 32, 4);
        // Not part of the reply. Cleared so that an attribute passed on to MaintainHostAttributes
        // goes out with its write bit off unless the caller sets it.
        attribute.write = 0;
        m_attributes->push_back(attribute);
    }
    return true;
}

MaintainHostAttributes::MaintainHostAttributes(Common::list<HOST_MODE_ATTRIBUTE>* attributes,
                                               std::string const& second, unsigned int const& value)
    : m_second(second), m_attributes(attributes), m_value(value)
{
}
MaintainHostAttributes::~MaintainHostAttributes() = default;

bool MaintainHostAttributes::sendCommand(SCSIDevice& device)
{
    std::size_t count = 0;
    if (m_attributes != nullptr)
        for (auto it = m_attributes->begin(); it != m_attributes->end(); ++it)
            ++count;
    // A 28-byte header holds the two keys at 4 and 12 and the value at 24, followed by 40 bytes
    // per attribute: two attributes make 108. A null list sends the header alone.
    const std::uint32_t length = static_cast<std::uint32_t>(28 + 40 * count);
    std::vector<unsigned char> list(length, 0);
    PutHostKey(list.data() + 4, m_key);
    PutHostKey(list.data() + 12, m_second);
    ConvertValueToBigEndianByteArray(list.data() + 24, 4, static_cast<std::uint32_t>(m_value));
    std::size_t d = 0;
    if (m_attributes != nullptr)
        for (auto it = m_attributes->begin(); it != m_attributes->end() && d < 127; ++it, ++d) {
            unsigned char* entry = list.data() + 28 + 40 * d;
            entry[0] = it->mode;
            // The write flag travels as the top bit, so 1 becomes 0x80. The flags and value read
            // by ReportHostAttributes are not copied into the entry.
            entry[1] = static_cast<unsigned char>((it->write & 1) << 7);
            std::memcpy(entry + 8, it->identifier, 8);
            std::memcpy(entry + 16, it->name, 16);
        }
    unsigned char cdb[16] = {0x87, 0x19};
    ConvertValueToBigEndianByteArray(cdb + 10, 4, length);
    return SendScsiCdb(*this, device, cdb, 16, TRANSFER_TO_DEVICE, list.data(), length);
}

// --- Access-control list -----------------------------------------------------

SSP1ReportACL::SSP1ReportACL(bool* enabled, Common::list<SSP1_ACLENTRY>* entries)
    : m_enabled(enabled), m_entries(entries)
{
    std::memset(m_reply, 0, sizeof m_reply);
}
SSP1ReportACL::~SSP1ReportACL() = default;

bool SSP1ReportACL::sendCommand(SCSIDevice& device)
{
    if (m_entries != nullptr)
        m_entries->clear();
    std::memset(m_reply, 0, sizeof m_reply);
    unsigned char cdb[16] = {0x86, 0x00};
    PutHostKey(cdb + 2, m_key);
    ConvertValueToBigEndianByteArray(cdb + 10, 4, static_cast<std::uint32_t>(REPLY_SIZE));
    if (!SendScsiCdb(*this, device, cdb, 16, TRANSFER_FROM_DEVICE, m_reply, REPLY_SIZE))
        return false;
    Common::DebugLogger::LogCommand("Data Buffer: ");
    if (m_enabled != nullptr)
        *m_enabled = (m_reply[1] & 0x01) != 0;
    // The count is 16 bits with the high byte first, so 01 02 means 258. It is then limited to
    // MAX_ENTRIES before it is used to step through the fixed reply buffer.
    unsigned int count = (static_cast<unsigned int>(m_reply[2]) << 8) | m_reply[3];
    if (count > MAX_ENTRIES)
        count = MAX_ENTRIES;
    for (unsigned int i = 0; i < count && m_entries != nullptr; ++i) {
        unsigned char const* entry = m_reply + 8 + 40 * i;
        SSP1_ACLENTRY acl;
        // The two fields are taken in the opposite order to the reply: first comes from offset 32,
        // second from offset 24.
        std::memcpy(acl.first, entry + 32, 8);
        std::memcpy(acl.second, entry + 24, 8);
        acl.reserved = 0;
        m_entries->push_back(acl);
    }
    return true;
}

// --- Volume identification ---------------------------------------------------

VolumeIdentification::VolumeIdentification(_VolumeIdentifier& identifier) : m_identifier(identifier) {}
VolumeIdentification::~VolumeIdentification() = default;

bool VolumeIdentification::sendCommand(SCSIDevice& device)
{
    unsigned char page[157] = {0};
    // INQUIRY for vital product page 0x83; the allocation length 0x9D is 157, the size of the page
    // array, and the two must change together.
    unsigned char cdb[6] = {0x12, 0x01, 0x83, 0x00, 0x9D, 0x00};
    const bool good = SendScsiCdb(*this, device, cdb, 6, TRANSFER_FROM_DEVICE, page, sizeof page);
    // The page length is 16 bits (bytes 2-3); the walk stays inside the
    // bytes received.
    const std::size_t pageLength = (static_cast<std::size_t>(page[2]) << 8) | page[3];
    if (good && page[1] == 0x83 && pageLength > 27) {
        std::size_t end = 4u + pageLength;
        if (end > sizeof page)
            end = sizeof page;
        // Each descriptor is a 4-byte header plus the length in its fourth byte. A page length of
        // 28 with a 16-byte and a 4-byte identifier is visited at 4 and 24 and ends at 32. A zero
        // length still advances by the header, and a descriptor running past the end stops the
        // walk.
        for (std::size_t at = 4; at + 4 <= end;) {
            const std::size_t length = page[at + 3];
            if (at + 4 + length > end)
                break;
            const unsigned char type = page[at + 1] & 0x0F;
            // Accepts only a 16-byte NAA identifier whose first four bits are 6; shorter NAA forms
            // are passed over. If several descriptors match, the last one stays.
            if (type == 3 && length == 16 && (page[at + 4] >> 4) == 6)
                std::memcpy(m_identifier.naa, page + at + 4, 16);
            else if (type == 0 && length == 4)
                std::memcpy(m_identifier.vendorSpecific, page + at + 4, 4);
            at += 4 + length;
        }
    }
    // The result depends on naa holding a non-zero byte; finding only the vendor-specific
    // identifier does not count as success.
    for (unsigned char byte : m_identifier.naa)
        if (byte != 0)
            return true;
    RejectReply(m_request);
    return false;
}

// --- Automatic revision number -----------------------------------------------

ReadAutoRevNumber::ReadAutoRevNumber(_AUTO_REV_NUMBER& revision) : m_revision(revision) {}
ReadAutoRevNumber::~ReadAutoRevNumber() = default;

// Collects 256 bytes in 64 rounds of four. Each round first writes a request naming the offset and
// then reads the answer, so the two sends must stay paired and in this order. One failed send ends
// the whole read.
bool ReadAutoRevNumber::sendCommand(SCSIDevice& device)
{
    const RunSenseArea sense(m_request);
    unsigned char result[256] = {0};
    for (unsigned int offset = 0; offset < 256; offset += 4) {
        unsigned char request[512] = {0x90, 0x02, 0xAC, static_cast<unsigned char>(offset)};
        unsigned char write[6] = {0x0A, 0xE0, 0x00, 0x90, 0x08, 0x00};
        sense.Restore(m_request);
        if (!SendScsiCdb(*this, device, write, 6, TRANSFER_TO_DEVICE, request, sizeof request))
            return false;
        unsigned char reply[8] = {0x90, 0x02, 0xAC, static_cast<unsigned char>(offset), 0, 0, 0, 0};
        unsigned char read[6] = {0x08, 0x00, 0x00, 0x90, 0x08, 0x00};
        sense.Restore(m_request);
        if (!SendScsiCdb(*this, device, read, 6, TRANSFER_FROM_DEVICE, reply, sizeof reply))
            return false;
        // Bytes 3-6 of the reply are the four data bytes for this offset; the last round, at 252,
        // fills the result exactly.
        std::memcpy(result + offset, reply + 3, 4);
    }
    // The first 's' decides, and the revision is the third byte after it: an 's' at 10 takes byte
    // 13. The bound keeps that byte inside the array, so 252 is the last position tried.
    for (unsigned int at = 0; at + 3 < sizeof result; ++at)
        if (result[at] == 's') {
            m_revision.revision = result[at + 3];
            return true;
        }
    RejectReply(m_request);
    return false;
}
