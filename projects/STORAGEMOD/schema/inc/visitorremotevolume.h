#ifndef VORN_SCHEMA_VISITORREMOTEVOLUME_H
#define VORN_SCHEMA_VISITORREMOTEVOLUME_H

#include "operationreturn.h"

namespace Schema {

class RemoteVolume;

// Visitor interface of the operations that act on RemoteVolume devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorRemoteVolume {
public:
    virtual ~VisitorRemoteVolume() {}
    virtual Core::OperationReturn visit(Schema::RemoteVolume& device) = 0;
};

} // namespace Schema

#endif
