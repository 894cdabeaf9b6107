// The one way the transports hand sense data to a caller's buffer.
#ifndef VORN_SYSMOD_SENSECOPY_H
#define VORN_SYSMOD_SENSECOPY_H

#include <cstring>

namespace Core {
namespace SysMod {

// Copies min(`room`, `available`) bytes of `from` to `to` and returns the
// count; nothing is copied (0) when either buffer is missing.
inline unsigned int CopySense(unsigned char* to, unsigned int room, const unsigned char* from, unsigned int available)
{
    if (!to || !from)
        return 0;
    const unsigned int count = room < available ? room : available;
    if (count)
        std::memcpy(to, from, count);
    return count;
}

} // namespace SysMod
} // namespace Core

#endif
