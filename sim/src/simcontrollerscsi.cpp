// The array controller's own SCSI commands.
#include "simarraycontroller.h"

#include "simbytes.h"

#include <algorithm>

namespace Sim {

namespace {

// The caller sizes `out` to at least offset + 4 first, since indexing does not grow a vector. The
// shifts run 24, 16, 8, 0, so 0x00010203 is stored as 00 01 02 03.
void PutBig32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

} // namespace

// The result tells whether the opcode was handled, not whether it succeeded: a refused command
// returns true with a check condition in `reply`. False means that no case matched and `reply`
// holds its default.
bool ArrayController::VendorScsi(const ScsiCommand& command, ScsiReply& reply)
{
    const std::vector<std::uint8_t>& cdb = command.cdb;
    VendorScsiState& v = vendorScsi;
    reply = ScsiReply();
    switch (cdb[0]) {
    case 0x3C: { // READ BUFFER mode 05h: the status buffer
        if (cdb.size() < 10 || (cdb[1] & 0x1F) != 0x05) {
            reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return true;
        }
        std::uint32_t size = v.statusBufferSize;
        // Successive reads walk the list and wrap: with three sizes, reads 0, 1, 2, 3 take entries
        // 0, 1, 2, 0. A command refused above does not advance the counter.
        if (!v.statusBufferSizes.empty())
            size = v.statusBufferSizes[v.statusBufferReads % v.statusBufferSizes.size()];
        ++v.statusBufferReads;
        // Version, the marker, the size, then a pattern; all big-endian
        // words, which a reader with the marker turns to host order.
        std::vector<std::uint8_t> data(std::max<std::uint32_t>(size, 12), 0);
        PutBig32(data, 0, v.statusBufferVersion);
        data[4] = 0xA5;
        data[5] = 0xA5;
        data[6] = 0x5A;
        data[7] = 0x5A;
        // The configured size, not data.size(): a size of 4 still builds the 12-byte header, and
        // its size field reads 4.
        PutBig32(data, 8, size);
        // Each byte is the low byte of its own offset, so offset 12 holds 0Ch and the pattern
        // restarts from 0 at offset 256.
        for (std::size_t i = 12; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i);
        // Two limits apply: the three-byte allocation length in CDB bytes 6-8 and the room the
        // caller offers.
        reply.Answer(data, std::min<std::uint32_t>(static_cast<std::uint32_t>(BigEndian(cdb, 6, 3)),
                                                   command.dataInLength));
        return true;
    }
    case 0x86: { // host reports
        if (cdb.size() < 16) {
            reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return true;
        }
        const std::uint32_t allocation = static_cast<std::uint32_t>(BigEndian(cdb, 10, 4));
        std::vector<std::uint8_t> data(8, 0);
        if (cdb[1] == 0x18 || cdb[1] == 0x19) {
            const bool modes = cdb[1] == 0x18;
            std::size_t entries = 0;
            if (modes) {
                for (const VendorScsiState::HostMode& m : v.hostModes) {
                    std::vector<std::uint8_t> entry(20, 0);
                    entry[0] = m.mode;
                    // The name is cut at 16 characters and starts at byte 4. A shorter one is
                    // followed by zeros; one of 16 fills the entry with no terminator.
                    for (std::size_t i = 0; i < m.name.size() && i < 16; ++i)
                        entry[4 + i] = static_cast<std::uint8_t>(m.name[i]);
                    data.insert(data.end(), entry.begin(), entry.end());
                    ++entries;
                }
            } else {
                for (const std::vector<std::uint8_t>& a : v.hostAttributes) {
                    // Resizing a copy brings the entry to exactly 40 bytes, cut or zero-filled,
                    // and leaves the configured attribute as it was.
                    std::vector<std::uint8_t> entry(a);
                    entry.resize(40, 0);
                    data.insert(data.end(), entry.begin(), entry.end());
                    ++entries;
                }
            }
            // The length counts what follows it: 4 bytes of mode value plus the entries, so two
            // host modes give 4 + 2 * 20 = 44 in a reply of 48 bytes. It is not lowered when the
            // allocation length cuts the reply.
            PutBig32(data, 0, v.overrideHostLength ? v.hostLength
                                                  : static_cast<std::uint32_t>(4 + entries * (modes ? 20 : 40)));
            PutBig32(data, 4, v.hostModeValue);
        } else if (cdb[1] == 0x00) {
            data[1] = v.aclEnabled ? 0x01 : 0x00;
            // An override of zero means the real number. A nonzero one changes the count alone;
            // the entries appended below stay the configured ones.
            const std::size_t count = v.aclCountOverride ? v.aclCountOverride : v.aclEntries.size();
            data[2] = static_cast<std::uint8_t>(count >> 8);
            data[3] = static_cast<std::uint8_t>(count & 0xFF);
            for (const std::vector<std::uint8_t>& a : v.aclEntries) {
                std::vector<std::uint8_t> entry(a);
                entry.resize(40, 0);
                data.insert(data.end(), entry.begin(), entry.end());
            }
        } else {
            reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return true;
        }
        reply.Answer(data, std::min(allocation, command.dataInLength));
        return true;
    }
    case 0x87: { // host attribute update
        if (cdb.size() < 16 || cdb[1] != 0x19) {
            reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return true;
        }
        const std::uint32_t length = static_cast<std::uint32_t>(BigEndian(cdb, 10, 4));
        // The payload must match the CDB's length exactly and hold at least 28 bytes; otherwise
        // the last accepted update is kept.
        if (command.dataOut.size() != length || length < 28) {
            reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return true;
        }
        v.lastUpdate = command.dataOut;
        return true;
    }
    case 0x0A: // WRITE(6) to block 90h: the mailbox request
    case 0x08: // READ(6) of block 90h: the mailbox answer
        if (cdb.size() < 6 || cdb[3] != 0x90) {
            reply = ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return true;
        }
        if (cdb[0] == 0x0A) {
            if (command.dataOut.size() < 4 || command.dataOut[0] != 0x90 || command.dataOut[1] != 0x02
                || command.dataOut[2] != 0xAC) {
                reply = ScsiReply::CheckConditionReply(0x05, 0x26, 0x00);
                return true;
            }
            // The offset stays until the next accepted write. Reads do not advance it, so reading
            // on takes a new write with a higher offset.
            v.mailboxOffset = command.dataOut[3];
            return true;
        } else {
            std::vector<std::uint8_t> data = {0x90, 0x02, 0xAC, 0, 0, 0, 0, 0};
            for (std::size_t i = 0; i < 4; ++i) {
                // Past the end of the revision the answer is zeros: with 6 bytes and offset 4,
                // bytes 4 and 5 are followed by two zeros.
                const std::size_t at = v.mailboxOffset + i;
                data[3 + i] = at < v.autoRevision.size() ? v.autoRevision[at] : 0;
            }
            reply.Answer(data, command.dataInLength);
            return true;
        }
    case 0x02: // rescan
        ++v.rescans;
        return true;
    default:
        return false;
    }
}

} // namespace Sim
