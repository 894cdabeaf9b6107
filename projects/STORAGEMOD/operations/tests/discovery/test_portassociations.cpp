// Ports linked with their drives (by port name, or in mixed mode by the
// connection numbers of the drive's paths) and enclosures with the ports
// their paths use.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "deviceassociation.h"
#include "discoverytestmachine.h"
#include "modroot.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "portnames.h"
#include "storageassociations.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "testdevice.h"

namespace {

namespace PT = Interface::StorageMod::Port;
namespace PD = Interface::StorageMod::PhysicalDrive;
namespace AC = Interface::StorageMod::ArrayController;
namespace SE = Interface::StorageMod::StorageEnclosure;
typedef Common::shared_ptr<Core::Device> DevicePtr;

// The fixture hangs one simulated controller under a root of its own. Tests add ports, drives or
// enclosures as its children, run an association operation on one of them and read the links back
// with linked(). Links are compared by object address, so the helpers return the pointer found in
// the tree.
class PortLinks : public RackServerController {
protected:
    void SetUp() override
    {
        RackServerController::SetUp();
        root.receive(device);
        // Read back from the root, so that later calls work on the object the tree holds, whether
        // or not that is the one handed in.
        device = *root.beginChild();
    }
    DevicePtr add(DevicePtr fresh)
    {
        device->receive(fresh);
        DevicePtr last;
        // A child matches by address or by equality, which also finds it if the tree kept another
        // object equal to the new one. The last match wins; with no match the result is null,
        // which callers don't check.
        for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it)
            if (it->get() == fresh.get() || **it == *fresh)
                last = *it;
        return last;
    }
    DevicePtr port(const std::string& id, const std::string& name, int connection)
    {
        DevicePtr fresh(new TestSupport::TestDevice(PT::ATTR_VALUE_TYPE_PORT, id));
        Core::AttributePublisher::Publish(*fresh, PT::ATTR_NAME_PORT_NAME, name);
        // A negative number leaves the attribute off altogether, which is different from
        // publishing 0. Other values must fit an unsigned char.
        if (connection >= 0)
            Core::AttributePublisher::Publish(
                *fresh, Common::pair<std::string, Core::AttributeValue>(
                            PT::ATTR_NAME_PORT_CONNECTION_NUMBER, Core::AttributeValue(static_cast<unsigned char>(connection))),
                false);
        return add(fresh);
    }
    DevicePtr drive(unsigned int number, const char* portText)
    {
        DevicePtr fresh(new Schema::PhysicalDrive("", number, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
        if (portText)
            Core::AttributePublisher::Publish(*fresh, PD::ATTR_NAME_PORT, portText);
        return add(fresh);
    }
    // Collects the devices of each association with this name, seen from the given device. The set
    // drops order and duplicates, and is empty when there is no such association. Its raw pointers
    // own nothing.
    static std::set<DevicePtr::element_type*> linked(DevicePtr device, const std::string& name)
    {
        std::set<DevicePtr::element_type*> found;
        for (Core::Device::AssociationIterator it = device->beginAssociation(); it != device->endAssociation(); ++it)
            if ((*it)->name() == name)
                for (auto d = (*it)->beginDevice(); d != (*it)->endDevice(); ++d)
                    found.insert(d->get());
        return found;
    }
    Schema::ModRoot root;
};

TEST_F(PortLinks, WithoutMixedModeThePortNameDecides)
{
    DevicePtr p1 = port("p1", "1I", -1);
    DevicePtr same = drive(3, "1I");
    DevicePtr other = drive(4, "2I");
    Operations::AssociationPortDevice().visit(*p1);
    EXPECT_EQ(linked(p1, PT::ASSOCIATION_PORT_DEVICE), std::set<DevicePtr::element_type*>({same.get()}));
    // Only the port was visited, yet the link must be readable from the drive's end too.
    EXPECT_EQ(linked(same, PT::ASSOCIATION_PORT_DEVICE), std::set<DevicePtr::element_type*>({p1.get()}));
    EXPECT_TRUE(linked(other, PT::ASSOCIATION_PORT_DEVICE).empty());
}

TEST_F(PortLinks, MixedModeComparesTheConnectionNumbersOfTheDrivesPaths)
{
    Core::AttributePublisher::Publish(*device, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE);
    // Drive 3: paths 0, 2, 0, 0; drive 4: 1, 3, 0, 0; drive 5: identify fails.
    model->SetBmicAnswer(0x15, [](Sim::ArrayController&, const Sim::ScsiCommand& command) {
        // The drive number is split over the command: low byte in cdb[2], high byte in cdb[9].
        // Drive 3 arrives as 3 and 0.
        const unsigned int number = command.cdb[2] | (command.cdb[9] << 8);
        if (number == 5)
            return Sim::ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        std::vector<std::uint8_t> r(3072, 0);
        const std::uint8_t three[4] = {0, 2, 0, 0}, four[4] = {1, 3, 0, 0};
        // One connection number for each of the drive's four paths. Any number other than 3 or 5
        // gets drive 4's bytes.
        std::memcpy(&r[1947], number == 3 ? three : four, 4);
        Sim::ScsiReply out;
        out.Answer(r, command.dataInLength);
        return out;
    });
    DevicePtr p2 = port("p2", "2I", 2);
    DevicePtr absent = port("p0", "1I", -1);  // no connection number: 0
    // The port text "x" equals no port's name, so a link here can only come from the connection
    // numbers.
    DevicePtr d3 = drive(3, "x");
    DevicePtr d4 = drive(4, "x");
    DevicePtr d5 = drive(5, "x");
    Operations::AssociationPortDevice().visit(*p2);
    Operations::AssociationPortDevice().visit(*absent);
    // Connection 2 is on drive 3's second path (0, 2, 0, 0), while drive 4 has 1, 3, 0, 0 and
    // stays out.
    EXPECT_EQ(linked(p2, PT::ASSOCIATION_PORT_DEVICE), std::set<DevicePtr::element_type*>({d3.get()}));
    // A port without a connection number compares as 0, which both
    // answering drives hold; the drive whose identify fails links nothing.
    EXPECT_EQ(linked(absent, PT::ASSOCIATION_PORT_DEVICE), std::set<DevicePtr::element_type*>({d3.get(), d4.get()}));
    EXPECT_TRUE(linked(d5, PT::ASSOCIATION_PORT_DEVICE).empty());
    EXPECT_EQ(linked(d4, PT::ASSOCIATION_PORT_DEVICE), std::set<DevicePtr::element_type*>({absent.get()}));
}

TEST_F(PortLinks, EnclosureLinksThePortsItsPathsUse)
{
    struct Case {
        const char* what;
        bool longNames;
        // The path bytes are bit maps: 0x03 means paths 0 and 1, 0x08 path 3, and 0x04 in
        // connectorMap path 2. Only present varies among the first three; failed is 0 and active 8
        // in each row.
        std::uint8_t present, failed, active, connectorMap;
        std::uint32_t fixedLength;
        std::set<std::string> ports;
    } cases[] = {
        {"long names of paths 0 and 1", true, 0x03, 0, 8, 0, 0, {"1E", "2E"}},
        {"short port text", false, 0x01, 0, 8, 0, 0, {"3E"}},
        {"no path", true, 0, 0, 8, 0x04, 1275, {}},           // map ignored at exactly 1275
        {"connector map", true, 0, 0, 8, 0x04, 1276, {"4E"}},  // path 2 from the map
        // Path 3 has no long name: the box's own port, as its port reads.
        {"blank long name", true, 0x08, 0, 8, 0, 0, {"3E"}},
    };
    for (const Case& c : cases) {
        // Ports of the previous case carry the same names, so they must be gone before this case
        // links by name.
        device->clear(Common::shared_ptr<Core::Device>());
        Core::AttributePublisher::Publish(*device, AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED,
                                          c.longNames ? "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE"
                                                      : "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_FALSE");
        // The case is captured by value, so the stored answer doesn't depend on the local table
        // staying alive.
        model->SetBmicAnswer(0x65, [c](Sim::ArrayController&, const Sim::ScsiCommand& command) {
            std::vector<std::uint8_t> r(1537, 0);
            // The box's own port text, expected when long names are off, even though path 0 has
            // the long name "1E" below, or when a path's long name is blank.
            std::memcpy(&r[214], "3E", 2);
            r[423] = c.present;
            r[424] = c.failed;
            r[425] = c.active;
            // The map sits at offset 1275, so a length of 1275 ends just before it and 1276 just
            // includes it.
            std::memcpy(&r[482], &c.fixedLength, 4);
            // Eight bytes for each path from offset 1210, padded with NULs or spaces, both of
            // which must be trimmed. Path 3's entry at 1234 stays zero, hence blank. The literal
            // is split because "\02" would be read as a single octal escape.
            std::memcpy(&r[1210], "1E\0\0\0\0\0\0" "2E      " "4E      ", 24);
            r[1275] = c.connectorMap;
            Sim::ScsiReply out;
            out.Answer(r, command.dataInLength);
            return out;
        });
        Schema::StorageEnclosure* fresh = new Schema::StorageEnclosure(1, "SER", std::string("ENC ") + c.what);
        Core::AttributePublisher::Publish(*fresh, SE::ATTR_NAME_BOX_INDEX, "1");
        DevicePtr enclosure = add(DevicePtr(fresh));
        std::map<std::string, DevicePtr> ports;
        for (const char* name : {"1E", "2E", "3E", "4E"})
            ports[name] = port(std::string(c.what) + name, name, -1);
        // A port with an empty name must not be linked, not even when a path's long name is blank.
        DevicePtr nameless = port(std::string(c.what) + " nameless", "", -1);
        Operations::AssociationStorageEnclosurePort().visit(*enclosure);
        EXPECT_TRUE(linked(nameless, SE::ASSOCIATION_STORAGE_ENCLOSURE_PORT).empty()) << c.what;
        std::set<std::string> names;
        // Compared by port name, so a wrong link shows up as a readable name when a case fails.
        for (auto* p : linked(enclosure, SE::ASSOCIATION_STORAGE_ENCLOSURE_PORT))
            names.insert(p->getValueFor(PT::ATTR_NAME_PORT_NAME));
        EXPECT_EQ(names, c.ports) << c.what;
        // Each expected port must also lead back to exactly one device.
        for (const std::string& name : c.ports)
            EXPECT_EQ(linked(ports[name], SE::ASSOCIATION_STORAGE_ENCLOSURE_PORT).size(), 1u) << c.what;
    }
}

} // namespace
