#ifndef VORN_SCHEMA_VISITORHOSTBUSADAPTER_H
#define VORN_SCHEMA_VISITORHOSTBUSADAPTER_H

#include "operationreturn.h"

namespace Schema {

class HostBusAdapter;

// Visitor interface of the operations that act on HostBusAdapter devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorHostBusAdapter {
public:
    virtual ~VisitorHostBusAdapter() {}
    virtual Core::OperationReturn visit(Schema::HostBusAdapter& device) = 0;
};

} // namespace Schema

#endif
