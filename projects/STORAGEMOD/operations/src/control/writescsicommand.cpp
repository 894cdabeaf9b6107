/*
 * Sends a SCSI command supplied by the caller to a device. The caller passes either a request
 * record, which is wrapped in a command object that copies it in and the answer back out, or a
 * pointer to a ready command object, which is executed directly. The visit method tries the record
 * first and falls back to the object. Both ways end with the same follow-up on the result, which
 * relies on a busy counter read before anything is sent.
 */
#include "writescsicommand.h"

#include <cstring>

#include "controllersettingsnames.h"
#include "device.h"
#include "devicecommandreturn.h"
#include "passthroughargument.h"
#include "filter.h"
#include "filterreturn.h"
#include "physicaldrivenames.h"
#include "scsicommand.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Dev = Interface::StorageMod::Device;
namespace Status = Interface::VORNMod::OperationReturn;
namespace PD = Interface::StorageMod::PhysicalDrive;

// Sends the caller's record as it stands: the whole record, time-out and
// sense buffer included, replaces the command's own request block.
class PrivateSCSICommand : public ScsiCommand {
public:
    // Keeps only the pointer, so the caller's record must outlive this command.
    explicit PrivateSCSICommand(Interface::SysMod::Command::SCSIRequest* request) : m_callerRequest(request) {}
    bool sendCommand(SCSIDevice& device) override
    {
        // A flat copy: pointers inside the record still refer to the caller's own buffers.
        std::memcpy(Request(), m_callerRequest, sizeof *m_callerRequest);
        const bool sent = device.sendSCSICommand(*this);
        // Runs whether or not the send succeeded, so the caller also gets the answer of a failed
        // command; the send result is saved first to be returned afterwards.
        PassThrough::CopyAnswer(*Request(), *m_callerRequest);
        return sent;
    }

private:
    Interface::SysMod::Command::SCSIRequest* m_callerRequest;
};

class WriteSCSICommandFilter : public Core::Filter {
public:
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override
    {
        Core::FilterReturn verdict = PassThrough::ActivationVerdict(device, 2, 1);
        if (!verdict.allowed)
            return verdict;
        // The status test concerns physical drives only. A null device falls through to the check
        // below, which refuses it.
        if (device && device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE) &&
            !device->hasAttributeAndIs(PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_OK)) {
            verdict = Interface::StorageMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_HAS_FAILED_PHYSICAL_DRIVE;
            return verdict;
        }
        // The visit method makes the same cast, so a device refused here could not be sent
        // anything there either.
        if (!device || dynamic_cast<SCSIDevice*>(device.get()) == nullptr)
            verdict = Interface::StorageMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_SCSI_DEVICE;
        return verdict;
    }
};

}  // namespace

WriteSCSICommand::WriteSCSICommand() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
WriteSCSICommand::~WriteSCSICommand() {}
std::string WriteSCSICommand::nameImpl() const { return Dev::OPERATION_WRITE_SCSI_COMMAND; }
Core::DeviceOperation::EnType WriteSCSICommand::eTypeImpl() const { return WRITE; }
Common::shared_ptr<Core::Filter> WriteSCSICommand::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteSCSICommandFilter());
}

Core::OperationReturn WriteSCSICommand::visit(Core::Device& device)
{
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    // Must be read before the command goes out, as it is the baseline for the busy check at the
    // end.
    const std::uint64_t busyBefore = PassThrough::BusySequence();
    SCSIDevice* scsi = dynamic_cast<SCSIDevice*>(&device);
    if (scsi == nullptr) {
        // Nothing can be sent: say so rather than claim a success.
        result = Core::OperationReturn(Status::ATTR_VALUE_STATUS_NOT_SUPPORTED);
        return result;
    }
    // If both arguments are given, the record wins and the command object is not looked at.
    if (hasArgument(Dev::ATTR_NAME_SCSI_REQUEST)) {
        // Null means the record was refused; result is then returned as the check left it.
        Interface::SysMod::Command::SCSIRequest* request = PassThrough::CheckedSCSIRequest(*this, *scsi, result);
        if (request == nullptr)
            return result;
        PrivateSCSICommand command(request);
        if (!DeviceCommandReturn::executeCommand(command, *scsi, result))
            PassThrough::SayWhenTheNodeTakesNoScsiCommands(*scsi, result);
        PassThrough::SayWhenTheNodeWasBusy(busyBefore, result);
        return result;
    }
    if (!hasArgument(Dev::ATTR_NAME_SCSI_COMMAND)) {
        DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Dev::ATTR_NAME_SCSI_COMMAND,
                                             result);
        return result;
    }
    // The object remains the caller's: it is executed in place and not deleted here.
    ScsiCommand* command = PassThrough::ArgumentPointer<ScsiCommand>(*this, Dev::ATTR_NAME_SCSI_COMMAND);
    if (command == nullptr) {
        DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Dev::ATTR_NAME_SCSI_COMMAND,
                                             result);
        return result;
    }
    if (!DeviceCommandReturn::executeCommand(*command, *scsi, result))
        PassThrough::SayWhenTheNodeTakesNoScsiCommands(*scsi, result);
    // Called after success as well as failure, as in the record branch above.
    PassThrough::SayWhenTheNodeWasBusy(busyBefore, result);
    return result;
}

}  // namespace Operations
