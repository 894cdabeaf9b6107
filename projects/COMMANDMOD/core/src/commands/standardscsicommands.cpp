/*
 * Builds the CDBs of common SCSI commands from constructor arguments and sends them. A sendCommand
 * fills a zeroed CDB on its stack and passes it, with buffer and direction, to SendScsiCdb, which
 * loads the command's request and calls the device; ATA pass-through loads the request itself and
 * leaves the CDB details to buildCDB. Multi-byte CDB fields go out big-endian, and the capacity
 * readers convert their reply back after a successful send. Buffers are held by pointer, so they
 * must outlive the command's runs.
 */
#include "standardscsicommands.h"

#include "bigendian.h"

#include <cstring>

using Interface::SysMod::Command::EnTransferType;
using Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
using Interface::SysMod::Command::TRANSFER_NONE;
using Interface::SysMod::Command::TRANSFER_TO_DEVICE;

// The request keeps only a pointer to the CDB, which callers hold on their stack, so it has to be
// set anew for each send. Sense area and time-out are not touched here; ScsiCommand::operator()
// sets them before sendCommand runs.
bool SendScsiCdb(ScsiCommand& command, SCSIDevice& device, unsigned char* cdb, unsigned char cdbLength,
                 EnTransferType transferType, unsigned char* data, std::uint32_t dataLength)
{
    Interface::SysMod::Command::SCSIRequest* request = command.Request();
    request->cdb = cdb;
    request->cdbLength = cdbLength;
    request->transferType = transferType;
    request->data = data;
    request->dataLength = dataLength;
    // The SCSI status is read after the send because the device call fills it in.
    return device.sendSCSICommand(command) && request->scsiStatus == 0;
}

// Points the request back at the full sense area and zeroes it, so that neither old sense bytes
// nor a stored length from an earlier send carry over into the next one.
void RunSenseArea::Restore(Interface::SysMod::Command::SCSIRequest& request) const
{
    if (m_area != nullptr && m_capacity != 0)
        std::memset(m_area, 0, m_capacity);
    request.sense = m_area;
    request.senseLength = m_capacity;
}

// Lets a reader fail a command whose reply arrived but is unusable. JudgeOutcome would pass
// command status 2 or 3; with both statuses zero it returns the reader's own false instead. A
// nonzero SCSI status is left alone, as it already tells what happened.
void RejectReply(Interface::SysMod::Command::SCSIRequest& request)
{
    if (request.scsiStatus == 0 && (request.commandStatus == 2 || request.commandStatus == 3))
        request.commandStatus = 0;
}

namespace {

// INQUIRY allocation length: one byte up to 255, else bytes 3 and 4.
void PutInquiryAllocation(unsigned char* cdb, unsigned int length)
{
    // For example, 0x60 goes into byte 4 alone, 0x0200 becomes 0x02 and 0x00 in bytes 3 and 4, and
    // anything above 0xFFFF asks for 0xFFFF.
    if (length <= 0xFF) {
        cdb[4] = static_cast<unsigned char>(length);
        return;
    }
    const unsigned int bounded = length > 0xFFFF ? 0xFFFF : length;
    cdb[3] = static_cast<unsigned char>(bounded >> 8);
    cdb[4] = static_cast<unsigned char>(bounded & 0xFF);
}

} // namespace

// --- TEST UNIT READY ---------------------------------------------------------

TestUnitReady::TestUnitReady() = default;
TestUnitReady::~TestUnitReady() = default;

bool TestUnitReady::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[6] = {0};
    return SendScsiCdb(*this, device, cdb, 6, TRANSFER_NONE, nullptr, 0);
}

// --- INQUIRY -----------------------------------------------------------------

SCSIIdentify::SCSIIdentify(unsigned char* buffer, unsigned int const& length) : m_buffer(buffer), m_length(length)
{
}
SCSIIdentify::~SCSIIdentify() = default;

bool SCSIIdentify::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[6] = {0};
    cdb[0] = 0x12;
    PutInquiryAllocation(cdb, m_length);
    return SendScsiCdb(*this, device, cdb, 6, TRANSFER_FROM_DEVICE, m_buffer, m_length);
}

SCSIReadVPDPage::SCSIReadVPDPage(unsigned char* buffer, unsigned int const& length, unsigned char page)
    : m_buffer(buffer), m_length(length), m_page(page)
{
}
SCSIReadVPDPage::~SCSIReadVPDPage() = default;

