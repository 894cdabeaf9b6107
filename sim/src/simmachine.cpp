/*
 * Turns a JSON machine description into a simulated Linux machine: a temporary folder holding its
 * /sys, /proc, /etc and /dev files, plus in-memory device models that a SimPlatform serves as
 * device nodes. Text enters through Named or FromFile, FromJson parses and checks it, and Builder
 * walks its sections in a fixed order, since later sections look up ids, drivers and limits that
 * earlier ones recorded. A wrong entry throws; FromJson turns that into a null result with the
 * message, and the half-built machine's destructor removes the folder. Afterwards Machine hands
 * out its models by id and their command logs.
 */
#include "simmachine.h"

#include "simjsonnumber.h"
#include "simsepflash.h"

#include "simbmicmachine.h"

#include "simaacraidnode.h"
#include "simcissnode.h"
#include "simcomponentflash.h"
#include "simcsminode.h"
#include "simdriveinfo.h"
#include "simdrivelogs.h"
#include "simenclosureprocessor.h"
#include "simlogicaldriveinfo.h"
#include "simmachinekeys.h"
#include "simmpt3ctlnode.h"
#include "simnvmenode.h"
#include "simscsigenericnode.h"

#include "makervendorid.h"
#include "wholefile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef VORN_SIM_MACHINES
// The build may define the folder of the shipped descriptions; this fallback only keeps the file
// compiling when it does not.
#define VORN_SIM_MACHINES ""
#endif

namespace Sim {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Each major is used twice: in the "dev" text written to sysfs and in makedev for the registered
// node. Both must come from the same constant, or a client that matches a node to its sysfs folder
// by device number finds nothing.
const unsigned int kSgMajor = 21;
const unsigned int kBsgMajor = 249;
const unsigned int kNvmeCharMajor = 247;
const unsigned int kNvmeBlockMajor = 259;
const unsigned int kSdMajor = 8;
const unsigned int kCcissMajor = 104;
const unsigned int kMiscMajor = 10;
// A host's largest single transfer when its description names none (the
// SCSI mid layer's largest without a driver's own lower one).
const std::uint32_t kDefaultMaxHwSectorsKb = 32767;
// The block layer's segment size when a host sets none (BLK_MAX_SEGMENT_SIZE).
const std::uint32_t kDefaultSegmentSize = 65536;
// Caps what a model accepts in one command, while the host's sg_tablesize file keeps the described
// value: a host described with 4096 shows 4096 in sysfs, but its models get 2048.
const std::uint32_t kSgMaxSegments = 2048;

// The one way out for a wrong description: FromJson catches the exception and hands its message to
// the caller. Being [[noreturn]], it may end a function such as AttachedKind without a return
// value.
[[noreturn]] void Fail(const std::string& message)
{
    throw std::runtime_error(message);
}

// The format must hold exactly one conversion, and that one for unsigned long long ("%04llx").
// Smaller arguments widen at the call, so "%04x" would not match what is passed. Text past 63
// characters is cut.
std::string Format(const char* format, unsigned long long value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Empty parts are dropped, so "//sys/bus/" gives "sys" and "bus". Parts named "." and ".." are
// kept as they stand; Host depends on seeing ".." here to refuse it.
std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> parts;
    std::stringstream stream(path);
    std::string part;
    while (std::getline(stream, part, '/'))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// Gives the folder without a trailing slash: "/sys/block" gives "/sys". For an entry of the root
// ("/etc"), and for text without any slash, the result is "/", so it can go to MakeDirs as it is.
std::string DirName(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The relative target a sysfs link has: from the link's folder to `target`.
std::string RelativeTarget(const std::string& link, const std::string& target)
{
    // A relative link resolves from the folder that holds it, so the comparison starts at
    // DirName(link). For /sys/class/block/sda to /sys/devices/x/sda only "sys" is common, which
    // gives "../../devices/x/sda". An absolute target would lead out of the machine's folder to
    // the host system's own /sys.
    std::vector<std::string> from = Components(DirName(link));
    std::vector<std::string> to = Components(target);
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common])
        ++common;
    std::string text;
    for (std::size_t i = common; i < from.size(); ++i)
        text += "../";
    for (std::size_t i = common; i < to.size(); ++i)
        text += to[i] + (i + 1 < to.size() ? "/" : "");
    // Empty text means the target is the link's own folder. When the target is a folder above it,
    // nothing follows the last "../", and the trailing slash is taken off: "../../" becomes
    // "../..".
    if (text.empty())
        text = ".";
    else if (text.back() == '/')
        text.pop_back();
    return text;
}

// Colons, blanks and dashes are dropped before counting, then exactly 2 * count digits must
// remain. Callers with data of free length pass half the text's length as count, so an odd number
// of digits is refused: "abc" gives count 1, but 3 digits are not 2.
std::vector<std::uint8_t> HexBytes(const std::string& hex, std::size_t count, const std::string& what)
{
    std::string digits;
    for (char c : hex)
        if (c != ':' && c != ' ' && c != '-')
            digits += c;
    if (digits.size() != 2 * count || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Fail(what + ": \"" + hex + "\" is not " + std::to_string(count) + " bytes of hex digits");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16)));
    return bytes;
}

// Serves LUN addresses, SAS addresses and WWIDs alike: exactly eight bytes, with the first two
// digits in byte 0. Text that is missing in the description arrives here as an empty string and is
// refused, which makes such a key required.
LunAddress Address8(const std::string& hex, const std::string& what)
{
    std::vector<std::uint8_t> bytes = HexBytes(hex, 8, what);
    LunAddress address{};
    std::copy(bytes.begin(), bytes.end(), address.begin());
    return address;
}

std::uint64_t Number(const json& value, const std::string& what)
{
    // The value's place in the description is looked for only to name a
    // wrong one: finding it walks the description.
    std::uint64_t number = 0;
    if (JsonNumber(value, number))
        return number;
    const std::string place = PlaceOf(value);
    // PlaceOf returns a prefix that TextOr and FlagOr put straight before a key. Here the place
    // stands alone, so its last two characters are cut; an empty one is passed on as it is,
    // because size() - 2 would wrap round.
    return RequireJsonNumber(value, place.empty() ? place : place.substr(0, place.size() - 2), what);
}

// The fallback stands only for a missing key. A key that is present with a wrong value fails in
// Number instead of quietly taking the fallback.
std::uint64_t NumberOr(const json& object, const char* key, std::uint64_t fallback)
{
    auto it = object.find(key);
    return it == object.end() ? fallback : Number(*it, key);
}

// An explicit null counts as present and is refused, not replaced by the fallback. The same holds
// for a number: an id or serial made of digits must be quoted in the description.
std::string TextOr(const json& object, const char* key, const std::string& fallback)
{
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_string())
        Fail(PlaceOf(object) + key + " is not a text");
    return it->get<std::string>();
}

// Only JSON true and false pass; 0, 1 or "true" are refused rather than converted.
bool FlagOr(const json& object, const char* key, bool fallback)
{
    auto it = object.find(key);
    if (it != object.end() && !it->is_boolean())
        Fail(PlaceOf(object) + key + " is not true or false");
    return it == object.end() ? fallback : it->get<bool>();
}

// The word a machine description uses for the maker's PCI vendor id, so
// that the simulated controllers carry the very value the system's tables
// and boot-order marker are built from.
const char kMakerWord[] = "maker";

// A pci.ids id field: a leading "maker" becomes the maker's vendor id in the
// file's four lower-case digits; anything else is kept as given.
std::string PciIdsId(const std::string& id)
{
    // Only the leading word is replaced, so a subsystem id such as "maker 0001" keeps its second
    // half and becomes the four vendor digits followed by " 0001".
    const std::string word = kMakerWord;
    if (id.compare(0, word.size(), word) == 0)
        return Format("%04llx", Common::MAKER_PCI_VENDOR_ID) + id.substr(word.size());
    return id;
}

// A sysfs id attribute: a number is written the way the kernel writes it
// ("0x%04x" or, for the class, "0x%06x"), and so is the word "maker" (the
// maker's vendor id); any other text exactly as given.
std::string IdAttribute(const json& object, const char* key, const char* format, bool required)
{
    auto it = object.find(key);
    if (it == object.end()) {
        if (required)
            Fail(std::string("PCI function without ") + key);
        // An empty result means that the optional key is absent. A present key yields text ending
        // in a newline, even for an empty string, and this lets AddPciFunction tell the two apart
        // when it picks a default revision.
        return std::string();
    }
    if (it->is_string() && it->get<std::string>() == kMakerWord)
        return Format(format, Common::MAKER_PCI_VENDOR_ID) + "\n";
    if (it->is_string())
        return it->get<std::string>() + "\n";
    return Format(format, Number(*it, key)) + "\n";
}

// Cuts as well as fills, for fields of fixed width: at width 8 "ABC" gets five blanks, and a
// 20-character product at width 16 loses its last four. substr clamps the length, so short and
// empty text need no check.
std::string Padded(const std::string& text, std::size_t width)
{
    std::string padded = text.substr(0, width);
    padded.resize(width, ' ');
    return padded;
}

// The text is kept as written and is the key of m_pciDrivers, m_hostLimitByPci and
// m_csmiHostByPci. A CSMI adapter's "pci" must therefore be spelled like the function's "address",
// letter case included, to be matched with it.
struct PciAddress
{
    unsigned int domain = 0, bus = 0, device = 0, function = 0;
    std::string text;
};

PciAddress ParsePci(const std::string& text)
{
    PciAddress address;
    // The trailing %c catches anything after the function digit: a fifth item read makes the count
    // 5 and the address is refused. The length test demands the leading zeros, because %4x also
    // takes fewer digits: "0:3:0.0" scans as four items but is only 7 characters long.
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4x:%2x:%2x.%1x%c", &address.domain, &address.bus, &address.device,
                    &address.function, &tail) != 4
        || text.size() != 12)
        Fail("PCI address \"" + text + "\" is not of the form DDDD:BB:DD.F");
    address.text = text;
    return address;
}

// A version is given whole or not at all: without the key the complete fallback is used, and a
// list with other than four entries is refused, not filled up from the fallback.
std::array<std::uint16_t, 4> Version4(const json& object, const char* key, std::array<std::uint16_t, 4> fallback)
{
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_array() || it->size() != 4)
        Fail(std::string(key) + " is not four numbers");
    std::array<std::uint16_t, 4> version{};
    for (std::size_t i = 0; i < 4; ++i)
        version[i] = static_cast<std::uint16_t>(Number((*it)[i], key));
    return version;
}

// Builds one protocol bit mask: ["ssp", "stp"] gives 0x08 | 0x04 = 0x0C. A missing list means no
// protocol, an unknown word fails. An expander phy calls it twice, once for the target side and
// once with "initiators" for the other.
std::uint8_t Protocols(const json& object, const char* key = "protocols")
{
    auto it = object.find(key);
    if (it == object.end())
        return 0;
    std::uint8_t bits = 0;
    for (const json& name : *it) {
        const std::string text = name.get<std::string>();
        if (text == "sata")
            bits |= 0x01;
        else if (text == "smp")
            bits |= 0x02;
        else if (text == "stp")
            bits |= 0x04;
        else if (text == "ssp")
            bits |= 0x08;
        else
            Fail("unknown protocol \"" + text + "\"");
    }
    return bits;
}

// "none", "end", "edge", "fanout" as the SMP DISCOVER code (0 to 3).
std::uint8_t AttachedKind(const json& object)
{
    // A phy without "attached" has nothing behind it. Expander phys store this code as it is,
    // while AddCsmi shifts it into the upper four bits; both ask for the neighbour's SAS address
    // only when the code is not 0.
    const std::string text = TextOr(object, "attached", "none");
    if (text == "none")
        return 0;
    if (text == "end")
        return 1;
    if (text == "edge")
        return 2;
    if (text == "fanout")
        return 3;
    Fail("unknown attached device \"" + text + "\"");
}

} // namespace

// ---------------------------------------------------------------------------

class Machine::Builder
{
public:
    // Keeps references, so the machine and the parsed description must outlive the builder; in
    // FromJson both do. One builder serves one Build: its sets and counters (used names, next
    // minors, hosts seen) only grow and are not reset.
    Builder(Machine& machine, const json& description) : m(machine), d(description) {}

    // The order is a dependency chain. Hosts look up controllers, disks, CSMI numbers and aacraid
    // adapters by id, address or minor, so those sections come before "pci" and "hosts". NVMe
    // controllers are born inside PCI functions, so subsystems follow. The /proc files come after
    // the devices, because they list what was collected on the way. A "disk" reference works only
    // if that disk was created in an earlier step.
    void Build()
    {
        if (!d.is_object())
            Fail("the description is not an object");
        m.m_name = TextOr(d, "name", "machine");
        const std::string kernel = TextOr(d, "kernel", "current");
        if (kernel != "current" && kernel != "legacy")
            Fail("unknown kernel layout \"" + kernel + "\"");
        // Read before any host or block device is added, since those choose between class folders
        // and links by it.
        m_legacy = kernel == "legacy";
        // The kernel series decides where libata's fixed-format sense keeps
        // a failed pass-through's registers.
        const std::string series = TextOr(d, "kernel_series", "6.1");
        if (series != "6.1" && series != "6.12")
            Fail("unknown kernel series \"" + series + "\" (6.1 or 6.12)");
        // Kept as a flag because it is handed on twice: AddNode copies it to each node, and
        // AddScsiDevice combines it with the host's libata flag for the models.
        m_series612 = series == "6.12";
        WriteBase();
        // Models first: the SCSI devices of the tree may name their disks.
        for (const json& controller : List(d, "controllers"))
            AddController(controller);
        if (d.contains("csmi"))
            AddCsmi(d["csmi"]);
        for (const json& adapter : List(d, "aacraid"))
            AddAacraid(adapter);
        for (const json& control : List(d, "mpt3ctl"))
            AddMpt3Ctl(control);
        for (const json& function : List(d, "pci"))
            AddPciFunction(function);
        // A CSMI adapter's pass-through goes to its function's SCSI host.
        for (const auto& csmi : m_csmiPci) {
            // Runs after the PCI loop because AddHost fills these limits while the functions are
            // added. An adapter whose function has no SCSI host finds no entry and keeps its own
            // default.
            auto limit = m_hostLimitByPci.find(csmi.second);
            if (limit != m_hostLimitByPci.end())
                csmi.first->maxTransferBytes = limit->second;
        }
        // Hosts outside PCI hang below a platform device: the "platform" name if given, else the
        // driver name with ".0", else "host.0". The null PCI address means no SAS adapter number,
        // no recorded transfer limit and no PCI location on a controller node.
        for (const json& host : List(d, "hosts"))
            AddHost(host, "/sys/devices/platform/" + TextOr(host, "platform", TextOr(host, "proc_name", "host") + ".0"),
                    nullptr);
        for (const json& subsystem : List(d, "nvme_subsystems"))
            AddNvmeSubsystem(subsystem);
        WriteProcDevices();
        WriteProcPartitions();
        WriteMounts();
        WritePciIds();
        if (d.contains("smbios"))
            WriteSmbios(d["smbios"]);
        // Written after everything generated above, so a description can replace any of those
        // files. "malformed" comes later still and wins over both.
        for (auto& file : Object(d, "files"))
            WriteFile(file.first, file.second.get<std::string>());
        // An empty file stands in the machine's folder for each node that is present; the
        // behaviour of the node lives in the platform. A node registered with present = false
        // leaves no file. Since this runs before "malformed", an entry there can still take a
        // node's file away.
        for (const std::string& path : m.m_nodePaths)
            if (m.m_platform->Node(path) && m_present[path])
                WriteFile(path, "");
        for (const json& broken : List(d, "malformed"))
            Malform(broken);
        // Nodes another program holds, opened with O_EXCL.
        for (const json& held : List(d, "held_exclusively")) {
            const std::string path = held.is_string() ? held.get<std::string>() : std::string();
            DeviceNode* node = m.m_platform->Node(path);
            if (!node)
                Fail("held_exclusively: no device node \"" + path + "\"");
            node->heldExclusively = true;
        }
    }

private:
    // One line of /proc/partitions, collected by AddBlock for disks and partitions alike, in the
    // order they are added. The name is the kernel's, with '!' where the device path has a slash,
    // and the size counts 512-byte sectors.
    struct BlockRecord
    {
        std::string name;
        unsigned int major;
        unsigned int minor;
        std::uint64_t sectors;
    };

