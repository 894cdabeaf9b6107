// The tree look-ups and the two shared operation filters, on a small tree
// whose devices carry the storage type texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arraycontrollernames.h"
#include "arraynames.h"
#include "attributevalue.h"
#include "device.h"
#include "failedarraycontrollernames.h"
#include "filtercontrollerstatusnoencryptionlockoutcheck.h"
#include "filterofastatus.h"
#include "hostbusadapternames.h"
#include "logicaldrivenames.h"
#include "modroot.h"
#include "portnames.h"
#include "storagefinders.h"
#include "testdevice.h"
#include "vornmodnames.h"

namespace {

namespace Names = Interface::StorageMod;
typedef Common::shared_ptr<Core::Device> DevicePtr;
typedef Common::list<DevicePtr> DeviceList;

using TestSupport::ids;

// Gives a text form for comparing devices that may be null. An absent device becomes "(none)", so
// expecting nothing and finding nothing is an ordinary string match, and a mismatch prints
// readable names.
std::string id(const DevicePtr& device)
{
    return device ? device->toString() : std::string("(none)");
}

// The filter tests call this repeatedly for one attribute name on the same device and rely on the
// newest value being the one the filter reads.
void set(const DevicePtr& device, const std::string& name, const std::string& value)
{
    device->Receive(Core::Attribute(name, Core::AttributeValue(value)));
}

// root -> AC:ac -> ARRAY:a -> LD:ld1, LD:ld2
//               -> PORT:p1
//               -> HBA:odd -> X:under-odd
//      -> HBA:hba -> X:drive
//      -> FAC:fac -> X:under-failed
class StorageTree : public ::testing::Test {
protected:
    // Runs before each test, so a test starts with a fresh tree on which no status has been set.
    // Parents come before their children because add needs the parent device to exist.
    void SetUp() override
    {
        root = (new Schema::ModRoot())->getDevicePtr();
        controller = add(root, Names::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "ac");
        array = add(controller, Names::Array::ATTR_VALUE_TYPE_ARRAY, "a");
        ld1 = add(array, Names::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE, "ld1");
        ld2 = add(array, Names::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE, "ld2");
        port = add(controller, Names::Port::ATTR_VALUE_TYPE_PORT, "p1");
        // The inner add returns the adapter, which becomes the parent of under-odd. The adapter
        // gets no member because no test starts from it.
        underOdd = add(add(controller, Names::HostBusAdapter::ATTR_VALUE_TYPE_HBA, "odd"), "X", "under-odd");
        hba = add(root, Names::HostBusAdapter::ATTR_VALUE_TYPE_HBA, "hba");
        drive = add(hba, "X", "drive");
        failed = add(root, Names::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER, "fac");
        underFailed = add(failed, "X", "under-failed");
    }

    // Hangs a new device below the parent and returns it, so that calls can be nested. The order
    // of calls matters: ld1 is added before ld2, and the downward test expects them listed that
    // way.
    DevicePtr add(const DevicePtr& parent, const std::string& type, const std::string& name)
    {
        DevicePtr child = TestSupport::makeDevice(type, name);
        parent->receive(child);
        return child;
    }

