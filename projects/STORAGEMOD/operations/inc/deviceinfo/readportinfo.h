#ifndef VORN_OPERATIONS_READPORTINFO_H
#define VORN_OPERATIONS_READPORTINFO_H

#include <string>

#include "bmiccommand.h"
#include "bufferlayouts.h"
#include "capabilitypublisher.h"
#include "copyptr.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorport.h"

namespace Schema {
class ArrayController;
class Port;
}

namespace Operations {

// Refreshes a controller port from the controller's identify data,
// subsystem information and parameters (the publishers port discovery
// uses) and publishes the connector's backplane discovery protocols. Ports
// outside an array controller get nothing.
class ReadPortInfo : public Schema::VisitorPort, public Core::DeviceOperation, public Core::CapabilityPublisher {
public:
    ReadPortInfo();
    virtual ~ReadPortInfo();
    virtual Core::OperationReturn visit(Schema::Port& port);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    // A failed identify is the run's failure; a failed subsystem or
    // parameters read only skips the port refresh. A port number that names
    // no record of its group skips the refresh too.
    Core::OperationReturn readInfo(Schema::Port& port, Schema::ArrayController& controller, BMICDevice& device);

    // Current, next-reboot and default protocol of connector `connection`,
    // what was found on it, the link widths, and what the connector allows.
    // Failed protocol reads are recorded in `result`. A connection number
    // outside the controller's 16 connectors sends and publishes nothing.
    void PublishBPDiscoveryProtocols(Schema::ArrayController& controller, BMICDevice& device, Schema::Port& port,
                                     const Common::copy_ptr<_IDENTIFY_CONTROLLER>& identify, unsigned char connection,
                                     Core::OperationReturn& result);
};

}  // namespace Operations

#endif