    // A missing key reads as an empty list, so callers loop without a test of their own. The
    // result is a reference into the description, or to the static empty list, and is valid only
    // as long as the object passed in.
    static const json& List(const json& object, const char* key)
    {
        static const json empty = json::array();
        auto it = object.find(key);
        if (it == object.end())
            return empty;
        if (!it->is_array())
            Fail(std::string(key) + " is not a list");
        return *it;
    }

    // The entries come in key order, not in the order of the description, because the library
    // keeps an object as a sorted map. As with List, a missing key is an empty object and any
    // other type is refused.
    static const json::object_t& Object(const json& object, const char* key)
    {
        static const json::object_t empty;
        auto it = object.find(key);
        if (it == object.end())
            return empty;
        if (!it->is_object())
            Fail(std::string(key) + " is not an object");
        return it->get_ref<const json::object_t&>();
    }

    // --- files -------------------------------------------------------------

    // Every file the description names stays inside the machine's folder.
    std::string Host(const std::string& path) const
    {
        // Turns a path of the machine into one on the host's disk: with the root
        // /tmp/vornsim-ab12cd, "/sys/block" becomes /tmp/vornsim-ab12cd/sys/block. Only a whole
        // part ".." is refused; a name such as "a..b" passes.
        if (path.empty() || path[0] != '/')
            Fail("path \"" + path + "\" is not absolute");
        for (const std::string& part : Components(path))
            if (part == "..")
                Fail("path \"" + path + "\" leaves the machine");
        return m.m_root + path;
    }

    // Folders that exist already are no error, so callers ask for the same folder as often as they
    // like.
    void MakeDirs(const std::string& path)
    {
        std::error_code error;
        fs::create_directories(Host(path), error);
        if (error)
            Fail("cannot make " + path + ": " + error.message());
    }