    DevicePtr root, controller, array, ld1, ld2, port, underOdd, hba, drive, failed, underFailed;
};

TEST_F(StorageTree, UpwardFindersTakeTheFirstTypeThatHasADevice)
{
    struct Case {
        const char* what;
        DevicePtr start;
        DevicePtr storageSystem, arrayController, array;
    };
    // An empty pointer in an expected column means that the finder must return no device.
    const DevicePtr none;
    // Two rows show how the columns part. From drive the way up is hba, then root: with no
    // controller on it the adapter is the storage system, while the array controller stays empty.
    // From under-failed the failed controller answers for both, so callers of
    // arrayControllerFinder must be ready to receive one.
    const Case cases[] = {
        {"the controller itself", controller, controller, controller, none},
        {"a logical drive", ld1, controller, controller, array},
        {"the array itself", array, controller, controller, array},
        // An adapter nearer than the controller does not win over it.
        {"below an adapter below the controller", underOdd, controller, controller, none},
        {"a drive below an adapter", drive, hba, none, none},
        {"below a failed controller", underFailed, failed, failed, none},
        {"the root", root, none, none, none},
        {"no device at all", none, none, none, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(id(storageSystemFinder(c.start)), id(c.storageSystem)) << c.what;
        EXPECT_EQ(id(arrayControllerFinder(c.start)), id(c.arrayController)) << c.what;
        EXPECT_EQ(id(arrayFinderUp(c.start)), id(c.array)) << c.what;
    }
}

TEST_F(StorageTree, DownwardFindersListInWalkOrderAndIncludeTheStart)
{
    const std::string ld = Names::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE;
    EXPECT_EQ(ids(logicalDriveFinder(array)), (std::vector<std::string>{ld + ":ld1", ld + ":ld2"}));
    // From the root the walk has to descend through ac and a to reach the drives, and the hba and
    // fac branches add nothing to the list.
    EXPECT_EQ(ids(logicalDriveFinder(root)), (std::vector<std::string>{ld + ":ld1", ld + ":ld2"}));
    // The start itself matches here, giving a list of one; its sibling ld1 is not reached because
    // the walk goes down, not sideways.
    EXPECT_EQ(ids(logicalDriveFinder(ld2)), std::vector<std::string>{ld + ":ld2"});
    EXPECT_TRUE(logicalDriveFinder(hba).empty());
    // A null start gives an empty list, so a caller can pass on the result of a failed look-up
    // unchecked.
    EXPECT_TRUE(logicalDriveFinder(DevicePtr()).empty());

    EXPECT_EQ(ids(controllerPortFinder(controller)),
              std::vector<std::string>{std::string(Names::Port::ATTR_VALUE_TYPE_PORT) + ":p1"});
    // The failed controller does have a child, but of type X, so the list is empty because of the
    // type and not for lack of devices.
    EXPECT_TRUE(controllerPortFinder(failed).empty());
    EXPECT_TRUE(controllerPortFinder(DevicePtr()).empty());
}

// Compared in full with the comment of a refusal, so a change to the filter's wording must be made
// here as well.
const char* const OFA_COMMENT =
    "The controller is performing Online Firmware Activation or delay <= 1 minute, config changes are disabled.";

// Online firmware activation blocks the operations of everything at and
// below the controller; a pending activation only with the flag set.
TEST_F(StorageTree, OnlineFirmwareActivationFilterFollowsTheControllersState)
{
    namespace AC = Names::ArrayController;
    struct Case {
        const char* status;  // null: no ATTR_NAME_OFA_STATUS
        bool availableWithout, availableWith;
    };
    // The row without a status has to stay first: later rows set the attribute on the shared
    // controller and nothing removes it again. INITIATE_PENDING is the one row where the flag
    // changes the verdict, from allowed with 0 to refused with 1.
    const Case cases[] = {
        {nullptr, true, true},
        {AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING, true, true},
        {AC::ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING, true, true},
        {AC::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, true, false},
        {AC::ATTR_VALUE_OFA_STATUS_FLUSHING, false, false},
    };
    for (const Case& c : cases) {
        // A null status must not reach set, whose std::string parameter cannot be built from a
        // null pointer.
        if (c.status)
            set(controller, AC::ATTR_NAME_OFA_STATUS, c.status);
        for (unsigned int flag = 0; flag < 2; ++flag) {
            const bool expected = flag ? c.availableWith : c.availableWithout;
            // The status is set on the controller alone. ld1, two levels below it, must get the
            // same verdict, which shows that the filter looks upward from the device it is given.
            for (const DevicePtr& device : {controller, ld1}) {
                const Core::FilterReturn verdict = FilterOFAStatus(flag).apply(device);
                EXPECT_EQ(verdict.allowed, expected) << (c.status ? c.status : "no status") << " flag " << flag;
                if (!expected) {
                    EXPECT_EQ(verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON),
                              AC::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE);
                    EXPECT_EQ(verdict.getValueFor(Core::FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT), OFA_COMMENT);
                }
            }
        }
    }
    // No controller above, or a failed one (which carries no activation
    // status): never refused.
    for (const DevicePtr& device : {drive, hba, root, underFailed, DevicePtr()})
        EXPECT_TRUE(FilterOFAStatus(1).apply(device).allowed);
}

// Only a controller reporting OK lets the operation through; a missing
// status, a failed controller, and a device with no controller above it at
// all are refused.
TEST_F(StorageTree, ControllerStatusFilterNeedsAnOkController)
{
    namespace AC = Names::ArrayController;
    const FilterControllerStatusNoEncryptionLockoutCheck filter;
    struct Case {
        const char* what;
        DevicePtr device;
        bool allowed;
    };
    // Must run before the first status is set below, since it checks that a missing status counts
    // as not OK.
    EXPECT_FALSE(filter.apply(ld1).allowed) << "no status yet";
    set(controller, AC::ATTR_NAME_STATUS, AC::ATTR_VALUE_STATUS_NOT_OK);
    EXPECT_FALSE(filter.apply(controller).allowed);
    set(controller, AC::ATTR_NAME_STATUS, AC::ATTR_VALUE_STATUS_OK);
    set(failed, AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_MISSING_NODE");
    // These rows rely on the statuses set just above: OK on ac, and a text other than OK on fac.
    // The device under-odd is allowed because its controller is ac, despite the adapter in
    // between.
    const Case cases[] = {
        {"controller", controller, true},   {"logical drive", ld1, true},     {"below an adapter below it", underOdd, true},
        {"failed controller", failed, false}, {"below it", underFailed, false}, {"adapter's drive", drive, false},
        {"root", root, false},               {"nothing", DevicePtr(), false},
    };
    for (const Case& c : cases) {
        const Core::FilterReturn verdict = filter.apply(c.device);
        EXPECT_EQ(verdict.allowed, c.allowed) << c.what;
        // The refusals share one reason and one comment, so the verdict does not tell a bad status
        // from a missing controller or a null device.
        if (!c.allowed) {
            EXPECT_EQ(verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON),
                      AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK)
                << c.what;
            EXPECT_EQ(verdict.getValueFor(Core::FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT),
                      "Controller attr ATTR_NAME_STATUS is not OK")
                << c.what;
        }
    }
}

}  // namespace
