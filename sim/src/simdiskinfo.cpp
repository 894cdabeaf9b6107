// The disk's side of a drive's information: sanitize status in REQUEST
// SENSE, SANITIZE in REPORT SUPPORTED OPERATION CODES by what the disk
// supports, IDENTIFY DEVICE word 59, a sector image for READ(10)/READ(16),
// and a unit serial number page of a given length.
#include "simdriveinfo.h"

#include "simbytes.h"

#include <map>
#include <mutex>
#include <stdexcept>

namespace Sim {

namespace {

using json = nlohmann::json;

// What a disk keeps beyond the disk model: held by the disk's address and
// the disk itself (weakly), so a new disk at a freed address starts clean.
struct DiskInfo
{
    std::weak_ptr<ScsiDisk> disk;
    bool hasVpd80Length = false;
    std::uint8_t vpd80Length = 0;      // page length byte of page 80h
    std::uint64_t imageLba = 0;        // first block of the sector image
    std::vector<std::uint8_t> image;   // whole blocks
};

// Guards sDisks. A pointer from Find points into the map, so the lock has to be held until the
// caller has finished with that entry.
std::mutex sLock;
std::map<const ScsiDisk*, DiskInfo> sDisks;

// Looks the disk up by address, then checks through the weak pointer that the entry still belongs
// to this very object. A stale entry is erased on the way. Call it with sLock held; null means the
// disk has no extra settings.
DiskInfo* Find(const ScsiDisk& disk)
{
    auto it = sDisks.find(&disk);
    if (it == sDisks.end())
        return nullptr;
    std::shared_ptr<ScsiDisk> held = it->second.disk.lock();
    if (!held || held.get() != &disk) {
        sDisks.erase(it);
        return nullptr;
    }
    return &it->second;
}

[[noreturn]] void Fail(const std::string& message)
{
    throw std::runtime_error("disk info: " + message);
}

// Takes bare digit pairs without separators: "0A1F" gives 0Ah, 1Fh. An empty text gives no bytes,
// and stoul throws on a pair that starts with no digit.
std::vector<std::uint8_t> Hex(const std::string& text, const char* what)
{
    if (text.size() % 2)
        Fail(std::string(what) + " needs an even number of hexadecimal digits");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Bitwise CRC-32 in the reflected form, low bit first. Subtracting the low bit from zero gives a
// mask of all ones or all zeros, so the polynomial is applied only when that bit is set.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Writes the most significant byte first: width 4 and value 2000h give 00 00 20 00. It does not
// grow the vector, so at + width must already lie inside it; width is at most 8.
void PutBig(std::vector<std::uint8_t>& out, std::size_t at, std::size_t width, std::uint64_t value)
{
    for (std::size_t i = 0; i < width; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

// Builds the whole read as zeros and lays the image over it, so a read that only partly meets the
// image still returns all its blocks. The entry lives in sDisks, so the caller holds sLock.
ScsiReply ReadImage(ScsiDisk& disk, const DiskInfo& info, const ScsiCommand& command, bool sixteen)
{
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.size() < (sixteen ? 16u : 10u))
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    const std::uint64_t lba = sixteen ? BigEndian(cdb, 2, 8) : BigEndian(cdb, 2, 4);
    const std::uint64_t blocks = sixteen ? BigEndian(cdb, 10, 4) : BigEndian(cdb, 7, 2);
    const std::uint32_t size = disk.GetIdentity().blockSize;
    // A read may end exactly at the last block; one block further is answered with LOGICAL BLOCK
    // ADDRESS OUT OF RANGE.
    if (lba + blocks > disk.GetIdentity().blocks)
        return ScsiReply::CheckConditionReply(0x05, 0x21, 0x00);
    // Tested before the allocation below, which keeps the buffer no larger than the room the
    // command offers.
    if (static_cast<std::uint64_t>(blocks) * size > command.dataInLength)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(blocks * size), 0);
    for (std::uint64_t b = 0; b < blocks; ++b) {
        const std::uint64_t at = lba + b;
        if (at < info.imageLba)
            continue;
        // Byte position inside the image. With the image at block 100 and 512-byte blocks, a read
        // of 4 blocks from 98 leaves the first two zero, then copies from image bytes 0 and 512.
        // Blocks past the image's end stay zero as well.
        const std::uint64_t from = (at - info.imageLba) * size;
        for (std::uint32_t i = 0; i < size && from + i < info.image.size(); ++i)
            data[b * size + i] = info.image[from + i];
    }
    ScsiReply reply;
    reply.Answer(data, command.dataInLength);
    return reply;
}

// Decides whether a read touches the image at all; a short CDB or an empty image counts as no.
bool ImageCovers(ScsiDisk& disk, const DiskInfo& info, const ScsiCommand& command)
{
    if (info.image.empty() || command.cdb.empty())
        return false;
    const bool sixteen = command.cdb[0] == 0x88;
    if (command.cdb.size() < (sixteen ? 16u : 10u))
        return false;
    const std::uint64_t lba = sixteen ? BigEndian(command.cdb, 2, 8) : BigEndian(command.cdb, 2, 4);
    const std::uint64_t blocks = sixteen ? BigEndian(command.cdb, 10, 4) : BigEndian(command.cdb, 7, 2);
    const std::uint64_t imageBlocks = info.image.size() / disk.GetIdentity().blockSize;
    // Overlap of two half-open ranges. For an image starting at block 100, a 4-block read from 96
    // ends just before it and does not count, while one from 97 takes in block 100 and does.
    return lba < info.imageLba + imageBlocks && lba + blocks > info.imageLba;
}

} // namespace

// Applies the description's disk keys. Settings the disk itself can hold go straight into it; the
// serial page length and the sector image go into sDisks under the lock.
void ReadDiskInfo(const json& j, const std::shared_ptr<ScsiDisk>& disk)
{
    if (!disk)
        return;
    if (j.contains("sanitize")) {
        const json& s = j["sanitize"];
        ScsiDisk::Sanitize& state = disk->SanitizeState();
        // The current value serves as the default here and below, so a key left out of the
        // description changes nothing.
        state.blockErase = s.value("block_erase", state.blockErase);
        state.cryptoScramble = s.value("crypto_scramble", state.cryptoScramble);
        state.overwrite = s.value("overwrite", state.overwrite);
        state.inProgress = s.value("in_progress", state.inProgress);
        state.progress = static_cast<std::uint16_t>(s.value("progress", static_cast<unsigned>(state.progress)));
        state.failed = s.value("failed", state.failed);
        state.failedInFailureMode = s.value("failed_in_failure_mode", state.failedInFailureMode);
        state.completedWithoutError = s.value("completed", state.completedWithoutError);
    }
    if (j.contains("vpd_page_d0"))
        disk->GetIdentity().vendorPageD0 = Hex(j["vpd_page_d0"].get<std::string>(), "vpd_page_d0");
    if (j.contains("ata_logs"))
        for (auto it = j["ata_logs"].begin(); it != j["ata_logs"].end(); ++it) {
            std::vector<std::uint8_t> data = Hex(it.value().get<std::string>(), "ata_logs");
            // Makes the log exactly one 512-byte page: shorter data is filled up with zeros,
            // longer data is cut.
            data.resize(512, 0);
            // The key is the log address in hexadecimal, with or without 0x, and the data becomes
            // page 0 of that log.
            disk->SetAtaLog(static_cast<std::uint8_t>(std::stoul(it.key(), nullptr, 16)), 0, data);
        }
    // Leaves before the map is touched, so a disk with neither setting gets no entry and keeps one
    // it already has.
    if (!j.contains("sector_image") && !j.contains("vpd80_length"))
        return;
    std::lock_guard<std::mutex> hold(sLock);
    DiskInfo& info = sDisks[disk.get()];
    // Starts over from the defaults, so a second description does not inherit an image or a page
    // length from the first.
    info = DiskInfo();
    info.disk = disk;
    if (j.contains("vpd80_length")) {
        info.hasVpd80Length = true;
        info.vpd80Length = static_cast<std::uint8_t>(j["vpd80_length"].get<unsigned>());
    }
    if (j.contains("sector_image")) {
        const json& image = j["sector_image"];
        info.imageLba = image.value("lba", 0ull);
        if (image.contains("hex")) {
            info.image = Hex(image["hex"].get<std::string>(), "sector_image");
        } else {
            info.image = ReservedSectorImage(image.value("serial", std::string("SIMCTRL")),
                                             static_cast<std::uint8_t>(image.value("index", 0u)),
                                             static_cast<std::uint8_t>(image.value("box", 1u)),
                                             static_cast<std::uint8_t>(image.value("bay", 1u)),
                                             image.value("length", 8192ull), image.value("checked", 0ull));
        }
        const std::uint32_t size = disk->GetIdentity().blockSize;
        // Rounds up to whole blocks, which ImageCovers relies on when it divides by the block
        // size: 8200 bytes with 512-byte blocks become 17 blocks, 8704 bytes. The disk's block
        // size must therefore be set before this runs.
        info.image.resize((info.image.size() + size - 1) / size * size, 0);
    }
}

// Answers the few commands that depend on these settings. True means reply has been filled in;
// false leaves it untouched, so the caller can answer the command another way.
bool DiskInfoCommand(ScsiDisk& disk, const ScsiCommand& command, ScsiReply& reply)
{
    if (command.cdb.empty())
        return false;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    const ScsiDisk::Sanitize& state = disk.SanitizeState();
    switch (cdb[0]) {
    case 0x03: { // REQUEST SENSE: a sanitize running or failed
        if (!state.inProgress && !state.failed)
            return false;
        std::vector<std::uint8_t> sense(18, 0);
        sense[0] = 0x70;
        // Additional length: the 10 bytes that follow the first 8 of this 18-byte fixed-format
        // sense.
        sense[7] = 10;
        // A running sanitize takes precedence when a failure is flagged too. Its progress is a
        // 16-bit fraction of 65536, so 8000h means half done.
        if (state.inProgress) {
            sense[2] = 0x02;
            sense[12] = 0x04;
            sense[13] = 0x1B;
            sense[15] = 0x80;   // sense-key specific: progress indication
            sense[16] = static_cast<std::uint8_t>(state.progress >> 8);
            sense[17] = static_cast<std::uint8_t>(state.progress & 0xFF);
        } else {
            sense[2] = 0x03;
            sense[12] = 0x31;
            sense[13] = 0x03;
        }
        reply = ScsiReply();
        // Cut to the allocation length in CDB byte 4 and to the caller's room. A CDB too short to
        // have that byte gets no data.
        reply.Answer(sense, std::min<std::uint32_t>(cdb.size() > 4 ? cdb[4] : 0, command.dataInLength));
        return true;
    }
    case 0xA3: { // REPORT SUPPORTED OPERATION CODES, one command: SANITIZE
        // Only the form that names one opcode together with a service action is handled, and only
        // for opcode 48h.
        if (cdb.size() < 12 || (cdb[1] & 0x1F) != 0x0C || (cdb[2] & 0x07) != 2 || cdb[3] != 0x48)
            return false;
        const std::uint16_t action = static_cast<std::uint16_t>(BigEndian(cdb, 4, 2));
        bool supported = false;
        switch (action) {
        case 0x01:
            supported = state.overwrite;
            break;
        case 0x02:
            supported = state.blockErase;
            break;
        case 0x03:
            supported = state.cryptoScramble;
            break;
        // Exit failure mode has no flag of its own; it counts as supported as soon as one of the
        // three methods is.
        case 0x1F:
            supported = state.overwrite || state.blockErase || state.cryptoScramble;
            break;
        default:
            break;
        }
        std::vector<std::uint8_t> data(4, 0);
        // 3 reports the command as supported according to the standard, 1 as not supported.
        // Unknown service actions end up with 1.
        data[1] = supported ? 0x03 : 0x01;
        if (supported) {
            // CDB size, which must match the number of usage bytes appended below. A supported
            // action thus answers 14 bytes, an unsupported one just the 4-byte header.
            data[3] = 10;
            // Usage data: every CDB bit the drive looks at, AUSE included.
            std::vector<std::uint8_t> usage = {0x48, 0xBF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x00};
            data.insert(data.end(), usage.begin(), usage.end());
        }
        reply = ScsiReply();
        reply.Answer(data, std::min<std::uint32_t>(static_cast<std::uint32_t>(BigEndian(cdb, 6, 4)),
                                                   command.dataInLength));
        return true;
    }
    case 0x12: { // INQUIRY page 80h with a page length of its own
        if (cdb.size() < 6 || !(cdb[1] & 0x01) || cdb[2] != 0x80)
            return false;
        std::lock_guard<std::mutex> hold(sLock);
        DiskInfo* info = Find(disk);
        if (!info || !info->hasVpd80Length)
            return false;
        std::vector<std::uint8_t> data = SerialNumberPage(disk.GetIdentity().deviceType, disk.GetIdentity().serial);
        // Only the length byte is replaced; the serial number behind it stays, so the two can
        // disagree on purpose of the description.
        data[3] = info->vpd80Length;
        reply = ScsiReply();
        reply.Answer(data, std::min<std::uint32_t>(static_cast<std::uint32_t>((cdb[3] << 8) | cdb[4]),
                                                   command.dataInLength));
        return true;
    }
    case 0x28:
    case 0x88: { // READ(10), READ(16) over the sector image
        std::lock_guard<std::mutex> hold(sLock);
        DiskInfo* info = Find(disk);
        // A read that misses the image is declined here, so zeros are only made up for reads that
        // overlap it.
        if (!info || !ImageCovers(disk, *info, command))
            return false;
        reply = ReadImage(disk, *info, command, cdb[0] == 0x88);
        return true;
    }
    default:
        return false;
    }
}

// Identify words are stored low byte first, so word 59 lies in bytes 118 and 119 and its bits 12
// to 15 are bits 4 to 7 of byte 119. A buffer that ends before byte 119 is left alone.
void PutSanitizeWord(std::vector<std::uint8_t>& identify, const ScsiDisk::Sanitize& state)
{
    if (identify.size() < 120)
        return;
    // Word 59: bit 12 the feature set, 13 crypto scramble, 14 overwrite,
    // 15 block erase.
    std::uint8_t high = 0;
    if (state.cryptoScramble)
        high |= 0x20;
    if (state.overwrite)
        high |= 0x40;
    if (state.blockErase)
        high |= 0x80;
    // The feature set bit goes with at least one method: crypto scramble plus block erase give 20h
    // + 80h + 10h = B0h.
    if (high)
        high |= 0x10;
    // OR keeps the bits the identify data already has in this byte.
    identify[119] = static_cast<std::uint8_t>(identify[119] | high);
}

// Fills a zeroed image field by field and puts the checksum in last. Parts that do not fit into
// length are left out instead of enlarging the image.
std::vector<std::uint8_t> ReservedSectorImage(const std::string& serial, std::uint8_t index, std::uint8_t box,
                                              std::uint8_t bay, std::size_t length, std::size_t checked,
                                              std::uint16_t version)
{
    std::vector<std::uint8_t> image(length, 0);
    // The last header field takes bytes 40 to 43, so a shorter image has no room for the header
    // and stays all zero.
    if (length < 44)
        return image;
    image[0] = index;
    const char signature[] = "TKRX_RIS";
    std::copy(signature, signature + 8, image.begin() + 16);
    PutBig(image, 24, 2, version);
    // Zero for checked means the checksum spans the whole image.
    const std::size_t covered = checked ? checked : length;
    PutBig(image, 40, 4, covered);
    for (std::size_t i = 0; i < serial.size() && i < 16 && 4232 + i < length; ++i)
        image[4232 + i] = static_cast<std::uint8_t>(serial[i]);
    // One 32-byte record per index: index 2 starts at 21296 + 64 = 21360. The default length of
    // 8192 in ReadDiskInfo ends before these records, so such an image has none.
    const std::size_t record = 21296 + 32u * index;
    if (record + 23 <= length) {
        for (std::size_t i = 0; i < 20; ++i)
            image[record + i] = static_cast<std::uint8_t>('A' + (i % 26));
        image[record + 21] = box;
        image[record + 22] = bay;
    }
    // Must come after the other writes, since it covers everything from byte 16 on. The result
    // goes to bytes 8 to 11, outside the covered range. If covered runs past the image, the field
    // stays zero.
    if (covered >= 16 && covered <= length)
        PutBig(image, 8, 4, Crc32(image.data() + 16, covered - 16));
    return image;
}

} // namespace Sim
