#ifndef VORN_SCHEMA_VISITORLOGICALDRIVE_H
#define VORN_SCHEMA_VISITORLOGICALDRIVE_H

#include "operationreturn.h"

namespace Schema {

class LogicalDrive;

// Visitor interface of the operations that act on LogicalDrive devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorLogicalDrive {
public:
    virtual ~VisitorLogicalDrive() {}
    virtual Core::OperationReturn visit(Schema::LogicalDrive& device) = 0;
};

} // namespace Schema

#endif
