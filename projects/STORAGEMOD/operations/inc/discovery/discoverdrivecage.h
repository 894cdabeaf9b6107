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

// The port text of a reply holding eight 8-character connector names: the
// active path's name, trimmed, when long names are used and it is not
// empty; else the 2-character port text. An active path of 8 or more names
// no connector.
std::string connectorPortText(const unsigned char* reply, unsigned long long size, bool longNames,
                              unsigned int connectorNamesAt, unsigned int activePath, unsigned int portAt,
                              bool twoBlanksFallBack);

} // namespace Operations

#endif
