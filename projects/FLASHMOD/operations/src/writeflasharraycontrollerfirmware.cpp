/*
 * Writes new firmware to an array controller and drives its online activation (OFA). The filter
 * screens the device, getCapabilityPtr offers commands that fit the current activation state, and
 * visit checks that state again and passes to one Do method per command. A simple flash reads a
 * file or borrows caller memory, and both end in SendImage, which pauses the controller, sends the
 * pieces, flashes and resumes. Initiate, abort and soft reset do not trust the command's answer
 * alone: they read status or revisions back and turn the result into a failure when the change
 * does not show.
 */
#include "writeflasharraycontrollerfirmware.h"

#include "controllerfeaturenames.h"
#include "controllersettingsnames.h"
#include "wholefile.h"

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "debuglogger.h"
#include "decimalfield.h"
#include "device.h"
#include "devicecommandreturn.h"
#include "filtercontrollerstatus.h"
#include "flashargumenthelpers.h"
#include "flashmodnames.h"
#include "sepflashsupport.h"
#include "controllerinfonames.h"
#include "vornmodnames.h"
#include "writesoftresetarraycontroller.h"

#include <sys/stat.h>

#include <cstddef>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::ArrayController;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;
namespace Return = Interface::VORNMod::OperationReturn;
namespace FlashReturn = Interface::FlashMod::OperationReturn;

// Controller attributes published by the controller information reads.
using Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_OFA_ENABLED;
using Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_OFA_SOFT_RESET_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_OFA_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_ENCRYPTION_FW_LOCKED;
using Interface::StorageMod::ArrayController::ATTR_NAME_HARDWARE_SECURITY_COMMAND_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_VALUE_ENCRYPTION_FW_LOCKED_TRUE;
// The refusal text of a command the activation state does not allow.
using Interface::FlashMod::OperationReturn::ATTR_VALUE_STATUS_FAILED;

// Allocation size for the validate, initiate, abort and soft reset buffers alike; the reply
// offsets below are read from buffers of this size.
const unsigned int kOfaBufferSize = 16;
// The online-activation replies: the response code (0 when taken) and the
// failure-reason bytes after it (two bit fields of validation reasons, or
// the abort's one reason code).
const std::size_t kOfaResponseCode = offsetof(_OFA_RESPONSE_DATA, bResponseCode);
const std::size_t kOfaReasonsFirst = offsetof(_OFA_RESPONSE_DATA, bFailureReason);
// The second bit field directly follows the first; PublishValidateBuffer decodes the two with
// separate tables.
const std::size_t kOfaReasonsSecond = kOfaReasonsFirst + 1;
const std::size_t kAbortResponseCode = offsetof(_OFA_ABORT_DATA, bResponseCode);
const std::size_t kAbortReason = offsetof(_OFA_ABORT_DATA, bFailureReason);
// Values of the abort's reason byte, which DoOFAAbort turns into reason texts; a value outside
// these three yields a failure without a reason.
const unsigned char kAbortNotEnabled = 1;
const unsigned char kAbortNotRunning = 2;
const unsigned char kAbortCannotAbort = 3;
// The hardware-security update status: secure update (1) refused while the
// write cache is enabled, or an image that fails the check (2).
const std::size_t kSecurityUpdate = offsetof(_HARDWARE_SECURITY_UPDATE_BUFFER, bHardwareSecurityUpdate);
const std::size_t kSecurityWriteCache = offsetof(_HARDWARE_SECURITY_UPDATE_BUFFER, bWriteCacheEnabled);
const unsigned char kSecureUpdate = 1;
const unsigned char kSecureImageInvalid = 2;
const unsigned char kWriteCacheEnabled = 1;

typedef SenseOFAClass<SenseControllerCommand<SenseOFAValidateTrait>, SenseOFAValidateTrait, 1u> OfaValidate;

// Abort brings the controller's answer back in its buffer, as initiate and
// soft reset do.
class OfaAbort : public SetControllerCommand<SetOFAAbortTrait>
{
public:
    ~OfaAbort() override {}
    bool sendCommand(BMICDevice& device) override
    {
        // Parameter and direction are set at sending time, so a caller has just the buffer to
        // prepare. The transfer must be bidirectional because DoOFAAbort reads the answer out of
        // that same buffer.
        m_parameter = 4;
        m_transferType = Interface::SysMod::Command::TRANSFER_BIDIRECTIONAL;
        // Names ControllerCommand, not the direct base SetControllerCommand, so a sendCommand of
        // that base does not run and the direction set above goes out as it is.
        return ControllerCommand<SetOFAAbortTrait>::sendCommand(device);
    }
};

void Set(Core::OperationReturn& result, const std::string& name, const std::string& value)
{
    Core::AttributePublisher::Publish(result, name, value);
}

// A new result of that status and, when given, failure reason.
void Replace(Core::OperationReturn& result, const char* status, const char* reason = nullptr)
{
    // The assignment drops whatever was published on the old result, so further attributes have to
    // be set after this call.
    result = Core::OperationReturn(status);
    if (reason != nullptr)
        Set(result, Return::ATTR_NAME_OPERATION_FAILURE_REASON, reason);
}

