// Byte-level helpers the device models share when they build answers and
// read command blocks.
#ifndef VORN_SIM_SIMBYTES_H
#define VORN_SIM_SIMBYTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

// `count` bytes from `offset`, most significant first.
inline std::uint64_t BigEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[offset + i];
    return value;
}

// `text` in a `width`-byte field at `offset`, cut or padded with spaces.
inline void PutText(std::vector<std::uint8_t>& out, std::size_t offset, std::size_t width, const std::string& text)
{
    for (std::size_t i = 0; i < width; ++i)
        out[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

} // namespace Sim

#endif
