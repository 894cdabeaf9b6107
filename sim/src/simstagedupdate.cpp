// The controller model's staged drive updates: 36h segments, 37h queue,
// 27h status, and the reboot that runs the staged instructions.
#include "simstagedupdate.h"

#include "simarraycontroller.h"
#include "simbmiclayouts.h"
#include "simbytes.h"
#include "simmachine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace Sim {

namespace {

const std::uint32_t kSignature = 0x436C4272u;
const std::size_t kSegmentSize = 32768;
const std::size_t kInstructionSize = 40;
// The first byte of an instruction holds one of these two tags; Reboot ends the request as failed
// on any other value.
const std::uint8_t kScsiTag = 0x53;
const std::uint8_t kControllerTag = 0x43;

std::size_t At(const char* layout, const char* member)
{
    return BmicLayouts::Offset(layout, member);
}

// Reads one little-endian 32-bit member of a structure that starts at `base` in the image. There
// is no range check here, so callers first make sure the structure lies within the bytes.
std::uint32_t Field(const std::vector<std::uint8_t>& bytes, std::size_t base, const char* layout, const char* member)
{
    return Little32(bytes.data(), base + At(layout, member));
}

// The drive number of a controller command: CDB byte 2 low, byte 9 high.
std::uint16_t DriveOf(const ScsiCommand& command)
{
    // CDB bytes 05h and 01h give drive 0105h, or 261. The CDB must have at least 10 bytes.
    return static_cast<std::uint16_t>(command.cdb[2] | (command.cdb[9] << 8));
}

} // namespace

// Returns the number of image bytes the header accounts for, or 0 when a check fails, with the
// reason in `why` if the caller gave one. The checks run from the outside in: each one makes the
// reads of the next ones fall within the image.
std::size_t CheckStagedImage(const std::vector<std::uint8_t>& image, std::string* why)
{
    auto refuse = [why](const char* reason) {
        if (why)
            *why = reason;
        return std::size_t(0);
    };
    const char* H = "DDFF_HEADER";
    const std::size_t headerSize = BmicLayouts::LayoutSize(H);
    if (image.size() < headerSize)
        return refuse("shorter than its header");
    if (Field(image, 0, H, "dwSignature") != kSignature)
        return refuse("signature");
    if (Field(image, 0, H, "dwHeaderSize") != headerSize)
        return refuse("header size");
    // The header CRC covers only the header bytes after the dwCRC field, so the field itself and
    // what stands before it are left out.
    const std::size_t crcEnd = At(H, "dwCRC") + 4;
    if (Field(image, 0, H, "dwCRC") != Crc32(image.data() + crcEnd, headerSize - crcEnd))
        return refuse("header CRC");
    // Each block within the image and matching its CRC; sums in 64 bits.
    struct Block { const char* offset; const char* size; const char* crc; const char* name; };
    const Block blocks[] = {{"dwStatusOffset", "dwStatusSize", "dwStatusCRC", "status CRC"},
                            {"dwRequestOffset", "dwRequestSize", "dwRequestCRC", "request CRC"},
                            {"dwDataOffset", "dwDataSize", "dwDataCRC", "data CRC"}};
    std::uint64_t end = headerSize;
    for (const Block& b : blocks) {
        // With 32-bit sums, offset FFFFFFF0h plus size 20h would wrap to 10h and pass the range
        // test; in 64 bits it is 100000010h and is refused.
        const std::uint64_t offset = Field(image, 0, H, b.offset), size = Field(image, 0, H, b.size);
        if (offset < headerSize || offset + size > image.size())
            return refuse("a block outside the image");
        if (Field(image, 0, H, b.crc) != Crc32(image.data() + offset, static_cast<std::size_t>(size)))
            return refuse(b.name);
        // The furthest block end becomes the image length, whatever order the blocks stand in;
        // padding after it is not counted.
        end = std::max(end, offset + size);
    }
    // The instruction list inside the request block.
    const char* R = "DDFF_REQUEST";
    const std::uint64_t request = Field(image, 0, H, "dwRequestOffset");
    const std::uint64_t requestSize = Field(image, 0, H, "dwRequestSize");
    // The size test comes first so that the request fields can be read. The list offset counts
    // from the request block: offset 64 with 3 instructions needs 64 + 3 * 40 = 184 bytes. A count
    // of 0 is accepted.
    if (requestSize < BmicLayouts::LayoutSize(R) ||
        Field(image, request, R, "dwInstructionSize") != kInstructionSize ||
        static_cast<std::uint64_t>(Field(image, request, R, "dwInstructionOff")) +
                static_cast<std::uint64_t>(Field(image, request, R, "dwInstructionCount")) * kInstructionSize >
            requestSize)
        return refuse("instruction list");
    // The size must match exactly because the 36h handler copies a whole DDFF_STATUS from this
    // block.
    if (Field(image, 0, H, "dwStatusSize") != BmicLayouts::LayoutSize("DDFF_STATUS"))
        return refuse("status block size");
    return static_cast<std::size_t>(end);
}

