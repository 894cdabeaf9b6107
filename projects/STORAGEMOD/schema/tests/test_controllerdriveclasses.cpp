// Identity, equality, rediscovery and double dispatch of the controller,
// adapter, port and drive device classes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "devicehandle.h"
#include "deviceoperation.h"
#include "externalarraycontroller.h"
#include "externalarraycontrollernames.h"
#include "failedarraycontroller.h"
#include "hostbusadapter.h"
#include "hostbusadapternames.h"
#include "modroot.h"
#include "nonveldraphysicaldrive.h"
#include "phy.h"
#include "phynames.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "port.h"
#include "tapedrive.h"
#include "vornmodnames.h"

namespace {

// Checks how the storage device classes name themselves, compare, absorb a newly found duplicate
// and answer operations. These behaviours build on one another: joining a parent makes a device
// publish its identity text, led by the identity above it; equality by class and key lets receive
// recognise a device the parent already has; and on such a match the new object's data goes into
// the old one while receive returns false. The last test sends counting visitors through perform
// to show that a device reaches the visit meant for its own class.
typedef Common::shared_ptr<Core::Device> DevicePtr;
namespace PD = Interface::StorageMod::PhysicalDrive;
namespace HBA = Interface::StorageMod::HostBusAdapter;
namespace Status = Interface::VORNMod::OperationReturn;
const char* const UNIQUE_ID = Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID;

// Takes ownership of a freshly made device, so a raw pointer may pass through here only once. A
// test that also needs the concrete class keeps the raw pointer beside it, as with kept and drive
// below, and that stays valid while the shared pointer lives.
DevicePtr hold(Core::Device* device) { return DevicePtr(device); }

DevicePtr newRoot() { return (new Schema::ModRoot())->getDevicePtr(); }

// A device handle with the given fields set (the others empty).
std::string handleWith(std::initializer_list<std::pair<int, std::string> > fields)
{
    Core::SysMod::DevicePropertyTable table;
    for (const auto& field : fields)
        table[field.first] = field.second;
    return Core::SysMod::toDeviceInfo(table);
}

// The index becomes the number after EAC: and the value of bmicIndex, while base and address
// decide equality, whatever the index and model say.
std::string externalHandle(const std::string& index, const std::string& base, const std::string& address,
                           const std::string& model = std::string())
{
    return handleWith({{Core::SysMod::SPID_DEVICE_INDEX, index},
                       {Core::SysMod::SPID_BASE_ID, base},
                       {Core::SysMod::SPID_PROTOCOL_ADDRESS, address},
                       {Core::SysMod::SPID_MODEL, model}});
}

// An attribute that feeds the identity has to be set before the device joins its parent, because
// the unique id is published at that moment: the box indexes below are set first and then show up
// in the published text.
void set(const DevicePtr& device, const std::string& name, const Core::AttributeValue& value)
{
    device->Receive(Core::Attribute(name, value));
}

// A device of the array type, as the controller's child-order rule sees it.
class ArrayLike : public Common::CloneableInherit<Core::DeviceComposite, DevicePtr, ArrayLike> {
public:
    explicit ArrayLike(const std::string& name) : m_name(name)
    {
        Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                Core::AttributeValue(std::string("ATTR_VALUE_TYPE_ARRAY"))));
    }
    bool operator==(const Core::Device& other) const override
    {
        const ArrayLike* array = dynamic_cast<const ArrayLike*>(&other);
        return array != nullptr && array->m_name == m_name;
    }
    std::string toStringImpl() const override { return m_name; }
    Core::OperationReturn performImpl(Core::VisitorDevice&) override { return Core::OperationReturn(); }

private:
    std::string m_name;
};

} // namespace