    // The firmware's SMBIOS structure table as the kernel offers it: an
    // EFI system table naming a 64-bit entry point at 100h of the
    // physical-memory image /dev/mem, the structures at 1000h. Each entry
    // {"type", "formatted": hex of the formatted area after the 4-byte
    // header, "strings": [...]}; an end-of-table structure closes the table.
    void WriteSmbios(const json& j)
    {
        std::string table;
        unsigned int handle = 0;
        // The length byte counts the 4-byte header plus the formatted area, not the strings. Type
        // 1 with two formatted bytes and the string "A" as the first structure gives 01 06 00 00,
        // the two bytes, then 41 00 00: the handle is little-endian and counts up from 0, one zero
        // ends the string, and another ends the set.
        auto add = [&](unsigned int type, const std::vector<std::uint8_t>& formatted,
                       const std::vector<std::string>& strings) {
            table.push_back(static_cast<char>(type));
            table.push_back(static_cast<char>(4 + formatted.size()));
            table.push_back(static_cast<char>(handle & 0xFF));
            table.push_back(static_cast<char>(handle >> 8));
            ++handle;
            table.append(formatted.begin(), formatted.end());
            for (const std::string& text : strings) {
                table += text;
                table.push_back('\0');
            }
            // A structure without strings still ends in two zero bytes. With none in the loop to
            // supply the first one, it is added here; otherwise a reader would take the next
            // structure's type byte for part of this one.
            if (strings.empty())
                table.push_back('\0');
            table.push_back('\0');
        };
        for (const json& s : List(j, "structures")) {
            const std::string hex = TextOr(s, "formatted", "");
            std::vector<std::string> strings;
            for (const json& text : List(s, "strings"))
                strings.push_back(text.get<std::string>());
            add(FitJsonNumber<unsigned int>(NumberOr(s, "type", 0), "", "type"), HexBytes(hex, hex.size() / 2, "formatted"), strings);
        }
        add(127, {}, {});
        // Everything is zero at first, so the entry point's reserved bytes and the still missing
        // checksum count as 0 in the sum below.
        std::string memory(0x1000 + table.size(), '\0');
        const std::string anchor = "_SM3_";
        memory.replace(0x100, anchor.size(), anchor);
        memory[0x100 + 6] = 0x18;  // entry point length
        memory[0x100 + 7] = 3;     // version 3.2
        memory[0x100 + 8] = 2;
        memory[0x100 + 10] = 1;    // entry point revision
        // The table's size as four little-endian bytes: 300 bytes are 012Ch and are stored as 2C
        // 01 00 00.
        for (int i = 0; i < 4; ++i)
            memory[0x100 + 0x0C + i] = static_cast<char>((table.size() >> (8 * i)) & 0xFF);
        // The address is a little-endian 64-bit field, so 1000h needs only its second byte set. It
        // must agree with the offset at which the table is copied into the image below.
        memory[0x100 + 0x10 + 1] = 0x10;  // table address 1000h
        // All 18h bytes of the entry point must add up to 0 modulo 256. Byte 5 is still 0 during
        // the sum, then receives the negative of it: a sum of 30h stores D0h. Any field set after
        // this point would break the checksum.
        unsigned char sum = 0;
        for (int i = 0; i < 0x18; ++i)
            sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(memory[0x100 + i]));
        memory[0x100 + 5] = static_cast<char>(-sum);
        memory.replace(0x1000, table.size(), table);
        WriteFile("/dev/mem", memory);
        // The offset named here is where the anchor was placed in the image; the two have to
        // change together.
        WriteFile("/sys/firmware/efi/systab", "SMBIOS3=0x100\n");
    }

    void WriteFile(const std::string& path, const std::string& content)
    {
        // Checked on its own first, so that a refused path leaves no folders behind. An existing
        // file is replaced whole, and an existing symbolic link is written through to its target,
        // which is why Malform takes a link away before it writes.
        Host(path);
        MakeDirs(DirName(path));
        std::ofstream out(Host(path), std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            Fail("cannot write " + path);
    }

    void Attributes(const std::string& folder, const json& object, const char* key)
    {
        // Numbers are written in decimal, and a missing final newline is added, so an empty text
        // gives a file with one newline. A key may contain slashes ("queue/rotational"), since
        // WriteFile makes the folders. Where a caller runs this after its own files, the
        // description replaces them.
        for (auto& file : Object(object, key)) {
            std::string content = file.second.is_string() ? file.second.get<std::string>()
                                                          : std::to_string(Number(file.second, file.first));
            if (content.empty() || content.back() != '\n')
                content += "\n";
            WriteFile(folder + "/" + file.first, content);
        }
    }

    void Link(const std::string& link, const std::string& target)
    {
        // Only the target's text is checked, not its existence: links may be made before what they
        // point to, as the "driver" link of a block device is made before its driver folder.
        Host(target);
        MakeDirs(DirName(link));
        std::error_code error;
        // An older link at this place is replaced. The error is ignored because usually nothing is
        // there; if something could not be removed, symlink fails on it just below.
        fs::remove(Host(link), error);
        if (::symlink(RelativeTarget(link, target).c_str(), Host(link).c_str()) != 0)
            Fail("cannot link " + link);
    }

    void AddNode(const std::string& path, std::shared_ptr<DeviceNode> node, mode_t mode, unsigned int major,
                 unsigned int minor, bool present = true)
    {
        // A second node at a path would take the place of the first without notice, so it is
        // refused here for all kinds of nodes.
        if (m.m_platform->Node(path))
            Fail("two device nodes at " + path);
        node->series612 = m_series612;
        m.m_platform->AddNode(path, std::move(node), mode, makedev(major, minor), present);
        // Kept in the order of registration, which is the order NodePaths returns. Build walks
        // this list for the /dev files and ClearLogs for the nodes' logs, so a node registered
        // past this function would be missed by both.
        m.m_nodePaths.push_back(path);
        m_present[path] = present;
    }

    // --- fixed files -------------------------------------------------------

    void WriteBase()
    {
        // These folders exist even on a machine without such devices, so a client listing them
        // finds an empty folder and not a missing one.
        for (const char* folder : {"/sys/bus/pci/devices", "/sys/bus/pci/drivers", "/sys/bus/scsi/devices",
                                   "/sys/bus/scsi/drivers", "/sys/class/scsi_host", "/sys/class/scsi_device",
                                   "/sys/class/scsi_generic", "/sys/class/bsg", "/sys/class/block",
                                   "/sys/class/nvme", "/sys/class/nvme-subsystem", "/sys/block", "/sys/dev/block", "/sys/dev/char", "/dev",
                                   "/proc", "/etc"})
            MakeDirs(folder);
    }

    // --- models ------------------------------------------------------------

    static ScsiDisk::Identity DiskIdentity(const json& j, std::uint8_t deviceType)
    {
        // Keys that are missing keep the defaults of the Identity type. "product" wins over
        // "model" and "revision" over "rev"; the second names are the ones used by cciss drives,
        // whose entries come through here too.
        ScsiDisk::Identity identity;
        identity.vendor = TextOr(j, "vendor", identity.vendor);
        identity.product = TextOr(j, "product", TextOr(j, "model", identity.product));
        identity.revision = TextOr(j, "revision", TextOr(j, "rev", identity.revision));
        identity.serial = TextOr(j, "serial", identity.serial);
        identity.serialPage = FlagOr(j, "serial_page", true);
        identity.blocks = NumberOr(j, "blocks", identity.blocks);
        identity.blockSize = static_cast<std::uint32_t>(NumberOr(j, "block_size", identity.blockSize));
        identity.sata = FlagOr(j, "sata", false);
        identity.fixedAtaSense = FlagOr(j, "fixed_ata_sense", false);
        // The caller's type is only the default: "inquiry_type" lets a device answer INQUIRY with
        // another type than the one its place in the description implies.
        identity.deviceType = FitJsonNumber<std::uint8_t>(NumberOr(j, "inquiry_type", deviceType), "", "inquiry_type");
        if (j.contains("t10"))
            identity.designators.push_back(ScsiDisk::T10Designator(TextOr(j, "t10", "")));
        if (j.contains("wwn")) {
            const std::string wwn = TextOr(j, "wwn", "");
            // Called for its check alone: it refuses an odd number of digits or a stray character,
            // with the key's name in the message, before the text goes to NaaDesignator.
            HexBytes(wwn, wwn.size() / 2, "wwn");
            identity.designators.push_back(ScsiDisk::NaaDesignator(wwn));
        }
        if (j.contains("eui64"))
            identity.designators.push_back(ScsiDisk::Eui64Designator(HexBytes(TextOr(j, "eui64", ""), 8, "eui64")));
        if (j.contains("name_string"))
            identity.designators.push_back(ScsiDisk::NameStringDesignator(TextOr(j, "name_string", "")));
        // Raw designation descriptors (header and body, hexadecimal), in
        // page order after those above.
        for (const json& d : List(j, "designators")) {
            const std::string hex = d.is_string() ? d.get<std::string>() : std::string();
            identity.designators.push_back(HexBytes(hex, hex.size() / 2, "designators"));
        }
        identity.rotationRate = FitJsonNumber<std::uint16_t>(NumberOr(j, "rotation", identity.rotationRate), "", "rotation");
        identity.rotationInModePage = FlagOr(j, "rotation_in_mode_page", false);
        identity.offsetBoundary =
            FitJsonNumber<std::uint8_t>(NumberOr(j, "offset_boundary", identity.offsetBoundary), "", "offset_boundary");
        identity.downloadMinimumBlocks = FitJsonNumber<std::uint16_t>(
            NumberOr(j, "download_minimum_blocks", identity.downloadMinimumBlocks), "", "download_minimum_blocks");
        identity.downloadMaximumBlocks = FitJsonNumber<std::uint16_t>(
            NumberOr(j, "download_maximum_blocks", identity.downloadMaximumBlocks), "", "download_maximum_blocks");
        if (j.contains("ata_wwn")) {
            std::vector<std::uint8_t> bytes = HexBytes(TextOr(j, "ata_wwn", ""), 8, "ata_wwn");
            // The first byte ends up highest, so the text reads like the number: 50 00 c5 ...
            // becomes 0x5000c5...
            for (std::uint8_t byte : bytes)
                identity.worldWideName = (identity.worldWideName << 8) | byte;
        }
        return identity;
    }

    // "fail_nth": [{"opcode", "nth" (from 1; 0: every one), "sense": [key,
    // asc, ascq]}]: the nth command with that opcode fails with that sense;
    // with "host" in place of the sense, it does not complete, and the
    // transport ends it with that host status.
    // "ata_timeout": [command, ...]: ATA commands the drive never completes.
    // "short_reply": [{"cdb": hex prefix, "length"}]: commands whose CDB
    // begins so return at most `length` bytes.
    void ReadNthFaults(const json& j, const std::shared_ptr<ScsiDisk>& disk)
    {
        for (const json& r : List(j, "short_reply")) {
            if (!r.is_object() || !r.contains("cdb") || !r.contains("length"))
                Fail("a short_reply entry needs cdb and length");
            const std::string cdb = TextOr(r, "cdb", "");
            // The limit counts digits: 32 of them are the 16 bytes the message speaks of. A prefix
            // of "1201", for example, is two bytes and covers INQUIRY commands that ask for a
            // vital product data page.
            if (cdb.empty() || cdb.size() % 2 != 0 || cdb.size() > 32)
                Fail("short_reply.cdb takes 1 to 16 bytes in hexadecimal");
            ScsiTarget::ShortReplyRule rule;
            rule.cdbPrefix = HexBytes(cdb, cdb.size() / 2, "short_reply.cdb");
            rule.length = FitJsonNumber<std::uint32_t>(Number(r["length"], "short_reply.length"), "",
                                                       "short_reply.length");
            disk->shortReplies.push_back(rule);
        }
        for (const json& c : List(j, "ata_timeout")) {
            const std::uint64_t command = Number(c, "ata_timeout");
            // Tested before the cast, which would otherwise turn 0x1FF into 0xFF and time out a
            // command the description did not name.
            if (command > 0xFF)
                Fail("ata_timeout: an ATA command does not fit a byte");
            disk->ataTimeouts.insert(static_cast<std::uint8_t>(command));
        }
        if (!j.contains("fail_nth"))
            return;
        if (!j["fail_nth"].is_array())
            Fail("fail_nth is not a list");
        for (const json& f : j["fail_nth"]) {
            // Sorts an entry into one of three kinds. "sense" wins whenever it is given, "host"
            // comes next, and "status" counts only when it stands alone. "ended" covers both kinds
            // without sense, so a host and status entry together is treated as a host fault.
            const bool statusOnly = f.is_object() && f.contains("status") && !f.contains("sense") && !f.contains("host");
            const bool ended = (f.is_object() && f.contains("host") && !f.contains("sense")) || statusOnly;
            // The entry is const, and reading a key it lacks with [] is undefined in the JSON
            // library. The tests therefore run from "is an object" to "has the key" to "has the
            // right shape", and the code below may index freely.
            if (!f.is_object() || !f.contains("opcode") || !f.contains("nth") ||
                (!ended && (!f.contains("sense") || !f["sense"].is_array() || f["sense"].size() != 3)))
                Fail("a fail_nth entry needs opcode, nth and sense [key, asc, ascq], host or status");
            ScsiDisk::NthFault fault;
            const std::uint64_t opcode = Number(f["opcode"], "fail_nth.opcode");
            const std::uint64_t nth = Number(f["nth"], "fail_nth.nth");
            if (opcode > 0xFF)
                Fail("fail_nth.opcode does not fit a byte");
            if (nth > 0xFFFFFFFFu)
                Fail("fail_nth.nth must be 0 to 4294967295");
            if (f.contains("alternate")) {
                // Alternating makes sense only for a rule that applies to every such command,
                // which is nth 0. The key is refused with any other nth, even when it is false.
                if (!f["alternate"].is_boolean() || nth != 0)
                    Fail("fail_nth.alternate is true or false, with nth 0");
                fault.alternate = f["alternate"].get<bool>();
            }
            if (statusOnly) {
                const std::uint64_t status = Number(f["status"], "fail_nth.status");
                // GOOD would be no fault, and CHECK CONDITION calls for sense data, which is the
                // "sense" form of the entry. Others pass, such as 0x08 (BUSY) or 0x18 (RESERVATION
                // CONFLICT).
                if (status == 0 || status == 0x02 || status > 0xFF)
                    Fail("fail_nth.status must be a SCSI status other than GOOD and CHECK CONDITION");
                fault.status = static_cast<std::uint8_t>(status);
            } else if (ended) {
                const std::uint64_t host = Number(f["host"], "fail_nth.host");
                if (host == 0 || host > 0xFF)
                    Fail("fail_nth.host must be 1 to 255");
                fault.host = static_cast<std::uint32_t>(host);
            }
            std::uint8_t sense[3] = {0, 0, 0};
            // The loop is skipped for host and status faults, which then carry a sense of three
            // zeros.
            for (int i = 0; !ended && i < 3; ++i) {
                const std::uint64_t value = Number(f["sense"][i], "fail_nth.sense");
                if (value > 0xFF)
                    Fail("fail_nth.sense does not fit a byte");
                sense[i] = static_cast<std::uint8_t>(value);
            }
            fault.opcode = static_cast<std::uint8_t>(opcode);
            fault.nth = static_cast<unsigned int>(nth);
            fault.key = sense[0];
            fault.asc = sense[1];
            fault.ascq = sense[2];
            disk->FailNth(fault);
        }
    }

    // An NVMe controller's "fail_nth": [{"opcode", "nth" (from 1; 0: every
    // one), "status"}]: the nth admin command with that opcode fails with
    // that status.
    static void ReadNvmeNthFaults(const json& j, NvmeController& controller)
    {
        for (const json& f : List(j, "fail_nth")) {
            if (!f.is_object() || !f.contains("opcode") || !f.contains("nth") || !f.contains("status"))
                Fail("an NVMe fail_nth entry needs opcode, nth and status");
            // The order of the list is kept when the rules go to the controller. Opcode and nth
            // are checked for range before they are narrowed, so a number too large is refused and
            // does not become a rule for another command.
            NvmeController::NthFault fault;
            const std::uint64_t nth = Number(f["nth"], "fail_nth.nth");
            if (nth > 0xFFFFFFFFu)
                Fail("fail_nth.nth must be 0 to 4294967295");
            const std::uint64_t status = Number(f["status"], "fail_nth.status");
            // The completion's 15-bit status field; 0 would be success.
            if (status == 0 || status > 0x7FFF)
                Fail("fail_nth.status must be 1 to 0x7FFF");
            fault.opcode = FitJsonNumber<std::uint8_t>(Number(f["opcode"], "fail_nth.opcode"), "", "fail_nth.opcode");
            fault.nth = static_cast<unsigned int>(nth);
            fault.status = static_cast<std::uint16_t>(status);
            controller.FailNth(fault);
        }
    }

    std::shared_ptr<ScsiDisk> NewDisk(const json& j, std::uint8_t deviceType, const std::string& fallbackId)
    {
        // A tape drive (peripheral type 01h) takes tape firmware images, an
        // enclosure processor (0Dh) enclosure images, raw or as S-records.
        const ScsiDisk::Identity identity = DiskIdentity(j, deviceType);
        // The tape model is chosen by the caller's type, the enclosure processor by the
        // identity's, which "inquiry_type" may have replaced. All three are handled as a ScsiDisk
        // from here on; ModelLogs tells them apart again by dynamic_cast.
        std::shared_ptr<ScsiDisk> disk;
        if (deviceType == 0x01) {
            auto tape = std::make_shared<TapeDriveModel>(identity);
            if (j.contains("vendor_page")) {
                const json& page = j["vendor_page"];
                if (!page.is_object())
                    Fail("vendor_page is {\"vendor\", \"product\"}");
                tape->vendorPage = true;
                tape->vendorPageVendor = TextOr(page, "vendor", "");
                tape->vendorPageProduct = TextOr(page, "product", "");
            }
            disk = tape;
        } else if (identity.deviceType == 0x0D)
            disk = std::make_shared<EnclosureProcessorModel>(identity);
        else
            disk = std::make_shared<ScsiDisk>(identity);
        ReadDiskInfo(j, disk);
        ReadDriveLogs(j, disk);
        ReadNthFaults(j, disk);
        // The id is the "id" key, else the caller's fallback, else the serial number. It must be
        // unique over the whole machine, because "disk" references and Machine::Disk find the
        // model by it. Two entries that have neither id nor fallback and share a serial are
        // refused.
        std::string id = TextOr(j, "id", fallbackId.empty() ? disk->GetIdentity().serial : fallbackId);
        if (m.m_disks.count(id))
            Fail("two disks with the id \"" + id + "\"");
        m.m_disks[id] = disk;
        return disk;
    }

    // The disk a description names ("disk": id), or a new one.
    std::shared_ptr<ScsiDisk> DiskFor(const json& j, std::uint8_t deviceType, const std::string& fallbackId)
    {
        // Naming an existing disk shares its model, so one drive can be reached over several paths
        // with one state and one log. The other keys of such an entry are not applied to the disk:
        // identity and faults come from the entry that created it.
        if (!j.contains("disk"))
            return NewDisk(j, deviceType, fallbackId);
        auto it = m.m_disks.find(TextOr(j, "disk", ""));
        if (it == m.m_disks.end())
            Fail("no disk \"" + TextOr(j, "disk", "") + "\"");
        return it->second;
    }

    std::shared_ptr<SmpExpander> NewExpander(const json& j)
    {
        auto expander = std::make_shared<SmpExpander>();
        const std::string sas = TextOr(j, "sas", "");
        expander->sasAddress = Address8(sas, "expander sas");
        std::vector<SmpExpander::Phy> phys;
        for (const json& p : List(j, "phys")) {
            SmpExpander::Phy phy;
            phy.attachedType = AttachedKind(p);
            phy.targetProtocols = Protocols(p);
            phy.initiatorProtocols = Protocols(p, "initiators");
            // Only a phy with something attached must name its neighbour's address. On an empty
            // phy a "sas" key is not read and the address keeps its default.
            if (phy.attachedType)
                phy.attachedSasAddress = Address8(TextOr(p, "sas", ""), "expander phy sas");
            phy.attachedPhy = FitJsonNumber<std::uint8_t>(NumberOr(p, "attached_phy", 0), "", "attached_phy");
            phy.virtualPhy = FlagOr(p, "virtual", false);
            phys.push_back(phy);
        }
        expander->SetPhys(phys);
        // Lets the expander claim another number of phys than it has, for clients that trust the
        // count. Only the low byte is kept: 300 becomes 44.
        if (j.contains("reported_phys"))
            expander->reportedPhyCount = static_cast<int>(Number(j["reported_phys"], "reported_phys") & 0xFF);
        for (const json& function : List(j, "smp_fails"))
            expander->failingFunctions.insert(FitJsonNumber<std::uint8_t>(Number(function, "smp_fails"), "expander", "smp_fails"));
        // Without an "id" the SAS address as written is the id, separators and letter case
        // included. Expanders of array controllers and of CSMI adapters share this one set of ids.
        std::string id = TextOr(j, "id", sas);
        if (m.m_expanders.count(id))
            Fail("two expanders with the id \"" + id + "\"");
        m.m_expanders[id] = expander;
        return expander;
    }

    // A controller holds no more drives than its physical limit, each
    // numbered below it, and when it lists its drives its logical drives
    // are made of drives it has (a description of controller answers alone
    // lists none).
    static void CheckDrivesFit(const std::string& id, ArrayController& controller,
                               const std::set<std::uint16_t>& drives)
    {
        const ArrayController::BmicState& bmic = controller.Bmic();
        const std::string where = "controller \"" + id + "\": ";
        const std::string limit = "bmic.max_physical " + std::to_string(bmic.maxPhysical);
        if (drives.size() > bmic.maxPhysical)
            Fail(where + "physical lists " + std::to_string(drives.size()) + " drives, more than " + limit);
        // The set is sorted, so its last element is the highest drive number. Numbers start at 0:
        // with a limit of 128, drive 127 passes and drive 128 is refused.
        if (!drives.empty() && *drives.rbegin() >= bmic.maxPhysical)
            Fail(where + "physical drive number " + std::to_string(*drives.rbegin()) + " is not below " + limit);
        for (const auto& logical : bmic.logicalDrives) {
            // Without any listed drive there is nothing to compare against, and the logical drives
            // are accepted as described.
            if (drives.empty())
                break;
            const ArrayController::LogicalDriveState& ld = logical.second;
            // The key goes into the message, so that a wrong number can be found among the eight
            // places of a logical drive that name drives.
            auto check = [&](const char* key, std::uint16_t drive) {
                if (!drives.count(drive))
                    Fail(where + "bmic.logical_drives number " + std::to_string(logical.first) + ": " + key +
                         " names drive " + std::to_string(drive) + ", which is not in its physical list");
            };
            const std::pair<const char*, const std::set<std::uint16_t>*> lists[] = {
                {"data", &ld.dataDrives},         {"spares", &ld.spares},
                {"failed", &ld.failed},           {"rebuilding", &ld.rebuilding},
                {"active_spares", &ld.activeSpares}, {"original", &ld.originalDrives}};
            for (const auto& list : lists)
                for (std::uint16_t drive : *list.second)
                    check(list.first, drive);
            for (const auto& pair : ld.spareToReplace) {
                check("spare_to_replace", pair.first);
                check("spare_to_replace", pair.second);
            }
            for (const auto& pair : ld.pairedDrive) {
                check("paired", pair.first);
                check("paired", pair.second);
            }
        }
    }

    void AddController(const json& described)
    {
        // A copy, because the three calls below take it for editing and the description itself is
        // to stay as read. They run first: the bmic state and the lists further down are read from
        // this copy.
        json j = described;
        AddDriveInfoReplies(j);
        AddDriveLogReplies(j);
        AddLogicalDriveInfoReplies(j);
        const std::string id = TextOr(j, "id", "");
        if (id.empty() || m.m_controllers.count(id))
            Fail("a controller needs an id of its own");
        auto controller = std::make_shared<ArrayController>();
        controller->vendor = TextOr(j, "vendor", controller->vendor);
        controller->product = TextOr(j, "product", controller->product);
        controller->revision = TextOr(j, "revision", controller->revision);
        controller->serial = TextOr(j, "serial", controller->serial);
        if (j.contains("bmic"))
            ReadBmicState(j["bmic"], *controller);
        SepFlash::Forget(*controller);
        SepFlash::SetAbsentReports(*controller, FitJsonNumber<unsigned int>(NumberOr(j, "sep_reset_absent_reports", 1), "", "sep_reset_absent_reports"));
        ReadBackplaneDiscovery(j, *controller);
        std::set<std::uint16_t> physicalDrives;
        for (const json& p : List(j, "physical")) {
            ArrayController::PhysicalEntry entry;
            // A "lun" key wins over "drive": the address is computed only when no explicit one is
            // given.
            if (p.contains("drive") && !p.contains("lun")) {
                // The address discovery reads drive number N from: N's low
                // byte in byte 6, its high byte + 1 in byte 7.
                const std::uint64_t drive = NumberOr(p, "drive", 0);
                // Drive 300 is 012Ch, so byte 6 is 2Ch and byte 7 is 01h + 1 = 02h. The highest
                // number let through, 3EFFh, puts 3Fh in byte 7 and so leaves the top two bits of
                // that byte clear.
                if (drive > 0x3EFF)
                    Fail("physical drive number " + std::to_string(drive) + " has no address");
                entry.lun[6] = static_cast<std::uint8_t>(drive & 0xFF);
                entry.lun[7] = static_cast<std::uint8_t>((drive >> 8) + 1);
            } else {
                entry.lun = Address8(TextOr(p, "lun", ""), "physical lun");
            }
            entry.deviceType = FitJsonNumber<std::uint8_t>(NumberOr(p, "type", 0), "", "type");
            entry.flags = FitJsonNumber<std::uint8_t>(NumberOr(p, "flags", 0), "", "flags");
            if (p.contains("wwid")) {
                LunAddress wwid = Address8(TextOr(p, "wwid", ""), "physical wwid");
                std::copy(wwid.begin(), wwid.end(), entry.wwid.begin());
            }
            if (entry.deviceType == 5) {
                entry.vendor = TextOr(p, "vendor", "");
                entry.product = TextOr(p, "product", "");
                entry.revision = TextOr(p, "revision", "");
                entry.port = TextOr(p, "port", "");
                entry.box = FitJsonNumber<std::uint8_t>(NumberOr(p, "box", 0xFF), "", "box");
                entry.id = TextOr(p, "id", "");
            }
            controller->AddPhysicalEntry(entry);
            std::uint16_t number = 0;
            // Entries of type 5 are not counted as drives even if their address would yield a
            // number. The set collected here is what CheckDrivesFit holds against the controller's
            // limit and its logical drives.
            if (entry.deviceType != 5 && ArrayController::DriveNumber(entry, number))
                physicalDrives.insert(number);
            // What answers at the address: a drive or tape, an enclosure
            // processor, an external controller; an expander is no target.
            int inquiryType = -1;
            switch (entry.deviceType) {
            case 1:
            case 2:
            case 9:
                // Bit 0 of the entry's flags makes it a tape drive; the type then selects
                // TapeDriveModel in NewDisk.
                inquiryType = (entry.flags & 0x01) ? 0x01 : 0x00;
                break;
            case 6:
                inquiryType = 0x0D;
                break;
            case 7:
                inquiryType = 0x0C;
                break;
            default:
                break;
            }
            // An explicit type wins over the switch and also gives a target to entries that would
            // have none. "absent" works the other way: the entry stays listed while commands to
            // its address find no device.
            if (p.contains("inquiry_type"))
                inquiryType = static_cast<int>(NumberOr(p, "inquiry_type", 0));
            if (inquiryType >= 0 && !FlagOr(p, "absent", false))
                controller->AddTarget(entry.lun,
                                      NewDisk(p, static_cast<std::uint8_t>(inquiryType), TextOr(p, "id", "")));
        }
        // Has to wait for both sides of the comparison: the bmic state read above and the complete
        // set of physical drives.
        CheckDrivesFit(id, *controller, physicalDrives);
        for (const json& l : List(j, "logical")) {
            ArrayController::LogicalEntry entry;
            entry.lun = Address8(TextOr(l, "lun", ""), "logical lun");
            std::vector<std::uint8_t> unique = HexBytes(TextOr(l, "unique_id", std::string(32, '0')), 16, "unique_id");
            std::copy(unique.begin(), unique.end(), entry.uniqueId.begin());
            controller->AddLogicalEntry(entry);
            // A copy that is filled up with what a logical drive shows by default and then read
            // like any disk entry. Keys the description gives are left alone; serial and wwn
            // otherwise both come from unique_id, so the two agree.
            json identity = l;
            if (!identity.contains("vendor"))
                identity["vendor"] = controller->vendor;
            if (!identity.contains("product"))
                identity["product"] = "LOGICAL VOLUME";
            if (!identity.contains("serial"))
                identity["serial"] = TextOr(l, "unique_id", std::string(32, '0'));
            if (!identity.contains("wwn"))
                identity["wwn"] = TextOr(l, "unique_id", std::string(32, '0'));
            // Page 83h of a logical drive: the 16-byte NAA identifier and a
            // 4-byte vendor-specific (type 0) designator, the drive's lun.
            if (!identity.contains("designators"))
                identity["designators"] = json::array({"02000004" + TextOr(l, "lun", std::string(16, '0')).substr(0, 8)});
            // Without an id of its own the drive is found as the controller's id, a colon and the
            // LUN text, which stays unique when two controllers use the same LUN.
            controller->AddTarget(entry.lun, NewDisk(identity, 0x00, TextOr(l, "id", id + ":" + TextOr(l, "lun", ""))));
        }
        for (const json& e : List(j, "expanders"))
            controller->AddExpander(Address8(TextOr(e, "sas", ""), "expander sas"), NewExpander(e));
        if (j.contains("driver_version"))
            m_driverVersions[controller.get()] =
                static_cast<std::uint32_t>(Number(j["driver_version"], "driver_version"));
        m.m_controllers[id] = controller;
        m.m_controllerIds.push_back(id);
    }

    std::shared_ptr<ArrayController> FindController(const std::string& id)
    {
        // Unlike DiskFor this does not create anything: a controller has to stand in "controllers"
        // before a host, cciss or aacraid entry can name it.
        auto it = m.m_controllers.find(id);
        if (it == m.m_controllers.end())
            Fail("no controller \"" + id + "\"");
        return it->second;
    }

    // --- PCI ---------------------------------------------------------------

    void AddPciFunction(const json& j)
    {
        const PciAddress address = ParsePci(TextOr(j, "address", ""));
        if (!m_pciFunctions.insert(TextOr(j, "address", "")).second)
            Fail("two PCI functions at pci address " + TextOr(j, "address", ""));
        const std::string root = Format("/sys/devices/pci%04llx:00", address.domain);
        std::string parent = root;
        // A function on bus 0 sits directly at the root unless a bridge is named. Any other bus
        // needs a bridge above it, and one is derived from the bus number, cut to the five bits of
        // a device number: bus 03h gives 0000:00:03.0, bus 25h gives 0000:00:05.0.
        if (j.contains("bridge") || address.bus != 0) {
            std::string bridge = TextOr(j, "bridge", "");
            if (bridge.empty()) {
                char text[16];
                std::snprintf(text, sizeof text, "%04x:00:%02x.0", address.domain, address.bus & 0x1F);
                bridge = text;
            }
            // Called only to refuse a badly written "bridge"; the parsed numbers are not needed.
            ParsePci(bridge);
            parent = root + "/" + bridge;
            // Functions behind the same bridge share its folder, and its files are written for the
            // first of them only.
            if (!m_bridges.count(bridge)) {
                m_bridges.insert(bridge);
                WriteFile(parent + "/class", "0x060400\n");
                WriteFile(parent + "/vendor", "0x7e59\n");
                WriteFile(parent + "/device", "0x0100\n");
                WriteFile(parent + "/subsystem_vendor", "0x0000\n");
                WriteFile(parent + "/subsystem_device", "0x0000\n");
                Link("/sys/bus/pci/devices/" + bridge, parent);
                BindDriver(parent, bridge, "pcieport");
            }
        }
        const std::string dir = parent + "/" + address.text;
        MakeDirs(dir);
        for (const char* key : {"vendor", "device", "subsystem_vendor", "subsystem_device"}) {
            std::string value = IdAttribute(j, key, "0x%04llx", true);
            WriteFile(dir + "/" + key, value);
        }
        WriteFile(dir + "/class", IdAttribute(j, "class", "0x%06llx", true));
        // The one id that may be missing; the four above and the class are required, and
        // IdAttribute fails on them.
        const std::string revision = IdAttribute(j, "revision", "0x%02llx", false);
        WriteFile(dir + "/revision", revision.empty() ? std::string("0x01\n") : revision);
        WriteFile(dir + "/enable", "1\n");
        WriteFile(dir + "/numa_node", "-1\n");
        WriteFile(dir + "/irq", "16\n");
        Link(dir + "/subsystem", "/sys/bus/pci");
        Link("/sys/bus/pci/devices/" + address.text, dir);
        const std::string driver = TextOr(j, "driver", "");
        if (!driver.empty())
            BindDriver(dir, address.text, driver);
        // Has to be recorded before the hosts and cciss parts below, because CissFor asks for the
        // function's driver while their nodes are made. A function without a driver is recorded
        // with an empty name, which leaves the node's default in place.
        m_pciDrivers[address.text] = driver;
        Attributes(dir, j, "files");

        if (j.contains("virtio"))
            AddVirtioDevice(j["virtio"], dir);
        for (const json& host : List(j, "hosts")) {
            std::string hostParent = dir;
            // Lets a host sit below an intermediate folder of the function: "ata1" gives
            // <function>/ata1/host0, and "virtio0" puts it below the virtio device added just
            // before.
            if (host.contains("parent"))
                hostParent = dir + "/" + TextOr(host, "parent", "");
            AddHost(host, hostParent, &address);
        }
        if (j.contains("nvme"))
            AddNvme(j["nvme"], dir);
        if (j.contains("cciss"))
            AddCciss(j["cciss"], dir, address);
    }

    // The virtio device a virtio-pci function carries, as the kernel shows
    // it: <function>/virtioN with the device id, virtio's vendor id and its
    // own driver (virtio_scsi, virtio_balloon, virtio_rng,
    // vmw_vsock_virtio_transport ...), on the virtio bus. A virtio_scsi
    // host is one of the function's "hosts" with "parent": "virtioN".
    void AddVirtioDevice(const json& j, const std::string& functionDir)
    {
        if (!j.is_object())
            Fail("virtio is not an object");
        const std::string name = TextOr(j, "name", "virtio0");
        unsigned int index = 0;
        char tail = 0;
        // Exactly one item read means a number and nothing after it: "virtio0x" reads two,
        // "virtio" reads none.
        if (std::sscanf(name.c_str(), "virtio%u%c", &index, &tail) != 1)
            Fail("virtio device name \"" + name + "\" is not virtioN");
        // The names are unique over the machine and not per function, since all virtio devices are
        // linked into the same bus folder.
        if (!m_virtioDevices.insert(name).second)
            Fail("two virtio devices " + name);
        const std::string dir = functionDir + "/" + name;
        const unsigned int device = FitJsonNumber<std::uint16_t>(NumberOr(j, "device", 0), "", "device");
        const std::string driver = TextOr(j, "driver", "");
        WriteFile(dir + "/device", Format("0x%04llx", device) + "\n");
        WriteFile(dir + "/vendor", "0x1af4\n");
        WriteFile(dir + "/status", "0x0000000f\n");
        char modalias[64];
        // The modalias has eight upper-case digits, unlike the "device" file: device 8 reads
        // "virtio:d00000008v00001AF4" here and 0x0008 there.
        std::snprintf(modalias, sizeof modalias, "virtio:d%08Xv00001AF4", device);
        WriteFile(dir + "/modalias", std::string(modalias) + "\n");
        // The DRIVER line appears only for a bound device, in step with the "driver" link made
        // below.
        WriteFile(dir + "/uevent", (driver.empty() ? std::string() : "DRIVER=" + driver + "\n") + "MODALIAS=" + modalias + "\n");
        Link(dir + "/subsystem", "/sys/bus/virtio");
        Link("/sys/bus/virtio/devices/" + name, dir);
        if (!driver.empty()) {
            const std::string folder = "/sys/bus/virtio/drivers/" + driver;
            MakeDirs(folder);
            Link(folder + "/" + name, dir);
            Link(dir + "/driver", folder);
        }
    }

    void BindDriver(const std::string& dir, const std::string& name, const std::string& driver)
    {
        // Links both ways, from the driver's folder to the device and from the device to its
        // driver, because clients follow either. It runs again for each function of the same
        // driver; the folder and the two empty control files are simply written once more.
        const std::string folder = "/sys/bus/pci/drivers/" + driver;
        MakeDirs(folder);
        WriteFile(folder + "/bind", "");
        WriteFile(folder + "/unbind", "");
        Link(folder + "/" + name, dir);
        Link(dir + "/driver", folder);
    }

    // --- SCSI --------------------------------------------------------------

    void AddHost(const json& j, const std::string& parent, const PciAddress* pci)
    {
        // Besides its files, this leaves the host's limits and traits in the m_host... members,
        // which AddScsiDevice reads. The devices at the end must therefore be added before the
        // next host overwrites them.
        const unsigned int number = FitJsonNumber<unsigned int>(NumberOr(j, "host", 0), "", "host");
        const std::string name = "host" + std::to_string(number);
        if (m_hosts.count(number))
            Fail("two SCSI hosts " + name);
        m_hosts.insert(number);
        const std::string dir = parent + "/" + name;
        // Older kernels keep class devices as folders of the class itself.
        const std::string classDir = m_legacy ? "/sys/class/scsi_host/" + name : dir + "/scsi_host/" + name;
        const std::string procName = TextOr(j, "proc_name", "");
        WriteFile(dir + "/uevent", "DEVTYPE=scsi_host\n");
        Link(dir + "/subsystem", "/sys/bus/scsi");
        WriteFile(classDir + "/proc_name", procName + "\n");
        // The SAS driver numbers its adapters itself: the host's unique_id
        // is that number (the one its control node's requests carry), and
        // host_sas_address the adapter's own SAS address ("0x%016llx").
        const auto sasAdapter = pci ? m_csmiHostByPci.find(pci->text) : m_csmiHostByPci.end();
        const bool ownNumber = sasAdapter != m_csmiHostByPci.end();
        WriteFile(classDir + "/unique_id",
                  std::to_string(NumberOr(j, "unique_id", ownNumber ? sasAdapter->second.first : number + 1)) + "\n");
        if (ownNumber)
            WriteFile(classDir + "/host_sas_address", "0x" + sasAdapter->second.second + "\n");
        WriteFile(classDir + "/host_busy", "0\n");
        WriteFile(classDir + "/can_queue", "1020\n");
        WriteFile(classDir + "/cmd_per_lun", "7\n");
        // "sg_tablesize": the scatter-gather elements the host maps in one
        // command (the queues' max_segments: at most 2048, SG_MAX_SEGMENTS).
        m_hostSgTablesize = FitJsonNumber<std::uint16_t>(NumberOr(j, "sg_tablesize", 128), "", "sg_tablesize");
        if (m_hostSgTablesize == 0)
            Fail("sg_tablesize must be 1 to 65535");
        WriteFile(classDir + "/sg_tablesize", std::to_string(m_hostSgTablesize) + "\n");
        // The largest single transfer of the host's queues.
        m_hostTransferKb = static_cast<std::uint32_t>(NumberOr(j, "max_hw_sectors_kb", kDefaultMaxHwSectorsKb));
        m_hostSegmentSize = kDefaultSegmentSize;
        if (procName == "aacraid") {
            // /dev/aacN is the N-th aacraid host: its adapter's max_sectors
            // is the queues' largest transfer and, on adapters of the new
            // interface, their segment size (aac_probe_one).
            auto adapter = m_aacByMinor.find(m_aacraidHosts++);
            if (adapter != m_aacByMinor.end()) {
                // max_sectors counts 512-byte sectors while the queue limit is in KiB: 512 sectors
                // are 256 KiB.
                m_hostTransferKb = adapter->second->maxSectors / 2;
                m_hostSegmentSize = adapter->second->SrbEntryLimit();
            }
        }
        if (pci && !m_hostLimitByPci.count(pci->text)) {
            // What one command of the function's first host maps, a page a
            // segment: the limit of a CSMI pass-through to that adapter.
            const std::uint64_t segments = m_hostSgTablesize < kSgMaxSegments ? m_hostSgTablesize : kSgMaxSegments;
            // With the defaults, 128 segments of 4096 bytes are 524288 bytes, less than 32767 KiB,
            // so the segments decide and the limit is 512 KiB. Build copies it to the CSMI adapter
            // once all functions are in. The ull factor keeps the product in 64 bits.
            m_hostLimitByPci[pci->text] = std::min<std::uint64_t>(segments * 4096, m_hostTransferKb * 1024ull);
        }
        // libata's hosts sit below their ATA port (ata1/host7) and carry
        // their driver's name.
        const std::string portParent = TextOr(j, "parent", "");
        // Guessed from an ataN parent folder or from the driver name; a "libata" key settles it
        // either way. The flag decides how the models of this host report ATA pass-through
        // results.
        m_hostLibata = FlagOr(j, "libata", portParent.compare(0, 3, "ata") == 0 || procName == "ahci"
                                               || procName == "ata_piix");
        m_hostPvscsi = procName == "vmw_pvscsi";
        m_hostProc = procName;
        WriteFile(classDir + "/state", "running\n");
        Link(classDir + "/device", dir);
        Link(classDir + "/subsystem", "/sys/class/scsi_host");
        Attributes(classDir, j, "attributes");
        // In the legacy layout classDir already is the folder below /sys/class, and the link would
        // point at itself.
        if (!m_legacy)
            Link("/sys/class/scsi_host/" + name, classDir);
        Link("/sys/bus/scsi/devices/" + name, dir);

        for (const json& device : List(j, "devices"))
            AddScsiDevice(device, dir, number, pci);
    }

    void AddScsiDevice(const json& j, const std::string& hostDir, unsigned int host, const PciAddress* pci)
    {
        unsigned int h = 0, c = 0, t = 0, l = 0;
        const std::string address = TextOr(j, "address", "");
        char tail = 0;
        // All four numbers must be there with nothing behind them, and the first must be the host
        // the device is listed under; otherwise its folder would sit below one host while its name
        // speaks of another.
        if (std::sscanf(address.c_str(), "%u:%u:%u:%u%c", &h, &c, &t, &l, &tail) != 4 || h != host)
            Fail("SCSI device address \"" + address + "\" does not name a device of host" + std::to_string(host));
        const std::string target = "target" + std::to_string(h) + ":" + std::to_string(c) + ":" + std::to_string(t);
        const std::string dir = hostDir + "/" + target + "/" + address;
        const unsigned int type = FitJsonNumber<unsigned int>(NumberOr(j, "type", 0), "", "type");

        // The model behind the device's nodes.
        std::shared_ptr<ScsiTarget> model;
        std::shared_ptr<ArrayController> controller;
        std::shared_ptr<ScsiDisk> disk;
        if (j.contains("controller")) {
            controller = FindController(TextOr(j, "controller", ""));
            model = controller;
        } else {
            // Without an "id" the disk is found by its SCSI address, such as "0:0:1:0". A "type"
            // key selects the model; it also stands as the default INQUIRY type.
            disk = DiskFor(j, static_cast<std::uint8_t>(type), TextOr(j, "id", address));
            model = disk;
        }
        // The host's limits are set on the model itself. A disk named by devices of two hosts has
        // one model, so the values of the host added last remain.
        model->maxTransferBytes = m_hostTransferKb * 1024u;
        model->maxSegments = m_hostSgTablesize < kSgMaxSegments ? m_hostSgTablesize : kSgMaxSegments;
        model->libata = m_hostLibata;
        model->libataCountsItsOwnReplies = m_hostLibata && m_series612;
        model->refusalAsDataRun = m_hostPvscsi;
        if (disk)
            disk->libataSenseInInformation = m_hostLibata && m_series612;
        model->responseMilliseconds =
            static_cast<std::uint32_t>(NumberOr(j, "response_ms", model->responseMilliseconds));
        // The names are taken from the model, not from the entry, so sysfs and the answer to
        // INQUIRY agree also when the entry names a disk described elsewhere.
        const std::string vendor = controller ? controller->vendor : disk->GetIdentity().vendor;
        const std::string product = controller ? controller->product : disk->GetIdentity().product;
        const std::string revision = controller ? controller->revision : disk->GetIdentity().revision;

        WriteFile(dir + "/type", std::to_string(type) + "\n");
        WriteFile(dir + "/vendor", Padded(vendor, 8) + "\n");
        WriteFile(dir + "/model", Padded(product, 16) + "\n");
        WriteFile(dir + "/rev", Padded(revision, 4) + "\n");
        WriteFile(dir + "/scsi_level", "6\n");
        WriteFile(dir + "/state", "running\n");
        WriteFile(dir + "/device_blocked", "0\n");
        WriteFile(dir + "/queue_depth", "64\n");
        // The model keeps its timeout in milliseconds and the sysfs file shows whole seconds.
        WriteFile(dir + "/timeout", std::to_string(model->queueTimeoutMilliseconds / 1000) + "\n");
        WriteFile(dir + "/uevent", "DEVTYPE=scsi_device\n");
        Link(dir + "/subsystem", "/sys/bus/scsi");
        Attributes(dir, j, "files");
        // The pages the kernel reads of a device it finds and keeps in
        // sysfs as they came; usb-storage has it read none.
        if (disk && m_hostProc != "usb-storage")
            for (const std::uint8_t page : {std::uint8_t(0x00), std::uint8_t(0x80), std::uint8_t(0x83), std::uint8_t(0x89)}) {
                const std::vector<std::uint8_t> data = disk->PageAsFound(page);
                char name[16];
                // The page number is written without a leading zero, giving vpd_pg0, vpd_pg80,
                // vpd_pg83 and vpd_pg89. A page the disk does not have comes back empty and gets
                // no file, so its absence can be seen from the folder.
                std::snprintf(name, sizeof name, "/vpd_pg%x", page);
                if (!data.empty())
                    WriteFile(dir + name, std::string(data.begin(), data.end()));
            }
        // Repeated for each device of the same target; the file and the link are replaced by equal
        // ones.
        WriteFile(hostDir + "/" + target + "/uevent", "DEVTYPE=scsi_target\n");
        Link("/sys/bus/scsi/devices/" + target, hostDir + "/" + target);
        Link("/sys/bus/scsi/devices/" + address, dir);
        const std::string classDir =
            m_legacy ? "/sys/class/scsi_device/" + address : dir + "/scsi_device/" + address;
        Link(classDir + "/device", dir);
        Link(classDir + "/subsystem", "/sys/class/scsi_device");
        if (!m_legacy)
            Link("/sys/class/scsi_device/" + address, classDir);

        // The number after "sg" is also the minor number, so sg3 is 21:3. No "sg" key means no
        // generic node, in sysfs or in /dev.
        if (j.contains("sg")) {
            const unsigned int sg = FitJsonNumber<unsigned int>(Number(j["sg"], "sg"), "", "sg");
            const std::string name = "sg" + std::to_string(sg);
            const std::string sgDir = m_legacy ? "/sys/class/scsi_generic/" + name : dir + "/scsi_generic/" + name;
            WriteFile(sgDir + "/dev", std::to_string(kSgMajor) + ":" + std::to_string(sg) + "\n");
            Link(sgDir + "/device", dir);
            Link(sgDir + "/subsystem", "/sys/class/scsi_generic");
            if (!m_legacy) {
                Link("/sys/class/scsi_generic/" + name, sgDir);
                Link("/sys/dev/char/" + std::to_string(kSgMajor) + ":" + std::to_string(sg), sgDir);
            }
            // With "generic_link" false the sg device still exists, but the device's folder does
            // not lead to it; a client then has to find it through the class folder.
            if (FlagOr(j, "generic_link", true))
                Link(dir + "/generic", sgDir);
            std::shared_ptr<DeviceNode> node;
            // A device backed by an array controller gets a node that also knows where the
            // controller sits on the PCI bus; others get the plain generic node around the same
            // model that the bsg and block nodes use.
            if (controller)
                node = CissFor(controller, false, pci);
            else
                node = std::make_shared<ScsiGenericNode>(model, false);
            AddNode("/dev/" + name, node, S_IFCHR | 0600, kSgMajor, sg);
        }
        // bsg came after the folder layout of class devices.
        if (FlagOr(j, "bsg", !m_legacy)) {
            // Minors are handed out in the order in which devices are added, over all hosts, and a
            // device without bsg uses none.
            const unsigned int minor = m_bsgMinor++;
            const std::string bsgDir = dir + "/bsg/" + address;
            WriteFile(bsgDir + "/dev", std::to_string(kBsgMajor) + ":" + std::to_string(minor) + "\n");
            Link(bsgDir + "/device", dir);
            Link(bsgDir + "/subsystem", "/sys/class/bsg");
            Link("/sys/class/bsg/" + address, bsgDir);
            std::shared_ptr<DeviceNode> node;
            if (controller)
                node = CissFor(controller, true, pci);
            else
                node = std::make_shared<ScsiGenericNode>(model, true);
            AddNode("/dev/bsg/" + address, node, S_IFCHR | 0600, kBsgMajor, minor);
        }
        if (j.contains("block")) {
            const json& block = j["block"];
            const std::string name = TextOr(block, "name", "");
            // The default major passed to AddBlock belongs to "sd" names, so another name has to
            // bring its own.
            if (name.compare(0, 2, "sd") != 0 && !block.contains("major"))
                Fail("block device \"" + name + "\" needs a major number");
            unsigned int minor = 0;
            // Each sd disk owns 16 minors, its own and 15 for partitions: sda starts at 0, sdb at
            // 16, sdc at 32. This covers three-letter names; others start from 0 and take the
            // "minor" key of the block entry.
            if (name.size() == 3 && name.compare(0, 2, "sd") == 0)
                minor = static_cast<unsigned int>(name[2] - 'a') * 16;
            // Holds only the limits known from the host. Sizes and sector layout are added by
            // AddBlock, which edits the geometry inside the node.
            BlockNode::Geometry geometry;
            geometry.maxHwSectorsKb = m_hostTransferKb;
            geometry.maxSegments = model->maxSegments;
            geometry.maxSegmentSize = m_hostSegmentSize;
            std::shared_ptr<BlockNode> node = std::make_shared<BlockNode>(model, geometry);
            if (disk && (FlagOr(block, "ata", false)))
                node->ataIdentify = disk->AtaIdentify();
            // The old layout has the disk's folder directly in /sys/block and leads there from the
            // device by a link named "block:sda"; the current one keeps it below the device and
            // links outward.
            AddBlock(block, m_legacy ? "/sys/block" : dir + "/block", dir, node, kSdMajor, minor);
            if (m_legacy)
                Link(dir + "/block:" + name, "/sys/block/" + name);
            Link(dir + "/driver", "/sys/bus/scsi/drivers/sd");
            MakeDirs("/sys/bus/scsi/drivers/sd");
        }
    }

    // The controller node of a SCSI device of type 12: the CISS requests of
    // the driver and SG_IO on a generic node, SG_IO alone on a bsg node.
    std::shared_ptr<CissNode> CissFor(const std::shared_ptr<ArrayController>& controller, bool bsg,
                                      const PciAddress* pci)
    {
        auto node = std::make_shared<CissNode>(controller, bsg);
        if (pci) {
            node->pciDomain = static_cast<std::uint16_t>(pci->domain);
            node->pciBus = static_cast<std::uint8_t>(pci->bus);
            // Device and function are packed the way the kernel does it: device 3, function 1
            // gives (3 << 3) | 1 = 25.
            node->pciDevFn = static_cast<std::uint8_t>((pci->device << 3) | pci->function);
        }
        // A "driver_version" of the controller entry replaces the node's default, and so does the
        // driver bound to the function below. For a host without a PCI function the driver name
        // stays at the default.
        auto it = m_driverVersions.find(controller.get());
        if (it != m_driverVersions.end())
            node->driverVersion = it->second;
        if (pci && !m_pciDrivers[pci->text].empty())
            node->driver = m_pciDrivers[pci->text];
        return node;
    }

    // --- block devices -----------------------------------------------------

    static std::string PartitionName(const std::string& disk, unsigned int number)
    {
        // A name that ends in a digit gets a "p" before the number, or the two numbers would run
        // together: sda and 1 give sda1, nvme0n1 and 2 give nvme0n1p2, cciss!c0d0 and 1 give
        // cciss!c0d0p1.
        const bool digit = !disk.empty() && disk.back() >= '0' && disk.back() <= '9';
        return disk + (digit ? "p" : "") + std::to_string(number);
    }

    static std::string DevicePath(const std::string& name)
    {
        // Sysfs cannot hold a slash in a name and writes '!' in its place; the first one is turned
        // back: "cciss!c0d0" gives /dev/cciss/c0d0. Callers that need the name without "/dev/" cut
        // the first five characters.
        std::string path = "/dev/" + name;
        std::size_t bang = path.find('!');
        if (bang != std::string::npos)
            path[bang] = '/';
        return path;
    }

    void WriteQueue(const std::string& dir, const BlockNode::Geometry& geometry)
    {
        WriteFile(dir + "/queue/logical_block_size", std::to_string(geometry.logicalBlockSize) + "\n");
        WriteFile(dir + "/queue/physical_block_size", std::to_string(geometry.physicalBlockSize) + "\n");
        WriteFile(dir + "/queue/hw_sector_size", std::to_string(geometry.logicalBlockSize) + "\n");
        WriteFile(dir + "/queue/rotational", "0\n");
        // A zero limit means that the description has none to show, and the files are left out
        // instead of reading 0.
        if (geometry.maxHwSectorsKb) {
            WriteFile(dir + "/queue/max_hw_sectors_kb", std::to_string(geometry.maxHwSectorsKb) + "\n");
            // The limit in use starts at no more than 1280 KiB, below what the hardware takes:
            // 32767 gives 1280, while 512 stays 512.
            const std::uint32_t soft = geometry.maxHwSectorsKb < 1280 ? geometry.maxHwSectorsKb : 1280;
            WriteFile(dir + "/queue/max_sectors_kb", std::to_string(soft) + "\n");
        }
        if (geometry.maxSegments) {
            WriteFile(dir + "/queue/max_segments", std::to_string(geometry.maxSegments) + "\n");
            WriteFile(dir + "/queue/max_segment_size", std::to_string(geometry.maxSegmentSize) + "\n");
        }
    }

    // Writes the block device (below `parent`, a "block" folder or the
    // device's own folder) with its partitions, and registers its nodes.
    void AddBlock(const json& j, const std::string& parent, const std::string& deviceDir,
                  const std::shared_ptr<BlockNode>& node, unsigned int major, unsigned int minor)
    {
        const std::string name = TextOr(j, "name", "");
        if (name.empty())
            Fail("a block device needs a name");
        // The caller's numbers are defaults here; the entry's "major" and "minor" win. From this
        // line on the parameters hold the final values for the "dev" file, the record and the node
        // alike.
        major = FitJsonNumber<unsigned int>(NumberOr(j, "major", major), "", "major");
        minor = FitJsonNumber<unsigned int>(NumberOr(j, "minor", minor), "", "minor");
        // A reference into the node, which may already hold the host's transfer limits. The sizes
        // must be filled in before WriteQueue and the partitions below read them.
        BlockNode::Geometry& geometry = node->GetGeometry();
        // Counted in 512-byte sectors whatever the logical block size is, as sysfs does;
        // WriteProcPartitions relies on it when it halves the number.
        geometry.sectors = NumberOr(j, "size", 0);
        geometry.logicalBlockSize = static_cast<std::uint32_t>(NumberOr(j, "logical_block_size", 512));
        geometry.physicalBlockSize =
            static_cast<std::uint32_t>(NumberOr(j, "physical_block_size", geometry.logicalBlockSize));
        geometry.heads = FitJsonNumber<std::uint8_t>(NumberOr(j, "heads", 255), "", "heads");
        geometry.sectorsPerTrack = FitJsonNumber<std::uint8_t>(NumberOr(j, "sectors_per_track", 63), "", "sectors_per_track");
        geometry.cylinders = FitJsonNumber<std::uint16_t>(NumberOr(j, "cylinders", 0), "", "cylinders");
        node->otherOpens = static_cast<int>(NumberOr(j, "opens", 0));
        for (const json& error : List(j, "open_errors"))
            node->openErrors.push_back(FitJsonNumber<int>(Number(error, "open_errors"), "", "open_errors"));

        const std::string dir = parent + "/" + name;
        const std::string dev = std::to_string(major) + ":" + std::to_string(minor);
        WriteFile(dir + "/dev", dev + "\n");
        WriteFile(dir + "/size", std::to_string(geometry.sectors) + "\n");
        WriteFile(dir + "/removable", std::to_string(NumberOr(j, "removable", 0)) + "\n");
        WriteFile(dir + "/ro", "0\n");
        WriteFile(dir + "/range", "16\n");
        if (!m_legacy)
            WriteFile(dir + "/hidden", "0\n");
        WriteFile(dir + "/uevent", "MAJOR=" + std::to_string(major) + "\nMINOR=" + std::to_string(minor)
                                       + "\nDEVNAME=" + DevicePath(name).substr(5) + "\nDEVTYPE=disk\n");
        WriteQueue(dir, geometry);
        Link(dir + "/device", deviceDir);
        Link(dir + "/subsystem", "/sys/class/block");
        Attributes(dir, j, "files");
        // In the legacy layout the folder already is /sys/block/<name>, so the link would point at
        // itself; the other two links are left out there as well.
        if (dir != "/sys/block/" + name) {
            Link("/sys/block/" + name, dir);
            Link("/sys/class/block/" + name, dir);
            Link("/sys/dev/block/" + dev, dir);
        }
        m_blocks.push_back(BlockRecord{name, major, minor, geometry.sectors});
        // With "node" false the disk keeps its sysfs folder and its line in /proc/partitions but
        // cannot be opened. Its partitions still get their nodes.
        if (FlagOr(j, "node", true))
            AddNode(DevicePath(name), node, S_IFBLK | 0660, major, minor);

        unsigned int partitions = 0;
        for (const json& p : List(j, "partitions")) {
            // The default is the count of partitions so far plus one, not the previous number plus
            // one: after a first partition numbered 5, an entry without a number becomes 2.
            const unsigned int number = FitJsonNumber<unsigned int>(NumberOr(p, "number", partitions + 1), "", "number");
            const std::string partName = PartitionName(name, number);
            // Partitions of sd and cciss disks follow their disk: sdb at 16 has partition 3 at 19.
            // NVMe disks and partitions draw from one running counter, which moves on here even
            // when the entry gives its own "minor", since the default is worked out first.
            const unsigned int partMinor =
                FitJsonNumber<unsigned int>(NumberOr(p, "minor", major == kNvmeBlockMajor ? m_nvmeMinor++ : minor + number), "", "minor");
            const std::string partDir = dir + "/" + partName;
            const std::string partDev = std::to_string(major) + ":" + std::to_string(partMinor);
            // A copy of the disk's geometry, so that block sizes and limits carry over; only start
            // and length differ.
            BlockNode::Geometry partGeometry = geometry;
            partGeometry.start = NumberOr(p, "start", 2048);
            partGeometry.sectors = NumberOr(p, "size", 0);
            WriteFile(partDir + "/dev", partDev + "\n");
            WriteFile(partDir + "/partition", std::to_string(number) + "\n");
            WriteFile(partDir + "/start", std::to_string(partGeometry.start) + "\n");
            WriteFile(partDir + "/size", std::to_string(partGeometry.sectors) + "\n");
            WriteFile(partDir + "/ro", "0\n");
            WriteFile(partDir + "/uevent", "MAJOR=" + std::to_string(major) + "\nMINOR=" + std::to_string(partMinor)
                                               + "\nDEVNAME=" + DevicePath(partName).substr(5)
                                               + "\nDEVTYPE=partition\n");
            Link(partDir + "/subsystem", "/sys/class/block");
            if (!m_legacy) {
                Link("/sys/class/block/" + partName, partDir);
                Link("/sys/dev/block/" + partDev, partDir);
            }
            m_blocks.push_back(BlockRecord{partName, major, partMinor, partGeometry.sectors});
            // A partition's node has no SCSI model behind it and knows only its geometry.
            auto partNode = std::make_shared<BlockNode>(nullptr, partGeometry);
            AddNode(DevicePath(partName), partNode, S_IFBLK | 0660, major, partMinor);
            ++partitions;
        }
        node->partitions = static_cast<int>(partitions);
    }

    // --- NVMe --------------------------------------------------------------

    void AddNvme(const json& j, const std::string& functionDir)
    {
        const std::string name = TextOr(j, "name", "nvme0");
        unsigned int index = 0;
        if (std::sscanf(name.c_str(), "nvme%u", &index) != 1)
            Fail("NVMe controller name \"" + name + "\" is not nvmeN");
        auto controller = std::make_shared<NvmeController>();
        controller->vendorId = FitJsonNumber<std::uint16_t>(NumberOr(j, "vendor_id", controller->vendorId), "", "vendor_id");
        controller->serialNumber = TextOr(j, "serial", controller->serialNumber);
        controller->model = TextOr(j, "model", controller->model);
        controller->firmware = TextOr(j, "firmware", controller->firmware);
        controller->blockSizeShift = FitJsonNumber<std::uint8_t>(NumberOr(j, "lbads", controller->blockSizeShift), "", "lbads");
        controller->namespaceBlocks = NumberOr(j, "namespace_blocks", controller->namespaceBlocks);
        // Firmware update (simnvmecontroller.h).
        controller->slots = FitJsonNumber<unsigned int>(NumberOr(j, "firmware_slots", controller->slots), "", "firmware_slots");
        auto flag = [&j](const char* key, bool fallback) {
            auto it = j.find(key);
            if (it != j.end() && !it->is_boolean())
                Fail(std::string(key) + " is not true or false");
            return it == j.end() ? fallback : it->get<bool>();
        };
        controller->slot1ReadOnly = flag("slot1_read_only", controller->slot1ReadOnly);
        // Read before the next line, whose default depends on it: a controller that does not ask
        // for a reset activates firmware without one unless the description says otherwise.
        controller->resetRequired = static_cast<int>(NumberOr(j, "reset_required", 0));
        controller->activationWithoutReset = flag("activation_without_reset", controller->resetRequired == 0);
        controller->firmwareCommands = flag("firmware_commands", controller->firmwareCommands);
        controller->commitIgnored = flag("commit_ignored", controller->commitIgnored);
        // Resets run on the platform's clock, which a retry's pauses move on.
        SimPlatform* platform = m.m_platform.get();
        // The lambda keeps a plain pointer to the platform, so a controller must not use it once
        // the platform is gone; ~Machine clears the clock for that reason.
        controller->clock = [platform]() { return platform->MonotonicMilliseconds(); };
        controller->activationResetMs = NumberOr(j, "activation_reset_ms", controller->activationResetMs);
        controller->maximumActivationTime = FitJsonNumber<std::uint16_t>(NumberOr(j, "mtfa", 0), "", "mtfa");
        controller->SetDead(flag("dead", false));
        controller->HoldInReset(flag("resetting", false));
        if (j.contains("resetting_ms"))
            controller->StartReset(NumberOr(j, "resetting_ms", 0));
        if (j.contains("eui64")) {
            for (std::uint8_t byte : HexBytes(TextOr(j, "eui64", ""), 8, "eui64"))
                controller->eui64 = (controller->eui64 << 8) | byte;
        }
        ReadNvmeHealth(j, *controller);
        ReadNvmeNthFaults(j, *controller);
        const std::string id = TextOr(j, "id", name);
        if (m.m_nvme.count(id))
            Fail("two NVMe controllers with the id \"" + id + "\"");
        m.m_nvme[id] = controller;

        // Current kernels hang the controller below an "nvme" folder and its
        // namespaces below the controller; older ones the namespaces below a
        // "block" folder of the PCI function.
        const bool oldLayout = TextOr(j, "layout", m_legacy ? "block" : "nvme") == "block";
        const std::string dir = functionDir + "/nvme/" + name;
        WriteFile(dir + "/dev", std::to_string(kNvmeCharMajor) + ":" + std::to_string(index) + "\n");
        WriteFile(dir + "/model", controller->model + "\n");
        WriteFile(dir + "/serial", controller->serialNumber + "\n");
        WriteFile(dir + "/firmware_rev", controller->firmware + "\n");
        WriteFile(dir + "/transport", "pcie\n");
        // The state follows the controller: live, resetting or dead.
        WriteFile(dir + "/state", "live\n");
        // The platform stores the callback below. A weak pointer keeps it from holding the
        // controller alive, and once the controller is gone the file reads "live", as it was first
        // written.
        std::weak_ptr<NvmeController> stated = controller;
        std::string statePath = dir + "/state";
        m.m_platform->RealPath(statePath, statePath);
        m.m_platform->AddLiveFile(statePath, [stated]() {
            const std::shared_ptr<NvmeController> now = stated.lock();
            return now ? now->StateWord() + "\n" : std::string("live\n");
        });
        WriteFile(dir + "/cntlid", "1\n");
        Link(dir + "/device", functionDir);
        Link(dir + "/subsystem", "/sys/class/nvme");
        Attributes(dir, j, "files");
        Link("/sys/class/nvme/" + name, dir);
        Link("/sys/dev/char/" + std::to_string(kNvmeCharMajor) + ":" + std::to_string(index), dir);
        AddNode("/dev/" + name, std::make_shared<NvmeNode>(controller), S_IFCHR | 0600, kNvmeCharMajor, index);
        if (m_nvmeControllers.count(index))
            Fail("two NVMe controllers " + name);
        // AddNvmeSubsystem finds controllers by this number and hangs its path devices into the
        // folder, so it has to run after all PCI functions.
        m_nvmeControllers[index] = dir;

        std::vector<std::uint8_t> eui(8, 0);
        // Splits the number into bytes from the highest down, with shifts of 56, 48 and so on to
        // 0. A controller whose EUI-64 is 0 gives eight zero bytes, which NamespaceIds reads as
        // "none".
        for (int i = 0; i < 8; ++i)
            eui[i] = static_cast<std::uint8_t>(controller->eui64 >> (56 - 8 * i));
        unsigned int nsid = 0;
        for (const json& ns : List(j, "namespaces")) {
            if (!ns.contains("block"))
                Fail("an NVMe namespace needs a block device");
            BlockNode::Geometry geometry;
            auto node = std::make_shared<BlockNode>(nullptr, geometry);
            // The block node has no SCSI model; its requests concern the NVMe controller, which it
            // is given here. All namespaces of a controller share that one model.
            node->SetNvmeController(controller);
            // Taken before AddBlock numbers the partitions from the same counter: a first
            // namespace with two partitions uses 0, 1 and 2, and the next namespace gets 3.
            const unsigned int minor = m_nvmeMinor++;
            const std::string parent = oldLayout ? functionDir + "/block" : dir;
            AddBlock(ns["block"], parent, oldLayout ? functionDir : dir, node, kNvmeBlockMajor, minor);
            ++nsid;
            NamespaceIds(parent + "/" + TextOr(ns["block"], "name", ""),
                         FitJsonNumber<unsigned int>(NumberOr(ns, "nsid", nsid), "", "nsid"),
                         ns.contains("eui64") ? HexBytes(TextOr(ns, "eui64", ""), 8, "eui64") : eui,
                         controller->vendorId, controller->serialNumber, controller->model);
        }
    }

    // The identifiers the kernel shows in a namespace's block folder: "nsid";
    // "eui" (the EUI-64 as eight lower-case bytes apart, only when not zero);
    // "wwid", from the EUI-64 when not zero ("eui." and its 16 digits), else
    // made of the vendor id, the padded serial and model texts and the nsid.
    void NamespaceIds(const std::string& blockDir, unsigned int nsid, const std::vector<std::uint8_t>& eui,
                      unsigned int vendorId, const std::string& serial, const std::string& model)
    {
        auto hex = [](const std::string& bytes, const char* separator) {
            std::string text;
            char digits[3];
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
                text += (i ? separator : "") + std::string(digits);
            }
            return text;
        };
        auto padded = [](std::string text, std::size_t size) {
            text.resize(size, ' ');
            return text;
        };
        WriteFile(blockDir + "/nsid", std::to_string(nsid) + "\n");
        const std::string euiBytes(eui.begin(), eui.end());
        // Any byte other than 0 makes the EUI-64 valid. All zeros mean there is none: no "eui"
        // file is written and the "wwid" takes its longer form.
        if (euiBytes.find_first_not_of('\0') != std::string::npos) {
            WriteFile(blockDir + "/eui", hex(euiBytes, " ") + "\n");
            WriteFile(blockDir + "/wwid", "eui." + hex(euiBytes, "") + "\n");
        } else {
            char tail[16];
            std::snprintf(tail, sizeof tail, "-%08x", nsid);
            char vendor[8];
            std::snprintf(vendor, sizeof vendor, "%04x", vendorId & 0xFFFF);
            // The serial is filled to 20 bytes and the model to 40, so the digits always number 40
            // and 80: vendor 1D1Dh and nsid 1 give "nvme.1d1d-", 40 digits, "-", 80 digits and
            // "-00000001".
            WriteFile(blockDir + "/wwid", "nvme." + std::string(vendor) + "-" + hex(padded(serial, 20), "") + "-"
                                              + hex(padded(model, 40), "") + tail + "\n");
        }
    }

    // A subsystem of several controllers (native multipath): the namespace is
    // one block device nvme<S>n<N> of the subsystem's own folder
    // (/sys/devices/virtual/nvme-subsystem/nvme-subsys<S>, linked from
    // /sys/class/nvme-subsystem), whose "device" is that folder; each
    // controller's path to it is a hidden block device nvme<S>c<C>n<N> below
    // the controller, without a device number or node. The subsystem folder
    // links each of its controllers by name.
    void AddNvmeSubsystem(const json& j)
    {
        std::vector<unsigned int> controllers;
        for (const json& c : List(j, "controllers")) {
            unsigned int index = 0;
            const std::string name = c.is_string() ? c.get<std::string>() : std::string();
            char tail = 0;
            // Accepts only "nvme" and a number with nothing behind it, and only controllers
            // already recorded by AddNvme. An entry that is not a text becomes an empty name and
            // is refused by the same test.
            if (std::sscanf(name.c_str(), "nvme%u%c", &index, &tail) != 1 || !m_nvmeControllers.count(index))
                Fail("NVMe subsystem controller \"" + name + "\" is no NVMe controller of the machine");
            controllers.push_back(index);
        }
        if (controllers.empty())
            Fail("an NVMe subsystem needs controllers");
        // The kernel numbers a subsystem after its first controller.
        const unsigned int number = FitJsonNumber<unsigned int>(NumberOr(j, "number", controllers.front()), "", "number");
        const std::string name = "nvme-subsys" + std::to_string(number);
        const std::string dir = "/sys/devices/virtual/nvme-subsystem/" + name;
        if (m_subsystems.count(number))
            Fail("two NVMe subsystems " + name);
        m_subsystems.insert(number);
        WriteFile(dir + "/subsysnqn", TextOr(j, "nqn", "nqn.2026-12.test.vorn:" + name) + "\n");
        WriteFile(dir + "/model", TextOr(j, "model", "VORNSIM NVMe Shared") + "\n");
        WriteFile(dir + "/serial", TextOr(j, "serial", "VORNNVMEMP01") + "\n");
        WriteFile(dir + "/firmware_rev", TextOr(j, "firmware", "1.0") + "\n");
        WriteFile(dir + "/iopolicy", "numa\n");
        WriteFile(dir + "/subsystype", "nvm\n");
        Link(dir + "/subsystem", "/sys/class/nvme-subsystem");
        Link("/sys/class/nvme-subsystem/" + name, dir);
        for (unsigned int index : controllers)
            Link(dir + "/nvme" + std::to_string(index), m_nvmeControllers[index]);

        unsigned int nsid = 0;
        for (const json& ns : List(j, "namespaces")) {
            ++nsid;
            const unsigned int id = FitJsonNumber<unsigned int>(NumberOr(ns, "nsid", nsid), "", "nsid");
            // A copy, because the name is filled in when it is missing; without "block" the
            // namespace starts from an empty object and its size is 0.
            json block = ns.contains("block") ? ns["block"] : json::object();
            const std::string head = "nvme" + std::to_string(number) + "n" + std::to_string(id);
            block["name"] = TextOr(block, "name", head);
            BlockNode::Geometry geometry;
            auto node = std::make_shared<BlockNode>(nullptr, geometry);
            // The subsystem's folder is passed both as the parent and as the device, since the
            // shared disk belongs to no single controller.
            AddBlock(block, dir, dir, node, kNvmeBlockMajor, m_nvmeMinor++);
            NamespaceIds(dir + "/" + block["name"].get<std::string>(), id,
                         ns.contains("eui64") ? HexBytes(TextOr(ns, "eui64", ""), 8, "eui64")
                                              : std::vector<std::uint8_t>(8, 0),
                         FitJsonNumber<unsigned int>(NumberOr(j, "vendor_id", 0x1D1D), "", "vendor_id"),
                         TextOr(j, "serial", "VORNNVMEMP01"), TextOr(j, "model", "VORNSIM NVMe Shared"));
            // The paths are written by hand and not through AddBlock: they must not get a "dev"
            // file, a node or a line in /proc/partitions. Subsystem 0, controller 1 and namespace
            // 1 give nvme0c1n1.
            for (unsigned int index : controllers) {
                const std::string path = "nvme" + std::to_string(number) + "c" + std::to_string(index) + "n"
                                         + std::to_string(id);
                const std::string pathDir = m_nvmeControllers[index] + "/" + path;
                // Read from the node after AddBlock has filled it, so that each path shows the
                // same size and queue limits as the shared disk.
                WriteFile(pathDir + "/size", std::to_string(node->GetGeometry().sectors) + "\n");
                WriteFile(pathDir + "/removable", "0\n");
                WriteFile(pathDir + "/ro", "0\n");
                WriteFile(pathDir + "/hidden", "1\n");
                WriteFile(pathDir + "/nsid", std::to_string(id) + "\n");
                WriteQueue(pathDir, node->GetGeometry());
                Link(pathDir + "/device", m_nvmeControllers[index]);
                Link(pathDir + "/subsystem", "/sys/class/block");
                Link("/sys/block/" + path, pathDir);
                Link("/sys/class/block/" + path, pathDir);
            }
        }
    }

    // --- cciss -------------------------------------------------------------

    void AddCciss(const json& j, const std::string& functionDir, const PciAddress& pci)
    {
        auto controller = FindController(TextOr(j, "controller", ""));
        const unsigned int index = FitJsonNumber<unsigned int>(NumberOr(j, "index", 0), "", "index");
        const std::string folder = functionDir + "/cciss" + std::to_string(index);
        if (!m_legacy)
            WriteFile(folder + "/uevent", "");
        // One node object for the whole controller. Each drive's block node gets a reference to
        // it, so controller requests sent to any drive reach the same controller node.
        auto controllerNode = CissFor(controller, false, &pci);
        unsigned int drive = 0;
        for (const json& l : List(j, "drives")) {
            const std::string name = "c" + std::to_string(index) + "d" + std::to_string(drive);
            // Older kernels: the drive is "diskN" of the PCI function and its
            // block device a folder of /sys/block, linked as "block:cciss!cXdN".
            const std::string dir = m_legacy ? functionDir + "/disk" + std::to_string(drive) : folder + "/" + name;
            WriteFile(dir + "/unique_id", TextOr(l, "unique_id", std::string(32, '0')) + "\n");
            WriteFile(dir + "/vendor", TextOr(l, "vendor", controller->vendor) + "\n");
            WriteFile(dir + "/model", TextOr(l, "model", "LOGICAL VOLUME") + "\n");
            WriteFile(dir + "/rev", TextOr(l, "rev", controller->revision) + "\n");
            // The number defaults to the drive's place in the list and is shown with 16 digits;
            // the block node below takes the same value, so file and node name the same drive.
            WriteFile(dir + "/lunid", Format("0x%016llx", NumberOr(l, "lun_id", drive)) + "\n");
            WriteFile(dir + "/raid_level", TextOr(l, "raid_level", "RAID 1(1+0)") + "\n");
            WriteFile(dir + "/usage_count", std::to_string(NumberOr(l, "usage_count", 1)) + "\n");
            Attributes(dir, l, "files");
            // A copy filled up with the controller's vendor and the drive's own model and
            // unique_id, for the disk model behind the block device. The sysfs files above use the
            // same sources.
            json identity = l;
            if (!identity.contains("vendor"))
                identity["vendor"] = controller->vendor;
            if (!identity.contains("product"))
                identity["product"] = TextOr(l, "model", "LOGICAL VOLUME");
            if (!identity.contains("serial"))
                identity["serial"] = TextOr(l, "unique_id", std::string(32, '0'));
            auto disk = NewDisk(identity, 0x00, TextOr(l, "id", name));
            BlockNode::Geometry geometry;
            auto node = std::make_shared<BlockNode>(disk, geometry);
            node->SetControllerNode(controllerNode);
            node->lunId = static_cast<std::uint32_t>(NumberOr(l, "lun_id", drive));
            json block = l.contains("block") ? l["block"] : json::object();
            // The name is set by position and overwrites any in the entry, because the folder
            // names above are built from the same two numbers.
            block["name"] = "cciss!" + name;
            // Each drive owns 16 minors: drive 2 starts at 32 and its first partition is 33.
            AddBlock(block, m_legacy ? "/sys/block" : dir + "/block", dir, node, kCcissMajor, 16 * drive);
            if (m_legacy)
                Link(dir + "/block:cciss!" + name, "/sys/block/cciss!" + name);
            ++drive;
        }
        // Kept for /proc/devices, which lists one "cciss" line for each controller index.
        m_ccissControllers.push_back(index);
    }

    // --- CSMI --------------------------------------------------------------

    void AddCsmi(const json& j)
    {
        const std::string path = TextOr(j, "node", "/dev/mpt2ctl");
        auto node = std::make_shared<CsmiNode>();
        // All adapters share the one node and are told apart by their controller number, which is
        // also written as the unique_id of the SCSI host on the same PCI function.
        for (const json& a : List(j, "adapters")) {
            auto adapter = std::make_shared<CsmiAdapter>();
            const unsigned int number = FitJsonNumber<unsigned int>(NumberOr(a, "controller", 0), "", "controller");
            if (a.contains("pci")) {
                const PciAddress pci = ParsePci(TextOr(a, "pci", ""));
                adapter->pciBus = static_cast<std::uint8_t>(pci.bus);
                adapter->pciDevice = static_cast<std::uint8_t>(pci.device);
                adapter->pciFunction = static_cast<std::uint8_t>(pci.function);
                // Only remembered here. The function's host does not exist yet, so Build sets the
                // adapter's transfer limit later.
                m_csmiPci.emplace_back(adapter, pci.text);
            }
            const std::string ownText = TextOr(a, "sas", "5000000000000000");
            adapter->slot = FitJsonNumber<std::uint16_t>(NumberOr(a, "slot", adapter->slot), "", "slot");
            adapter->serialNumber = TextOr(a, "serial", adapter->serialNumber);
            adapter->driverName = TextOr(a, "driver_name", "mpt2sas");
            adapter->status = static_cast<std::uint32_t>(NumberOr(a, "status", adapter->status));
            // Tested ahead of the two a.value calls, which would answer a wrong type with the
            // library's own error, without the key's name.
            for (const char* key : {"status_fails", "phy_info_fails"})
                if (a.contains(key) && !a[key].is_boolean())
                    Fail(std::string("a CSMI adapter's ") + key + " must be true or false");
            adapter->statusFails = a.value("status_fails", false);
            adapter->phyInfoFails = a.value("phy_info_fails", false);
            adapter->busyRequests = FitJsonNumber<unsigned int>(NumberOr(a, "busy", 0), "", "busy");
            std::array<std::uint16_t, 4> version = Version4(a, "firmware", {20, 0, 0, 0});
            std::copy(version.begin(), version.end(), adapter->firmwareVersion);
            version = Version4(a, "bios", {8, 1, 0, 0});
            std::copy(version.begin(), version.end(), adapter->biosVersion);
            version = Version4(a, "driver_version", {20, 100, 0, 0});
            std::copy(version.begin(), version.end(), adapter->driverVersion);

            const LunAddress own = Address8(ownText, "adapter sas");
            if (a.contains("pci")) {
                std::string lower = ownText;
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Read by AddHost when it writes the host's unique_id and SAS address. This is why
                // the "csmi" section has to be worked off before "pci".
                m_csmiHostByPci[TextOr(a, "pci", "")] = {number, lower};
            }
            std::vector<CsmiAdapter::Phy> phys;
            std::uint8_t next = 0;
            for (const json& p : List(a, "phys")) {
                CsmiAdapter::Phy phy;
                // Without "phy" the number follows the previous entry: a first phy 4 is followed
                // by 5 and 6. The port defaults to the phy's own number, so each phy is a port by
                // itself until the description joins some of them.
                phy.phyIdentifier = FitJsonNumber<std::uint8_t>(NumberOr(p, "phy", next), "", "phy");
                phy.portIdentifier = FitJsonNumber<std::uint8_t>(NumberOr(p, "port", phy.phyIdentifier), "", "port");
                phy.sasAddress = own;
                // The device type takes the upper four bits of this byte: "end" is code 1 and is
                // stored as 0x10. The test below for an attached device still works on the shifted
                // value.
                phy.attachedType = static_cast<std::uint8_t>(AttachedKind(p) << 4);
                phy.attachedProtocols = Protocols(p);
                if (phy.attachedType)
                    phy.attachedSasAddress = Address8(TextOr(p, "sas", ""), "phy sas");
                phy.attachedPhy = FitJsonNumber<std::uint8_t>(NumberOr(p, "attached_phy", 0), "", "attached_phy");
                phys.push_back(phy);
                next = static_cast<std::uint8_t>(phy.phyIdentifier + 1);
            }
            adapter->SetPhys(phys);
            // "refuse_activity": the background-activity requests the
            // adapter refuses, "pause" and/or "resume".
            for (const json& refused : List(a, "refuse_activity")) {
                const std::string what = refused.is_string() ? refused.get<std::string>() : std::string();
                if (what == "pause")
                    adapter->refusePause = true;
                else if (what == "resume")
                    adapter->refuseResume = true;
                else
                    Fail("refuse_activity holds \"pause\" or \"resume\"");
            }
            // As with expanders, the count the adapter claims may differ from the phys it has, and
            // only the low byte is used.
            if (a.contains("reported_phys"))
                adapter->reportedPhyCount = static_cast<int>(Number(a["reported_phys"], "reported_phys") & 0xFF);
            for (const json& device : List(a, "devices")) {
                const std::string sas = TextOr(device, "sas", "");
                // DiskFor lets a device here name a disk that already exists, so the same drive
                // answers through the adapter and through a SCSI device added later.
                adapter->AddTarget(Address8(sas, "device sas"),
                                   DiskFor(device, FitJsonNumber<std::uint8_t>(NumberOr(device, "type", 0), "", "type"),
                                           TextOr(device, "id", "")));
            }
            for (const json& e : List(a, "expanders"))
                adapter->AddExpander(Address8(TextOr(e, "sas", ""), "expander sas"), NewExpander(e));
            node->AddAdapter(number, adapter);
            const std::string id = TextOr(a, "id", "csmi" + std::to_string(number));
            if (m.m_csmi.count(id))
                Fail("two CSMI adapters with the id \"" + id + "\"");
            m.m_csmi[id] = adapter;
        }
        AddNode(path, node, S_IFCHR | 0600, kMiscMajor, 221);
    }

    // --- the in-tree SAS adapter driver's control nodes -------------------

    void AddMpt3Ctl(const json& j)
    {
        const std::string path = TextOr(j, "node", "/dev/mpt3ctl");
        std::set<unsigned int> adapters;
        for (const json& number : List(j, "adapters"))
            adapters.insert(static_cast<unsigned int>(Number(number, "adapter")));
        // mpt3ctl is misc minor 222, mpt2ctl 221.
        const unsigned int minor = path == "/dev/mpt2ctl" ? 221 : 222;
        auto node = std::make_shared<Mpt3CtlNode>(adapters);
        node->SetBusy(FitJsonNumber<unsigned int>(NumberOr(j, "busy", 0), "", "busy"));
        AddNode(path, node, S_IFCHR | 0600, kMiscMajor, minor);
    }

    // --- aacraid -----------------------------------------------------------

    void AddAacraid(const json& j)
    {
        auto adapter = std::make_shared<AacraidAdapter>();
        adapter->adapterOptions = static_cast<std::uint32_t>(NumberOr(j, "options", adapter->adapterOptions));
        adapter->maxSectors = static_cast<std::uint32_t>(NumberOr(j, "max_sectors", adapter->maxSectors));
        adapter->hbaMode = FlagOr(j, "hba_mode", false);
        adapter->virtualBus = FitJsonNumber<std::uint16_t>(NumberOr(j, "bus", 0), "", "bus");
        adapter->virtualTarget = FitJsonNumber<std::uint16_t>(NumberOr(j, "target", 0), "", "target");
        adapter->virtualLun = FitJsonNumber<std::uint16_t>(NumberOr(j, "lun", 0), "", "lun");
        adapter->driverVersion = static_cast<std::uint32_t>(NumberOr(j, "driver_version", adapter->driverVersion));
        adapter->driverBuild = static_cast<std::uint32_t>(NumberOr(j, "build", adapter->driverBuild));
        // Puts the array controller at the adapter's virtual bus, target and lun, the same three
        // numbers that the adapter itself holds, so both have to come from these fields.
        if (j.contains("controller"))
            adapter->AddTarget(static_cast<std::uint8_t>(adapter->virtualBus),
                               static_cast<std::uint8_t>(adapter->virtualTarget),
                               static_cast<std::uint8_t>(adapter->virtualLun),
                               FindController(TextOr(j, "controller", "")));
        for (const json& device : List(j, "devices")) {
            adapter->AddTarget(FitJsonNumber<std::uint8_t>(NumberOr(device, "bus", 0), "", "bus"),
                               FitJsonNumber<std::uint8_t>(NumberOr(device, "target", 0), "", "target"),
                               FitJsonNumber<std::uint8_t>(NumberOr(device, "lun", 0), "", "lun"),
                               DiskFor(device, FitJsonNumber<std::uint8_t>(NumberOr(device, "type", 0), "", "type"),
                                       TextOr(device, "id", "")));
        }
        const std::string path = TextOr(j, "node", "/dev/aac0");
        unsigned int minor = 0;
        // A path of another form leaves the number at 0. A "minor" key wins, and the result
        // decides which aacraid host takes this adapter's limits: AddHost pairs the N-th host with
        // minor N.
        std::sscanf(path.c_str(), "/dev/aac%u", &minor);
        minor = FitJsonNumber<unsigned int>(NumberOr(j, "minor", minor), "", "minor");
        const unsigned int major = FitJsonNumber<unsigned int>(NumberOr(j, "major", AacMajor()), "", "major");
        AddNode(path, std::make_shared<AacraidNode>(adapter), S_IFCHR | 0600, major, minor,
                FlagOr(j, "present", true));
        m_aacByMinor[minor] = adapter;
        const std::string id = TextOr(j, "id", path);
        if (m.m_aacraid.count(id))
            Fail("two aacraid adapters with the id \"" + id + "\"");
        m.m_aacraid[id] = adapter;
        // Makes /proc/devices list the "aac" driver.
        m_hasAac = true;
    }

    // Read from the top of the description each time, so the nodes and /proc/devices get the same
    // number without any order between them. An adapter's own "major" changes its node only.
    unsigned int AacMajor() const { return FitJsonNumber<unsigned int>(NumberOr(d, "aac_major", 250), "", "aac_major"); }

    // --- procfs, etc, pci.ids ----------------------------------------------

    void WriteProcDevices()
    {
        // A given text replaces the whole file, so nothing below is added to it.
        if (d.contains("proc_devices")) {
            WriteFile("/proc/devices", TextOr(d, "proc_devices", ""));
            return;
        }
        // Sorted by number through the map. The fixed entries are present on each machine; "nvme"
        // and "aac" join only when such devices were added, so a client can read from the file
        // whether a driver is loaded.
        std::map<unsigned int, std::string> characters = {{1, "mem"},    {4, "tty"},       {5, "/dev/tty"},
                                                          {10, "misc"},  {21, "sg"},       {128, "ptm"},
                                                          {136, "pts"}, {kBsgMajor, "bsg"}};
        if (!m.m_nvme.empty())
            characters[kNvmeCharMajor] = "nvme";
        if (m_hasAac)
            characters[AacMajor()] = "aac";
        std::map<unsigned int, std::string> blocks = {{7, "loop"}, {8, "sd"}, {9, "md"}, {kNvmeBlockMajor, "blkext"}};
        std::string text = "Character devices:\n";
        for (const auto& entry : characters)
            text += Format("%3llu ", entry.first) + entry.second + "\n";
        text += "\nBlock devices:\n";
        for (const auto& entry : blocks)
            text += Format("%3llu ", entry.first) + entry.second + "\n";
        // Written after the sorted block entries. Controller 0 shows 104, controller 2 shows 106.
        for (unsigned int index : m_ccissControllers)
            text += Format("%3llu ", kCcissMajor + index) + "cciss" + std::to_string(index) + "\n";
        WriteFile("/proc/devices", text);
    }

    void WriteProcPartitions()
    {
        std::string text = "major minor  #blocks  name\n\n";
        for (const BlockRecord& block : m_blocks) {
            char line[160];
            std::snprintf(line, sizeof line, "%4u  %7u %10llu %s\n", block.major, block.minor,
                          static_cast<unsigned long long>(block.sectors / 2),
                          DevicePath(block.name).substr(5).c_str()); // cciss!c0d0 reads cciss/c0d0
            text += line;
        }
        WriteFile("/proc/partitions", text);
    }

    static std::string MountLine(const json& entry)
    {
        // A text entry is taken as a finished line, so odd or broken lines can be written too. An
        // object gives the six fields in their usual order, with ext4, "defaults" and two zeros
        // for what it leaves out.
        if (entry.is_string())
            return entry.get<std::string>() + "\n";
        return TextOr(entry, "device", "") + " " + TextOr(entry, "dir", "") + " " + TextOr(entry, "type", "ext4") + " "
               + TextOr(entry, "options", "defaults") + " " + std::to_string(NumberOr(entry, "dump", 0)) + " "
               + std::to_string(NumberOr(entry, "pass", 0)) + "\n";
    }

    void WriteMounts()
    {
        // The two tables start with fixed lines and the description only adds to them; without
        // "mounts" both files are still written.
        auto it = d.find("mounts");
        std::string mtab = "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
                           "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n";
        std::string fstab = "# /etc/fstab: static file system information.\n";
        if (it != d.end()) {
            for (const json& entry : List(*it, "mtab"))
                mtab += MountLine(entry);
            for (const json& entry : List(*it, "fstab"))
                fstab += MountLine(entry);
        }
        WriteFile("/etc/mtab", mtab);
        WriteFile("/etc/fstab", fstab);
    }

    void WritePciIds()
    {
        auto it = d.find("pci_ids");
        if (it == d.end())
            return;
        const std::string path = TextOr(*it, "path", "/usr/share/hwdata/pci.ids");
        // "text" gives the file word for word and leaves the lists unread. Without "pci_ids" the
        // file does not exist at all, which is a case of its own for clients.
        if (it->contains("text")) {
            WriteFile(path, TextOr(*it, "text", ""));
            return;
        }
        std::string text = "#\n#\tList of PCI ID's (simulated machine)\n#\n";
        // The indentation carries the meaning: a vendor has none, a device one tab, a subsystem
        // two, and two blanks part the id from the name. A subsystem's id is a vendor and a device
        // id, so "maker" is replaced there and at the vendor, but not at the device.
        for (const json& vendor : List(*it, "vendors")) {
            text += PciIdsId(TextOr(vendor, "id", "")) + "  " + TextOr(vendor, "name", "") + "\n";
            for (const json& device : List(vendor, "devices")) {
                text += "\t" + TextOr(device, "id", "") + "  " + TextOr(device, "name", "") + "\n";
                for (const json& sub : List(device, "subsystems"))
                    text += "\t\t" + PciIdsId(TextOr(sub, "id", "")) + "  " + TextOr(sub, "name", "") + "\n";
            }
        }
        // Lines starting with "C" open the list of classes, so this part must follow the last
        // vendor.
        text += "\n# List of known device classes, subclasses and programming interfaces\n"
                "C 01  Mass storage controller\n"
                "\t04  RAID bus controller\n"
                "\t06  SATA controller\n"
                "\t07  Serial Attached SCSI controller\n"
                "\t08  Non-Volatile memory controller\n";
        WriteFile(path, text);
    }

    // --- malformed files ---------------------------------------------------

    void Malform(const json& j)
    {
        const std::string path = TextOr(j, "path", "");
        const std::string kind = TextOr(j, "kind", "");
        Host(path);
        std::error_code error;
        if (kind == "missing") {
            // remove_all takes away a file, a whole folder or a link itself without following it.
            // A path that does not exist is no error.
            fs::remove_all(Host(path), error);
            return;
        }
        std::string content;
        if (kind == "empty")
            content = "";
        else if (kind == "non-numeric")
            content = "zz-not-a-number\n";
        else if (kind == "too-long")
            content = std::string(static_cast<std::size_t>(NumberOr(j, "length", 4096)), '7') + "\n";
        else if (kind == "text")
            content = TextOr(j, "text", "");
        else if (kind == "directory") {
            // Whatever stood here gives way to an empty folder, so a client that opens the path as
            // a file meets a folder.
            fs::remove_all(Host(path), error);
            MakeDirs(path);
            return;
        } else if (kind == "link") {
            fs::remove_all(Host(path), error);
            // The target is a path of the machine and is made relative like all other links; the
            // default leads to the machine's own root. A target that does not exist gives a
            // dangling link.
            Link(path, TextOr(j, "target", "/"));
            return;
        } else
            Fail("unknown malformed kind \"" + kind + "\"");
        // A link is replaced by a plain file, not written through.
        if (fs::is_symlink(fs::symlink_status(Host(path), error)))
            fs::remove(Host(path), error);
        WriteFile(path, content);
    }

    // Nodes are registered and models stored straight into the machine, so after a failure halfway
    // it holds what was built up to then, and its destructor clears that up.
    Machine& m;
    const json& d;
    std::set<std::string> m_bridges;
    std::set<std::string> m_pciFunctions;
    std::set<std::string> m_virtioDevices;
    std::set<unsigned int> m_hosts;
    // Whether a node's file is to be written at the end of Build; filled by AddNode together with
    // the machine's list of paths.
    std::map<std::string, bool> m_present;
    std::map<const ArrayController*, std::uint32_t> m_driverVersions;
    std::vector<BlockRecord> m_blocks;
    std::vector<unsigned int> m_ccissControllers;
    // The next free bsg minor, counted over all hosts.
    unsigned int m_bsgMinor = 0;
    std::map<std::string, std::string> m_pciDrivers;   // PCI address -> driver
    std::uint32_t m_hostTransferKb = 0;                 // of the host being added
    std::uint32_t m_hostSgTablesize = 128;              // of the host being added
    std::uint32_t m_hostSegmentSize = 65536;            // of the host being added
    unsigned int m_aacraidHosts = 0;                    // aacraid hosts added so far
    std::map<unsigned int, std::shared_ptr<AacraidAdapter>> m_aacByMinor;
    std::map<std::string, std::uint64_t> m_hostLimitByPci;   // PCI function -> its first host's limit
    std::vector<std::pair<std::shared_ptr<CsmiAdapter>, std::string>> m_csmiPci;
    // PCI function -> its SAS adapter's number and own SAS address (lower case)
    std::map<std::string, std::pair<unsigned int, std::string>> m_csmiHostByPci;
    bool m_hostLibata = false;                          // of the host being added
    bool m_hostPvscsi = false;                          // of the host being added
    std::string m_hostProc;                             // of the host being added
    bool m_series612 = false;                           // libata sense in the 6.10+ form
    // The next free minor for NVMe disks and partitions, shared by plain controllers and
    // subsystems, because they all use the same block major.
    unsigned int m_nvmeMinor = 0;
    std::map<unsigned int, std::string> m_nvmeControllers;   // nvmeN: its folder
    std::set<unsigned int> m_subsystems;
    bool m_hasAac = false;
    bool m_legacy = false;   // class devices as folders, block devices in /sys/block
};

