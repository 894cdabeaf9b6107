/*
 * Flattens parsed JSON into a vector of nodes and looks values up in it, next to helpers that
 * clean and decode tool output. The recursive walk fills the vector first; the drive search then
 * scans it, reading each candidate through the attribute lookup. Missing keys, text and
 * designators come back as empty strings, so callers must tell empty from a real value.
 */
#include "vorntree.h"

#include "probesupport.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace Probe {

void collect(const nlohmann::json& node, const std::string& parentType, std::vector<Node>& out, int parent)
{
    Node n;
    n.type = node.value("type", std::string());
    n.id = node.value("id", std::string());
    n.parentType = parentType;
    n.parent = parent;
    n.attributes = node.value("attributes", nlohmann::json::object());
    out.push_back(n);
    // An index stays valid when the recursion below grows the vector and moves its elements; a
    // pointer would not.
    const int self = static_cast<int>(out.size()) - 1;
    if (node.contains("children"))
        for (const nlohmann::json& child : node["children"])
            collect(child, n.type, out, self);
}

std::string attribute(const Node& node, const std::string& name)
{
    // The contains test must come first: operator[] on a const json object is undefined for a
    // missing key. A value that is not a string makes get throw.
    return node.attributes.contains(name) ? node.attributes[name].get<std::string>() : std::string();
}

// The first match wins, and the pointer is into `nodes`, so it dangles once that vector changes or
// goes away.
const Node* driveWith(const std::vector<Node>& nodes, const std::string& name, const std::string& value)
{
    for (const Node& node : nodes)
        if (node.type == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE" && !value.empty() && attribute(node, name) == value)
            return &node;
    return nullptr;
}

std::string trim(const std::string& text)
{
    const std::string blanks = " \t\r\n";
    const std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string naaOf(const std::string& sg)
{
    std::istringstream hex(Run("sg_inq -p 0x83 -r " + sg + " | od -An -tx1 -v"));
    std::vector<unsigned int> page;
    std::string byte;
    while (hex >> byte)
        page.push_back(static_cast<unsigned int>(std::strtoul(byte.c_str(), nullptr, 16)));
    if (page.size() < 4)
        return std::string();
    // Bytes 2 and 3 hold the big-endian length after the 4-byte header: 00 0C gives 4 + 12 = 16,
    // capped at the bytes read.
    const std::size_t end = std::min<std::size_t>(page.size(), 4 + ((page[2] << 8) | page[3]));
    std::vector<std::string> naa;
    // Each designator has a 4-byte header with its length in the last byte, so length 8 advances
    // by 12; one running past `end` stops the walk.
    for (std::size_t at = 4; at + 4 <= end && at + 4 + page[at + 3] <= end; at += 4 + page[at + 3]) {
        if ((page[at] & 0x0F) == 1 && (page[at + 1] & 0x0F) == 3) {
            std::string text;
            char digits[3];
            for (unsigned int i = 0; i < page[at + 3]; ++i) {
                std::snprintf(digits, sizeof digits, "%02X", page[at + 4 + i]);
                text += digits;
            }
            naa.push_back(text);
        }
    }
    // With two or more binary NAA designators the second one is the drive's.
    return naa.empty() ? std::string() : naa.size() == 1 ? naa[0] : naa[1];
}

}  // namespace Probe
