// The one reader of decimal numbers that land in a command field or a
// device number: digits only (no blanks, sign or trailing text), at least
// one, and a value that fits the field. A text that does not fit is
// refused; it is never cut, wrapped or read as 0.
#ifndef VORN_COMMON_DECIMALFIELD_H
#define VORN_COMMON_DECIMALFIELD_H

#include <cstdint>
#include <string>

namespace Conversion {

// The value of `text` when it is a decimal number from 0 to `maximum`.
bool parseDecimal(const std::string& text, std::uint64_t maximum, std::uint64_t& value);

// The same for a field of `bits` bits (1 to 64): 0 to 2^bits - 1.
bool parseDecimalField(const std::string& text, unsigned int bits, std::uint64_t& value);

// The same for a field as wide as `value`'s unsigned type; `value` is set
// only when the text is taken.
template <typename Unsigned>
bool parseDecimalField(const std::string& text, Unsigned& value)
{
    std::uint64_t read = 0;
    if (!parseDecimalField(text, static_cast<unsigned int>(8 * sizeof(Unsigned)), read))
        return false;
    value = static_cast<Unsigned>(read);
    return true;
}

}  // namespace Conversion

#endif
