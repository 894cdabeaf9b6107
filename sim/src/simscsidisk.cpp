#include "simscsidisk.h"

#include "simdriveinfo.h"

#include "simbytes.h"
#include "simstate.h"

#include <algorithm>
#include <iterator>

namespace Sim {

namespace {

// ATA strings: two characters per word, the first in the high byte.
void PutAtaText(std::vector<std::uint8_t>& out, std::size_t word, std::size_t words, const std::string& text)
{
    for (std::size_t i = 0; i < words * 2; ++i) {
        std::uint8_t c = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
        out[word * 2 + (i ^ 1)] = c;
    }
}

// The SCSI commands libata takes for an ATA disk (libata-scsi.c, the same
// in 6.1 and 6.12): those ata_get_xlat_func translates and those
// ata_scsi_simulate answers itself. SECURITY PROTOCOL IN/OUT only for a
// drive with trusted computing, which no simulated drive reports. Every
// other opcode, WRITE BUFFER and READ BUFFER among them, is answered
// ILLEGAL REQUEST, invalid command operation code (5/20h/00h) and never
// reaches the drive.
bool LibataTakes(std::uint8_t opcode)
{
    static const std::uint8_t taken[] = {
        0x08, 0x28, 0x88, 0x0A, 0x2A, 0x8A,  // READ, WRITE (6, 10, 16)
        0x93,                                // WRITE SAME(16)
        0x35, 0x91,                          // SYNCHRONIZE CACHE (10, 16)
        0x2F, 0x8F,                          // VERIFY (10, 16)
        0xA1, 0x85,                          // ATA PASS-THROUGH (12, 16)
        0x7F,                                // variable-length CDB
        0x15, 0x55,                          // MODE SELECT (6, 10)
        0x95, 0x94,                          // ZBC IN, ZBC OUT
        0x1B,                                // START STOP UNIT
        0x12, 0x1A, 0x5A, 0x25, 0x9E, 0xA0,  // INQUIRY, MODE SENSE, READ CAPACITY (10, 16), REPORT LUNS
        0x03, 0x01, 0x0B, 0x2B, 0x00,        // REQUEST SENSE, REZERO, SEEK (6, 10), TEST UNIT READY
        0x1D, 0xA3,                          // SEND DIAGNOSTIC, MAINTENANCE IN
    };
    return std::find(std::begin(taken), std::end(taken), opcode) != std::end(taken);
}

} // namespace

ScsiDisk::ScsiDisk()
{
    DefaultPages();
}

ScsiDisk::ScsiDisk(const Identity& identity) : m_identity(identity)
{
    DefaultPages();
}

std::vector<std::uint8_t> ScsiDisk::Block(std::uint64_t lba) const
{
    auto it = m_blocks.find(lba);
    return it == m_blocks.end() ? std::vector<std::uint8_t>(m_identity.blockSize, 0) : it->second;
}

std::vector<std::uint8_t> ScsiDisk::AtaIdentify() const
{
    std::vector<std::uint8_t> identify(512, 0);
    PutAtaText(identify, 10, 10, m_identity.serial);
    PutAtaText(identify, 23, 4, m_identity.revision);
    // The drive's own model: "ATA" in front is what a SCSI-to-ATA layer
    // puts in the INQUIRY vendor field, never part of IDENTIFY.
    PutAtaText(identify, 27, 20, m_identity.product);
    // Words 100-103: user-addressable sectors (48-bit).
    for (unsigned int i = 0; i < 4; ++i) {
        std::uint16_t word = static_cast<std::uint16_t>(m_identity.blocks >> (16 * i));
        identify[200 + 2 * i] = static_cast<std::uint8_t>(word & 0xFF);
        identify[201 + 2 * i] = static_cast<std::uint8_t>(word >> 8);
    }
    // Words 108-111: the world wide name, most significant word first.
    for (unsigned int i = 0; i < 4; ++i) {
        std::uint16_t word = static_cast<std::uint16_t>(m_identity.worldWideName >> (48 - 16 * i));
        identify[216 + 2 * i] = static_cast<std::uint8_t>(word & 0xFF);
        identify[217 + 2 * i] = static_cast<std::uint8_t>(word >> 8);
    }
    if (m_identity.worldWideName)
        identify[169] = 0x41; // word 84: valid (bit 14), world wide name supported (bit 8)
    // Word 106: valid (bit 14); logical sector longer than 256 words (bit 12).
    if (m_identity.blockSize > 512)
        identify[213] = 0x50;
    // Word 217: nominal media rotation rate (1: non-rotating medium).
    // Words 234/235: DOWNLOAD MICROCODE minimum and maximum blocks.
    identify[468] = static_cast<std::uint8_t>(m_identity.downloadMinimumBlocks & 0xFF);
    identify[469] = static_cast<std::uint8_t>(m_identity.downloadMinimumBlocks >> 8);
    identify[470] = static_cast<std::uint8_t>(m_identity.downloadMaximumBlocks & 0xFF);
    identify[471] = static_cast<std::uint8_t>(m_identity.downloadMaximumBlocks >> 8);
    identify[434] = static_cast<std::uint8_t>(m_identity.rotationRate & 0xFF);
    identify[435] = static_cast<std::uint8_t>(m_identity.rotationRate >> 8);
    PutSanitizeWord(identify, m_sanitize);
    return identify;
}

std::vector<std::uint8_t> ScsiDisk::NaaDesignator(const std::string& hex)
{
    std::vector<std::uint8_t> body;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        body.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    std::vector<std::uint8_t> designator = {0x01, 0x03, 0x00, static_cast<std::uint8_t>(body.size())};
    designator.insert(designator.end(), body.begin(), body.end());
    return designator;
}

std::vector<std::uint8_t> ScsiDisk::Eui64Designator(const std::vector<std::uint8_t>& eui)
{
    std::vector<std::uint8_t> designator = {0x01, 0x02, 0x00, static_cast<std::uint8_t>(eui.size())};
    designator.insert(designator.end(), eui.begin(), eui.end());
    return designator;
}

std::vector<std::uint8_t> ScsiDisk::NameStringDesignator(const std::string& name)
{
    std::vector<std::uint8_t> body(name.begin(), name.end());
    body.push_back(0);
    while (body.size() % 4 != 0)
        body.push_back(0);
    std::vector<std::uint8_t> designator = {0x03, 0x08, 0x00, static_cast<std::uint8_t>(body.size())};
    designator.insert(designator.end(), body.begin(), body.end());
    return designator;
}

std::vector<std::uint8_t> ScsiDisk::T10Designator(const std::string& text)
{
    std::vector<std::uint8_t> designator = {0x02, 0x01, 0x00, static_cast<std::uint8_t>(text.size())};
    designator.insert(designator.end(), text.begin(), text.end());
    return designator;
}

ScsiReply ScsiDisk::Execute(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::uint8_t opcode = command.cdb.empty() ? 0xFF : command.cdb[0];
    const unsigned int count = ++m_opcodeCounts[opcode];
    const auto failed = [](const NthFault& fault) {
        if (fault.status != 0) {
            ScsiReply status;
            status.status = fault.status;
            return status;
        }
        if (fault.host == 0)
            return ScsiReply::CheckConditionReply(fault.key, fault.asc, fault.ascq);
        ScsiReply ended;
        ended.hostStatus = fault.host;
        ended.faulted = true;
        return ended;
    };
    for (const NthFault& fault : m_nthFaults)
        if (fault.opcode == opcode && (fault.nth == count || (fault.nth == 0 && (!fault.alternate || count % 2 == 1))))
            return failed(fault);
    for (std::pair<NthFault, unsigned int>& next : m_nextFaults)
        if (next.first.opcode == opcode && next.second != 0) {
            --next.second;
            return failed(next.first);
        }
    // A unit attention is reported to the next command but INQUIRY and
    // REQUEST SENSE.
    if (m_unitAttention && opcode != 0x12 && opcode != 0x03) {
        m_unitAttention = false;
        StateChanged();
        return ScsiReply::CheckConditionReply(0x06, 0x3F, 0x01);
    }
    if (libata && m_identity.deviceType == 0x00 && !LibataTakes(opcode))
        return ScsiReply::CheckConditionReply(0x05, 0x20, 0x00);
    if ((m_identity.deviceType == 0x0D || m_enclosure.expander) && EnclosureCommand(command, reply))
        return reply;
    if (DiskInfoCommand(*this, command, reply))
        return reply;
    if (PagesAndFirmware(command, reply))
        return reply;
    switch (opcode) {
    case 0x00: // TEST UNIT READY
        return reply;
    case 0x1B: // START STOP UNIT: a disk takes it (the model never stops)
        if (m_identity.deviceType == 0x00)
            return reply;
        break;
    case 0x03: { // REQUEST SENSE
        std::vector<std::uint8_t> sense(18, 0);
        sense[0] = 0x70;
        sense[7] = 10;
        reply.Answer(sense, command.dataInLength);
        return reply;
    }
    case 0x12:
        return Inquiry(command);
    case 0x88:
    case 0x8A:
        return ReadWrite16(command);
    case 0x85:
    case 0xA1:
        if (m_identity.sata)
            return AtaPassThrough(command);
        break;
    default:
        break;
    }
    return ScsiReply::CheckConditionReply(0x05, 0x20, 0x00);
}

std::vector<std::uint8_t> ScsiDisk::PageAsFound(std::uint8_t page)
{
    for (const NthFault& fault : m_nthFaults)
        if (fault.opcode == 0x12 && fault.nth == 0)
            return std::vector<std::uint8_t>();
    const auto read = [this](std::uint8_t code) {
        ScsiCommand command;
        command.cdb = {0x12, 0x01, code, 0xFF, 0xFF, 0x00};
        command.direction = ScsiCommand::IN;
        command.dataInLength = 0xFFFF;
        const ScsiReply reply = Inquiry(command);
        return reply.status == 0 && reply.dataIn.size() >= 4 && reply.dataIn[1] == code ? reply.dataIn
                                                                                       : std::vector<std::uint8_t>();
    };
    const std::vector<std::uint8_t> supported = read(0x00);
    if (supported.empty())
        return supported;
    const std::size_t listed = std::min<std::size_t>(supported[3], supported.size() - 4);
    if (std::find(supported.begin() + 4, supported.begin() + 4 + listed, page) == supported.begin() + 4 + listed)
        return std::vector<std::uint8_t>();
    std::vector<std::uint8_t> data = read(page);
    // The page as long as its heading says, as the kernel asks it again
    // for all of it.
    const std::size_t length = data.empty() ? 0 : 4u + ((data[2] << 8) | data[3]);
    if (data.size() > length)
        data.resize(length);
    return data;
}

ScsiReply ScsiDisk::Inquiry(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.size() < 6)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    std::vector<std::uint8_t> data;
    if (cdb[1] & 0x01) {
        if (cdb[2] == 0x00) {
            data = {m_identity.deviceType, 0x00, 0x00, 0x00, 0x00};
            if (m_identity.serialPage)
                data.push_back(0x80);
            if (!m_identity.designators.empty())
                data.push_back(0x83);
            data.push_back(0x86);
            if (m_identity.sata)
                data.push_back(0x89);
            if (m_identity.rotationRate != 0 && !m_identity.rotationInModePage)
                data.push_back(0xB1);
            if (!m_identity.vendorPageD0.empty())
                data.push_back(0xD0);
            data[3] = static_cast<std::uint8_t>(data.size() - 4);
        } else if (cdb[2] == 0x83 && !m_identity.designators.empty()) {
            data = {m_identity.deviceType, 0x83, 0x00, 0x00};
            for (const std::vector<std::uint8_t>& designator : m_identity.designators)
                data.insert(data.end(), designator.begin(), designator.end());
            const std::size_t length = data.size() - 4;
            data[2] = static_cast<std::uint8_t>(length >> 8);
            data[3] = static_cast<std::uint8_t>(length & 0xFF);
        } else if (cdb[2] == 0x80 && m_identity.serialPage) {
            data = SerialNumberPage(m_identity.deviceType, m_identity.serial);
        } else if (cdb[2] == 0x86) {
            data.assign(64, 0);
            data[0] = m_identity.deviceType;
            data[1] = 0x86;
            data[3] = 60;
            data[4] = m_identity.activateMicrocode;
        } else if (cdb[2] == 0x89 && m_identity.sata) {
            // ATA information: the IDENTIFY DEVICE data at byte 60.
            data.assign(572, 0);
            data[0] = m_identity.deviceType;
            data[1] = 0x89;
            data[2] = 0x02;
            data[3] = 0x38;
            data[56] = 0xEC;
            const std::vector<std::uint8_t> identify = AtaIdentify();
            std::copy(identify.begin(), identify.end(), data.begin() + 60);
        } else if (cdb[2] == 0xB1 && m_identity.rotationRate != 0 && !m_identity.rotationInModePage) {
            // Block device characteristics: the rotation rate at bytes 4-5.
            data.assign(64, 0);
            data[0] = m_identity.deviceType;
            data[1] = 0xB1;
            data[3] = 0x3C;
            data[4] = static_cast<std::uint8_t>(m_identity.rotationRate >> 8);
            data[5] = static_cast<std::uint8_t>(m_identity.rotationRate & 0xFF);
        } else if (cdb[2] == 0xD0 && !m_identity.vendorPageD0.empty()) {
            data = m_identity.vendorPageD0;
        } else {
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        }
    } else {
        data = StandardInquiryData(m_identity.deviceType, 0x06, m_identity.vendor, m_identity.product,
                                   m_identity.revision);
    }
    std::uint32_t allocation = static_cast<std::uint32_t>((cdb[3] << 8) | cdb[4]);
    reply.Answer(data, std::min(allocation, command.dataInLength));
    return reply;
}

