#ifndef VORN_OPERATIONS_DISCOVERSERVER_H
#define VORN_OPERATIONS_DISCOVERSERVER_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "visitormodroot.h"
#include "visitorserver.h"

namespace Operations {

// The server below the root, from the firmware's SMBIOS tables. Never run
// by a re-enumeration (its filter always refuses): the branch exists only
// when the client performs it on the root. Without a table no server.
class DiscoverServer : public Core::DeviceOperation, public Schema::VisitorModRoot {
public:
    DiscoverServer();
    virtual ~DiscoverServer();

    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
    virtual Core::OperationReturn visit(Schema::ModRoot& root);
    using Core::DeviceOperation::visit;
};

// One slot per SMBIOS system-slot structure, below the server; slots of one
// designation are one slot. A structure shorter than the fields it would
// give publishes only those inside it.
class DiscoverSlot : public Core::DeviceOperation, public Schema::VisitorServer {
public:
    DiscoverSlot();
    virtual ~DiscoverSlot();

    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Core::OperationReturn visit(Schema::Server& server);
    using Core::DeviceOperation::visit;
};

}  // namespace Operations

#endif
