/*
 * Turns the log and discovery keys of a JSON description into simulator state. Disk log pages, ATA
 * logs and NVMe health are written straight into the device objects, and the allowed connector
 * masks become a feature page of the array controller. Per-drive logs, key identifiers and
 * connector settings take another path: they are appended to the description's own "bmic" replies,
 * so that step has to run before those replies are read. Malformed input caught here raises a
 * runtime_error that starts with "drive logs: ".
 */
#include "simdrivelogs.h"

#include "simbmiclayouts.h"
#include "simjsonnumber.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace Sim {

namespace {

using json = nlohmann::json;

[[noreturn]] void Fail(const std::string& message)
{
    throw std::runtime_error("drive logs: " + message);
}

std::uint64_t Number(const json& value, const std::string& what)
{
    return RequireJsonNumber(value, "drive logs", what);
}

// Spaces, colons and dashes are dropped before the digits are paired, so "0A:1F-22" gives three
// bytes. The digits are checked up front, because stoul would stop quietly at a bad second
// character.
std::vector<std::uint8_t> Hex(const std::string& text, const std::string& what)
{
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ':' && c != '-')
            digits += c;
    if (digits.size() % 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Fail(what + ": \"" + text + "\" is not hex bytes");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// "@offset:width" (little-endian number) or "@offset" (hex bytes) patches.
void Patch(std::vector<std::uint8_t>& data, const json& fields, bool bigEndian, const std::string& what)
{
    if (!fields.is_object())
        Fail(what + " is not an object of \"@offset[:width]\": value");
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string key = it.key();
        if (key.empty() || key[0] != '@')
            Fail(what + ": \"" + key + "\" is not \"@offset[:width]\"");
        const std::size_t colon = key.find(':');
        // Without a colon the count wraps to a huge value and substr takes the rest of the key.
        // Base 0 accepts C notation: "@0x10" and "@16" name the same byte, and a leading zero
        // means octal.
        const std::size_t offset = std::strtoul(key.substr(1, colon - 1).c_str(), nullptr, 0);
        std::vector<std::uint8_t> bytes;
        if (colon == std::string::npos) {
            bytes = Hex(it.value().get<std::string>(), what);
        } else {
            const std::size_t width = std::strtoul(key.substr(colon + 1).c_str(), nullptr, 0);
            const std::uint64_t value = Number(it.value(), what);
            for (std::size_t i = 0; i < width; ++i) {
                // Width 2 and value 1234h are stored as 34 12 in little-endian order and as 12 34
                // in big-endian order.
                const std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
                // Shifting a 64-bit value by 64 or more is undefined, so the bytes of a wider
                // field beyond the value are set to zero.
                bytes.push_back(shift < 64 ? static_cast<std::uint8_t>(value >> shift) : 0);
            }
        }
        // A patch never enlarges the page; one that would cross its end is refused before a byte
        // is copied.
        if (offset + bytes.size() > data.size())
            Fail(what + ": \"" + key + "\" lies past the page");
        std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<long>(offset));
    }
}

} // namespace

// Stores log pages and ATA logs on the disk. Each page is built completely before it is handed
// over, so it replaces an older page with the same number instead of merging with it.
void ReadDriveLogs(const json& j, const std::shared_ptr<ScsiDisk>& disk)
{
    if (!disk)
        return;
    if (j.contains("log_pages")) {
        // Page code: its parameters (header-less) as hex, or a list of
        // parameters {"code", "hex"}.
        const json& pages = j["log_pages"];
        if (!pages.is_object())
            Fail("log_pages is not an object of page: parameters");
        for (auto it = pages.begin(); it != pages.end(); ++it) {
            // The key is wrapped as a JSON string so that Number reads it by the same rules as a
            // value.
            const std::uint8_t page = static_cast<std::uint8_t>(Number(json(it.key()), "log page"));
            std::vector<std::uint8_t> body;
            if (it.value().is_string()) {
                body = Hex(it.value().get<std::string>(), "log page " + it.key());
            } else {
                for (const json& p : it.value()) {
                    const std::uint16_t code = static_cast<std::uint16_t>(Number(p.at("code"), "parameter code"));
                    std::vector<std::uint8_t> value = Hex(p.value("hex", std::string()), "parameter");
                    // Each parameter gets a 4-byte header: code high byte first, control byte 03h,
                    // then the length of the value alone. Code 8 with hex "0102" becomes 00 08 03
                    // 02 01 02.
                    body.push_back(static_cast<std::uint8_t>(code >> 8));
                    body.push_back(static_cast<std::uint8_t>(code));
                    body.push_back(0x03);
                    body.push_back(static_cast<std::uint8_t>(value.size()));
                    body.insert(body.end(), value.begin(), value.end());
                }
            }
            disk->LogPages()[page] = body;
        }
    }
    if (j.contains("ata_log_pages")) {
        // "address:page": {"@offset:width": little-endian number, "@offset": hex}.
        const json& logs = j["ata_log_pages"];
        for (auto it = logs.begin(); it != logs.end(); ++it) {
            const std::string key = it.key();
            const std::size_t colon = key.find(':');
            if (colon == std::string::npos)
                Fail("ata_log_pages key \"" + key + "\" is not \"address:page\"");
            const std::uint8_t address = static_cast<std::uint8_t>(Number(json(key.substr(0, colon)), key));
            const std::uint16_t page = static_cast<std::uint16_t>(Number(json(key.substr(colon + 1)), key));
            // Bytes that no patch names stay zero.
            std::vector<std::uint8_t> data(512, 0);
            Patch(data, it.value().value("le", json::object()), false, key);
            // Applied second, so a big-endian field wins where it overlaps a little-endian one.
            Patch(data, it.value().value("be", json::object()), true, key);
            disk->SetAtaLog(address, page, data);
        }
    }
}