void ArrayController::InstallStagedUpdateAnswers()
{
    // 36h: segment `index` (CDB byte 4, from 1) of `count` (byte 3), 32768
    // bytes each. Segments come in order, all of one count; anything else is
    // a command sequence error and drops what was received. The last one
    // completes the image, which must pass its checks.
    SetBmicAnswer(0x36, [](ArrayController& c, const ScsiCommand& command) {
        const std::uint16_t drive = DriveOf(command);
        if (command.dataOut.size() != kSegmentSize || !c.HasDrive(drive))
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        // This creates the drive's entry on its first segment, even if that segment is then
        // refused. An entry therefore does not prove that an image is staged, and the other users
        // test for an empty image or status.
        StagedUpdates::Drive& d = c.m_staged.drives[drive];
        const std::uint8_t count = command.cdb[3], index = command.cdb[4];
        // Segment 1 starts over at any time and fixes the count the later ones must repeat. An
        // image accepted earlier stays in place until the new one has passed its checks.
        if (index == 1) {
            d.collecting.clear();
            d.received = 0;
            d.count = count;
        }
        // After segment 1 of 3, received is 1, so segment 3 fails (3 is not 2) and the sender must
        // begin again at segment 1.
        if (count == 0 || index != d.received + 1 || count != d.count || index > count) {
            d.collecting.clear();
            d.received = 0;
            d.count = 0;
            return ScsiReply::CheckConditionReply(0x05, 0x2C, 0x00);
        }
        d.collecting.insert(d.collecting.end(), command.dataOut.begin(), command.dataOut.end());
        d.received = index;
        if (index < count)
            return ScsiReply();
        std::vector<std::uint8_t> image;
        // Taking the bytes out and zeroing the counters before the check leaves the collection
        // state empty whether the image passes or not.
        image.swap(d.collecting);
        d.received = 0;
        d.count = 0;
        const std::size_t length = CheckStagedImage(image);
        // On a refusal the earlier image, its status and its place on the queue remain as they
        // were.
        if (length == 0)
            return ScsiReply::CheckConditionReply(0x05, 0x26, 0x00);
        // Segments are always full size, so the last one may carry padding. Three of them hold
        // 98304 bytes; if the blocks end at 70000, only those 70000 are kept.
        image.resize(length);
        d.image = image;
        const std::size_t status = Field(image, 0, "DDFF_HEADER", "dwStatusOffset");
        const std::size_t request = Field(image, 0, "DDFF_HEADER", "dwRequestOffset");
        // The answer to 27h is the image's own status block followed by the fixed part of its
        // request block, without the instructions. Reboot later writes its results into this copy,
        // not into the image.
        d.status.assign(image.begin() + status, image.begin() + status + BmicLayouts::LayoutSize("DDFF_STATUS"));
        d.status.insert(d.status.end(), image.begin() + request,
                        image.begin() + request + BmicLayouts::LayoutSize("DDFF_REQUEST"));
        // A new image replaces a queued one but does not inherit its place; it needs its own 37h.
        d.queued = false;
        return ScsiReply();
    }, true);
    // 37h: the 32-bit value 2 queues the checked image for the next reboot,
    // 0 takes it off the queue.
    SetBmicAnswer(0x37, [](ArrayController& c, const ScsiCommand& command) {
        const std::uint16_t drive = DriveOf(command);
        if (command.dataOut.size() != 4)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        const std::uint32_t value = Little32(command.dataOut.data(), 0);
        if (value != 0 && value != 2)
            return ScsiReply::CheckConditionReply(0x05, 0x26, 0x00);
        // Looking up with find keeps a refused 37h from creating an entry. The empty test catches
        // a drive that has received segments but no complete image.
        auto it = c.m_staged.drives.find(drive);
        if (it == c.m_staged.drives.end() || it->second.image.empty())
            return ScsiReply::CheckConditionReply(0x05, 0x2C, 0x00);
        it->second.queued = value == 2;
        // The status copy changes together with the flag, so 27h reports the queue state at once.
        PutLittle32(it->second.status.data(), At("DDFF_STATUS", "dwStatus"),
                    value == 2 ? StagedStatus::kQueued : StagedStatus::kStaged);
        return ScsiReply();
    }, true);
    // 27h: the staged request's status and request blocks; a drive with
    // nothing staged answers the description's "deferred_status" or zeros.
    SetBmicAnswer(0x27, [](ArrayController& c, const ScsiCommand& command) {
        const std::uint16_t drive = DriveOf(command);
        std::vector<std::uint8_t> data(BmicLayouts::LayoutSize("SENSE_DEFERRED_UPDATE_STATUS"), 0);
        auto staged = c.m_staged.drives.find(drive);
        auto given = c.m_bmic.deferredStatus.find(drive);
        // A drive whose upload is not finished has an entry with an empty status, and falls
        // through to the description's answer.
        if (staged != c.m_staged.drives.end() && !staged->second.status.empty())
            data = staged->second.status;
        else if (given != c.m_bmic.deferredStatus.end())
            data = given->second;
        ScsiReply reply;
        // The smaller of the host's buffer and the allocation length in CDB bytes 7 and 8 limits
        // the answer: a 512-byte buffer with 156 in the CDB gives 156.
        reply.Answer(data, std::min<std::uint32_t>(command.dataInLength,
                                                   static_cast<std::uint32_t>(BigEndian(command.cdb, 7, 2))));
        return reply;
    }, false);
}