bool SCSIReadVPDPage::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[6] = {0};
    cdb[0] = 0x12;
    // Bit 0 asks for a vital product data page; without it, byte 2 would not select one.
    cdb[1] = 0x01;
    cdb[2] = m_page;
    PutInquiryAllocation(cdb, m_length);
    return SendScsiCdb(*this, device, cdb, 6, TRANSFER_FROM_DEVICE, m_buffer, m_length);
}

// --- REQUEST SENSE -----------------------------------------------------------

SCSIRequestSense::SCSIRequestSense(unsigned char* buffer, unsigned int const& length)
    : m_buffer(buffer), m_length(length)
{
}
SCSIRequestSense::~SCSIRequestSense() = default;

bool SCSIRequestSense::sendCommand(SCSIDevice& device)
{
    PassThrough(true);
    // Sense data describes the device's state at the moment, so a stored reply would be of no use.
    NoCache(true);
    unsigned char cdb[6] = {0};
    cdb[0] = 0x03;
    // The allocation length is a single byte. A buffer of 300 bytes asks for 255, and the transfer
    // length is cut to match.
    const unsigned int asked = m_length > 0xFF ? 0xFF : m_length;
    cdb[4] = static_cast<unsigned char>(asked);
    return SendScsiCdb(*this, device, cdb, 6, TRANSFER_FROM_DEVICE, m_buffer, asked);
}

// --- MODE SENSE(10), MODE SELECT(10), MODE SELECT(6) -------------------------

SCSIModeSense::SCSIModeSense(unsigned char* buffer, unsigned int const& length, unsigned char page,
                             unsigned char subpage)
    : m_buffer(buffer), m_length(length), m_page(page), m_subpage(subpage)
{
}
SCSIModeSense::~SCSIModeSense() = default;

bool SCSIModeSense::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[10] = {0};
    cdb[0] = 0x5A;
    // Bit 3 asks the device to leave out block descriptors, so the pages follow the 8-byte header
    // directly.
    cdb[1] = 0x08;
    // The byte is passed whole, so the caller supplies the page control bits too: 0x88 asks for
    // the default values of page 08h.
    cdb[2] = m_page;
    cdb[3] = m_subpage;
    // A buffer beyond the 16-bit allocation length asks for all it can.
    ConvertValueToBigEndianByteArray(cdb + 7, 2, static_cast<std::uint16_t>(m_length > 0xFFFF ? 0xFFFF : m_length));
    return SendScsiCdb(*this, device, cdb, 10, TRANSFER_FROM_DEVICE, m_buffer, m_length);
}

SCSIModeSelect::SCSIModeSelect(unsigned char* buffer, unsigned int const& length, unsigned char pageFormat,
                               unsigned char savePages)
    : m_buffer(buffer), m_length(length), m_pageFormat(pageFormat), m_savePages(savePages)
{
}
SCSIModeSelect::~SCSIModeSelect() = default;

bool SCSIModeSelect::sendCommand(SCSIDevice& device)
{
    // A parameter list cannot be shortened the way a read can, so one too long for the 16-bit
    // field is refused. Nothing is sent, the statuses stay zero and JudgeOutcome returns this
    // false.
    if (m_length > 0xFFFF)
        return false;
    unsigned char cdb[10] = {0};
    cdb[0] = 0x55;
    // Page format is bit 4 and save pages is bit 0, so both together give 0x11. Only the lowest
    // bit of either argument counts.
    cdb[1] = static_cast<unsigned char>(((m_pageFormat & 1) << 4) | (m_savePages & 1));
    ConvertValueToBigEndianByteArray(cdb + 7, 2, static_cast<std::uint16_t>(m_length & 0xFFFF));
    return SendScsiCdb(*this, device, cdb, 10, TRANSFER_TO_DEVICE, m_buffer, m_length);
}

ModeSelect6::ModeSelect6(unsigned char const* data, unsigned char const& length) : m_data(data), m_length(length)
{
}
ModeSelect6::~ModeSelect6() = default;

bool ModeSelect6::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[6] = {0};
    // Byte 1 stays zero, so neither the page format nor the save pages bit is set.
    cdb[0] = 0x15;
    cdb[4] = m_length;
    // The request has one writable data pointer for both directions; when sending to the device
    // the buffer is only a source, hence the cast.
    return SendScsiCdb(*this, device, cdb, 6, TRANSFER_TO_DEVICE, const_cast<unsigned char*>(m_data), m_length);
}

// --- LOG SELECT --------------------------------------------------------------

