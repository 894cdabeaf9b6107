// Storage volumes linked to what backs them, by controller mode, and remote
// volumes to their external controller; array controllers to their
// unassigned drives.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "arraycontrollernames.h"
#include "deviceassociation.h"
#include "externalarraycontrollernames.h"
#include "hostbusadapternames.h"
#include "logicaldrivenames.h"
#include "nonveldraphysicaldrivenames.h"
#include "physicaldrivenames.h"
#include "remotevolumenames.h"
#include "storageassociations.h"
#include "storagevolumenames.h"
#include "testdevice.h"

namespace {

using TestSupport::TestDevice;
typedef Common::shared_ptr<Core::Device> DevicePtr;
namespace AC = Interface::StorageMod::ArrayController;
namespace SV = Interface::StorageMod::StorageVolume;
namespace PD = Interface::StorageMod::PhysicalDrive;
namespace LD = Interface::StorageMod::LogicalDrive;
namespace RV = Interface::StorageMod::RemoteVolume;
namespace EAC = Interface::StorageMod::ExternalArrayController;

// A root with one storage system below it; devices are added below the
// system and returned as they sit in the tree.
class Tree {
public:
    // The root is built in the initializer list because add, called in the body, needs it as the
    // parent.
    explicit Tree(const std::string& systemType) : root(new TestDevice("ATTR_VALUE_TYPE_MOD_ROOT", "0"))
    {
        system = add(root, systemType, "sys", {});
    }
    // Attributes are published before the parent receives the device, so the node in the tree has
    // them even if it is not the same object. The node is then looked up by type and id; that pair
    // must be unique below one parent, as the first match is returned. Null means that the parent
    // did not take the device.
    DevicePtr add(DevicePtr parent, const std::string& type, const std::string& id,
                  std::vector<std::pair<std::string, std::string>> attributes)
    {
        DevicePtr device(new TestDevice(type, id));
        for (const auto& attribute : attributes)
            Core::AttributePublisher::Publish(*device, attribute.first, attribute.second);
        parent->receive(device);
        for (Core::Device::ChildIterator it = parent->beginChild(); it != parent->endChild(); ++it) {
            TestDevice* child = dynamic_cast<TestDevice*>(it->get());
            if (child && child->id() == id && child->type() == type)
                return *it;
        }
        return DevicePtr();
    }
    // The tests hang drives and volumes side by side below `system`, so candidates for a volume
    // are its siblings.
    DevicePtr root, system;
};

// The ids of the devices an association of `device` lists.
std::set<std::string> linked(DevicePtr device, const std::string& name)
{
    std::set<std::string> ids;
    for (Core::Device::AssociationIterator it = device->beginAssociation(); it != device->endAssociation(); ++it) {
        if ((*it)->name() != name)
            continue;
        for (auto d = (*it)->beginDevice(); d != (*it)->endDevice(); ++d) {
            TestDevice* test = dynamic_cast<TestDevice*>(d->get());
            // A device that is not a TestDevice shows up as "?", which makes a comparison fail
            // visibly instead of dropping the entry.
            ids.insert(test ? test->id() : "?");
        }
    }
    return ids;
}

// Each call uses a new operation, so a repeated call can recognise an existing link only from the
// devices, not from remembered state. Success is expected even when nothing matches, as in the
// unlinked rows of DriveRules.
void associate(DevicePtr volume)
{
    Operations::AssociationStorageVolumeDevice operation;
    EXPECT_TRUE(static_cast<bool>(operation.visit(*volume)));
}

// The volume matches both the logical drive and the physical drive in each row, so the
// controller's attributes alone decide which of them is linked. Without a mode or flag the logical
// drive is chosen, and mixed mode takes both.
TEST(StorageVolumeAssociation, ControllerModeChoosesTheCandidates)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> controller;
        std::set<std::string> expected;
    } cases[] = {
        {"RAID (no mode)", {}, {"ld"}},
        {"HBA flag", {{AC::ATTR_NAME_HBA_MODE_ENABLED, AC::ATTR_VALUE_HBA_MODE_ENABLED_TRUE}}, {"pd"}},
        {"HBA mode", {{AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_HBA}}, {"pd"}},
        // The mode wins over the flag.
        {"RAID mode with HBA flag",
         {{AC::ATTR_NAME_HBA_MODE_ENABLED, AC::ATTR_VALUE_HBA_MODE_ENABLED_TRUE},
          {AC::ATTR_NAME_CONTROLLER_MODE, "ATTR_VALUE_CONTROLLER_MODE_RAID"}},
         {"ld"}},
        {"mixed", {{AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_MIXED}}, {"pd", "ld"}},
    };
    for (const Case& c : cases) {
        Tree tree(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
        for (const auto& attribute : c.controller)
            Core::AttributePublisher::Publish(*tree.system, attribute.first, attribute.second);
        // Matches the volume through the equal unique identifier.
        DevicePtr ld = tree.add(tree.system, LD::ATTR_VALUE_TYPE_LOGICAL_DRIVE, "ld",
                                {{LD::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "600508B1AAAA"}});
        // Matches through model and serial number. The volume's "SIM SSD" is contained in the
        // drive's longer model text, and " S1 " equals "S1" only once the blanks are trimmed.
        DevicePtr pd = tree.add(tree.system, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "pd",
                                {{PD::ATTR_NAME_DRIVE_MODEL, "  ATA SIM SSD 480GB  "}, {PD::ATTR_NAME_SERIAL_NUMBER, " S1 "}});
        DevicePtr volume = tree.add(tree.system, SV::ATTR_VALUE_TYPE_STORAGE_VOLUME, "vol",
                                    {{SV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "600508B1AAAA"},
                                     {SV::ATTR_NAME_VOLUME_MODEL, "SIM SSD"},
                                     {SV::ATTR_NAME_VOLUME_SERIAL_NUMBER, "S1"}});
        associate(volume);
        EXPECT_EQ(c.expected, linked(volume, SV::ASSOCIATION_STORAGE_VOLUME_DEVICE)) << c.what;
        // Both ways.
        for (const std::string& id : c.expected)
            EXPECT_EQ(std::set<std::string>{"vol"}, linked(id == "ld" ? ld : pd, SV::ASSOCIATION_STORAGE_VOLUME_DEVICE))
                << c.what;
        // A second run adds no duplicate.
        associate(volume);
        // Sums the sizes over all associations of the volume, because linked returns a set and
        // would hide a repeated entry. In mixed mode the sum has to stay at 2 after the second
        // run; a blind append would give 4.
        unsigned int entries = 0;
        for (auto it = volume->beginAssociation(); it != volume->endAssociation(); ++it)
            entries += (*it)->size();
        EXPECT_EQ(c.expected.size(), entries) << c.what;
    }
}

