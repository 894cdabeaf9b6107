#include "devicecommandreturn.h"

#include "attributevalue.h"
#include "vornmodnames.h"

#include <cstdio>
#include <cstring>

namespace DeviceCommandReturn {

namespace {

namespace Names = Interface::VORNMod::OperationReturn;

std::string Unsigned(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    return text;
}

std::string Signed(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

// The status text of a failed run. The registry may map a run that failed
// without any status to the success text; such a run still failed (the
// command may not have been sent at all), so it is a failure.
bool PublishStatus(CommandStatus const& status, Core::OperationReturn& result)
{
    std::string text = Names::ATTR_VALUE_STATUS_FAILURE;
    if (status.hasStatusDescription() && status.statusDescription() != nullptr)
        text = status.statusDescription();
    if (text == Names::ATTR_VALUE_STATUS_SUCCESS)
        text = Names::ATTR_VALUE_STATUS_FAILURE;
    Detail::Publish(result, Names::ATTR_NAME_STATUS, text);
    return false;
}

} // namespace

namespace Detail {

void Publish(Core::OperationReturn& result, char const* name, std::string const& value)
{
    Core::AttributePublisher::Publish(result,
                                      Common::pair<std::string, Core::AttributeValue>(name, Core::AttributeValue(value)),
                                      false);
}

bool RecordFailure(SCSIStatus const& status, Core::OperationReturn& result)
{
    if (status.i32LowLevelStatus() != 0) {
        Publish(result, Names::ATTR_NAME_LOW_LEVEL_STATUS, Signed(status.i32LowLevelStatus()));
    } else {
        Publish(result, Names::ATTR_NAME_SCSI_COMMAND_STATUS, Unsigned(status.wCommandStatus()));
        Publish(result, Names::ATTR_NAME_SCSI_STATUS, Unsigned(status.bScsiStatus()));
        Publish(result, Names::ATTR_NAME_SCSI_SENSE_KEY, Unsigned(status.bSenseKey()));
        Publish(result, Names::ATTR_NAME_SCSI_ASC, Unsigned(status.bASC()));
        Publish(result, Names::ATTR_NAME_SCSI_ASCQ, Unsigned(status.bASCQ()));
    }
    return PublishStatus(status, result);
}

bool RecordFailure(NVMECommand const& command, Core::OperationReturn& result)
{
    if (command.i32LowLevelStatus() != 0) {
        Publish(result, Names::ATTR_NAME_LOW_LEVEL_STATUS, Signed(command.i32LowLevelStatus()));
    } else {
        // The completion's status is the NVMe status, never a SCSI one.
        Publish(result, Names::ATTR_NAME_NVME_COMMAND_STATUS, Unsigned(command.wProtocolStatus()));
    }
    return PublishStatus(command, result);
}

} // namespace Detail

void ArgumentProblem(char const* status, char const* argumentName, Core::OperationReturn& result)
{
    Detail::Publish(result, Names::ATTR_NAME_STATUS, status != nullptr ? status : "");
    Detail::Publish(result, Names::ATTR_NAME_ARGUMENT_NAME, argumentName != nullptr ? argumentName : "");
}

} // namespace DeviceCommandReturn
