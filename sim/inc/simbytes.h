// Byte-level helpers the device models share when they build answers and
// read command blocks.
#ifndef VORN_SIM_SIMBYTES_H
#define VORN_SIM_SIMBYTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

// The CRC-32 of zlib (and of the staged images, the reserved sector and the
// firmware images the models check).
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length);

// `count` bytes from `offset`, most significant first.
inline std::uint64_t BigEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[offset + i];
    return value;
}

// Little-endian fields of a driver structure read or written in place,
// by offset: the sim decodes what the drivers take from their own reading
// of the layouts, never through the product's structure definitions.
inline std::uint32_t Little32(const std::uint8_t* bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8)
        | (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

inline std::uint16_t Little16(const std::uint8_t* bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline void PutLittle32(std::uint8_t* bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PutLittle16(std::uint8_t* bytes, std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// `text` in a `width`-byte field at `offset`, cut or padded with spaces.
inline void PutText(std::vector<std::uint8_t>& out, std::size_t offset, std::size_t width, const std::string& text)
{
    for (std::size_t i = 0; i < width; ++i)
        out[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

} // namespace Sim

#endif
