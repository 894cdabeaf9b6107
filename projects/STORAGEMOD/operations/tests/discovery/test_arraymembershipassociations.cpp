// Arrays linked with their data, spare and transient drives both ways, and
// parity groups with their members one way.
#include <gtest/gtest.h>

#include <set>

#include "array.h"
#include "arraycontroller.h"
#include "arraynames.h"
#include "deviceassociation.h"
#include "discoverytestmachine.h"
#include "modroot.h"
#include "paritygroup.h"
#include "paritygroupnames.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "storageassociations.h"

namespace {

namespace AR = Interface::StorageMod::Array;
// Checks which drives are associated with an array or a parity group after the association
// operations have visited it. The fixture puts the simulated controller's device under a root, and
// each test then hangs arrays, groups and drives below it through child(). The operation is run on
// the array or group, and linked() turns the associations of one name into a set of strings for
// comparison. The devices must be in the tree before the visit, since the operation is given
// nothing but the array or group.
typedef Common::shared_ptr<Core::Device> DevicePtr;

// The inherited device is replaced in SetUp by the root's own child, so tests add children to the
// controller that is part of the tree.
class ArrayMembership : public RackServerController {
protected:
    void SetUp() override
    {
        RackServerController::SetUp();
        root.receive(device);
        device = *root.beginChild();
    }
    // Hands fresh to parent and returns the child that compares equal to it by value, not by
    // pointer. Tests go on with this returned device, the one the tree lists. An empty pointer
    // comes back if no child matches.
    DevicePtr child(DevicePtr parent, DevicePtr fresh)
    {
        parent->receive(fresh);
        for (Core::Device::ChildIterator it = parent->beginChild(); it != parent->endChild(); ++it)
            if (**it == *fresh)
                return *it;
        return DevicePtr();
    }
    // Drives appear by number and any other device as "array", so one helper reads a link from
    // either end. The set hides repeated entries, which is why duplicates need a separate count.
    static std::set<std::string> linked(DevicePtr device, const std::string& name)
    {
        std::set<std::string> found;
        for (Core::Device::AssociationIterator it = device->beginAssociation(); it != device->endAssociation(); ++it)
            if ((*it)->name() == name)
                for (auto d = (*it)->beginDevice(); d != (*it)->endDevice(); ++d) {
                    Schema::PhysicalDrive* drive = dynamic_cast<Schema::PhysicalDrive*>(d->get());
                    found.insert(drive ? std::to_string(drive->physicalDriveNumber()) : "array");
                }
        return found;
    }
    Schema::ModRoot root;
};

TEST_F(ArrayMembership, ArrayAndDrivesListEachOtherByRole)
{
    Schema::ArrayController& controller = dynamic_cast<Schema::ArrayController&>(*device);
    PhysicalDriveMap data(controller), spare(controller), transient(controller), none(controller);
    data.set(5);
    // Drive 6 is both data and spare, so it must end up with two separate links to the array.
    data.set(6);
    spare.set(6);
    transient.set(7);
    DevicePtr array = child(device, DevicePtr(new Schema::Array(0, LogicalDriveMap(controller), data, transient, spare,
                                                                none, none, Common::list<Schema::Array::LogicalDriveDetails>(),
                                                                Schema::Array::SPARE_TYPE_DEDICATED, false)));
    std::map<unsigned int, DevicePtr> drives;
    for (unsigned int n : {5u, 6u, 7u, 8u, 500u})
        drives[n] = child(device, DevicePtr(new Schema::PhysicalDrive("", n, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)));
    Operations::AssociationArrayPhysicalDrive operation;
    // The second pass meets the links made by the first and must leave them as they are.
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_TRUE(static_cast<bool>(operation.visit(*array)));
    EXPECT_EQ(linked(array, AR::ASSOCIATION_DATA_DRIVE), std::set<std::string>({"5", "6"}));
    EXPECT_EQ(linked(array, AR::ASSOCIATION_SPARE_DRIVE), std::set<std::string>({"6"}));
    EXPECT_EQ(linked(array, AR::ASSOCIATION_TRANSIENT_DATA_DRIVE), std::set<std::string>({"7"}));
    EXPECT_EQ(linked(drives[6], AR::ASSOCIATION_DATA_DRIVE), std::set<std::string>({"array"}));
    EXPECT_EQ(linked(drives[6], AR::ASSOCIATION_SPARE_DRIVE), std::set<std::string>({"array"}));
    EXPECT_TRUE(linked(drives[8], AR::ASSOCIATION_DATA_DRIVE).empty());
    EXPECT_TRUE(drives[500]->beginAssociation() == drives[500]->endAssociation());  // beyond the map
    // No duplicate after the second pass.
    for (Core::Device::AssociationIterator it = array->beginAssociation(); it != array->endAssociation(); ++it)
        if ((*it)->name() == AR::ASSOCIATION_DATA_DRIVE) {
            // Counts raw entries: drives 5 and 6 give 2, while links added again by the second
            // pass would give more.
            EXPECT_EQ((*it)->size(), 2u);
        }
}

TEST_F(ArrayMembership, ParityGroupListsItsMembersWithoutLinkBack)
{
    Common::list<unsigned short> members;
    members.push_back(3);
    members.push_back(7);
    DevicePtr group = child(device, DevicePtr(new Schema::ParityGroup(0, members)));
    DevicePtr d3 = child(device, DevicePtr(new Schema::PhysicalDrive("", 3, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)));
    child(device, DevicePtr(new Schema::PhysicalDrive("", 7, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)));
    // Drive 4 is no member, so its absence from the expected set shows that membership decides,
    // not being under the same controller.
    child(device, DevicePtr(new Schema::PhysicalDrive("", 4, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)));
    Operations::AssociationParityGroupPhysicalDrive().visit(*group);
    EXPECT_EQ(linked(group, Interface::StorageMod::ParityGroup::ASSOCIATION_DATA_DRIVE), std::set<std::string>({"3", "7"}));
    EXPECT_TRUE(d3->beginAssociation() == d3->endAssociation());
}

} // namespace