bool ArrayController::HasDrive(std::uint16_t number) const
{
    return DriveTarget(number) != nullptr;
}

// Walks the physical entries for the drive number, then finds the target by that entry's LUN. The
// first entry with the number decides: if it has no target the result is null and no later entry
// is tried. The controller keeps ownership of the target.
ScsiTarget* ArrayController::DriveTarget(std::uint16_t number) const
{
    for (const PhysicalEntry& entry : m_physical) {
        std::uint16_t n = 0;
        if (DriveNumber(entry, n) && n == number) {
            auto it = m_targets.find(entry.lun);
            return it == m_targets.end() ? nullptr : it->second.get();
        }
    }
    return nullptr;
}

namespace {

// The sense key of fixed or descriptor sense data (0 when there is none).
std::uint8_t SenseKey(const std::vector<std::uint8_t>& sense)
{
    if (sense.empty())
        return 0;
    // Bit 7 is not part of the response code. Codes from 72h on are descriptor format with the key
    // in byte 1; F0h masks to 70h, fixed format, with the key in byte 2. Sense too short to reach
    // the key counts as key 0.
    if ((sense[0] & 0x7F) >= 0x72)
        return sense.size() > 1 ? sense[1] & 0x0F : 0;
    return sense.size() > 2 ? sense[2] & 0x0F : 0;
}

// Local date and time in the status block's encoding.
void StampUpdate(std::vector<std::uint8_t>& status)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Day in the low byte, month in the next, year in the upper 16 bits: 5 March 2024 is
    // 07E80305h.
    PutLittle32(status.data(), At("DDFF_STATUS", "dwUpdateDate"),
                static_cast<std::uint32_t>(local.tm_mday + (local.tm_mon + 1) * 256 + (local.tm_year + 1900) * 65536));
    // The time is packed the same way, seconds lowest: 14:30:15 is 000E1E0Fh.
    PutLittle32(status.data(), At("DDFF_STATUS", "dwUpdateTime"),
                static_cast<std::uint32_t>(local.tm_sec + local.tm_min * 256 + local.tm_hour * 65536));
}

} // namespace

