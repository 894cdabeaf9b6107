/*
 * Turns the "bmic" part of a JSON description into controller state, canned replies and faults.
 * ReadBmicState is the entry point: it sets the plain values first and then hands the feature
 * pages, replies, faults, flash and maintenance parts to their own readers. A reply becomes a
 * BmicReplySpec: raw base bytes, a list of byte patches and drive maps, with member names resolved
 * to offsets through the layouts. WriteFields and WriteValue call each other to follow nested
 * members down to plain patches. A bad value throws at once, and whatever was already written to
 * the controller stays.
 */
#include "simbmicmachine.h"

#include "simjsonnumber.h"
#include "simmachinekeys.h"

#include "simbmiclayouts.h"

#include <cstdlib>
#include <stdexcept>

namespace Sim {

namespace {

using json = nlohmann::json;

// Declared noreturn because callers rely on it to end a branch: without the throw, the last else
// of WriteValue would fall through and store an empty patch.
[[noreturn]] void Fail(const std::string& message)
{
    throw std::runtime_error("bmic: " + message);
}

// Also takes a number written as text, which Pairs needs for its object keys and WriteValue for C
// notation. The second argument only names the value in the error message.
std::uint64_t Number(const json& value, const std::string& what)
{
    return RequireJsonNumber(value, "bmic", what);
}

// The fallback stands in for an absent key only. A key that is present goes through Number
// whatever its value is.
std::uint64_t NumberOr(const json& object, const char* key, std::uint64_t fallback)
{
    auto it = object.find(key);
    return it == object.end() ? fallback : Number(*it, key);
}

// Number is unsigned, which leaves -1 free to mean "not given", so a 0 in the description stays
// distinct from an absent key.
long long OptionalNumber(const json& object, const char* key)
{
    auto it = object.find(key);
    return it == object.end() ? -1 : static_cast<long long>(Number(*it, key));
}

const json& List(const json& object, const char* key)
{
    // Static because the function returns a reference: callers loop over the result after this
    // call has ended. An absent key thus reads as an empty list.
    static const json empty = json::array();
    auto it = object.find(key);
    if (it == object.end())
        return empty;
    if (!it->is_array())
        Fail(std::string(key) + " is not a list");
    return *it;
}

// Order and duplicates in the list are lost: [3, 1, 3] gives {1, 3}. An absent key gives an empty
// set.
std::set<std::uint16_t> Drives(const json& object, const char* key)
{
    std::set<std::uint16_t> drives;
    for (const json& d : List(object, key))
        drives.insert(FitJsonNumber<std::uint16_t>(Number(d, key), "bmic", key));
    return drives;
}

std::map<std::uint16_t, std::uint16_t> Pairs(const json& value, const std::string& what)
{
    if (!value.is_object())
        Fail(what + " is not an object of \"drive\": drive");
    std::map<std::uint16_t, std::uint16_t> pairs;
    // JSON object keys are always text, so the key is wrapped as a JSON value to pass the same
    // number check as the value: {"5": 9} maps drive 5 to drive 9.
    for (auto it = value.begin(); it != value.end(); ++it)
        pairs[FitJsonNumber<std::uint16_t>(Number(json(it.key()), what), "bmic", what)] =
            FitJsonNumber<std::uint16_t>(Number(it.value(), what), "bmic", what);
    return pairs;
}

// Blanks, colons and dashes are dropped before the digits are paired, so "05 24:00" gives the
// bytes 05h, 24h, 00h. An empty text gives no bytes.
std::vector<std::uint8_t> Hex(const std::string& text, const std::string& what)
{
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ':' && c != '-')
            digits += c;
    // Checked before the conversion below, so each pair given to std::stoul is two valid hex
    // digits and it cannot throw.
    if (digits.size() % 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Fail(what + ": \"" + text + "\" is not hex bytes");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// "VL_BYTE []" becomes "VL_BYTE". A type without the suffix comes back unchanged, so WriteValue
// can use this for single members and list members alike.
std::string StripArray(const std::string& type)
{
    const std::size_t b = type.find(" []");
    return b == std::string::npos ? type : type.substr(0, b);
}

// Writes `value` into a field of `size` bytes at `offset` whose type is
// `type`, as patches.
void WriteValue(const json& value, std::size_t offset, std::size_t size, const std::string& type,
                const std::string& what, std::vector<BmicPatch>& patches);

// Patches are appended in the iteration order of the object, and base is the position of this
// layout within the whole reply, so a nested structure's member offsets add up to absolute ones.
void WriteFields(const json& fields, const std::string& layout, std::size_t base, const std::string& what,
                 std::vector<BmicPatch>& patches)
{
    if (!fields.is_object())
        Fail(what + " is not an object of fields");
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string path = it.key();
        const std::string name = what + "." + path;
        if (!path.empty() && path[0] == '@') {
            // "@offset" (hex or text value) or "@offset:width" (a number).
            const std::string spec = path.substr(1);
            const std::size_t colon = spec.find(':');
            const std::string offsetText = spec.substr(0, colon);
            char* end = nullptr;
            // Base 0 accepts C notation, so "0x10" and "16" name the same offset. The check after
            // it refuses an empty text and trailing characters.
            const unsigned long at = std::strtoul(offsetText.c_str(), &end, 0);
            if (offsetText.empty() || *end)
                Fail(name + ": not an offset");
            std::size_t width = 0;
            if (colon != std::string::npos)
                width = std::strtoul(spec.substr(colon + 1).c_str(), nullptr, 0);
            // Without a width the value itself must supply one: "ABCD" takes 4 bytes, "hex:0102"
            // takes 2. A JSON number has no length of its own, hence the error.
            if (!width) {
                if (!it.value().is_string())
                    Fail(name + ": a number needs \"@offset:width\"");
                width = it.value().get<std::string>().size();
                if (it.value().get<std::string>().compare(0, 4, "hex:") == 0)
                    width = Hex(it.value().get<std::string>().substr(4), name).size();
            }
            // The list type keeps WriteValue from reading a text such as "12" as a number, since
            // only the plain types count as numeric there. A JSON number is still written as one,
            // so "@0x10:2" with 4660 (1234h) puts 34h at base + 16 and 12h at base + 17.
            WriteValue(it.value(), base + at, width, "VL_BYTE []", name, patches);
            continue;
        }
        std::size_t offset = 0, size = 0;
        std::string type;
        if (!ResolveField(layout, path, offset, size, type))
            Fail(name + ": no such member of " + layout);
        WriteValue(it.value(), base + offset, size, type, name, patches);
    }
}

void WriteValue(const json& value, std::size_t offset, std::size_t size, const std::string& type,
                const std::string& what, std::vector<BmicPatch>& patches)
{
    BmicPatch patch;
    patch.offset = offset;
    // A text in C notation for a numeric member is a number ("0x0F").
    const bool numeric = type == "VL_BYTE" || type == "VL_WORD" || type == "VL_DWORD" || type == "VL_QWORD";
    if (value.is_number() || value.is_boolean() ||
        (numeric && value.is_string() && value.get<std::string>().compare(0, 4, "hex:") != 0)) {
        const std::uint64_t number = value.is_boolean() ? (value.get<bool>() ? 1 : 0) : Number(value, what);
        const std::size_t width = std::min<std::size_t>(size, 8);
        // The width test comes first because shifting a 64-bit value by 64 bits is undefined. With
        // one byte, 255 passes and 256 fails, since 256 >> 8 is 1.
        if (width < 8 && (number >> (8 * width)) != 0)
            Fail(what + ": " + std::to_string(number) + " does not fit " + std::to_string(width) + " bytes");
        // Lowest byte first, at most eight bytes. In a wider field the bytes after these get no
        // patch.
        for (std::size_t i = 0; i < width; ++i)
            patch.bytes.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text.compare(0, 4, "hex:") == 0) {
            patch.bytes = Hex(text.substr(4), what);
        } else {
            // Text, padded with blanks to the field.
            patch.bytes.assign(text.begin(), text.end());
            // Taking the larger of the two lengths keeps an overlong text whole, so that the
            // length check below refuses it instead of it being cut silently.
            patch.bytes.resize(std::max(size, text.size()), ' ');
        }
        // Only too many bytes are an error. A shorter "hex:" value is not padded and patches just
        // the first bytes of its field.
        if (patch.bytes.size() > size)
            Fail(what + ": longer than its " + std::to_string(size) + "-byte field");
    } else if (value.is_array()) {
        const std::string element = StripArray(type);
        const std::size_t width = BmicLayouts::ElementSize(type);
        if (value.size() * width > size)
            Fail(what + ": more entries than the field holds");
        // Each entry is written as a value of the element type in its own slot, so entries may be
        // numbers, texts or structures. A list shorter than the field leaves the remaining slots
        // unpatched.
        for (std::size_t i = 0; i < value.size(); ++i)
            WriteValue(value[i], offset + i * width, width, element, what + "[" + std::to_string(i) + "]", patches);
        // The nested calls have already stored their patches; going on would add an empty one for
        // the list itself. The object branch returns early for the same reason.
        return;
    } else if (value.is_object()) {
        const std::string nested = StripArray(type);
        if (!BmicLayouts::Find(nested))
            Fail(what + ": an object for a member that is no layout");
        WriteFields(value, nested, offset, what, patches);
        return;
    } else {
        Fail(what + ": not a number, text, list or object");
    }
    patches.push_back(patch);
}

// Shared by replies and faults, so both name the command they apply to with the same keys. Only
// the opcode is required; the numeric selectors left out become -1.
void ReadAddress(const json& entry, BmicAddress& address)
{
    auto it = entry.find("opcode");
    if (it == entry.end())
        Fail("an entry needs an opcode");
    address.opcode = FitJsonNumber<std::uint8_t>(Number(*it, "opcode"), "bmic", "opcode");
    address.write = entry.value("write", false);
    address.scsi = entry.value("scsi", false);
    address.index = static_cast<int>(OptionalNumber(entry, "index"));
    // "logical" is another spelling of "index" and wins when an entry has both.
    if (entry.contains("logical"))
        address.index = static_cast<int>(OptionalNumber(entry, "logical"));
    address.drive = static_cast<int>(OptionalNumber(entry, "drive"));
    address.lun = static_cast<int>(OptionalNumber(entry, "lun"));
    address.box = static_cast<int>(OptionalNumber(entry, "box"));
    address.second = static_cast<int>(OptionalNumber(entry, "second"));
    address.parameter = OptionalNumber(entry, "parameter");
}

} // namespace

