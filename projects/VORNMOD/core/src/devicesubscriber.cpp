/*
 * Defines the subscriber's destructor out of line, with an empty body.
 */
#include "devicesubscriber.h"

#include "device.h"

namespace Core {

DeviceSubscriber::~DeviceSubscriber() {}

} // namespace Core
