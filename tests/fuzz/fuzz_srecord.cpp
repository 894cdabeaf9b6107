// S-record images as the enclosure processor's download splits them: the
// groups of whole records either cover the image's records in order and
// inside it, or the image is refused.
#include "firmwaredownload.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<FirmwarePiece> groups;
    const bool ok = FlashSESFirmware::SRecordGroups(data, static_cast<unsigned int>(size), groups);
    if (!ok)
        return 0;
    unsigned long long next = 0;
    for (const FirmwarePiece& group : groups) {
        FUZZ_CHECK(group.offset >= next);
        FUZZ_CHECK(group.length > 0);
        FUZZ_CHECK(static_cast<unsigned long long>(group.offset) + group.length <= size);
        FUZZ_CHECK(data[group.offset] == 'S');
        next = static_cast<unsigned long long>(group.offset) + group.length;
    }
    return 0;
}
