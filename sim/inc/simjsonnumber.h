// Numbers in machine descriptions: a JSON integer, or a text in decimal or
// with a 0x prefix.
#ifndef VORN_SIM_SIMJSONNUMBER_H
#define VORN_SIM_SIMJSONNUMBER_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

namespace Sim {

// False when the value is neither, or negative (never wrapped).
inline bool JsonNumber(const nlohmann::json& value, std::uint64_t& number)
{
    if (value.is_number_unsigned()) {
        number = value.get<std::uint64_t>();
        return true;
    }
    if (value.is_number_integer()) {
        if (value.get<std::int64_t>() < 0)
            return false;
        number = value.get<std::uint64_t>();
        return true;
    }
    if (!value.is_string())
        return false;
    const std::string text = value.get<std::string>();
    if (text.find('-') != std::string::npos)
        return false;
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
        throw std::runtime_error((context.empty() ? std::string() : context + ": ") + what +
                                 " is not a number of 0 or more");
    return number;
}

// `number` as the field type T, else a runtime_error naming the key: a
// number that does not fit its field is refused, never cut or wrapped.
template <typename T>
T FitJsonNumber(std::uint64_t number, const std::string& context, const std::string& key)
{
    if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        throw std::runtime_error((context.empty() ? std::string() : context + ": ") + key + " " +
                                 std::to_string(number) + " does not fit its field (at most " +
                                 std::to_string(static_cast<std::uint64_t>(std::numeric_limits<T>::max())) + ")");
    return static_cast<T>(number);
}

} // namespace Sim

#endif
