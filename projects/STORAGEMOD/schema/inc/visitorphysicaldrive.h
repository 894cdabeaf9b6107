#ifndef VORN_SCHEMA_VISITORPHYSICALDRIVE_H
#define VORN_SCHEMA_VISITORPHYSICALDRIVE_H

#include "operationreturn.h"

namespace Schema {

class PhysicalDrive;

// Visitor interface of the operations that act on PhysicalDrive devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorPhysicalDrive {
public:
    virtual ~VisitorPhysicalDrive() {}
    virtual Core::OperationReturn visit(Schema::PhysicalDrive& device) = 0;
};

} // namespace Schema

#endif
