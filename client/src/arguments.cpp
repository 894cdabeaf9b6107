// Arguments from an operation's capability tree.
#include "arguments.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "commanderror.h"
#include "vornmodnames.h"

namespace Client {
namespace Arguments {

namespace {

namespace Cap = Interface::VORNMod::Capability;

// Declared ahead because classOf and collect call each other: classOf builds one class and hands
// the subtree of each value to collect, which finds the classes below and calls classOf for them.
void collect(const Core::Capability& node, unsigned int depth, std::vector<Argument>& out);

// Builds one class from a node that carries a name attribute. The children sort into three kinds,
// tested in this order: a capability instance becomes a value, a node with a name attribute
// becomes a nested class, and through a node of another type without that attribute the search
// goes on for classes.
Argument classOf(const Core::Capability& node, unsigned int depth)
{
    Argument argument;
    argument.name = node.getValueFor(Cap::ATTR_NAME_ATTRIBUTE_NAME);
    argument.type = node.getValueFor(Cap::ATTR_NAME_INSTANCE_TYPE);
    argument.cardinality = node.getValueFor(Cap::ATTR_NAME_CARDINALITY);
    argument.range = node.getValueFor(Cap::ATTR_NAME_INSTANCE_RANGE);
    // A bound the node does not have stays an empty string, which takes(), text() and json() read
    // as no bound on that side.
    if (node.hasAttribute(Cap::ATTR_NAME_MINIMUM_VALUE))
        argument.minimum = node.getValueFor(Cap::ATTR_NAME_MINIMUM_VALUE);
    if (node.hasAttribute(Cap::ATTR_NAME_MAXIMUM_VALUE))
        argument.maximum = node.getValueFor(Cap::ATTR_NAME_MAXIMUM_VALUE);
    // Past the depth limit the class is still reported with its own attributes, but without values
    // or nested classes. This also bounds the recursion.
    if (depth > Core::Capability::MAXIMUM_SEARCH_DEPTH)
        return argument;
    for (Core::CapabilityList::const_iterator it = node.beginChild(); it != node.endChild(); ++it) {
        if (!*it)
            continue;
        const Core::Capability& child = **it;
        if (child.type() == Cap::ATTR_NAME_CAPABILITY_INSTANCE) {
            Value value;
            // The value is looked up under the class's own name first, so argument.name must be
            // filled before this loop. Only an instance without that attribute falls back to the
            // generic instance attribute.
            value.value = child.hasAttribute(argument.name) ? child.getValueFor(argument.name)
                                                             : child.getValueFor(Cap::ATTR_NAME_CAPABILITY_INSTANCE);
            value.isDefault = child.hasAttributeAndIs(Cap::ATTR_NAME_DEFAULT_VALUE, Cap::ATTR_VALUE_DEFAULT_VALUE_TRUE);
            value.isCurrent = child.hasAttributeAndIs(Cap::ATTR_NAME_CURRENT_VALUE, Cap::ATTR_VALUE_CURRENT_VALUE_TRUE);
            // Classes below a value go into that value's options and not into nested, so that the
            // output can show which value brings them.
            collect(child, depth + 1, value.options);
            argument.values.push_back(value);
        } else if (child.hasAttribute(Cap::ATTR_NAME_ATTRIBUTE_NAME)) {
            argument.nested.push_back(classOf(child, depth + 1));
        } else {
            collect(child, depth + 1, argument.nested);  // a plain node: look through it
        }
    }
    return argument;
}

// Appends the classes found below node, in tree order, and never node itself. Nodes without a name
// attribute add nothing of their own, but each still uses up one level of depth, so a long chain
// of them also ends at the limit.
void collect(const Core::Capability& node, unsigned int depth, std::vector<Argument>& out)
{
    if (depth > Core::Capability::MAXIMUM_SEARCH_DEPTH)
        return;
    for (Core::CapabilityList::const_iterator it = node.beginChild(); it != node.endChild(); ++it) {
        if (!*it)
            continue;
        if ((*it)->hasAttribute(Cap::ATTR_NAME_ATTRIBUTE_NAME))
            out.push_back(classOf(**it, depth + 1));
        else
            collect(**it, depth + 1, out);  // a plain node: look through it
    }
}

// "ATTR_VALUE_CARDINALITY_SINGLE" -> "single".
std::string tail(const std::string& constant, const std::string& prefix)
{
    // A text without the prefix, an empty one included, comes back unchanged, so a constant of an
    // unfamiliar form is still shown whole.
    if (constant.compare(0, prefix.size(), prefix) != 0)
        return constant;
    std::string out = constant.substr(prefix.size());
    for (char& c : out)
        c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Indexes each class of the tree by name, wherever it sits. Which value a class came under is lost
// here, so an option counts as described whether or not its value was given. The map holds
// pointers into the vectors passed in: these must outlive it and must not be changed meanwhile.
void flatten(const std::vector<Argument>& arguments, std::multimap<std::string, const Argument*>& out)
{
    for (const Argument& argument : arguments) {
        out.insert(std::make_pair(argument.name, &argument));
        flatten(argument.nested, out);
        for (const Value& value : argument.values)
            flatten(value.options, out);
    }
}

bool toNumber(const std::string& text, long double& value)
{
    if (text.empty())
        return false;
    // strtold reports a range error only through errno and does not clear it on success, so an old
    // error would otherwise make a good number fail.
    errno = 0;
    char* end = nullptr;
    value = std::strtold(text.c_str(), &end);
    // The whole text must be used up: "64" passes, "64k" and "64 " do not.
    return errno == 0 && end != nullptr && *end == '\0';
}

// A text without the blanks a device pads it with.
std::string unpadded(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Whether the class takes the value; `allowed` tells what it takes. A
// listed value matches with the device's blank padding trimmed from both,
// and `value` becomes the listed text, padding and all, as the device
// compares it.
bool takes(const Argument& argument, std::string& value, std::string& allowed)
{
    // An open class, or one whose range attribute is empty, is not checked at all.
    if (!argument.closed())
        return true;
    // One bound is enough to make the check numeric, and the listed values are then not consulted.
    // With only a maximum of 64, "65" is refused and allowed reads "from - to 64".
    if (!argument.minimum.empty() || !argument.maximum.empty()) {
        allowed = "from " + (argument.minimum.empty() ? std::string("-") : argument.minimum) + " to " +
                  (argument.maximum.empty() ? std::string("-") : argument.maximum);
        long double number = 0, low = 0, high = 0;
        if (!toNumber(value, number))
            return false;
        // A bound that does not parse as a number restricts nothing on its side.
        if (!argument.minimum.empty() && toNumber(argument.minimum, low) && number < low)
            return false;
        if (!argument.maximum.empty() && toNumber(argument.maximum, high) && number > high)
            return false;
        return true;
    }
    if (argument.values.empty())
        return true;
    allowed = "one of ";
    bool first = true;
    // Exact matches are sought through the whole list before trimmed ones. If "A " and "A" are
    // both listed, a given "A" must stay as it is and not turn into the earlier "A ".
    for (const Value& offered : argument.values)
        if (offered.value == value)
            return true;
    for (const Value& offered : argument.values) {
        // A blank value has nothing left to compare once trimmed, so it can match only exactly, in
        // the loop above.
        if (!unpadded(value).empty() && unpadded(offered.value) == unpadded(value)) {
            value = offered.value;
            return true;
        }
        allowed += (first ? "" : ", ") + offered.value;
        first = false;
    }
    return false;
}

}  // namespace

// An empty or unknown cardinality counts as not single, so check() lets such an argument be
// repeated.
bool Argument::single() const { return cardinality == Cap::ATTR_VALUE_CARDINALITY_SINGLE; }

bool Argument::closed() const { return range == Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED; }

// The walk begins at the root's children with depth 1; attributes of the root itself are not
// reported.
std::vector<Argument> describe(const Core::Capability& root)
{
    std::vector<Argument> out;
    collect(root, 1, out);
    return out;
}

// Calls itself for the classes below: a value's options come right after that value, eight columns
// deeper, and the nested classes follow all the values, two columns deeper.
std::string text(const std::vector<Argument>& arguments, const std::string& indent)
{
    std::string out;
    for (const Argument& argument : arguments) {
        out += indent + Render::printable(argument.name) + "  " +
               (argument.single() ? "single" : argument.cardinality.empty() ? "-" : "multiple") + "  " +
               Render::printable(tail(argument.type, "ATTR_VALUE_INSTANCE_TYPE_")) + "  " +
               Render::printable(tail(argument.range, "ATTR_VALUE_INSTANCE_RANGE_"));
        if (!argument.minimum.empty() || !argument.maximum.empty())
            out += "  from " + Render::printable(argument.minimum) + " to " + Render::printable(argument.maximum);
        out += "\n";
        for (const Value& value : argument.values) {
            out += indent + "    = " + Render::printable(value.value);
            if (value.isDefault)
                out += "  (default)";
            if (value.isCurrent)
                out += "  (current)";
            out += "\n";
            if (!value.options.empty()) {
                out += indent + "      with " + Render::printable(argument.name) + "=" + Render::printable(value.value) +
                       ":\n";
                out += text(value.options, indent + "        ");
            }
        }
        out += text(argument.nested, indent + "  ");
    }
    return out;
}

// Unlike text(), this keeps the full constants for cardinality, type and range. Absent bounds
// leave their keys out, while "default" is always there and is null when no value is marked.
Render::Json json(const std::vector<Argument>& arguments)
{
    Render::Json out = Render::Json::array();
    for (const Argument& argument : arguments) {
        Render::Json entry = Render::Json::object();
        entry["name"] = argument.name;
        entry["cardinality"] = argument.cardinality;
        entry["type"] = argument.type;
        entry["range"] = argument.range;
        if (!argument.minimum.empty())
            entry["minimum"] = argument.minimum;
        if (!argument.maximum.empty())
            entry["maximum"] = argument.maximum;
        Render::Json values = Render::Json::array();
        Render::Json defaultValue = nullptr;
        Render::Json current = Render::Json::array();
        for (const Value& value : argument.values) {
            // The first value marked default wins, whereas each value marked current is kept in
            // the array.
            if (value.isDefault && defaultValue.is_null())
                defaultValue = value.value;
            if (value.isCurrent)
                current.push_back(value.value);
            Render::Json v = Render::Json::object();
            v["value"] = value.value;
            v["default"] = value.isDefault;
            v["current"] = value.isCurrent;
            v["arguments"] = json(value.options);
            values.push_back(v);
        }
        entry["default"] = defaultValue;
        entry["current"] = current;
        entry["values"] = values;
        entry["arguments"] = json(argument.nested);
        out.push_back(entry);
    }
    return out;
}

// Rewrites given in place: a value that matches a listed one apart from padding is replaced by the
// listed text. The entries are handled in order, so when one throws, those before it may already
// be rewritten.
void check(const std::vector<Argument>& described, std::vector<NameValue>& given, const std::string& operation)
{
    std::multimap<std::string, const Argument*> classes;
    flatten(described, classes);
    // Counted before the main loop, so that a repeated single-value name is refused at its first
    // occurrence.
    std::map<std::string, unsigned int> counts;
    for (const NameValue& argument : given)
        ++counts[argument.first];
    for (NameValue& argument : given) {
        const auto range = classes.equal_range(argument.first);
        if (range.first == range.second)
            continue;  // the name check is made elsewhere
        // Stays true only if every class of this name is single: one place that allows several
        // values allows the repetition.
        bool single = true;
        bool taken = false;
        std::string allowed;
        // The loop runs on after a match because single still needs the remaining classes. The
        // first class that takes the value settles its text.
        for (auto it = range.first; it != range.second; ++it) {
            single = single && it->second->single();
            std::string what;
            // Each class gets a fresh copy, and the given value changes only on a match.
            std::string value = argument.second;
            if (!taken && takes(*it->second, value, what)) {
                taken = true;
                argument.second = value;
            }
            else if (allowed.empty())
                allowed = what;
        }
        if (single && counts[argument.first] > 1)
            throw CommandError("argument '" + Render::echo(argument.first) + "' of " + Render::echo(operation) +
                                   " takes a single value; it was given " + std::to_string(counts[argument.first]) +
                                   " times (nothing was run)",
                               EXIT_STATUS_USAGE);
        if (!taken)
            throw CommandError("value '" + Render::echo(argument.second) + "' of '" + Render::echo(argument.first) +
                                   "' is outside its range: " + Render::echo(allowed) +
                                   " (see 'vorn operations DEVICE --arguments'; nothing was run)",
                               EXIT_STATUS_USAGE);
    }
}

}  // namespace Arguments
}  // namespace Client