// Adds the reasons as one list-valued attribute. A caller that needs a failure status has to set
// it itself, as RefusedActivation does.
void PublishReasons(Core::OperationReturn& result, const Common::list<Core::AttributeValue>& reasons)
{
    Core::AttributePublisher::Publish(
        result,
        Common::pair<std::string, Core::AttributeValue>(Reasons::ATTR_NAME_VALIDATE_FAILURE_REASON,
                                                        Core::AttributeValue(reasons)),
        true);
}

// Piece `index` of `count`: low bytes in bits 0-15, high bytes in 16-31.
unsigned int SequenceWord(unsigned int index, unsigned int count)
{
    // Example: index 3 of count 300 (0x012C) gives 0x03, then 0x2C in bits 8-15, 0x00 in bits
    // 16-23 and 0x01 in bits 24-31, so 0x01002C03.
    return (index & 0xFF) | ((count & 0xFF) << 8) | (((index >> 8) & 0xFF) << 16) | (((count >> 8) & 0xFF) << 24);
}

void FileReadError(Core::OperationReturn& result, int error)
{
    // Replace comes first because it starts a fresh result; the errno text set before it would be
    // lost.
    Replace(result, Return::ATTR_VALUE_STATUS_FAILURE, Reasons::ATTR_VALUE_OPERATION_FAILURE_REASON_FILE_READ_ERROR);
    // Room for the longest 32-bit value, "-2147483648", which takes 11 characters and the
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", error);
    Set(result, Return::ATTR_NAME_OPERATION_FAILURE_REASON_ERRNO, text);
}

} // namespace

WriteFlashArrayControllerFirmware::WriteFlashArrayControllerFirmware() : Core::DeviceOperation(7u) {}

WriteFlashArrayControllerFirmware::~WriteFlashArrayControllerFirmware() {}

std::string WriteFlashArrayControllerFirmware::nameImpl() const
{
    return Names::OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE;
}

Core::DeviceOperation::EnType WriteFlashArrayControllerFirmware::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> WriteFlashArrayControllerFirmware::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashArrayControllerFirmwareFilter());
}

