#ifndef VORN_SCHEMA_VISITORSTORAGEVOLUME_H
#define VORN_SCHEMA_VISITORSTORAGEVOLUME_H

#include "operationreturn.h"

namespace Schema {

class StorageVolume;

// Visitor interface of the operations that act on StorageVolume devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorStorageVolume {
public:
    virtual ~VisitorStorageVolume() {}
    virtual Core::OperationReturn visit(Schema::StorageVolume& device) = 0;
};

} // namespace Schema

#endif