ScsiReply ScsiDisk::ReadWrite16(const ScsiCommand& command)
{
    ScsiReply reply;
    if (command.cdb.size() < 16)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    const std::uint64_t lba = BigEndian(command.cdb, 2, 8);
    const std::uint64_t blocks = BigEndian(command.cdb, 10, 4);
    const std::uint32_t size = m_identity.blockSize;
    if (lba + blocks > m_identity.blocks)
        return ScsiReply::CheckConditionReply(0x05, 0x21, 0x00);
    if (command.cdb[0] == 0x88) {
        std::vector<std::uint8_t> data;
        for (std::uint64_t i = 0; i < blocks; ++i) {
            std::vector<std::uint8_t> block = Block(lba + i);
            data.insert(data.end(), block.begin(), block.end());
        }
        reply.Answer(data, command.dataInLength);
    } else {
        for (std::uint64_t i = 0; i < blocks; ++i) {
            std::vector<std::uint8_t> block(size, 0);
            std::size_t offset = static_cast<std::size_t>(i * size);
            for (std::size_t b = 0; b < size && offset + b < command.dataOut.size(); ++b)
                block[b] = command.dataOut[offset + b];
            m_blocks[lba + i] = block;
        }
    }
    return reply;
}

void ScsiDisk::SetAtaLog(std::uint8_t address, std::uint16_t page, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> bytes(data);
    bytes.resize(512, 0);
    m_ataLogs[std::make_pair(address, page)] = bytes;
}

