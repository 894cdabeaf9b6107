#include "samedrive.h"

#include "attributepublisher.h"
#include "device.h"
#include "deviceidentity.h"
#include "flashmodnames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Flash = Interface::FlashMod::OperationReturn;
namespace Status = Interface::VORNMod::OperationReturn;

} // namespace

Core::OperationReturn SameDrive(Core::Device& device, const std::string& unsent)
{
    const DeviceIdentity::Check check = DeviceIdentity::Reread(device);
    if (check.outcome != DeviceIdentity::Check::OTHER && check.outcome != DeviceIdentity::Check::NOT_READ)
        return Core::OperationReturn(Status::ATTR_VALUE_STATUS_SUCCESS);
    const std::string id = device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
    const bool other = check.outcome == DeviceIdentity::Check::OTHER;
    Core::OperationReturn failure(Status::ATTR_VALUE_STATUS_FAILURE);
    Core::AttributePublisher::Publish(failure, Status::ATTR_NAME_OPERATION_FAILURE_REASON,
                                      std::string(other ? Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_REPLACED
                                                        : Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_IDENTITY_NOT_READ));
    Core::AttributePublisher::Publish(
        failure, Flash::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT,
        (other ? "another drive than the one discovered answers at " + id + ": " + check.words
               : "the drive at " + id + " could not be asked who it is: " + check.words) +
            "; " + unsent);
    Core::AttributePublisher::Publish(failure, Status::ATTR_NAME_UNIQUE_ID, id);
    // Why the read did not get through (a busy adapter, a node gone), as a
    // command's own failure says it.
    if (check.lowLevelStatus != 0)
        Core::AttributePublisher::Publish(failure, Status::ATTR_NAME_LOW_LEVEL_STATUS,
                                          std::to_string(check.lowLevelStatus));
    return failure;
}

BeforeActivation SameDriveBefore(Core::Device& device, const std::string& step)
{
    return [&device, step]() { return SameDrive(device, step + " was not sent"); };
}

} // namespace Operations
