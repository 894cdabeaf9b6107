#ifndef VORN_CORE_ATTRIBUTEPUBLISHER_H
#define VORN_CORE_ATTRIBUTEPUBLISHER_H

#include <string>

#include "attributesubscriber.h"
#include "attributevalue.h"
#include "pair.h"

namespace Core {

// Hands attributes to a subscriber (a device, a result, a verdict, a
// capability node). The operations are class-level. A class that derives
// from this and from Core::CapabilityPublisher names the one it means
// (Core::AttributePublisher::Publish, Core::CapabilityPublisher::Publish).
class AttributePublisher {
public:
    virtual ~AttributePublisher();

    // With publishEmpty false, a value that carries nothing (see
    // AttributeValue::isEmpty) is not published and an older value of that
    // name stays; otherwise the subscriber receives the attribute.
    static void Publish(AttributeSubscriber& subscriber,
                        const Common::pair<std::string, Core::AttributeValue>& attribute,
                        bool publishEmpty);
    // The same for an attribute made for the call, which the subscriber
    // takes over.
    static void Publish(AttributeSubscriber& subscriber, Common::pair<std::string, Core::AttributeValue>&& attribute,
                        bool publishEmpty);
    // Stores the text under the name, also when the text is empty.
    static void Publish(AttributeSubscriber& subscriber, const std::string& name, const std::string& text);
    // keep true: the subscriber receives the attribute; false: the attribute
    // of that name is removed.
    static void PublishOrPerish(AttributeSubscriber& subscriber,
                                const Common::pair<std::string, Core::AttributeValue>& attribute,
                                bool keep);
};

} // namespace Core

#endif
