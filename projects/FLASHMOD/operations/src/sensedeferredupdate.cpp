/*
 * Asks the controller of a physical drive for the status of a deferred update and hands the
 * fixed-size reply to the client in memory the client lent. The checks come before the command:
 * both buffer arguments present, a usable drive number, a lent buffer of the right size, a
 * controller to send to. The first one that fails decides the status returned, and nothing is
 * sent. The capability offers the same two buffer arguments that the visit reads.
 */
#include "sensedeferredupdate.h"

#include "controllercommand.h"
#include "controllertraits.h"
#include "deferredupdatecommon.h"
#include "devicecommandreturn.h"
#include "flashargumenthelpers.h"
#include "flashmodnames.h"
#include "physicaldrivenames.h"
#include "safecopy.h"
#include "vornmodnames.h"

#include <cstring>

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::PhysicalDrive;
namespace Return = Interface::VORNMod::OperationReturn;
namespace Cap = Interface::VORNMod::Capability;

// Starts a new result rather than adding to the old one, so the success status set at the top of
// the visit does not survive an argument problem.
void Problem(Core::OperationReturn& result, const char* status, const char* name)
{
    result = Core::OperationReturn(status);
    DeviceCommandReturn::ArgumentProblem(status, name, result);
}

} // namespace

SenseDeferredUpdate::SenseDeferredUpdate() : Core::DeviceOperation(7u) {}

SenseDeferredUpdate::~SenseDeferredUpdate() {}

std::string SenseDeferredUpdate::nameImpl() const
{
    return Names::OPERATION_SENSE_DEFERRED_UPDATE_STATUS;
}

Core::DeviceOperation::EnType SenseDeferredUpdate::eTypeImpl() const
{
    return READ;
}

Core::OperationReturn SenseDeferredUpdate::visit(Schema::PhysicalDrive& drive)
{
    Core::OperationReturn result(Return::ATTR_VALUE_STATUS_SUCCESS);
    if (!hasArgument(Names::ATTR_NAME_BUFFER_ADDRESS)) {
        Problem(result, Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Names::ATTR_NAME_BUFFER_ADDRESS);
        return result;
    }
    if (!hasArgument(Names::ATTR_NAME_BUFFER_SIZE)) {
        Problem(result, Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Names::ATTR_NAME_BUFFER_SIZE);
        return result;
    }
    // Filled in from the drive itself, not from an argument; a failure is still reported as an
    // invalid argument, under the name of the device number.
    unsigned short number = 0;
    if (!DeferredUpdate::DriveNumber(drive, number)) {
        Problem(result, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Interface::StorageMod::PhysicalDrive::ATTR_NAME_DEVICE_NUMBER);
        return result;
    }
    // The reply goes only into bytes the client lent as writable.
    const FlashArguments::LentBytes lent = FlashArguments::FindLentBytes(
        getArgValue(Names::ATTR_NAME_BUFFER_ADDRESS), getArgValue(Names::ATTR_NAME_BUFFER_SIZE), 0x7FFFFFFF, true);
    // The size must equal the reply size exactly: a larger buffer is refused too. This is what
    // lets the copy at the end use a fixed length. It is tested before the address, so a wrong
    // size is reported as the size.
    if (!lent.sizeValid || lent.size != kReplySize) {
        Problem(result, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE);
        return result;
    }
    unsigned char* destination = lent.bytes;
    // With the size already accepted, having no bytes to write to is put down to the address.
    if (destination == nullptr) {
        Problem(result, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_ADDRESS);
        return result;
    }
    // No argument is named here: the client's input was fine, there is just no controller to carry
    // the command.
    if (!DeferredUpdate::ControllerOf(drive.getDevicePtr())) {
        result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
        return result;
    }
    SensePhysicalDriveCommand<SenseDeferredUpdateStatusTrait, false> status(number);
    // The allocation, the transfer length and the final copy all use kReplySize. Change them
    // together, or the transfer or the copy would run past the shorter one.
    status.m_buffer = Common::copy_ptr<_SENSE_DEFERRED_UPDATE_STATUS>::allocate(kReplySize);
    status.m_cdbTransferLength = kReplySize;
    BMICDevice& controller = drive;
    // The client's memory is written only after the command succeeded; on failure it keeps what it
    // held, and the result tells why.
    if (DeviceCommandReturn::executeCommand(status, controller, result))
        _VL_memcpy(destination, kReplySize, status.m_buffer.bytes(), kReplySize, __FILE__, __LINE__);
    return result;
}

Common::shared_ptr<Core::Capability> SenseDeferredUpdate::getCapabilityPtr(Common::shared_ptr<Core::Device> /*device*/)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    FlashArguments::AddBufferArguments(*root, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE,
                                       Core::AttributeValue(std::string()));
    return root;
}

Common::shared_ptr<Core::Filter> SenseDeferredUpdate::pFilterImpl() const
{
    // Holds no state of its own: the verdict on a device comes from
    // DeferredUpdate::ControllerVerdict on each call.
    class SenseDeferredUpdateFilter : public Core::Filter {
    public:
        Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> drive) const override
        {
            return DeferredUpdate::ControllerVerdict(drive, false);
        }
    };
    return Common::shared_ptr<Core::Filter>(new SenseDeferredUpdateFilter());
}

} // namespace Operations
