#include "attributepublisher.h"

#include <utility>

namespace Core {

AttributePublisher::~AttributePublisher() {}

namespace {

// Emptiness is a property of the held value, not of its text: a list of one
// value or a map reads as the empty text and still carries data.
bool Withheld(const Common::pair<std::string, Core::AttributeValue>& attribute, bool publishEmpty)
{
    return !publishEmpty && attribute.second.isEmpty();
}

} // namespace

void AttributePublisher::Publish(AttributeSubscriber& subscriber,
                                 const Common::pair<std::string, Core::AttributeValue>& attribute,
                                 bool publishEmpty)
{
    if (!Withheld(attribute, publishEmpty))
        subscriber.Receive(attribute);
}

void AttributePublisher::Publish(AttributeSubscriber& subscriber,
                                 Common::pair<std::string, Core::AttributeValue>&& attribute, bool publishEmpty)
{
    if (!Withheld(attribute, publishEmpty))
        subscriber.Receive(std::move(attribute));
}

void AttributePublisher::Publish(AttributeSubscriber& subscriber, const std::string& name, const std::string& text)
{
    subscriber.Receive(Common::pair<std::string, Core::AttributeValue>(name, AttributeValue(text)));
}

void AttributePublisher::PublishOrPerish(AttributeSubscriber& subscriber,
                                         const Common::pair<std::string, Core::AttributeValue>& attribute,
                                         bool keep)
{
    if (keep)
        subscriber.Receive(attribute);
    else
        subscriber.Clear(attribute.first);
}

} // namespace Core
