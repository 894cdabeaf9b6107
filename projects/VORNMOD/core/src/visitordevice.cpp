/*
 * Double dispatch: visit passes the visitor to the device's performImpl and returns its result.
 */
#include "visitordevice.h"

#include "device.h"

namespace Core {

VisitorDevice::~VisitorDevice() {}

OperationReturn VisitorDevice::visit(Core::Device& device) { return device.performImpl(*this); }

} // namespace Core
