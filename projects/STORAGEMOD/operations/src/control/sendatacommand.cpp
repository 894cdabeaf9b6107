#include "sendatacommand.h"

#include <cstring>

#include "device.h"
#include "atacommand.h"
#include "attributepublisher.h"
#include "devicecommandreturn.h"
#include "filter.h"
#include "filterreturn.h"
#include "physicaldrivenames.h"
#include "scsicommand.h"
#include "nonveldraphysicaldrivenames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Dev = Interface::StorageMod::Device;
namespace Status = Interface::VORNMod::OperationReturn;
namespace PD = Interface::StorageMod::PhysicalDrive;
namespace Reasons = Interface::VORNMod::UnavailableOperationReason;

// The caller's record sent as it stands (its own time-out included); after
// a successful send the whole block, with what the transport wrote into
// it, is copied back over the record. A data-in record gets back the bytes
// its reply brought back in its data length, sent or not.
class PrivateATACommand : public ATACommand {
public:
    explicit PrivateATACommand(Interface::SysMod::Command::ATARequest* request) : m_callerRequest(request)
    {
        std::memcpy(Request(), request, sizeof *request);
        // The command writes its own time-out into the block before the
        // send; a time-out of 0 would reach the driver as 1 ms.
        SetTimeout(request->timeout);
    }
    void PostProcessCommand() override
    {
        std::memcpy(m_callerRequest, Request(), sizeof *m_callerRequest);
        CopyReceived();
    }
    // A failed send still hands back what the device answered: its status,
    // the sense bytes stored and the registers they carried.
    void CopyAnswer()
    {
        const Interface::SysMod::Command::ATARequest& done = *Request();
        std::memcpy(m_callerRequest->resultRegisters, done.resultRegisters, sizeof done.resultRegisters);
        m_callerRequest->senseResponseCode = done.senseResponseCode;
        m_callerRequest->osError = done.osError;
        m_callerRequest->scsiStatus = done.scsiStatus;
        m_callerRequest->senseLength = done.senseLength;
        CopyReceived();
    }

private:
    // The command asks for its whole length again after a run; the caller
    // reads the reply only as far as it came back.
    void CopyReceived()
    {
        if (m_callerRequest->transferType == Interface::SysMod::Command::TRANSFER_FROM_DEVICE)
            m_callerRequest->dataLength = dwDataReceived();
    }

    Interface::SysMod::Command::ATARequest* m_callerRequest;
};

void PublishOutcome(Core::OperationReturn& result, bool sent, const ATACommand& command)
{
    if (!sent)
        result = Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
    // A command that reached no device: the node's error.
    if (!sent && command.i32LowLevelStatus() != 0)
        Core::AttributePublisher::Publish(result, Status::ATTR_NAME_LOW_LEVEL_STATUS,
                                          std::to_string(command.i32LowLevelStatus()));
    Core::AttributePublisher::Publish(result, Status::ATTR_NAME_ATA_RESULT_REGISTERS, command.ResultRegisters());
}

// What one command to the drive carries (0: nothing known), as its SCSI
// route reports it: both go through the same node and driver.
std::uint32_t TransferLimit(Core::Device& device)
{
    const SCSIDevice* scsi = dynamic_cast<const SCSIDevice*>(&device);
    return scsi != nullptr ? scsi->bufferSizeLimit() : 0;
}

class SendATACommandFilter : public Core::Filter {
public:
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override
    {
        Core::FilterReturn verdict = PassThrough::ActivationVerdict(device, 2, 1);
        if (!verdict.allowed)
            return verdict;
        if (!device || dynamic_cast<ATADevice*>(device.get()) == nullptr) {
            verdict = Interface::StorageMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_AN_ATA_DEVICE;
            return verdict;
        }
        if (!device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE) &&
            !device->hasAttributeAndIs(
                Interface::VORNMod::Device::ATTR_NAME_TYPE,
                Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE)) {
            verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            return verdict;
        }
        if (!device->hasAttributeAndIs(PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_SATA))
            verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        return verdict;
    }
};

}  // namespace

SendATACommand::SendATACommand() : Core::DeviceOperation(MODIFIER_NONE) {}
SendATACommand::~SendATACommand() {}
std::string SendATACommand::nameImpl() const { return Dev::OPERATION_SEND_ATA_COMMAND; }
// An ATA command can write the drive (data, settings, firmware): typed as a
// write, so that its filter is asked again when it is performed.
Core::DeviceOperation::EnType SendATACommand::eTypeImpl() const { return WRITE; }
Common::shared_ptr<Core::Filter> SendATACommand::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new SendATACommandFilter());
}

Core::OperationReturn SendATACommand::visit(Core::Device& device)
{
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    const std::uint64_t busyBefore = PassThrough::BusySequence();
    ATADevice* ata = dynamic_cast<ATADevice*>(&device);
    if (ata == nullptr) {
        result = Core::OperationReturn(Status::ATTR_VALUE_STATUS_NOT_SUPPORTED);
        return result;
    }
    if (hasArgument(Dev::ATTR_NAME_ATA_REQUEST)) {
        Interface::SysMod::Command::ATARequest* request =
            PassThrough::ArgumentPointer<Interface::SysMod::Command::ATARequest>(*this, Dev::ATTR_NAME_ATA_REQUEST);
        if (request == nullptr || !PassThrough::IsSendable(*request)) {
            DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Dev::ATTR_NAME_ATA_REQUEST,
                                                 result);
            return result;
        }
        if (PassThrough::LongerThanDeviceCarries(request->dataLength, TransferLimit(device),
                                                 Dev::ATTR_NAME_ATA_REQUEST, result))
            return result;
        PrivateATACommand command(request);
        const bool sent = command(*ata);
        if (!sent)
            command.CopyAnswer();
        PublishOutcome(result, sent, command);
        PassThrough::SayWhenTheNodeWasBusy(busyBefore, result);
        return result;
    }
    if (!hasArgument(Dev::ATTR_NAME_ATA_COMMAND)) {
        DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Dev::ATTR_NAME_ATA_COMMAND,
                                             result);
        return result;
    }
    ATACommand* command = PassThrough::ArgumentPointer<ATACommand>(*this, Dev::ATTR_NAME_ATA_COMMAND);
    if (command == nullptr) {
        DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Dev::ATTR_NAME_ATA_COMMAND,
                                             result);
        return result;
    }
    if (PassThrough::LongerThanDeviceCarries(command->Request()->dataLength, TransferLimit(device),
                                             Dev::ATTR_NAME_ATA_COMMAND, result))
        return result;
    const bool sent = (*command)(*ata);
    PublishOutcome(result, sent, *command);
    PassThrough::SayWhenTheNodeWasBusy(busyBefore, result);
    return result;
}

}  // namespace Operations