// ---------------------------------------------------------------------------

Machine::Machine() = default;

// The order matters: the platform is taken out of use first, then the controllers lose their clock
// while it still exists, then it is destroyed, and the folder goes last. Both tests are needed
// because FromJson may drop a machine that has no folder or platform yet.
Machine::~Machine()
{
    if (m_platform)
        m_platform->Uninstall();
    // The controllers' clock is the platform's: a controller a caller still
    // holds reads none once it is gone.
    for (auto& controller : m_nvme)
        controller.second->clock = nullptr;
    m_platform.reset();
    if (!m_root.empty()) {
        std::error_code error;
        fs::remove_all(m_root, error);
    }
}

std::unique_ptr<Machine> Machine::FromJson(const std::string& text, std::string* error)
{
    // Held outside the try block, so a failure at any point returns null and the destructor then
    // clears up whatever was made.
    std::unique_ptr<Machine> machine(new Machine());
    try {
        // No machine nests deeper than a few levels; a description that does
        // is refused before anything walks it.
        const int kDeepest = 256;
        json description = json::parse(text, [](int depth, json::parse_event_t, json&) {
            // The test runs while parsing, at each event, so a text of endless brackets stops at
            // level 257 and is not first built in memory.
            if (depth > kDeepest)
                Fail("the description nests deeper than " + std::to_string(kDeepest) + " levels");
            return true;
        });
        // Before anything is made on disk, so a description with wrong keys leaves no folder.
        CheckMachineKeys(description);
        // A named local, so that it lasts through Build and LoadScript, whose error messages look
        // up places in the description.
        DescriptionBeingRead reading(description);
        // mkdtemp writes the chosen name over the six X's, so this must be an array of its own and
        // not a literal.
        char pattern[] = "/tmp/vornsim-XXXXXX";
        const char* folder = ::mkdtemp(pattern);
        if (!folder)
            Fail("cannot make the machine's folder");
        // Stored at once: from here on the destructor removes the folder whatever fails next.
        machine->m_root = folder;
        machine->m_platform.reset(new SimPlatform(machine->m_root));
        Builder builder(*machine, description);
        builder.Build();
        // After Build, when the models, nodes and files exist.
        machine->LoadScript(description);
    } catch (const std::exception& caught) {
        if (error)
            *error = caught.what();
        return nullptr;
    }
    return machine;
}

