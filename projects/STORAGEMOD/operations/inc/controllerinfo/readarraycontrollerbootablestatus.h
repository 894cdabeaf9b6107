#ifndef VORN_OPERATIONS_READARRAYCONTROLLERBOOTABLESTATUS_H
#define VORN_OPERATIONS_READARRAYCONTROLLERBOOTABLESTATUS_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorarraycontroller.h"

namespace Operations {

// Whether the array controller is the machine's boot controller: its slot
// and PCI subsystem identity matched against the first entry of the boot
// order the legacy platform firmware keeps. Published on the controller as
// ATTR_NAME_IS_BOOT_CONTROLLER; no controller command is sent, and the read
// always succeeds.
//
// Offered only on legacy firmware whose ROM-variable interface can be
// used, for a controller in a known slot outside an external cabinet.
class ReadArrayControllerBootableStatus : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    ReadArrayControllerBootableStatus();
    virtual ~ReadArrayControllerBootableStatus();
    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    // The slot number of a slot text: blanks skipped, then decimal digits up
    // to the first non-digit. False when the text has no digits there or the
    // number is above 255 (no such slot).
    static bool slotNumber(const std::string& text, unsigned char& slot);
    // A decimal text as an unsigned 32-bit number by the common lenient
    // rule (Common::decimalValue): blanks skipped, one optional sign, digits
    // up to the first non-digit (none: 0), taken modulo 2^32 and negated
    // modulo 2^32 after a minus sign.
    static unsigned int subsystemIdentity(const std::string& text);
};

}  // namespace Operations

#endif
