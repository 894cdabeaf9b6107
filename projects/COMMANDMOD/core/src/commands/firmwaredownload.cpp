/*
 * Downloads firmware to drives and enclosure processors, either as SCSI WRITE BUFFER or as ATA
 * DOWNLOAD MICROCODE inside a pass-through command. The two base commands build the CDB;
 * setIOBuffer records in m_pieceFits whether offset and length fit their fields, and sendCommand
 * refuses to send when they do not. The flash classes choose by m_type between one command, as the
 * constructor set it up, and a walk over the image in pieces, where setIOBuffer must run before
 * each send. The enclosure class adds a shared static mutex, pauses, its own retry loop and a
 * split of S-record text at record ends.
 */
#include "firmwaredownload.h"

#include "bigendian.h"
#include "conversion.h"
#include "debuglogger.h"
#include "platform.h"
#include "sendgate.h"
#include "standardscsicommands.h"
#include "unitattention.h"

#include <cctype>
#include <cstring>

using Interface::SysMod::Command::TRANSFER_NONE;
using Interface::SysMod::Command::TRANSFER_TO_DEVICE;

namespace {

const unsigned int kMax24 = 0xFFFFFFu;

void Pause(unsigned int milliseconds)
{
    Core::SysMod::GetPlatform().SleepMilliseconds(milliseconds);
}

// Every piece's offset and length within WRITE BUFFER's 24-bit fields.
bool Fits24(const FirmwareChunks& chunks)
{
    return chunks.Valid() && chunks.LastOffset() <= kMax24 && chunks.LongestPiece() <= kMax24;
}

bool IsLineEnd(unsigned char c)
{
    return c == 0x0A || c == 0x0D;
}

} // namespace

// The offset must not exceed m_size, or the unsigned subtraction wraps to a huge remainder. With
// 10 bytes in chunks of 4, offsets 0, 4 and 8 give lengths 4, 4 and 2.
FirmwarePiece FirmwareChunks::Piece(unsigned int offset) const
{
    const unsigned int left = m_size - offset;
    return FirmwarePiece{offset, m_chunk <= left ? m_chunk : left};
}

bool FirmwareChunks::Next(FirmwarePiece& piece) const
{
    // Added in 64 bits so that a piece ending near the top of the 32-bit range cannot wrap to a
    // small offset and restart the walk. A zero-length piece would not advance, so it ends the
    // walk too; on false the caller's piece stays unchanged.
    const unsigned long long next = static_cast<unsigned long long>(piece.offset) + piece.length;
    if (piece.length == 0 || next >= m_size)
        return false;
    piece = Piece(static_cast<unsigned int>(next));
    return true;
}

bool FirmwareChunks::Last(FirmwarePiece piece) const
{
    return !Next(piece);
}

// Rounds the index of the last byte down to a chunk boundary. Subtracting 1 first matters for
// exact multiples: 8 bytes in chunks of 4 give 4, not 8, while 10 bytes give 8. The guard also
// keeps a zero chunk from dividing.
unsigned int FirmwareChunks::LastOffset() const
{
    if (m_size == 0 || m_chunk == 0)
        return 0;
    return ((m_size - 1) / m_chunk) * m_chunk;
}

// Zero is returned both when the sense data has no information field and when that field is zero,
// so callers cannot tell the two apart. A wider value keeps its low 32 bits.
std::uint32_t SenseInformation(unsigned char const* sense, std::uint32_t length)
{
    const Core::SysMod::SenseData decoded = Core::SysMod::DecodeSense(sense, length);
    return decoded.hasInformation ? static_cast<std::uint32_t>(decoded.information) : 0;
}

// --- WRITE BUFFER ------------------------------------------------------------

SCSIWriteBuffer::SCSIWriteBuffer(unsigned char mode, unsigned char* data, unsigned int const& length,
                                 unsigned char bufferId)
    : m_pieceFits(false)
{
    std::memset(m_cdb, 0, sizeof m_cdb);
    m_cdb[0] = 0x3B;
    m_cdb[1] = mode;
    m_cdb[2] = bufferId;
    setIOBuffer(data, length, 0);
}

SCSIWriteBuffer::~SCSIWriteBuffer() = default;

