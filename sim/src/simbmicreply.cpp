/*
 * Turns member names into byte positions and writes a described answer over a simulated
 * controller's BMIC reply. The lookups read the shared tables kLayouts and kMembers; ResolveField
 * and ResolveMap use them to turn a path or map name into offsets, and ApplyReplySpec lays base
 * bytes, patches and drive maps over the reply. Matches tests a command against an address, and
 * DefaultLayout gives the layout name for an opcode. Replies are plain byte vectors that grow on
 * demand, so a position is kept as an offset: a pointer would not survive a resize.
 */
#include "simbmicreply.h"

#include "simbmiclayouts.h"
#include "simbytes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Sim {

namespace BmicLayouts {

// Compares whole names one by one. The null result is an ordinary answer here: ElementSize and
// ResolveField use it to tell a plain type from a nested layout.
const Layout* Find(const std::string& name)
{
    for (std::size_t i = 0; i < kLayoutCount; ++i)
        if (name == kLayouts[i].name)
            return &kLayouts[i];
    return nullptr;
}

// The members of a layout are one contiguous run in kMembers, beginning at firstMember, so the
// search must stay within memberCount or it would find members of the next layout.
const Member* FindMember(const Layout& layout, const std::string& name)
{
    for (unsigned int i = 0; i < layout.memberCount; ++i)
        if (name == kMembers[layout.firstMember + i].name)
            return &kMembers[layout.firstMember + i];
    return nullptr;
}

namespace {

// For names that have to exist: a misspelled one ends the process with a message, where Find and
// FindMember leave it to the caller to handle null.
const Member& MustFind(const char* layout, const char* member)
{
    const Layout* l = Find(layout);
    const Member* m = l ? FindMember(*l, member) : nullptr;
    if (!m) {
        std::fprintf(stderr, "sim: no member %s of layout %s\n", member, layout);
        std::abort();
    }
    return *m;
}

} // namespace

// The offset counts from the start of the named layout. For a member of a nested layout the caller
// adds the offset of the outer member, as PutImageVersion does.
unsigned int Offset(const char* layout, const char* member)
{
    return MustFind(layout, member).offset;
}

unsigned int Size(const char* layout, const char* member)
{
    return MustFind(layout, member).size;
}

unsigned int LayoutSize(const char* layout)
{
    const Layout* l = Find(layout);
    if (!l) {
        std::fprintf(stderr, "sim: no layout %s\n", layout);
        std::abort();
    }
    return l->size;
}

unsigned int VariablePartStart(const char* layout)
{
    const Layout* l = Find(layout);
    if (!l) {
        std::fprintf(stderr, "sim: no layout %s\n", layout);
        std::abort();
    }
    // Picks the member with the highest offset instead of the last table entry, so the order of
    // the table does not matter.
    const Member* last = nullptr;
    for (unsigned int i = 0; i < l->memberCount; ++i) {
        const Member& m = kMembers[l->firstMember + i];
        if (!last || m.offset > last->offset)
            last = &m;
    }
    // A reserved tail counts as room for variable data only if it ends exactly at the layout's
    // end. With a size of 512 and a last member "reserved" at 400 of 112 bytes the result is 400;
    // if that member had another name it would be 512.
    if (last && std::strncmp(last->name, "reserved", 8) == 0 && last->offset + last->size == l->size)
        return last->offset;
    return l->size;
}

// Takes the bytes at next, moves next behind them and returns the old value. The reply only grows,
// with zeros: with 100 bytes held, next 90 and 20 bytes wanted, it returns 90, next becomes 110
// and the reply has 110 bytes.
std::size_t PlaceVariable(std::vector<std::uint8_t>& reply, std::size_t& next, std::size_t bytes)
{
    const std::size_t at = next;
    next += bytes;
    if (reply.size() < next)
        reply.resize(next, 0);
    return at;
}

// Gives the width of one element, so "VL_WORD []" and "VL_WORD" both give 2. A name that is
// neither listed here nor a layout counts as single bytes.
unsigned int ElementSize(const std::string& type)
{
    std::string base = type;
    const std::size_t bracket = base.find(" []");
    if (bracket != std::string::npos)
        base = base.substr(0, bracket);
    // Two members of the drive and box replies are lists of names whose
    // type names no layout: eight 2-character port names, eight
    // 8-character long connector names.
    if (base == "portName")
        return 2;
    if (base == "activeLongPortName")
        return 8;
    if (base == "VL_WORD")
        return 2;
    if (base == "VL_DWORD")
        return 4;
    if (base == "VL_QWORD")
        return 8;
    const Layout* nested = Find(base);
    if (nested)
        return nested->size;
    return 1;   // VL_BYTE, char, VL_RESERVED
}

} // namespace BmicLayouts