std::unique_ptr<Machine> Machine::FromFile(const std::string& path, std::string* error)
{
    // Read as the client reads its input files: through no link the kernel
    // would not follow for this user, and only a regular file.
    const std::uint64_t kMaxDescription = 256u << 20;
    std::string text;
    const Common::WholeFile read = Common::readWholeFile(path, 1, kMaxDescription, [&text](std::size_t size) {
        text.resize(size);
        return reinterpret_cast<unsigned char*>(&text[0]);
    });
    if (!read.ok()) {
        if (error)
            *error = "cannot read " + path + ": it " + read.why(1, kMaxDescription);
        return nullptr;
    }
    std::unique_ptr<Machine> machine = FromJson(text, error);
    // The file is named with what is wrong in it.
    if (!machine && error)
        *error = path + ": " + *error;
    return machine;
}

std::unique_ptr<Machine> Machine::Named(const std::string& name, std::string* error)
{
    // The name becomes part of a path, so a slash or a leading dot is refused: "../x" must not
    // reach outside the folder of descriptions. Names come without the ".json" ending.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
        if (error)
            *error = "\"" + name + "\" is not a machine name";
        return nullptr;
    }
    return FromFile(MachinesFolder() + "/" + name + ".json", error);
}

std::string Machine::MachinesFolder()
{
    return VORN_SIM_MACHINES;
}

