// The controller status check of the flash operations, on a small tree whose
// devices carry the storage type texts.
#include <gtest/gtest.h>

#include <string>

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "device.h"
#include "failedarraycontrollernames.h"
#include "filtercontrollerstatus.h"
#include "flashmodnames.h"
#include "hostbusadapternames.h"
#include "modroot.h"
#include "physicaldrivenames.h"
#include "testdevice.h"
#include "writeflasharraycontrollerfirmware.h"
#include "writeflashbackplanepic.h"
#include "writeflashdrivekestrune.h"
#include "writesoftresetarraycontroller.h"
#include "vornmodnames.h"

namespace {

namespace AC = Interface::StorageMod::ArrayController;
typedef Common::shared_ptr<Core::Device> DevicePtr;

const char LOCKED[] = "ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED";
const char LOCKED_TRUE[] = "ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_TRUE";
const char LOCKED_FALSE[] = "ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_FALSE";
const char WAITING[] = "ATTR_NAME_CONTROLLER_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD";
const char WAITING_TRUE[] = "ATTR_VALUE_CONTROLLER_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD_TRUE";
const char WAITING_FALSE[] = "ATTR_VALUE_CONTROLLER_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD_FALSE";

const char NOT_OK[] = "ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK";
const char LOCKED_REASON[] = "ATTR_VALUE_UNAVAILABLE_REASON_ENCRYPTION_CONTROLLER_LOCKED";
const char WAITING_REASON[] = "ATTR_VALUE_UNAVAILABLE_REASON_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD";

// Hands the attribute straight to the device, so a test can give it a status or lock state without
// any command being sent.
void set(const DevicePtr& device, const std::string& name, const std::string& value)
{
    device->Receive(Core::Attribute(name, Core::AttributeValue(value)));
}

// The reason is the fixed text that callers can compare; comment() below reads the free text
// beside it, so a case can check the two apart.
std::string reason(const Core::FilterReturn& verdict)
{
    return verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON);
}

std::string comment(const Core::FilterReturn& verdict)
{
    return verdict.getValueFor(Core::FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT);
}

// root -> AC:ac -> PD:drive
//      -> HBA:hba -> PD:direct
//      -> FAC:fac -> PD:under-failed
class FlashControllerStatus : public ::testing::Test {
protected:
    // Builds a whole new tree and drops the handles of the old one. Tests also call it by hand
    // inside their loops, to start a round with devices that carry nothing from the round before.
    void SetUp() override
    {
        root = (new Schema::ModRoot())->getDevicePtr();
        controller = add(root, AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "ac");
        drive = add(controller, Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "drive");
        hba = add(root, Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA, "hba");
        direct = add(hba, Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "direct");
        failed = add(root, Interface::StorageMod::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER,
                     "fac");
        underFailed = add(failed, Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "uf");
    }

    // Linking the child under its parent is what matters here: the check finds a drive's
    // controller through the tree, not through an attribute of the drive.
    DevicePtr add(const DevicePtr& parent, const std::string& type, const std::string& name)
    {
        DevicePtr child = TestSupport::makeDevice(type, name);
        parent->receive(child);
        return child;
    }

    DevicePtr root, controller, drive, hba, direct, failed, underFailed;
};

} // namespace