// Builds the argument tree from the device's state at the time of the call. Buffer and file stand
// both at the root and below the simple flash value, since visit also takes a request without a
// command as a simple flash. The activation state can change before the operation runs, so visit
// repeats the check and does not rely on this tree.
Common::shared_ptr<Core::Capability> WriteFlashArrayControllerFirmware::getCapabilityPtr(
    Common::shared_ptr<Core::Device> device)
{
    namespace Cap = Interface::VORNMod::Capability;
    using FlashArguments::AddInstance;
    using FlashArguments::ClassNode;
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    // Without a device there is no state to judge, so the tree stays empty.
    if (!device)
        return root;
    const bool running = Schema::ArrayController::IsOFARunning(device);
    const bool pending = Schema::ArrayController::IsOFADelayedOrPending(device);
    // The lent buffer (address, with its size below its value) and the file.
    auto bufferClass = []() {
        // A lambda, so that a call builds new nodes: the same class is published at the root and
        // again below the simple flash value.
        Common::shared_ptr<Core::Capability> address =
            ClassNode(Names::ATTR_NAME_BUFFER_ADDRESS, Cap::ATTR_VALUE_INSTANCE_TYPE_NUMERIC,
                      Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN);
        Common::shared_ptr<Core::Capability> zero = FlashArguments::InstanceNode(Core::AttributeValue("0"));
        Common::shared_ptr<Core::Capability> size =
            ClassNode(Names::ATTR_NAME_BUFFER_SIZE, Cap::ATTR_VALUE_INSTANCE_TYPE_NUMERIC,
                      Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN);
        AddInstance(*size, Core::AttributeValue("0"));
        // The largest size a 32-bit count can hold, the same limit visitOld passes to
        // FindLentBytes. The limit on the number of pieces applies in addition when the flash
        // runs.
        FlashArguments::SetMaximum(*size, 0xFFFFFFFFu);
        // Nested from the inside out: size goes below the address's value, and that value below
        // the address, which tells a client that an address calls for a size.
        Core::CapabilityPublisher::Publish(*zero, size);
        Core::CapabilityPublisher::Publish(*address, zero);
        return address;
    };
    auto fileClass = []() {
        Common::shared_ptr<Core::Capability> file =
            ClassNode(Names::ATTR_NAME_FIRMWARE_FILE_NAME, Cap::ATTR_VALUE_INSTANCE_TYPE_FILE,
                      Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN);
        AddInstance(*file, Core::AttributeValue(""), true);
        return file;
    };
    // While an activation runs, visit refuses a simple flash, so its inputs are not offered at the
    // root.
    if (!running) {
        Core::CapabilityPublisher::Publish(*root, bufferClass());
        Core::CapabilityPublisher::Publish(*root, fileClass());
    }
    // Needs both the firmware family and the support attribute. SendImage treats a missing
    // argument like disable.
    if (device->hasAttributeAndIs(Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
                                  Interface::StorageMod::ArrayController::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KRV_TROVANDE) &&
        device->hasAttributeAndIs(Interface::StorageMod::ArrayController::ATTR_NAME_IS_TOFU_SUPPORTED,
                                  Interface::StorageMod::ArrayController::ATTR_VALUE_IS_TOFU_SUPPORTED_TRUE)) {
        Common::shared_ptr<Core::Capability> tofu =
            ClassNode(Names::ATTR_NAME_TOFU, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
        AddInstance(*tofu, Core::AttributeValue(Names::ATTR_VALUE_TOFU_ENABLE));
        AddInstance(*tofu, Core::AttributeValue(Names::ATTR_VALUE_TOFU_DISABLE), true, true);
        Core::CapabilityPublisher::Publish(*root, tofu);
    }
    Common::shared_ptr<Core::Capability> cmd =
        ClassNode(Names::ATTR_NAME_CMD, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    // Wrapped because two branches below need it: a controller without online activation, and one
    // with it that is idle.
    auto simpleValue = [&]() {
        Common::shared_ptr<Core::Capability> simple =
            FlashArguments::InstanceNode(Core::AttributeValue(Names::ATTR_VALUE_CMD_SIMPLE_FLASH), true);
        Core::CapabilityPublisher::Publish(*simple, bufferClass());
        Core::CapabilityPublisher::Publish(*simple, fileClass());
        Core::CapabilityPublisher::Publish(*cmd, simple);
    };
    // Without online activation both supported and enabled, simple flash is the one command left;
    // the activation commands would fail in CheckFWAndDriver or at the controller.
    if (!device->hasAttributeAndIsTrue(ATTR_NAME_CONTROLLER_OFA_SUPPORTED) ||
        !device->hasAttributeAndIsTrue(ATTR_NAME_CONTROLLER_OFA_ENABLED)) {
        simpleValue();
    } else {
        // Example: an activation that is pending but not running offers abort and validate; an
        // idle controller offers validate, simple flash, initiate and, where supported, soft
        // reset.
        if (pending)
            AddInstance(*cmd, Core::AttributeValue(Names::ATTR_VALUE_CMD_OFA_ABORT));
        if (!running)
            AddInstance(*cmd, Core::AttributeValue(Names::ATTR_VALUE_CMD_OFA_VALIDATE));
        // Starting something new requires an idle controller, matching the refusal at the top of
        // visit.
        if (!running && !pending) {
            simpleValue();
            Common::shared_ptr<Core::Capability> initiate =
                FlashArguments::InstanceNode(Core::AttributeValue(Names::ATTR_VALUE_CMD_OFA_INITIATE));
            Common::shared_ptr<Core::Capability> delay =
                ClassNode(Names::ATTR_NAME_OFA_INITIATE_DELAY, Cap::ATTR_VALUE_INSTANCE_TYPE_BLOCK,
                          Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN);
            AddInstance(*delay, Core::AttributeValue("0"), true);
            // The same bound that DoOFAInitiate parses against, so a value the tree allows is not
            // refused there as too large.
            FlashArguments::SetMaximum(*delay, kMaxOfaDelayMinutes);
            Core::AttributePublisher::Publish(*delay, Cap::ATTR_NAME_MINIMUM_VALUE, "0");
            Core::CapabilityPublisher::Publish(*initiate, delay);
            Core::CapabilityPublisher::Publish(*cmd, initiate);
            // DoOFASoftReset tests the same attribute again and refuses when it is missing.
            if (device->hasAttributeAndIsTrue(ATTR_NAME_CONTROLLER_OFA_SOFT_RESET_SUPPORTED))
                AddInstance(*cmd, Core::AttributeValue(Names::ATTR_VALUE_CMD_OFA_SOFT_RESET));
        }
    }
    Core::CapabilityPublisher::Publish(*root, cmd);
    return root;
}

WriteFlashArrayControllerFirmwareFilter::~WriteFlashArrayControllerFirmwareFilter() {}

// A running activation is no ground for refusal here, because abort must stay available during
// one; visit refuses by command instead.
Core::FilterReturn WriteFlashArrayControllerFirmwareFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::FilterReturn verdict;
    // The null test has to come first, as the later steps dereference the device.
    if (!device || !device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                              Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE;
        return verdict;
    }
    // Lock status is judged before the encryption lock, so when both apply the client sees the
    // former's reason.
    verdict = ControllerLockStatus(device);
    if (!verdict.allowed)
        return verdict;
    if (device->hasAttributeAndIs(ATTR_NAME_ENCRYPTION_FW_LOCKED, ATTR_VALUE_ENCRYPTION_FW_LOCKED_TRUE))
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_ENCRYPTION_FW_LOCKED;
    return verdict;
}

// Reads the activation state once, refuses commands that clash with it, then runs exactly one
// command. The refusal comes before the first command that could change the controller.
Core::OperationReturn WriteFlashArrayControllerFirmware::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result;
    Common::shared_ptr<Core::Device> self = controller.getDevicePtr();
    const bool running = Schema::ArrayController::IsOFARunning(self);
    const bool pending = Schema::ArrayController::IsOFADelayedOrPending(self);
    // A missing command and an empty one both become the empty string, which counts as simple
    // flash.
    const std::string cmd = hasArgument(Names::ATTR_NAME_CMD) ? getArgValue(Names::ATTR_NAME_CMD) : std::string();
    const bool simple = cmd.empty() || cmd == Names::ATTR_VALUE_CMD_SIMPLE_FLASH;

    // Abort passes in either state, and validate passes while an activation is merely pending. An
    // unknown command passes too and is reported as an invalid argument at the end of the chain.
    if ((running || pending) &&
        (simple || cmd == Names::ATTR_VALUE_CMD_OFA_INITIATE || cmd == Names::ATTR_VALUE_CMD_OFA_SOFT_RESET ||
         (running && cmd == Names::ATTR_VALUE_CMD_OFA_VALIDATE))) {
        Replace(result, ATTR_VALUE_STATUS_FAILED, Names::ATTR_VALUE_OPERATION_FAILURE_REASON_OFA_RUNNING);
        return result;
    }
    if (simple)
        DoSimpleFlash(controller, result);
    else if (cmd == Names::ATTR_VALUE_CMD_OFA_VALIDATE)
        DoOFAValidate(controller, result);
    else if (cmd == Names::ATTR_VALUE_CMD_OFA_INITIATE)
        DoOFAInitiate(controller, result);
    else if (cmd == Names::ATTR_VALUE_CMD_OFA_ABORT)
        DoOFAAbort(controller, result);
    else if (cmd == Names::ATTR_VALUE_CMD_OFA_SOFT_RESET)
        DoOFASoftReset(controller, result);
    else
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_CMD, result);
    return result;
}

