#ifndef VORN_SCHEMA_VISITORMODROOT_H
#define VORN_SCHEMA_VISITORMODROOT_H

#include "operationreturn.h"

namespace Schema {

class ModRoot;

// Visitor interface of the operations that run on the root device. An
// operation that runs on the root derives from it beside
// Core::DeviceOperation; the root reaches it by a cross-cast.
class VisitorModRoot {
public:
    virtual ~VisitorModRoot() {}
    virtual Core::OperationReturn visit(Schema::ModRoot& root) = 0;
};

} // namespace Schema

#endif
