#ifndef VORN_CLIENT_RENDER_H
#define VORN_CLIENT_RENDER_H

// Text and JSON forms of devices, their operations and operation results.
//
// Text is for people: one fact a line, names as the system spells them,
// control characters from device-reported texts shown as \xNN. JSON is for
// scripts; attribute values are texts, except lists (arrays), maps
// (objects) and grouped results (arrays of results).

#include <string>

#include <nlohmann/json.hpp>

#include "attributesource.h"
#include "attributevalue.h"
#include "device.h"
#include "operationreturn.h"

namespace Client {
namespace Render {

// The device tree below (and including) device: "<unique id>  <type>" a
// line, two blanks of indent per level, and with attributes every attribute
// of each device under it.
std::string treeText(Core::Device& device, bool attributes);
// {"id", "type", ["attributes"], "children": [...]}
nlohmann::json treeJson(Core::Device& device, bool attributes);

// "NAME = VALUE" a line, in name order, each line after indent.
std::string attributesText(const Core::AttributeSource& attributes, const std::string& indent);
nlohmann::json attributesJson(const Core::AttributeSource& attributes);
nlohmann::json valueJson(const Core::AttributeValue& value);

// {"id", "type", "attributes", "associations": {NAME: [unique ids]}}
nlohmann::json deviceJson(Core::Device& device);

// The device's associations: "NAME:" a line, then the unique id of each
// device it holds, indented by two blanks.
std::string associationsText(Core::Device& device);
nlohmann::json associationsJson(Core::Device& device);

// The operations the device offers (name and kind), then the unavailable
// ones with reason and comment.
std::string operationsText(Core::Device& device);
nlohmann::json operationsJson(Core::Device& device);

// Every attribute of the result; grouped sub-results nested below.
std::string resultText(const Core::OperationReturn& result);
// {"success", "status", "attributes"}
nlohmann::json resultJson(const Core::OperationReturn& result);

// The JSON text printed: indented, invalid UTF-8 replaced rather than
// refused.
std::string dump(const nlohmann::json& json);

// A text fit for a terminal: control characters as \xNN (a C1 control in
// UTF-8 as \xC2\xNN).
std::string printable(const std::string& text);

}  // namespace Render
}  // namespace Client

#endif
