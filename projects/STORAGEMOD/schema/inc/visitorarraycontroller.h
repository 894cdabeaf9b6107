#ifndef VORN_SCHEMA_VISITORARRAYCONTROLLER_H
#define VORN_SCHEMA_VISITORARRAYCONTROLLER_H

#include "operationreturn.h"

namespace Schema {

class ArrayController;

// Visitor interface of the operations that act on ArrayController devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorArrayController {
public:
    virtual ~VisitorArrayController() {}
    virtual Core::OperationReturn visit(Schema::ArrayController& device) = 0;
};

} // namespace Schema

#endif
