// Active spares linked with the drives they replace, from the controller's
// logical-drive status (small and extended maps), and the units of a
// multi-actuator disk linked with each other.
#include <gtest/gtest.h>

#include <set>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "deviceassociation.h"
#include "discoverytestmachine.h"
#include "logicaldrive.h"
#include "modroot.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "storageassociations.h"

namespace {

namespace PD = Interface::StorageMod::PhysicalDrive;
namespace AC = Interface::StorageMod::ArrayController;
typedef Common::shared_ptr<Core::Device> DevicePtr;

// Gathers, over each association of the given name, the device numbers of the drives it lists. A
// device without such an association gives an empty set, which is how the tests below check for
// "not linked". Being a set, the result hides a drive listed twice, so duplicates have to be
// checked through the association's size() instead.
std::set<std::string> linked(DevicePtr device, const std::string& name)
{
    std::set<std::string> ids;
    for (Core::Device::AssociationIterator it = device->beginAssociation(); it != device->endAssociation(); ++it) {
        if ((*it)->name() != name)
            continue;
        for (auto d = (*it)->beginDevice(); d != (*it)->endDevice(); ++d)
            ids.insert((*d)->getValueFor(PD::ATTR_NAME_DEVICE_NUMBER));
    }
    return ids;
}

// Call build first, since the other helpers work on the controller device it leaves in `device`.
// Then spares decides what the simulated controller reports, drive adds the disks, and
// associateAll or a direct visit makes the links. The status answer must be in place before that
// last step.
class SpareAssociation : public RackServerController {
protected:
    // The controller (with `maxPhysical` drive positions) below a root, a
    // logical drive, and drives of the given numbers and roles.
    void build(unsigned int maxPhysical)
    {
        model->Bmic().maxPhysical = static_cast<std::uint16_t>(maxPhysical);
        device = Operations::DiscoverArrayController::deviceForAdapter(cissHandle);
        // The association's filter refuses spares when this count is "0", so a tree without the
        // attribute set to a real count would not exercise the linking.
        Core::AttributePublisher::Publish(*device, AC::ATTR_NAME_LOGICAL_DRIVE_COUNT, "1");
        root.receive(device);
        // The controller is taken back from the root, so that later steps work on the node that
        // sits in the tree, whether or not receive keeps the object it was given.
        device = *root.beginChild();
        device->receive(DevicePtr(new Schema::LogicalDrive(0, "")));
    }
    // Adds a drive below the controller and returns the child found there by its number. The first
    // match wins, so numbers have to be unique within a test. A null pointer comes back if no
    // child carries the number.
    DevicePtr drive(unsigned int number, Schema::PhysicalDrive::EnDriveType type)
    {
        DevicePtr fresh(new Schema::PhysicalDrive("", number, type, 0));
        device->receive(fresh);
        for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it) {
            Schema::PhysicalDrive* pd = dynamic_cast<Schema::PhysicalDrive*>(it->get());
            if (pd && pd->physicalDriveNumber() == number)
                return *it;
        }
        return DevicePtr();
    }
    // Logical drive 0's status: spare -> replaced drive.
    void spares(unsigned int maxPhysical, std::map<unsigned int, unsigned int> active, std::size_t mapAt = 2000,
                std::size_t arrayAt = 2100)
    {
        // The lambda captures by value because it runs long after spares has returned. It looks at
        // nothing in the command but the transfer length, so each logical drive that is asked gets
        // the same status.
        model->SetBmicAnswer(0x12, [=](Sim::ArrayController&, const Sim::ScsiCommand& command) {
            // Zero filling means that a position missing from `active` reads as a clear bit, that
            // is, as a spare not in use.
            std::vector<std::uint8_t> reply(3584, 0);
            for (const auto& pair : active) {
                if (maxPhysical <= 128) {
                    // Small layout: one bit per position from byte 827 and one byte per position
                    // from 843, holding the replaced drive. For {9, 4}, bit 1 of byte 828 is set
                    // and byte 852 becomes 4. The bits of 128 positions fill bytes 827 to 842, so
                    // they end just before the table.
                    reply[827 + pair.first / 8] |= static_cast<std::uint8_t>(1u << (pair.first % 8));
                    reply[843 + pair.first] = static_cast<std::uint8_t>(pair.second);
                } else {
                    // In the extended layout the reply itself says where its two maps start, as
                    // little-endian offsets. The default 2000 is 0x07D0, stored as D0 at 1008 and
                    // 07 at 1009; 2100 is 0x0834, stored as 34 at 1012 and 08 at 1013.
                    reply[1008] = static_cast<std::uint8_t>(mapAt);
                    reply[1009] = static_cast<std::uint8_t>(mapAt >> 8);
                    reply[1012] = static_cast<std::uint8_t>(arrayAt);
                    reply[1013] = static_cast<std::uint8_t>(arrayAt >> 8);
                    // The bounds checks let a test choose offsets that run off the reply without
                    // this helper writing outside its own buffer.
                    if (mapAt + pair.first / 8 < reply.size())
                        reply[mapAt + pair.first / 8] |= static_cast<std::uint8_t>(1u << (pair.first % 8));
                    if (arrayAt + 2 * pair.first + 1 < reply.size()) {
                        // Entries are two bytes wide, low byte first. With the defaults, {150,
                        // 140} sets bit 6 of byte 2018 and puts 140 at byte 2400, which is 2100 +
                        // 2 * 150.
                        reply[arrayAt + 2 * pair.first] = static_cast<std::uint8_t>(pair.second);
                        reply[arrayAt + 2 * pair.first + 1] = static_cast<std::uint8_t>(pair.second >> 8);
                    }
                }
            }
            Sim::ScsiReply out;
            out.Answer(reply, command.dataInLength);
            return out;
        });
    }
    void associateAll()
    {
        // One operation object serves the whole pass, as in a real run over a controller. The
        // logical drives among the children are skipped by the cast, and the filter is asked
        // before each visit because visit by itself does not show what the filter would refuse.
        Operations::AssociationPhysicalDrivePhysicalDrive operation;
        for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it)
            if (dynamic_cast<Schema::PhysicalDrive*>(it->get()) && operation.pFilter()->apply(*it).allowed)
                operation.visit(**it);
    }
    // A member, so that the tree outlives build and stays valid for the whole test.
    Schema::ModRoot root;
};