// Overrides only the health values the description names; without a "health" key the controller is
// left as it is.
void ReadNvmeHealth(const json& j, NvmeController& controller)
{
    if (!j.contains("health"))
        return;
    const json& h = j["health"];
    NvmeController::Health& health = controller.health;
    // The fallback is the field's present value, which is what makes every key optional.
    auto take = [&h](const char* key, std::uint64_t fallback) {
        return h.contains(key) ? Number(h[key], key) : fallback;
    };
    health.criticalWarning = static_cast<std::uint8_t>(take("critical_warning", health.criticalWarning));
    health.temperatureKelvin = static_cast<std::uint16_t>(take("temperature_kelvin", health.temperatureKelvin));
    health.availableSpare = static_cast<std::uint8_t>(take("available_spare", health.availableSpare));
    health.availableSpareThreshold =
        static_cast<std::uint8_t>(take("available_spare_threshold", health.availableSpareThreshold));
    health.percentageUsed = static_cast<std::uint8_t>(take("percentage_used", health.percentageUsed));
    health.powerCycles = take("power_cycles", health.powerCycles);
    health.powerOnHours = take("power_on_hours", health.powerOnHours);
    health.unsafeShutdowns = take("unsafe_shutdowns", health.unsafeShutdowns);
    health.mediaErrors = take("media_errors", health.mediaErrors);
}

namespace {

// A "lun" takes precedence when both keys are present. Its byte 6 is the low byte of the drive
// number and byte 7 the high byte plus one: a lun ending in "0502" gives 5 + 256 = 261.
std::uint16_t DriveNumber(const json& p)
{
    if (p.contains("drive") && !p.contains("lun"))
        return static_cast<std::uint16_t>(Number(p["drive"], "drive"));
    const std::string lun = p.value("lun", std::string());
    if (lun.size() != 16)
        Fail("a drive with logs needs its 16-digit lun or its drive number");
    const unsigned low = static_cast<unsigned>(std::stoul(lun.substr(12, 2), nullptr, 16));
    const unsigned high = static_cast<unsigned>(std::stoul(lun.substr(14, 2), nullptr, 16));
    return static_cast<std::uint16_t>(low | ((high - 1) << 8));
}

} // namespace

