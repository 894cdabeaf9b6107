/*
 * Refuses a device while the array controller found for it is running an online firmware
 * activation. The verdict then carries a reason, a mark that the refusal is temporary, and a
 * comment.
 */
#include "filterofastatus.h"

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "device.h"
#include "storagefinders.h"

FilterOFAStatus::~FilterOFAStatus() {}

Core::FilterReturn FilterOFAStatus::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    namespace Names = Interface::StorageMod::ArrayController;
    Core::FilterReturn verdict;
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(device);
    if (!controller)
        return verdict;
    // A running activation that is still pending is let through unless m_refuseWhilePending is
    // nonzero; in any other status it is refused either way.
    if (Schema::ArrayController::IsOFARunning(controller) &&
        (controller->getValueFor(Names::ATTR_NAME_OFA_STATUS) != Names::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING ||
         m_refuseWhilePending != 0)) {
        verdict = Names::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE;
        // The activation ends (or its status is read again): a listing it
        // holds back loses nothing meanwhile.
        verdict.forNow = true;
        verdict.Comment(
            "The controller is performing Online Firmware Activation or delay <= 1 minute, config changes are "
            "disabled.");
    }
    return verdict;
}