// Chooses where the image comes from. Address and size together win over a file name; with one of
// them alone the file name is required.
void WriteFlashArrayControllerFirmware::DoSimpleFlash(Schema::ArrayController& controller, Core::OperationReturn& result)
{
    if (hasArgument(Names::ATTR_NAME_BUFFER_ADDRESS) && hasArgument(Names::ATTR_NAME_BUFFER_SIZE)) {
        result = visitOld(controller);
        return;
    }
    if (!hasArgument(Names::ATTR_NAME_FIRMWARE_FILE_NAME)) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING,
                                             Names::ATTR_NAME_FIRMWARE_FILE_NAME, result);
        return;
    }
    // Both must start empty: ReadFileData leaves them alone on failure, and the lines below depend
    // on zero and null in that case.
    std::uint32_t size = 0;
    unsigned char* data = nullptr;
    ReadFileData(getArgValue(Names::ATTR_NAME_FIRMWARE_FILE_NAME), size, data, result);
    // Takes ownership at once, so the image is released on the early return as well as after the
    // flash. A null pointer from a failed read is fine here.
    std::unique_ptr<unsigned char[]> image(data);
    if (!result || size == 0)
        return;
    // The file route frees the controller's collected buffer afterwards and names the file
    // argument when the image is too large.
    SendImage(controller, image.get(), size, true, false, result);
}

// Flashes from memory the caller lends by address and size. This class neither copies nor frees
// the image as a whole, so the memory must stay valid until the call returns.
Core::OperationReturn WriteFlashArrayControllerFirmware::visitOld(Schema::ArrayController& controller)
{
    Core::OperationReturn result;
    const FlashArguments::LentBytes lent = FlashArguments::FindLentBytes(
        getArgValue(Names::ATTR_NAME_BUFFER_ADDRESS), getArgValue(Names::ATTR_NAME_BUFFER_SIZE), UINT32_MAX, false);
    const std::uint32_t size = static_cast<std::uint32_t>(lent.size);
    if (!lent.sizeValid || (size + kPieceSize - 1) / kPieceSize > kMaxPieces) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE,
                                             result);
        return result;
    }
    const unsigned char* image = lent.bytes;
    // Reached with a valid size, so a missing pointer is blamed on the address argument; a bad
    // size has already been reported above.
    if (image == nullptr) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                             Names::ATTR_NAME_BUFFER_ADDRESS, result);
        return result;
    }
    // No free afterwards on this route; memoryPath turns on the per-piece log and the timeout, and
    // makes the size argument the one to blame.
    SendImage(controller, image, size, false, true, result);
    return result;
}

