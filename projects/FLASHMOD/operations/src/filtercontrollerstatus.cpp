/*
 * Decides whether an array controller is in a state that lets an operation run on it or on a
 * device below it. The filter first requires a controller, then applies the general status filter,
 * then looks at the two password locks. The two ControllerStatusThenOFA overloads add the
 * pending-activation filter behind that chain, and each step runs only if the one before it
 * allowed the operation.
 */
#include "filtercontrollerstatus.h"

#include "arraycontrollernames.h"
#include "controllersettingsnames.h"
#include "device.h"
#include "filtercontrollerstatusnoencryptionlockoutcheck.h"
#include "filterofastatus.h"
#include "flashmodnames.h"
#include "storagefinders.h"

namespace {

// Controller attributes published by the controller information reads.
namespace Settings = Interface::StorageMod::ArrayController;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;

} // namespace

FilterControllerStatus::~FilterControllerStatus() {}

// The general filter leaves out the lock test, as its name says and as the separate
// ControllerLockStatus call bears out, so both are needed for the full answer.
Core::FilterReturn FilterControllerStatus::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(device);
    if (!controller) {
        Core::FilterReturn verdict;
        verdict = Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE;
        verdict.Comment("No array controller above the device");
        return verdict;
    }
    Core::FilterReturn verdict = FilterControllerStatusNoEncryptionLockoutCheck().apply(device);
    if (!verdict.allowed)
        return verdict;
    return ControllerLockStatus(device);
}

// Reads only attributes already published on the controller. With no controller above the device
// the verdict is returned untouched, so a caller that needs one must test for it first, as
// applyImpl does.
Core::FilterReturn ControllerLockStatus(Common::shared_ptr<Core::Device> device)
{
    Core::FilterReturn verdict;
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(device);
    if (!controller)
        return verdict;
    // This lock is tested first, so it is the one reported when both attributes are set.
    if (controller->hasAttributeAndIs(Settings::ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED,
                                      Settings::ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_TRUE)) {
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_ENCRYPTION_CONTROLLER_LOCKED;
        verdict.Comment(
            "The controller is locked due to a missing Encryption boot password - (pBootPasswordStatus->wStatus & BIT1)");
        return verdict;
    }
    if (controller->hasAttributeAndIs(Settings::ATTR_NAME_CONTROLLER_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD,
                                      Settings::ATTR_VALUE_CONTROLLER_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD_TRUE)) {
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD;
        verdict.Comment("The Controller is waiting for the user to input the adapter password");
        return verdict;
    }
    return verdict;
}

// Both filters get the same device here, and a status refusal hides whatever the second filter
// would have said.
Core::FilterReturn ControllerStatusThenOFA(Common::shared_ptr<Core::Device> device, unsigned int refuseWhilePending)
{
    Core::FilterReturn verdict = FilterControllerStatus().apply(device);
    if (!verdict.allowed)
        return verdict;
    return FilterOFAStatus(refuseWhilePending).apply(device);
}

// For callers that have already looked up the controller: status is judged from the device, but
// the second filter runs on the controller passed in. A null controller is refused with the
// caller's own comment text.
Core::FilterReturn ControllerStatusThenOFA(Common::shared_ptr<Core::Device> device,
                                           Common::shared_ptr<Core::Device> controller,
                                           unsigned int refuseWhilePending, const char* noControllerComment)
{
    Core::FilterReturn verdict;
    if (!controller) {
        verdict = Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE;
        verdict.Comment(noControllerComment);
        return verdict;
    }
    verdict = FilterControllerStatus().apply(device);
    if (!verdict.allowed)
        return verdict;
    return FilterOFAStatus(refuseWhilePending).apply(controller);
}
