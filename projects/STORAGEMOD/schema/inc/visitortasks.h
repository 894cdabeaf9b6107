#ifndef VORN_SCHEMA_VISITORTASKS_H
#define VORN_SCHEMA_VISITORTASKS_H

#include "operationreturn.h"

namespace Schema {

class Tasks;

// Visitor interface of the operations that act on Tasks devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorTasks {
public:
    virtual ~VisitorTasks() {}
    virtual Core::OperationReturn visit(Schema::Tasks& device) = 0;
};

} // namespace Schema

#endif
