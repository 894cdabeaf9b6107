#ifndef VORN_SCHEMA_VISITORSLOT_H
#define VORN_SCHEMA_VISITORSLOT_H

#include "operationreturn.h"

namespace Schema {

class Slot;

// Visitor interface of the operations that act on Slot devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorSlot {
public:
    virtual ~VisitorSlot() {}
    virtual Core::OperationReturn visit(Schema::Slot& device) = 0;
};

} // namespace Schema

#endif
