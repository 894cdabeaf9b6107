#ifndef VORN_OPERATIONS_REQUERYPHYSICALDEVICE_H
#define VORN_OPERATIONS_REQUERYPHYSICALDEVICE_H

#include <cstdint>
#include <string>

#include "capability.h"
#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorarraycontroller.h"
#include "visitorexpander.h"
#include "visitorphysicaldrive.h"
#include "visitorsep.h"
#include "visitortapedrive.h"

namespace Operations {

// Asks the array controller to query one of its devices again (drive,
// tape drive, enclosure processor, expander), or every device when run on
// the controller itself. Nothing changes in the device tree.
class RequeryPhysicalDevice : public Schema::VisitorArrayController,
                              public Schema::VisitorSEP,
                              public Schema::VisitorExpander,
                              public Schema::VisitorPhysicalDrive,
                              public Schema::VisitorTapeDrive,
                              public Core::DeviceOperation,
                              public Core::CapabilityPublisher {
public:
    RequeryPhysicalDevice();
    virtual ~RequeryPhysicalDevice();
    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    virtual Core::OperationReturn visit(Schema::SEP& sep);
    virtual Core::OperationReturn visit(Schema::Expander& expander);
    virtual Core::OperationReturn visit(Schema::PhysicalDrive& drive);
    virtual Core::OperationReturn visit(Schema::TapeDrive& tape);
    using Core::DeviceOperation::visit;
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device);
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
};

// Sends the requery for one device number (FFFFFFFFh: every device); a
// device that cannot carry a controller command answers NOT_SUPPORTED.
Core::OperationReturn requery(Core::Device& device, std::uint32_t number);

// A device number attribute's text: a whole decimal number of 32 bits;
// false for anything else (never read as 0, every device or a wrapped
// number).
bool DeviceNumberValue(const std::string& text, std::uint32_t& number);

}  // namespace Operations

#endif