SCSILogSelect::SCSILogSelect(unsigned char* buffer, unsigned int const& length, unsigned char pageCode,
                             unsigned char subpageCode, unsigned char parameterCodeReset,
                             unsigned char saveParameters, unsigned char pageControl)
    : m_buffer(buffer), m_length(length), m_pageCode(pageCode), m_subpageCode(subpageCode),
      m_parameterCodeReset(parameterCodeReset), m_saveParameters(saveParameters), m_pageControl(pageControl)
{
}
SCSILogSelect::~SCSILogSelect() = default;

bool SCSILogSelect::sendCommand(SCSIDevice& device)
{
    // Refused rather than cut, as in SCSIModeSelect.
    if (m_length > 0xFFFF)
        return false;
    unsigned char cdb[10] = {0};
    cdb[0] = 0x4C;
    // Parameter code reset is bit 1 and save parameters is bit 0.
    cdb[1] = static_cast<unsigned char>(((m_parameterCodeReset & 1) << 1) | (m_saveParameters & 1));
    // Page control takes the top two bits: control 1 with page 0x0D gives 0x4D.
    cdb[2] = static_cast<unsigned char>(((m_pageControl & 0x03) << 6) | (m_pageCode & 0x3F));
    cdb[3] = m_subpageCode;
    // LOG SELECT names its pages either in the CDB or in the parameter list. The list length is
    // therefore filled in only when page and subpage are both zero, and otherwise stays zero.
    if (m_pageCode == 0 && m_subpageCode == 0)
        ConvertValueToBigEndianByteArray(cdb + 7, 2, static_cast<std::uint16_t>(m_length & 0xFFFF));
    return SendScsiCdb(*this, device, cdb, 10, TRANSFER_TO_DEVICE, m_buffer, m_length);
}

// --- SANITIZE ----------------------------------------------------------------

SCSISanitize::SCSISanitize(unsigned char* /*buffer*/, unsigned int const& /*length*/, unsigned char serviceAction,
                           unsigned char ause)
    : m_serviceAction(serviceAction), m_ause(ause)
{
    std::memset(m_parameters, 0, sizeof m_parameters);
}
SCSISanitize::~SCSISanitize() = default;

bool SCSISanitize::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[10] = {0};
    cdb[0] = 0x48;
    // 0x80 is the immediate bit: the device answers before the work is finished, so success means
    // only that the operation was accepted. Service action 0x03 with m_ause set gives 0xA3.
    cdb[1] = static_cast<unsigned char>(0x80 | ((m_ause & 1) ? 0x20 : 0) | (m_serviceAction & 0x1F));
    const unsigned char action = m_serviceAction & 0x1F;
    // Block erase, cryptographic erase and exit failure mode take no parameter list. Any other
    // service action goes on to send the overwrite list below.
    if (action == 0x02 || action == 0x03 || action == 0x1F)
        return SendScsiCdb(*this, device, cdb, 10, TRANSFER_NONE, nullptr, 0);
    // OVERWRITE parameter list: one pass, a four-byte pattern of zeros.
    std::memset(m_parameters, 0, sizeof m_parameters);
    m_parameters[0] = 0x01;
    m_parameters[3] = 0x04;
    // Four header bytes and the four-byte pattern make 8. This length has to change along with the
    // pattern length in m_parameters[3].
    cdb[8] = 0x08;
    return SendScsiCdb(*this, device, cdb, 10, TRANSFER_TO_DEVICE, m_parameters, sizeof m_parameters);
}

// --- REPORT SUPPORTED OPERATION CODES ----------------------------------------

SCSIReportSupportedOpCodes::SCSIReportSupportedOpCodes(unsigned char* buffer, unsigned int const& length,
                                                       unsigned char operationCode, unsigned char serviceAction,
                                                       unsigned char reportingOptions)
    : m_buffer(buffer), m_length(length), m_operationCode(operationCode), m_serviceAction(serviceAction),
      m_reportingOptions(reportingOptions)
{
}
SCSIReportSupportedOpCodes::~SCSIReportSupportedOpCodes() = default;

