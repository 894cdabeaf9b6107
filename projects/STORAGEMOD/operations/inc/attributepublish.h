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

#include "attributepublisher.h"
#include "attributesource.h"
#include "attributesubscriber.h"
#include "attributevalue.h"
#include "conversion.h"

namespace Operations {
namespace AttributePublish {

// Bit n of a flag word.
inline bool bit(unsigned long long word, unsigned int n) { return ((word >> n) & 1ull) != 0; }

// The value of a boolean attribute: its name with ATTR_NAME_ replaced by
// ATTR_VALUE_ and _TRUE or _FALSE appended. A name without the ATTR_NAME_
// prefix keeps its whole text after ATTR_VALUE_.
inline std::string boolValue(const char* name, bool flag)
{
    static const char prefix[] = "ATTR_NAME_";
    const std::size_t skip = std::strncmp(name, prefix, sizeof(prefix) - 1) == 0 ? sizeof(prefix) - 1 : 0;
    return std::string("ATTR_VALUE_") + (name + skip) + (flag ? "_TRUE" : "_FALSE");
}

// Direct replacement on the subscriber (an empty text stored too).
inline void receive(Core::AttributeSubscriber& subscriber, const std::string& name, const Core::AttributeValue& value)
{
    subscriber.Receive(Core::Attribute(name, value));
}

inline void receiveBool(Core::AttributeSubscriber& subscriber, const char* name, bool flag)
{
    receive(subscriber, name, Core::AttributeValue(boolValue(name, flag)));
}

// Through the publisher: a value that carries nothing is dropped unless
// keepEmpty.
inline void publishValue(Core::AttributeSubscriber& subscriber, const std::string& name,
                         const Core::AttributeValue& value, bool keepEmpty = false)
{
    Core::AttributePublisher::Publish(subscriber, Core::Attribute(name, value), keepEmpty);
}

inline void publishText(Core::AttributeSubscriber& subscriber, const std::string& name, const std::string& text,
                        bool keepEmpty = false)
{
    publishValue(subscriber, name, Core::AttributeValue(text), keepEmpty);
}

// A number published as a typed value (not as its text).
template <class T>
void publishNumber(Core::AttributeSubscriber& subscriber, const std::string& name, T value)
{
    publishValue(subscriber, name, Core::AttributeValue(value));
}

inline void publishBool(Core::AttributeSubscriber& subscriber, const char* name, bool flag)
{
    publishText(subscriber, name, boolValue(name, flag));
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