// The values are masked into CDB bytes 3-5 and 6-8 even when they are too large, so m_pieceFits is
// what stops a truncated CDB from going out: a length of 0x1000000 would be encoded as 0. A null
// pointer with length zero makes a command without a data phase, as an activation needs.
bool SCSIWriteBuffer::setIOBuffer(unsigned char* data, unsigned int const& length, unsigned int offset)
{
    m_pieceFits = offset <= kMax24 && length <= kMax24;
    ConvertValueToBigEndianByteArray(m_cdb + 3, 3, offset & kMax24);
    ConvertValueToBigEndianByteArray(m_cdb + 6, 3, length & kMax24);
    m_request.data = data;
    m_request.dataLength = length;
    m_request.transferType = (data != nullptr || length != 0) ? TRANSFER_TO_DEVICE : TRANSFER_NONE;
    return m_pieceFits;
}

// Success needs both a completed transport call and SCSI status 0; a command that was carried but
// answered with a check condition returns false.
bool SCSIWriteBuffer::sendCommand(SCSIDevice& device)
{
    if (!m_pieceFits)
        return false;
    m_request.cdb = m_cdb;
    m_request.cdbLength = sizeof m_cdb;
    return device.sendSCSICommand(*this) && m_request.scsiStatus == 0;
}

// --- ATA DOWNLOAD MICROCODE --------------------------------------------------

SCSIATADownloadMicrocode::SCSIATADownloadMicrocode(unsigned char mode, unsigned char* data,
                                                   unsigned int const& length)
    : m_pieceFits(false)
{
    std::memset(m_cdb, 0, sizeof m_cdb);
    m_cdb[0] = 0x85;
    m_cdb[1] = 0x0A;
    m_cdb[2] = 0x06;
    m_cdb[4] = mode;
    m_cdb[14] = 0x92;
    setIOBuffer(data, length, 0);
}

SCSIATADownloadMicrocode::~SCSIATADownloadMicrocode() = default;

// The block count is split over CDB bytes 6 (low) and 8 (high), the block offset over bytes 10 and
// 12. A count of 300, 0x012C, puts 0x2C in byte 6 and 0x01 in byte 8. Lengths or offsets that are
// not whole blocks would be rounded down by the division, so they clear m_pieceFits instead.
bool SCSIATADownloadMicrocode::setIOBuffer(unsigned char* data, unsigned int const& length, unsigned int offset)
{
    const unsigned int blocks = length / BLOCK_SIZE;
    const unsigned int offsetBlocks = offset / BLOCK_SIZE;
    m_pieceFits = length % BLOCK_SIZE == 0 && offset % BLOCK_SIZE == 0 && blocks <= 0xFFFF && offsetBlocks <= 0xFFFF;
    m_cdb[6] = static_cast<unsigned char>(blocks & 0xFF);
    m_cdb[8] = static_cast<unsigned char>((blocks >> 8) & 0xFF);
    m_cdb[10] = static_cast<unsigned char>(offsetBlocks & 0xFF);
    m_cdb[12] = static_cast<unsigned char>((offsetBlocks >> 8) & 0xFF);
    m_request.data = data;
    m_request.dataLength = length;
    // A command without data (the activation) goes as non-data with no
    // transfer length: the kernel's ATA translation fails a PIO data-out
    // command that carries nothing before it reaches the drive.
    const bool carries = data != nullptr || length != 0;
    // The protocol number sits one bit up in byte 1: 5, PIO data-out, becomes 0x0A and 3,
    // non-data, becomes 0x06. Both bytes are set again on each call because one object can be
    // given data at one time and none at another.
    m_cdb[1] = carries ? 0x0A : 0x06;
    m_cdb[2] = carries ? 0x06 : 0x00;
    m_request.transferType = carries ? TRANSFER_TO_DEVICE : TRANSFER_NONE;
    return m_pieceFits;
}

bool SCSIATADownloadMicrocode::sendCommand(SCSIDevice& device)
{
    if (!m_pieceFits)
        return false;
    m_request.cdb = m_cdb;
    m_request.cdbLength = sizeof m_cdb;
    return device.sendSCSICommand(*this) && m_request.scsiStatus == 0;
}

// --- Drives ------------------------------------------------------------------

FlashPhysicalDriveFirmware::FlashPhysicalDriveFirmware(EnFlashType const& type, unsigned char* image,
                                                       unsigned int const& imageSize, unsigned int const& chunkSize,
                                                       unsigned char bufferId)
    : SCSIWriteBuffer(static_cast<unsigned char>(type & 0xFF), image, imageSize, bufferId), m_type(type),
      m_image(image), m_imageSize(imageSize), m_chunkSize(chunkSize)
{
}

