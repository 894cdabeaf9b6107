// Decimal argument texts of the flash operations read with their limits:
// digits only (no blanks, sign or trailing text), the value within the
// limit. Anything else is refused rather than read as 0, cut or wrapped.
#ifndef VORN_FLASH_FLASHNUMBERS_H
#define VORN_FLASH_FLASHNUMBERS_H

#include <cstdint>
#include <string>

namespace Operations {
namespace FlashNumbers {

bool ParseUnsigned(const std::string& text, std::uint64_t limit, std::uint64_t& value);

// The image bytes the client lent at the address and size texts; null
// when either text is not a number or the bytes are not wholly inside a
// registered client buffer. A size of 0 gives null as well.
const unsigned char* ClientImage(const std::string& addressText, const std::string& sizeText, std::uint32_t& size);

} // namespace FlashNumbers
} // namespace Operations

#endif
