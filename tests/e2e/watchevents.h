#ifndef VORN_E2E_WATCHEVENTS_H
#define VORN_E2E_WATCHEVENTS_H

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

// One event of `watch --json`: event, id, attribute, old value, new value
// (a value that is not text in its JSON form; empty where it is null).
typedef std::tuple<std::string, std::string, std::string, std::string, std::string> WatchEvent;

// The events a `watch --json` printed, one object a line, in order.
inline std::vector<WatchEvent> parseWatchEvents(const std::string& out)
{
    const auto text = [](const nlohmann::json& value) {
        return value.is_null() ? std::string() : value.is_string() ? value.get<std::string>() : value.dump();
    };
    std::vector<WatchEvent> events;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const nlohmann::json event = nlohmann::json::parse(line);
        events.push_back(WatchEvent(text(event["event"]), text(event["id"]), text(event["attribute"]),
                                    text(event["old_value"]), text(event["new_value"])));
    }
    return events;
}

#endif