void ScsiDisk::CompleteSanitize()
{
    if (!m_sanitize.inProgress)
        return;
    m_sanitize.inProgress = false;
    m_sanitize.progress = 0xFFFF;
    m_sanitize.completedWithoutError = true;
    m_blocks.clear();
}

void ScsiDisk::SetAtaSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    m_senseAvailable = true;
    m_ataSense[0] = key;
    m_ataSense[1] = asc;
    m_ataSense[2] = ascq;
}

bool ScsiDisk::ReadLogExt(const AtaRegisters& in, AtaRegisters&, const ScsiCommand& command, ScsiReply& reply)
{
    const std::uint8_t address = static_cast<std::uint8_t>(in.lba & 0xFF);
    const std::uint16_t first = static_cast<std::uint16_t>((in.lba >> 8) & 0xFFFF);
    if (in.count == 0)
        return false;
    std::vector<std::uint8_t> data;
    for (std::uint32_t i = 0; i < in.count; ++i) {
        const std::uint16_t page = static_cast<std::uint16_t>(first + i);
        if (address == 0x00 && page == 0) {
            // The directory: version 1, then the page count of each log kept.
            std::vector<std::uint8_t> directory(512, 0);
            directory[0] = 0x01;
            for (const auto& log : m_ataLogs) {
                const std::size_t at = 2u * log.first.first;
                const std::uint16_t pages = static_cast<std::uint16_t>(
                    std::max<unsigned int>(directory[at] | (directory[at + 1] << 8), log.first.second + 1u));
                directory[at] = static_cast<std::uint8_t>(pages & 0xFF);
                directory[at + 1] = static_cast<std::uint8_t>(pages >> 8);
            }
            data.insert(data.end(), directory.begin(), directory.end());
            continue;
        }
        auto it = m_ataLogs.find(std::make_pair(address, page));
        if (it == m_ataLogs.end())
            return false;
        data.insert(data.end(), it->second.begin(), it->second.end());
    }
    reply.Answer(data, command.dataInLength);
    return true;
}

