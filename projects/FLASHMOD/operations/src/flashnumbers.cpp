#include "flashnumbers.h"

#include <cctype>

#include "clientbuffers.h"

namespace Operations {
namespace FlashNumbers {

bool ParseUnsigned(const std::string& text, std::uint64_t limit, std::uint64_t& value)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        if (text[at] == '-')
            return false;
        ++at;
    }
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
        return false;
    std::uint64_t read = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const unsigned int digit = static_cast<unsigned int>(text[at] - '0');
        if (read > (limit - digit) / 10)
            return false;
        read = read * 10 + digit;
    }
    value = read;
    return true;
}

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
