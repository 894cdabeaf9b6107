#ifndef VORN_SCHEMA_VISITORPORT_H
#define VORN_SCHEMA_VISITORPORT_H

#include "operationreturn.h"

namespace Schema {

class Port;

// Visitor interface of the operations that act on Port devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorPort {
public:
    virtual ~VisitorPort() {}
    virtual Core::OperationReturn visit(Schema::Port& device) = 0;
};

} // namespace Schema

#endif
