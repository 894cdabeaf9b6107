/*
 * Decides whether a device last seen at one 16-digit hex address may be the same device now seen
 * at another. The product name picks a movement rule from a small table, and that rule is applied
 * to both addresses in upper case.
 */
#include "processoraddress.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace Operations {
namespace ProcessorAddress {

namespace {

const struct {
    const char* product;
    Move move;
} kMoves[] = {
    {"ENCPROD-61", ANY_ADDRESS},
    {"ENCPROD-27", ANY_ADDRESS},
    {"ENCPROD-11", BY_REVISION},
};

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IsAddress(const std::string& text)
{
    if (text.size() != 16)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// `address` with `delta` added to its last byte (modulo 256).
std::string ShiftLastByte(const std::string& address, int delta)
{
    const unsigned int last = static_cast<unsigned int>(std::strtoul(address.substr(14).c_str(), nullptr, 16));
    char hex[3];
    // The carry is dropped: FCh plus 8 gives 04h, and the first 14 digits stay unchanged.
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned int>((last + delta) & 0xFF));
    return address.substr(0, 14) + hex;
}

} // namespace

Move Of(const std::string& product)
{
    // Trailing blanks would defeat the exact match; an unlisted product ends as STAYS.
    std::string trimmed = product;
    while (!trimmed.empty() && trimmed.back() == ' ')
        trimmed.pop_back();
    for (const auto& row : kMoves)
        if (trimmed == row.product)
            return row.move;
    return STAYS;
}

bool MayComeBackAt(const std::string& product, float revisionBefore, const std::string& before, const std::string& now)
{
    if (!IsAddress(before) || !IsAddress(now))
        return false;
    // ShiftLastByte writes upper-case digits, so both sides must be upper case before they are
    // compared.
    const std::string was = Upper(before), is = Upper(now);
    if (was == is)
        return true;
    switch (Of(product)) {
    case ANY_ADDRESS:
        return true;
    case BY_REVISION:
        // Up to 1.42 the address moves up by 8, so a last byte of 10h becomes 18h; above 1.42 it
        // moves down by 8. A revision of zero or less matches neither.
        if (revisionBefore > 0.0f && revisionBefore <= 1.42f)
            return ShiftLastByte(was, 8) == is;
        if (revisionBefore > 1.42f)
            return ShiftLastByte(is, 8) == was;
        return false;
    case STAYS:
        break;
    }
    return false;
}

}  // namespace ProcessorAddress
}  // namespace Operations
