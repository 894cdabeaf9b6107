// The controller model's side of a drive's information: identify defaults
// from the disk, 84h and A0h, and the per-drive keys of a description
// turned into reply entries by member name.
#include "simdriveinfo.h"

#include "simbmiclayouts.h"
#include "simbytes.h"
#include "simjsonnumber.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Sim {

namespace {

using json = nlohmann::json;

// An address key of a reply entry as a number (a JSON number or a text in C
// notation, as descriptions may write it); -1 when absent.
long long KeyOf(const json& entry, const char* key)
{
    auto it = entry.find(key);
    std::uint64_t number = 0;
    if (it == entry.end() || !JsonNumber(*it, number))
        return -1;
    return static_cast<long long>(number);
}

void Put(std::vector<std::uint8_t>& reply, const char* layout, const char* member, std::uint64_t value)
{
    const std::size_t at = BmicLayouts::Offset(layout, member);
    const std::size_t width = std::min<std::size_t>(BmicLayouts::Size(layout, member), 8);
    if (reply.size() < at + width)
        reply.resize(at + width, 0);
    for (std::size_t i = 0; i < width; ++i)
        reply[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct Cdb
{
    std::uint8_t byte(const ScsiCommand& command, std::size_t i) const
    {
        return i < command.cdb.size() ? command.cdb[i] : 0;
    }
};

// A controller-command reply cut to the CDB transfer length and the room.
ScsiReply Answer(const std::vector<std::uint8_t>& data, const ScsiCommand& command)
{
    Cdb c;
    const std::uint32_t cdbLength = static_cast<std::uint32_t>((c.byte(command, 7) << 8) | c.byte(command, 8));
    ScsiReply reply;
    reply.Answer(data, std::min(cdbLength, command.dataInLength));
    return reply;
}

[[noreturn]] void Fail(const std::string& message)
{
    throw std::runtime_error("drive info: " + message);
}

std::uint16_t DriveNumberOf(const json& p)
{
    if (p.contains("drive")) {
        const long long drive = KeyOf(p, "drive");
        if (drive < 0 || drive > 0xFFFF)
            Fail("a drive number is a number from 0 to 65535");
        return static_cast<std::uint16_t>(drive);
    }
    // "0000000000000901": the drive number's low byte in byte 6, its high
    // byte + 1 in byte 7 (the address discovery reads).
    const std::string lun = p.value("lun", std::string());
    if (lun.size() != 16)
        Fail("a drive with state needs a 16-digit lun or a drive number");
    const unsigned low = static_cast<unsigned>(std::stoul(lun.substr(12, 2), nullptr, 16));
    const unsigned high = static_cast<unsigned>(std::stoul(lun.substr(14, 2), nullptr, 16));
    return static_cast<std::uint16_t>(low | ((high - 1) << 8));
}

json Entry(std::uint8_t opcode, std::uint16_t drive, int lun, const json& fields)
{
    json entry = {{"opcode", opcode}, {"drive", drive}, {"fields", fields}};
    if (lun >= 0)
        entry["lun"] = lun;
    return entry;
}

} // namespace

void DriveIdentifyDefaults(std::vector<std::uint8_t>& reply, ScsiDisk* disk)
{
    if (!disk)
        return;
    const char* L = "PHYSICAL_DRIVE_STATUS";
    const ScsiDisk::Identity& identity = disk->GetIdentity();
    Put(reply, L, "wLogicalBlockSize", identity.blockSize);
    if (identity.blocks >= 0xFFFFFFFFull) {
        Put(reply, L, "dwTotalBlocks", 0xFFFFFFFFull);
        Put(reply, L, "qwBIGTotalBlockCount", identity.blocks);
    } else {
        Put(reply, L, "dwTotalBlocks", identity.blocks);
    }
    Put(reply, L, "bDeviceType", identity.sata ? 1 : 2);
    Put(reply, L, "bDeviceFlags", 0x01);
    Put(reply, L, "dwRPM", identity.rotationRate);
    Put(reply, L, "bMultiLUNDeviceLUNCount", 1);
    // No connector named: every entry of the connector list unused (FFh).
    const std::size_t connectors = BmicLayouts::Offset(L, "bConnectorInfo");
    std::fill(reply.begin() + static_cast<std::ptrdiff_t>(connectors),
              reply.begin() + static_cast<std::ptrdiff_t>(connectors + 4), 0xFF);
}

void InstallDriveInfoAnswers(ArrayController& controller)
{
    // 84h: extended drive data; selector 1 in CDB byte 5 is the only one
    // the controller knows.
    controller.SetBmicAnswer(0x84, [](ArrayController&, const ScsiCommand& command) {
        if (command.cdb.size() < 10 || command.cdb[5] != 1)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        return Answer(std::vector<std::uint8_t>(BmicLayouts::LayoutSize("EXTENDED_DRIVE_DATA"), 0), command);
    });
    // A0h: the usage and error counters of one drive; CDB bytes 3 and 4
    // select the form (0 and 2: the counters since manufacture).
    controller.SetBmicAnswer(0xA0, [](ArrayController&, const ScsiCommand& command) {
        if (command.cdb.size() < 10 || command.cdb[3] != 0 || command.cdb[4] != 2)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        return Answer(std::vector<std::uint8_t>(BmicLayouts::LayoutSize("SENSE_MNP_STATISTICS"), 0), command);
    });
}

void AddDriveInfoReplies(json& controller)
{
    json added = json::array();
    json eraseFields = json::object();
    if (controller.contains("erase_state")) {
        const json& e = controller["erase_state"];
        if (e.contains("offset"))
            eraseFields["wOffsetToPhysicalDriveEraseState"] = e["offset"];
        if (e.contains("count"))
            eraseFields["wMaximumPhysicalDevicesSupported"] = e["count"];
        if (e.contains("fixed_length"))
            eraseFields["dwFixedStructureLength"] = e["fixed_length"];
    }
    // The erase-progress answer keeps its per-drive words right after the
    // fixed structure.
    const std::size_t wordsAt = BmicLayouts::LayoutSize("ERASE_STATE");
    if (controller.contains("physical")) {
        for (const json& p : controller["physical"]) {
            if (!p.contains("identify") && !p.contains("identify_luns") && !p.contains("mnp") &&
                !p.contains("extended_drive_data") && !p.contains("erase_word"))
                continue;
            const std::uint16_t drive = DriveNumberOf(p);
            if (p.contains("identify_luns"))
                for (auto it = p["identify_luns"].begin(); it != p["identify_luns"].end(); ++it) {
                    json fields = p.value("identify", json::object());
                    for (auto f = it.value().begin(); f != it.value().end(); ++f)
                        fields[f.key()] = f.value();
                    added.push_back(Entry(0x15, drive, std::stoi(it.key()), fields));
                }
            if (p.contains("identify"))
                added.push_back(Entry(0x15, drive, -1, p["identify"]));
            // Only the selectors the controller knows reach the state: CDB
            // bytes 3 and 4 of A0h are 0 and 2, CDB byte 5 of 84h is 1.
            if (p.contains("mnp")) {
                json entry = Entry(0xA0, drive, 0, p["mnp"]);
                entry["second"] = 2;
                added.push_back(entry);
            }
            if (p.contains("extended_drive_data")) {
                json entry = Entry(0x84, drive, -1, p["extended_drive_data"]);
                entry["box"] = 1;
                added.push_back(entry);
            }
            if (p.contains("erase_word"))
                eraseFields["@" + std::to_string(wordsAt + 2u * drive) + ":2"] = p["erase_word"];
        }
    }
    if (!eraseFields.empty())
        added.push_back({{"opcode", 0xE5}, {"fields", eraseFields}});
    if (added.empty())
        return;
    json& bmic = controller["bmic"];
    if (bmic.is_null())
        bmic = json::object();
    json& replies = bmic["replies"];
    if (replies.is_null())
        replies = json::array();
    // A drive's own entry takes over the fields of an older entry for the
    // same opcode and drive (the first matching entry is the one answered).
    for (json& entry : added) {
        for (auto it = replies.begin(); it != replies.end();) {
            const bool same = KeyOf(*it, "opcode") == KeyOf(entry, "opcode") &&
                              KeyOf(*it, "drive") == KeyOf(entry, "drive") && !it->contains("lun");
            if (same && it->contains("fields")) {
                json fields = (*it)["fields"];
                for (auto f = entry["fields"].begin(); f != entry["fields"].end(); ++f)
                    fields[f.key()] = f.value();
                if (!entry.contains("lun")) {
                    entry["fields"] = fields;
                    it = replies.erase(it);
                    continue;
                }
                entry["fields"] = fields;
            }
            ++it;
        }
    }
    replies.insert(replies.begin(), added.begin(), added.end());
}

} // namespace Sim
