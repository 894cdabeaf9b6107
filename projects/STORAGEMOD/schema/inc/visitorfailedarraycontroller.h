#ifndef VORN_SCHEMA_VISITORFAILEDARRAYCONTROLLER_H
#define VORN_SCHEMA_VISITORFAILEDARRAYCONTROLLER_H

#include "operationreturn.h"

namespace Schema {

class FailedArrayController;

// Visitor interface of the operations that act on FailedArrayController devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorFailedArrayController {
public:
    virtual ~VisitorFailedArrayController() {}
    virtual Core::OperationReturn visit(Schema::FailedArrayController& device) = 0;
};

} // namespace Schema

#endif