// Common end of both flash routes. From the pause on there is no early return: later steps are
// skipped once result has failed, but the cleanup and the resume at the bottom still run. Add new
// steps in the same style, or the controller stays paused.
void WriteFlashArrayControllerFirmware::SendImage(Schema::ArrayController& controller, const unsigned char* image,
                                                  std::uint32_t size, bool freeAfter, bool memoryPath,
                                                  Core::OperationReturn& result)
{
    // Rounds up in 64 bits, because adding kPieceSize - 1 to a size near the 32-bit limit would
    // wrap to a small count.
    const std::uint64_t count = (static_cast<std::uint64_t>(size) + kPieceSize - 1) / kPieceSize;
    if (count > kMaxPieces) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                             memoryPath ? Names::ATTR_NAME_BUFFER_SIZE
                                                        : Names::ATTR_NAME_FIRMWARE_FILE_NAME,
                                             result);
        return;
    }
    // A controller that refuses the pause gets no piece; one that refuses
    // the resume fails the flash, whatever became of the image.
    if (!SEPFlashSupport::PauseController(controller, 0, result))
        return;
    // Starts from an empty collection, so that pieces left from an earlier transfer do not mix
    // with this image. The outcome is not examined, and a failure here does not stop the flash.
    NoTransferControllerCommand<FreeCollectedBufferTrait> freeBefore(0, 0);
    freeBefore(controller);

    std::uint64_t offset = 0;
    // Pieces are numbered from 1, so the last one carries index equal to count. Example: with
    // kPieceSize P above 10, an image of 2P + 10 bytes gives count 3 and lengths P, P and 10. A
    // failed piece makes result false, which ends the loop.
    for (unsigned int index = 1; result && index <= count && offset < size; ++index) {
        const unsigned int length = static_cast<unsigned int>(std::min<std::uint64_t>(size - offset, kPieceSize));
        SetControllerCommand<CollectBufferTrait> piece;
        piece.m_buffer = Common::copy_ptr<_COLLECT_BUFFER_PAYLOAD>::allocate(length);
        // The piece has its own buffer, so the image itself is read and left unchanged.
        std::memcpy(piece.m_buffer.bytes(), image + offset, length);
        piece.m_parameter = SequenceWord(index, static_cast<unsigned int>(count));
        const bool sent = DeviceCommandReturn::executeCommand(piece, controller, result);
        if (memoryPath)
            Common::DebugLogger::Log(2, "Firmware segment (%u B) %u/%u %s", length, index,
                                     static_cast<unsigned int>(count), sent ? "transferred" : "failed to transfer");
        offset += length;
    }
    // Must stand between the last piece and the flash: it asks about the image just collected, and
    // a bad answer makes result a failure, which skips the flash.
    if (result && controller.hasAttributeAndIsTrue(ATTR_NAME_HARDWARE_SECURITY_COMMAND_SUPPORTED))
        CheckHardwareSecurityStatus(controller, result);
    if (result) {
        const bool tofu = hasArgumentAndIs(Names::ATTR_NAME_TOFU, Names::ATTR_VALUE_TOFU_ENABLE);
        NoTransferControllerCommand<FlashControllerFirmwareTrait> flash(tofu ? 2u : 0u, 0);
        // Just the plain flash from lent memory sets this timeout; with tofu, or from a file, the
        // command keeps the one it has.
        if (memoryPath && !tofu)
            flash.SetTimeout(60);
        DeviceCommandReturn::executeCommand(flash, controller, result);
    }
    // Runs after a failed transfer too, so that a half-sent image is not left in the controller's
    // collection.
    if (freeAfter) {
        NoTransferControllerCommand<FreeCollectedBufferTrait> freeAfterFlash(0, 0);
        freeAfterFlash(controller);
    }
    // Reached whether or not the flash worked, since the pause above succeeded.
    SEPFlashSupport::ResumeController(controller, result);
}

// Turns two answers of the controller into failures and leaves result alone for the rest. If the
// sense command itself fails, executeCommand has recorded that in result and nothing is decoded.
void WriteFlashArrayControllerFirmware::CheckHardwareSecurityStatus(Schema::ArrayController& controller,
                                                                    Core::OperationReturn& result)
{
    SenseControllerCommand<HardwareSecurityUpdateTrait> sense;
    sense.m_buffer = Common::copy_ptr<_HARDWARE_SECURITY_UPDATE_BUFFER>::allocate(128);
    if (!DeviceCommandReturn::executeCommand(sense, controller, result))
        return;
    const Common::ReplyReader reply(sense.m_buffer);
    // Example: status 1 with cache byte 1 fails, status 1 with cache byte 0 passes, and status 2
    // fails whatever the cache byte holds.
    if (reply.u8(kSecurityUpdate) == kSecureUpdate && reply.u8(kSecurityWriteCache) == kWriteCacheEnabled)
        Replace(result, Return::ATTR_VALUE_STATUS_FAILURE,
                Reasons::ATTR_VALUE_OPERATION_FAILURE_REASON_SECURE_UPDATE_WITH_CACHE_ENABLED);
    else if (reply.u8(kSecurityUpdate) == kSecureImageInvalid)
        Replace(result, Return::ATTR_VALUE_STATUS_FAILURE, Reasons::ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_FIRMWARE);
}