// Activates pending controller firmware, then runs the instruction list of each queued drive.
// Drives are independent: a failure ends that drive's list and the loop goes on with the next.
// Results go to the status copy that 27h returns and to the trace.
void ArrayController::Reboot()
{
    ++m_staged.reboots;
    ActivatePendingFirmware();
    const char* S = "DDFF_STATUS";
    const char* R = "DDFF_REQUEST";
    const char* I = "DDFF_SCSI_INST";
    for (auto& entry : m_staged.drives) {
        StagedUpdates::Drive& d = entry.second;
        if (!d.queued)
            continue;
        // Cleared before the run, so one 37h gives one run even if it fails. The image stays, and
        // another 37h can queue it again.
        d.queued = false;
        m_staged.trace.push_back("drive " + std::to_string(entry.first));
        std::vector<std::uint8_t>& status = d.status;
        // Closes one drive's request. Each queued drive reaches it exactly once, either from the
        // check before the list or after the last instruction run.
        auto finish = [&](bool good, const std::string& why) {
            PutLittle32(status.data(), At(S, "dwStatus"), good ? StagedStatus::kUpdated : StagedStatus::kFailed);
            PutLittle32(status.data(), At(S, "dwGlobalStatus"), good ? StagedStatus::kRunGood : StagedStatus::kRunFailed);
            StampUpdate(status);
            m_staged.trace.push_back(good ? std::string("done") : "failed: " + why);
        };
        std::string why;
        ScsiTarget* target = DriveTarget(entry.first);
        // The image is checked again because it can also come from StagedUpdatesFromJson, which
        // does not check it. The instruction reads below rely on this check for their ranges.
        if (CheckStagedImage(d.image, &why) == 0 || target == nullptr) {
            finish(false, target == nullptr ? std::string("no drive") : why);
            continue;
        }
        const std::vector<std::uint8_t>& image = d.image;
        const std::size_t request = Field(image, 0, "DDFF_HEADER", "dwRequestOffset");
        const std::size_t data = Field(image, 0, "DDFF_HEADER", "dwDataOffset");
        const std::size_t dataSize = Field(image, 0, "DDFF_HEADER", "dwDataSize");
        // The list offset counts from the request block, not from the image: a request at 512 with
        // offset 64 puts instruction 2 at 512 + 64 + 2 * 40 = 656.
        const std::size_t first = request + Field(image, request, R, "dwInstructionOff");
        const std::uint32_t count = Field(image, request, R, "dwInstructionCount");
        bool good = true;
        // A failing instruction clears `good`, which ends the loop at its next test.
        for (std::uint32_t i = 0; good && i < count; ++i) {
            const std::size_t at = first + i * kInstructionSize;
            const std::uint8_t tag = image[at];
            if (tag == kControllerTag) {
                const std::uint8_t action = image[at + At("DDFF_CTRL_INST", "bCommand")];
                const std::size_t p = at + At("DDFF_CTRL_INST", "bParameters");
                // Sleep and reset only leave a trace entry; no time passes and the drive is not
                // touched.
                if (action == 1)
                    m_staged.trace.push_back("sleep " + std::to_string(Little16(image.data(), p)));
                else if (action == 2)
                    m_staged.trace.push_back("reset");
                else {
                    good = false;
                    why = "controller instruction " + std::to_string(action);
                }
                continue;
            }
            if (tag != kScsiTag) {
                good = false;
                why = "instruction tag";
                continue;
            }
            const std::uint8_t cdbLength = image[at + At(I, "bCDBLength")];
            const std::uint32_t flags = Little32(image.data(), at + At(I, "dwSCSIParameterFlags"));
            const std::uint32_t offset = Little32(image.data(), at + At(I, "dwDataOffset"));
            const std::uint32_t length = Little32(image.data(), at + At(I, "dwDataLength"));
            const std::uint16_t wFlags = Little16(image.data(), at + At(I, "wFlags"));
            const std::uint16_t repeats = Little16(image.data(), at + At(I, "wRepeatCount"));
            // The lower limit also makes sure that cdb[0] exists for the trace name below.
            if (cdbLength == 0 || cdbLength > 16) {
                good = false;
                why = "CDB length";
                continue;
            }
            ScsiCommand command;
            const std::size_t cdbAt = at + At(I, "bCDB");
            command.cdb.assign(image.begin() + cdbAt, image.begin() + cdbAt + cdbLength);
            if (flags & 0x04) {
                // Offsets of instruction data count from the data block. With the block at 1024,
                // offset 4096 and length 4096 send image bytes 5120 to 9215.
                if (static_cast<std::uint64_t>(offset) + length > dataSize) {
                    good = false;
                    why = "data outside the image";
                    continue;
                }
                command.direction = length ? ScsiCommand::OUT : ScsiCommand::NONE;
                command.dataOut.assign(image.begin() + data + offset, image.begin() + data + offset + length);
            } else if (length != 0) {
                // Without flag 04h a length means a read of that many bytes; the offset is then
                // not used.
                command.direction = ScsiCommand::IN;
                command.dataInLength = length;
            }
            char name[16];
            std::snprintf(name, sizeof name, "scsi %02X", command.cdb[0]);
            m_staged.trace.push_back(name);
            // A command is tried again, up to its repeat count, while the
            // drive reports a unit attention or that it is not ready; one
            // marked in bit 0 of its flags does not end the request.
            ScsiReply reply;
            // The repeat count is the total number of sends, not of extra ones: 3 sends at most
            // three times, and 0 still sends once.
            const unsigned int tries = std::max<unsigned int>(1, repeats);
            for (unsigned int t = 0; t < tries; ++t) {
                CommandRecord record;
                record.route = "STAGED UPDATE";
                record.values["instruction"] = i;
                reply = target->Submit(command, record);
                if (reply.error == 0 && reply.status == 0)
                    break;
                const std::uint8_t key = SenseKey(reply.sense);
                // Only sense keys 2 (not ready) and 6 (unit attention) lead to another try, made
                // at once without a pause. A transport error or another key ends the tries.
                if (reply.error != 0 || (key != 0x02 && key != 0x06))
                    break;
            }
            // With bit 0 set, a failure leaves no mark in the status block and the next
            // instruction runs.
            if ((reply.error != 0 || reply.status != 0) && !(wFlags & 0x01)) {
                good = false;
                why = name;
                // The offset is stored relative to the request block: the instruction at 656 in a
                // request at 512 gives 144. Only a failed drive command fills this and the fields
                // below; other failures leave them unchanged.
                PutLittle32(status.data(), At(S, "dwInstructionOffset"), static_cast<std::uint32_t>(at - request));
                // FFh stands for a command that ended in an error and so has no SCSI status to
                // store.
                status[At(S, "bCamStatus")] = reply.error != 0 ? 0xFF : reply.status;
                const std::vector<std::uint8_t>& sense = reply.sense;
                const bool descriptor = !sense.empty() && (sense[0] & 0x7F) >= 0x72;
                status[At(S, "bSenseKey")] = SenseKey(sense);
                // Descriptor sense has the ASC and ASCQ in bytes 2 and 3, fixed sense in bytes 12
                // and 13, hence the minimum of 4 or 14 bytes. Shorter sense leaves both fields as
                // they were.
                if (sense.size() >= (descriptor ? 4u : 14u)) {
                    status[At(S, "bASC")] = sense[descriptor ? 2 : 12];
                    status[At(S, "bASCQ")] = sense[descriptor ? 3 : 13];
                }
            }
        }
        finish(good, why);
    }
}