FlashPhysicalDriveFirmware::~FlashPhysicalDriveFirmware() = default;

// The single-command modes send what the constructor put in the CDB; the offset modes rebuild it
// for each piece. The base sendCommand is called by its qualified name because a plain call would
// enter this method again. Modes not listed fail without sending.
bool FlashPhysicalDriveFirmware::sendCommand(SCSIDevice& device)
{
    switch (m_type) {
    case FLASH_DOWNLOAD_ACTIVATE:
    case FLASH_DOWNLOAD_SAVE_ACTIVATE:
    case FLASH_ACTIVATE_DEFERRED:
        return SendPastUnitAttention(m_request, [&]() { return SCSIWriteBuffer::sendCommand(device); });
    case FLASH_VENDOR_SPECIFIC:
    case FLASH_OFFSETS_ACTIVATE:
    case FLASH_OFFSETS_SAVE_ACTIVATE:
    case FLASH_OFFSETS_SAVE_DEFER:
        break;
    default:
        return false;
    }
    const FirmwareChunks chunks(m_imageSize, m_chunkSize);
    // The largest offset and length are checked before the first piece goes out, so an image that
    // cannot be addressed fails with the drive untouched rather than halfway through.
    if (!Fits24(chunks) || (m_image == nullptr && !chunks.Empty()))
        return false;
    if (chunks.Empty())
        return true;
    // Taken once before the loop and put back before each piece, so that every send starts with
    // the caller's sense area and not with what the previous send left in the request.
    const RunSenseArea sense(m_request);
    FirmwarePiece piece = chunks.First();
    do {
        setIOBuffer(m_image + piece.offset, piece.length, piece.offset);
        sense.Restore(m_request);
        // Lives until the end of the loop body, so it covers the send together with its repeats
        // and is gone before Next moves to the following piece.
        const SendGate::Piece told(chunks.Last(piece));
        if (!SendPastUnitAttention(m_request, [&]() { return SCSIWriteBuffer::sendCommand(device); }))
            return false;
    } while (chunks.Next(piece));
    return true;
}

FlashATAPhysicalDriveFirmware::FlashATAPhysicalDriveFirmware(EnFlashType const& type, unsigned char* image,
                                                             unsigned int const& imageSize,
                                                             unsigned int const& chunkSize)
    : SCSIATADownloadMicrocode(static_cast<unsigned char>(type & 0xFF), image, imageSize), m_type(type),
      m_image(image), m_imageSize(imageSize), m_chunkSize(chunkSize)
{
}

FlashATAPhysicalDriveFirmware::FlashATAPhysicalDriveFirmware(unsigned char* image, unsigned int const& imageSize,
                                                             unsigned int const& chunkSize)
    : SCSIATADownloadMicrocode(FLASH_OFFSETS_SAVE, image, imageSize), m_type(FLASH_OFFSETS_SAVE), m_image(image),
      m_imageSize(imageSize), m_chunkSize(chunkSize)
{
}

FlashATAPhysicalDriveFirmware::~FlashATAPhysicalDriveFirmware() = default;

bool FlashATAPhysicalDriveFirmware::sendCommand(SCSIDevice& device)
{
    switch (m_type) {
    case FLASH_SAVE:
    case FLASH_ACTIVATE_DEFERRED:
        return SendPastUnitAttention(m_request, [&]() { return SCSIATADownloadMicrocode::sendCommand(device); });
    case FLASH_OFFSETS_SAVE:
    case FLASH_OFFSETS_SAVE_DEFER:
        break;
    default:
        return false;
    }
    const FirmwareChunks chunks(m_imageSize, m_chunkSize);
    // The 24-bit test of the WRITE BUFFER classes does not apply here; the limits are the 16-bit
    // block fields tested below.
    if (!chunks.Valid() || (m_image == nullptr && !chunks.Empty()))
        return false;
    if (chunks.Empty())
        return true;
    // Every piece must be whole blocks within the 16-bit block fields
    // before anything is sent: the longest piece, the remainder and the
    // offsets (multiples of the chunk) are checked.
    const unsigned int block = BLOCK_SIZE;
    const bool wholeBlocks = chunks.LongestPiece() % block == 0 && chunks.Remainder() % block == 0;
    if (!wholeBlocks || chunks.LongestPiece() / block > 0xFFFF || chunks.LastOffset() / block > 0xFFFF)
        return false;
    const RunSenseArea sense(m_request);
    FirmwarePiece piece = chunks.First();
    do {
        setIOBuffer(m_image + piece.offset, piece.length, piece.offset);
        sense.Restore(m_request);
        const SendGate::Piece told(chunks.Last(piece));
        if (!SendPastUnitAttention(m_request, [&]() { return SCSIATADownloadMicrocode::sendCommand(device); }))
            return false;
    } while (chunks.Next(piece));
    return true;
}