// Hands the caller a new[] array that it must release with delete[]. On failure size and data are
// not written, and result carries the errno.
void WriteFlashArrayControllerFirmware::ReadFileData(const std::string& fileName, std::uint32_t& size,
                                                     unsigned char*& data, Core::OperationReturn& result)
{
    std::unique_ptr<unsigned char[]> bytes;
    // The callback allocates once the length is known, while bytes keeps ownership, so a read that
    // fails after the allocation does not leak.
    const Common::WholeFile read = Common::readWholeFile(fileName, 1, kMaxImageSize, [&bytes](std::size_t length) {
        bytes.reset(new unsigned char[length]);
        return bytes.get();
    });
    if (!read.ok()) {
        FileReadError(result, read.errnoValue());
        return;
    }
    size = static_cast<std::uint32_t>(read.size);
    // Ownership leaves here, as the last step, when nothing can fail any more.
    data = bytes.release();
}

// Precondition of validate, initiate and soft reset. On false it has published one reason but not
// set a failure status: validate returns that as its answer, while the other two pass it through
// RefusedActivation.
bool WriteFlashArrayControllerFirmware::CheckFWAndDriver(Schema::ArrayController& controller,
                                                         Core::OperationReturn& result)
{
    const char* reason = nullptr;
    // Support is tested before enablement, so a controller that lacks both reports the more basic
    // reason.
    if (!controller.hasAttributeAndIsTrue(ATTR_NAME_CONTROLLER_OFA_SUPPORTED))
        reason = Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_NOT_SUPPORTED;
    else if (!controller.hasAttributeAndIsTrue(ATTR_NAME_CONTROLLER_OFA_ENABLED))
        reason = Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_DRIVER_NOT_LOADED;
    if (reason == nullptr)
        return true;
    Common::list<Core::AttributeValue> reasons;
    reasons.push_back(Core::AttributeValue(reason));
    PublishReasons(result, reasons);
    return false;
}

// Translates a refusal into reason texts; a response code of 0 publishes nothing. Example: a first
// reason byte of 0x06 has bits 1 and 2 set and gives the unsupported physical and logical
// configuration reasons.
void WriteFlashArrayControllerFirmware::PublishValidateBuffer(Core::OperationReturn& result,
                                                              const Common::ReplyReader& reply)
{
    if (reply.u8(kOfaResponseCode) == 0)
        return;
    // The position in the table is the bit number, so reordering entries changes the meaning of
    // replies.
    static const char* const kByte1[8] = {
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_NOT_ENABLED,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_UNSUPPORTED_PHYSICAL_CONFIG,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_UNSUPPORTED_LOGICAL_CONFIG,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_UNSUPPORTED_FEATURE,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_PROHIBITED_CONTROLLER_STATE,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_UNINTERRUPTIBLE_PROCESS,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_INCOMPATIBLE_HEADER_VERSION,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_COMPONENT_REQUIRES_REBOOT};
    // Has six entries for a byte of eight bits, which is why its loop stops at 6; bits 6 and 7 are
    // ignored.
    static const char* const kByte2[6] = {
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_INCOMPATIBLE,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_UNDEFINED,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_RUNNING,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_FAILED_INIT,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_NOT_CAPABLE,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_INVALID_HEADER};
    Common::list<Core::AttributeValue> reasons;
    for (unsigned int bit = 0; bit < 8; ++bit)
        if (reply.u8(kOfaReasonsFirst) & (1u << bit))
            reasons.push_back(Core::AttributeValue(kByte1[bit]));
    for (unsigned int bit = 0; bit < 6; ++bit)
        if (reply.u8(kOfaReasonsSecond) & (1u << bit))
            reasons.push_back(Core::AttributeValue(kByte2[bit]));
    // Runs even when no known bit was set; the attribute then holds an empty list.
    PublishReasons(result, reasons);
}

// Asks the controller whether it could activate the image. A refusal is the answer to that
// question, so the reasons are added without replacing the result by a failure, unlike initiate
// and soft reset.
void WriteFlashArrayControllerFirmware::DoOFAValidate(Schema::ArrayController& controller, Core::OperationReturn& result)
{
    if (!CheckFWAndDriver(controller, result))
        return;
    OfaValidate validate;
    validate.m_buffer = Common::copy_ptr<_OFA_RESPONSE_DATA>::allocate(kOfaBufferSize);
    if (DeviceCommandReturn::executeCommand(validate, controller, result))
        PublishValidateBuffer(result, Common::ReplyReader(validate.m_buffer));
}

// Initiate and soft reset: a controller that refuses, or an activation that
// is not supported or not enabled, is a failure carrying the reason list;
// the client must not take the activation as started.
namespace {
void RefusedActivation(Core::OperationReturn& result)
{
    // Built apart from result, because the reason list still has to be read from the old one
    // before the assignment at the end discards it. Call this after the reasons have been
    // published.
    Core::OperationReturn failed(Return::ATTR_VALUE_STATUS_FAILURE);
    if (result.hasAttribute(Reasons::ATTR_NAME_VALIDATE_FAILURE_REASON))
        Core::AttributePublisher::Publish(
            failed,
            Common::pair<std::string, Core::AttributeValue>(
                Reasons::ATTR_NAME_VALIDATE_FAILURE_REASON,
                result.getPublicValueFor(Reasons::ATTR_NAME_VALIDATE_FAILURE_REASON)),
            true);
    result = failed;
}
} // namespace

