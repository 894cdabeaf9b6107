/*
 * Loads a vendor library at run time and uses three of its entry points to read and write named
 * values through a device node. isSupported has to succeed first: it checks the file, opens it,
 * takes the version from the link name and binds the entry points, and until then reads and writes
 * are refused. A transfer opens its own request handle, goes through LegacyEVIOCTL, which picks
 * the call form by major version, and closes the handle again. WriteEV sits on top: it probes the
 * name with ReadEV, decodes hexadecimal text if given, and passes the bytes to WriteEVToHardware.
 */
#include "legacyevinterface.h"

#include "platform.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace Interface {
namespace SysMod {
namespace System {

const char* const LegacyEVInterface::LIBRARY_PATH = "/usr/lib64/libzorbinintrfc64.so";
const char* const LegacyEVInterface::DEVICE_PATH = "/dev/tvkhealth/crom";

namespace {

// The buffer that uses this limit is one byte larger, because readlink does not terminate what it
// writes.
const std::size_t kLinkTargetMax = 80;
// Matches the room the layout checks below leave for data: 520 - 264 = 256 bytes.
const int kRequestBytes = 256;

// Copies a name known to be shorter than the request's name field.
void PutName(LegacyEVInterface::_EV_IOCTL_STRUCT& request, const std::string& name)
{
    // The extra byte copies the terminator, which matters in ReadEV's second request, where the
    // rest of the field is filled with 0xFF.
    std::memcpy(request.name, name.c_str(), name.size() + 1);
}

// The strict comparison keeps one byte for the terminator. An embedded null is refused because the
// library would see only the part before it, a different name.
bool NameFits(const std::string& name)
{
    return name.size() < sizeof(LegacyEVInterface::_EV_IOCTL_STRUCT().name) && name.find('\0') == std::string::npos;
}

} // namespace

// The structure is handed to a separately built library, so a shifted field would go unnoticed at
// run time; these checks stop the build instead.
static_assert(sizeof(LegacyEVInterface::_EV_IOCTL_STRUCT) == 520, "request layout");
static_assert(offsetof(LegacyEVInterface::_EV_IOCTL_STRUCT, length) == 260, "request layout");
static_assert(offsetof(LegacyEVInterface::_EV_IOCTL_STRUCT, data) == 264, "request layout");

LegacyEVInterface::LegacyEVInterface()
    : m_library(nullptr), m_majorVersion(3), m_minorVersion(0), m_openRequest(nullptr), m_closeRequest(nullptr),
      m_ioctlRequest(nullptr), m_ioctlRequestV2(nullptr)
{
    // The platform must outlive the instance that closes the library at exit.
    Core::SysMod::GetPlatform();
}

LegacyEVInterface::~LegacyEVInterface()
{
    unload();
}

// The entry points lie inside the library, so they are cleared together with its handle. May be
// called with nothing loaded, as the failure paths of isSupported and the destructor rely on the
// null check.
void LegacyEVInterface::unload()
{
    if (m_library != nullptr) {
        Core::SysMod::GetPlatform().DlClose(m_library);
    }
    m_library = nullptr;
    m_openRequest = nullptr;
    m_closeRequest = nullptr;
    m_ioctlRequest = nullptr;
    m_ioctlRequestV2 = nullptr;
}

// The library's code runs with this process's rights: only a regular file
// owned by root and writable by nobody else is loaded.
bool LegacyEVInterface::libraryFileTrusted() const
{
    struct stat info;
    // Stat follows links, so the owner and mode judged are those of the file the link leads to.
    // Mode 0755 passes, while 0775 fails on the group write bit.
    if (Core::SysMod::GetPlatform().Stat(LIBRARY_PATH, &info) != 0) {
        return false;
    }
    return S_ISREG(info.st_mode) && info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool LegacyEVInterface::isSupported()
{
    // Every failure after the library is opened goes through unload, so a handle kept from an
    // earlier call means the entry points are bound too.
    if (m_library != nullptr) {
        return true;
    }
    if (!libraryFileTrusted()) {
        return false;
    }
    Core::SysMod::Platform& platform = Core::SysMod::GetPlatform();
    // RTLD_NOW resolves the library's function references here, so an unresolved one fails the
    // load and not a later call.
    m_library = platform.DlOpen(LIBRARY_PATH, RTLD_NOW);
    if (m_library == nullptr) {
        return false;
    }

    char target[kLinkTargetMax + 1];
    std::memset(target, 0, sizeof target);
    // The version exists only in the link's target. If the path is not a link, the call returns
    // -1, parsed stays 0 and the library is unloaded again.
    ssize_t length = platform.ReadLink(LIBRARY_PATH, target, kLinkTargetMax);
    int major = 0;
    int minor = 0;
    int parsed = 0;
    if (length > 0) {
        target[length] = '\0';
        // A target ending in .so.3.1 gives parsed 2, one ending in .so.2 gives 1 and keeps the
        // present minor version. The text is matched from its start, so a target with a directory
        // in front gives 0.
        parsed = std::sscanf(target, "libzorbinintrfc64.so.%d.%d", &major, &minor);
    }
    if (parsed < 1) {
        unload();
        return false;
    }
    m_majorVersion = major;
    if (parsed == 2) {
        m_minorVersion = minor;
    }

    void* ioctlEntry = platform.DlSym(m_library, "qvIoctlRequest");
    void* openEntry = platform.DlSym(m_library, "qvOpenRequest");
    void* closeEntry = platform.DlSym(m_library, "qvCloseRequest");
    if (ioctlEntry == nullptr || openEntry == nullptr || closeEntry == nullptr) {
        unload();
        return false;
    }
    // One symbol name stands for two signatures. Just one of the two pointers is set, and
    // LegacyEVIOCTL splits at the same version, so the entry is not called with the wrong argument
    // list.
    if (m_majorVersion >= 3) {
        m_ioctlRequest = reinterpret_cast<IoctlRequestFn>(ioctlEntry);
    } else {
        m_ioctlRequestV2 = reinterpret_cast<IoctlRequestV2Fn>(ioctlEntry);
    }
    m_openRequest = reinterpret_cast<OpenRequestFn>(openEntry);
    m_closeRequest = reinterpret_cast<CloseRequestFn>(closeEntry);
    return true;
}

int LegacyEVInterface::LegacyEVIOCTL(unsigned int handle, unsigned int code, _EV_IOCTL_STRUCT* request)
{
    if (m_majorVersion <= 2) {
        return m_ioctlRequestV2 != nullptr ? m_ioctlRequestV2(handle, code, request) : -1;
    }
    if (m_ioctlRequest == nullptr) {
        return -1;
    }
    // The newer form also takes the structure's size: 520 with a request, 0 without one.
    return m_ioctlRequest(handle, code, request, request != nullptr ? sizeof(_EV_IOCTL_STRUCT) : 0);
}

// On entry size is the number of bytes wanted, on success the number delivered; on failure size
// and data stay untouched. The delivered count is bounded by 256 and not by the size asked, so
// data needs room for 256 bytes, as WriteEV's scratch buffer has.
bool LegacyEVInterface::ReadEV(const std::string& name, unsigned char* data, int& size)
{
    if (m_library == nullptr || m_openRequest == nullptr || data == nullptr || size < 0 || !NameFits(name)) {
        return false;
    }
    int handle = m_openRequest(DEVICE_PATH, DEVICE_MODE);
    if (handle == -1) {
        return false;
    }
    const unsigned int h = static_cast<unsigned int>(handle);
    // Both 0 and 300 ask for 256 bytes; 16 asks for 16.
    int asked = (size == 0 || size > kRequestBytes) ? kRequestBytes : size;

    _EV_IOCTL_STRUCT first;
    std::memset(&first, 0, sizeof first);
    PutName(first, name);
    first.length = asked;

    bool ok = false;
    int delivered = 0;
    // The returned length later becomes a copy count, so a value outside 0 to 256 fails the read.
    if (LegacyEVIOCTL(h, EV_READ, &first) == 0 && first.length >= 0 && first.length <= kRequestBytes) {
        ok = true;
        if (first.length != asked) {
            delivered = first.length;
        } else {
            // The library may only echo the length asked for: a second read
            // into a buffer of another fill shows where its bytes end.
            _EV_IOCTL_STRUCT second;
            // Bytes the library does not write stay 0x00 in the first buffer and 0xFF in this one.
            // With five bytes written, positions 0 to 4 agree and position 5 differs, so delivered
            // becomes 5.
            std::memset(&second, 0xFF, sizeof second);
            PutName(second, name);
            second.reserved = 0;
            second.length = asked;
            if (LegacyEVIOCTL(h, EV_READ, &second) != 0) {
                // The first read did succeed, so its data is kept with the length it reported.
                delivered = asked;
            } else {
                delivered = kRequestBytes - 1;
                for (int i = 0; i < kRequestBytes; ++i) {
                    if (first.data[i] != second.data[i]) {
                        delivered = i;
                        break;
                    }
                }
            }
        }
    }
    if (ok) {
        size = delivered;
        std::memcpy(data, first.data, static_cast<std::size_t>(delivered));
    }
    if (m_closeRequest != nullptr) {
        m_closeRequest(h);
    }
    return ok;
}

// A size above 256 is cut, and the caller sees the cut value in size. Size 0 is accepted, even
// with null data, and sends a request of length zero.
bool LegacyEVInterface::WriteEVToHardware(const std::string& name, unsigned char* data, int& size)
{
    if (m_library == nullptr || m_openRequest == nullptr || size < 0 || (size > 0 && data == nullptr) ||
        !NameFits(name)) {
        return false;
    }
    _EV_IOCTL_STRUCT request;
    std::memset(&request, 0, sizeof request);
    int handle = m_openRequest(DEVICE_PATH, DEVICE_MODE);
    if (handle == -1) {
        return false;
    }
    if (size > kRequestBytes) {
        size = kRequestBytes;
    }
    if (size > 0) {
        std::memcpy(request.data, data, static_cast<std::size_t>(size));
    }
    PutName(request, name);
    request.length = size;
    const unsigned int h = static_cast<unsigned int>(handle);
    // The result is held until the handle is closed, so a failed write does not leave it open.
    int result = LegacyEVIOCTL(h, EV_WRITE, &request);
    if (m_closeRequest != nullptr) {
        m_closeRequest(h);
    }
    return result == 0;
}

// A name is written only if it can be read first. For hexadecimal text size keeps the text's
// length, since the decoded count is passed on in its place.
bool LegacyEVInterface::WriteEV(const std::string& name, unsigned char* value, int& size)
{
    if (value == nullptr || size < 0) {
        return false;
    }
    unsigned char scratch[kRequestBytes];
    int one = 1;
    if (!ReadEV(name, scratch, one)) {
        return false;
    }
    // The size test comes first so that value[1] is not read from a shorter buffer. Only a
    // lowercase x marks hexadecimal text; other input is written as it is.
    if (size < 2 || value[0] != '0' || value[1] != 'x') {
        return WriteEVToHardware(name, value, size);
    }

    unsigned char bytes[kRequestBytes];
    int count = 0;
    int position = 2;
    // Digits are taken in pairs from the left, and an odd last digit forms a byte alone: 0x1A2
    // becomes the bytes 0x1A and 0x02. A null character ends the text before size does.
    while (position < size && value[position] != '\0' && count < kRequestBytes) {
        char group[3] = {static_cast<char>(value[position]), '\0', '\0'};
        ++position;
        if (position < size && value[position] != '\0') {
            group[1] = static_cast<char>(value[position]);
            ++position;
        }
        bytes[count++] = static_cast<unsigned char>(std::strtol(group, nullptr, 16) & 0xFF);
    }
    return WriteEVToHardware(name, bytes, count);
}

} // namespace System
} // namespace SysMod
} // namespace Interface
