// The firmware image of the simulated devices. Every model that takes
// firmware (drives, NVMe controllers, the array controller, and the
// components flashed through it) checks the image when it activates it: an
// image of another device kind, of a wrong length or whose CRC-32 does not
// match is refused and the running firmware stays.
//
// Layout (multi-byte fields big-endian):
//   0-3    "VSIM"
//   4      device kind (ImageKind)
//   5-7    zero
//   8-15   revision, ASCII, blank-padded (trailing blanks are not part of it)
//   16-19  length of the whole image in bytes
//   20-23  CRC-32 (zlib crc32) of the image with bytes 20-23 left out
//   24-    filler up to the length
#ifndef VORN_SIM_SIMFIRMWAREIMAGE_H
#define VORN_SIM_SIMFIRMWAREIMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

enum class ImageKind : std::uint8_t {
    DISK = 1,          // SCSI, SAS and SATA drives (WRITE BUFFER, DOWNLOAD MICROCODE)
    NVME = 2,          // NVMe controllers (image download and commit)
    CONTROLLER = 3,    // the array controller's own firmware (collect pieces and flash)
    ENCLOSURE = 4,     // enclosure processors
    TAPE = 5,
    CARRIER = 6,       // drive carriers flashed through the controller
    CACHE_MODULE = 7,  // the controller's cache module
    EXPANDER = 8,
    BACKPLANE = 9,
};

const std::size_t kFirmwareImageHeader = 24;

// A valid image of `kind`: header, revision (at most 8 characters), then
// a filler pattern up to `length` bytes (at least the header).
std::vector<std::uint8_t> FirmwareImage(ImageKind kind, const std::string& revision, std::uint32_t length);

// Recomputes bytes 20-23 after a test changed the image on purpose (a
// wrong kind or revision with a good CRC); images shorter than the header
// are left alone.
void SealFirmwareImage(std::vector<std::uint8_t>& image);

// The CRC-32 of `image` with bytes 20-23 left out.
std::uint32_t FirmwareImageCrc(const std::vector<std::uint8_t>& image);

struct ImageCheck
{
    bool valid = false;
    std::string revision;
    std::string reason;   // why an image was refused: "magic", "kind", "length", "crc"
};
// Whether `image` is one a device of kind `expected` activates, and its
// revision.
ImageCheck CheckFirmwareImage(const std::vector<std::uint8_t>& image, ImageKind expected);

} // namespace Sim

#endif
