#ifndef VORN_SCHEMA_VISITORPARITYGROUP_H
#define VORN_SCHEMA_VISITORPARITYGROUP_H

#include "operationreturn.h"

namespace Schema {

class ParityGroup;

// Visitor interface of the operations that act on ParityGroup devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorParityGroup {
public:
    virtual ~VisitorParityGroup() {}
    virtual Core::OperationReturn visit(Schema::ParityGroup& device) = 0;
};

} // namespace Schema

#endif
