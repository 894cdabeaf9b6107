// Drive-type counts and the port-mode reboot reason over the tree a
// re-enumeration builds on the simulated raid server, its first controller
// holding two logical drives on one array of four drives and two more
// arrays.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "array.h"
#include "arraynames.h"
#include "deviceassociation.h"
#include "arraycontroller.h"
#include "controllerinfonames.h"
#include "controllersettingsnames.h"
#include "devicefactory.h"
#include "devicefinder.h"
#include "logicaldrivenames.h"
#include "physicaldrivenames.h"
#include "readarraycontrollerinfo.h"
#include "simmachine.h"
#include "storagefinders.h"
#include "storagemodinterface.h"
#include "vornmodinterface.h"
#include "vornmodnames.h"

namespace AC = Interface::StorageMod::ArrayController;
namespace PD = Interface::StorageMod::PhysicalDrive;
using Operations::ReadArrayControllerInfo;

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

// Walks down from the given device and collects each device whose type attribute equals the given
// type. The tests start it from the controller as well as from a single array, so the same call
// counts drives in either scope. The vector holds shared pointers to the tree's own devices, so a
// later set() on a result changes the tree that the publishing code reads. The result is empty if
// nothing matches.
std::vector<DevicePtr> below(DevicePtr from, const char* type)
{
    Common::list<DevicePtr> found;
    Core::DeviceFinder finder(from);
    finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(type)));
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    return std::vector<DevicePtr>(found.begin(), found.end());
}

// Delivers one attribute to a device in the tree. The tests rely on a later call with the same
// name replacing the earlier value, as when every port is first marked unchanged and one is then
// marked changed.
void set(DevicePtr device, const std::string& name, const std::string& value)
{
    device->Receive(Core::Attribute(name, Core::AttributeValue(value)));
}

// Builds a fresh simulated machine and device tree for each test. SetUp edits the machine
// description, installs the machine and enumerates it; each test then overwrites attributes on the
// discovered devices, calls a publish function and reads the results back from the controller.
// Because discovery has already finished, the overwritten values are what the publish functions
// see.
class DriveCounts : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(Sim::Machine::MachinesFolder() + "/raid-server.json");
        std::stringstream text;
        text << in.rdbuf();
        nlohmann::json description = nlohmann::json::parse(text.str());
        // This is a reference into the description, so the assignment below changes the document
        // that is later handed to the simulator.
        nlohmann::json& drives = description["controllers"][0]["bmic"]["logical_drives"];
        // Numbers 0 and 1 share drives 0 to 3, number 2 uses drives 4 and 5, and number 3 uses
        // drive 6. That gives three arrays over seven data drives, and only one of those arrays
        // carries two logical drives.
        drives = nlohmann::json::array({{{"number", 0}, {"data", {0, 1, 2, 3}}},
                                        {{"number", 1}, {"data", {0, 1, 2, 3}}},
                                        {{"number", 2}, {"data", {4, 5}}},
                                        {{"number", 3}, {"data", {6}}}});
        // The configured count in this reply has to agree with the four entries above. The opcode
        // may be written in the description as a string or as a number, so both forms are matched.
        for (nlohmann::json& reply : description["controllers"][0]["bmic"]["replies"])
            if (reply["opcode"] == "0x11" || reply["opcode"] == 0x11)
                reply["fields"]["bConfiguredLogicalDrives"] = 4;
        // Logical drives 2 and 3 also need entries in this list, beside those the file already
        // has, to go with the numbers added above.
        nlohmann::json& logical = description["controllers"][0]["logical"];
        logical.push_back({{"lun", "0200004000000000"}, {"unique_id", "600508B1001C5E3A9F2D4C7B8A6E1A02"},
                           {"serial", "RLD0A002"}, {"id", "ciss-a:ld2"}});
        logical.push_back({{"lun", "0300004000000000"}, {"unique_id", "600508B1001C5E3A9F2D4C7B8A6E1A03"},
                           {"serial", "RLD0A003"}, {"id", "ciss-a:ld3"}});
        std::string error;
        machine = Sim::Machine::FromJson(description.dump(), &error);
        // A fatal failure here skips the test body but still runs TearDown, which is why TearDown
        // checks the pointer before using it.
        ASSERT_TRUE(machine) << error;
        // The machine must be in place before the modules are initialised and the tree is
        // enumerated, so that discovery meets the simulated hardware.
        machine->Install();
        Interface::VORNMod::InitializeModule(false, false);
        Interface::StorageMod::InitializeModule();
        Core::DeviceFactory factory;
        root = factory.pRoot();
        root->Reenumerate(everything);
        Core::DeviceFinder finder(root);
        // The unique id picks out the one controller whose description was edited. The assertion
        // after the search protects controller(), which dereferences the result.
        finder.AddAttribute(Core::Attribute("ATTR_NAME_UNIQUE_ID", Core::AttributeValue(std::string("AC:2967214010"))));
        a = finder.find(Core::DeviceFinder::DIRECTION_DOWN);
        ASSERT_TRUE(a);
    }
    void TearDown() override
    {
        // The device handles are released while the simulated machine is still installed; only
        // then is it taken out.
        a = root = DevicePtr();
        if (machine)
            machine->Uninstall();
    }
    // Returns the same object that the device pointer holds, so attributes set through either are
    // visible through both. The cast is to a reference and throws std::bad_cast if the device is
    // of another class.
    Schema::ArrayController& controller() { return dynamic_cast<Schema::ArrayController&>(*a); }

    std::unique_ptr<Sim::Machine> machine;
    Core::Device::ReenumeratePredicate everything;
    DevicePtr root, a;
};

}  // namespace