bool SCSIReportSupportedOpCodes::sendCommand(SCSIDevice& device)
{
    PassThrough(true);
    NoCache(true);
    unsigned char cdb[12] = {0};
    cdb[0] = 0xA3;
    // Opcode 0xA3 is shared by several commands; service action 0x0C picks this one.
    cdb[1] = 0x0C;
    cdb[2] = static_cast<unsigned char>(m_reportingOptions & 0x07);
    cdb[3] = m_operationCode;
    // The service action field spans bytes 4 and 5, and a one-byte value needs only the low one.
    cdb[5] = m_serviceAction;
    // This allocation length has 32 bits, so the buffer length needs no cap here.
    ConvertValueToBigEndianByteArray(cdb + 6, 4, static_cast<std::uint32_t>(m_length));
    return SendScsiCdb(*this, device, cdb, 12, TRANSFER_FROM_DEVICE, m_buffer, m_length);
}

// --- READ CAPACITY -----------------------------------------------------------

SCSIReadCapacity10::SCSIReadCapacity10(unsigned int const& lba, READ_CAPACITY_10& reply) : m_lba(lba), m_reply(reply)
{
}
SCSIReadCapacity10::~SCSIReadCapacity10() = default;

bool SCSIReadCapacity10::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[10] = {0};
    cdb[0] = 0x25;
    ConvertValueToBigEndianByteArray(cdb + 2, 4, static_cast<std::uint32_t>(m_lba));
    unsigned char* data = reinterpret_cast<unsigned char*>(&m_reply);
    if (!SendScsiCdb(*this, device, cdb, 10, TRANSFER_FROM_DEVICE, data, sizeof m_reply))
        return false;
    // Each field is decoded into a local first, because the result is stored over the very bytes
    // it is read from. Bytes 00 0F FF FF become 0x000FFFFF, the address of the last block, so the
    // device has 0x100000 blocks.
    std::uint32_t value = 0;
    ConvertBigEndianByteArrayToValue(data, 4, value);
    m_reply.returnedLogicalBlockAddress = value;
    ConvertBigEndianByteArrayToValue(data + 4, 4, value);
    m_reply.logicalBlockLength = value;
    return true;
}

SCSIReadCapacity16::SCSIReadCapacity16(unsigned long long const& lba, READ_CAPACITY_16& reply)
    : m_lba(lba), m_reply(reply)
{
}
SCSIReadCapacity16::~SCSIReadCapacity16() = default;

bool SCSIReadCapacity16::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[16] = {0};
    cdb[0] = 0x9E;
    // Opcode 0x9E is also shared; service action 0x10 selects READ CAPACITY(16).
    cdb[1] = 0x10;
    ConvertValueToBigEndianByteArray(cdb + 2, 8, static_cast<std::uint64_t>(m_lba));
    // The low byte of the allocation length in bytes 10-13: 32 bytes are asked for.
    cdb[13] = 0x20;
    unsigned char* data = reinterpret_cast<unsigned char*>(&m_reply);
    if (!SendScsiCdb(*this, device, cdb, 16, TRANSFER_FROM_DEVICE, data, sizeof m_reply))
        return false;
    // Only the 8-byte address and the 4-byte block length are converted; the rest of the reply
    // stays as the device sent it.
    std::uint64_t address = 0;
    std::uint32_t length = 0;
    ConvertBigEndianByteArrayToValue(data, 8, address);
    ConvertBigEndianByteArrayToValue(data + 8, 4, length);
    m_reply.returnedLogicalBlockAddress = address;
    m_reply.logicalBlockLength = length;
    return true;
}

// --- READ and WRITE ----------------------------------------------------------

SCSIRead10::SCSIRead10(unsigned int const& lba, unsigned char* buffer, unsigned int length, unsigned short blockSize)
    : m_lba(lba), m_buffer(buffer), m_length(length), m_blockSize(blockSize)
{
}
SCSIRead10::~SCSIRead10() = default;

bool SCSIRead10::sendCommand(SCSIDevice& device)
{
    // Refused before the division below, which would otherwise divide by zero.
    if (m_blockSize == 0)
        return false;
    const unsigned int blocks = m_length / m_blockSize;
    // The block count has 16 bits. With 512-byte blocks the largest read is 65535 blocks, or
    // 33553920 bytes; a longer one needs SCSIRead16.
    if (blocks > 0xFFFF)
        return false;
    unsigned char cdb[10] = {0};
    cdb[0] = 0x28;
    ConvertValueToBigEndianByteArray(cdb + 2, 4, static_cast<std::uint32_t>(m_lba));
    ConvertValueToBigEndianByteArray(cdb + 7, 2, static_cast<std::uint16_t>(blocks));
    return SendScsiCdb(*this, device, cdb, 10, TRANSFER_FROM_DEVICE, m_buffer, m_length);
}