// The filter refuses data drives, so the entry on drive 4 has to come from the visit to spare 9,
// which writes both ends of the link. Spare 10 and drive 5 show that neither the spare role nor
// the data role is enough without a set bit.
TEST_F(SpareAssociation, ActiveSpareAndTheDriveItReplaceListEachOther)
{
    build(128);
    spares(128, {{9, 4}});
    DevicePtr spare = drive(9, Schema::PhysicalDrive::DRIVE_TYPE_SPARE);
    DevicePtr idle = drive(10, Schema::PhysicalDrive::DRIVE_TYPE_SPARE);
    DevicePtr replaced = drive(4, Schema::PhysicalDrive::DRIVE_TYPE_DATA);
    DevicePtr other = drive(5, Schema::PhysicalDrive::DRIVE_TYPE_DATA);
    associateAll();
    EXPECT_EQ(linked(spare, PD::ASSOCIATION_ACTIVE_SPARE), std::set<std::string>({"4"}));
    EXPECT_EQ(linked(replaced, PD::ASSOCIATION_ACTIVE_SPARE), std::set<std::string>({"9"}));
    EXPECT_TRUE(linked(idle, PD::ASSOCIATION_ACTIVE_SPARE).empty());
    EXPECT_TRUE(linked(other, PD::ASSOCIATION_ACTIVE_SPARE).empty());
}

// Position 150 has no room in the small layout: its bit would fall in byte 845, inside the table
// that starts at 843. Anything above 128 positions makes spares fill the extended maps.
TEST_F(SpareAssociation, TwoHundredDrivePositionsUseTheExtendedMaps)
{
    build(200);
    spares(200, {{150, 140}});
    DevicePtr spare = drive(150, Schema::PhysicalDrive::DRIVE_TYPE_SPARE);
    DevicePtr replaced = drive(140, Schema::PhysicalDrive::DRIVE_TYPE_DATA);
    associateAll();
    EXPECT_EQ(linked(spare, PD::ASSOCIATION_ACTIVE_SPARE), std::set<std::string>({"140"}));
    EXPECT_EQ(linked(replaced, PD::ASSOCIATION_ACTIVE_SPARE), std::set<std::string>({"150"}));
}

TEST_F(SpareAssociation, ExtendedMapsReachingPastTheReplyGiveNoEntry)
{
    build(200);
    // The bit of spare 150 is still set at byte 2018, but its entry would lie at 3500 + 300 =
    // 3800, so the reply reports an active spare without saying which drive it replaces.
    spares(200, {{150, 140}}, 2000, 3500);  // 200 two-byte entries from 3500 pass 3584
    DevicePtr spare = drive(150, Schema::PhysicalDrive::DRIVE_TYPE_SPARE);
    drive(140, Schema::PhysicalDrive::DRIVE_TYPE_DATA);
    associateAll();
    EXPECT_TRUE(linked(spare, PD::ASSOCIATION_ACTIVE_SPARE).empty());
}

