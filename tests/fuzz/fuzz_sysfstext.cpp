// sysfs text as the operating-system layer reads it: decimal attributes
// (sizes, sector counts), which are refused rather than wrapped when they
// do not fit 64 bits, and hexadecimal identifiers into bounded buffers.
#include <string>

#include "fuzzinput.h"
#include "sysfsattribute.h"
#include "sysmodtext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    unsigned long long value = 0;
    if (Core::SysMod::IsDecimal(text, &value)) {
        FUZZ_CHECK(!text.empty());
        // The value read is the text's: printed back it gives the digits
        // without their leading zeros.
        const std::size_t first = text.find_first_not_of('0');
        const std::string digits = first == std::string::npos ? "0" : text.substr(first);
        FUZZ_CHECK(std::to_string(value) == digits);
    } else {
        FUZZ_CHECK(value == 0);
    }
    unsigned char bytes[16];
    const std::size_t n = Core::SysMod::Text::HexTextToBytes(text, bytes, sizeof bytes);
    FUZZ_CHECK(n <= sizeof bytes);
    Core::SysMod::Text::BytesToHex(data, size < 64 ? size : 64, ":");
    return 0;
}