TEST_F(DriveCounts, CountsOverTheTree)
{
    const std::vector<DevicePtr> arrays = below(a, Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY);
    ASSERT_EQ(arrays.size(), 3u) << below(a, Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE).size()
                                 << " logical drives, " << below(a, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE).size()
                                 << " physical";
    // The array of two logical drives: both data, both encrypted.
    DevicePtr big, cacheA, cacheB;
    // The array with two logical drives is recognised by that count. The two others have one each
    // and are told apart only by the order in which the finder returns them; the check that two
    // drives are in the cache array confirms that the first was the one on drives 4 and 5.
    for (const DevicePtr& array : arrays) {
        const std::size_t n = below(array, Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE).size();
        if (n == 2)
            big = array;
        else if (!cacheA)
            cacheA = array;
        else
            cacheB = array;
    }
    ASSERT_TRUE(big && cacheA && cacheB);
    // Two logical drives share these drives, yet the array lists four data drives, not eight.
    ASSERT_EQ(dynamic_cast<Schema::Array&>(*big).dataDriveList().count(), 4u);
    for (const DevicePtr& ld : below(big, Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE)) {
        set(ld, "ATTR_NAME_LOGICAL_DRIVE_TYPE", "ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA");
        set(ld, Interface::StorageMod::LogicalDrive::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION,
            Interface::StorageMod::LogicalDrive::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON);
        set(ld, Interface::StorageMod::LogicalDrive::ATTR_NAME_ARRAY_ACCELERATOR, "ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED");
    }
    // The logical drive read types every drive it reads and publishes its
    // accelerator state; the drives of the third array take a type that is
    // neither data nor cache, and only the two data drives are cached.
    for (const DevicePtr& ld : below(cacheB, Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE)) {
        set(ld, "ATTR_NAME_LOGICAL_DRIVE_TYPE", "ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP");
        set(ld, Interface::StorageMod::LogicalDrive::ATTR_NAME_ARRAY_ACCELERATOR, "ATTR_VALUE_ARRAY_ACCELERATOR_DISABLED");
    }
    set(cacheA, "ATTR_NAME_ARRAY_TYPE", "ATTR_VALUE_ARRAY_TYPE_CACHE");
    for (const DevicePtr& ld : below(cacheA, Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE)) {
        set(ld, "ATTR_NAME_LOGICAL_DRIVE_TYPE", "ATTR_VALUE_LOGICAL_DRIVE_TYPE_CACHE");
        set(ld, Interface::StorageMod::LogicalDrive::ATTR_NAME_ARRAY_ACCELERATOR, "ATTR_VALUE_ARRAY_ACCELERATOR_DISABLED");
    }

    // Drive types: the data drives as discovery marks them; of the others
    // one unassigned drive exposed to the system, one spare, one pending HBA
    // drive exposed, one pending HBA drive not exposed.
    const std::vector<DevicePtr> drives = below(a, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE);
    // These tallies check the setup itself, before anything is published, so a changed machine
    // description fails here and not in the published counts.
    unsigned int inCache = 0, data = 0, others = 0;
    // Indexed by the running number of drives without a data association. The pending type appears
    // twice so that one such drive can be exposed and the other not.
    const char* const otherTypes[] = {PD::ATTR_VALUE_DRIVE_TYPE_UNASSIGNED, PD::ATTR_VALUE_DRIVE_TYPE_SPARE,
                                      PD::ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING, PD::ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING};
    for (const DevicePtr& drive : drives) {
        if (drive->hasAssociation(Interface::StorageMod::Array::ASSOCIATION_DATA_DRIVE)) {
            set(drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_DATA);
            Common::shared_ptr<Core::DeviceAssociation> association =
                drive->getAssociation(Interface::StorageMod::Array::ASSOCIATION_DATA_DRIVE);
            bool cache = false;
            // A drive counts as cache if any device in its association is the cache array,
            // compared by object identity.
            for (auto it = association->beginDevice(); it != association->endDevice(); ++it)
                cache = cache || it->get() == cacheA.get();
            // The conditional yields the counter itself, so exactly one of the two is incremented.
            ++(cache ? inCache : data);
        } else if (others < 4) {
            set(drive, PD::ATTR_NAME_DRIVE_TYPE, otherTypes[others]);
            if (others != 1 && others != 3)
                set(drive, "ATTR_NAME_DRIVE_EXPOSED_TO_OS", "ATTR_VALUE_DRIVE_EXPOSED_TO_OS_TRUE");
            ++others;
        } else {
            set(drive, PD::ATTR_NAME_DRIVE_TYPE, "ATTR_VALUE_DRIVE_TYPE_OTHER");
        }
    }
    // The two cache drives are 4 and 5. The five data drives are 0 to 3 plus drive 6.
    ASSERT_EQ(inCache, 2u);
    ASSERT_EQ(data, 5u);
    ASSERT_EQ(others, 4u);

    Schema::ArrayController& c = controller();
    c.Receive(Core::Attribute(AC::ATTR_NAME_ENCRYPTION_ENABLED, Core::AttributeValue(std::string(AC::ATTR_VALUE_ENCRYPTION_ENABLED_TRUE))));
    ReadArrayControllerInfo::publishDriveTypeCounts(c);
    // The third array's logical drive is neither data nor cache, so there are two data logical
    // drives, although its physical drive still makes the data drive count 4 + 1 = 5. The
    // encryption count is 4 because the two encrypted logical drives share the same four drives.
    // Both pending drives count towards HBA mode, exposed or not.
    const std::map<std::string, std::string> expected = {
        {AC::ATTR_NAME_ARRAY_COUNT, "3"},
        {AC::ATTR_NAME_CACHE_ARRAY_COUNT, "1"},
        {AC::ATTR_NAME_DATA_LOGICAL_DRIVE_COUNT, "2"},
        {AC::ATTR_NAME_ENCRYPTED_DATA_LOGICAL_DRIVE_COUNT, "2"},
        {AC::ATTR_NAME_CACHE_LOGICAL_DRIVE_COUNT, "1"},
        {AC::ATTR_NAME_CACHED_DATA_LOGICAL_DRIVE_COUNT, "2"},
        {AC::ATTR_NAME_DATA_PHYSICAL_DRIVE_COUNT, "5"},
        {AC::ATTR_NAME_CACHE_PHYSICAL_DRIVE_COUNT, "2"},
        {AC::ATTR_NAME_SPARE_PHYSICAL_DRIVE_COUNT, "1"},
        {AC::ATTR_NAME_UNASSIGNED_PHYSICAL_DRIVE_COUNT, "1"},
        {AC::ATTR_NAME_HBA_MODE_PHYSICAL_DRIVE_COUNT, "2"},
        {AC::ATTR_NAME_ENCRYPTION_PHYSICAL_DRIVE_COUNT, "4"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(c.getValueFor(e.first), e.second) << e.first;
    EXPECT_FALSE(c.hasAttribute(AC::ATTR_NAME_CACHE_ARRAY_COUNT_ERROR));

    // A second cache array gives the error; encryption off leaves its drive
    // count out.
    set(cacheB, "ATTR_NAME_ARRAY_TYPE", "ATTR_VALUE_ARRAY_TYPE_CACHE");
    // The first publish left an encryption drive count on the controller, so the check below also
    // shows that a repeated publish removes a value that no longer applies.
    c.Receive(Core::Attribute(AC::ATTR_NAME_ENCRYPTION_ENABLED, Core::AttributeValue(std::string(AC::ATTR_VALUE_ENCRYPTION_ENABLED_FALSE))));
    ReadArrayControllerInfo::publishDriveTypeCounts(c);
    EXPECT_EQ(c.getValueFor(AC::ATTR_NAME_CACHE_ARRAY_COUNT), "2");
    EXPECT_EQ(c.getValueFor(AC::ATTR_NAME_CACHE_ARRAY_COUNT_ERROR), AC::ATTR_VALUE_CACHE_ARRAY_COUNT_ERROR_TRUE);
    EXPECT_FALSE(c.hasAttribute(AC::ATTR_NAME_ENCRYPTION_PHYSICAL_DRIVE_COUNT));
}

// Starts from a state in which the warning appears, then breaks one condition at a time. The
// write-back policy is set once on a single logical drive and stays the same throughout, so it is
// not among the four conditions varied.
TEST_F(DriveCounts, NoBatteryWarningNeedsAllFourConditions)
{
    const std::vector<DevicePtr> lds = below(a, Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE);
    ASSERT_FALSE(lds.empty());
    set(lds.back(), "ATTR_NAME_CACHE_WRITE_POLICY", "ATTR_VALUE_CACHE_WRITE_POLICY_WRITEBACK");
    Schema::ArrayController& c = controller();
    struct Case {
        const char* what;
        std::map<std::string, std::string> attributes;
        bool warning;
    };
    const std::map<std::string, std::string> all = {
        {AC::ATTR_NAME_NO_BATTERY_WRITE_CACHE, AC::ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED},
        {"ATTR_NAME_BATTERY_STATUS", "ATTR_VALUE_BATTERY_STATUS_FAILED"},
        {AC::ATTR_NAME_SSD_CACHING_ENABLED, "ATTR_VALUE_SSD_CACHING_ENABLED_TRUE"},
        {AC::ATTR_NAME_SSD_CACHING_VERSION, "2"}};
    std::vector<Case> cases = {{"all four", all, true}};
    const std::map<std::string, std::string> spoilers = {
        {AC::ATTR_NAME_NO_BATTERY_WRITE_CACHE, AC::ATTR_VALUE_NO_BATTERY_WRITE_CACHE_DISABLED},
        {"ATTR_NAME_BATTERY_STATUS", "ATTR_VALUE_BATTERY_STATUS_OK"},
        {AC::ATTR_NAME_SSD_CACHING_ENABLED, "ATTR_VALUE_SSD_CACHING_ENABLED_FALSE"},
        {AC::ATTR_NAME_SSD_CACHING_VERSION, "1"}};
    // Each case begins with a full copy of the good values and replaces one. As the controller is
    // shared by all cases, sending the full set also restores the condition that the previous case
    // broke.
    for (const auto& s : spoilers) {
        std::map<std::string, std::string> attributes = all;
        attributes[s.first] = s.second;
        // The name points into the key stored in the spoilers map, which outlives the loop that
        // prints it.
        cases.push_back({s.first.c_str(), attributes, false});
    }
    for (const Case& k : cases) {
        for (const auto& attribute : k.attributes)
            c.Receive(Core::Attribute(attribute.first, Core::AttributeValue(attribute.second)));
        ReadArrayControllerInfo::publishDriveTypeCounts(c);
        // The case with all four conditions runs first and leaves the warning set, so each later
        // case passes only if publishing takes it away again.
        EXPECT_EQ(c.hasAttribute(AC::ATTR_NAME_SSD_CACHING_NOBATTERY_WARNING), k.warning) << k.what;
    }
}

TEST_F(DriveCounts, PortModeChangeIsARebootReasonWhenTheControllerCannotChangeAtRunTime)
{
    const Common::list<DevicePtr> found = controllerPortFinder(a);
    const std::vector<DevicePtr> ports(found.begin(), found.end());
    // The test needs at least one port, since front() on an empty vector is undefined.
    ASSERT_FALSE(ports.empty());
    // Clearing the mark on every port first leaves exactly one changed port, which shows that a
    // single one is enough to give the reason.
    for (const DevicePtr& port : ports)
        set(port, "ATTR_NAME_PORT_MODE_CHANGED", "ATTR_VALUE_PORT_MODE_CHANGED_FALSE");
    set(ports.front(), "ATTR_NAME_PORT_MODE_CHANGED", "ATTR_VALUE_PORT_MODE_CHANGED_TRUE");
    Schema::ArrayController& c = controller();
    ReadArrayControllerInfo::Identify identify;
    // The controller data is zeroed so that no indeterminate bytes can affect the status; the same
    // buffer serves all cases.
    std::memset(identify.bytes(), 0, sizeof(_IDENTIFY_CONTROLLER));
    struct Case {
        const char* what;
        const char* runtime;  // null: absent
        bool reason;
    };
    const Case cases[] = {{"runtime change not supported", "ATTR_VALUE_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED_FALSE", true},
                          {"supported", "ATTR_VALUE_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED_TRUE", false},
                          {"unknown", nullptr, false}};
    for (const Case& k : cases) {
        // Without this the last case, which sets nothing, would still see the "supported" value
        // from the case before it.
        c.Clear("ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED");
        if (k.runtime)
            set(a, "ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED", k.runtime);
        ReadArrayControllerInfo::publishRebootStatus(c, identify);
        EXPECT_EQ(c.hasAttributeAndHasValue(AC::ATTR_NAME_CONTROLLER_REBOOT_STATUS,
                                            AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_PORT_MODE_CHANGE),
                  k.reason)
            << k.what;
        // Checked separately so that a status that is missing, or that gives some other reboot
        // reason, fails instead of passing as "no port mode reason".
        EXPECT_EQ(c.hasAttributeAndHasValue(AC::ATTR_NAME_CONTROLLER_REBOOT_STATUS,
                                            AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_NOT_REQUIRED),
                  !k.reason)
            << k.what;
    }
}
