// A firmware image of the simulated machine (sim/README.md, "Firmware
// images"), built here from the documented layout rather than by the
// simulator's own code: "VSIM", the kind (1 drives and enclosure
// processors, 2 NVMe), the revision padded to 8 bytes, the big-endian
// length, the CRC-32 of all but its own field, then a body of bytes
// i * fillStep.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace E2e {

inline std::vector<unsigned char> SimFirmwareImage(unsigned char kind, const std::string& revision,
                                                   std::uint32_t length, unsigned int fillStep)
{
    std::vector<unsigned char> image(length, 0);
    const std::string magic = "VSIM";
    std::copy(magic.begin(), magic.end(), image.begin());
    image[4] = kind;
    for (std::size_t i = 0; i < 8; ++i)
        image[8 + i] = i < revision.size() ? static_cast<unsigned char>(revision[i]) : ' ';
    for (int i = 0; i < 4; ++i)
        image[16 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    for (std::size_t i = 24; i < image.size(); ++i)
        image[i] = static_cast<unsigned char>(i * fillStep);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, image.data(), 20);
    crc = crc32(crc, image.data() + 24, static_cast<uInt>(image.size() - 24));
    for (int i = 0; i < 4; ++i)
        image[20 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    return image;
}

} // namespace E2e
