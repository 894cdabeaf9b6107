// Reads of physical memory through the memory device "/dev/mem".
#ifndef VORN_SYSMOD_MEMORY_H
#define VORN_SYSMOD_MEMORY_H

namespace Core {
namespace SysMod {
namespace System {

class Memory
{
public:
    // The largest range one call copies (256 MiB).
    static constexpr unsigned long long MAX_LENGTH = 0x10000000ULL;

    // Copies `length` bytes from physical address `address` into `buffer`,
    // which must hold that many. Ranges inside the legacy BIOS area (E0000h
    // to FFFFFh) are read from the device unless `forceMap`; every other
    // range is mapped and copied. True only when all `length` bytes were
    // copied; a length of 0 or above MAX_LENGTH, a null buffer or a range
    // that wraps the address space is refused before the device is opened.
    // On failure `buffer` may hold part of the range.
    static bool Read(const unsigned long long& address, unsigned char* buffer, const unsigned long long& length,
                     bool forceMap);
};

} // namespace System
} // namespace SysMod
} // namespace Core

#endif
