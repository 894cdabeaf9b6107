#ifndef VORN_OPERATIONS_DISCOVERPORTS_H
#define VORN_OPERATIONS_DISCOVERPORTS_H

#include <string>

#include "bmiccommand.h"
#include "bufferlayouts.h"
#include "copyptr.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "transportmixins.h"
#include "visitorarraycontroller.h"

namespace Core {
class Device;
}
namespace Schema {
class Port;
}

namespace Operations {

// The controller's internal and external connectors as ports. Internal
// ports get the ids 0 to n-1 in reply order and external ports continue
// from there; within each group the ports join the controller in the order
// of their names (long connector name, else the short name, else the place
// in the reply with "I" or "E"). Each port carries its SAS address,
// connection number, modes (on controllers with mixed mode), phy count,
// rate limit and, on external ports, the managed cable's state.
//
// A failed identify, subsystem-information or controller-parameters command
// is recorded in the result and creates no port. At most eight ports per
// group are read: the reply's tables hold no more.
class DiscoverPorts : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    DiscoverPorts();
    virtual ~DiscoverPorts();

    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    Core::OperationReturn discover(Schema::ArrayController& controller, BMICDevice& channel, ConcreteSCSIDevice& scsi);

    static void PublishPortInfo(Schema::ArrayController& controller, Schema::Port* port,
                                const _ADDITIONAL_PHYSICAL_PORT_INFO& info,
                                const Common::copy_ptr<_IDENTIFY_CONTROLLER>& identify,
                                const Common::copy_ptr<_CONTROLLER_PARAMETERS>& parameters, unsigned char portId);
    static void PublishPhyRateLimit(Schema::Port* port, const Common::copy_ptr<_SUBSYSTEM_PARAMETERS>& subsystem,
                                    bool internal, unsigned long index);
    static void PublishPhyCount(Schema::Port* port, const Common::copy_ptr<_SUBSYSTEM_PARAMETERS>& subsystem,
                                unsigned long index, bool internal);
    static void PublishExternalCableInfo(Core::Device& controller, Schema::Port* port,
                                         const Common::copy_ptr<_SUBSYSTEM_PARAMETERS>& subsystem, unsigned long index);
    static std::string ConvertPhyLimit(unsigned char code);

    // Entries each port group's tables hold.
    enum { MAX_PORTS_PER_GROUP = 8 };
};

}  // namespace Operations

#endif
