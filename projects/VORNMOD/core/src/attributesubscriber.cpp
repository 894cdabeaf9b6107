/*
 * Gives AttributeSubscriber its destructor, with nothing of its own to release.
 */
#include "attributesubscriber.h"

namespace Core {

AttributeSubscriber::~AttributeSubscriber() {}

} // namespace Core