// --- Enclosure processors ----------------------------------------------------

Common::Synchronization::ProcessMutex FlashSESFirmware::flashMutex;

FlashSESFirmware::FlashSESFirmware(EnFlashType const& type, unsigned char* image, unsigned int const& imageSize,
                                   unsigned int const& chunkSize, unsigned char const& bufferId)
    : SCSIWriteBuffer(static_cast<unsigned char>(type & 0xFF), image, imageSize, bufferId), m_type(type),
      m_image(image), m_imageSize(imageSize), m_chunkSize(chunkSize), m_additionalStatus(0), m_senseArea(nullptr),
      m_senseCapacity(0)
{
    std::memset(m_ownSense, 0, sizeof m_ownSense);
}

FlashSESFirmware::~FlashSESFirmware() = default;

void FlashSESFirmware::lock()
{
    flashMutex.Lock();
}

void FlashSESFirmware::unlock()
{
    flashMutex.Unlock();
}

bool FlashSESFirmware::sendCommand(SCSIDevice& device)
{
    switch (m_type) {
    case FLASH_DOWNLOAD_SAVE_ACTIVATE:
    case FLASH_ACTIVATE_DEFERRED:
        // Tested before the retry loop, which would otherwise take the refusal of an unsent
        // command for a device reply and judge it by whatever status the request still holds.
        if (!m_pieceFits)
            return false;
        return trySendCommand(device);
    case FLASH_VENDOR_SPECIFIC:
    case FLASH_OFFSETS_SAVE_ACTIVATE:
    case FLASH_OFFSETS_SAVE_DEFER:
        return sendChunks(device);
    case FLASH_SRECORD_SAVE_ACTIVATE:
    case FLASH_SRECORD_SAVE_DEFER:
        return sendRecordGroups(device);
    default:
        return false;
    }
}

bool FlashSESFirmware::sendChunks(SCSIDevice& device)
{
    const FirmwareChunks chunks(m_imageSize, m_chunkSize);
    if (!Fits24(chunks) || (m_image == nullptr && !chunks.Empty()))
        return false;
    if (chunks.Empty())
        return true;
    FirmwarePiece piece = chunks.First();
    do {
        setIOBuffer(m_image + piece.offset, piece.length, piece.offset);
        lock();
        // The inner function ends the gate's piece before the mutex is released. The mutex is held
        // for one piece at a time and not during the pause, so another holder can get in between
        // two pieces.
        const bool sent = [&]() {
            const SendGate::Piece told(chunks.Last(piece));
            return trySendCommand(device);
        }();
        unlock();
        // Only a full chunk is followed by the pause; a shorter remainder is not. With 10 bytes in
        // chunks of 4, the pause follows the first two pieces.
        if (piece.length == m_chunkSize)
            Pause(PAUSE_MILLISECONDS);
        // A piece the transport did not carry ends the download, failed.
        if (!sent)
            return false;
    } while (chunks.Next(piece));
    return true;
}