namespace {

typedef SenseOFAClass<SenseControllerCommand<SenseOFAInitiateStatusTrait>, SenseOFAInitiateStatusTrait, 3u>
    OfaStatusRead;

// The activation status the controller reports (its byte 0: below 251
// activating, 251 waiting out a delay, 253 pending, 252, 254 and 255 not
// running); -1 when it cannot be read.
int ReadOfaStatus(BMICDevice& controller)
{
    OfaStatusRead status;
    // The state changes under way: never answered from the command-result
    // cache.
    status.PassThrough(true);
    // A result of its own, so that a failed status read does not overwrite the caller's result;
    // the caller learns of it through -1.
    Core::OperationReturn read(Return::ATTR_VALUE_STATUS_SUCCESS);
    // A reply without even one byte counts as unreadable, since the status is taken from the
    // buffer's start.
    if (!DeviceCommandReturn::executeCommand(status, controller, read) || status.m_buffer.byteSize() < 1)
        return -1;
    return Common::ReplyReader(status.m_buffer).u8(offsetof(_OFA_INITIATE_STATUS_DATA, bCurrentStatus));
}

// An activation the controller took must show in its status afterwards:
// `waiting` true, one under way or waiting; false, none. The result
// becomes a failure that says which, or that the status was not read.
void ConfirmOfaStatus(BMICDevice& controller, bool waiting, const char* notApplied, const char* notConfirmed,
                      Core::OperationReturn& result)
{
    const int status = ReadOfaStatus(controller);
    // Example: 40, 251 and 253 count as under way or waiting, 252, 254 and 255 do not, and -1 is
    // excluded by the first test.
    const bool under = status >= 0 && (status < 251 || status == 251 || status == 253);
    // On agreement the caller's result is left exactly as the command set it.
    if (status >= 0 && under == waiting)
        return;
    result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_FAILURE);
    Set(result, Return::ATTR_NAME_OPERATION_FAILURE_REASON, status < 0 ? notConfirmed : notApplied);
    // The code is added when there is one to show. Example: after an abort, a status of 253 gives
    // the notApplied reason and the code "253".
    if (status >= 0)
        Set(result, Interface::FlashMod::OperationReturn::ATTR_NAME_OFA_STATUS_CODE, std::to_string(status));
}

typedef WriteSoftResetArrayController::Revisions Revisions;

// An activation asked to happen now (initiate without delay, soft reset)
// shows in the revision the controller runs: the image pending before it
// running after it. The answer of the command alone shows nothing; with
// nothing pending before, the controller shows nothing more than that
// answer, and it is taken. The result becomes a failure that says whether
// the controller kept its image or could not be read.
void ConfirmActivatedNow(BMICDevice& controller, const Revisions& before, Core::OperationReturn& result)
{
    // A failed first read does not take this exit: an empty pending revision proves nothing unless
    // it was really read.
    if (before.read && before.pending.empty())
        return;
    // The earlier revisions go along as the yardstick; Activated then compares the two sets to
    // decide whether the pending image took over.
    const Revisions after = WriteSoftResetArrayController::RevisionsAfterReset(controller, before);
    if (WriteSoftResetArrayController::Activated(before, after))
        return;
    result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_FAILURE);
    // "Not applied" needs a successful read on both sides. With either one missing the outcome is
    // unknown, and the reason says "not confirmed".
    Set(result, Return::ATTR_NAME_OPERATION_FAILURE_REASON,
        before.read && after.read ? FlashReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVATION_NOT_APPLIED
                                  : FlashReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVATION_NOT_CONFIRMED);
    // Revisions are published where they were obtained, so the client can see what the decision
    // rests on.
    if (before.read)
        Set(result, WriteSoftResetArrayController::kRunningBefore, before.running);
    if (after.read)
        Set(result, WriteSoftResetArrayController::kRunningAfter, after.running);
    if (!before.pending.empty())
        Set(result, WriteSoftResetArrayController::kPendingBefore, before.pending);
}

} // namespace

