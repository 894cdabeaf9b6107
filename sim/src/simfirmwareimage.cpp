/*
 * Builds, seals and checks the simulator's firmware images. The header holds the magic at byte 0,
 * the kind at 4, the revision at 8, the total length at 16 and a CRC at 20, both numbers
 * big-endian. Building and checking share one CRC routine that leaves out the CRC field itself, so
 * an image must be sealed again after any other byte changes.
 */
#include "simfirmwareimage.h"

#include "simbytes.h"

#include <algorithm>
#include <zlib.h>

namespace Sim {

namespace {

const char kMagic[4] = {'V', 'S', 'I', 'M'};

std::uint32_t ReadBig32(const std::vector<std::uint8_t>& data, std::size_t at)
{
    // Each byte is widened before its shift, so a top byte of 80h or more does not run into the
    // sign bit of an int.
    return (static_cast<std::uint32_t>(data[at]) << 24) | (static_cast<std::uint32_t>(data[at + 1]) << 16)
           | (static_cast<std::uint32_t>(data[at + 2]) << 8) | data[at + 3];
}

void WriteBig32(std::vector<std::uint8_t>& data, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        data[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

} // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // In slices, so a length of any size fits zlib's uInt lengths.
    for (std::size_t at = 0; at < length;) {
        const std::size_t slice = std::min<std::size_t>(length - at, 1u << 30);
        crc = crc32(crc, bytes + at, static_cast<uInt>(slice));
        at += slice;
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t FirmwareImageCrc(const std::vector<std::uint8_t>& image)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // An image shorter than 20 bytes is covered as far as it goes, and the loop below then has
    // nothing to add.
    const std::size_t head = std::min<std::size_t>(image.size(), 20);
    crc = crc32(crc, image.data(), static_cast<uInt>(head));
    // The rest in slices, so an image of any size fits zlib's uInt lengths.
    for (std::size_t at = 24; at < image.size();) {
        const std::size_t slice = std::min<std::size_t>(image.size() - at, 1u << 30);
        crc = crc32(crc, image.data() + at, static_cast<uInt>(slice));
        at += slice;
    }
    return static_cast<std::uint32_t>(crc);
}

// Has to be the last step of any edit. An image too short for the header is left untouched.
void SealFirmwareImage(std::vector<std::uint8_t>& image)
{
    if (image.size() >= kFirmwareImageHeader)
        WriteBig32(image, 20, FirmwareImageCrc(image));
}

std::vector<std::uint8_t> FirmwareImage(ImageKind kind, const std::string& revision, std::uint32_t length)
{
    // A length below the header size is raised to it, and the length field records the size
    // actually built.
    std::vector<std::uint8_t> image(std::max<std::size_t>(length, kFirmwareImageHeader), 0);
    std::copy(kMagic, kMagic + 4, image.begin());
    image[4] = static_cast<std::uint8_t>(kind);
    // The field is eight characters wide: "1.2" gets five trailing spaces, and a longer revision
    // is cut.
    for (std::size_t i = 0; i < 8; ++i)
        image[8 + i] = i < revision.size() ? static_cast<std::uint8_t>(revision[i]) : ' ';
    WriteBig32(image, 16, static_cast<std::uint32_t>(image.size()));
    for (std::size_t i = kFirmwareImageHeader; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    SealFirmwareImage(image);
    return image;
}

// Reports the first test that fails. The size test comes first because the later ones read fixed
// header offsets, and the revision is filled in only for an image that passes them all.
ImageCheck CheckFirmwareImage(const std::vector<std::uint8_t>& image, ImageKind expected)
{
    ImageCheck check;
    if (image.size() < kFirmwareImageHeader || !std::equal(kMagic, kMagic + 4, image.begin())) {
        check.reason = "magic";
        return check;
    }
    if (image[4] != static_cast<std::uint8_t>(expected)) {
        check.reason = "kind";
        return check;
    }
    if (ReadBig32(image, 16) != image.size()) {
        check.reason = "length";
        return check;
    }
    if (ReadBig32(image, 20) != FirmwareImageCrc(image)) {
        check.reason = "crc";
        return check;
    }
    check.revision.assign(image.begin() + 8, image.begin() + 16);
    // Drops the padding, so a field of blanks alone gives an empty revision.
    while (!check.revision.empty() && (check.revision.back() == ' ' || check.revision.back() == '\0'))
        check.revision.pop_back();
    check.valid = true;
    return check;
}

} // namespace Sim