bool ScsiDisk::SanitizeDevice(std::uint16_t feature, const AtaRegisters& in, AtaRegisters& out)
{
    Sanitize& state = m_sanitize;
    const bool failureMode = (in.count & 0x10) != 0;
    const std::uint32_t low = static_cast<std::uint32_t>(in.lba & 0xFFFFFFFFu);
    const std::uint16_t high = static_cast<std::uint16_t>(in.lba >> 32);
    const char* kind = nullptr;
    switch (feature) {
    case 0x0000: { // SANITIZE STATUS EXT
        if (state.failed) {
            if (!(in.count & 0x0001) || !state.failedInFailureMode)
                return false;
            state.failed = false;
        }
        out.count = static_cast<std::uint16_t>((state.completedWithoutError ? 0x8000 : 0)
                                               | (state.inProgress ? 0x4000 : 0));
        out.lba = state.inProgress ? state.progress : 0xFFFF;
        return true;
    }
    case 0x0012:
        if (!state.blockErase || low != 0x426B4572u)
            return false;
        kind = "block";
        break;
    case 0x0011:
        if (!state.cryptoScramble || low != 0x43727970u)
            return false;
        kind = "crypto";
        break;
    case 0x0014:
        if (!state.overwrite || high != 0x4F57)
            return false;
        kind = "overwrite";
        break;
    default:
        return false;
    }
    if (state.inProgress)
        return false;
    state.lastKind = kind;
    state.completedWithoutError = false;
    if (state.failNext) {
        state.failNext = false;
        state.failed = true;
        state.failedInFailureMode = failureMode;
        return true;
    }
    state.failed = false;
    state.inProgress = true;
    state.progress = 0;
    if (state.completeAtOnce)
        CompleteSanitize();
    out.count = 0;
    out.lba = 0;
    return true;
}

