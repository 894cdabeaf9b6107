/*
 * Defines the event source's destructor, whose body has nothing to release.
 */
#include "deviceeventsource.h"

namespace Core {

DeviceEventSource::~DeviceEventSource() {}

} // namespace Core
