/*
 * Reads the SMBIOS table from physical memory at construction and publishes BIOS, system and
 * processor socket data on a server device. The entry point is located through the EFI systab file
 * or, if neither systab path opens, by scanning the legacy BIOS window. The buffer starts with 8
 * bytes of its own, holding the version in bytes 1 and 2, and the raw table follows. If no table
 * was read the buffer is released, and Update then returns false. The finder methods return
 * pointers into that buffer, valid as long as the object lives.
 */
#include "serversmbiosinfopublisher.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "attributepublish.h"
#include "attributevalue.h"
#include "modroot.h"
#include "pair.h"
#include "physicalmemory.h"
#include "platform.h"
#include "replyreader.h"
#include "server.h"
#include "servernames.h"

namespace {

namespace SV = Interface::StorageMod::Server;

const unsigned long long INITIAL_BUFFER = 65536;
const unsigned int HEADER = 8;
const unsigned long long LEGACY_WINDOW = 0xF0000ULL;
const unsigned long long LEGACY_WINDOW_SIZE = 0x10000ULL;
const unsigned int ENTRY_POINT_READ = 32;
const unsigned int MIN_FORMATTED_LENGTH = 4;

// One buffer shared by all lookups: the next lookup overwrites the result of the last, so the text
// has to be copied before another call.
char s_string[1024];

// The length test comes first so that the comparison never reads past the available bytes.
bool startsWith(const unsigned char* bytes, unsigned long long available, const char* anchor)
{
    const std::size_t n = std::strlen(anchor);
    return available >= n && std::memcmp(bytes, anchor, n) == 0;
}

using Operations::AttributePublish::publishText;

} // namespace

ServerSMBIOSInfoPublisher::ServerSMBIOSInfoPublisher()
    : m_table(new unsigned char[INITIAL_BUFFER]()), m_tableLength(0), m_bufferSize(INITIAL_BUFFER)
{
    Core::SysMod::Platform& platform = Core::SysMod::GetPlatform();
    FILE* file = platform.FOpen("/sys/firmware/efi/systab", "re");
    if (!file)
        file = platform.FOpen("/proc/efi/systab", "re");
    if (file) {
        ReadFromSystab(file);
        platform.FClose(file);
    } else {
        ScanLegacyWindow();
    }
    // The length is set only after a complete read, so any failure on the way leaves it at 0 and
    // ends here. A null m_table is what the other methods take as "no table".
    if (m_tableLength < HEADER) {
        delete[] m_table;
        m_table = nullptr;
        m_tableLength = 0;
        m_bufferSize = 0;
    }
}

ServerSMBIOSInfoPublisher::~ServerSMBIOSInfoPublisher()
{
    delete[] m_table;
}

