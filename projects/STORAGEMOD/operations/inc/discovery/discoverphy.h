#ifndef VORN_OPERATIONS_DISCOVERPHY_H
#define VORN_OPERATIONS_DISCOVERPHY_H

#include <string>

#include "bmiccommand.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorexpander.h"
#include "visitorphysicaldrive.h"
#include "visitorsep.h"
#include "visitortapedrive.h"

namespace Core {
class Device;
}

namespace Operations {

// The phys of an expander, drive, tape drive or enclosure processor behind
// an array controller, from the per-phy tables of the device's identify
// data: attachment, link rates (PCIe readings for NVMe devices), attached
// device kind and index. A failed identify is the result and creates no
// phy; a count beyond the tables' 256 entries reads 256 phys.
class DiscoverPhy : public Schema::VisitorExpander,
                    public Schema::VisitorPhysicalDrive,
                    public Schema::VisitorSEP,
                    public Schema::VisitorTapeDrive,
                    public Core::DeviceOperation {
public:
    DiscoverPhy();
    virtual ~DiscoverPhy();
    virtual Core::OperationReturn visit(Schema::Expander& expander);
    virtual Core::OperationReturn visit(Schema::PhysicalDrive& drive);
    virtual Core::OperationReturn visit(Schema::SEP& sep);
    virtual Core::OperationReturn visit(Schema::TapeDrive& tape);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    Core::OperationReturn discover(Core::Device& device, BMICDevice& channel, unsigned short const& number);

    enum { TABLE_ENTRIES = 256 };
};

}  // namespace Operations

#endif