// Also used by ReadFeaturePages, which builds entries of its own and passes an empty layout for
// raw page data. The address is read first because the opcode picks the default layout and names
// the reply in errors.
BmicReplySpec ReadBmicReply(const json& entry)
{
    BmicReplySpec spec;
    ReadAddress(entry, spec.address);
    const std::string what = "reply " + std::to_string(spec.address.opcode);
    spec.layout = entry.value("layout", DefaultLayout(spec.address.opcode));
    // An empty layout is allowed and means raw bytes only; such a reply can have "hex" but no
    // "fields".
    if (!spec.layout.empty() && !BmicLayouts::Find(spec.layout))
        Fail(what + ": no layout " + spec.layout);
    spec.size = static_cast<std::uint32_t>(NumberOr(entry, "size", 0));
    if (entry.contains("hex"))
        spec.base = Hex(entry["hex"].get<std::string>(), what + " hex");
    if (entry.contains("fields")) {
        if (spec.layout.empty())
            Fail(what + ": fields need a layout");
        WriteFields(entry["fields"], spec.layout, 0, what, spec.patches);
        // Remembers that the description names the reply-length member itself. Only that name at
        // the top level counts, not an "@offset" entry covering the same bytes.
        spec.totalSet = entry["fields"].contains("dwTotalStructureLength");
    }
    if (entry.contains("maps")) {
        const json& maps = entry["maps"];
        if (!maps.is_object())
            Fail(what + ": maps is not an object");
        for (auto it = maps.begin(); it != maps.end(); ++it) {
            BmicMap map;
            if (!ResolveMap(spec.layout, it.key(), map))
                Fail(what + ": no drive map " + it.key() + " in " + spec.layout);
            // ResolveMap decides which form the value must have: an object of drive to drive, or a
            // plain list of drives.
            if (map.perDrive)
                map.values = Pairs(it.value(), it.key());
            else
                map.drives = Drives(maps, it.key().c_str());
            spec.maps.push_back(map);
        }
    }
    return spec;
}

