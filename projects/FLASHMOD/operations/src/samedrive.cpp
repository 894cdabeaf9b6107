#include "samedrive.h"

#include "attributepublisher.h"
#include "device.h"
#include "deviceidentity.h"
#include "flashmodnames.h"
#include "passthroughargument.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Flash = Interface::FlashMod::OperationReturn;
namespace Status = Interface::VORNMod::OperationReturn;

} // namespace

Core::OperationReturn SameDrive(Core::Device& device, const std::string& unsent)
{
    const std::uint64_t busyBefore = PassThrough::BusySequence();
    const DeviceIdentity::Check check = DeviceIdentity::Reread(device);
    if (check.outcome == DeviceIdentity::Check::SAME || check.outcome == DeviceIdentity::Check::NOT_CHECKED)
        return Core::OperationReturn(Status::ATTR_VALUE_STATUS_SUCCESS);
    const std::string id = device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
    const DeviceIdentity::Kind* kind = DeviceIdentity::KindOf(device);
    const std::string word = kind != nullptr ? kind->word : "device";
    const char* reason = Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_IDENTITY_NOT_READ;
    std::string words;
    switch (check.outcome) {
    case DeviceIdentity::Check::OTHER:
        reason = Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_REPLACED;
        words = "another " + word + " than the one discovered answers at " + id + ": " + check.words;
        break;
    case DeviceIdentity::Check::GONE:
        reason = Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_GONE;
        words = "no " + word + " answers at " + id + " (" + check.words + "); the " + word + " is gone";
        break;
    default:
        words = "the " + word + " at " + id + " could not be asked who it is: " + check.words;
        break;
    }
    Core::OperationReturn failure(Status::ATTR_VALUE_STATUS_FAILURE);
    Core::AttributePublisher::Publish(failure, Status::ATTR_NAME_OPERATION_FAILURE_REASON, std::string(reason));
    Core::AttributePublisher::Publish(failure, Flash::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT, words + "; " + unsent);
    Core::AttributePublisher::Publish(failure, Status::ATTR_NAME_UNIQUE_ID, id);
    // Why the read did not get through (a busy adapter, a node gone), as a
    // command's own failure says it.
    if (check.lowLevelStatus != 0)
        Core::AttributePublisher::Publish(failure, Status::ATTR_NAME_LOW_LEVEL_STATUS,
                                          std::to_string(check.lowLevelStatus));
    // A node another program holds is named as such, as a command's own
    // refusal names it.
    if (check.outcome == DeviceIdentity::Check::NOT_READ)
        PassThrough::SayWhenTheNodeWasBusy(busyBefore, failure);
    return failure;
}

const char* const kDeferredImageHeld =
    "; the pieces sent before it were a deferred image (0Eh): a device put in that place may hold it and may run it "
    "at its next power-on or reset";

BeforeActivation SameDriveBefore(Core::Device& device, const std::string& step, const std::string& then)
{
    return [&device, step, then]() { return SameDrive(device, step + " was not sent" + then); };
}

} // namespace Operations
