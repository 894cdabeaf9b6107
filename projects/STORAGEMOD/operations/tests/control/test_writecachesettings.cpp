// The command-cache settings on the root and on a controller, and the
// online-activation rules of the controller's write filters.
#include <gtest/gtest.h>

#include <string>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributepublisher.h"
#include "capability.h"
#include "commandcache.h"
#include "modroot.h"
#include "readbmiccommand.h"
#include "vornmodnames.h"
#include "writebmiccommand.h"
#include "writecachesettings.h"
#include "writescsicommand.h"

namespace Root = Interface::StorageMod::ModRoot;
namespace AC = Interface::StorageMod::ArrayController;
namespace Status = Interface::VORNMod::OperationReturn;
namespace Reason = Interface::StorageMod::UnavailableOperationReason;

namespace {

// The controller is built with this handle and the per-device cache functions are called with it.
// Both have to use the same text, or the tests would look at another device's state.
const char HANDLE[] = "cache-test-controller";

// The cache switches are reached through free functions and not through the device objects, so
// their state is shared by the whole process. The fixture turns the command cache off both before
// and after each test, so that neither an earlier nor a later test is affected.
class CacheSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCommandCacheState(false);
        // Both devices are new for each test, so attributes published on the controller do not
        // carry over. The controller is not placed below the root; the tests hand each device to
        // the operation directly.
        root = (new Schema::ModRoot())->getDevicePtr();
        controller = Common::shared_ptr<Core::Device>(new Schema::ArrayController(HANDLE, 32, 128, "1"));
    }
    void TearDown() override { SetCommandCacheState(false); }
    // Sets one named argument on the caller's operation. Calls add up on the same object, which is
    // how a test supplies two arguments together.
    static void arg(Core::DeviceOperation& op, const char* name, const char* value)
    {
        op.SetArgument(Core::DeviceOperation::Argument(
            Core::DeviceOperation::ACTION_ABSOLUTE,
            Core::DeviceOperation::ArgumentValue(name, Core::AttributeValue(std::string(value)))));
    }
    // Gives an empty string for an allowed verdict, so comparing with "" is the check that a
    // device is accepted.
    static std::string reasonOf(const Core::FilterReturn& verdict)
    {
        return verdict.allowed ? "" : verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON);
    }

    Common::shared_ptr<Core::Device> root, controller;
};

}  // namespace

TEST_F(CacheSettings, RootArgumentsAndWhatTheyChange)
{
    // The missing field names the argument the result has to report, and null there means that
    // success is expected and no name is checked.
    struct Case {
        const char* label;
        const char* cache;     // null: absent
        const char* byDefault; // null: absent
        const char* status;
        const char* missing;
        bool cacheAfter, defaultAfter;
    };
    // The order matters, because the cache state is carried from case to case. The first two are
    // refused and leave both flags false, the third turns both on, and the fourth gives only the
    // disabled value and brings both back to false. Enabling therefore needs the default as well,
    // while disabling does not.
    const Case cases[] = {
        {"enable without default", Root::ATTR_VALUE_COMMAND_CACHE_ENABLED, nullptr,
         Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Root::ATTR_NAME_DEVICE_CACHE_DEFAULT, false, false},
        {"default alone", nullptr, Root::ATTR_VALUE_DEVICE_CACHE_DEFAULT_ENABLED,
         Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Root::ATTR_NAME_COMMAND_CACHE, false, false},
        {"enable with default", Root::ATTR_VALUE_COMMAND_CACHE_ENABLED, Root::ATTR_VALUE_DEVICE_CACHE_DEFAULT_ENABLED,
         Status::ATTR_VALUE_STATUS_SUCCESS, nullptr, true, true},
        {"disable alone", Root::ATTR_VALUE_COMMAND_CACHE_DISABLED, nullptr, Status::ATTR_VALUE_STATUS_SUCCESS,
         nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new operation for each case, so that an argument from the case before cannot stand in
        // for one that should be absent.
        Operations::WriteCacheSettings op;
        if (c.cache)
            arg(op, Root::ATTR_NAME_COMMAND_CACHE, c.cache);
        if (c.byDefault)
            arg(op, Root::ATTR_NAME_DEVICE_CACHE_DEFAULT, c.byDefault);
        const Core::OperationReturn result = op.visit(*root);
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS), c.status);
        if (c.missing) {
            EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_ARGUMENT_NAME), c.missing);
        }
        // Checked after refused cases too: a missing argument must leave both flags as they were.
        EXPECT_EQ(GetCommandCacheState(), c.cacheAfter);
        EXPECT_EQ(GetDefaultCacheFlag(), c.defaultAfter);
    }
}

