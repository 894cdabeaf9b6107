#ifndef VORN_SCHEMA_SCHEMADISPATCH_H
#define VORN_SCHEMA_SCHEMADISPATCH_H

#include "operationreturn.h"
#include "visitordevice.h"
#include "vornmodnames.h"

namespace Schema {

// The second half of the double dispatch that every storage device class
// runs in performImpl: the operation is cross-cast to the class's visitor
// interface and visits the device; an operation that does not implement
// that interface answers ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE and does
// nothing.
template <class Visitor, class DeviceClass>
Core::OperationReturn dispatchTo(Core::VisitorDevice& operation, DeviceClass& device)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    Visitor* visitor = dynamic_cast<Visitor*>(&operation);
    if (visitor != nullptr)
        result = visitor->visit(device);
    return result;
}

} // namespace Schema

#endif
