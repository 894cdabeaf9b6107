/*
 * Links a storage volume to the drives that stand behind it, and a remote volume to its external
 * array controller. Each visit finds the storage system of the device and passes buildAssociation
 * a predicate, a candidate type and that system; the predicate then decides pair by pair. For
 * storage volumes the type and mode of the system choose which kinds of drive are tried, with
 * remote volumes as the last resort. A visit that finds no storage system ends without making a
 * link.
 */
#include "storageassociations.h"

#include "arraycontrollernames.h"
#include "commonstring.h"
#include "discoveryhelpers.h"
#include "externalarraycontrollernames.h"
#include "logicaldrivenames.h"
#include "nonveldraphysicaldrivenames.h"
#include "physicaldrivenames.h"
#include "remotevolumenames.h"
#include "storagefinders.h"
#include "storagevolumenames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

typedef Core::DeviceAssociationOperation::AssociationPredicate Predicate;
typedef Common::shared_ptr<Core::Device> DevicePtr;
namespace SV = Interface::StorageMod::StorageVolume;
namespace PD = Interface::StorageMod::PhysicalDrive;

// An absent attribute and an empty one look the same to the caller, so code that must tell them
// apart has to call hasAttribute itself.
std::string valueOr(const Core::Device& device, const char* name)
{
    return device.hasAttribute(name) ? device.getValueFor(name) : std::string();
}

// One predicate serves every candidate type that the storage volume visit asks for. It reads the
// candidate's own type to choose the test: logical drives and remote volumes are compared by
// unique identifier, physical drives go through driveMatches, and other types never match.
class StorageVolumeLogicalDrivePredicate : public Predicate {
public:
    StorageVolumeLogicalDrivePredicate() : Predicate(SV::ASSOCIATION_STORAGE_VOLUME_DEVICE, KIND_BOTH) {}
    bool operator()(DevicePtr volume, DevicePtr candidate) const override
    {
        if (!volume || !candidate)
            return false;
        const std::string unique = valueOr(*volume, SV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
        const std::string type = valueOr(*candidate, Interface::VORNMod::Device::ATTR_NAME_TYPE);
        if (type == Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE ||
            type == Interface::StorageMod::RemoteVolume::ATTR_VALUE_TYPE_REMOTE_VOLUME)
            return candidate->hasAttributeAndIs(Interface::StorageMod::LogicalDrive::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER,
                                                unique);
        if (type == PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE ||
            type == Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE)
            return driveMatches(*volume, *candidate, unique);
        return false;
    }

private:
    // Tries model plus serial number first and the WWID second, then lets the LUN check overrule
    // either result. The order matters, because the LUN check can only withdraw a match that has
    // already been found.
    static bool driveMatches(const Core::Device& volume, const Core::Device& drive, const std::string& unique)
    {
        const std::string model = valueOr(volume, SV::ATTR_NAME_VOLUME_MODEL);
        const std::string serial = valueOr(volume, SV::ATTR_NAME_VOLUME_SERIAL_NUMBER);
        bool answer = false;
        // The volume's model need only occur somewhere within the drive's trimmed model, so "AB12"
        // matches "XY AB12", while the serial number must be equal in full. Empty volume values
        // are ruled out first, since an empty model would be found in any text.
        if (!model.empty() && !serial.empty() && drive.hasAttribute(PD::ATTR_NAME_DRIVE_MODEL) &&
            Common::Trim(drive.getValueFor(PD::ATTR_NAME_DRIVE_MODEL)).find(model) != std::string::npos) {
            answer = drive.hasAttribute(PD::ATTR_NAME_SERIAL_NUMBER) &&
                     Common::Trim(drive.getValueFor(PD::ATTR_NAME_SERIAL_NUMBER)) == serial;
            // The VPD80 serial number is a second chance for a drive whose model fitted but whose
            // plain serial number was absent or different.
            if (!answer)
                answer = drive.hasAttribute(PD::ATTR_NAME_VPD80_SERIAL_NUMBER) &&
                         Common::Trim(drive.getValueFor(PD::ATTR_NAME_VPD80_SERIAL_NUMBER)) == serial;
        }
        // An empty identifier is skipped here, so it can't pair a volume with a drive whose WWID
        // is empty too.
        if (!answer && !unique.empty())
            answer = drive.hasAttributeAndIs(PD::ATTR_NAME_WWID, unique);
        // For a multi-actuator drive, matching identity isn't enough: the LUN must agree as well.
        // If either side lacks its LUN attribute, the earlier answer stands.
        if (drive.hasAttributeAndIsTrue(PD::ATTR_NAME_IS_MULTI_ACTUATOR_DRIVE) && drive.hasAttribute(PD::ATTR_NAME_LUN_NUMBER) &&
            volume.hasAttribute(SV::ATTR_NAME_VOLUME_LUN_ID) &&
            drive.getValueFor(PD::ATTR_NAME_LUN_NUMBER) != volume.getValueFor(SV::ATTR_NAME_VOLUME_LUN_ID))
            answer = false;
        return answer;
    }
};

class RemoteVolumeExternalControllerPredicate : public Predicate {
public:
    RemoteVolumeExternalControllerPredicate()
        : Predicate(Interface::StorageMod::RemoteVolume::ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER, KIND_BOTH)
    {
    }
    bool operator()(DevicePtr remote, DevicePtr candidate) const override
    {
        if (!remote || !candidate)
            return false;
        const std::string box = valueOr(*remote, Interface::StorageMod::RemoteVolume::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX);
        return candidate->hasAttributeAndIs(
            Interface::StorageMod::ExternalArrayController::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX, box);
    }
};

} // namespace

