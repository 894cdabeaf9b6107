#ifndef VORN_SCHEMA_VISITORUBMBACKPLANE_H
#define VORN_SCHEMA_VISITORUBMBACKPLANE_H

#include "operationreturn.h"

namespace Schema {

class UBMBackplane;

// Visitor interface of the operations that act on UBMBackplane devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorUBMBackplane {
public:
    virtual ~VisitorUBMBackplane() {}
    virtual Core::OperationReturn visit(Schema::UBMBackplane& device) = 0;
};

} // namespace Schema

#endif