namespace {

std::string ToHex(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

// Reverses ToHex and also takes capital digits: "3C" and "3c" both give 60. Odd length or another
// character throws, and an empty text gives no bytes.
std::vector<std::uint8_t> FromHex(const std::string& text)
{
    if (text.size() % 2)
        throw std::runtime_error("odd hexadecimal text");
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<std::uint8_t>(c - 'A' + 10);
        throw std::runtime_error("bad hexadecimal digit");
    };
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((nibble(text[2 * i]) << 4) | nibble(text[2 * i + 1]));
    return bytes;
}

} // namespace

// Saves image, status and queue flag under the decimal drive number. Segments of an unfinished
// upload, the trace and the reboot count are not saved.
nlohmann::json StagedUpdatesToJson(const StagedUpdates& staged)
{
    nlohmann::json out = nlohmann::json::object();
    for (const auto& entry : staged.drives) {
        if (entry.second.image.empty())
            continue;
        nlohmann::json& drive = out[std::to_string(entry.first)];
        drive["image"] = ToHex(entry.second.image);
        drive["status"] = ToHex(entry.second.status);
        drive["queued"] = entry.second.queued;
    }
    return out;
}

// Adds the saved drives to `staged`, replacing an entry of the same number along with its partial
// upload. Drives not named in the JSON stay. Bad input throws, and drives read before it have then
// already been stored.
void StagedUpdatesFromJson(const nlohmann::json& in, StagedUpdates& staged)
{
    if (!in.is_object())
        throw std::runtime_error("\"staged\" is not an object");
    for (auto it = in.begin(); it != in.end(); ++it) {
        std::size_t used = 0;
        const unsigned long number = std::stoul(it.key(), &used, 10);
        // stoul stops at the first character that is not a digit, so comparing the used length
        // refuses "12x"; the range test refuses "65536", which would become drive 0 in 16 bits.
        if (used != it.key().size() || number > 0xFFFF)
            throw std::runtime_error("bad drive number '" + it.key() + "'");
        StagedUpdates::Drive drive;
        drive.image = FromHex(it.value().at("image").get<std::string>());
        drive.status = FromHex(it.value().at("status").get<std::string>());
        // The exact size matters because Reboot and the 37h handler write fields into this buffer
        // at fixed offsets.
        if (drive.status.size() != BmicLayouts::LayoutSize("SENSE_DEFERRED_UPDATE_STATUS"))
            throw std::runtime_error("staged status of drive " + it.key() + " is not 156 bytes");
        drive.queued = it.value().value("queued", false);
        staged.drives[static_cast<std::uint16_t>(number)] = drive;
    }
}

// Controllers go first, so the staged instructions have been sent before the NVMe controllers
// reset and the disks activate their saved images.
void Machine::Reboot()
{
    for (auto& controller : m_controllers)
        controller.second->Reboot();
    // Every device holding an image that waits for a reset runs it: NVMe
    // controllers their pending slot, SCSI disks and enclosure processors
    // what WRITE BUFFER mode 0Eh saved.
    for (auto& nvme : m_nvme)
        nvme.second->Reset();
    for (auto& disk : m_disks)
        disk.second->ResetActivatesSaved();
}

} // namespace Sim
