// The disk's page, capacity and sanitize answers and its firmware download.
#include "simscsidisk.h"

#include "simbytes.h"
#include "simstate.h"

#include <algorithm>

namespace Sim {

namespace {

// Stores the low count bytes of value with the most significant first. The vector must already
// reach offset + count, since nothing here grows it, and higher bytes of value are dropped.
// PutBig(d, 5, 3, 4096) writes 00h 10h 00h to bytes 5 to 7.
void PutBig(std::vector<std::uint8_t>& out, std::size_t offset, std::size_t count, std::uint64_t value)
{
    for (std::size_t i = 0; i < count; ++i)
        out[offset + count - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One log parameter: code, control byte 03h, length, value.
std::vector<std::uint8_t> LogParameter(std::uint16_t code, const std::vector<std::uint8_t>& value)
{
    // The length has a single byte, so a value may hold at most 255 bytes. LogSense steps from one
    // parameter to the next by this byte, and a wrong length would make it read value bytes as a
    // header.
    std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF), 0x03,
                                   static_cast<std::uint8_t>(value.size())};
    p.insert(p.end(), value.begin(), value.end());
    return p;
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const std::vector<std::uint8_t>& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

// The Sim:: prefix is needed: inside the class the plain name finds this member, which hides the
// namespace function of the same name.
std::vector<std::uint8_t> ScsiDisk::FirmwareImage(const std::string& revision, std::uint32_t length)
{
    return Sim::FirmwareImage(ImageKind::DISK, revision, length);
}

// Both constructors call this. Log pages are stored as bare parameters, because LogSense puts the
// 4-byte page header in front. Mode pages are stored whole, with page code and length in bytes 0
// and 1, because ModeSense10 copies them out as they are.
void ScsiDisk::DefaultPages()
{
    // Temperature (0Dh), background scan (15h), informational exceptions
    // (2Fh); solid state media (11h) and a vendor wear page (36h).
    m_logPages[0x0D] = Concat({LogParameter(0x0000, {0x00, 0x22}), LogParameter(0x0001, {0x00, 0x41})});
    m_logPages[0x15] = LogParameter(0x0000, {0x00, 0x01, 0x02, 0x03, 0x00, 0x04, 0x00, 0x07, 0x00, 0x10, 0x00, 0x09});
    m_logPages[0x2F] = Concat({LogParameter(0x0000, {0x00, 0x00, 0x25, 0x00}), LogParameter(0x0004, {0x11, 0x22})});
    m_logPages[0x11] = LogParameter(0x0001, {0x00, 0x00, 0x00, 0x05});
    // This page is 256 raw bytes, byte i holding i, and not a list of parameters. LogSense
    // therefore has a branch of its own for 36h; its parameter walk would take byte 3 as a length.
    std::vector<std::uint8_t> wear(256, 0);
    for (std::size_t i = 0; i < wear.size(); ++i)
        wear[i] = static_cast<std::uint8_t>(i);
    m_logPages[0x36] = wear;
    // Read-write error recovery (01h), caching (08h), control (0Ah).
    std::vector<std::uint8_t> recovery(12, 0);
    recovery[0] = 0x01;
    // The page length leaves out the page code and length bytes themselves: 10 for a 12-byte page,
    // and likewise 18 for the 20-byte caching page.
    recovery[1] = 10;
    recovery[2] = 0xC0;
    std::vector<std::uint8_t> caching(20, 0);
    caching[0] = 0x08;
    caching[1] = 18;
    // Bit 2 of byte 2 is WCE: the write cache is reported as enabled.
    caching[2] = 0x04;
    std::vector<std::uint8_t> control(12, 0);
    control[0] = 0x0A;
    control[1] = 10;
    m_modePages[0x01] = recovery;
    m_modePages[0x08] = caching;
    m_modePages[0x0A] = control;
}

// Execute calls this before its own switch. True means that the opcode belongs here and reply is
// final, even if it is a check condition; false leaves the command to Execute. With libata set and
// device type 00h, Execute has already refused 4Dh, 48h, 3Bh and 3Ch, so those handlers are
// reached only on other set-ups.
bool ScsiDisk::PagesAndFirmware(const ScsiCommand& command, ScsiReply& reply)
{
    // The handlers rely on this check: ReadCapacity reads cdb[0] before it looks at the size.
    if (command.cdb.empty())
        return false;
    switch (command.cdb[0]) {
    case 0x4D:
        reply = LogSense(command);
        return true;
    case 0x5A:
        reply = ModeSense10(command);
        return true;
    case 0x25:
    case 0x9E:
        reply = ReadCapacity(command);
        return true;
    case 0x28:
    case 0x2A:
        reply = ReadWrite10(command);
        return true;
    case 0xA3:
        reply = ReportOpCodes(command);
        return true;
    case 0x48:
        reply = ScsiSanitize(command);
        return true;
    case 0x3B:
        reply = WriteBuffer(command);
        return true;
    case 0x3C:
        reply = ReadBuffer(command);
        return true;
    default:
        return false;
    }
}

ScsiReply ScsiDisk::LogSense(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.size() < 10)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    // The upper two bits, the page control, are masked off, so every kind of value asked for gets
    // the same stored parameters.
    const std::uint8_t page = cdb[2] & 0x3F;
    const std::uint16_t pointer = static_cast<std::uint16_t>(BigEndian(cdb, 5, 2));
    const std::uint32_t allocation = static_cast<std::uint32_t>(BigEndian(cdb, 7, 2));
    std::vector<std::uint8_t> body;
    // The list of supported pages is built from m_logPages, so a page added there is reported with
    // no change here. Page 00h itself is not in the map and is put in front.
    if (page == 0x00) {
        body.push_back(0x00);
        for (const auto& kept : m_logPages)
            body.push_back(kept.first);
    } else {
        auto it = m_logPages.find(page);
        if (it == m_logPages.end() || cdb[3] != 0)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        // Parameters from the parameter pointer on (vendor page 36h is raw).
        const std::vector<std::uint8_t>& params = it->second;
        if (page == 0x36) {
            body = params;
        } else {
            // Each step is the 4-byte header plus the length in byte 3. Page 0Dh holds two
            // parameters of 6 bytes, so at runs 0, 6, 12 and stops. With a pointer of 1 the first
            // (code 0) is left out and only the 6 bytes of code 1 are returned.
            for (std::size_t at = 0; at + 4 <= params.size(); at += 4u + params[at + 3]) {
                // The end is held to the size of the page, so a last parameter whose length byte
                // claims too much is cut short instead of being copied from beyond the vector.
                const std::size_t end = std::min(params.size(), at + 4u + params[at + 3]);
                if (static_cast<std::uint16_t>(BigEndian(params, at, 2)) >= pointer)
                    body.insert(body.end(), params.begin() + static_cast<long>(at), params.begin() + static_cast<long>(end));
            }
        }
    }
    // The length counts the body without these 4 bytes and needs both of its bytes: the 256 bytes
    // of page 36h give 01h 00h.
    std::vector<std::uint8_t> data = {page, 0x00, static_cast<std::uint8_t>(body.size() >> 8),
                                      static_cast<std::uint8_t>(body.size() & 0xFF)};
    data.insert(data.end(), body.begin(), body.end());
    // The header was filled in before this limit is applied, so a caller with a short buffer still
    // learns the full length and can ask again.
    reply.Answer(data, std::min(allocation, command.dataInLength));
    return reply;
}

ScsiReply ScsiDisk::ModeSense10(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.size() < 10)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    const bool noBlockDescriptors = (cdb[1] & 0x08) != 0;
    const std::uint8_t page = cdb[2] & 0x3F;
    // Only 1 (changeable values) is treated differently below; current, default and saved values
    // are all the stored bytes.
    const std::uint8_t control = cdb[2] >> 6;
    // No subpages are stored, so FFh (all subpages) gives the same answer as 00h.
    if (cdb[3] != 0x00 && cdb[3] != 0xFF)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    std::vector<std::uint8_t> data(8, 0);
    if (!noBlockDescriptors) {
        std::vector<std::uint8_t> descriptor(8, 0);
        // The block count has 32 bits here. Without the limit PutBig would keep only the low half,
        // and a disk of exactly 2^32 blocks would report 0.
        PutBig(descriptor, 0, 4, std::min<std::uint64_t>(m_identity.blocks, 0xFFFFFFFFu));
        PutBig(descriptor, 5, 3, m_identity.blockSize);
        data.insert(data.end(), descriptor.begin(), descriptor.end());
        // Low byte of the block descriptor length in the mode header; it stays 0 when the caller
        // asked for no descriptors.
        data[7] = 8;
    }
    // Rigid disk geometry (04h), kept by a disk whose rotation rate is
    // known: the rate at bytes 20-21.
    if (m_identity.rotationRate != 0) {
        // Rebuilt at each MODE SENSE from the identity, and before the search below, so that even
        // the first request for 04h finds it. A rate of 7200 is stored as 1Ch 20h.
        std::vector<std::uint8_t> geometry(24, 0);
        geometry[0] = 0x04;
        geometry[1] = 22;
        geometry[20] = static_cast<std::uint8_t>(m_identity.rotationRate >> 8);
        geometry[21] = static_cast<std::uint8_t>(m_identity.rotationRate & 0xFF);
        m_modePages[0x04] = geometry;
    }
    bool found = false;
    // Page 3Fh asks for all pages, so nothing is skipped; any other code matches at most one
    // entry.
    for (const auto& kept : m_modePages) {
        if (page != 0x3F && kept.first != page)
            continue;
        found = true;
        // A copy, because clearing the bytes for the changeable values must not touch the stored
        // page. Bytes 0 and 1 are kept so that the caller can still tell the page and its length.
        std::vector<std::uint8_t> bytes = kept.second;
        if (control == 1) // changeable values: none
            std::fill(bytes.begin() + 2, bytes.end(), 0);
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    if (!found)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    // Set last, when the size is known, and without its own two bytes: page 0Ah with no descriptor
    // is 8 + 12 = 20 bytes, so the field holds 18.
    PutBig(data, 0, 2, data.size() - 2);
    const std::uint32_t allocation = static_cast<std::uint32_t>(BigEndian(cdb, 7, 2));
    reply.Answer(data, std::min(allocation, command.dataInLength));
    return reply;
}

ScsiReply ScsiDisk::ReadCapacity(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    // Capacity is reported as the address of the last block, not as a count. The test for 0 keeps
    // an empty disk from wrapping round to the largest 64-bit value.
    const std::uint64_t last = m_identity.blocks ? m_identity.blocks - 1 : 0;
    if (cdb[0] == 0x25) {
        if (cdb.size() < 10)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        std::vector<std::uint8_t> data(8, 0);
        // FFFFFFFFh is the standard's sign that the disk is too large for this form and that READ
        // CAPACITY(16) must be used.
        PutBig(data, 0, 4, std::min<std::uint64_t>(last, 0xFFFFFFFFu));
        PutBig(data, 4, 4, m_identity.blockSize);
        reply.Answer(data, command.dataInLength);
        return reply;
    }
    // 9Eh is shared by several service actions; only 10h, READ CAPACITY(16), is answered.
    if (cdb.size() < 16 || (cdb[1] & 0x1F) != 0x10)
        return ScsiReply::CheckConditionReply(0x05, 0x20, 0x00);
    std::vector<std::uint8_t> data(32, 0);
    PutBig(data, 0, 8, last);
    PutBig(data, 8, 4, m_identity.blockSize);
    const std::uint32_t allocation = static_cast<std::uint32_t>(BigEndian(cdb, 10, 4));
    reply.Answer(data, std::min(allocation, command.dataInLength));
    return reply;
}

// The 10-byte form of ReadWrite16. Both work on m_blocks, so data written with one form is read
// back with the other.
ScsiReply ScsiDisk::ReadWrite10(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.size() < 10)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    const std::uint64_t lba = BigEndian(cdb, 2, 4);
    const std::uint64_t blocks = BigEndian(cdb, 7, 2);
    const std::uint32_t size = m_identity.blockSize;
    // Checked before any block is touched, so a refused write changes nothing. The sum cannot
    // overflow, with a 32-bit address and a 16-bit count in 64 bits. On a disk of 100 blocks,
    // address 99 with count 1 passes and address 100 with count 1 fails.
    if (lba + blocks > m_identity.blocks)
        return ScsiReply::CheckConditionReply(0x05, 0x21, 0x00);
    if (cdb[0] == 0x28) {
        std::vector<std::uint8_t> data;
        // Block gives zeros for an address that was never written, so a read needs no earlier
        // write.
        for (std::uint64_t i = 0; i < blocks; ++i) {
            std::vector<std::uint8_t> block = Block(lba + i);
            data.insert(data.end(), block.begin(), block.end());
        }
        reply.Answer(data, command.dataInLength);
        return reply;
    }
    for (std::uint64_t i = 0; i < blocks; ++i) {
        std::vector<std::uint8_t> block(size, 0);
        const std::size_t offset = static_cast<std::size_t>(i * size);
        // Data shorter than the transfer leaves the rest zero: with 512-byte blocks, a count of 2
        // and 600 bytes, the second block gets 88 bytes and then zeros.
        for (std::size_t b = 0; b < size && offset + b < command.dataOut.size(); ++b)
            block[b] = command.dataOut[offset + b];
        m_blocks[lba + i] = block;
    }
    return reply;
}

ScsiReply ScsiDisk::ReportOpCodes(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.size() < 12 || (cdb[1] & 0x1F) != 0x0C)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    // Operation code, service action (or -1), CDB length.
    struct Op { std::uint8_t code; int action; std::uint8_t length; };
    // This table is separate from the switches that dispatch commands. A command added there is
    // not reported until it has an entry here too.
    static const Op ops[] = {{0x00, -1, 6},  {0x03, -1, 6},  {0x12, -1, 6},  {0x25, -1, 10}, {0x28, -1, 10},
                             {0x2A, -1, 10}, {0x3B, -1, 10}, {0x48, 0x01, 10}, {0x48, 0x02, 10}, {0x48, 0x03, 10},
                             {0x48, 0x1F, 10}, {0x4D, -1, 10}, {0x5A, -1, 10}, {0x88, -1, 16}, {0x8A, -1, 16},
                             {0x9E, 0x10, 16}, {0xA3, 0x0C, 12}};
    const std::uint8_t options = cdb[2] & 0x07;
    const std::uint32_t allocation = static_cast<std::uint32_t>(BigEndian(cdb, 6, 4));
    std::vector<std::uint8_t> data;
    // All commands: an 8-byte descriptor for each entry. Bit 0 of byte 5 says that the service
    // action in bytes 2 and 3 is valid. The 17 entries make 136 bytes, so the length in front is
    // 88h.
    if (options == 0) {
        data.assign(4, 0);
        for (const Op& op : ops) {
            std::vector<std::uint8_t> d(8, 0);
            d[0] = op.code;
            if (op.action >= 0) {
                PutBig(d, 2, 2, static_cast<std::uint64_t>(op.action));
                d[5] = 0x01;
            }
            PutBig(d, 6, 2, op.length);
            data.insert(data.end(), d.begin(), d.end());
        }
        PutBig(data, 0, 4, data.size() - 4);
    } else if (options == 1 || options == 2) {
        // Option 1 asks by opcode alone and matches only entries without a service action; option
        // 2 must match the action too, and -1 never equals a CDB byte. For 48h, option 1 is
        // refused below, while option 2 with action 02h finds the 10-byte entry.
        const Op* found = nullptr;
        for (const Op& op : ops)
            if (op.code == cdb[3] && (options == 1 ? op.action < 0 : op.action == cdb[5]))
                found = &op;
        if (options == 1)
            for (const Op& op : ops)
                if (op.code == cdb[3] && op.action >= 0)
                    return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        data.assign(4, 0);
        // Support value 3 means supported as the standard says, 1 not supported. An unknown opcode
        // is thus a good answer of 4 bytes, not an error.
        data[1] = found ? 0x03 : 0x01;
        if (found) {
            data[3] = found->length;
            // The usage map has one byte for each CDB byte: the opcode first, then FFh throughout.
            std::vector<std::uint8_t> usage(found->length, 0xFF);
            usage[0] = found->code;
            data.insert(data.end(), usage.begin(), usage.end());
        }
    } else {
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    }
    reply.Answer(data, std::min(allocation, command.dataInLength));
    return reply;
}

