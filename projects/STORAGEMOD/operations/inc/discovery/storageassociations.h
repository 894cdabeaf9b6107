// Association operations of the storage tree: each links the device it is
// registered on with candidates found below its storage system, by a named
// association, and always succeeds.
#ifndef VORN_OPERATIONS_STORAGEASSOCIATIONS_H
#define VORN_OPERATIONS_STORAGEASSOCIATIONS_H

#include <map>
#include <string>

#include "deviceassociationoperation.h"

namespace Operations {

#define VORN_ASSOCIATION_OPERATION(Name)                                              \
    class Name : public Core::DeviceAssociationOperation {                           \
    public:                                                                           \
        Name();                                                                       \
        virtual ~Name();                                                              \
        virtual Core::OperationReturn visit(Core::Device& device);                    \
        using Core::DeviceAssociationOperation::visit;                                \
        virtual std::string nameImpl() const;                                         \
        virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;                 \
    }

// Array to its data, spare and transient data drives (both ways).
VORN_ASSOCIATION_OPERATION(AssociationArrayPhysicalDrive);
// Parity group to its member drives.
VORN_ASSOCIATION_OPERATION(AssociationParityGroupPhysicalDrive);
// Mirror group to its member drives.
VORN_ASSOCIATION_OPERATION(AssociationMirrorGroupPhysicalDrive);
// Array controller to its drives in no array (only while its status is OK).
VORN_ASSOCIATION_OPERATION(AssociationArrayControllerPhysicalDrive);
// Storage volume to the logical drive, drive or remote volume behind it.
VORN_ASSOCIATION_OPERATION(AssociationStorageVolumeDevice);
// Remote volume to the external controller of its box.
VORN_ASSOCIATION_OPERATION(AssociationRemoteVolumeExternalController);

// An active spare and the data drive it stands in for (both ways), as the
// controller's logical-drive status reports them.
VORN_ASSOCIATION_OPERATION(AssociationPhysicalDrivePhysicalDrive);
// The units of one multi-actuator disk with each other.
VORN_ASSOCIATION_OPERATION(AssociationMultiActuatorPhysicalDrive);

#undef VORN_ASSOCIATION_OPERATION

// Spare drive number to the number of the drive it replaces, for one
// logical drive; empty when its status cannot be read. Offsets and lengths
// from the reply are bounded by the reply.
std::map<unsigned short, unsigned short> GetActiveSpareForList(Common::shared_ptr<Core::Device> logicalDrive);

} // namespace Operations

#endif
