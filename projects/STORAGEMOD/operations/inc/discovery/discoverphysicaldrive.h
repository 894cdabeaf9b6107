#ifndef VORN_OPERATIONS_DISCOVERPHYSICALDRIVE_H
#define VORN_OPERATIONS_DISCOVERPHYSICALDRIVE_H

#include <string>

#include "bmiccommand.h"
#include "deviceoperation.h"
#include "drivemaps.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorarraycontroller.h"
#include "visitordrivecage.h"

namespace Core {
class Device;
}

namespace Operations {

// The drives behind an array controller and its drive cages. The
// controller's own bookkeeping (drive-present and non-disk maps, the
// logical drives' assignment, spare and active-spare maps, original
// configurations, arrays without logical drives) decides which drive
// numbers exist and what role each plays; drives of a box go under its
// drive cage, the others under the controller. A drive with several LUNs
// gets one device per LUN (number x 1000 + 500 + LUN). Disks the controller
// keeps outside its maps (listed by the system as tapes) join as drives
// unsupported for RAID.
//
// An identify-controller or logical-drive command that fails is recorded
// in the result and no drive is created; bus-parameter, special-inquiry and
// identify-drive failures only pass over the box or the drive.
class DiscoverPhysicalDrive : public Schema::VisitorArrayController,
                              public Schema::VisitorDriveCage,
                              public Core::DeviceOperation {
public:
    DiscoverPhysicalDrive();
    virtual ~DiscoverPhysicalDrive();

    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    virtual Core::OperationReturn visit(Schema::DriveCage& cage);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;

    Core::OperationReturn discover(Core::Device& parent, BMICDevice& bmic);

    // The installed-drive maps (or, with busMaps, the bus maps) of the
    // controller's boxes ORed together: boxes 0 to 15 are asked until as
    // many answering boxes as the identify data counts are found. A box
    // that does not answer makes `result` a failure (the maps are not whole).
    static PhysicalDriveMap boxScan(BMICDevice& bmic, const IdentifyControllerBuffer& identify, bool busMaps,
                                    Core::OperationReturn& result);

    // Bits of `removed` cleared in `target`, over the shorter of the two.
    static void remove(DriveMap& target, const DriveMap& removed);

    // The logical-drive scan: assignment, spare, active-spare and original
    // configuration maps of every configured logical drive. A logical drive
    // whose reads fail fails the result and hides no other: one whose
    // status is not read adds its spares to activeUnknown (which of them is
    // active is not known), one whose configuration is not read sets
    // rolesUnknown (a drive in no map may be one of its own).
    static void DiscoverDataAndSpareDrives(BMICDevice& bmic, const IdentifyControllerBuffer& identify,
                                           PhysicalDriveMap& data, PhysicalDriveMap& transientData,
                                           PhysicalDriveMap& spare, PhysicalDriveMap& activeSpare,
                                           PhysicalDriveMap& activeUnknown, bool& rolesUnknown,
                                           Core::OperationReturn& result);

    Core::OperationReturn discoverDrivesInNonDriveMap(Common::shared_ptr<Core::Device> controller,
                                                      const IdentifyControllerBuffer& identify, Core::Device& parent,
                                                      BMICDevice& bmic, const PhysicalDriveMap& installed);
};

}  // namespace Operations

#endif