// Starts an activation, at once or after a delay. The order matters: preconditions and delay are
// settled first, the revisions are read next, and then the command goes out, because afterwards
// the earlier revisions can no longer be observed.
void WriteFlashArrayControllerFirmware::DoOFAInitiate(Schema::ArrayController& controller, Core::OperationReturn& result)
{
    if (!CheckFWAndDriver(controller, result)) {
        RefusedActivation(result);
        return;
    }
    // The delay in minutes, 0 to 65535: anything else (not a decimal
    // number, or too large) is refused before anything is sent, never read
    // as 0 (activate at once) nor cut to the largest delay.
    std::uint64_t delay = 0;
    if (hasArgument(Names::ATTR_NAME_OFA_INITIATE_DELAY) &&
        !Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_OFA_INITIATE_DELAY), kMaxOfaDelayMinutes, delay)) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                             Names::ATTR_NAME_OFA_INITIATE_DELAY, result);
        return;
    }
    // What the controller runs and holds pending before an activation at
    // once: the evidence is the pending image running after it.
    const Revisions before = delay == 0 ? WriteSoftResetArrayController::ReadRevisions(controller, true) : Revisions();
    // For a delayed activation the revisions above stay empty, as that case is confirmed by status
    // instead.
    SetOFAInitiate initiate;
    initiate.m_buffer = Common::copy_ptr<_OFA_INITIATE_DATA>::allocate(kOfaBufferSize);
    // The delay goes out low byte first. Example: 300 minutes is 0x012C, so byte 0 is 0x2C and
    // byte 1 is 0x01. The bound of 65535 is what makes two bytes enough.
    initiate.m_buffer.bytes()[0] = static_cast<unsigned char>(delay & 0xFF);
    initiate.m_buffer.bytes()[1] = static_cast<unsigned char>(delay >> 8);
    if (!DeviceCommandReturn::executeCommand(initiate, controller, result))
        return;
    const Common::ReplyReader reply(initiate.m_buffer);
    // The command itself went through, but the controller said no. The reasons must be published
    // before RefusedActivation, which carries them over into the failure.
    if (reply.u8(kOfaResponseCode) != 0) {
        PublishValidateBuffer(result, reply);
        RefusedActivation(result);
        return;
    }
    // A delayed activation waits: the controller's status shows it waiting
    // (or already under way). One at once shows in the revision it runs.
    if (delay != 0)
        ConfirmOfaStatus(controller, true, FlashReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVATION_NOT_SCHEDULED,
                         FlashReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVATION_NOT_CONFIRMED, result);
    else
        ConfirmActivatedNow(controller, before, result);
}

// Cancels a waiting or running activation. It skips CheckFWAndDriver and lets the controller
// judge, whose answer has its own code for activation not being enabled.
void WriteFlashArrayControllerFirmware::DoOFAAbort(Schema::ArrayController& controller, Core::OperationReturn& result)
{
    OfaAbort abort;
    abort.m_buffer = Common::copy_ptr<_OFA_ABORT_DATA>::allocate(kOfaBufferSize);
    if (!DeviceCommandReturn::executeCommand(abort, controller, result))
        return;
    const Common::ReplyReader reply(abort.m_buffer);
    // An abort the controller took leaves no activation waiting or under
    // way in its status.
    if (reply.u8(kAbortResponseCode) == 0) {
        ConfirmOfaStatus(controller, false, FlashReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_ABORT_NOT_APPLIED,
                         FlashReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_ABORT_NOT_CONFIRMED, result);
        return;
    }
    // Discards the success of the command's delivery, since the controller declined the abort
    // itself.
    result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_FAILURE);
    const unsigned char code = reply.u8(kAbortReason);
    const char* reason = code == kAbortNotEnabled   ? Reasons::ATTR_VALUE_ABORT_FAILURE_REASON_OFA_NOT_ENABLED
                         : code == kAbortNotRunning ? Reasons::ATTR_VALUE_ABORT_FAILURE_REASON_OFA_NOT_RUNNING
                         : code == kAbortCannotAbort ? Reasons::ATTR_VALUE_ABORT_FAILURE_REASON_CANNOT_ABORT
                                                     : nullptr;
    // With a code outside the three known ones the failure goes out without a reason text.
    if (reason != nullptr)
        Set(result, Reasons::ATTR_NAME_ABORT_FAILURE_REASON, reason);
}

// Activates the pending image through a soft reset. It has the same frame as an initiate without
// delay: preconditions, revisions before, command, refusal check, then proof by the running
// revision.
void WriteFlashArrayControllerFirmware::DoOFASoftReset(Schema::ArrayController& controller,
                                                       Core::OperationReturn& result)
{
    if (!CheckFWAndDriver(controller, result)) {
        RefusedActivation(result);
        return;
    }
    // A separate test, because a controller can support online activation and still lack the soft
    // reset. Nothing has been sent at this point.
    if (!controller.hasAttributeAndIsTrue(ATTR_NAME_CONTROLLER_OFA_SOFT_RESET_SUPPORTED)) {
        Replace(result, ATTR_VALUE_STATUS_FAILED, Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED);
        return;
    }
    // Has to be read before the reset, as it holds the pending revision that ConfirmActivatedNow
    // expects to find running.
    const Revisions before = WriteSoftResetArrayController::ReadRevisions(controller, true);
    SetOFASoftReset reset;
    reset.m_buffer = Common::copy_ptr<_OFA_RESPONSE_DATA>::allocate(kOfaBufferSize);
    if (!DeviceCommandReturn::executeCommand(reset, controller, result))
        return;
    const Common::ReplyReader reply(reset.m_buffer);
    if (reply.u8(kOfaResponseCode) != 0) {
        PublishValidateBuffer(result, reply);
        RefusedActivation(result);
        return;
    }
    // An accepted reset is still no proof; this call can turn the result into a failure when the
    // old image is found running.
    ConfirmActivatedNow(controller, before, result);
}

} // namespace Operations
