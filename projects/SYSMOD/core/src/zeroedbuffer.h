// Per-command buffers of the transports.
#ifndef VORN_SYSMOD_ZEROEDBUFFER_H
#define VORN_SYSMOD_ZEROEDBUFFER_H

#include <cstddef>
#include <new>
#include <vector>

namespace Core {
namespace SysMod {

// Makes `buffer` hold `size` zero bytes; false when memory is short.
inline bool AllocateZeroed(std::vector<unsigned char>& buffer, std::size_t size)
{
    try {
        buffer.assign(size, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace SysMod
} // namespace Core

#endif