// Works on the same m_sanitize as the ATA route in SanitizeDevice, so an operation started by one
// route is seen as running by the other.
ScsiReply ScsiDisk::ScsiSanitize(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.size() < 10)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    const std::uint8_t action = cdb[1] & 0x1F;
    const std::uint32_t listLength = static_cast<std::uint32_t>(BigEndian(cdb, 7, 2));
    Sanitize& state = m_sanitize;
    // Leaving failure mode is valid only after a failed sanitize; it clears the failure and starts
    // nothing.
    if (action == 0x1F) {
        if (!state.failed)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        state.failed = false;
        return reply;
    }
    const char* kind = nullptr;
    bool supported = false;
    switch (action) {
    case 0x01:
        // The tests below run in order: the length and size tests come first so that bytes 2 and 3
        // exist when they are read. Those bytes give the pattern length, which must fit behind the
        // 4-byte header: a list of 8 bytes has room for a pattern of 4.
        kind = "overwrite";
        supported = state.overwrite;
        // The parameter list: at least the 4-byte header and a pattern.
        if (listLength < 8 || command.dataOut.size() != listLength || command.dataOut[3] == 0
            || 4u + BigEndian(command.dataOut, 2, 2) > listLength)
            return ScsiReply::CheckConditionReply(0x05, 0x26, 0x00);
        break;
    case 0x02:
        kind = "block";
        supported = state.blockErase;
        break;
    case 0x03:
        kind = "crypto";
        supported = state.cryptoScramble;
        break;
    default:
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    }
    // Block erase and crypto scramble take no parameter list, so any length given with them is
    // refused.
    if (!supported || (action != 0x01 && listLength != 0))
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    // A second start is answered NOT READY, sanitize in progress, before any state is changed, so
    // the running operation goes on undisturbed.
    if (state.inProgress)
        return ScsiReply::CheckConditionReply(0x02, 0x04, 0x1B);
    state.lastKind = kind;
    state.completedWithoutError = false;
    // Works for one command only. The start itself is not answered with an error; the failure is
    // left in state.failed for later commands to find.
    if (state.failNext) {
        state.failNext = false;
        state.failed = true;
        return reply;
    }
    state.failed = false;
    state.inProgress = true;
    state.progress = 0;
    // Must come after inProgress is set, because CompleteSanitize returns at once when nothing is
    // running. It is also what clears the stored blocks; until it runs, the old data can still be
    // read.
    if (state.completeAtOnce)
        CompleteSanitize();
    return reply;
}

