/*
 * Reads SCSI inquiry, VPD, log and mode pages by sending a fixed CDB and turning the reply into
 * fields or containers. The fixed-page readers share one sendCommand, which fills the caller's
 * structure and then lets Convert put its fields into host order in place. The list, designator
 * and mode readers use a buffer of their own and walk it by the lengths found in the reply,
 * bounded by the buffer. CDB templates are copied to the stack before a send because SendScsiCdb
 * takes a writable CDB.
 */
#include "pagereaders.h"

#include "bigendian.h"
#include "conversion.h"
#include "replyreader.h"
#include "standardscsicommands.h"

#include <cstring>
#include <memory>

using Interface::SysMod::Command::TRANSFER_FROM_DEVICE;

namespace {

const unsigned char kInquiry[6] = {0x12, 0x00, 0x00, 0x00, 0x5F, 0x00};
// In INQUIRY, bit 0 of byte 1 asks for the VPD page named in byte 2, and bytes 3-4 hold the
// allocation length.
const unsigned char kVpd80[6] = {0x12, 0x01, 0x80, 0x00, 0xFF, 0x00};
const unsigned char kVpd83[6] = {0x12, 0x01, 0x83, 0x00, 0x9D, 0x00};
const unsigned char kVpd86[6] = {0x12, 0x01, 0x86, 0x00, 0x40, 0x00};
const unsigned char kVpdD0[6] = {0x12, 0x01, 0xD0, 0x00, 0x3C, 0x00};
// In LOG SENSE, byte 2 joins the page control (top two bits) and the page code: 0x51 is 0x40 for
// cumulative values plus page 11h. Bytes 5-6 name the first parameter wanted and bytes 7-8 hold
// the allocation length.
const unsigned char kLog11[10] = {0x4D, 0x00, 0x51, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
const unsigned char kLog15[10] = {0x4D, 0x00, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00};
const unsigned char kLog36[10] = {0x4D, 0x00, 0x76, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
const unsigned char kLog2F0[10] = {0x4D, 0x00, 0x6F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00};
const unsigned char kLog2F4[10] = {0x4D, 0x00, 0x6F, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00};
const unsigned char kLog00[10] = {0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
const unsigned char kLog00Nvme[10] = {0x4D, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
// Page code 3Fh asks for all mode pages; the allocation length is 0xFC00, or 64512 bytes.
const unsigned char kModeSense[10] = {0x5A, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0xFC, 0x00, 0x00};

// Sets each page code listed after the 4-byte header, at most `room` codes.
template <std::size_t N>
void SetListedPages(unsigned char const* page, std::size_t room, Common::bitset<N>& pages)
{
    std::size_t count = page[3];
    if (count > room)
        count = room;
    for (std::size_t i = 0; i < count; ++i)
        pages.set(page[4 + i]);
}

// The page codes a list page can hold: those of the bytes received after
// its 4-byte header.
std::size_t ListRoom(const Interface::SysMod::Command::SCSIRequest& request, std::size_t size)
{
    // After a send, dataLength holds the bytes received. With 10 received, 6 codes can be present,
    // even if the page header claims 40.
    const std::size_t received = request.dataLength < size ? request.dataLength : size;
    return received > 4 ? received - 4 : 0;
}

} // namespace

// --- Fixed pages -------------------------------------------------------------

FixedPageReader::FixedPageReader(unsigned char const* cdb, unsigned char cdbLength, void* reply, std::uint32_t length)
    : m_cdbLength(cdbLength), m_reply(static_cast<unsigned char*>(reply)), m_length(length)
{
    // The rest is zeroed because sendCommand copies ten bytes even for a six-byte CDB.
    std::memset(m_cdb, 0, sizeof m_cdb);
    std::memcpy(m_cdb, cdb, cdbLength);
}

FixedPageReader::~FixedPageReader() = default;

// The reply is written straight into the structure given to the constructor, which must therefore
// outlive the reader.
bool FixedPageReader::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[10];
    std::memcpy(cdb, m_cdb, sizeof cdb);
    if (!SendScsiCdb(*this, device, cdb, m_cdbLength, TRANSFER_FROM_DEVICE, m_reply, m_length))
        return false;
    // Runs only on a fresh reply: on a little-endian host, converting the same bytes twice would
    // undo the swap.
    Convert();
    return true;
}

ReportStandardInquiry::ReportStandardInquiry(_StandardInquiry& reply)
    : FixedPageReader(kInquiry, 6, &reply, sizeof reply)
{
}
ReportStandardInquiry::~ReportStandardInquiry() = default;

VPDPage80::VPDPage80(_VPD_PAGE_80& reply) : FixedPageReader(kVpd80, 6, &reply, sizeof reply) {}
VPDPage80::~VPDPage80() = default;

VPDPage86::VPDPage86(_VPD_PAGE_86& reply) : FixedPageReader(kVpd86, 6, &reply, sizeof reply) {}
VPDPage86::~VPDPage86() = default;

VPDPageD0::VPDPageD0(_VPD_PAGE_D0& reply) : FixedPageReader(kVpdD0, 6, &reply, sizeof reply) {}
VPDPageD0::~VPDPageD0() = default;

ReadSSMLogPage::ReadSSMLogPage(_SSMLOG_PAGE_11& reply) : FixedPageReader(kLog11, 10, &reply, sizeof reply) {}
ReadSSMLogPage::~ReadSSMLogPage() = default;

ReadPDLogPage::ReadPDLogPage(_PDLOG_PAGE_15& reply) : FixedPageReader(kLog15, 10, &reply, sizeof reply) {}
ReadPDLogPage::~ReadPDLogPage() = default;

void ReadPDLogPage::Convert()
{
    // Offsets count from the start of the page, so 8 is the first byte after the 4-byte page
    // header and the 4-byte parameter header.
    BigEndianFieldToHost<std::uint32_t>(m_reply + 8);
    BigEndianFieldToHost<std::uint16_t>(m_reply + 14);
    BigEndianFieldToHost<std::uint16_t>(m_reply + 16);
    BigEndianFieldToHost<std::uint16_t>(m_reply + 18);
}

ReadWLLPage::ReadWLLPage(_WLL_PAGE_36& reply) : FixedPageReader(kLog36, 10, &reply, sizeof reply) {}
ReadWLLPage::~ReadWLLPage() = default;

void ReadWLLPage::Convert()
{
    BigEndianFieldToHost<std::uint16_t>(m_reply + 21);
    BigEndianFieldToHost<std::uint64_t>(m_reply + 36);
    BigEndianFieldToHost<std::uint64_t>(m_reply + 44);
}

ReadWLLSmartPageParam0::ReadWLLSmartPageParam0(_WLL_PAGE_2F_PARAM_0& reply)
    : FixedPageReader(kLog2F0, 10, &reply, sizeof reply)
{
}
ReadWLLSmartPageParam0::~ReadWLLSmartPageParam0() = default;

ReadWLLSmartPageParam4::ReadWLLSmartPageParam4(_WLL_PAGE_2F_PARAM_4& reply)
    : FixedPageReader(kLog2F4, 10, &reply, sizeof reply)
{
}
ReadWLLSmartPageParam4::~ReadWLLSmartPageParam4() = default;

// --- VPD page 83h ------------------------------------------------------------

void ForEachDesignator(const unsigned char* page, std::size_t size, std::size_t leastLength,
                       const std::function<void(const unsigned char* descriptor)>& visit)
{
    const Common::ReplyReader read(page, size);
    // The page length is 16 bits (bytes 2-3).
    const std::size_t length = read.be16(2);
    if (read.u8(1) != 0x83 || length <= leastLength)
        return;
    // The page length leaves out the 4 header bytes. A length of 300 in a buffer of 157 bytes
    // gives an end of 157, not 304.
    std::size_t end = 4u + length;
    if (end > size)
        end = size;
    for (std::size_t at = 4; at + 4 <= end;) {
        const std::size_t designatorLength = page[at + 3];
        // A designator cut off by the end stops the walk: with an end of 24, one at 12 with length
        // 10 would reach 26.
        if (at + 4 + designatorLength > end)
            break;
        visit(page + at);
        // The step is at least 4, so an empty designator cannot stall the loop.
        at += 4 + designatorLength;
    }
}

VPDPage83::VPDPage83() = default;
VPDPage83::~VPDPage83() = default;

bool VPDPage83::sendCommand(SCSIDevice& device)
{
    // Emptied before the send, so a failed run does not leave the identifiers of an earlier one.
    m_identifiers.clear();
    unsigned char cdb[6];
    std::memcpy(cdb, kVpd83, sizeof cdb);
    unsigned char page[PAGE_LENGTH];
    std::memset(page, 0, sizeof page);
    if (!SendScsiCdb(*this, device, cdb, 6, TRANSFER_FROM_DEVICE, page, sizeof page))
        return false;
    // A least length of 7 means that the page needs at least 8 bytes after its header.
    ForEachDesignator(page, sizeof page, 7, [this](const unsigned char* descriptor) {
        _IdentifierData data;
        // For example, bytes 0x61 0x93 give code set 1, protocol 6, type 3, association 1 and piv
        // 1.
        data.codeSet = descriptor[0] & 0x0F;
        data.protocolIdentifier = descriptor[0] >> 4;
        data.identifierType = descriptor[1] & 0x0F;
        data.association = (descriptor[1] >> 4) & 0x03;
        data.piv = descriptor[1] >> 7;
        data.identifierLength = descriptor[3];
        // Assigned with an explicit length because a binary identifier may contain zero bytes.
        data.identifier.assign(reinterpret_cast<char const*>(descriptor + 4), data.identifierLength);
        data.identifierHex = Conversion::arrayToString(descriptor + 4, data.identifierLength, "");
        m_identifiers.push_back(data);
    });
    return true;
}

// --- Supported log pages -----------------------------------------------------

ReadSupportedLogPages::ReadSupportedLogPages(Common::bitset<256ul>& pages) : m_pages(pages) {}
ReadSupportedLogPages::~ReadSupportedLogPages() = default;

bool ReadSupportedLogPages::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[10];
    std::memcpy(cdb, kLog00, sizeof cdb);
    unsigned char page[260];
    std::memset(page, 0, sizeof page);
    if (!SendScsiCdb(*this, device, cdb, 10, TRANSFER_FROM_DEVICE, page, sizeof page))
        return false;
    // Bits are only set here, so those already in the caller's bitset stay; clear it first to get
    // this device's pages alone.
    SetListedPages(page, ListRoom(m_request, sizeof page), m_pages);
    return true;
}

ReadNVMESupportedLogPages::ReadNVMESupportedLogPages(Common::bitset<512ul>& pages) : m_pages(pages) {}
ReadNVMESupportedLogPages::~ReadNVMESupportedLogPages() = default;

bool ReadNVMESupportedLogPages::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[10];
    std::memcpy(cdb, kLog00Nvme, sizeof cdb);
    unsigned char page[512];
    std::memset(page, 0, sizeof page);
    if (!SendScsiCdb(*this, device, cdb, 10, TRANSFER_FROM_DEVICE, page, sizeof page))
        return false;
    SetListedPages(page, ListRoom(m_request, sizeof page), m_pages);
    return true;
}

// --- MODE SENSE(10), all pages -----------------------------------------------

ModeSense10::ModeSense10() = default;
ModeSense10::~ModeSense10() = default;

bool ModeSense10::sendCommand(SCSIDevice& device)
{
    m_header.clear();
    m_pages.clear();
    unsigned char cdb[10];
    std::memcpy(cdb, kModeSense, sizeof cdb);
    // Zeroed on allocation, so that a reply which stores nothing is caught by the test for zero
    // lengths below.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[BUFFER_SIZE]());
    unsigned char* data = buffer.get();
    if (!SendScsiCdb(*this, device, cdb, 10, TRANSFER_FROM_DEVICE, data, BUFFER_SIZE))
        return false;
    if (data[0] == 0 && data[1] == 0 && data[6] == 0 && data[7] == 0) {
        // Returning false would not be enough: JudgeOutcome accepts command status 2 or 3 whatever
        // the send step returned.
        RejectReply(m_request);
        return false;
    }
    const Common::ReplyReader read(data, BUFFER_SIZE);
    // The mode data length does not count its own two bytes, and the block descriptors follow an
    // 8-byte header. Lengths 0x0022 and 8 give a total of 36 and a header of 16, so pages fill
    // bytes 16 to 35.
    std::uint32_t total = read.be16(0) + 2u;
    const std::uint32_t headerLength = read.be16(6) + 8u;
    if (total > BUFFER_SIZE)
        total = BUFFER_SIZE;
    if (total <= headerLength) {
        RejectReply(m_request);
        return false;
    }
    // The test above keeps headerLength below total, and total within the buffer, so this copy
    // stays inside it.
    m_header.assign(data, data + headerLength);
    std::uint32_t at = headerLength;
    while (at + 2 <= total) {
        // The length byte leaves out the page's first two bytes: 0x0A means a page of 12 bytes.
        const std::uint32_t size = data[at + 1] + 2u;
        if (at + size > total)
            break;
        // The mask drops the two flag bits above the page code, so 0x88 is stored under 0x08. A
        // later page with the same code replaces the earlier one.
        m_pages[static_cast<unsigned char>(data[at] & 0x3F)] = Bytes(data + at, data + at + size);
        at += size;
    }
    return true;
}