std::vector<std::string> Machine::ShippedNames()
{
    std::vector<std::string> names;
    std::error_code failed;
    // With the error code given, a folder that cannot be opened yields an empty list and no
    // exception.
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(MachinesFolder(), failed))
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().stem().string());
    // A folder's entries come in no fixed order; sorting makes the result the same on each run.
    std::sort(names.begin(), names.end());
    return names;
}

// In the order of registration, and with the nodes that are registered but described as not
// present, which have no file in /dev.
std::vector<std::string> Machine::NodePaths() const
{
    return m_nodePaths;
}

namespace {
// Looks up without inserting, so asking for an unknown id gives null and changes nothing. The
// shared pointer returned keeps the model alive even after the machine is gone.
template <typename T>
std::shared_ptr<T> Find(const std::map<std::string, std::shared_ptr<T>>& map, const std::string& id)
{
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}
} // namespace

std::shared_ptr<ArrayController> Machine::Controller(const std::string& id) const
{
    return Find(m_controllers, id);
}

// Covers each kind of disk model: SCSI devices, physical and logical drives of controllers, cciss
// drives and CSMI or aacraid devices, all in one set of ids. Tapes and enclosure processors are
// found here too.
std::shared_ptr<ScsiDisk> Machine::Disk(const std::string& id) const
{
    return Find(m_disks, id);
}

