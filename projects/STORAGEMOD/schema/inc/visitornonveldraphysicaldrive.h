#ifndef VORN_SCHEMA_VISITORNONVELDRAPHYSICALDRIVE_H
#define VORN_SCHEMA_VISITORNONVELDRAPHYSICALDRIVE_H

#include "operationreturn.h"

namespace Schema {

class NonVeldraPhysicalDrive;

// Visitor interface of the operations that act on NonVeldraPhysicalDrive devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorNonVeldraPhysicalDrive {
public:
    virtual ~VisitorNonVeldraPhysicalDrive() {}
    virtual Core::OperationReturn visit(Schema::NonVeldraPhysicalDrive& device) = 0;
};

} // namespace Schema

#endif
