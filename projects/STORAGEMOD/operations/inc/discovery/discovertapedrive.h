#ifndef VORN_OPERATIONS_DISCOVERTAPEDRIVE_H
#define VORN_OPERATIONS_DISCOVERTAPEDRIVE_H

#include <string>

#include "bmiccommand.h"
#include "copyptr.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorarraycontroller.h"
#include "visitordrivecage.h"

struct _PHYSICAL_DRIVE_STATUS;

namespace Core {
class Device;
}

namespace Operations {

// The tape drives (sequential, write-once and optical devices the system
// lists as tapes) behind an array controller and its drive cages: a device
// whose bus bit belongs to a box goes under that box's drive cage, any other
// under the controller. Each is described by its port, box, bay, paths,
// world wide id, inquiry strings, serial number and one-button disaster
// recovery mode. Only a failed identify-controller command is recorded.
class DiscoverTapeDrive : public Schema::VisitorArrayController,
                          public Schema::VisitorDriveCage,
                          public Core::DeviceOperation {
public:
    DiscoverTapeDrive();
    virtual ~DiscoverTapeDrive();

    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    virtual Core::OperationReturn visit(Schema::DriveCage& cage);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    Core::OperationReturn discover(Core::Device& parent, BMICDevice& bmic);

    // The port text of a drive from its identify data: the active path's
    // long connector name when long names are on, else (or when that is
    // empty or two blanks) the short port name; "??" reads as unknown.
    static std::string portOf(const unsigned char* status, unsigned long long size, bool longNames);
};

}  // namespace Operations

#endif
