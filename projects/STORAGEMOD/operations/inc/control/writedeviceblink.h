#ifndef VORN_OPERATIONS_WRITEDEVICEBLINK_H
#define VORN_OPERATIONS_WRITEDEVICEBLINK_H

#include <cstddef>
#include <string>

#include "bmiccommand.h"
#include "bufferlayouts.h"
#include "capability.h"
#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "drivemaps.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorarray.h"
#include "visitorarraycontroller.h"
#include "visitordrivecage.h"
#include "visitorlogicaldrive.h"
#include "visitorphysicaldrive.h"
#include "visitorstorageenclosure.h"
#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace ArrayController {
VORN_NAME(OPERATION_WRITE_DEVICE_BLINK);
VORN_NAME(ATTR_NAME_BLINK_INTERVAL);
VORN_NAME(ATTR_NAME_CONCATENATE);
VORN_NAME(ATTR_VALUE_CONCATENATE_TRUE);
VORN_NAME(ATTR_VALUE_CONCATENATE_FALSE);
}  // namespace ArrayController
}  // namespace StorageMod
}  // namespace Interface

namespace Operations {

// The controller's maintenance page: duration, elapsed time and one byte
// per physical unit (bit 0: identify LED on).
namespace MaintenancePage {
const std::size_t DURATION = offsetof(_MAINTENANCE_OPERATION, dwDuration);
const std::size_t ELAPSED = offsetof(_MAINTENANCE_OPERATION, dwElapsed);
const std::size_t FLAGS = offsetof(_MAINTENANCE_OPERATION, pbMaintenanceFlags);
const std::size_t FLAGS_SIZE = sizeof(_MAINTENANCE_OPERATION::pbMaintenanceFlags);
const std::size_t EXTENDED_OFFSET = offsetof(_MAINTENANCE_OPERATION, wOffsetToExtendedMaintenanceFlags);
const std::size_t FIXED_END = offsetof(_MAINTENANCE_OPERATION, reserved);
const unsigned int FIXED_UNITS = 128;

// Where the unit map of n units lies in a page of `length` bytes: byte 8
// for at most 128 units, else the extended map, which must lie inside the
// page past its fixed part. False when it does not.
bool UnitMapAt(const unsigned char* page, std::size_t length, unsigned int n, std::size_t& at);
}  // namespace MaintenancePage

// Turns the identify LEDs of the drives of a controller, array, logical
// drive, drive cage, storage enclosure or single drive on for a time, or
// off, through the controller's maintenance page.
class WriteDeviceBlink : public Schema::VisitorArrayController,
                         public Schema::VisitorArray,
                         public Schema::VisitorDriveCage,
                         public Schema::VisitorLogicalDrive,
                         public Schema::VisitorPhysicalDrive,
                         public Schema::VisitorStorageEnclosure,
                         public Core::DeviceOperation,
                         public Core::CapabilityPublisher {
public:
    WriteDeviceBlink();
    virtual ~WriteDeviceBlink();
    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    virtual Core::OperationReturn visit(Schema::Array& array);
    virtual Core::OperationReturn visit(Schema::DriveCage& cage);
    virtual Core::OperationReturn visit(Schema::LogicalDrive& logicalDrive);
    virtual Core::OperationReturn visit(Schema::PhysicalDrive& drive);
    virtual Core::OperationReturn visit(Schema::StorageEnclosure& enclosure);
    using Core::DeviceOperation::visit;
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device);
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    // Reads the page, sets or clears the selected drives' identify flags
    // and the duration, and writes the page back.
    Core::OperationReturn blinkDevices(BMICDevice& bmic, const DriveMap& selection);
    // The selection without the drives on HBA-mode ports of a mixed-mode
    // controller.
    void FilterDriveMapForMixedMode(Common::shared_ptr<Core::Device> device, const DriveMap& input, DriveMap& output);
};

}  // namespace Operations

#endif