// Checks the whole text and cuts it into groups that start and end at record boundaries. Offsets
// count from the start of the image, including skipped leading line ends. On false, groups may
// hold a partial result and must not be used.
bool FlashSESFirmware::SRecordGroups(unsigned char const* image, unsigned int size, std::vector<FirmwarePiece>& groups)
{
    groups.clear();
    if (image == nullptr)
        return size == 0;
    unsigned int at = 0;
    for (int i = 0; i < 2 && at < size && IsLineEnd(image[at]); ++i)
        ++at;
    if (at == size)
        return true;
    FirmwarePiece group{at, 0};
    while (at < size) {
        // The limit is tested between records, so a group is closed only after passing it and may
        // exceed it by as much as one record with its line end. No record is ever split.
        if (group.length > SRECORD_GROUP_LIMIT) {
            groups.push_back(group);
            group = FirmwarePiece{at, 0};
        }
        if (image[at] != 'S') {
            // Only line ends may follow the last record; they end the image.
            for (unsigned int rest = at; rest < size; ++rest)
                if (!IsLineEnd(image[rest]))
                    return false;
            break;
        }
        // "S", the type digit, two digits of byte count c, 2c hex digits.
        if (size - at < 4 || !std::isdigit(image[at + 1]) || !std::isxdigit(image[at + 2])
            || !std::isxdigit(image[at + 3]))
            return false;
        const std::string countText(reinterpret_cast<char const*>(image + at + 2), 2);
        const unsigned int count = Conversion::hexStringToByte(countText);
        // The count covers the bytes after itself, two digits each: "S113" has count 0x13, 19, so
        // the record takes 4 + 38 = 42 characters.
        const unsigned int recordLength = 4u + 2u * count;
        if (recordLength > size - at)
            return false;
        for (unsigned int i = 4; i < recordLength; ++i)
            if (!std::isxdigit(image[at + i]))
                return false;
        at += recordLength;
        group.length += recordLength;
        for (int i = 0; i < 2 && at < size && IsLineEnd(image[at]); ++i) {
            ++at;
            ++group.length;
        }
    }
    // Empty when the image ended right after a group was closed, or when it holds nothing but line
    // ends.
    if (group.length != 0)
        groups.push_back(group);
    for (const FirmwarePiece& piece : groups)
        if (piece.offset > kMax24)
            return false;
    return true;
}

// Parsing finishes before the first send, so a malformed record near the end stops the download
// before it starts. Each group's buffer offset is its position in the text, not the load address
// inside its records.
bool FlashSESFirmware::sendRecordGroups(SCSIDevice& device)
{
    std::vector<FirmwarePiece> groups;
    if (!SRecordGroups(m_image, m_imageSize, groups))
        return false;
    for (const FirmwarePiece& group : groups) {
        setIOBuffer(m_image + group.offset, group.length, group.offset);
        if (!trySendCommand(device))
            return false;
    }
    return true;
}

bool FlashSESFirmware::trySendCommand(SCSIDevice& device)
{
    // The run's sense area (the command's own outside a run), cleared
    // before every send of the retry rule.
    if (m_request.sense == nullptr) {
        m_senseArea = m_ownSense;
        m_senseCapacity = sizeof m_ownSense;
    } else if (m_request.sense != m_senseArea) {
        // A new area brings its own capacity. When the area is unchanged the remembered capacity
        // is kept, because senseLength may by now hold the shorter count stored by an earlier
        // send.
        m_senseArea = m_request.sense;
        m_senseCapacity = m_request.senseLength;
    }
    unsigned char unitAttentions = 0;
    std::uint32_t queueFull = 0;
    for (;;) {
        std::memset(m_senseArea, 0, m_senseCapacity);
        m_request.sense = m_senseArea;
        m_request.senseLength = m_senseCapacity;
        if (SCSIWriteBuffer::sendCommand(device))
            return true;
        std::uint32_t stored = m_request.senseLength;
        if (stored > m_senseCapacity)
            stored = m_senseCapacity;
        const Core::SysMod::SenseData decoded = Core::SysMod::DecodeSense(m_senseArea, stored);
        const unsigned char key = decoded.decoded ? decoded.senseKey : 0;
        // Unit attentions are repeated at once, while a full queue (status 0x28) gets a pause
        // first. Any other failure, or any operating system error, ends the loop and keeps the
        // sense information.
        if (m_request.osError == 0 && key == 0x06) {
            ++unitAttentions;
            Common::DebugLogger::LogCommand("Unit Attention %d Retrying Command\n", unitAttentions);
        } else if (m_request.osError == 0 && m_request.scsiStatus == 0x28) {
            ++queueFull;
            Common::DebugLogger::LogCommand("Queue Full %d Retrying Command\n", queueFull);
            Pause(PAUSE_MILLISECONDS);
        } else {
            m_additionalStatus = SenseInformation(m_senseArea, stored);
            return false;
        }
        // Each cause has its own count, and the test comes after counting: with a limit of 3,
        // three repeats are allowed and the fourth such reply fails.
        if (unitAttentions > MAX_UNIT_ATTENTIONS || queueFull > MAX_QUEUE_FULL) {
            m_additionalStatus = SenseInformation(m_senseArea, stored);
            return false;
        }
    }
}