// Collects the new reply entries first and appends them to the description at the end, behind the
// entries already there.
void AddDriveLogReplies(json& controller)
{
    json added = json::array();
    for (const json& p : controller.value("physical", json::array())) {
        // Drives without one of these keys are passed over before DriveNumber, which would throw
        // for a drive with neither lun nor number.
        if (!p.contains("nvme_log") && !p.contains("foreign_key") && !p.contains("foreign_key_extended"))
            continue;
        const std::uint16_t drive = DriveNumber(p);
        if (p.contains("nvme_log"))
            added.push_back({{"opcode", 0xAA}, {"drive", drive}, {"layout", "NVME_LOG_PAGE"}, {"fields", p["nvme_log"]}});
        // The drive's low byte only: the controller names no drive above 255
        // in this command.
        if (p.contains("foreign_key"))
            added.push_back({{"opcode", 0xE8}, {"index", drive & 0xFF}, {"parameter", 3},
                             {"layout", "SED_FOREIGN_KEY_IDENTIFIER"}, {"fields", p["foreign_key"]}});
        if (p.contains("foreign_key_extended"))
            added.push_back({{"opcode", 0xE8}, {"index", drive & 0xFF}, {"parameter", 7},
                             {"layout", "SED_FOREIGN_KEY_IDENTIFIER_EXTENDED"}, {"fields", p["foreign_key_extended"]}});
    }
    if (controller.contains("bp_discovery")) {
        const json& bp = controller["bp_discovery"];
        // Each setting is paired with the parameter value its reply entry will carry.
        const std::pair<const char*, unsigned> settings[] = {{"current", 0}, {"next", 1}, {"default", 3}};
        for (const auto& setting : settings) {
            if (!bp.contains(setting.first))
                continue;
            std::vector<std::uint8_t> reply(BmicLayouts::LayoutSize("BP_DISCOVERY_PROTOCOL_DATA"), 0);
            // The two header bytes match the layout filled below: room for 16 records of 6 bytes
            // each.
            reply[0] = 16;
            reply[1] = 6;
            unsigned connector = 0;
            for (const json& record : bp[setting.first]) {
                // Checked before the write, so the connector index stays within the 16 records.
                if (connector >= 16 || !record.is_array() || record.size() != 3)
                    Fail("bp_discovery: at most 16 records of [protocol, found, width]");
                // Records start at byte 2, so connector 2 fills bytes 14 to 16. The other three
                // bytes of a record stay zero, as do records not listed.
                for (unsigned i = 0; i < 3; ++i)
                    reply[2 + 6 * connector + i] = static_cast<std::uint8_t>(Number(record[i], "bp_discovery"));
                ++connector;
            }
            std::string hex;
            // Room for two digits and the terminating zero.
            char digits[3];
            for (std::uint8_t b : reply) {
                std::snprintf(digits, sizeof digits, "%02X", b);
                hex += digits;
            }
            added.push_back({{"opcode", 0x83}, {"parameter", setting.second}, {"layout", "BP_DISCOVERY_PROTOCOL_DATA"},
                             {"hex", hex}});
        }
    }
    // With nothing to add, the description keeps its shape and no empty "bmic" object appears in
    // it.
    if (added.empty())
        return;
    // Indexing creates a missing member as null, hence the tests that turn it into an object or an
    // array.
    json& bmic = controller["bmic"];
    if (bmic.is_null())
        bmic = json::object();
    json& replies = bmic["replies"];
    if (replies.is_null())
        replies = json::array();
    for (json& entry : added)
        replies.push_back(entry);
}

// Adds feature page 0Eh, subpage 07h, to the controller when the description lists allowed masks.
// The other discovery keys are handled by AddDriveLogReplies.
void ReadBackplaneDiscovery(const json& j, ArrayController& controller)
{
    if (!j.contains("bp_discovery"))
        return;
    const json& bp = j["bp_discovery"];
    if (!bp.contains("allowed"))
        return;
    const std::size_t headerSize = BmicLayouts::LayoutSize("SENSE_FEATURE_PAGE_HEADER");
    std::vector<ArrayController::FeaturePage>& pages = controller.Bmic().featurePages;
    // An empty list first gets page 02h, subpage 01h, so the discovery page is added behind it and
    // not as the sole entry.
    if (pages.empty()) {
        ArrayController::FeaturePage raid;
        raid.page = 2;
        raid.subpage = 1;
        // The body is kept without the page header, so the header's size comes off the layout's.
        raid.body.assign(BmicLayouts::LayoutSize("SENSE_FEATURE_PAGE_2_RAID_SUB_PAGE_1") - headerSize, 0);
        pages.push_back(raid);
    }
    ArrayController::FeaturePage discovery;
    discovery.page = 0x0E;
    discovery.subpage = 0x07;
    // Bytes 0 to 15 hold one mask per connector, bytes 16 and 17 stay zero and byte 18 takes the
    // link widths, or zero if none are given.
    discovery.body.assign(19, 0);
    unsigned connector = 0;
    for (const json& mask : bp["allowed"]) {
        if (connector >= 16)
            Fail("bp_discovery: at most 16 allowed masks");
        discovery.body[connector++] = static_cast<std::uint8_t>(Number(mask, "allowed"));
    }
    discovery.body[18] = static_cast<std::uint8_t>(bp.contains("link_widths") ? Number(bp["link_widths"], "link_widths") : 0);
    pages.push_back(discovery);
}

} // namespace Sim