SCSIWrite10::SCSIWrite10(unsigned int const& lba, unsigned char* buffer, unsigned int length)
    : m_lba(lba), m_buffer(buffer), m_length(length)
{
}
SCSIWrite10::~SCSIWrite10() = default;

bool SCSIWrite10::sendCommand(SCSIDevice& device)
{
    // This command takes no block size and counts in blocks of 512 bytes: 8192 bytes are 16
    // blocks.
    if (m_length / 512 > 0xFFFF)
        return false;
    unsigned char cdb[10] = {0};
    cdb[0] = 0x2A;
    ConvertValueToBigEndianByteArray(cdb + 2, 4, static_cast<std::uint32_t>(m_lba));
    ConvertValueToBigEndianByteArray(cdb + 7, 2, static_cast<std::uint16_t>(m_length / 512));
    return SendScsiCdb(*this, device, cdb, 10, TRANSFER_TO_DEVICE, m_buffer, m_length);
}

SCSIRead16::SCSIRead16(unsigned long long const& lba, unsigned char* buffer, unsigned int length,
                       unsigned short blockSize)
    : m_lba(lba), m_buffer(buffer), m_length(length), m_blockSize(blockSize)
{
}
SCSIRead16::~SCSIRead16() = default;

bool SCSIRead16::sendCommand(SCSIDevice& device)
{
    if (m_blockSize == 0)
        return false;
    unsigned char cdb[16] = {0};
    cdb[0] = 0x88;
    ConvertValueToBigEndianByteArray(cdb + 2, 8, static_cast<std::uint64_t>(m_lba));
    // The quotient of a 32-bit length fits the 32-bit count field, so no upper limit is checked,
    // unlike in SCSIRead10.
    ConvertValueToBigEndianByteArray(cdb + 10, 4, static_cast<std::uint32_t>(m_length / m_blockSize));
    return SendScsiCdb(*this, device, cdb, 16, TRANSFER_FROM_DEVICE, m_buffer, m_length);
}

SCSIWrite16::SCSIWrite16(unsigned long long const& lba, unsigned char* buffer, unsigned int length,
                         unsigned short blockSize)
    : m_lba(lba), m_buffer(buffer), m_length(length), m_blockSize(blockSize)
{
}
SCSIWrite16::~SCSIWrite16() = default;

bool SCSIWrite16::sendCommand(SCSIDevice& device)
{
    if (m_blockSize == 0)
        return false;
    unsigned char cdb[16] = {0};
    cdb[0] = 0x8A;
    ConvertValueToBigEndianByteArray(cdb + 2, 8, static_cast<std::uint64_t>(m_lba));
    // For example, 1048576 bytes in blocks of 4096 are written as a count of 256.
    ConvertValueToBigEndianByteArray(cdb + 10, 4, static_cast<std::uint32_t>(m_length / m_blockSize));
    return SendScsiCdb(*this, device, cdb, 16, TRANSFER_TO_DEVICE, m_buffer, m_length);
}

// --- ATA PASS-THROUGH(16) ----------------------------------------------------

SCSIATAPassThrough::SCSIATAPassThrough(unsigned char* data, unsigned short const& length, unsigned char* sense,
                                       unsigned short senseLength)
    : m_data(data), m_length(length), m_sense(sense), m_senseLength(senseLength)
{
}
SCSIATAPassThrough::~SCSIATAPassThrough() = default;

bool SCSIATAPassThrough::sendCommand(SCSIDevice& device)
{
    unsigned char cdb[16] = {0};
    cdb[0] = 0x85;
    // Set before buildCDB, which receives the request, so that a direction chosen there would
    // stand. The CDB, data and length fields are assigned after it and override whatever it put
    // there.
    m_request.transferType = TRANSFER_FROM_DEVICE;
    buildCDB(cdb, m_request);
    m_request.cdb = cdb;
    m_request.cdbLength = 16;
    m_request.data = m_data;
    m_request.dataLength = m_length;
    // Replaces the sense buffer that operator() provided, and operator() later decodes from
    // wherever the request points. Without a buffer from the caller, the provided one stays in
    // use. Zeroing keeps sense from an earlier run from being taken for this one's.
    if (m_sense != nullptr && m_senseLength != 0) {
        std::memset(m_sense, 0, m_senseLength);
        m_request.sense = m_sense;
        m_request.senseLength = m_senseLength;
    }
    return device.sendSCSICommand(*this) && m_request.scsiStatus == 0;
}
