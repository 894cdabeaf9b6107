#ifndef VORN_SCHEMA_VISITORDRIVECAGE_H
#define VORN_SCHEMA_VISITORDRIVECAGE_H

#include "operationreturn.h"

namespace Schema {

class DriveCage;

// Visitor interface of the operations that act on DriveCage devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorDriveCage {
public:
    virtual ~VisitorDriveCage() {}
    virtual Core::OperationReturn visit(Schema::DriveCage& device) = 0;
};

} // namespace Schema

#endif
