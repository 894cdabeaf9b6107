/*
 * Reads unsigned decimal text up to a limit given as a number or a bit width; on failure the
 * caller's value stays unchanged.
 */
#include "decimalfield.h"

namespace Conversion {

bool parseDecimal(const std::string& text, std::uint64_t maximum, std::uint64_t& value)
{
    if (text.empty())
        return false;
    std::uint64_t read = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const unsigned int digit = static_cast<unsigned int>(c - '0');
        // Checked before multiplying, so read cannot overflow. With maximum 255 and read 25, digit
        // 5 passes (limit 25) and digit 6 fails (limit 24).
        if (read > (maximum - digit) / 10 || (maximum < digit))
            return false;
        read = read * 10 + digit;
    }
    value = read;
    return true;
}

bool parseDecimalField(const std::string& text, unsigned int bits, std::uint64_t& value)
{
    if (bits == 0 || bits > 64)
        return false;
    // Shifting a 64-bit one by 64 is undefined, hence the separate case.
    const std::uint64_t maximum = bits == 64 ? ~0ULL : (1ULL << bits) - 1;
    return parseDecimal(text, maximum, value);
}

}  // namespace Conversion
