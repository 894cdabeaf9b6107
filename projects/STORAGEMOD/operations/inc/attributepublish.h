#ifndef VORN_OPERATIONS_ATTRIBUTEPUBLISH_H
#define VORN_OPERATIONS_ATTRIBUTEPUBLISH_H

// The attribute writes every read shares, and the read of a numeric
// attribute back. Two write forms exist and they differ:
// receive() stores the value on the subscriber as it is, an empty text too;
// the publish...() forms go through Core::AttributePublisher, which drops a
// value that carries nothing (the older value of that name stays) unless
// keepEmpty is given.
//
// Callers take the names they use into their own scope, e.g.
//     using AttributePublish::publishText;
// (a DeviceOperation is itself an AttributePublisher, so a member function
// would find its class's Publish before a namespace of that name).

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "attributepublisher.h"
#include "attributesource.h"
#include "attributesubscriber.h"
#include "attributevalue.h"
#include "conversion.h"

namespace Operations {
namespace AttributePublish {

// Bit n of a flag word.
inline bool bit(unsigned long long word, unsigned int n) { return ((word >> n) & 1ull) != 0; }

// A two-state attribute: its name and the names of its two values, each
// declared in the name header of its scope, so that searching for a value
// finds where it is published.
struct Flag {
    const char* name;
    const char* whenTrue;
    const char* whenFalse;
};

// The value of a two-state attribute for that state.
inline const char* boolValue(const Flag& flag, bool state) { return state ? flag.whenTrue : flag.whenFalse; }

// Direct replacement on the subscriber (an empty text stored too).
inline void receive(Core::AttributeSubscriber& subscriber, const std::string& name, const Core::AttributeValue& value)
{
    subscriber.Receive(Core::Attribute(name, value));
}

inline void receiveBool(Core::AttributeSubscriber& subscriber, const Flag& flag, bool state)
{
    receive(subscriber, flag.name, Core::AttributeValue(std::string(boolValue(flag, state))));
}

// Through the publisher: a value that carries nothing is dropped unless
// keepEmpty.
// (Values and texts are taken by value: one made for the call is moved on,
// not copied again.)
inline void publishValue(Core::AttributeSubscriber& subscriber, const std::string& name, Core::AttributeValue value,
                         bool keepEmpty = false)
{
    Core::AttributePublisher::Publish(subscriber, Core::Attribute(name, std::move(value)), keepEmpty);
}

inline void publishText(Core::AttributeSubscriber& subscriber, const std::string& name, std::string text,
                        bool keepEmpty = false)
{
    publishValue(subscriber, name, Core::AttributeValue(std::move(text)), keepEmpty);
}

// A number published as a typed value (not as its text).
template <class T>
void publishNumber(Core::AttributeSubscriber& subscriber, const std::string& name, T value)
{
    publishValue(subscriber, name, Core::AttributeValue(value));
}

inline void publishBool(Core::AttributeSubscriber& subscriber, const Flag& flag, bool state)
{
    publishText(subscriber, flag.name, boolValue(flag, state));
}

// A percentage as the reads publish it: printf's %f, six decimals.
inline std::string percentText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// An attribute's text read as a number (0 when absent or not a number).
template <class T = unsigned long long>
T numberOf(const Core::AttributeSource& source, const std::string& name)
{
    T value = 0;
    Conversion::toNumber(value, source.getValueFor(name));
    return value;
}

}  // namespace AttributePublish
}  // namespace Operations

#endif
