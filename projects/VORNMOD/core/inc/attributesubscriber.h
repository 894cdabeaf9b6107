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
    virtual void Clear(const std::string& name) = 0;
};

} // namespace Core

#endif
