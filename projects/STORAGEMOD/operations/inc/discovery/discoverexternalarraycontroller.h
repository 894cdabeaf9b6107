#ifndef VORN_OPERATIONS_DISCOVEREXTERNALARRAYCONTROLLER_H
#define VORN_OPERATIONS_DISCOVEREXTERNALARRAYCONTROLLER_H

#include <string>

#include "deviceoperation.h"
#include "filter.h"
#include "visitorarraycontroller.h"

namespace Operations {

// The controllers of external storage enclosures behind an array
// controller (physical devices of kind 7). Each is identified with the
// controller's identify-physical-drive command and gets its vendor,
// product, firmware, port, WWID and active-port attributes, and from its
// device identification page its TBM and enclosure addresses. The first
// failed identify ends the run with that failure and no device for it.
class DiscoverExternalArrayController : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    DiscoverExternalArrayController();
    virtual ~DiscoverExternalArrayController();

    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
};

// Unavailable while the controller performs online firmware activation.
class DiscoverExternalArrayControllerFilter : public Core::Filter {
public:
    virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const;
};

} // namespace Operations

#endif
