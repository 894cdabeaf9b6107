#ifndef VORN_SCHEMA_VISITORSERVER_H
#define VORN_SCHEMA_VISITORSERVER_H

#include "operationreturn.h"

namespace Schema {

class Server;

// Visitor interface of the operations that act on Server devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorServer {
public:
    virtual ~VisitorServer() {}
    virtual Core::OperationReturn visit(Schema::Server& device) = 0;
};

} // namespace Schema

#endif
