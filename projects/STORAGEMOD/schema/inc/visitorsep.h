#ifndef VORN_SCHEMA_VISITORSEP_H
#define VORN_SCHEMA_VISITORSEP_H

#include "operationreturn.h"

namespace Schema {

class SEP;

// Visitor interface of the operations that act on SEP devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorSEP {
public:
    virtual ~VisitorSEP() {}
    virtual Core::OperationReturn visit(Schema::SEP& device) = 0;
};

} // namespace Schema

#endif
