#ifndef VORN_CORE_VISITORDEVICE_H
#define VORN_CORE_VISITORDEVICE_H

#include "operationreturn.h"

namespace Core {

class Device;

// The operation side of the double dispatch: visit hands the visitor back to
// the device (performImpl), whose class calls the visit of its own visitor
// interface, or answers ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE when the
// visitor does not implement it.
class VisitorDevice {
public:
    virtual ~VisitorDevice();
    virtual OperationReturn visit(Core::Device& device);
};

} // namespace Core

#endif
