/*
 * Turns decimal address and size texts into a pointer to an image the client has lent.
 */
#include "flashnumbers.h"

#include "clientbuffers.h"
#include "decimalfield.h"

namespace Operations {
namespace FlashNumbers {

bool ParseUnsigned(const std::string& text, std::uint64_t limit, std::uint64_t& value)
{
    return Conversion::parseDecimal(text, limit, value);
}

// Null means a bad text, a zero length or no matching buffer, without saying which. The caller's
// size changes only on success, and the 0xFFFFFFFF limit lets the length fit its 32 bits.
const unsigned char* ClientImage(const std::string& addressText, const std::string& sizeText, std::uint32_t& size)
{
    std::uint64_t address = 0;
    std::uint64_t length = 0;
    if (!ParseUnsigned(sizeText, 0xFFFFFFFFULL, length) || length == 0 ||
        !ParseUnsigned(addressText, ~0ULL, address))
        return nullptr;
    const unsigned char* image = FindClientBuffer(address, length, false);
    if (image != nullptr)
        size = static_cast<std::uint32_t>(length);
    return image;
}

} // namespace FlashNumbers
} // namespace Operations