bool ServerSMBIOSInfoPublisher::ReadFromSystab(FILE* file)
{
    char line[63];
    bool found = false;
    unsigned long long address = 0;
    while (std::fgets(line, sizeof line, file)) {
        char* equals = std::strchr(line, '=');
        if (!equals)
            continue;
        *equals = '\0';
        // The '=' was overwritten with a terminator, so the line now compares as a bare key. The
        // first matching line wins, whichever of the two keys it has.
        if (std::strcmp(line, "SMBIOS3") == 0 || std::strcmp(line, "SMBIOS") == 0) {
            // Base 0 lets the 0x prefix of the address select hexadecimal.
            address = std::strtoull(equals + 1, nullptr, 0);
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    unsigned char entry[ENTRY_POINT_READ];
    if (!Core::SysMod::System::Memory::Read(address, entry, ENTRY_POINT_READ, true))
        return false;
    return ReadThroughEntryPoint(entry, ENTRY_POINT_READ);
}

// Takes version, length and address from the entry point at `entry` (of
// which `available` bytes are valid) and reads the table behind it.
namespace {

// The SMBIOS entry points: the 64-bit one ("_SM3_", 24 bytes) and the
// 32-bit one ("_SM_", 31 bytes; read to the end of its table address).
constexpr unsigned long long kEntry64Size = 0x18;
constexpr unsigned long long kEntry64Major = 0x07;
constexpr unsigned long long kEntry64Minor = 0x08;
constexpr unsigned long long kEntry64TableMaximum = 0x0C;
constexpr unsigned long long kEntry64TableAddress = 0x10;
constexpr unsigned long long kEntry32Size = 0x1C;
constexpr unsigned long long kEntry32Major = 0x06;
constexpr unsigned long long kEntry32Minor = 0x07;
constexpr unsigned long long kEntry32TableLength = 0x16;
constexpr unsigned long long kEntry32TableAddress = 0x18;

} // namespace

bool ServerSMBIOSInfoPublisher::ReadThroughEntryPoint(const unsigned char* entry, unsigned long long available)
{
    const Common::ReplyReader reply(entry, available);
    unsigned char major = 0, minor = 0;
    unsigned long long length = 0, address = 0;
    if (startsWith(entry, available, "_SM3_") && available >= kEntry64Size) {
        major = reply.u8(kEntry64Major);
        minor = reply.u8(kEntry64Minor);
        // The 64-bit entry point gives a maximum size, not the exact one, so bytes after the last
        // structure may be part of what is read.
        length = reply.u32(kEntry64TableMaximum);
        address = reply.u64(kEntry64TableAddress);
    } else if (startsWith(entry, available, "_SM_") && available >= kEntry32Size) {
        major = reply.u8(kEntry32Major);
        minor = reply.u8(kEntry32Minor);
        length = reply.u16(kEntry32TableLength);
        address = reply.u32(kEntry32TableAddress);
    } else {
        return false;
    }
    // Computed in 64 bits: a 32-bit maximum size near 4 GiB must not wrap.
    if (length == 0 || length > MAX_TABLE_LENGTH)
        return false;
    // The table needs room for the 8 leading bytes too: a length of 65528 just fits the initial
    // 65536 bytes, 65529 needs a new buffer. The old one is deleted only after the allocation
    // succeeded, so m_table stays valid on failure.
    if (length + HEADER > m_bufferSize) {
        unsigned char* grown = new (std::nothrow) unsigned char[length + HEADER]();
        if (!grown)
            return false;
        delete[] m_table;
        m_table = grown;
        m_bufferSize = length + HEADER;
    }
    m_table[1] = major;
    m_table[2] = minor;
    if (!Core::SysMod::System::Memory::Read(address, m_table + HEADER, length, true))
        return false;
    // Set last, because a nonzero length is what marks the table as usable.
    m_tableLength = static_cast<unsigned int>(length + HEADER);
    return true;
}

void ServerSMBIOSInfoPublisher::ScanLegacyWindow()
{
    std::vector<unsigned char> window(LEGACY_WINDOW_SIZE);
    if (!Core::SysMod::System::Memory::Read(LEGACY_WINDOW, window.data(), LEGACY_WINDOW_SIZE, true))
        return;
    // The whole window is searched for a 64-bit entry point first, so it is preferred even over a
    // 32-bit one at a lower address. Entry points lie on 16-byte boundaries, and stopping at
    // 0xFFE0 leaves at least 32 bytes, enough for either kind.
    for (unsigned long long offset = 0; offset <= 0xFFE0; offset += 16) {
        if (startsWith(&window[offset], LEGACY_WINDOW_SIZE - offset, "_SM3_") &&
            ReadThroughEntryPoint(&window[offset], LEGACY_WINDOW_SIZE - offset))
            return;
    }
    for (unsigned long long offset = 0; offset <= 0xFFF0; offset += 16) {
        const unsigned long long available = LEGACY_WINDOW_SIZE - offset;
        if (startsWith(&window[offset], available, "_SM_") && offset <= 0xFFE0) {
            if (ReadThroughEntryPoint(&window[offset], available))
                return;
        } else if (startsWith(&window[offset], available, "_DMI_")) {
            return;
        }
    }
}

// Returns the start of the next structure, or null if the string set doesn't end inside the table.
// A structure without strings has two zero bytes, and both are skipped. For "AB\0C\0\0" the walk
// goes from offset 0 to 3 to 5, finds the empty string there and returns offset 6.
const unsigned char* ServerSMBIOSInfoPublisher::StringSetEnd(const unsigned char* strings) const
{
    const unsigned char* end = m_table + m_tableLength;
    const unsigned char* p = strings;
    if (p + 2 <= end && p[0] == 0 && p[1] == 0)
        return p + 2;
    if (p + 2 <= end && p[0] == 0)
        return p + 1;
    // Strings up to the empty one that ends the set.
    while (p < end) {
        const unsigned char* nul = static_cast<const unsigned char*>(std::memchr(p, 0, end - p));
        if (!nul)
            return nullptr;
        p = nul + 1;
        if (p < end && *p == 0)
            return p + 1;
    }
    return nullptr;
}

// Finds the next structure of a type after the given position, which is the address of the
// previous hit; 0 starts from the beginning. Each call walks the table from its start, since
// lengths are known only structure by structure. On a miss the position goes back to 0, so a
// further call would start over. Zero bytes behind the last structure end the walk, as their
// length of 0 is below 4.
unsigned char* ServerSMBIOSInfoPublisher::FindTableEntry(int type, unsigned long long& position)
{
    if (m_table) {
        unsigned char* p = m_table + HEADER;
        unsigned char* end = m_table + m_tableLength;
        while (p + MIN_FORMATTED_LENGTH <= end) {
            const unsigned int formatted = p[1];
            // A formatted area shorter than its own header, or one running
            // past the table, ends the walk.
            if (formatted < MIN_FORMATTED_LENGTH || formatted > static_cast<unsigned long long>(end - p))
                break;
            const unsigned long long address = reinterpret_cast<unsigned long long>(p);
            if (p[0] == static_cast<unsigned char>(type) && address > position) {
                position = address;
                return p;
            }
            const unsigned char* next = StringSetEnd(p + formatted);
            if (!next)
                break;
            p = const_cast<unsigned char*>(next);
        }
    }
    position = 0;
    return nullptr;
}

const char* ServerSMBIOSInfoPublisher::GetStringByIndex(int index, const unsigned char* strings)
{
    s_string[0] = '\0';
    if (index < 1 || !m_table || !strings || strings < m_table + HEADER || strings >= m_table + m_tableLength)
        return s_string;
    const unsigned char* end = m_table + m_tableLength;
    const unsigned char* p = strings;
    // String numbers start at 1, and 0 means that the structure has no such string. In "AB\0C\0\0"
    // index 2 gives "C", and index 3 stops at the empty string and gives "".
    for (int n = 1; p < end && *p != 0; ++n) {
        const unsigned char* nul = static_cast<const unsigned char*>(std::memchr(p, 0, end - p));
        // An unterminated last string is cut at the table end.
        const std::size_t length = nul ? static_cast<std::size_t>(nul - p) : static_cast<std::size_t>(end - p);
        if (n == index) {
            // Longer strings are cut to 1023 characters to leave room for the terminator.
            const std::size_t copied = length < sizeof s_string - 1 ? length : sizeof s_string - 1;
            std::memcpy(s_string, p, copied);
            s_string[copied] = '\0';
            return s_string;
        }
        if (!nul)
            break;
        p = nul + 1;
    }
    return s_string;
}

// The string whose number sits at byte `offset` of the structure; "" when
// the formatted area does not reach that byte.
std::string ServerSMBIOSInfoPublisher::StringAt(const unsigned char* structure, unsigned int offset)
{
    const unsigned int formatted = structure[1];
    // The length varies with the SMBIOS version: in a structure of 0x19 bytes, offset 0x19 already
    // belongs to the strings and must not be taken as a string number.
    if (offset >= formatted)
        return "";
    return GetStringByIndex(structure[offset], structure + formatted);
}

bool ServerSMBIOSInfoPublisher::Update(Schema::Server* server, Schema::ModRoot& root)
{
    if (!m_table || !server)
        return false;
    char version[16];
    // Bytes 3 and 2 give "3.2"; the longest result, "255.255", fits the array.
    std::snprintf(version, sizeof version, "%u.%u", m_table[1], m_table[2]);
    publishText(*server, SV::ATTR_NAME_SMBIOS_VERSION, version);

    bool found = false;
    unsigned long long position = 0;
    if (const unsigned char* bios = FindTableEntry(0, position)) {
        found = true;
        publishText(*server, SV::ATTR_NAME_BIOS_VENDOR, StringAt(bios, 0x04));
        publishText(*server, SV::ATTR_NAME_BIOS_VERSION, StringAt(bios, 0x05));
        publishText(*server, SV::ATTR_NAME_BIOS_RELEASE_DATE, StringAt(bios, 0x08));
    }
    position = 0;
    if (const unsigned char* system = FindTableEntry(1, position)) {
        found = true;
        publishText(*server, SV::ATTR_NAME_PRODUCT_MANUFACTURER, StringAt(system, 0x04));
        const std::string name = StringAt(system, 0x05);
        publishText(*server, SV::ATTR_NAME_PRODUCT_NAME, name);
        publishText(*server, SV::ATTR_NAME_PRODUCT_VERSION, StringAt(system, 0x06));
        publishText(*server, SV::ATTR_NAME_PRODUCT_SERIAL_NUMBER, StringAt(system, 0x07));
        // The SKU and family numbers sit at 0x19 and 0x1A, so a structure must have at least 0x1B
        // bytes to contain both.
        if (system[1] >= 0x1B) {
            publishText(*server, SV::ATTR_NAME_PRODUCT_SKU, StringAt(system, 0x19));
            publishText(*server, SV::ATTR_NAME_PRODUCT_FAMILY, StringAt(system, 0x1A));
        }
        server->SetUniqueID(name);
    }
    unsigned int sockets = 0;
    position = 0;
    // The position moves on with each hit, so every type 4 structure is counted once, and the miss
    // that ends the loop resets it.
    while (FindTableEntry(4, position))
        ++sockets;
    if (sockets > 0)
        Core::AttributePublisher::Publish(
            *server,
            Common::pair<std::string, Core::AttributeValue>(SV::ATTR_NAME_PROCESSOR_SOCKETS, Core::AttributeValue(sockets)),
            false);
    publish(root, Common::shared_ptr<Core::Device>(server));
    // Tells whether a BIOS or system structure was there; sockets alone don't make it true.
    return found;
}