// The 6.1 kernel on AHCI takes a successful PIO data-in command's registers
// from the PIO Setup FIS, whose status still has DRQ set (58h), and so
// answers a command that asked for its registers (CK_COND) with ABORTED
// COMMAND, no data, and fixed-format sense with the registers from byte 8
// on (error, status, device, count; the flags byte at 16, then the LBA).
ScsiReply ScsiDisk::PioDataInWithRegisters(const std::vector<std::uint8_t>& cdb, const AtaRegisters& in) const
{
    AtaRegisters seen = in;
    seen.error = 0x00;
    seen.status = 0x58;
    seen.device = static_cast<std::uint8_t>(0x40 | in.device);
    return LibataFailure(0x0B, (cdb[1] & 0x01) != 0, seen);
}

// ata_gen_passthru_sense with the device's D_SENSE clear (its default):
// the key, ASC and ASCQ of ata_to_sense_error in fixed format, then the
// registers. Before 6.10 they are written over it from byte 8 (error,
// status, device, count (7:0); the flags byte at 16 and the LBA from 17);
// the kernel hands back 8 + the additional length (18 bytes): LBA (15:8)
// and (23:16), at 18 and 19, never reach the caller. From 6.10
// (ata_scsi_set_passthru_sense_fields) they sit in the information field,
// bytes 3 to 6, with the flags byte and LBA at 8 to 11, and byte 0 has
// its VALID bit set.
ScsiReply ScsiDisk::LibataFailure(std::uint8_t key, bool extend, const AtaRegisters& out) const
{
    ScsiReply reply;
    reply.status = 0x02;
    reply.sense.assign(18, 0);
    reply.sense[0] = 0x70;
    reply.sense[2] = key;
    reply.sense[7] = 0x0A;
    const std::uint8_t flags = extend ? static_cast<std::uint8_t>(0x80 | ((out.count >> 8) ? 0x40 : 0)
                                                                  | ((out.lba >> 24) ? 0x20 : 0))
                                      : 0;
    const unsigned int registers = libataSenseInInformation ? 3 : 8;
    const unsigned int lba = libataSenseInInformation ? 8 : 16;
    if (libataSenseInInformation)
        reply.sense[0] |= 0x80;
    reply.sense[registers] = out.error;
    reply.sense[registers + 1] = out.status;
    reply.sense[registers + 2] = out.device;
    reply.sense[registers + 3] = static_cast<std::uint8_t>(out.count & 0xFF);
    reply.sense[lba] = flags;
    reply.sense[lba + 1] = static_cast<std::uint8_t>(out.lba & 0xFF);
    if (libataSenseInInformation) {
        reply.sense[lba + 2] = static_cast<std::uint8_t>((out.lba >> 8) & 0xFF);
        reply.sense[lba + 3] = static_cast<std::uint8_t>((out.lba >> 16) & 0xFF);
    }
    return reply;
}