ScsiReply ScsiDisk::WriteBuffer(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.size() < 10)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    const std::uint8_t mode = cdb[1] & 0x1F;
    const std::uint32_t offset = static_cast<std::uint32_t>(BigEndian(cdb, 3, 3));
    const std::uint32_t length = static_cast<std::uint32_t>(BigEndian(cdb, 6, 3));
    if (command.dataOut.size() != length)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    // Offsets of the modes with offsets lie on the drive's boundary.
    if (mode == 0x06 || mode == 0x07 || mode == 0x0D || mode == 0x0E) {
        // The boundary is a power of two given by its exponent, and FFh allows offset 0 only. With
        // a boundary of 9, offsets must be multiples of 512: 1024 passes, 1000 is refused.
        const bool aligned = m_identity.offsetBoundary == 0xFF
                                 ? offset == 0
                                 : m_identity.offsetBoundary >= 24 ||
                                       offset % (1u << m_identity.offsetBoundary) == 0;
        if (!aligned)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    }
    // Every refusal from the download, whether a wrong mode, a wrong offset or a bad image, ends
    // as the same sense, 5/26h/00h.
    if (!DownloadMicrocode(mode, offset, command.dataOut))
        return ScsiReply::CheckConditionReply(0x05, 0x26, 0x00);
    return reply;
}

