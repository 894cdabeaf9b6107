#ifndef VORN_SCHEMA_VISITORSTORAGEENCLOSURE_H
#define VORN_SCHEMA_VISITORSTORAGEENCLOSURE_H

#include "operationreturn.h"

namespace Schema {

class StorageEnclosure;

// Visitor interface of the operations that act on StorageEnclosure devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorStorageEnclosure {
public:
    virtual ~VisitorStorageEnclosure() {}
    virtual Core::OperationReturn visit(Schema::StorageEnclosure& device) = 0;
};

} // namespace Schema

#endif
