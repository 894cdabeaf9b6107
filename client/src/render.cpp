// Text and JSON forms of devices, operations and results.
#include "render.h"

#include <cstdio>
#include <typeinfo>
#include <utility>
#include <vector>

#include "any.h"
#include "deviceassociation.h"
#include "deviceoperation.h"
#include "vornmodnames.h"

namespace Client {
namespace Render {

namespace {

namespace Names = Interface::VORNMod;

// The comment a filter may add to its refusal; the system names it by this
// text only.
const char kReasonComment[] = "ATTR_NAME_UNAVAILABLE_REASON_COMMENT";

template <class T>
bool holds(const Core::AttributeValue& value)
{
    const Common::Any& any = value.getAny();
    return !any.empty() && Common::Any::sameType(any.type(), typeid(T));
}

std::string valueText(const Core::AttributeValue& value)
{
    if (holds<Core::AttributeValueList>(value)) {
        const Core::AttributeValueList list = value.value<Core::AttributeValueList>();
        std::string text = "[";
        for (Core::AttributeValueList::const_iterator it = list.begin(); it != list.end(); ++it) {
            if (it != list.begin())
                text += ", ";
            text += valueText(*it);
        }
        return text + "]";
    }
    if (holds<Core::AttributeValueMap>(value)) {
        const Core::AttributeValueMap map = value.value<Core::AttributeValueMap>();
        std::string text = "{";
        for (Core::AttributeValueMap::const_iterator it = map.begin(); it != map.end(); ++it) {
            if (it != map.begin())
                text += ", ";
            text += printable(it->first) + ": " + valueText(it->second);
        }
        return text + "}";
    }
    return printable(value.getText());
}

const char* kindText(Core::DeviceOperation::EnType kind)
{
    switch (kind) {
    case Core::DeviceOperation::READ:
        return "read";
    case Core::DeviceOperation::WRITE:
        return "write";
    case Core::DeviceOperation::DISCOVER:
        return "discover";
    case Core::DeviceOperation::ASSOCIATE:
        return "associate";
    }
    return "unknown";
}

void appendTree(std::string& out, Core::Device& device, bool attributes, const std::string& indent)
{
    out += indent + printable(device.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID)) + "  " +
           printable(device.getValueFor(Names::Device::ATTR_NAME_TYPE)) + "\n";
    if (attributes)
        out += attributesText(device, indent + "    ");
    for (Core::Device::ChildIterator it = device.beginChild(); it != device.endChild(); ++it) {
        if (*it)
            appendTree(out, **it, attributes, indent + "  ");
    }
}

}  // namespace

std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL, and the C1 controls U+0080..U+009F in their
        // UTF-8 form (a terminal takes U+009B as an escape sequence).
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            char hex[9];
            if (c1) {
                const unsigned int second = static_cast<unsigned char>(text[++i]);
                std::snprintf(hex, sizeof hex, "\\xC2\\x%02X", second);
            } else {
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned int>(c));
            }
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string dump(const nlohmann::json& json)
{
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string treeText(Core::Device& device, bool attributes)
{
    std::string out;
    appendTree(out, device, attributes, "");
    return out;
}

nlohmann::json treeJson(Core::Device& device, bool attributes)
{
    nlohmann::json node = nlohmann::json::object();
    node["id"] = device.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID);
    node["type"] = device.getValueFor(Names::Device::ATTR_NAME_TYPE);
    if (attributes)
        node["attributes"] = attributesJson(device);
    nlohmann::json children = nlohmann::json::array();
    for (Core::Device::ChildIterator it = device.beginChild(); it != device.endChild(); ++it) {
        if (*it)
            children.push_back(treeJson(**it, attributes));
    }
    node["children"] = children;
    return node;
}

std::string attributesText(const Core::AttributeSource& attributes, const std::string& indent)
{
    std::string out;
    for (Core::AttributeSource::const_iterator it = attributes.beginAttribute(); it != attributes.endAttribute();
         ++it) {
        if (holds<Core::OperationReturnList>(it->second)) {
            const Core::OperationReturnList results = it->second.value<Core::OperationReturnList>();
            out += indent + printable(it->first) + ":\n";
            unsigned int n = 0;
            for (Core::OperationReturnList::const_iterator r = results.begin(); r != results.end(); ++r) {
                out += indent + "  [" + std::to_string(++n) + "]\n";
                out += attributesText(*r, indent + "    ");
            }
            continue;
        }
        out += indent + printable(it->first) + " = " + valueText(it->second) + "\n";
    }
    return out;
}

nlohmann::json valueJson(const Core::AttributeValue& value)
{
    if (holds<Core::AttributeValueList>(value)) {
        const Core::AttributeValueList list = value.value<Core::AttributeValueList>();
        nlohmann::json array = nlohmann::json::array();
        for (Core::AttributeValueList::const_iterator it = list.begin(); it != list.end(); ++it)
            array.push_back(valueJson(*it));
        return array;
    }
    if (holds<Core::AttributeValueMap>(value)) {
        const Core::AttributeValueMap map = value.value<Core::AttributeValueMap>();
        nlohmann::json object = nlohmann::json::object();
        for (Core::AttributeValueMap::const_iterator it = map.begin(); it != map.end(); ++it)
            object[it->first] = valueJson(it->second);
        return object;
    }
    if (holds<Core::OperationReturnList>(value)) {
        const Core::OperationReturnList results = value.value<Core::OperationReturnList>();
        nlohmann::json array = nlohmann::json::array();
        for (Core::OperationReturnList::const_iterator it = results.begin(); it != results.end(); ++it)
            array.push_back(resultJson(*it));
        return array;
    }
    return value.getText();
}