// ata_scsi_map_proto and ata_scsi_pass_thru: a protocol libata does not
// carry (resets, device diagnostic, DMA queued, return response
// information, reserved), or T_LENGTH 0 ("no data") on a command that moves
// data, is ILLEGAL REQUEST, INVALID FIELD IN CDB, with the field pointer on
// the byte; nothing reaches the drive. A data protocol without data never
// reaches it either (ata_qc_issue: a system error), reported as an aborted
// command with the registers the drive last showed.
bool ScsiDisk::LibataRefuses(const std::vector<std::uint8_t>& cdb, const ScsiCommand& command,
                             ScsiReply& reply) const
{
    const std::uint8_t protocol = static_cast<std::uint8_t>((cdb[1] >> 1) & 0x0F);
    const bool moves = !command.dataOut.empty() || command.dataInLength != 0;
    auto invalidField = [&](std::uint8_t field) {
        reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        reply.sense[15] = 0xC0;   // SKSV, C/D: a field of the CDB
        reply.sense[17] = field;
        return true;
    };
    switch (protocol) {
    case 3: case 4: case 5: case 6: case 10: case 11: case 12:
        break;
    default:
        return invalidField(1);
    }
    if ((cdb[2] & 0x03) == 0 && moves)
        return invalidField(2);
    const bool dataProtocol = protocol != 3 && !(protocol == 12 && (cdb[2] & 0x03) == 0);
    if (dataProtocol && !moves) {
        AtaRegisters idle;
        reply = LibataFailure(0x0B, (cdb[1] & 0x01) != 0, idle);
        return true;
    }
    return false;
}

