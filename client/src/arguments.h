#ifndef VORN_CLIENT_ARGUMENTS_H
#define VORN_CLIENT_ARGUMENTS_H

// The arguments an operation describes in its capability tree, for
// 'vorn operations --arguments' and for the checks 'vorn run' makes before
// anything runs.

#include <string>
#include <utility>
#include <vector>

#include "capability.h"
#include "render.h"

namespace Client {
namespace Arguments {

struct Argument;

// One value a class offers, with the classes that come with it (options
// this value brings).
struct Value {
    std::string value;
    bool isDefault = false;
    bool isCurrent = false;
    std::vector<Argument> options;
};

// One class of the tree: an argument name and what it takes.
struct Argument {
    std::string name;
    std::string type;          // ATTR_VALUE_INSTANCE_TYPE_...
    std::string cardinality;   // ATTR_VALUE_CARDINALITY_SINGLE or _MULTIPLE
    std::string range;         // ATTR_VALUE_INSTANCE_RANGE_CLOSED or _OPEN
    std::string minimum;
    std::string maximum;
    std::vector<Value> values;
    std::vector<Argument> nested;  // classes directly below the class

    bool single() const;
    bool closed() const;
};

// The classes of the tree, nested as in the tree; plain nodes between are
// looked through. The walk stops at the capability search depth.
std::vector<Argument> describe(const Core::Capability& root);

// Text: one argument a line, indented by depth; values of a class after it.
std::string text(const std::vector<Argument>& arguments, const std::string& indent);
Render::Json json(const std::vector<Argument>& arguments);

typedef std::pair<std::string, std::string> NameValue;

// Refuses (CommandError, exit status 2) a name of a single-value class
// given more than once, and a value outside a closed range: not one of the
// values the class lists, or a number outside its minimum and maximum. A
// closed class that lists no value and no bounds takes any value. A name
// described in several places passes when one of them takes it.
void check(const std::vector<Argument>& described, std::vector<NameValue>& given,
           const std::string& operation);

}  // namespace Arguments
}  // namespace Client

#endif
