#ifndef VORN_SCHEMA_VISITORDISKEXTENT_H
#define VORN_SCHEMA_VISITORDISKEXTENT_H

#include "operationreturn.h"

namespace Schema {

class DiskExtent;

// Visitor interface of the operations that act on DiskExtent devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorDiskExtent {
public:
    virtual ~VisitorDiskExtent() {}
    virtual Core::OperationReturn visit(Schema::DiskExtent& device) = 0;
};

} // namespace Schema

#endif
