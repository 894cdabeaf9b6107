#ifndef VORN_OPERATIONS_DISCOVERSTORAGEVOLUME_H
#define VORN_OPERATIONS_DISCOVERSTORAGEVOLUME_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "transportmixins.h"
#include "visitorarraycontroller.h"
#include "visitorhostbusadapter.h"

namespace Core {
class Device;
}

namespace Operations {

// The operating-system volumes of an array controller or a host bus
// adapter: one Schema::StorageVolume per volume handle the operating-system
// layer lists for the device, with its bus type, in-use flag, size and
// geometry, handed to the device. A volume that did not give its identity
// this look (a disk silent for a moment) is the one an earlier look found
// at the same node and place, kept as it was and marked as not answering;
// the mark goes when it answers again. Never fails. Refused on a controller
// without physical drives (or running online firmware activation) and on
// an adapter with no non-array drive below it.
class DiscoverStorageVolume : public Schema::VisitorArrayController,
                              public Schema::VisitorHostBusAdapter,
                              public Core::DeviceOperation {
public:
    DiscoverStorageVolume();
    virtual ~DiscoverStorageVolume();

    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    virtual Core::OperationReturn visit(Schema::HostBusAdapter& adapter);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;

    Core::OperationReturn discover(Core::Device& device, ConcreteSCSIDevice& channel);
};

}  // namespace Operations

#endif