// The fault's kind chooses which other keys are read, each with a default, so an entry with just
// an opcode gives one check condition.
BmicFaultSpec ReadBmicFault(const json& entry)
{
    BmicFaultSpec spec;
    ReadAddress(entry, spec.address);
    const std::string kind = entry.value("kind", std::string("check_condition"));
    const unsigned int times = FitJsonNumber<unsigned int>(NumberOr(entry, "times", 1), "bmic", "times");
    if (kind == "check_condition") {
        // The default is illegal request, invalid field in CDB, the usual SCSI answer to a command
        // the device does not support in that form.
        std::vector<std::uint8_t> sense = {0x05, 0x24, 0x00};
        if (entry.contains("sense")) {
            sense.clear();
            for (const json& b : List(entry, "sense"))
                sense.push_back(FitJsonNumber<std::uint8_t>(Number(b, "sense"), "bmic", "sense"));
            // Exactly three are needed, as the elements are indexed directly below.
            if (sense.size() != 3)
                Fail("sense is [key, asc, ascq]");
        }
        spec.fault = Fault::CheckCondition(sense[0], sense[1], sense[2]);
    } else if (kind == "scsi_status") {
        spec.fault = Fault::Status(FitJsonNumber<std::uint8_t>(NumberOr(entry, "status", 0x08), "bmic", "status"));
    } else if (kind == "command_status") {
        // Without its status, 04h: a failed command on every route that
        // carries it (CISS invalid command, aacraid SRB error, an HBA-mode
        // device's invalid-device response), where 01h would be the SRB's
        // success on the aacraid route.
        spec.fault = Fault::ControllerStatus(FitJsonNumber<std::uint16_t>(NumberOr(entry, "status", 4), "bmic", "status"));
    } else if (kind == "errno") {
        spec.fault = Fault::Errno(static_cast<int>(NumberOr(entry, "error", 5)));
    } else if (kind == "transport") {
        spec.fault = Fault::Transport(static_cast<std::uint32_t>(NumberOr(entry, "host", 1)),
                                      static_cast<std::uint32_t>(NumberOr(entry, "driver", 0)));
    } else if (kind == "short") {
        spec.fault = Fault::ShortReply(static_cast<std::uint32_t>(NumberOr(entry, "length", 0)));
    } else if (kind == "older") {
        // An older firmware's version of the structure: shorter, and saying
        // so in its own reply-length field.
        const BmicLayouts::Layout* layout = BmicLayouts::Find(DefaultLayout(spec.address.opcode));
        // The length member is looked up in the opcode's default layout; a "layout" key in the
        // fault entry has no part in this.
        const BmicLayouts::Member* total =
            layout ? BmicLayouts::FindMember(*layout, "dwTotalStructureLength") : nullptr;
        if (!total)
            Fail("fault kind \"older\" needs a reply with a reply-length field (dwTotalStructureLength)");
        spec.fault = Fault::ShortReply(static_cast<std::uint32_t>(NumberOr(entry, "length", 0)));
        spec.reportsLength = true;
        spec.lengthFieldOffset = static_cast<std::uint32_t>(total->offset);
    } else if (kind == "ignored") {
        // The controller takes the command and answers it as done, yet
        // applies nothing of it.
        spec.fault = Fault::Ignored();
    } else {
        Fail("fault kind \"" + kind +
             "\" is not check_condition, scsi_status, command_status, errno, transport, short, older or ignored");
    }
    // "times": 0 means the fault does not wear off, and the counter is then held at 1 rather than
    // 0. "times": 3 gives always = false and remaining = 3.
    spec.always = times == 0;
    spec.fault.remaining = times ? times : 1;
    if (entry.contains("after_write"))
        spec.afterWrite = FitJsonNumber<std::uint8_t>(Number(entry["after_write"], "after_write"), "bmic", "after_write");
    return spec;
}

