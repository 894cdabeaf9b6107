#ifndef VORN_SCHEMA_VISITORARRAY_H
#define VORN_SCHEMA_VISITORARRAY_H

#include "operationreturn.h"

namespace Schema {

class Array;

// Visitor interface of the operations that act on Array devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorArray {
public:
    virtual ~VisitorArray() {}
    virtual Core::OperationReturn visit(Schema::Array& device) = 0;
};

} // namespace Schema

#endif
