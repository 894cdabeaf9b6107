#include "eventpublisher.h"

namespace Core {

EventPublisher::~EventPublisher() {}

} // namespace Core
