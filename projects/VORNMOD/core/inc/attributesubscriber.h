#ifndef VORN_CORE_ATTRIBUTESUBSCRIBER_H
#define VORN_CORE_ATTRIBUTESUBSCRIBER_H

#include <string>

#include "attributevalue.h"
#include "pair.h"

namespace Core {

// Receiver of attributes.
class AttributeSubscriber {
public:
    virtual ~AttributeSubscriber();
    virtual void Receive(const Common::pair<std::string, Core::AttributeValue>& attribute) = 0;
    // The same for an attribute made for the call: a store takes its value
    // over instead of copying it. A receiver that keeps nothing of it need
    // not tell the two apart.
    virtual void Receive(Common::pair<std::string, Core::AttributeValue>&& attribute)
    {
        Receive(static_cast<const Common::pair<std::string, Core::AttributeValue>&>(attribute));
    }
    virtual void Clear(const std::string& name) = 0;
};

} // namespace Core

#endif
