#include "eventsubscriber.h"

namespace Core {

EventSubscriber::~EventSubscriber() {}

} // namespace Core
