#include "filtercontrollerstatusnoencryptionlockoutcheck.h"

#include "arraycontrollernames.h"
#include "controllerinfonames.h"
#include "device.h"
#include "storagefinders.h"

FilterControllerStatusNoEncryptionLockoutCheck::~FilterControllerStatusNoEncryptionLockoutCheck() {}

Core::FilterReturn FilterControllerStatusNoEncryptionLockoutCheck::applyImpl(
    Common::shared_ptr<Core::Device> device) const
{
    namespace Names = Interface::StorageMod::ArrayController;
    Core::FilterReturn verdict;
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(device);
    const bool ok = controller && controller->hasAttribute(Names::ATTR_NAME_STATUS) &&
                    controller->getValueFor(Names::ATTR_NAME_STATUS) == Names::ATTR_VALUE_STATUS_OK;
    if (!ok) {
        verdict = Names::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK;
        verdict.Comment("Controller attr ATTR_NAME_STATUS is not OK");
        // A controller kept from an earlier look that did not answer this
        // one, or whose status is not read (its read did not answer, and
        // what it read before a write is no evidence): unknown, not failed,
        // and what lies below it is not gone.
        verdict.forNow = controller && (!controller->hasAttribute(Names::ATTR_NAME_STATUS) ||
                                        controller->hasAttributeAndIs(
                                            Names::ATTR_NAME_CONTROLLER_STATE,
                                            Names::ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR));
    }
    return verdict;
}
