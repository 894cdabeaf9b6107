/*
 * Links storage devices to the physical drives that belong to them. Membership is read from drive
 * maps for an array, from a list of drive numbers for a parity or mirror group, and from the drive
 * type attribute for unassigned drives under a controller. A visit opens a read scope, builds its
 * predicates as locals and hands pointers to them to a helper together with the visited device.
 * The predicates decide membership without changing either device, so the rules for what counts as
 * a member sit in their call operators.
 */
#include "storageassociations.h"

#include "array.h"
#include "arraycontrollernames.h"
#include "arraynames.h"
#include "discoveryhelpers.h"
#include "filtercontrollerstatusnoencryptionlockoutcheck.h"
#include "mirrorgroup.h"
#include "mirrorgroupnames.h"
#include "paritygroup.h"
#include "paritygroupnames.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "storagefinders.h"
#include "typedcast.h"

namespace Operations {

namespace {

typedef Core::DeviceAssociationOperation::AssociationPredicate Predicate;
typedef Common::shared_ptr<Core::Device> DevicePtr;

// Membership in one of an array's three drive maps.
class ArrayMapPredicate : public Predicate {
public:
    // Selects the Schema::Array getter whose map is tested, so one class serves data, spare and
    // transient drives. The getter is called anew on each test, so no map is kept between calls.
    typedef const PhysicalDriveMap& (Schema::Array::*MapOf)() const;
    ArrayMapPredicate(const std::string& name, MapOf map) : Predicate(name, KIND_BOTH), m_map(map) {}
    bool operator()(DevicePtr device, DevicePtr candidate) const override
    {
        const Schema::Array* array = Common::castByType<const Schema::Array>(device.get());
        const Schema::PhysicalDrive* drive = Common::castByType<const Schema::PhysicalDrive>(candidate.get());
        // A device that is not an array, or a candidate that is not a physical drive, counts as no
        // member rather than as an error.
        if (!array || !drive)
            return false;
        const PhysicalDriveMap& map = (array->*m_map)();
        const unsigned long long number = drive->physicalDriveNumber();
        // The size test must stay first, as it keeps isSet from being asked about a number outside
        // the map. With a map of 128 entries, drive 127 is looked up and drive 128 gives false at
        // once.
        return number < map.size() && map.isSet(number);
    }

private:
    MapOf m_map;
};

// Group must offer groupList() returning a list of unsigned short drive numbers. The type also
// acts as a guard, since a device that does not cast to Group has no members here.
template <class Group>
class GroupMemberPredicate : public Predicate {
public:
    explicit GroupMemberPredicate(const std::string& name) : Predicate(name, KIND_DEVICE_TO_CANDIDATE) {}
    bool operator()(DevicePtr device, DevicePtr candidate) const override
    {
        const Group* group = Common::castByType<const Group>(device.get());
        const Schema::PhysicalDrive* drive = Common::castByType<const Schema::PhysicalDrive>(candidate.get());
        if (!group || !drive)
            return false;
        const Common::list<unsigned short>& members = group->groupList();
        for (Common::list<unsigned short>::const_iterator it = members.begin(); it != members.end(); ++it) {
            // The list entry is widened instead of the drive number being narrowed, so a drive
            // numbered 65541 does not match entry 5. An empty list falls through to false.
            if (static_cast<unsigned int>(*it) == drive->physicalDriveNumber())
                return true;
        }
        return false;
    }
};

// The device argument is ignored and only the candidate's drive type is tested. Nothing here ties
// the drive to a particular controller, so the predicate relies on its caller for that.
class UnassignedDrivePredicate : public Predicate {
public:
    UnassignedDrivePredicate()
        : Predicate(Interface::StorageMod::ArrayController::ASSOCIATION_UNASSIGNED_PHYSICAL_DRIVE,
                    KIND_DEVICE_TO_CANDIDATE)
    {
    }
    bool operator()(DevicePtr, DevicePtr candidate) const override
    {
        namespace PD = Interface::StorageMod::PhysicalDrive;
        // The null test must come before the attribute is read; a null candidate is simply not
        // unassigned.
        return candidate && candidate->hasAttributeAndIs(PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_UNASSIGNED);
    }
};

} // namespace

// --- array --------------------------------------------------------------

AssociationArrayPhysicalDrive::AssociationArrayPhysicalDrive()
    : Core::DeviceAssociationOperation(Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE)
{
}
AssociationArrayPhysicalDrive::~AssociationArrayPhysicalDrive() {}
std::string AssociationArrayPhysicalDrive::nameImpl() const
{
    return Interface::StorageMod::Array::OPERATION_ASSOCIATION_ARRAY_PHYSICAL_DRIVE;
}
Common::shared_ptr<Core::Filter> AssociationArrayPhysicalDrive::pFilterImpl() const
{
    return Core::DeviceAssociationOperation::pFilterImpl();
}
Core::OperationReturn AssociationArrayPhysicalDrive::visit(Core::Device& device)
{
    // Declared first and therefore destroyed last, after the predicates and the list that use the
    // device during this visit.
    const SharedReadScope passReads(Discovery::runningPass());
    namespace AR = Interface::StorageMod::Array;
    DevicePtr array = device.getDevicePtr();
    ArrayMapPredicate data(AR::ASSOCIATION_DATA_DRIVE, &Schema::Array::dataDriveList);
    ArrayMapPredicate spare(AR::ASSOCIATION_SPARE_DRIVE, &Schema::Array::spareDriveList);
    ArrayMapPredicate transient(AR::ASSOCIATION_TRANSIENT_DATA_DRIVE, &Schema::Array::transientDataDriveList);
    // Holds plain pointers to the three locals above and owns none of them, so the predicates must
    // stay alive until the helper has returned.
    Common::list<Predicate*> predicates;
    predicates.push_back(&data);
    predicates.push_back(&spare);
    predicates.push_back(&transient);
    // All three maps go into one call. Each predicate tests its own map, so a drive set in both
    // the data and the spare map satisfies both.
    Discovery::associateWithinStorageSystem(*this, array, predicates);
    return Core::OperationReturn();
}

// --- parity and mirror groups -------------------------------------------

AssociationParityGroupPhysicalDrive::AssociationParityGroupPhysicalDrive()
    : Core::DeviceAssociationOperation(Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE)
{
}
AssociationParityGroupPhysicalDrive::~AssociationParityGroupPhysicalDrive() {}
std::string AssociationParityGroupPhysicalDrive::nameImpl() const
{
    return Interface::StorageMod::ParityGroup::OPERATION_ASSOCIATION_PARITY_GROUP_PHYSICAL_DRIVE;
}
Common::shared_ptr<Core::Filter> AssociationParityGroupPhysicalDrive::pFilterImpl() const
{
    return Core::DeviceAssociationOperation::pFilterImpl();
}
Core::OperationReturn AssociationParityGroupPhysicalDrive::visit(Core::Device& device)
{
    const SharedReadScope passReads(Discovery::runningPass());
    DevicePtr group = device.getDevicePtr();
    // Instantiated for ParityGroup, so a visited device of another type yields no members instead
    // of a failure.
    GroupMemberPredicate<Schema::ParityGroup> members(Interface::StorageMod::ParityGroup::ASSOCIATION_DATA_DRIVE);
    Common::list<Predicate*> predicates;
    predicates.push_back(&members);
    Discovery::associateWithinStorageSystem(*this, group, predicates);
    return Core::OperationReturn();
}

AssociationMirrorGroupPhysicalDrive::AssociationMirrorGroupPhysicalDrive()
    : Core::DeviceAssociationOperation(Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE)
{
}
AssociationMirrorGroupPhysicalDrive::~AssociationMirrorGroupPhysicalDrive() {}
std::string AssociationMirrorGroupPhysicalDrive::nameImpl() const
{
    return Interface::StorageMod::MirrorGroup::OPERATION_ASSOCIATION_MIRROR_GROUP_PHYSICAL_DRIVE;
}
Common::shared_ptr<Core::Filter> AssociationMirrorGroupPhysicalDrive::pFilterImpl() const
{
    return Core::DeviceAssociationOperation::pFilterImpl();
}
Core::OperationReturn AssociationMirrorGroupPhysicalDrive::visit(Core::Device& device)
{
    const SharedReadScope passReads(Discovery::runningPass());
    DevicePtr group = device.getDevicePtr();
    // Differs from the parity case only in the group type and the association name; the member
    // list is compared in the same way.
    GroupMemberPredicate<Schema::MirrorGroup> members(Interface::StorageMod::MirrorGroup::ASSOCIATION_DATA_DRIVE);
    Common::list<Predicate*> predicates;
    predicates.push_back(&members);
    Discovery::associateWithinStorageSystem(*this, group, predicates);
    return Core::OperationReturn();
}

// --- array controller ---------------------------------------------------

AssociationArrayControllerPhysicalDrive::AssociationArrayControllerPhysicalDrive()
    : Core::DeviceAssociationOperation(Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE)
{
}
AssociationArrayControllerPhysicalDrive::~AssociationArrayControllerPhysicalDrive() {}
std::string AssociationArrayControllerPhysicalDrive::nameImpl() const
{
    return Interface::StorageMod::ArrayController::OPERATION_ASSOCIATION_ARRAY_CONTROLLER_PHYSICAL_DRIVE;
}
// Replaces the base class filter, which the array and group operations keep, with a check on the
// controller's status. Each call makes a new filter owned by the returned pointer.
Common::shared_ptr<Core::Filter> AssociationArrayControllerPhysicalDrive::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new FilterControllerStatusNoEncryptionLockoutCheck());
}
Core::OperationReturn AssociationArrayControllerPhysicalDrive::visit(Core::Device& device)
{
    const SharedReadScope passReads(Discovery::runningPass());
    DevicePtr controller = device.getDevicePtr();
    UnassignedDrivePredicate unassigned;
    // The association is built from the storage system found above the controller, not from the
    // controller itself.
    DevicePtr root = storageSystemFinder(controller);
    // If either pointer is null nothing is associated, and the visit still returns the same
    // default result.
    if (controller && root)
        buildAssociation(controller, &unassigned, root);
    return Core::OperationReturn();
}

} // namespace Operations