AssociationStorageVolumeDevice::AssociationStorageVolumeDevice() : Core::DeviceAssociationOperation("") {}
AssociationStorageVolumeDevice::~AssociationStorageVolumeDevice() {}
std::string AssociationStorageVolumeDevice::nameImpl() const
{
    return SV::OPERATION_ASSOCIATION_STORAGE_VOLUME_DEVICE;
}
Common::shared_ptr<Core::Filter> AssociationStorageVolumeDevice::pFilterImpl() const
{
    return Core::DeviceAssociationOperation::pFilterImpl();
}
Core::OperationReturn AssociationStorageVolumeDevice::visit(Core::Device& device)
{
    // This has to stay a named local: it then lives until visit returns and spans both the system
    // lookup and the association calls. An unnamed temporary would end on this line.
    const SharedReadScope passReads(Discovery::runningPass());
    namespace AC = Interface::StorageMod::ArrayController;
    DevicePtr volume = device.getDevicePtr();
    DevicePtr system = storageSystemFinder(volume);
    if (!volume || !system)
        return Core::OperationReturn();
    StorageVolumeLogicalDrivePredicate predicate;
    // Behind a system that is not an array controller, only non-Veldra physical drives are tried,
    // and none of the mode logic below applies.
    if (!system->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
        buildAssociation(volume, &predicate,
                         Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE, system);
        return Core::OperationReturn();
    }
    // The HBA flag counts only when the controller has no mode attribute. Where a mode is present
    // it replaces the flag in both directions, so a set flag with some other mode still ends with
    // hba false.
    bool hba = system->hasAttributeAndIs(AC::ATTR_NAME_HBA_MODE_ENABLED, AC::ATTR_VALUE_HBA_MODE_ENABLED_TRUE);
    bool mixed = false;
    if (system->hasAttribute(AC::ATTR_NAME_CONTROLLER_MODE)) {
        hba = system->hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_HBA);
        mixed = system->hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_MIXED);
    }
    unsigned int count = 0;
    // HBA mode tries physical drives only, mixed mode tries physical and then logical drives, and
    // any other mode tries logical drives only.
    if (hba || mixed)
        count = buildAssociation(volume, &predicate, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, system);
    if (mixed || !hba)
        count = buildAssociation(volume, &predicate, Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE,
                                 system);
    // When logical drives were tried, their count alone decides whether remote volumes are tried.
    if (count == 0)
        buildAssociation(volume, &predicate, Interface::StorageMod::RemoteVolume::ATTR_VALUE_TYPE_REMOTE_VOLUME, system);
    return Core::OperationReturn();
}

AssociationRemoteVolumeExternalController::AssociationRemoteVolumeExternalController()
    : Core::DeviceAssociationOperation("")
{
}
AssociationRemoteVolumeExternalController::~AssociationRemoteVolumeExternalController() {}
std::string AssociationRemoteVolumeExternalController::nameImpl() const
{
    return Interface::StorageMod::RemoteVolume::OPERATION_ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER;
}
Common::shared_ptr<Core::Filter> AssociationRemoteVolumeExternalController::pFilterImpl() const
{
    return Core::DeviceAssociationOperation::pFilterImpl();
}
Core::OperationReturn AssociationRemoteVolumeExternalController::visit(Core::Device& device)
{
    const SharedReadScope passReads(Discovery::runningPass());
    DevicePtr remote = device.getDevicePtr();
    DevicePtr system = storageSystemFinder(remote);
    if (!remote || !system)
        return Core::OperationReturn();
    // Pairs are decided by equal remote enclosure box indexes, compared as attribute text.
    RemoteVolumeExternalControllerPredicate predicate;
    buildAssociation(remote, &predicate,
                     Interface::StorageMod::ExternalArrayController::ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER, system);
    return Core::OperationReturn();
}

} // namespace Operations
