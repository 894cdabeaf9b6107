// Numbers in machine descriptions: a JSON integer, or a text in decimal or
// with a 0x prefix.
#ifndef VORN_SIM_SIMJSONNUMBER_H
#define VORN_SIM_SIMJSONNUMBER_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace Sim {

// False when the value is neither.
inline bool JsonNumber(const nlohmann::json& value, std::uint64_t& number)
{
    if (value.is_number_unsigned() || value.is_number_integer()) {
        number = value.get<std::uint64_t>();
        return true;
    }
    if (!value.is_string())
        return false;
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || end == nullptr || *end != '\0')
        return false;
    number = parsed;
    return true;
}

// The number, else a runtime_error "<context>: <what> is not a number"
// (no context: the message alone).
inline std::uint64_t RequireJsonNumber(const nlohmann::json& value, const std::string& context,
                                       const std::string& what)
{
    std::uint64_t number = 0;
    if (!JsonNumber(value, number))
        throw std::runtime_error((context.empty() ? std::string() : context + ": ") + what + " is not a number");
    return number;
}

} // namespace Sim

#endif