TEST_F(CacheSettings, ControllerFormSwitchesItsHandleAndTheTreeOffersClearingOnlyWithContents)
{
    // The command cache as a whole is switched on first, then the entry for this one handle, so
    // that the later check for false shows a real change.
    SetCommandCacheState(true);
    SetCacheStateForDevice(HANDLE, true);
    Operations::WriteCacheSettings op;
    Common::shared_ptr<Core::Capability> tree = op.getCapabilityPtr(controller);
    ASSERT_EQ(tree->size(), 1u);
    const Common::shared_ptr<Core::Capability> cls = *tree->beginChild();
    EXPECT_EQ(cls->getValueFor(Interface::VORNMod::Capability::ATTR_NAME_ATTRIBUTE_NAME), AC::ATTR_NAME_DEVICE_CACHE);
    // The children of the class are the values on offer. None has a child of its own here, because
    // nothing has been cached for the handle yet.
    for (auto it = cls->beginChild(); it != cls->endChild(); ++it)
        EXPECT_EQ((*it)->size(), 0u) << "no clear class while nothing is cached";

    // A separate operation carries both arguments, switching the device cache off and asking for
    // it to be cleared. The clear argument is accepted in a visit even though the tree did not
    // offer it.
    Operations::WriteCacheSettings off;
    arg(off, AC::ATTR_NAME_DEVICE_CACHE, AC::ATTR_VALUE_DEVICE_CACHE_DISABLED);
    arg(off, AC::ATTR_NAME_CLEAR_DEVICE_CACHE, AC::ATTR_VALUE_CLEAR_DEVICE_CACHE_TRUE);
    EXPECT_TRUE(off.visit(*controller));
    // Read back through the same handle, which shows that the operation reached the state kept for
    // this controller.
    EXPECT_FALSE(GetCacheStateForDevice(HANDLE));

    // Without arguments the controller form names its own device cache attribute, not the root's
    // command cache attribute.
    Operations::WriteCacheSettings missing;
    const Core::OperationReturn result = missing.visit(*controller);
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_ARGUMENT_NAME), AC::ATTR_NAME_DEVICE_CACHE);
}

TEST_F(CacheSettings, ControllerFilterNamesTheDisabledCacheEvenDuringActivation)
{
    // Two grounds for refusal hold at once here: the activation is flushing, and SetUp left the
    // command cache off. The next check shows that the disabled cache is the one reported.
    Core::AttributePublisher::Publish(*controller, AC::ATTR_NAME_OFA_STATUS,
                                      std::string(AC::ATTR_VALUE_OFA_STATUS_FLUSHING));
    Operations::WriteCacheSettings op;
    EXPECT_EQ(reasonOf(op.pFilter()->apply(controller)), Reason::ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_CACHE_DISABLED);
    // The root is still accepted while the cache is off; otherwise the cache could not be turned
    // on from there.
    EXPECT_EQ(reasonOf(op.pFilter()->apply(root)), "");
    // Both earlier grounds are removed, the cache being on and the activation not running. What is
    // left is the controller's own state, which gives a third reason.
    SetCommandCacheState(true);
    Core::AttributePublisher::Publish(*controller, AC::ATTR_NAME_OFA_STATUS,
                                      std::string(AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING));
    EXPECT_EQ(reasonOf(op.pFilter()->apply(controller)), Reason::ATTR_VALUE_UNAVAILABLE_REASON_DEVICE_NOT_YET_CACHED);
}

TEST_F(CacheSettings, ControllerCommandFiltersAllowAPendingActivationAndScsiOnesDoNot)
{
    // One status drives two expectations, since the BMIC filters and the SCSI filter differ only
    // for the pending activation: BMIC is still allowed there and SCSI is already refused.
    struct Case {
        const char* status;
        bool bmicAllowed, scsiAllowed;
    };
    const Case cases[] = {
        {AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING, true, true},
        {AC::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, true, false},
        {AC::ATTR_VALUE_OFA_STATUS_FLUSHING, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Published again on the same controller in each round, so the filters must go by the
        // current status and not by an earlier one.
        Core::AttributePublisher::Publish(*controller, AC::ATTR_NAME_OFA_STATUS, std::string(c.status));
        // The temporary operation lives until the end of the full expression, so its filter can
        // still be applied here. Read and write are checked separately but must agree.
        EXPECT_EQ(Operations::WriteBMICCommand().pFilter()->apply(controller).allowed, c.bmicAllowed);
        EXPECT_EQ(Operations::ReadBMICCommand().pFilter()->apply(controller).allowed, c.bmicAllowed);
        // The verdict is kept in a variable because it is used twice, for the allowed flag and
        // then for the reason.
        const Core::FilterReturn scsi = Operations::WriteSCSICommand().pFilter()->apply(controller);
        EXPECT_EQ(scsi.allowed, c.scsiAllowed);
        // A reason is looked at only for a refusal. Pending and flushing both report the same
        // active-activation reason.
        if (!c.scsiAllowed) {
            EXPECT_EQ(reasonOf(scsi), AC::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE);
        }
    }
}
