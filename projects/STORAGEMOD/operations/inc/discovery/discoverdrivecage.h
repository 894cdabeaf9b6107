#ifndef VORN_OPERATIONS_DISCOVERDRIVECAGE_H
#define VORN_OPERATIONS_DISCOVERDRIVECAGE_H

#include <string>

#include "deviceoperation.h"
#include "filter.h"
#include "visitorstorageenclosure.h"

namespace Operations {

// The drive cages of a storage enclosure: for each (bus, target) location
// the enclosure recorded, the controller's bus parameters (65h, parameter
// bus + 256 x target) give the cage's port, installed drives and inquiry
// texts. A location whose command fails has no cage; always succeeds.
class DiscoverDriveCage : public Schema::VisitorStorageEnclosure, public Core::DeviceOperation {
public:
    DiscoverDriveCage();
    virtual ~DiscoverDriveCage();

    virtual Core::OperationReturn visit(Schema::StorageEnclosure& enclosure);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
};

class DiscoverDriveCageFilter : public Core::Filter {
public:
    virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const;
};

} // namespace Operations

#endif
