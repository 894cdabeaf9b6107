/*
 * Copies a range of physical memory from /dev/mem into the caller's buffer. Memory::Read checks
 * the range, opens the device for that one call and picks a route: seek and read inside the legacy
 * area, a temporary read-only mapping elsewhere or when forced. Both helpers only borrow the
 * descriptor; Memory::Read closes it whatever they return.
 */
#include "physicalmemory.h"

#include "platform.h"
#include "safecopy.h"

#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace Core {
namespace SysMod {
namespace System {

namespace {

const char kMemoryDevice[] = "/dev/mem";
const unsigned long long kLegacyAreaStart = 0xE0000ULL;
const unsigned long long kLegacyAreaLast = 0xFFFFFULL;

bool ReadFromDevice(Platform& platform, int fd, unsigned long long address, unsigned char* buffer,
                    unsigned long long length)
{
    if (platform.Seek(fd, static_cast<off_t>(address), SEEK_SET) == static_cast<off_t>(-1)) {
        return false;
    }
    ssize_t got = platform.Read(fd, buffer, static_cast<std::size_t>(length));
    // A short read counts as failure, though the buffer may already hold its bytes.
    return got >= 0 && static_cast<unsigned long long>(got) == length;
}

bool CopyFromMapping(Platform& platform, int fd, unsigned long long address, unsigned char* buffer,
                     unsigned long long length)
{
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) {
        return false;
    }
    // mmap takes only page-aligned offsets. With 4096-byte pages, address 0x1234 gives offset
    // 0x234: the mapping starts at 0x1000 and is 0x234 bytes longer than the request.
    unsigned long long offset = address % static_cast<unsigned long long>(pageSize);
    std::size_t mappedLength = static_cast<std::size_t>(length + offset);
    void* mapping = platform.Mmap(nullptr, mappedLength, PROT_READ, MAP_SHARED, fd,
                                  static_cast<off_t>(address - offset));
    if (mapping == MAP_FAILED || mapping == nullptr) {
        return false;
    }
    int copied = _VL_memcpy(buffer, static_cast<std::size_t>(length), static_cast<unsigned char*>(mapping) + offset,
                            static_cast<std::size_t>(length), __FILE__, __LINE__);
    platform.Munmap(mapping, mappedLength);
    return copied == 0;
}

} // namespace

bool Memory::Read(const unsigned long long& address, unsigned char* buffer, const unsigned long long& length,
                  bool forceMap)
{
    if (buffer == nullptr || length == 0 || length > MAX_LENGTH) {
        return false;
    }
    const unsigned long long offsetLimit = static_cast<unsigned long long>(std::numeric_limits<off_t>::max());
    // Compared by subtraction, so that address + length cannot wrap before it is checked.
    if (address > offsetLimit || length - 1 > offsetLimit - address) {
        return false;
    }
    const unsigned long long last = address + length - 1;
    // Both ends must lie inside the area: 16 bytes at 0xFFFF0 end on 0xFFFFF and are read, 17
    // bytes are mapped.
    const bool readPath = !forceMap && address >= kLegacyAreaStart && last <= kLegacyAreaLast;

    Platform& platform = GetPlatform();
    int fd = platform.Open(kMemoryDevice, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = readPath ? ReadFromDevice(platform, fd, address, buffer, length)
                       : CopyFromMapping(platform, fd, address, buffer, length);
    platform.Close(fd);
    return ok;
}

} // namespace System
} // namespace SysMod
} // namespace Core
