#include "eventsource.h"

namespace Core {

EventSource::~EventSource() {}

} // namespace Core