// A negative field means that part of the address is not compared. The parameter covers CDB bytes
// 2 to 5, the same bytes that drive, lun, second and box look at one by one, so an address that
// sets both must agree with itself to match.
bool BmicAddress::Matches(const std::vector<std::uint8_t>& cdb) const
{
    // Plain SCSI addresses compare the first byte only. 26h and 27h are left out because they
    // carry a BMIC opcode in byte 6 and are matched below.
    if (scsi)
        return !cdb.empty() && cdb[0] == opcode && cdb[0] != 0x26 && cdb[0] != 0x27;
    if (cdb.size() < 10 || cdb[6] != opcode || (cdb[0] == 0x27) != write)
        return false;
    if (index >= 0 && (cdb[1] | (cdb[9] << 8)) != index)
        return false;
    // Drive numbers are split: low byte in CDB byte 2, high byte in byte 9. Drive 300 (0x12C) is
    // 0x2C in byte 2 and 0x01 in byte 9. The index shares byte 9 for its high part.
    if (drive >= 0 && (cdb[2] | (cdb[9] << 8)) != drive)
        return false;
    if (lun >= 0 && cdb[3] != lun)
        return false;
    if (box >= 0 && cdb[5] != box)
        return false;
    if (second >= 0 && cdb[4] != second)
        return false;
    if (parameter >= 0 && static_cast<long long>(BigEndian(cdb, 2, 4)) != parameter)
        return false;
    return true;
}

std::string DefaultLayout(std::uint8_t opcode)
{
    switch (opcode) {
    case 0x10: return "IDENTIFY_LOGICAL_DRIVE";
    case 0x11: return "IDENTIFY_CONTROLLER";
    case 0x12: return "LOGICAL_DRIVE_STATUS";
    case 0x15: return "PHYSICAL_DRIVE_STATUS";
    case 0x17: return "MAINTENANCE_OPERATION";
    case 0x27: return "SENSE_DEFERRED_UPDATE_STATUS";
    case 0x50:
    case 0x51:
    case 0x55: return "LOGICAL_DRIVE_CONFIG";
    case 0x59: return "SENSE_EXPANSION_ABILITY";
    case 0x5C: return "BACKPLANE_INFO";
    case 0x5D: return "MIRROR_DRIVE_PAIR_INFO";
    case 0x61: return "SENSE_FEATURE";
    case 0x63:
    case 0x64: return "CONTROLLER_PARAMETERS";
    case 0x65: return "SENSE_BUS_PARAMETERS";
    case 0x66: return "SUBSYSTEM_PARAMETERS";
    case 0x70: return "SURFACE_STATUS";
    case 0x72: return "MNP_STATUS";
    case 0x78: return "SENSOR_INFO";
    case 0x83: return "BP_DISCOVERY_PROTOCOL_DATA";
    case 0x84: return "EXTENDED_DRIVE_DATA";
    case 0x92: return "PASS_THROUGH_SPECIAL_INQUIRY";
    case 0xA0: return "SENSE_MNP_STATISTICS";
    case 0xAA: return "NVME_LOG_PAGE";
    case 0xC0:
    case 0xC1: return "CACHE_CONFIG_STATUS";
    case 0xE4:
    case 0xE5: return "ERASE_STATE";
    default: return std::string();
    }
}