TEST(StorageDeviceIdentity, DevicesBelowAControllerStartFromItsIdentity)
{
    DevicePtr root = newRoot();
    DevicePtr controller = hold(new Schema::ArrayController("ctl", 64, 1024, "1234"));
    ASSERT_TRUE(root->receive(controller));

    DevicePtr plain = hold(new Schema::PhysicalDrive("pd5", 5, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    DevicePtr actuator =
        hold(new Schema::PhysicalDrive("pd2", 2501, Schema::PhysicalDrive::DRIVE_TYPE_UNSUPPORTED_FOR_RAID, 1));
    DevicePtr tape = hold(new Schema::TapeDrive("td", 12));
    DevicePtr port = hold(new Schema::Port("ctl", 2));
    DevicePtr external = hold(new Schema::ExternalArrayController(externalHandle("3", "B1", "A1")));
    // Index 4 with box 2 gives 42, the two numbers written without a separator; a device with no
    // box index says noRemoteBoxIndex in that place.
    DevicePtr boxed = hold(new Schema::ExternalArrayController(externalHandle("4", "B2", "A2")));
    set(boxed, Interface::StorageMod::ExternalArrayController::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX,
        Core::AttributeValue(std::string("2")));
    // Index 16 box 0 and index 1 box 60 would both run together as "160".
    DevicePtr sixteen = hold(new Schema::ExternalArrayController(externalHandle("16", "B3", "A3")));
    set(sixteen, Interface::StorageMod::ExternalArrayController::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX,
        Core::AttributeValue(std::string("0")));
    // The two-digit box is set apart with @, giving 1@60, so it cannot be mistaken for index 16
    // with box 0, which gives 160.
    DevicePtr sixty = hold(new Schema::ExternalArrayController(externalHandle("1", "B4", "A4")));
    set(sixty, Interface::StorageMod::ExternalArrayController::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX,
        Core::AttributeValue(std::string("60")));
    for (DevicePtr child : {plain, actuator, tape, port, external, boxed, sixteen, sixty})
        ASSERT_TRUE(controller->receive(child));
    DevicePtr phy = hold(new Schema::Phy(3));
    ASSERT_TRUE(plain->receive(phy));

    const struct {
        DevicePtr device;
        const char* identity;
    } cases[] = {
        {controller, "AC:1234"},
        {plain, "AC:1234,PD:5.0"},
        {actuator, "AC:1234,PD:2501.1"},
        {tape, "AC:1234,TD:12"},
        {port, "AC:1234,Port:2"},
        {external, "AC:1234,EAC:3noRemoteBoxIndex"},
        {boxed, "AC:1234,EAC:42"},
        {sixteen, "AC:1234,EAC:160"},
        {sixty, "AC:1234,EAC:1@60"},
        {phy, "AC:1234,PD:5.0,PY:3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.device->toString(), c.identity);
        EXPECT_EQ(c.device->getValueFor(UNIQUE_ID), c.identity) << "published when the device joined the tree";
    }
}

// With no working controller above, the adapter or the failed controller supplies the leading
// part. The adapter's number comes from its device node name, which is set before anything joins
// it, so its tape drive reads HBA:799848948,TD:1.
TEST(StorageDeviceIdentity, NearestStorageSystemIsTheControllerThenTheAdapterThenTheFailedController)
{
    DevicePtr root = newRoot();
    DevicePtr adapter = hold(new Schema::HostBusAdapter("hba"));
    set(adapter, HBA::ATTR_NAME_DEVICE_NODE_NAME, Core::AttributeValue(std::string("/dev/sg3")));
    DevicePtr failed = hold(new Schema::FailedArrayController("77"));
    ASSERT_TRUE(root->receive(adapter));
    ASSERT_TRUE(root->receive(failed));

    DevicePtr underAdapter = hold(new Schema::TapeDrive("td", 1));
    DevicePtr underFailed = hold(new Schema::PhysicalDrive("pd", 9, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    DevicePtr portUnderFailed = hold(new Schema::Port("x", 0));
    ASSERT_TRUE(adapter->receive(underAdapter));
    ASSERT_TRUE(failed->receive(underFailed));
    ASSERT_TRUE(failed->receive(portUnderFailed));

    EXPECT_EQ(underAdapter->toString(), "HBA:799848948,TD:1");
    EXPECT_EQ(underFailed->toString(), "FAC:77,PD:9.0");
    EXPECT_EQ(portUnderFailed->toString(), "FAC:77,Port:0");

    // Under the root but below no storage system: tag and key alone.
    DevicePtr onRoot = hold(new Schema::PhysicalDrive("pd", 4, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    // The root adds no identity of its own, so the text starts with a bare comma: the separator
    // belongs to the drive's part and is not dropped when nothing precedes it.
    ASSERT_TRUE(root->receive(onRoot));
    EXPECT_EQ(onRoot->toString(), ",PD:4.0");
}

// Working and failed controllers take their text from a constructor argument and need no parent.
// The drives, the phy and the external controller put nothing before their comma, while a port
// answers the fixed text xxx. Key 0 still prints as 0, and 65535, the largest unsigned 16-bit
// number, prints in full.
TEST(StorageDeviceIdentity, DetachedDevicesNeverBorrowAnIdentity)
{
    const struct {
        DevicePtr device;
        const char* identity;
    } cases[] = {
        {hold(new Schema::Port("ctl", 2)), "xxx"},
        {hold(new Schema::PhysicalDrive("pd", 5, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)), ",PD:5.0"},
        {hold(new Schema::TapeDrive("td", 0)), ",TD:0"},
        {hold(new Schema::Phy(65535)), ",PY:65535"},
        {hold(new Schema::ExternalArrayController(externalHandle("3", "B", "A"))), ",EAC:3noRemoteBoxIndex"},
        {hold(new Schema::FailedArrayController("1234")), "FAC:1234"},
        {hold(new Schema::ArrayController("h", 1, 1, "1234")), "AC:1234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.device->toString(), c.identity);
}

// The rows pair attributes to show which one wins: node name over PCI bus, port WWN over SAS
// address, SAS address over PCI bus, PCI location over device id, device id over subsystem id, and
// subsystem id over marketing name. An IDE channel does not compete with the node name but is
// appended to it as :1.
TEST(StorageDeviceIdentity, HostBusAdapterTakesTheFirstIdentifyingAttributePresent)
{
    Core::AttributeValueList sas;
    sas.push_back(Core::AttributeValue(std::string("5000C50012345678")));
    sas.push_back(Core::AttributeValue(std::string("5000C500ABCDEF01")));
    // Presence picks the branch, not usable content: a SAS attribute that is plain text or an
    // empty list ends in HBA: with nothing after it, unlike the fall-through text of an adapter
    // with no attributes. PCI domain, bus and device bring a trailing underscore and the function
    // closes the text, so bus 5 with function 1 gives 5_1 and device 7 alone gives 7_.
    const struct {
        std::vector<std::pair<std::string, Core::AttributeValue> > attributes;
        const char* identity;
    } cases[] = {
        {{{HBA::ATTR_NAME_DEVICE_NODE_NAME, std::string("/dev/sg3")}, {HBA::ATTR_NAME_PCI_BUS, std::string("5")}},
         "HBA:799848948"},
        {{{HBA::ATTR_NAME_DEVICE_NODE_NAME, std::string("/dev/sg3")}, {HBA::ATTR_NAME_DEVICE_IDE_CHANNEL, std::string("1")}},
         "HBA:799848948:1"},
        {{{HBA::ATTR_NAME_WWN_PORT, std::string("50014380")}, {HBA::ATTR_NAME_SAS_ADDRESS, sas}}, "HBA:50014380"},
        {{{HBA::ATTR_NAME_SAS_ADDRESS, sas}, {HBA::ATTR_NAME_PCI_BUS, std::string("5")}}, "HBA:5000C50012345678"},
        {{{HBA::ATTR_NAME_SAS_ADDRESS, std::string("not a list")}}, "HBA:"},
        {{{HBA::ATTR_NAME_SAS_ADDRESS, Core::AttributeValueList()}}, "HBA:"},
        {{{HBA::ATTR_NAME_PCI_BUS, std::string("5")}, {HBA::ATTR_NAME_PCI_FUNCTION, std::string("1")}}, "HBA:5_1"},
        {{{HBA::ATTR_NAME_PCI_DOMAIN, std::string("0")}, {HBA::ATTR_NAME_PCI_BUS, std::string("3")},
          {HBA::ATTR_NAME_PCI_DEVICE, std::string("0")}, {HBA::ATTR_NAME_PCI_FUNCTION, std::string("2")},
          {HBA::ATTR_NAME_DEVICE_ID, std::string("99")}},
         "HBA:0_3_0_2"},
        {{{HBA::ATTR_NAME_PCI_DEVICE, std::string("7")}}, "HBA:7_"},
        {{{HBA::ATTR_NAME_DEVICE_ID, std::string("1234")}, {HBA::ATTR_NAME_SUBSYSTEM_ID, std::string("5678")}}, "HBA:1234"},
        {{{HBA::ATTR_NAME_SUBSYSTEM_ID, std::string("5678")}, {HBA::ATTR_NAME_MARKETING_NAME, std::string("M")}},
         "HBA:5678"},
        {{{HBA::ATTR_NAME_MARKETING_NAME, std::string("Adapter M")}}, "HBA:Adapter M"},
        {{}, "HBA::Fallthru:"},
    };
    for (const auto& c : cases) {
        DevicePtr adapter = hold(new Schema::HostBusAdapter("h"));
        for (const auto& attribute : c.attributes)
            set(adapter, attribute.first, attribute.second);
        EXPECT_EQ(adapter->toString(), c.identity);
    }
}

TEST(StorageDeviceIdentity, NonArrayDriveIdentityIsTheChecksumOfBothNormalisedHandles)
{
    Schema::NonVeldraPhysicalDrive empty("", "");
    EXPECT_EQ(empty.UniqueID(), "NONVLPD:90114872");
    EXPECT_EQ(Schema::NonVeldraPhysicalDrive("", "").toStringImpl(), "NONVLPD:90114872");

    // Trailing empty fields do not change the normalised handle.
    EXPECT_EQ(Schema::NonVeldraPhysicalDrive("A\r\nB", "").UniqueID(),
              Schema::NonVeldraPhysicalDrive("A\r\nB\r\n\r\n", "").UniqueID());
    // Any change within the first 1023 bytes counts...
    const std::string inUse = handleWith({{Core::SysMod::SPID_DEVICE_NODE, "/dev/sg2"}, {Core::SysMod::SPID_IN_USE, "0"}});
    const std::string inUseChanged =
        handleWith({{Core::SysMod::SPID_DEVICE_NODE, "/dev/sg2"}, {Core::SysMod::SPID_IN_USE, "1"}});
    EXPECT_NE(Schema::NonVeldraPhysicalDrive(inUse, "").UniqueID(),
              Schema::NonVeldraPhysicalDrive(inUseChanged, "").UniqueID());
    // The two handles are not interchangeable: the same text given as the first or as the second
    // argument yields different numbers.
    EXPECT_NE(Schema::NonVeldraPhysicalDrive(inUse, "").UniqueID(), Schema::NonVeldraPhysicalDrive("", inUse).UniqueID());
    // ...and nothing after them does.
    const std::string longModel(1100, 'M');
    // The letter that differs follows 1100 characters of model text, so it lies beyond byte 1023
    // wherever the model field sits in the handle, and both drives get the same id.
    const std::string a = handleWith({{Core::SysMod::SPID_MODEL, longModel + "A"}});
    const std::string b = handleWith({{Core::SysMod::SPID_MODEL, longModel + "B"}});
    EXPECT_EQ(Schema::NonVeldraPhysicalDrive(a, "").UniqueID(), Schema::NonVeldraPhysicalDrive(b, "").UniqueID());
}

// Equality asks for the same class and the same key, and the classes choose different keys. It can
// be looser than having the same text: drive 2501 with LUN 0 equals drive 2501 with LUN 1,
// although their identities end in .0 and .1.
TEST(StorageDeviceEquality, SameClassAndKeyOnlyNeverAcrossClasses)
{
    // sameDevice differs in index and model but keeps base and address, so it is equal;
    // otherAddress keeps index and base, and the address alone makes it another device.
    const std::string handle = externalHandle("3", "BASE", "ADDR", "model A");
    const std::string sameDevice = externalHandle("8", "BASE", "ADDR", "model B");
    const std::string otherAddress = externalHandle("3", "BASE", "ADDR2");

    // Adapters get no key from the constructor: h1 and h2 are ignored and the shared node name
    // makes the two equal, so it has to be set before the comparison.
    DevicePtr adapterA = hold(new Schema::HostBusAdapter("h1"));
    DevicePtr adapterB = hold(new Schema::HostBusAdapter("h2"));
    set(adapterA, HBA::ATTR_NAME_DEVICE_NODE_NAME, Core::AttributeValue(std::string("/dev/sg3")));
    set(adapterB, HBA::ATTR_NAME_DEVICE_NODE_NAME, Core::AttributeValue(std::string("/dev/sg3")));

    // A working and a failed controller with key 1234 appear in both orders because the left
    // operand's class runs the comparison. The pair 1234 and 12345 guards against matching on a
    // prefix.
    const struct {
        const char* what;
        DevicePtr a;
        DevicePtr b;
        bool equal;
    } cases[] = {
        {"controllers by identity text", hold(new Schema::ArrayController("h1", 1, 1, "1234")),
         hold(new Schema::ArrayController("h2", 2, 2, "1234")), true},
        {"other identity text", hold(new Schema::ArrayController("h", 1, 1, "1234")),
         hold(new Schema::ArrayController("h", 1, 1, "12345")), false},
        {"failed and working controller", hold(new Schema::FailedArrayController("1234")),
         hold(new Schema::ArrayController("h", 1, 1, "1234")), false},
        {"working and failed controller", hold(new Schema::ArrayController("h", 1, 1, "1234")),
         hold(new Schema::FailedArrayController("1234")), false},
        {"failed controllers", hold(new Schema::FailedArrayController("1234")),
         hold(new Schema::FailedArrayController("1234")), true},
        {"external by base id and address", hold(new Schema::ExternalArrayController(handle)),
         hold(new Schema::ExternalArrayController(sameDevice)), true},
        {"external, other address", hold(new Schema::ExternalArrayController(handle)),
         hold(new Schema::ExternalArrayController(otherAddress)), false},
        {"adapters with one identity", adapterA, adapterB, true},
        {"adapter and controller", adapterA, hold(new Schema::ArrayController("h", 1, 1, "x")), false},
        {"drives by number, LUN ignored",
         hold(new Schema::PhysicalDrive("a", 2501, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)),
         hold(new Schema::PhysicalDrive("b", 2501, Schema::PhysicalDrive::DRIVE_TYPE_SPARE, 1)), true},
        {"drives, other numbers", hold(new Schema::PhysicalDrive("a", 1, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)),
         hold(new Schema::PhysicalDrive("a", 2, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)), false},
        {"tape drives by number", hold(new Schema::TapeDrive("a", 7)), hold(new Schema::TapeDrive("b", 7)), true},
        {"tape and physical drive", hold(new Schema::TapeDrive("a", 7)),
         hold(new Schema::PhysicalDrive("a", 7, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)), false},
        {"ports by number", hold(new Schema::Port("a", 1)), hold(new Schema::Port("b", 1)), true},
        {"ports 0 and 1", hold(new Schema::Port("a", 0)), hold(new Schema::Port("a", 1)), false},
        {"phys by number", hold(new Schema::Phy(4)), hold(new Schema::Phy(4)), true},
        {"phy and port", hold(new Schema::Phy(4)), hold(new Schema::Port("a", 4)), false},
        {"non-array drives by identity", hold(new Schema::NonVeldraPhysicalDrive("", "")),
         hold(new Schema::NonVeldraPhysicalDrive("\r\n", "")), true},
        {"non-array and array drive", hold(new Schema::NonVeldraPhysicalDrive("", "")),
         hold(new Schema::PhysicalDrive("", 0, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(*c.a == *c.b, c.equal) << c.what;
}

// Receiving a controller equal to one the root already has updates the old object instead of
// adding the new one, so pointers to the old one stay good. Support flags, memory size, handles,
// unit counts and attributes must therefore be carried over from fresh, while the children and the
// learned transfer sizes remain those of the old object.
TEST(StorageDeviceRediscovery, ControllerTakesTheFreshFlagsAndAttributesAndKeepsItsChildren)
{
    DevicePtr root = newRoot();
    Schema::ArrayController* kept = new Schema::ArrayController("ctl", 64, 1024, "1234");
    DevicePtr controller = hold(kept);
    ASSERT_TRUE(root->receive(controller));
    set(controller, "ATTR_NAME_FROM_AN_EARLIER_PASS", Core::AttributeValue(std::string("old")));
    // Starting from 0 and a cached 512 gives both rules something to show: the memory size must be
    // overwritten with 4096, the cached size must survive.
    kept->setTransformationMemorySize(0);
    kept->WriteSizeToCacheFor(0x11, 512);
    DevicePtr port = hold(new Schema::Port("ctl", 1));
    ASSERT_TRUE(controller->receive(port));

    Schema::ArrayController* fresh = new Schema::ArrayController("other", 1, 1, "1234");
    fresh->setTransformationMemorySize(4096);
    fresh->setPowerlessTransformSupport(true);
    _IDENTIFY_CONTROLLER identify = {};
    identify.dwYetMoreControllerFlags = 1;  // no RAID 5/6
    identify.bMoreControllerFlags = 0xD0;
    _SENSE_FEATURE sense = {};
    // The support answers are settled here, so this has to come before receive, which carries them
    // over to kept.
    fresh->InitializeSupport(identify, sense, false);
    DevicePtr freshPtr = hold(fresh);
    set(freshPtr, "ATTR_NAME_NEW", Core::AttributeValue(std::string("new")));

    EXPECT_FALSE(root->receive(freshPtr)) << "the existing controller is kept";
    EXPECT_FALSE(kept->allowRAID56());
    EXPECT_TRUE(kept->over2TBSupport());
    EXPECT_TRUE(kept->extendedDrivemapSupport());
    EXPECT_TRUE(kept->splitMirrorSupport());
    EXPECT_EQ(kept->getTransformationMemorySize(), 4096u);
    EXPECT_TRUE(kept->getPowerlessTransformSupport());
    // The node and unit counts found now (the old node may be another
    // device's after a renumbering); the sizes learned from it stay.
    EXPECT_EQ(kept->ConcreteBMICDevice::handle(), "other");
    EXPECT_EQ(kept->ConcreteSCSIDevice::handle(), "other");
    EXPECT_EQ(kept->maxLogicalUnits(), 1);
    EXPECT_EQ(kept->maxPhysicalUnits(), 1);
    EXPECT_EQ(kept->readSizeFromCacheFor(0x11), 512u);
    // The attributes are replaced, not merged: the old entry is gone and the new one is there, yet
    // the unique id for the place in the tree is still present afterwards.
    EXPECT_FALSE(controller->hasAttribute("ATTR_NAME_FROM_AN_EARLIER_PASS"));
    EXPECT_EQ(controller->getValueFor("ATTR_NAME_NEW"), "new");
    EXPECT_EQ(controller->getValueFor(UNIQUE_ID), "AC:1234");
    ASSERT_NE(controller->beginChild(), controller->endChild());
    EXPECT_EQ(controller->beginChild()->get(), port.get());

    // Another class changes nothing at all.
    kept->UpdateWith(hold(new Schema::FailedArrayController("1234")));
    EXPECT_EQ(controller->getValueFor("ATTR_NAME_NEW"), "new");
    EXPECT_EQ(kept->getTransformationMemorySize(), 4096u);
}

// Array and non-array drives replace their attributes on rediscovery, tape drives merge them. This
// decides whether a value set on the old object between two passes survives, so giving a class its
// own update changes what its users find afterwards.
TEST(StorageDeviceRediscovery, DrivesKeepOnlyTheFreshAttributes)
{
    DevicePtr root = newRoot();
    DevicePtr controller = hold(new Schema::ArrayController("ctl", 64, 1024, "9"));
    ASSERT_TRUE(root->receive(controller));
    // The unassigned type is there to be replaced: the match goes by number 3 alone, so a drive
    // found again as a spare is still the same drive.
    Schema::PhysicalDrive* drive = new Schema::PhysicalDrive("pd", 3, Schema::PhysicalDrive::DRIVE_TYPE_UNASSIGNED, 0);
    DevicePtr kept = hold(drive);
    ASSERT_TRUE(controller->receive(kept));
    set(kept, "ATTR_NAME_SERIAL_NUMBER", Core::AttributeValue(std::string("S1")));

    EXPECT_FALSE(controller->receive(hold(new Schema::PhysicalDrive("pd", 3, Schema::PhysicalDrive::DRIVE_TYPE_SPARE, 0))));
    EXPECT_EQ(drive->driveType(), Schema::PhysicalDrive::DRIVE_TYPE_SPARE);
    EXPECT_EQ(kept->getValueFor(PD::ATTR_NAME_DRIVE_TYPE), PD::ATTR_VALUE_DRIVE_TYPE_SPARE);
    EXPECT_FALSE(kept->hasAttribute("ATTR_NAME_SERIAL_NUMBER"));
    EXPECT_EQ(kept->getValueFor(UNIQUE_ID), "AC:9,PD:3.0");

    DevicePtr adapter = hold(new Schema::HostBusAdapter("hba"));
    ASSERT_TRUE(root->receive(adapter));
    DevicePtr other = hold(new Schema::NonVeldraPhysicalDrive("", ""));
    ASSERT_TRUE(adapter->receive(other));
    set(other, "ATTR_NAME_SERIAL_NUMBER", Core::AttributeValue(std::string("S2")));
    DevicePtr again = hold(new Schema::NonVeldraPhysicalDrive("", ""));
    set(again, "ATTR_NAME_MODEL", Core::AttributeValue(std::string("M")));
    EXPECT_FALSE(adapter->receive(again));
    EXPECT_FALSE(other->hasAttribute("ATTR_NAME_SERIAL_NUMBER"));
    EXPECT_EQ(other->getValueFor("ATTR_NAME_MODEL"), "M");

    // Classes without an update of their own merge: earlier attributes stay.
    DevicePtr tape = hold(new Schema::TapeDrive("td", 1));
    ASSERT_TRUE(controller->receive(tape));
    set(tape, "ATTR_NAME_SERIAL_NUMBER", Core::AttributeValue(std::string("T")));
    // The new tape drive brings no serial number, and the merge leaves T in place; under the
    // replacing rule above it would be lost.
    EXPECT_FALSE(controller->receive(hold(new Schema::TapeDrive("td2", 1))));
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_SERIAL_NUMBER"), "T");
}

// The type is cast from a plain number so that rows can share a role: 5 publishes the data role
// like 0, and 6 the spare role like 1. Type 9 matches no role, so the drive-type attribute is
// absent altogether and not merely empty.
TEST(StorageDeviceConstruction, DrivesAndPhysPublishTheirNumbers)
{
    const struct {
        unsigned int number;
        unsigned int type;
        unsigned char lun;
        const char* role;
    } cases[] = {
        {0, 0, 0, PD::ATTR_VALUE_DRIVE_TYPE_DATA},
        {1, 1, 0, PD::ATTR_VALUE_DRIVE_TYPE_SPARE},
        {2, 2, 0, PD::ATTR_VALUE_DRIVE_TYPE_UNASSIGNED},
        {3, 3, 0, PD::ATTR_VALUE_DRIVE_TYPE_HBA_MODE},
        {4, 4, 0, PD::ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING},
        {5, 5, 0, PD::ATTR_VALUE_DRIVE_TYPE_DATA},
        {6, 6, 0, PD::ATTR_VALUE_DRIVE_TYPE_SPARE},
        {3501, 7, 1, PD::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID},
        {9, 9, 0, nullptr},
    };
    for (const auto& c : cases) {
        Schema::PhysicalDrive drive("h", c.number, static_cast<Schema::PhysicalDrive::EnDriveType>(c.type), c.lun);
        EXPECT_EQ(drive.getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE), PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE);
        EXPECT_EQ(drive.getValueFor(PD::ATTR_NAME_DEVICE_NUMBER), std::to_string(c.number));
        // The LUN is an unsigned char, which to_string takes as an integer, so LUN 1 is compared
        // as the digit 1 and not as a control character.
        EXPECT_EQ(drive.getValueFor(PD::ATTR_NAME_LUN_NUMBER), std::to_string(c.lun));
        EXPECT_EQ(drive.hasAttribute(PD::ATTR_NAME_DRIVE_TYPE), c.role != nullptr) << c.type;
        if (c.role != nullptr) {
            EXPECT_EQ(drive.getValueFor(PD::ATTR_NAME_DRIVE_TYPE), c.role);
        }
    }
    Schema::Phy phy(0);
    EXPECT_EQ(phy.getValueFor(Interface::StorageMod::Phy::ATTR_NAME_PHY_NUMBER), "0");
    EXPECT_EQ(phy.getPublicValueFor(Interface::StorageMod::Phy::ATTR_NAME_PHY_NUMBER).value<unsigned short>(), 0);
    Schema::ExternalArrayController external(externalHandle("3", "B", "A"));
    EXPECT_EQ(external.bmicIndex(), 3);
    EXPECT_EQ(external.getValueFor(Interface::StorageMod::ExternalArrayController::ATTR_NAME_DEVICE_NUMBER), "3");
}

TEST(StorageDeviceConstruction, CopiesKeepIdentityAndNumbers)
{
    DevicePtr root = newRoot();
    DevicePtr controller = hold(new Schema::ArrayController("ctl", 8, 16, "C"));
    ASSERT_TRUE(root->receive(controller));
    DevicePtr drive = hold(new Schema::PhysicalDrive("pd", 2501, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 1));
    ASSERT_TRUE(controller->receive(drive));

    DevicePtr controllerCopy = controller->clone();
    ASSERT_TRUE(controllerCopy);
    EXPECT_EQ(controllerCopy->toString(), "AC:C");
    EXPECT_TRUE(*controllerCopy == *controller);
    DevicePtr driveCopy = drive->clone();
    ASSERT_TRUE(driveCopy);
    EXPECT_TRUE(*driveCopy == *drive);
    // Checked apart from the comparison above, since equality of drives goes by number and would
    // hold even with a lost LUN.
    EXPECT_EQ(dynamic_cast<Schema::PhysicalDrive&>(*driveCopy).lun(), 1);
    EXPECT_EQ(hold(new Schema::NonVeldraPhysicalDrive("", ""))->clone()->toString(), "NONVLPD:90114872");
}

// Other children go in ahead of the first array, and both groups keep their order of arrival. Step
// by step the list is A1; port, A1; port, A1, A2; port, drive, A1, A2.
TEST(ArrayControllerChildren, ArraysStayBehindEveryOtherChild)
{
    DevicePtr root = newRoot();
    DevicePtr controller = hold(new Schema::ArrayController("ctl", 8, 16, "C"));
    ASSERT_TRUE(root->receive(controller));
    DevicePtr first = hold(new ArrayLike("A1"));
    DevicePtr port = hold(new Schema::Port("ctl", 0));
    DevicePtr second = hold(new ArrayLike("A2"));
    DevicePtr drive = hold(new Schema::PhysicalDrive("pd", 1, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    for (DevicePtr child : {first, port, second, drive})
        ASSERT_TRUE(controller->receive(child));

    std::vector<Core::Device*> order;
    for (Core::Device::ChildIterator it = controller->beginChild(); it != controller->endChild(); ++it)
        order.push_back(it->get());
    EXPECT_EQ(order, (std::vector<Core::Device*>{port.get(), drive.get(), first.get(), second.get()}));
}

namespace {

// Counts its visits of one device class; refuses everything else.
template <class Visitor, class Device>
class CountingVisit : public Core::DeviceOperation, public Visitor {
public:
    CountingVisit() : Core::DeviceOperation(0u) {}
    // An override with this name hides the inherited visit overloads; the using-declaration after
    // it brings them back, so that other device classes still find the versions that refuse them.
    Core::OperationReturn visit(Device&) override
    {
        ++visits;
        return Core::OperationReturn();
    }
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override { return "OPERATION_TEST_VISIT"; }
    EnType eTypeImpl() const override { return READ; }
    int visits = 0;
};

// Serves as the foreign visitor for the other classes: it handles tape drives alone, so they must
// turn it away.
typedef CountingVisit<Schema::VisitorTapeDrive, Schema::TapeDrive> TapeVisit;

// Sends a device an operation made for its class, which has to succeed with exactly one visit, and
// then one made for tape drives, which must come back as not reachable with its counter still at
// 0. Checking the counter as well as the status catches a visit that took place but was reported
// wrongly, or the reverse.
template <class Visitor, class Device>
void expectDispatch(DevicePtr device, const char* what)
{
    Common::shared_ptr<CountingVisit<Visitor, Device> > own(new CountingVisit<Visitor, Device>());
    Common::shared_ptr<TapeVisit> tape(new TapeVisit());
    // For a tape drive the second operation would be its own visitor, so the refusal is skipped
    // here and the caller tests it with a physical-drive visitor.
    const bool isTape = dynamic_cast<Schema::TapeDrive*>(device.get()) != nullptr;

    EXPECT_EQ(device->perform(own).getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_SUCCESS) << what;
    EXPECT_EQ(own->visits, 1) << what;
    if (!isTape) {
        EXPECT_EQ(device->perform(tape).getValueFor(Status::ATTR_NAME_STATUS),
                  Status::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE)
            << what;
        EXPECT_EQ(tape->visits, 0) << what;
    }
}

} // namespace

TEST(StorageDeviceDispatch, OwnVisitorIsReachedAnotherAnswersPerformNotReachable)
{
    expectDispatch<Schema::VisitorArrayController, Schema::ArrayController>(
        hold(new Schema::ArrayController("h", 1, 1, "1")), "controller");
    expectDispatch<Schema::VisitorFailedArrayController, Schema::FailedArrayController>(
        hold(new Schema::FailedArrayController("1")), "failed controller");
    expectDispatch<Schema::VisitorExternalArrayController, Schema::ExternalArrayController>(
        hold(new Schema::ExternalArrayController("")), "external controller");
    expectDispatch<Schema::VisitorHostBusAdapter, Schema::HostBusAdapter>(hold(new Schema::HostBusAdapter("")),
                                                                          "adapter");
    expectDispatch<Schema::VisitorPort, Schema::Port>(hold(new Schema::Port("", 1)), "port");
    expectDispatch<Schema::VisitorPhysicalDrive, Schema::PhysicalDrive>(
        hold(new Schema::PhysicalDrive("", 1, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)), "drive");
    expectDispatch<Schema::VisitorNonVeldraPhysicalDrive, Schema::NonVeldraPhysicalDrive>(
        hold(new Schema::NonVeldraPhysicalDrive("", "")), "non-array drive");
    expectDispatch<Schema::VisitorPhy, Schema::Phy>(hold(new Schema::Phy(1)), "phy");

    // A tape drive visited by an operation of the physical-drive kind only.
    Common::shared_ptr<CountingVisit<Schema::VisitorPhysicalDrive, Schema::PhysicalDrive> > driveOnly(
        new CountingVisit<Schema::VisitorPhysicalDrive, Schema::PhysicalDrive>());
    // Being a drive is not enough for the physical-drive visitor to reach this device. The same
    // object then goes through expectDispatch to show that its own visitor does.
    DevicePtr tape = hold(new Schema::TapeDrive("", 1));
    EXPECT_EQ(tape->perform(driveOnly).getValueFor(Status::ATTR_NAME_STATUS),
              Status::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    EXPECT_EQ(driveOnly->visits, 0);
    expectDispatch<Schema::VisitorTapeDrive, Schema::TapeDrive>(tape, "tape drive");
}

