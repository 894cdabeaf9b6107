// Edits of a simulated machine's description that the end-to-end tests share.
#ifndef VORN_E2E_MACHINEJSON_H
#define VORN_E2E_MACHINEJSON_H

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "vornrun.h"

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

// Writes the shipped machine `shipped` ("rack-server"), edited by `change`,
// to `file`; its path, quoted, to name the machine on a vorn-sim command
// line.
inline std::string EditedMachine(const std::filesystem::path& file, const std::string& shipped,
                                 const std::function<void(nlohmann::json&)>& change)
{
    nlohmann::json d = nlohmann::json::parse(readFile(std::filesystem::path(VORN_SIM_MACHINES_DIR) / (shipped + ".json")));
    change(d);
    std::ofstream(file) << d.dump();
    return "'" + file.string() + "'";
}

// rack-server's description edited to flash drive carriers and the cache
// module: its first controller (ciss-a) of a product that offers both,
// drive 0 in a carrier of revision 1, the cache module installed (identify
// feature byte 3), carriers authenticated (sense feature page 06h/01h).
inline void GiveComponents(nlohmann::json& description)
{
    for (nlohmann::json& function : description["pci"])
        if (function["address"] == "0000:03:00.0") {
            function["device"] = "0x0004";
            function["subsystem_vendor"] = "0x7e58";
            function["subsystem_device"] = "0x0301";
        }
    for (nlohmann::json& controller : description["controllers"])
        if (controller["id"] == "ciss-a") {
            nlohmann::json& bmic = controller["bmic"];
            bmic["carriers"] = {{"0", "1"}};
            bmic["cache_module"] = {{"revision", "1.00"}};
            bmic["pages"] = {{{"page", 6}, {"subpage", 1}, {"hex", "000001"}}};
            for (nlohmann::json& reply : bmic["replies"])
                if (reply["opcode"] == 0x11)
                    reply["fields"]["pbFeaturesSupported"] = {0, 0, 0, 6};
        }
}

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

// Every JSON document of an output (a batch's, one after another), in
// order.
inline std::vector<nlohmann::json> Documents(const std::string& out)
{
    std::vector<nlohmann::json> all;
    std::istringstream in(out);
    while ((in >> std::ws).peek() != EOF) {
        nlohmann::json one;
        in >> one;
        all.push_back(one);
    }
    return all;
}

} // namespace E2e

#endif