// Walks a dotted path such as "a[2].b", adding up member offsets through nested layouts. Size and
// type describe the last part reached. The outputs are changed along the way, so they mean
// something only when the result is true.
bool ResolveField(const std::string& layout, const std::string& path, std::size_t& offset, std::size_t& size,
                  std::string& type)
{
    const BmicLayouts::Layout* current = BmicLayouts::Find(layout);
    if (!current)
        return false;
    offset = 0;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('.', at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        long element = -1;
        const std::size_t bracket = part.find('[');
        if (bracket != std::string::npos) {
            if (part.back() != ']')
                return false;
            char* stop = nullptr;
            const std::string number = part.substr(bracket + 1, part.size() - bracket - 2);
            // Base 0 lets an index be written as 16 or 0x10; a leading 0 makes it octal. An empty
            // index, trailing characters and negative numbers are refused.
            element = std::strtol(number.c_str(), &stop, 0);
            if (number.empty() || *stop || element < 0)
                return false;
            part = part.substr(0, bracket);
        }
        // The previous part had a plain type, so there is nothing below it for the path to go on
        // into.
        if (!current)
            return false;
        const BmicLayouts::Member* member = BmicLayouts::FindMember(*current, part);
        if (!member)
            return false;
        offset += member->offset;
        size = member->size;
        type = member->type;
        if (element >= 0) {
            const std::size_t width = BmicLayouts::ElementSize(type);
            // The end of the element must lie within the member. For a 16-byte "VL_WORD []", index
            // 7 ends at (7+1)*2 = 16 and passes, index 8 ends at 18 and fails; index 3 adds 6 to
            // the offset and leaves size 2.
            if (static_cast<std::size_t>(element + 1) * width > size)
                return false;
            offset += static_cast<std::size_t>(element) * width;
            size = width;
            const std::size_t b = type.find(" []");
            if (b != std::string::npos)
                type = type.substr(0, b);
        }
        std::string nestedName = type;
        const std::size_t b = nestedName.find(" []");
        if (b != std::string::npos)
            nestedName = nestedName.substr(0, b);
        // An array of a nested layout named without an index is entered at its first element, as
        // only the member's own offset has been added.
        current = BmicLayouts::Find(nestedName);
        if (end == path.size())
            return true;
        at = end + 1;
    }
    return false;
}

// Finds up to three forms of one drive map from the name of its "pbBig" member. Only that member
// is required; the 32-bit and extended forms get -1 when the layout has none. The drives and
// values of the map are not touched.
bool ResolveMap(const std::string& layout, const std::string& bigName, BmicMap& map)
{
    const BmicLayouts::Layout* l = BmicLayouts::Find(layout);
    if (!l || bigName.compare(0, 5, "pbBig") != 0)
        return false;
    const BmicLayouts::Member* big = BmicLayouts::FindMember(*l, bigName);
    if (!big)
        return false;
    const std::string stem = bigName.substr(5);   // "InstalledDriveMap"
    map.bigOffset = big->offset;
    map.bigSize = big->size;
    // This map holds a value for each drive instead of one bit, which changes both its size and
    // the way PutMap writes it.
    map.perDrive = stem == "SpareToReplaceMap";
    const BmicLayouts::Member* small = BmicLayouts::FindMember(*l, "dw" + stem);
    map.smallOffset = small && small->size == 4 ? static_cast<long>(small->offset) : -1;
    const BmicLayouts::Member* field = BmicLayouts::FindMember(*l, "wOffsetToExtended" + stem);
    map.extendedField = field ? static_cast<long>(field->offset) : -1;
    return true;
}

