// The tree `vorn discover --json --attributes` prints, flattened for the
// check groups that hold it against the reference tools, and the reference
// values they share.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Probe {

struct Node {
    std::string type;
    std::string id;
    std::string parentType;
    int parent = -1;  // index of the parent node, -1 for the root
    nlohmann::json attributes;
};

// The nodes of a tree below `root`, parents before their children.
void collect(const nlohmann::json& node, const std::string& parentType, std::vector<Node>& out, int parent = -1);

std::string attribute(const Node& node, const std::string& name);

// The non-array drive whose attribute `name` is `value` (not empty).
const Node* driveWith(const std::vector<Node>& nodes, const std::string& name, const std::string& value);

std::string trim(const std::string& text);

// The NAA designator of page 83h as sg_inq returns the raw page, in hex
// (the second of several, as discovery chooses).
std::string naaOf(const std::string& sg);

}  // namespace Probe
