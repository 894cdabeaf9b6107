#ifndef VORN_OPERATIONS_DISCOVEREXPANDER_H
#define VORN_OPERATIONS_DISCOVEREXPANDER_H

#include <string>

#include "deviceoperation.h"
#include "filter.h"
#include "transportmixins.h"
#include "visitorarraycontroller.h"
#include "visitorstorageenclosure.h"

namespace Operations {

// The SAS expanders behind an array controller, each under the enclosure
// whose bus parameters list it or, when it sits in no box, under the
// controller. Activated by name only.
class DiscoverExpander : public Schema::VisitorArrayController,
                         public Schema::VisitorStorageEnclosure,
                         public Core::DeviceOperation {
public:
    DiscoverExpander();
    virtual ~DiscoverExpander();

    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    virtual Core::OperationReturn visit(Schema::StorageEnclosure& enclosure);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    // Expanders of `parent`: with a list (expanderCount > 0) those whose
    // device number it holds among its first min(count, 16) entries, else
    // those whose box index is `box`.
    Core::OperationReturn discover(Core::Device& parent, ConcreteBMICDevice& bmic, ConcreteSCSIDevice& scsi,
                                   const unsigned char& box, unsigned char expanderCount,
                                   const unsigned short* expanderNumbers);
};

class DiscoverExpanderFilter : public Core::Filter {
public:
    virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const;
};

} // namespace Operations

#endif