// READ BUFFER mode 03h (descriptor): the offset boundary and a buffer
// capacity of 16 MiB - 1; other modes are not kept by a disk.
ScsiReply ScsiDisk::ReadBuffer(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.size() < 10 || (cdb[1] & 0x1F) != 0x03)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    const std::uint32_t allocation = static_cast<std::uint32_t>(BigEndian(cdb, 6, 3));
    // Byte 0 is the same boundary that WriteBuffer enforces, so a caller can read here how to
    // align its pieces.
    const std::vector<std::uint8_t> descriptor = {m_identity.offsetBoundary, 0xFF, 0xFF, 0xFF};
    reply.Answer(descriptor, std::min(allocation, command.dataInLength));
    return reply;
}

// A piece sent again for the same offset replaces the earlier one. An empty piece is dropped, so
// it cannot wipe out data already held at that offset.
void ScsiDisk::KeepPiece(std::uint32_t offset, const std::vector<std::uint8_t>& data)
{
    if (!data.empty())
        m_firmware.pieces[offset] = data;
}

// Whole: the pieces join without a gap from offset 0 and reach the length
// the header gives. Without the image's magic the length is unknown: the
// pieces are only kept.
std::vector<std::uint8_t> ScsiDisk::WholeImage() const
{
    // The pieces are joined only once they reach the length the header
    // gives: a large image comes in hundreds of pieces, and joining them all
    // after each one would copy the image that many times.
    std::size_t joined = 0;
    // Gathered across pieces, because the first one may be shorter than the header.
    std::vector<std::uint8_t> header;
    // Relies on the pieces being visited in order of offset. Pieces of 512 bytes at 0 and 512
    // bring joined to 1024; if the next one starts at 1536, there is a gap and the image is not
    // whole yet.
    for (const auto& piece : m_firmware.pieces) {
        if (piece.first != joined)
            return {};
        joined += piece.second.size();
        if (header.size() < kFirmwareImageHeader)
            header.insert(header.end(), piece.second.begin(),
                          piece.second.begin() +
                              std::min<std::size_t>(piece.second.size(), kFirmwareImageHeader - header.size()));
    }
    // An empty result means "not whole" to the callers, not an error. The total must equal the
    // length field exactly, so too many bytes do not count as whole either.
    if (header.size() < kFirmwareImageHeader || BigEndian(header, 16, 4) != joined)
        return {};
    std::vector<std::uint8_t> image;
    image.reserve(joined);
    for (const auto& piece : m_firmware.pieces)
        image.insert(image.end(), piece.second.begin(), piece.second.end());
    if (image.size() < kFirmwareImageHeader || image[0] != 'V' || image[1] != 'S' || image[2] != 'I' ||
        image[3] != 'M' || BigEndian(image, 16, 4) != image.size())
        return {};
    return image;
}