// Numbers fall back to the state's present value, so a description changes only those it names.
// Replies, faults and feature pages are appended, so a second call adds to the earlier ones.
void ReadBmicState(const json& b, ArrayController& controller)
{
    if (!b.is_object())
        Fail("\"bmic\" is not an object");
    ArrayController::BmicState& state = controller.Bmic();
    state.pciSlot = FitJsonNumber<std::uint8_t>(NumberOr(b, "pci_slot", state.pciSlot), "bmic", "pci_slot");
    state.extendedPciSlot = FitJsonNumber<std::uint16_t>(NumberOr(b, "extended_pci_slot", state.extendedPciSlot), "bmic", "extended_pci_slot");
    state.fixedLength = static_cast<std::uint32_t>(NumberOr(b, "fixed_length", state.fixedLength));
    // Differs from the numbers around it: an absent key or a value that is not a boolean sets this
    // to false instead of keeping the present value.
    state.senseFeatures = b.contains("sense_features") && b["sense_features"].is_boolean() &&
                          b["sense_features"].get<bool>();
    state.maxLogical = FitJsonNumber<std::uint16_t>(NumberOr(b, "max_logical", state.maxLogical), "bmic", "max_logical");
    state.maxPhysical = FitJsonNumber<std::uint16_t>(NumberOr(b, "max_physical", state.maxPhysical), "bmic", "max_physical");
    state.identifyLength = static_cast<std::uint32_t>(NumberOr(b, "identify_length", state.identifyLength));
    state.surfaceDelay = FitJsonNumber<std::uint16_t>(NumberOr(b, "surface_delay", state.surfaceDelay), "bmic", "surface_delay");
    if (b.contains("external_drives"))
        state.externalDrives = Drives(b, "external_drives");
    if (b.contains("bus_drives")) {
        const json& bus = b["bus_drives"];
        if (!bus.is_object())
            Fail("bus_drives is not an object of selector: drives");
        for (auto it = bus.begin(); it != bus.end(); ++it)
            state.busDrives[static_cast<std::uint16_t>(Number(json(it.key()), "bus_drives selector"))] =
                Drives(bus, it.key().c_str());
    }
    for (const json& l : List(b, "logical_drives")) {
        if (!l.contains("number"))
            Fail("a logical drive needs a number");
        // Creates the drive on first mention. A second entry with the same number works on the
        // same state, and its data, spares, failed and rebuilding lists replace the earlier ones,
        // with an empty set for a key it leaves out.
        ArrayController::LogicalDriveState& ld = state.logicalDrives[FitJsonNumber<std::uint16_t>(Number(l["number"], "number"), "bmic", "number")];
        ld.dataDrives = Drives(l, "data");
        ld.spares = Drives(l, "spares");
        ld.failed = Drives(l, "failed");
        ld.rebuilding = Drives(l, "rebuilding");
        ld.cacheDisabled = l.value("cache_disabled", false);
        if (l.contains("active_spares")) {
            // Keeps an empty "active_spares" list apart from none at all, which the set alone
            // could not show. hasOriginal does the same for "original".
            ld.activeSparesGiven = true;
            ld.activeSpares = Drives(l, "active_spares");
        }
        if (l.contains("spare_to_replace"))
            ld.spareToReplace = Pairs(l["spare_to_replace"], "spare_to_replace");
        if (l.contains("paired"))
            ld.pairedDrive = Pairs(l["paired"], "paired");
        if (l.contains("original")) {
            ld.hasOriginal = true;
            ld.originalDrives = Drives(l, "original");
        }
    }
    for (const json& block : List(b, "blocks")) {
        std::vector<std::uint8_t> data = Hex(block.value("hex", std::string()), "block");
        // Fits the data to one 512-byte block: shorter hex is filled up with zeros, longer hex is
        // cut.
        data.resize(512, 0);
        controller.SetBlock(FitJsonNumber<unsigned int>(NumberOr(block, "drive", 0), "bmic", "drive"), NumberOr(block, "lba", 0), data);
    }
    if (b.contains("firmware")) {
        // The controller's firmware images (simcontrollerflash.cpp).
        const json& f = b["firmware"];
        if (!f.is_object())
            Fail("\"firmware\" is not an object");
        // Checks the type first, so that a wrong one, null included, is reported with its place
        // and key instead of as a bare JSON library error.
        auto text = [&f](const char* key, const std::string& fallback) {
            auto it = f.find(key);
            if (it != f.end() && !it->is_string())
                Fail(PlaceOf(f) + key + " is not a text");
            return it == f.end() ? fallback : it->get<std::string>();
        };
        auto flag = [&f](const char* key, bool fallback) {
            auto it = f.find(key);
            if (it != f.end() && !it->is_boolean())
                Fail(PlaceOf(f) + key + " is not true or false");
            return it == f.end() ? fallback : it->get<bool>();
        };
        state.romRevision = text("rom", state.romRevision);
        state.romInactiveRevision = text("rom_inactive", state.romInactiveRevision);
        state.sPendingFirmwareVersion = text("pending", state.sPendingFirmwareVersion);
        state.hardwareSecurityUpdate = flag("hardware_security_update", state.hardwareSecurityUpdate);
        state.writeCacheEnabled = flag("write_cache_enabled", state.writeCacheEnabled);
    }
    // Must come after max_physical is read above, because the pages are built with the
    // controller's maxPhysical.
    ReadFeaturePages(b, controller);
    for (const json& r : List(b, "replies"))
        state.replies.push_back(ReadBmicReply(r));
    for (const json& f : List(b, "faults"))
        state.faults.push_back(ReadBmicFault(f));
    ReadComponentFlashState(b, controller);
    ReadMaintenanceState(b, controller);
}

} // namespace Sim
