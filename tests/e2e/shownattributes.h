// The string attributes of one device as `show --json` prints them.
#pragma once

#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace E2e {

// The attributes whose values are strings, by name; the show must have
// succeeded (a failure is recorded and gives no attributes).
inline std::map<std::string, std::string> ShownAttributes(const Outcome& r)
{
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> found;
    if (r.status != 0)
        return found;
    const nlohmann::json device = nlohmann::json::parse(r.out);
    for (auto it = device["attributes"].begin(); it != device["attributes"].end(); ++it)
        if (it.value().is_string())
            found[it.key()] = it.value();
    return found;
}

} // namespace E2e