// The last step of every download mode: checks the image, then either takes over its revision or
// counts a refusal. Both ways drop the pieces and the saved image, so after a refusal the caller
// has to send everything again. On success Execute may answer the next command with the unit
// attention set here.
bool ScsiDisk::Activate(const std::vector<std::uint8_t>& image)
{
    StateChanged();
    const ImageCheck check = CheckFirmwareImage(image, m_identity.imageKind);
    if (!check.valid) {
        ++m_firmware.refusals;
        m_firmware.refusedBecause = check.reason;
        m_firmware.pieces.clear();
        m_firmware.saved.clear();
        m_firmware.deferred = false;
        return false;
    }
    m_identity.revision = check.revision;
    ++m_firmware.activations;
    // For mode 0Fh, image refers to m_firmware.saved itself, so it is empty once saved is cleared.
    // Anything that needs the image must come before these lines.
    m_firmware.pieces.clear();
    m_firmware.saved.clear();
    m_firmware.deferred = false;
    // New microcode is a unit attention for the next command; libata
    // reports none (an ATA drive has no unit attention to translate).
    m_unitAttention = !libata;
    return true;
}

// Modes of WRITE BUFFER (and the DOWNLOAD MICROCODE subcommands of the ATA
// route, whose 03h is the download with offsets and whose 07h, the whole
// image, arrives here as 05h): 05h whole image; 06h,
// 07h with offsets, activated once whole; 0Eh with offsets, saved for a
// later 0Fh; 0Fh activates what 0Eh saved.
bool ScsiDisk::DownloadMicrocode(std::uint8_t mode, std::uint32_t offset, const std::vector<std::uint8_t>& data)
{
    // The pieces of an image not yet whole count as a change only once it
    // is whole (saved or run) or dropped: a large image comes in hundreds
    // of pieces, and writing the state after each would copy all of them
    // every time.
    if (offset == 0 && !m_firmware.pieces.empty())
        StateChanged();
    // Recorded before the mode is judged, so a refused mode shows up here as well.
    m_firmware.lastMode = mode;
    switch (mode) {
    case 0x05:
        if (offset != 0)
            return false;
        // A whole image replaces any download in pieces that was under way.
        m_firmware.pieces.clear();
        return Activate(data);
    case 0x01: // vendor specific: enclosure processors take pieces as 07h
        if (m_identity.deviceType != 0x0D)
            return false;
        // fall through
    case 0x03:
    case 0x06:
    // Offset 0 begins a new download, so leftovers of an abandoned one cannot mix with it. A piece
    // that leaves the image incomplete succeeds; only the one that completes it can fail, with the
    // result of Activate.
    case 0x07: {
        if (offset == 0)
            m_firmware.pieces.clear();
        KeepPiece(offset, data);
        std::vector<std::uint8_t> image = WholeImage();
        // The piece that completes a bad image fails.
        return image.empty() || Activate(image);
    }
    case 0x0E: {
        if (offset == 0)
            m_firmware.pieces.clear();
        KeepPiece(offset, data);
        // The image is only stored here, not checked: an invalid one is accepted now and refused
        // by Activate at 0Fh. An image saved earlier stays in place until a new one is whole.
        std::vector<std::uint8_t> image = WholeImage();
        if (!image.empty()) {
            m_firmware.saved = image;
            m_firmware.deferred = true;
            StateChanged();
        }
        return true;
    }
    case 0x0F:
        // Takes no data and needs a saved image. Activate clears deferred whether it succeeds or
        // not, so a second 0Fh in a row fails.
        if (!data.empty() || !m_firmware.deferred)
            return false;
        return Activate(m_firmware.saved);
    default:
        return false;
    }
}

} // namespace Sim