// There are two ways to match a drive: the volume's model is part of the drive's model and one of
// the drive's two serial numbers agrees, or the unique identifier equals the WWID. For a
// multi-actuator unit, model and serial are not enough, and the LUN has to agree too.
TEST(StorageVolumeAssociation, DriveRules)
{
    struct Case {
        const char* what;
        // The volume and the drive carry just the attributes a row needs, so the WWID row shows
        // that a match needs no model or serial number.
        std::vector<std::pair<std::string, std::string>> volume, drive;
        bool linked;
    } cases[] = {
        {"serial differs, VPD 80h serial matches",
         {{SV::ATTR_NAME_VOLUME_MODEL, "SAS 600"}, {SV::ATTR_NAME_VOLUME_SERIAL_NUMBER, "S2"}},
         {{PD::ATTR_NAME_DRIVE_MODEL, "SIM SAS 600GB"}, {PD::ATTR_NAME_SERIAL_NUMBER, "X"},
          {PD::ATTR_NAME_VPD80_SERIAL_NUMBER, " S2"}},
         true},
        {"model not contained",
         {{SV::ATTR_NAME_VOLUME_MODEL, "SAS 900"}, {SV::ATTR_NAME_VOLUME_SERIAL_NUMBER, "S2"}},
         {{PD::ATTR_NAME_DRIVE_MODEL, "SIM SAS 600GB"}, {PD::ATTR_NAME_SERIAL_NUMBER, "S2"}},
         false},
        {"unique id equals the WWID",
         {{SV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "5000C500"}},
         {{PD::ATTR_NAME_WWID, "5000C500"}},
         true},
        {"multi-actuator unit of another LUN",
         {{SV::ATTR_NAME_VOLUME_MODEL, "MA"}, {SV::ATTR_NAME_VOLUME_SERIAL_NUMBER, "S"}, {SV::ATTR_NAME_VOLUME_LUN_ID, "1"}},
         {{PD::ATTR_NAME_DRIVE_MODEL, "MA"}, {PD::ATTR_NAME_SERIAL_NUMBER, "S"},
          {PD::ATTR_NAME_IS_MULTI_ACTUATOR_DRIVE, "ATTR_VALUE_IS_MULTI_ACTUATOR_DRIVE_TRUE"}, {PD::ATTR_NAME_LUN_NUMBER, "0"}},
         false},
        {"multi-actuator unit of the volume's LUN",
         {{SV::ATTR_NAME_VOLUME_MODEL, "MA"}, {SV::ATTR_NAME_VOLUME_SERIAL_NUMBER, "S"}, {SV::ATTR_NAME_VOLUME_LUN_ID, "1"}},
         {{PD::ATTR_NAME_DRIVE_MODEL, "MA"}, {PD::ATTR_NAME_SERIAL_NUMBER, "S"},
          {PD::ATTR_NAME_IS_MULTI_ACTUATOR_DRIVE, "ATTR_VALUE_IS_MULTI_ACTUATOR_DRIVE_TRUE"}, {PD::ATTR_NAME_LUN_NUMBER, "1"}},
         true},
    };
    for (const Case& c : cases) {
        Tree tree(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
        // HBA mode makes physical drives the candidates; in the default mode these rows would
        // never reach the drive rules.
        Core::AttributePublisher::Publish(*tree.system, AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_HBA);
        tree.add(tree.system, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "pd", c.drive);
        DevicePtr volume = tree.add(tree.system, SV::ATTR_VALUE_TYPE_STORAGE_VOLUME, "vol", c.volume);
        associate(volume);
        // Compares whether "pd" is in the set with the row's flag, so one check covers linked and
        // unlinked rows.
        EXPECT_EQ(c.linked, linked(volume, SV::ASSOCIATION_STORAGE_VOLUME_DEVICE).count("pd") == 1) << c.what;
    }
}

TEST(StorageVolumeAssociation, RaidVolumeWithoutLogicalDriveLinksTheRemoteVolume)
{
    // No mode is published, so the logical drive is considered first. Its identifier "OTHER" does
    // not match "U1", which leaves the remote volume with the equal identifier to be linked.
    Tree tree(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    tree.add(tree.system, LD::ATTR_VALUE_TYPE_LOGICAL_DRIVE, "ld", {{LD::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "OTHER"}});
    tree.add(tree.system, RV::ATTR_VALUE_TYPE_REMOTE_VOLUME, "rv", {{RV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "U1"}});
    DevicePtr volume =
        tree.add(tree.system, SV::ATTR_VALUE_TYPE_STORAGE_VOLUME, "vol", {{SV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "U1"}});
    associate(volume);
    EXPECT_EQ(std::set<std::string>{"rv"}, linked(volume, SV::ASSOCIATION_STORAGE_VOLUME_DEVICE));
}

// The logical drive carries the same identifier as the volume and would match by value. It has to
// stay unlinked because, below a host bus adapter, only the non-array drive counts.
TEST(StorageVolumeAssociation, VolumeBelowAnAdapterOnlyConsidersNonArrayDrives)
{
    Tree tree(Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
    // Linked through its WWID, which equals the volume's unique identifier.
    DevicePtr nvme = tree.add(tree.system, Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE,
                              "nvme", {{PD::ATTR_NAME_WWID, "EUI64"}});
    tree.add(tree.system, LD::ATTR_VALUE_TYPE_LOGICAL_DRIVE, "ld", {{LD::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "EUI64"}});
    DevicePtr volume =
        tree.add(tree.system, SV::ATTR_VALUE_TYPE_STORAGE_VOLUME, "vol", {{SV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "EUI64"}});
    associate(volume);
    EXPECT_EQ(std::set<std::string>{"nvme"}, linked(volume, SV::ASSOCIATION_STORAGE_VOLUME_DEVICE));
    EXPECT_EQ(std::set<std::string>{"vol"}, linked(nvme, SV::ASSOCIATION_STORAGE_VOLUME_DEVICE));
}

// The box index decides: "2" matches eac2 and not eac3. The controller without an index must not
// count as a match either. The link is then expected from both ends, each read under its own
// namespace's association name.
TEST(RemoteVolumeAssociation, LinksTheExternalControllerOfTheSameBox)
{
    Tree tree(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    DevicePtr eac = tree.add(tree.system, EAC::ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER, "eac2",
                             {{EAC::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX, "2"}});
    tree.add(tree.system, EAC::ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER, "eac3", {{EAC::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX, "3"}});
    tree.add(tree.system, EAC::ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER, "eacNone", {});
    DevicePtr remote =
        tree.add(tree.system, RV::ATTR_VALUE_TYPE_REMOTE_VOLUME, "rv", {{RV::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX, "2"}});
    Operations::AssociationRemoteVolumeExternalController operation;
    EXPECT_TRUE(static_cast<bool>(operation.visit(*remote)));
    EXPECT_EQ(std::set<std::string>{"eac2"}, linked(remote, RV::ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER));
    EXPECT_EQ(std::set<std::string>{"rv"}, linked(eac, EAC::ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER));
}

// The visit goes to the controller, not to the drives. A drive that has no drive type is not taken
// for an unassigned one, so only "free" is listed. Unlike the volume links, this one goes one way,
// and the drive itself gets no entry.
TEST(ArrayControllerAssociation, ListsOnlyUnassignedDrivesWithoutLinkBack)
{
    Tree tree(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    DevicePtr free = tree.add(tree.system, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "free",
                              {{PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_UNASSIGNED}});
    tree.add(tree.system, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "data", {{PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_DATA}});
    tree.add(tree.system, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "none", {});
    Operations::AssociationArrayControllerPhysicalDrive operation;
    EXPECT_TRUE(static_cast<bool>(operation.visit(*tree.system)));
    EXPECT_EQ(std::set<std::string>{"free"}, linked(tree.system, AC::ASSOCIATION_UNASSIGNED_PHYSICAL_DRIVE));
    EXPECT_TRUE(linked(free, AC::ASSOCIATION_UNASSIGNED_PHYSICAL_DRIVE).empty());
}

} // namespace