TEST_F(SpareAssociation, OneRunReadsEachLogicalDriveStatusOnce)
{
    build(128);
    device->receive(DevicePtr(new Schema::LogicalDrive(1, "")));
    spares(128, {{9, 7}});
    DevicePtr spare = drive(9, Schema::PhysicalDrive::DRIVE_TYPE_SPARE);
    for (unsigned int n : {4u, 5u, 6u, 7u})
        drive(n, Schema::PhysicalDrive::DRIVE_TYPE_DATA);
    // Cleared after the setup, so that only commands sent by the visit are counted.
    model->Log().clear();
    Operations::AssociationPhysicalDrivePhysicalDrive operation;
    operation.visit(*spare);
    EXPECT_EQ(linked(spare, PD::ASSOCIATION_ACTIVE_SPARE), std::set<std::string>({"7"}));
    // Two logical drives, four candidate data drives: one status read per
    // logical drive (it was one per logical drive and candidate).
    std::size_t statusReads = 0;
    // A status read is recognised by 0x26 in byte 0 and 0x12 in byte 6 of a ten-byte command; 0x12
    // is the number under which spares registered its answer.
    for (const Sim::CommandRecord& record : model->Log())
        if (record.cdb.size() == 10 && record.cdb[0] == 0x26 && record.cdb[6] == 0x12)
            ++statusReads;
    EXPECT_EQ(statusReads, 2u);
}

TEST_F(SpareAssociation, FilterRefusesUnconfiguredControllersAndDataDrives)
{
    build(128);
    DevicePtr data = drive(4, Schema::PhysicalDrive::DRIVE_TYPE_DATA);
    DevicePtr spare = drive(9, Schema::PhysicalDrive::DRIVE_TYPE_SPARE);
    Operations::AssociationPhysicalDrivePhysicalDrive operation;
    EXPECT_FALSE(operation.pFilter()->apply(data).allowed);
    EXPECT_TRUE(operation.pFilter()->apply(spare).allowed);
    // The same spare passed a moment ago, so the refusal that follows is due to the controller's
    // count alone, and the verdict has to name that reason.
    Core::AttributePublisher::Publish(*device, AC::ATTR_NAME_LOGICAL_DRIVE_COUNT, "0");
    Core::FilterReturn verdict = operation.pFilter()->apply(spare);
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(verdict.getValueFor("ATTR_NAME_UNAVAILABLE_REASON"), AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_NOT_CONFIGURED);
}

// Adds nothing to the fixture; it only groups the test under its own name while reusing build and
// drive.
class MultiActuator : public SpareAssociation {};

TEST_F(MultiActuator, UnitsAtOneLocationListEachOther)
{
    build(128);
    std::vector<DevicePtr> units;
    for (unsigned int n : {20u, 21u, 22u, 23u, 30u, 31u}) {
        DevicePtr unit = drive(n, Schema::PhysicalDrive::DRIVE_TYPE_DATA);
        Core::AttributePublisher::Publish(*unit, PD::ATTR_NAME_IS_MULTI_ACTUATOR_DRIVE, "ATTR_VALUE_IS_MULTI_ACTUATOR_DRIVE_TRUE");
        Core::AttributePublisher::Publish(*unit, PD::ATTR_NAME_PORT, "1I");
        Core::AttributePublisher::Publish(*unit, PD::ATTR_NAME_BOX, "1");
        // Port and box are the same for all six units, so the bay alone splits them into 20 to 23
        // and 30 to 31.
        Core::AttributePublisher::Publish(*unit, PD::ATTR_NAME_BAY, n < 30 ? "3" : "4");
        units.push_back(unit);
    }
    // An unflagged drive at the first location, a flagged one on another port.
    DevicePtr plain = drive(24, Schema::PhysicalDrive::DRIVE_TYPE_DATA);
    Core::AttributePublisher::Publish(*plain, PD::ATTR_NAME_PORT, "1I");
    Core::AttributePublisher::Publish(*plain, PD::ATTR_NAME_BOX, "1");
    Core::AttributePublisher::Publish(*plain, PD::ATTR_NAME_BAY, "3");
    Operations::AssociationMultiActuatorPhysicalDrive operation;
    // The second pass meets links that already exist. The filter is not asked here, so drive 24 is
    // visited too, and its empty list shows that sharing the location is not enough without the
    // multi-actuator flag.
    for (int pass = 0; pass < 2; ++pass)
        for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it)
            if (dynamic_cast<Schema::PhysicalDrive*>(it->get()))
                operation.visit(**it);
    const std::string name = PD::ASSOCIATION_MULTI_ACTUATOR_PHYSICAL_DRIVE;
    // Four units in bay 3, two in bay 4.
    EXPECT_EQ(linked(units[0], name), std::set<std::string>({"21", "22", "23"}));
    EXPECT_EQ(linked(units[3], name), std::set<std::string>({"20", "21", "22"}));
    EXPECT_EQ(linked(units[4], name), std::set<std::string>({"31"}));
    EXPECT_EQ(linked(units[5], name), std::set<std::string>({"30"}));
    EXPECT_TRUE(linked(plain, name).empty());
    // No duplicate after a second pass.
    for (Core::Device::AssociationIterator it = units[0]->beginAssociation(); it != units[0]->endAssociation(); ++it)
        EXPECT_EQ((*it)->size(), 3u);
}

} // namespace
