/*
 * Sends a caller's SCSI command to a device and publishes the device's status and sense. The
 * caller gives either a raw request record or, when that argument is absent, a finished command
 * object, which is just executed. A raw request is checked, wrapped in a private command and sent;
 * its lengths and status are written back into the caller's record. Sense is published from the
 * command's own reply where there is one, and otherwise asked for with a separate REQUEST SENSE.
 */
#include "readscsicommand.h"

#include <cstring>
#include <string>

#include "attributepublisher.h"
#include "device.h"
#include "devicecommandreturn.h"
#include "passthroughargument.h"
#include "filter.h"
#include "filterreturn.h"
#include "operationreturnnames.h"
#include "scsicommand.h"
#include "sensedata.h"
#include "standardscsicommands.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Dev = Interface::StorageMod::Device;
namespace Status = Interface::VORNMod::OperationReturn;
namespace StorageStatus = Interface::StorageMod::OperationReturn;

const unsigned int REQUEST_SENSE_LENGTH = 128;

// Sends the caller's record as it stands, always to the device (never from
// or into the read cache), and keeps the SCSI status and the sense length
// the transport returned.
class PrivateSCSICommand : public ScsiCommand {
public:
    explicit PrivateSCSICommand(Interface::SysMod::Command::SCSIRequest* request)
        : m_callerRequest(request), m_scsiStatus(0), m_senseReturned(0)
    {
    }
    // The record is copied with its pointers, so data and sense land directly in the caller's
    // buffers, which must outlive the send. Status and lengths change only in the copy until
    // CopyAnswer hands them back. Answers are copied back after a failed send too, so the caller
    // can read the error.
    bool sendCommand(SCSIDevice& device) override
    {
        std::memcpy(Request(), m_callerRequest, sizeof *m_callerRequest);
        PassThrough(true);
        NoCache(true);
        const bool sent = device.sendSCSICommand(*this);
        m_scsiStatus = Request()->scsiStatus;
        // Taken from the sent copy, and 0 without a sense buffer, so that the visit does not take
        // an unused length for returned sense.
        m_senseReturned = Request()->sense != nullptr ? Request()->senseLength : 0;
        PassThrough::CopyAnswer(*Request(), *m_callerRequest);
        return sent;
    }
    unsigned char scsiStatus() const { return m_scsiStatus; }
    std::uint32_t senseReturned() const { return m_senseReturned; }

private:
    Interface::SysMod::Command::SCSIRequest* m_callerRequest;
    unsigned char m_scsiStatus;
    std::uint32_t m_senseReturned;
};

// The values go out as decimal text: key 5 with ASC 0x24 and ASCQ 0 is published as "5", "36" and
// "0".
void PublishSense(Core::OperationReturn& result, unsigned int key, unsigned int asc, unsigned int ascq)
{
    Core::AttributePublisher::Publish(result, Status::ATTR_NAME_SCSI_SENSE_KEY, std::to_string(key));
    Core::AttributePublisher::Publish(result, Status::ATTR_NAME_SCSI_ASC, std::to_string(asc));
    Core::AttributePublisher::Publish(result, Status::ATTR_NAME_SCSI_ASCQ, std::to_string(ascq));
}

// Differs from the controller-command filter in the search direction and the pending argument it
// passes on. A refusal by the controller is kept; the device's kind is tested only once that
// allows it.
class ReadSCSICommandFilter : public Core::Filter {
public:
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override
    {
        Core::FilterReturn verdict = PassThrough::ActivationVerdict(device, 2, 1);
        if (verdict.allowed && (!device || dynamic_cast<SCSIDevice*>(device.get()) == nullptr))
            verdict = Interface::StorageMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_SCSI_DEVICE;
        return verdict;
    }
};

}  // namespace

ReadSCSICommand::ReadSCSICommand() : Core::DeviceOperation(MODIFIER_NONE) {}
ReadSCSICommand::~ReadSCSICommand() {}
std::string ReadSCSICommand::nameImpl() const { return Dev::OPERATION_READ_SCSI_COMMAND; }
Core::DeviceOperation::EnType ReadSCSICommand::eTypeImpl() const { return WRITE; }
Common::shared_ptr<Core::Filter> ReadSCSICommand::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadSCSICommandFilter());
}

Core::OperationReturn ReadSCSICommand::visit(Core::Device& device)
{
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    const std::uint64_t busyBefore = PassThrough::BusySequence();
    SCSIDevice* scsi = dynamic_cast<SCSIDevice*>(&device);
    if (scsi == nullptr) {
        result = Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
        Core::AttributePublisher::Publish(result, Status::ATTR_NAME_OPERATION_FAILURE_REASON,
                                          std::string(StorageStatus::ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_SCSI_DEVICE));
        return result;
    }
    if (!hasArgument(Dev::ATTR_NAME_SCSI_REQUEST)) {
        // Without a request record the command object is required, so when both arguments are
        // absent the problem is reported against the command object.
        ScsiCommand* command = PassThrough::ArgumentPointer<ScsiCommand>(*this, Dev::ATTR_NAME_SCSI_COMMAND);
        if (command == nullptr)
            DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                                 Dev::ATTR_NAME_SCSI_COMMAND, result);
        else if (!DeviceCommandReturn::executeCommand(*command, *scsi, result))
            PassThrough::SayWhenTheNodeTakesNoScsiCommands(*scsi, result);
        PassThrough::SayWhenTheNodeWasBusy(busyBefore, result);
        return result;
    }
    // On null the result already holds the refusal, and nothing was sent.
    Interface::SysMod::Command::SCSIRequest* request = PassThrough::CheckedSCSIRequest(*this, *scsi, result);
    if (request == nullptr)
        return result;
    PrivateSCSICommand command(request);
    // The return value is not used: a command the device answered with an error status still has a
    // status and sense to publish. The low-level status below separates that case from one where
    // no answer came.
    DeviceCommandReturn::executeCommand(command, *scsi, result);
    // A command that failed before any device answered it has no device
    // status to show.
    if (command.i32LowLevelStatus() != 0) {
        PassThrough::SayWhenTheNodeTakesNoScsiCommands(*scsi, result);
        PassThrough::SayWhenTheNodeWasBusy(busyBefore, result);
        return result;
    }
    Core::AttributePublisher::Publish(result, Status::ATTR_NAME_SCSI_STATUS,
                                      std::to_string(static_cast<unsigned int>(command.scsiStatus())));
    // Status 0 is GOOD, which has no sense to explain, so the visit ends with the status alone.
    if (command.scsiStatus() == 0)
        return result;
    if (command.senseReturned() > 1) {
        // The device returned its sense with the command: publish that. A
        // REQUEST SENSE sent now would answer NO SENSE (Linux clears the
        // pending sense once it has been returned) and wipe the real key.
        PublishSense(result, command.bSenseKey(), command.bASC(), command.bASCQ());
        return result;
    }
    // Reached when the command failed with at most one byte of sense. The buffer is zeroed because
    // all 128 bytes are decoded, however few the device fills in.
    unsigned char sense[REQUEST_SENSE_LENGTH];
    std::memset(sense, 0, sizeof sense);
    SCSIRequestSense requestSense(sense, sizeof sense);
    // If this request fails as well, the result keeps the SCSI status and carries no sense values,
    // rather than zeros that would read as NO SENSE.
    if (requestSense(*scsi)) {
        const Core::SysMod::SenseData decoded = Core::SysMod::DecodeSense(sense, sizeof sense);
        PublishSense(result, decoded.senseKey, decoded.asc, decoded.ascq);
    }
    return result;
}

}  // namespace Operations
