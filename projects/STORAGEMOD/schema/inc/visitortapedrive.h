#ifndef VORN_SCHEMA_VISITORTAPEDRIVE_H
#define VORN_SCHEMA_VISITORTAPEDRIVE_H

#include "operationreturn.h"

namespace Schema {

class TapeDrive;

// Visitor interface of the operations that act on TapeDrive devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorTapeDrive {
public:
    virtual ~VisitorTapeDrive() {}
    virtual Core::OperationReturn visit(Schema::TapeDrive& device) = 0;
};

} // namespace Schema

#endif
