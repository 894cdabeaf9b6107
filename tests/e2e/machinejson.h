// Edits of a simulated machine's description that the end-to-end tests share.
#ifndef VORN_E2E_MACHINEJSON_H
#define VORN_E2E_MACHINEJSON_H

#include <nlohmann/json.hpp>

#include <string>

namespace E2e {

// A drive as a test reaches it on one route: the machine, the drive's
// serial number, and whether its SCSI generic node is taken away (so it is
// reached through its block node).
struct DriveRoute {
    const char* route;
    const char* machine;
    const char* serial;
    bool noGeneric;
};

// Adds `fault` to the "fail_nth" list of the description's device whose
// "id" is `id`, wherever it sits.
inline bool AddNthFault(nlohmann::json& node, const std::string& id, const nlohmann::json& fault)
{
    if (node.is_object() && node.value("id", "") == id) {
        node["fail_nth"].push_back(fault);
        return true;
    }
    if (node.is_object() || node.is_array())
        for (nlohmann::json& child : node)
            if (AddNthFault(child, id, fault))
                return true;
    return false;
}

// Calls `edit` on every object of the description, each before what it holds.
template <class Edit>
void ForEachObject(nlohmann::json& node, Edit&& edit)
{
    if (node.is_object())
        edit(node);
    if (node.is_object() || node.is_array())
        for (nlohmann::json& child : node)
            ForEachObject(child, edit);
}

} // namespace E2e

#endif