std::shared_ptr<SmpExpander> Machine::Expander(const std::string& id) const
{
    return Find(m_expanders, id);
}

// An adapter without an "id" is found as "csmi" and its controller number, such as "csmi0".
std::shared_ptr<CsmiAdapter> Machine::Csmi(const std::string& id) const
{
    return Find(m_csmi, id);
}

// An adapter without an "id" is found by its node path, such as "/dev/aac0".
std::shared_ptr<AacraidAdapter> Machine::Aacraid(const std::string& id) const
{
    return Find(m_aacraid, id);
}

std::shared_ptr<NvmeController> Machine::Nvme(const std::string& id) const
{
    return Find(m_nvme, id);
}

// The entries hold plain pointers to the models' own logs: they show later commands as well, and
// are valid only as long as the models live.
std::vector<Machine::ModelLog> Machine::ModelLogs() const
{
    std::vector<ModelLog> logs;
    std::set<const void*> seen;
    auto add = [&](const void* model, const char* kind, const std::string& id, CommandLog& log) {
        // A model is listed once, under the first id it is met with, so ClearLogs and callers that
        // add up the logs do not count it twice.
        if (seen.insert(model).second)
            logs.push_back(ModelLog{kind, id, &log});
    };
    for (const auto& entry : m_controllers)
        add(entry.second.get(), "array controller", entry.first, entry.second->Log());
    for (const auto& entry : m_disks) {
        ScsiDisk* disk = entry.second.get();
        // The derived types are asked for first, because a tape drive or an enclosure processor is
        // a ScsiDisk as well; what neither cast matches is a plain disk.
        const char* kind = dynamic_cast<EnclosureProcessorModel*>(disk) ? "enclosure processor"
                           : dynamic_cast<TapeDriveModel*>(disk)        ? "tape drive"
                                                                        : "SCSI disk";
        add(disk, kind, entry.first, disk->Log());
    }
    for (const auto& entry : m_expanders)
        add(entry.second.get(), "expander", entry.first, entry.second->Log());
    for (const auto& entry : m_csmi)
        add(entry.second.get(), "CSMI adapter", entry.first, entry.second->Log());
    for (const auto& entry : m_aacraid)
        add(entry.second.get(), "aacraid", entry.first, entry.second->Log());
    for (const auto& entry : m_nvme)
        add(entry.second.get(), "NVMe", entry.first, entry.second->Log());
    return logs;
}

void Machine::ClearLogs()
{
    // Swapping with a new empty log also gives back the memory of the old one, which clear() need
    // not do.
    for (const ModelLog& model : ModelLogs())
        CommandLog().swap(*model.log);
    // Device nodes keep logs of their own beside those of the models, so both have to be emptied
    // for a fresh start.
    for (const std::string& path : m_nodePaths) {
        DeviceNode* node = m_platform->Node(path);
        if (node)
            CommandLog().swap(node->Log());
    }
}

} // namespace Sim