ScsiReply ScsiDisk::AtaPassThrough(const ScsiCommand& command)
{
    ScsiReply reply;
    std::vector<std::uint8_t> cdb = command.cdb;
    if (!cdb.empty() && cdb[0] == 0xA1) {
        // ATA PASS-THROUGH(12): the 28-bit registers of the 16-byte form.
        if (cdb.size() < 12)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        cdb = {0x85, static_cast<std::uint8_t>(cdb[1] & 0xFE), cdb[2], 0, cdb[3], 0, cdb[4], 0, cdb[5], 0, cdb[6],
               0, cdb[7], cdb[8], cdb[9], 0};
    }
    if (cdb.size() < 16)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    if (libata && LibataRefuses(cdb, command, reply))
        return reply;
    AtaRegisters in;
    in.count = static_cast<std::uint16_t>((cdb[5] << 8) | cdb[6]);
    in.lba = static_cast<std::uint64_t>(cdb[8]) | (static_cast<std::uint64_t>(cdb[10]) << 8)
             | (static_cast<std::uint64_t>(cdb[12]) << 16) | (static_cast<std::uint64_t>(cdb[7]) << 24)
             | (static_cast<std::uint64_t>(cdb[9]) << 32) | (static_cast<std::uint64_t>(cdb[11]) << 40);
    in.device = cdb[13];
    const std::uint16_t feature = static_cast<std::uint16_t>((cdb[3] << 8) | cdb[4]);
    const std::uint8_t ataCommand = cdb[14];
    if (ataTimeouts.count(ataCommand)) {
        // The drive never completed it (qc->err_mask set): the translation
        // fails it with the registers the drive last showed, ready and no
        // error, whatever the status says.
        AtaRegisters idle;
        if (libata)
            return LibataFailure(0x0B, (cdb[1] & 0x01) != 0, idle);
        reply.status = 0x02;
        reply.sense.assign(22, 0);
        reply.sense[0] = 0x72;
        reply.sense[1] = 0x0B;
        reply.sense[7] = 14;
        reply.sense[8] = 0x09;
        reply.sense[9] = 0x0C;
        reply.sense[21] = idle.status;
        return reply;
    }
    // Unless a command says otherwise the registers come back as they went.
    AtaRegisters out = in;
    bool done = true;
    switch (ataCommand) {
    case 0xEC:
        reply.Answer(AtaIdentify(), command.dataInLength);
        break;
    case 0xB0:
    case 0xE5:
    case 0xE0:
        // SMART and power-mode style non-data commands succeed.
        break;
    case 0x2F:
        done = ReadLogExt(in, out, command, reply);
        break;
    case 0xB4:
        done = SanitizeDevice(feature, in, out);
        break;
    case 0x92: { // DOWNLOAD MICROCODE (28-bit): blocks in COUNT and LBA 7:0, offset in LBA 23:8
        const std::uint32_t blocks = (in.count & 0xFFu) | static_cast<std::uint32_t>((in.lba & 0xFF) << 8);
        const std::uint32_t offset = static_cast<std::uint32_t>((in.lba >> 8) & 0xFFFF) * 512u;
        done = command.direction == ScsiCommand::OUT || blocks == 0;
        done = done && command.dataOut.size() == static_cast<std::size_t>(blocks) * 512u;
        // Pieces with offsets are no longer than word 235 allows.
        const std::uint8_t sub = static_cast<std::uint8_t>(feature & 0xFF);
        if ((sub == 0x03 || sub == 0x0E) && m_identity.downloadMaximumBlocks != 0 &&
            m_identity.downloadMaximumBlocks != 0xFFFF && blocks > m_identity.downloadMaximumBlocks)
            done = false;
        // Subcommand 07h carries the whole image: WRITE BUFFER's mode 05h.
        const std::uint8_t subcommand = static_cast<std::uint8_t>(feature & 0xFF);
        done = done && DownloadMicrocode(subcommand == 0x07 ? 0x05 : subcommand, offset, command.dataOut);
        break;
    }
    case 0x0B:
        out.count = 0;
        out.lba = m_senseAvailable
                      ? (static_cast<std::uint64_t>(m_ataSense[0] & 0x0F) << 16) | (m_ataSense[1] << 8) | m_ataSense[2]
                      : 0;
        m_senseAvailable = false;
        break;
    default:
        done = false;
        break;
    }
    if (!done) {
        reply.dataIn.clear();
        out = in;
        out.status = 0x51;
        out.error = 0x04;
    }
    if (!(cdb[2] & 0x20) && out.status == 0x50)
        return reply; // no check condition asked for
    const std::uint8_t protocol = static_cast<std::uint8_t>((cdb[1] >> 1) & 0x0F);
    if (libata && protocol == 4 && done)
        return PioDataInWithRegisters(cdb, in);
    // ata_to_sense_error: ABRT alone (nothing more telling in the status)
    // is ABORTED COMMAND.
    if (libata && !done)
        return LibataFailure(0x0B, (cdb[1] & 0x01) != 0, out);
    reply.status = 0x02;
    auto lbaByte = [&](unsigned int index) { return static_cast<std::uint8_t>(out.lba >> (8 * index)); };
    if (m_identity.fixedAtaSense) {
        reply.sense.assign(18, 0);
        reply.sense[0] = 0x70;
        reply.sense[2] = 0x01;
        reply.sense[3] = out.error;
        reply.sense[4] = out.status;
        reply.sense[5] = out.device;
        reply.sense[6] = static_cast<std::uint8_t>(out.count & 0xFF);
        reply.sense[7] = 10;
        reply.sense[8] = static_cast<std::uint8_t>(((cdb[1] & 0x01) ? 0x80 : 0) | ((out.count >> 8) ? 0x40 : 0)
                                                   | ((out.lba >> 24) ? 0x20 : 0));
        reply.sense[9] = lbaByte(0);
        reply.sense[10] = lbaByte(1);
        reply.sense[11] = lbaByte(2);
        reply.sense[12] = 0x00;
        reply.sense[13] = 0x1D;
    } else {
        reply.sense.assign(22, 0);
        reply.sense[0] = 0x72;
        reply.sense[1] = 0x01;
        reply.sense[2] = 0x00;
        reply.sense[3] = 0x1D;
        reply.sense[7] = 14;
        reply.sense[8] = 0x09;
        reply.sense[9] = 0x0C;
        reply.sense[10] = cdb[1] & 0x01;
        reply.sense[11] = out.error;
        reply.sense[12] = static_cast<std::uint8_t>(out.count >> 8);
        reply.sense[13] = static_cast<std::uint8_t>(out.count & 0xFF);
        reply.sense[14] = lbaByte(3);
        reply.sense[15] = lbaByte(0);
        reply.sense[16] = lbaByte(4);
        reply.sense[17] = lbaByte(1);
        reply.sense[18] = lbaByte(5);
        reply.sense[19] = lbaByte(2);
        reply.sense[20] = out.device;
        reply.sense[21] = out.status;
    }
    return reply;
}

} // namespace Sim