nlohmann::json attributesJson(const Core::AttributeSource& attributes)
{
    nlohmann::json object = nlohmann::json::object();
    for (Core::AttributeSource::const_iterator it = attributes.beginAttribute(); it != attributes.endAttribute();
         ++it)
        object[it->first] = valueJson(it->second);
    return object;
}

nlohmann::json deviceJson(Core::Device& device)
{
    nlohmann::json node = nlohmann::json::object();
    node["id"] = device.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID);
    node["type"] = device.getValueFor(Names::Device::ATTR_NAME_TYPE);
    node["attributes"] = attributesJson(device);
    node["associations"] = associationsJson(device);
    return node;
}

namespace {

// Each association's name with the unique ids of the devices it holds, in
// the device's order; a device no longer there shows as "".
std::vector<std::pair<std::string, std::vector<std::string>>> associationsOf(Core::Device& device)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (Core::Device::AssociationIterator it = device.beginAssociation(); it != device.endAssociation(); ++it) {
        if (!*it)
            continue;
        std::vector<std::string> ids;
        for (auto d = (*it)->beginDevice(); d != (*it)->endDevice(); ++d)
            ids.push_back(*d ? (*d)->getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID) : std::string());
        out.push_back(std::make_pair((*it)->name(), ids));
    }
    return out;
}

} // namespace

std::string associationsText(Core::Device& device)
{
    std::string out;
    for (const auto& association : associationsOf(device)) {
        out += printable(association.first) + ":\n";
        for (const std::string& id : association.second)
            out += "  " + printable(id) + "\n";
    }
    return out;
}

nlohmann::json associationsJson(Core::Device& device)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& association : associationsOf(device)) {
        nlohmann::json& ids = object[association.first];
        if (!ids.is_array())
            ids = nlohmann::json::array();
        for (const std::string& id : association.second)
            ids.push_back(id);
    }
    return object;
}

std::string operationsText(Core::Device& device)
{
    std::string out = "Operations offered by " + printable(device.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID)) +
                      ":\n";
    bool any = false;
    for (Core::Device::OperationIterator it = device.beginOperation(); it != device.endOperation(); ++it) {
        if (!*it)
            continue;
        out += "  " + printable((*it)->name()) + "  (" + kindText((*it)->eType()) + ")\n";
        any = true;
    }
    if (!any)
        out += "  (none)\n";

    out += "Unavailable operations:\n";
    any = false;
    for (Core::Device::UnavailableReasonIterator it = device.beginUnavailableOperationReason();
         it != device.endUnavailableOperationReason(); ++it) {
        if (!*it)
            continue;
        const Core::AttributeSource& reason = **it;
        out += "  " + printable(reason.getValueFor(Names::OperationReturn::ATTR_NAME_OPERATION_NAME)) + "  " +
               printable(reason.getValueFor(Names::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON));
        if (reason.hasAttribute(kReasonComment))
            out += ": " + printable(reason.getValueFor(kReasonComment));
        out += "\n";
        any = true;
    }
    if (!any)
        out += "  (none)\n";
    return out;
}

nlohmann::json operationsJson(Core::Device& device)
{
    nlohmann::json offered = nlohmann::json::array();
    for (Core::Device::OperationIterator it = device.beginOperation(); it != device.endOperation(); ++it) {
        if (*it)
            offered.push_back({{"name", (*it)->name()}, {"kind", kindText((*it)->eType())}});
    }
    nlohmann::json unavailable = nlohmann::json::array();
    for (Core::Device::UnavailableReasonIterator it = device.beginUnavailableOperationReason();
         it != device.endUnavailableOperationReason(); ++it) {
        if (!*it)
            continue;
        const Core::AttributeSource& reason = **it;
        nlohmann::json entry = {
            {"name", reason.getValueFor(Names::OperationReturn::ATTR_NAME_OPERATION_NAME)},
            {"reason", reason.getValueFor(Names::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON)}};
        if (reason.hasAttribute(kReasonComment))
            entry["comment"] = reason.getValueFor(kReasonComment);
        unavailable.push_back(entry);
    }
    nlohmann::json out = nlohmann::json::object();
    out["id"] = device.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID);
    out["operations"] = offered;
    out["unavailable"] = unavailable;
    return out;
}

std::string resultText(const Core::OperationReturn& result)
{
    return attributesText(result, "");
}

nlohmann::json resultJson(const Core::OperationReturn& result)
{
    nlohmann::json out = nlohmann::json::object();
    out["success"] = static_cast<bool>(result);
    out["status"] = result.getValueFor(Names::OperationReturn::ATTR_NAME_STATUS);
    out["attributes"] = attributesJson(result);
    return out;
}

}  // namespace Render
}  // namespace Client