// The refusals are ranked: status first, then the lock, then the wait for a password. Rows that
// set several at once pin that order, since the one reason returned must be the highest ranked.
TEST_F(FlashControllerStatus, ControllerAttributesDecideInOrderFirstRefusalWins)
{
    struct Case {
        const char* what;
        const char* status;   // null: absent
        const char* locked;   // null: absent
        const char* waiting;  // null: absent
        const char* reason;   // null: available
        // Compared only in rows that expect a reason; the empty text of the available rows is not
        // looked at.
        const char* comment;
    };
    // "not OK and locked" sets all three refusals and expects the status one; "locked and waiting"
    // has status OK and expects the lock. A missing status refuses just as a bad one does, while
    // missing encryption attributes refuse nothing.
    const Case cases[] = {
        {"OK, no encryption attributes", AC::ATTR_VALUE_STATUS_OK, nullptr, nullptr, nullptr, ""},
        {"OK, both false", AC::ATTR_VALUE_STATUS_OK, LOCKED_FALSE, WAITING_FALSE, nullptr, ""},
        {"no status", nullptr, nullptr, nullptr, NOT_OK, "Controller attr ATTR_NAME_STATUS is not OK"},
        {"not OK and locked", AC::ATTR_VALUE_STATUS_NOT_OK, LOCKED_TRUE, WAITING_TRUE, NOT_OK,
         "Controller attr ATTR_NAME_STATUS is not OK"},
        {"locked", AC::ATTR_VALUE_STATUS_OK, LOCKED_TRUE, nullptr, LOCKED_REASON,
         "The controller is locked due to a missing Encryption boot password - (pBootPasswordStatus->wStatus & BIT1)"},
        {"locked and waiting", AC::ATTR_VALUE_STATUS_OK, LOCKED_TRUE, WAITING_TRUE, LOCKED_REASON,
         "The controller is locked due to a missing Encryption boot password - (pBootPasswordStatus->wStatus & BIT1)"},
        {"waiting", AC::ATTR_VALUE_STATUS_OK, LOCKED_FALSE, WAITING_TRUE, WAITING_REASON,
         "The Controller is waiting for the user to input the adapter password"},
    };
    for (const Case& c : cases) {
        // Without a new tree a null column would not mean absent: the "no status" row would still
        // find the OK set by the row before it.
        SetUp();
        if (c.status)
            set(controller, AC::ATTR_NAME_STATUS, c.status);
        if (c.locked)
            set(controller, LOCKED, c.locked);
        if (c.waiting)
            set(controller, WAITING, c.waiting);
        // The drive's own attributes do not count: only its controller's.
        set(drive, LOCKED, LOCKED_FALSE);
        set(drive, AC::ATTR_NAME_STATUS, AC::ATTR_VALUE_STATUS_OK);
        // The controller itself and the drive below it must get the same verdict. In the locked
        // rows the drive says unlocked and OK, so a check that read the drive's own attributes
        // would allow it.
        for (const DevicePtr& device : {controller, drive}) {
            const Core::FilterReturn verdict = FilterControllerStatus().apply(device);
            EXPECT_EQ(verdict.allowed, c.reason == nullptr) << c.what;
            if (c.reason) {
                EXPECT_EQ(reason(verdict), c.reason) << c.what;
                EXPECT_EQ(comment(verdict), c.comment) << c.what;
            }
        }
    }
}

TEST_F(FlashControllerStatus, WithoutAControllerTheOperationDoesNotApply)
{
    set(controller, AC::ATTR_NAME_STATUS, AC::ATTR_VALUE_STATUS_OK);
    // The tree does hold a controller with status OK, but it is not above any of these three: the
    // root has nothing above it, and the drive hangs on a host bus adapter.
    for (const DevicePtr& device : {root, hba, direct}) {
        const Core::FilterReturn verdict = FilterControllerStatus().apply(device);
        EXPECT_FALSE(verdict.allowed) << device->toString();
        EXPECT_EQ(reason(verdict),
                  Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE)
            << device->toString();
    }
    // A failed controller counts as a controller: its status decides.
    const Core::FilterReturn verdict = FilterControllerStatus().apply(underFailed);
    // No status was set on the failed controller yet, so this is the missing status refusal and
    // not the "does not apply" one, which shows that the controller was found.
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(reason(verdict), NOT_OK);
    set(failed, AC::ATTR_NAME_STATUS, AC::ATTR_VALUE_STATUS_OK);
    EXPECT_TRUE(FilterControllerStatus().apply(underFailed).allowed);
}

// Every flash and reset that goes through a controller is refused while the
// controller is locked or waits for its password, before its own checks.
TEST_F(FlashControllerStatus, FlashesAndResetsThroughALockedControllerAreRefused)
{
    Operations::WriteSoftResetArrayControllerFilter reset;
    Operations::WriteFlashArrayControllerFirmwareFilter controllerFlash;
    Operations::WriteFlashDriveKestruneFilter carrier;
    Operations::WriteFlashBackplanePICFilter backplane;
    // The second round sets the wait without the lock; with both set the lock would win and the
    // wait would go untested.
    const std::pair<const char*, const char*> locks[] = {{LOCKED, LOCKED_TRUE}, {WAITING, WAITING_TRUE}};
    for (const auto& lock : locks) {
        SetUp();
        // Added after SetUp() because it has to hang on the controller of this round's tree.
        const DevicePtr box = add(controller, "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE", "box");
        set(controller, AC::ATTR_NAME_STATUS, AC::ATTR_VALUE_STATUS_OK);
        set(controller, lock.first, lock.second);
        // Each filter is paired with the kind of device it serves: the controller itself, a drive
        // or an enclosure. The array is built inside the loop because SetUp() has just replaced
        // the devices.
        const std::pair<const Core::Filter*, DevicePtr> filters[] = {
            {&reset, controller}, {&controllerFlash, controller}, {&carrier, drive}, {&backplane, box}};
        for (const auto& f : filters) {
            const Core::FilterReturn verdict = f.first->apply(f.second);
            EXPECT_FALSE(verdict.allowed) << lock.first << " " << f.second->toString();
            // This compares addresses, not texts. It works because the locks table holds the
            // address of the LOCKED array itself; a copy of the text in the table would select the
            // wrong reason.
            EXPECT_EQ(reason(verdict), lock.first == LOCKED ? LOCKED_REASON : WAITING_REASON)
                << lock.first << " " << f.second->toString();
        }
    }
}