namespace {

// Drive 10 is bit 2 of byte 1. A drive beyond the map is dropped, which keeps the write inside the
// given bytes.
void SetBit(std::uint8_t* map, std::size_t bytes, std::uint16_t drive)
{
    if (drive / 8u < bytes)
        map[drive / 8u] = static_cast<std::uint8_t>(map[drive / 8u] | (1u << (drive % 8u)));
}

// For 200 drives a bit map takes (200+7)/8 = 25 bytes and the per-drive map 400, two bytes a
// drive. PutMap computes the same sizes; the two must stay equal or a new map could overlap one
// already placed.
std::size_t ExtendedBytes(const std::string& stem, std::uint16_t maxPhysical)
{
    return stem == "SpareToReplaceMap" ? 2u * maxPhysical : (maxPhysical + 7u) / 8u;
}

// The end of the extended maps the reply already holds (the model's own
// answer places some before an entry is written over it), at least the
// start of the layout's variable part.
std::size_t ExtendedMapsEnd(const BmicLayouts::Layout& layout, std::uint16_t maxPhysical,
                            const std::vector<std::uint8_t>& reply)
{
    std::size_t end = BmicLayouts::VariablePartStart(layout.name);
    const std::string prefix = "wOffsetToExtended";
    for (unsigned int i = 0; i < layout.memberCount; ++i) {
        const BmicLayouts::Member& m = BmicLayouts::kMembers[layout.firstMember + i];
        const std::string name = m.name;
        if (m.size != 2 || name.compare(0, prefix.size(), prefix) != 0 || m.offset + 2u > reply.size())
            continue;
        const std::string stem = name.substr(prefix.size());
        if (!BmicLayouts::FindMember(layout, "pbBig" + stem))
            continue;
        // The field holds the map's offset from the start of the reply; 0 means no map has been
        // placed.
        const std::size_t at = Little16(reply.data(), m.offset);
        if (at != 0)
            end = std::max(end, at + ExtendedBytes(stem, maxPhysical));
    }
    return end;
}

void PutMap(const BmicMap& map, const BmicLayouts::Layout* layout, std::uint16_t maxPhysical,
            std::vector<std::uint8_t>& reply)
{
    // Above 128 drives a layout with an extended field gets only the extended map, and the big and
    // small forms stay as they are. Otherwise the fixed members are used.
    if (maxPhysical > 128 && map.extendedField >= 0 && layout) {
        const std::size_t bytes = map.perDrive ? 2u * maxPhysical : (maxPhysical + 7u) / 8u;
        const std::size_t field = static_cast<std::size_t>(map.extendedField);
        // A map the model already placed is written over in its place;
        // otherwise it goes behind the maps the reply holds, inside the
        // reply's reserved tail while there is room.
        std::size_t at = field + 2u <= reply.size() ? Little16(reply.data(), field) : 0;
        if (at == 0 || at + bytes > reply.size()) {
            std::size_t next = ExtendedMapsEnd(*layout, maxPhysical, reply);
            at = BmicLayouts::PlaceVariable(reply, next, bytes);
        }
        // Clears the range first, as a reused map would otherwise keep the drives of the model's
        // own answer. The iterators are taken after PlaceVariable because it may have moved the
        // buffer.
        std::fill(reply.begin() + static_cast<std::ptrdiff_t>(at),
                  reply.begin() + static_cast<std::ptrdiff_t>(at + bytes), 0);
        if (map.perDrive) {
            for (const auto& v : map.values)
                if (v.first < maxPhysical)
                    PutLittle16(reply.data(), at + 2u * v.first, v.second);
        } else {
            for (std::uint16_t d : map.drives)
                SetBit(reply.data() + at, bytes, d);
        }
        // Stores where the map is, which is also how ExtendedMapsEnd sees it when the next map
        // needs a place.
        PutLittle16(reply.data(), field, static_cast<std::uint16_t>(at));
        return;
    }
    if (map.bigOffset + map.bigSize > reply.size())
        reply.resize(map.bigOffset + map.bigSize, 0);
    if (map.perDrive) {
        for (const auto& v : map.values)
            if (v.first < map.bigSize)
                reply[map.bigOffset + v.first] = static_cast<std::uint8_t>(v.second);
        return;
    }
    std::uint32_t small = 0;
    for (std::uint16_t d : map.drives) {
        SetBit(reply.data() + map.bigOffset, map.bigSize, d);
        // The 32-bit map covers drives 0 to 31 only; shifting by 32 or more would be undefined.
        if (d < 32)
            small |= 1u << d;
    }
    if (map.smallOffset >= 0)
        PutLittle32(reply.data(), static_cast<std::size_t>(map.smallOffset), small);
}

} // namespace

// The order matters: base bytes lie over the model's answer, patches over the base, and later
// patches over earlier ones. Maps come next, so PutMap sees offset fields that a patch has set.
void ApplyReplySpec(const BmicReplySpec& spec, std::uint16_t maxPhysical, std::vector<std::uint8_t>& reply)
{
    const BmicLayouts::Layout* layout = BmicLayouts::Find(spec.layout);
    // A given size can also cut the reply short, while the layout's size only ever extends it.
    // Base, patches and maps may make it longer again.
    if (spec.size)
        reply.resize(spec.size, 0);
    else if (layout && reply.size() < layout->size)
        reply.resize(layout->size, 0);
    if (reply.size() < spec.base.size())
        reply.resize(spec.base.size(), 0);
    std::copy(spec.base.begin(), spec.base.end(), reply.begin());
    for (const BmicPatch& p : spec.patches) {
        if (reply.size() < p.offset + p.bytes.size())
            reply.resize(p.offset + p.bytes.size(), 0);
        std::copy(p.bytes.begin(), p.bytes.end(), reply.begin() + static_cast<std::ptrdiff_t>(p.offset));
    }
    for (const BmicMap& m : spec.maps)
        PutMap(m, layout, maxPhysical, reply);
    // Done last because the maps can still lengthen the reply. With totalSet the length member
    // keeps what the reply already holds, even if it differs from the real size.
    if (layout && !spec.totalSet) {
        const BmicLayouts::Member* total = BmicLayouts::FindMember(*layout, "dwTotalStructureLength");
        if (total && total->offset + 4 <= reply.size())
            PutLittle32(reply.data(), total->offset, static_cast<std::uint32_t>(reply.size()));
    }
}

} // namespace Sim
