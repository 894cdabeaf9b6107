/*
 * Stages a firmware image for a physical drive with its array controller, to be run at the next
 * reboot. visit() checks the arguments and limits, has PhysicalDriveDrovanel wrap the image in the
 * instructions to run, sends the result through transfer() and queues it with activate(). The
 * controller's own status of the staged update is read before sending, after sending and after
 * queuing, and compared with the built image, so checkStaged() has to pass before activate(), and
 * confirm() comes last. A failed step skips the later ones and its result is returned. The
 * capability tree and the filter tell callers which arguments and drives are accepted.
 */
#include "physicaldrivewritedeferredupdate.h"

#include "arraycontrollernames.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllerinfonames.h"
#include "controllertraits.h"
#include "debuglogger.h"
#include "deferredupdatecommon.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "flashargumenthelpers.h"
#include "flashmodnames.h"
#include "pagereaders.h"
#include "physicaldrivenames.h"
#include "portnames.h"
#include "samedrive.h"
#include "transportmixins.h"
#include "vornmodnames.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::PhysicalDrive;
namespace Drive = Interface::StorageMod::PhysicalDrive;
namespace Port = Interface::StorageMod::Port;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;
namespace Return = Interface::VORNMod::OperationReturn;
namespace Cap = Interface::VORNMod::Capability;

// Attributes published by the port information reads.

const unsigned int kDefaultMode = 7;
// Used when the caller gives no transfer size: a 1 MiB image then becomes 32 WRITE BUFFER pieces.
const unsigned int kDefaultTransferSize = 32768;
// The maximum published in the argument description; visit() itself tests against the 24-bit limit
// below.
const unsigned int kMaxTransferSize = 131072;
// 16777215, one byte short of 16 MiB. It bounds a piece's length and its offset separately, so an
// image sent in pieces can be slightly larger than this.
const unsigned int kLargest24Bit = 0xFFFFFF;
// Instructions every staged request carries besides the downloads: REQUEST
// SENSE, then sleep, START STOP UNIT and TEST UNIT READY.
const unsigned int kFixedInstructions = 4;
const int kTraceLevel = 8191;

// Pairs a status with the name of the argument or attribute at fault, so the caller learns which
// value to correct.
Core::OperationReturn Problem(const char* status, const char* name)
{
    Core::OperationReturn result(status);
    DeviceCommandReturn::ArgumentProblem(status, name, result);
    return result;
}

Common::shared_ptr<Core::Capability> NumericClass(const char* name)
{
    return FlashArguments::ClassNode(name, Cap::ATTR_VALUE_INSTANCE_TYPE_NUMERIC, Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN);
}

// The maximum depends on the download mode, which is why getCapabilityPtr() hangs a separate size
// node under each mode instead of one at the root.
Common::shared_ptr<Core::Capability> BufferSizeClass(unsigned int maximum)
{
    Common::shared_ptr<Core::Capability> size = NumericClass(Names::ATTR_NAME_BUFFER_SIZE);
    FlashArguments::SetMaximum(*size, maximum);
    FlashArguments::AddInstance(*size, Core::AttributeValue(std::string()));
    return size;
}

// 32-bit little-endian value into a buffer.
void PutLittle32(unsigned char* at, unsigned int value)
{
    // Shifting instead of copying memory fixes the byte order whatever the host uses: 2 becomes 02
    // 00 00 00.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

namespace Flash = Interface::FlashMod::OperationReturn;

// The controller's status of a drive's staged update (27h): the staged
// request's status block, then its request block. Empty when it could
// not be read whole.
const unsigned int kStatusSize = 44, kRequestSize = 112;
// Where the image carries its status and request blocks.
const unsigned int kImageStatusAt = 48, kImageRequestAt = 92;
// Members of the status block: dwStatus, then the request's date and time
// and the drive's revision at staging, which this image's builder wrote.
const unsigned int kStatusAt = 8, kRequestDateAt = 12, kRequestTimeAt = 16, kOldRomAt = 28;
// dwStatus as the builder writes it and as the queue command sets it.
const std::uint32_t kStatusStaged = 1, kStatusQueued = 2;

// A failed command and a short reply both give an empty vector; otherwise the result is exactly
// 156 bytes (44 + 112). Callers have to test for empty before they use the offsets above.
std::vector<unsigned char> StagedStatus(BMICDevice& controller, unsigned short number)
{
    SensePhysicalDriveCommand<SenseDeferredUpdateStatusTrait, false> status(number);
    status.m_buffer = Common::copy_ptr<_SENSE_DEFERRED_UPDATE_STATUS>::allocate(kStatusSize + kRequestSize);
    status.m_cdbTransferLength = kStatusSize + kRequestSize;
    Core::OperationReturn read(Return::ATTR_VALUE_STATUS_SUCCESS);
    if (!DeviceCommandReturn::executeCommand(status, controller, read) ||
        status.m_buffer.byteSize() < kStatusSize + kRequestSize)
        return std::vector<unsigned char>();
    const unsigned char* reply = status.m_buffer.bytes();
    return std::vector<unsigned char>(reply, reply + kStatusSize + kRequestSize);
}

std::uint32_t Little32(const unsigned char* at)
{
    // Each byte is widened before the shift: a plain int would overflow when the top byte is 80h
    // or more and is shifted by 24.
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// Whether `status` is this image's staged request with dwStatus `expected`:
// its request block, and the request date and time and the old revision
// its status block carries (the image's own stamp).
bool HoldsThisImage(const std::vector<unsigned char>& status, const unsigned char* image, std::uint32_t expected)
{
    const unsigned char* own = image + kImageStatusAt;
    // Needs 156 bytes of status and at least 204 bytes of image (92 + 112). The 8-byte comparison
    // covers date and time together, at offsets 12 to 19. dwStatus is compared with `expected` and
    // not with the image, because it goes from 1 to 2 when the update is queued while the image
    // keeps the value it was built with. The remaining bytes of the status block are ignored.
    return std::memcmp(status.data() + kStatusSize, image + kImageRequestAt, kRequestSize) == 0 &&
           std::memcmp(status.data() + kRequestDateAt, own + kRequestDateAt, 8) == 0 &&
           std::memcmp(status.data() + kOldRomAt, own + kOldRomAt, 4) == 0 && Little32(status.data() + kStatusAt) == expected;
}

// `reason` is the fixed code a program can test, `why` the sentence for a person. Both go with a
// plain failure status, even where every command succeeded and only the evidence is lacking.
Core::OperationReturn NotStaged(const char* reason, const std::string& why)
{
    Core::OperationReturn unconfirmed(Return::ATTR_VALUE_STATUS_FAILURE);
    Core::AttributePublisher::Publish(unconfirmed, Return::ATTR_NAME_OPERATION_FAILURE_REASON, std::string(reason));
    Core::AttributePublisher::Publish(unconfirmed, Flash::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT, why);
    return unconfirmed;
}

} // namespace

// ---- the drive's staging image ----

PhysicalDriveWriteDeferredUpdate::PhysicalDriveDrovanel::PhysicalDriveDrovanel() : Drovanel() {}

PhysicalDriveWriteDeferredUpdate::PhysicalDriveDrovanel::~PhysicalDriveDrovanel() {}

std::string PhysicalDriveWriteDeferredUpdate::PhysicalDriveDrovanel::getDeviceModel() const
{
    return getNonEmptyAttr(Drive::ATTR_NAME_DRIVE_MODEL);
}

std::string PhysicalDriveWriteDeferredUpdate::PhysicalDriveDrovanel::getDeviceFirmwareVersion() const
{
    // Trimmed before it is cut, so that padding does not use up any of the four characters. A
    // shorter revision is kept whole, as substr() stops at the end. Longer ones are turned away by
    // the filter in pFilterImpl(), so the cut should not lose anything for a drive that passed it.
    return Common::Trim(getNonEmptyAttr(Drive::ATTR_NAME_FIRMWARE_REVISION)).substr(0, 4);
}

std::string PhysicalDriveWriteDeferredUpdate::PhysicalDriveDrovanel::getDeviceSerialNumber() const
{
    return getNonEmptyAttr(Drive::ATTR_NAME_SERIAL_NUMBER);
}

std::string PhysicalDriveWriteDeferredUpdate::PhysicalDriveDrovanel::getUpdateEngine() const
{
    // The protocol is consulted only if the drive also publishes an interface. Without one, or
    // with a protocol other than SATA or SAS, the base class chooses the engine.
    if (m_device && m_device->hasAttribute(Drive::ATTR_NAME_INTERFACE)) {
        const std::string protocol = getNonEmptyAttr(Drive::ATTR_NAME_PROTOCOL);
        if (protocol == Drive::ATTR_VALUE_PROTOCOL_SATA)
            return "0102";
        if (protocol == Drive::ATTR_VALUE_PROTOCOL_SAS)
            return "0101";
    }
    return Drovanel::getUpdateEngine();
}

void PhysicalDriveWriteDeferredUpdate::PhysicalDriveDrovanel::buildInstructions(unsigned char* image,
                                                                               unsigned long imageSize, int mode,
                                                                               bool option, unsigned long chunkSize)
{
    // The base class goes first because the downloads have to precede the resets, the sleep and
    // the start commands added below.
    Drovanel::buildInstructions(image, imageSize, mode, option, chunkSize);

    Core::Device* device = m_device.get();
    ConcreteSCSIDevice* scsi = dynamic_cast<ConcreteSCSIDevice*>(device);
    // Mode 0Eh gets no reset here, since its request already ends in the activating WRITE BUFFER.
    // The null test on `scsi` also covers a missing device, because dynamic_cast turns a null
    // pointer into null.
    if ((mode == 5 || mode == 7) && scsi != nullptr &&
        device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, Drive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
        // The drive's own answers decide how the controller resets it after
        // the download; they never fail the staging.
        _StandardInquiry inquiry;
        // Zeroed so that a field the drive does not fill in reads as 0; a version left at 0 fails
        // the comparison with 6 and adds no reset.
        std::memset(&inquiry, 0, sizeof inquiry);
        ReportStandardInquiry readInquiry(inquiry);
        Core::OperationReturn own;
        if (DeviceCommandReturn::executeCommand(readInquiry, *scsi, own) && inquiry.version == 6) {
            // Without a published interface the protocol is not consulted and page 86h is not
            // asked for: the reset is added after the longer sleep. A SATA drive gets no reset at
            // all.
            if (!device->hasAttribute(Drive::ATTR_NAME_INTERFACE)) {
                addInstruction(new CtrlSleepInstruction(10000));
                addInstruction(new CtrlBusDeviceResetInstruction());
            } else if (!device->hasAttributeAndIs(Drive::ATTR_NAME_PROTOCOL, Drive::ATTR_VALUE_PROTOCOL_SATA)) {
                _VPD_PAGE_86 page;
                std::memset(&page, 0, sizeof page);
                VPDPage86 readPage(page);
                Core::OperationReturn ownPage;
                // The answer sits in the top two bits: 80h gives 2, 40h gives 1, and -1 stands for
                // a page that could not be read. 2 adds a reset at once and 1 adds none. 0, 3 and
                // -1 take the cautious way, a sleep and then the reset.
                const int activation =
                    DeviceCommandReturn::executeCommand(readPage, *scsi, ownPage) ? (page.activateMicrocode >> 6) & 3 : -1;
                if (activation == 2) {
                    addInstruction(new CtrlBusDeviceResetInstruction());
                } else if (activation != 1) {
                    addInstruction(new CtrlSleepInstruction(10000));
                    addInstruction(new CtrlBusDeviceResetInstruction());
                }
            }
        }
    }
    // Added in every mode, whatever the drive answered. These three are counted in
    // kFixedInstructions, so adding or removing one here means changing that constant too, or the
    // size estimate in visit() goes wrong.
    addInstruction(new CtrlSleepInstruction(2000));
    addInstruction(new StartStopUnitInstruction());
    addInstruction(new TestUnitReadyInstruction());
}

// ---- the operation ----

PhysicalDriveWriteDeferredUpdate::PhysicalDriveWriteDeferredUpdate() : Core::DeviceOperation(7u) {}

PhysicalDriveWriteDeferredUpdate::~PhysicalDriveWriteDeferredUpdate() {}

std::string PhysicalDriveWriteDeferredUpdate::nameImpl() const
{
    return Names::OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE;
}

Core::DeviceOperation::EnType PhysicalDriveWriteDeferredUpdate::eTypeImpl() const
{
    return WRITE;
}

Core::OperationReturn PhysicalDriveWriteDeferredUpdate::visit(Schema::PhysicalDrive& drive)
{
    Core::OperationReturn result(Return::ATTR_VALUE_STATUS_SUCCESS);
    // The loop body runs once. It exists so that each failed check can break out to the shared log
    // line and return at the end.
    do {
        if (!hasArgument(Names::ATTR_NAME_BUFFER_ADDRESS)) {
            result = Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Names::ATTR_NAME_BUFFER_ADDRESS);
            break;
        }
        if (!hasArgument(Names::ATTR_NAME_BUFFER_SIZE)) {
            result = Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Names::ATTR_NAME_BUFFER_SIZE);
            break;
        }
        // The download mode staged: one of the modes the argument description
        // offers. EFh (download, then activate) is staged as 0Eh, for which the
        // request itself ends in the activating WRITE BUFFER 0Fh.
        std::uint64_t mode = kDefaultMode;
        // The text is decimal, so EFh arrives as "239" and 0Eh as "14". Without the argument the
        // default mode 7 stands.
        if (hasArgument(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE) &&
            (!Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE), 0xFF, mode) ||
             (mode != 5 && mode != 7 && mode != 0x0E && mode != 0xEF))) {
            result = Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE);
            break;
        }
        const int stagedMode = mode == 0xEF ? 0x0E : static_cast<int>(mode);
        std::uint64_t transferSize = kDefaultTransferSize;
        // Only the number format is checked here. The range has to wait until the mode is known to
        // need pieces, because mode 5 does not use this value.
        if (hasArgument(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE) &&
            !Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE), 0xFFFFFFFFu,
                                          transferSize)) {
            result = Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
            break;
        }
        const FlashArguments::LentBytes lent = FlashArguments::FindLentBytes(
            getArgValue(Names::ATTR_NAME_BUFFER_ADDRESS), getArgValue(Names::ATTR_NAME_BUFFER_SIZE), UINT32_MAX, false);
        // Size and address are looked up together but reported apart: a bad size names the size
        // argument, and a null pointer after a good size names the address.
        if (!lent.sizeValid) {
            result = Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE);
            break;
        }
        const std::uint64_t size = lent.size;
        unsigned char* image = lent.bytes;
        if (image == nullptr) {
            result = Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_ADDRESS);
            break;
        }
        // Every staged WRITE BUFFER must fit its 24-bit offset and length
        // fields, and the whole request the 255 segments the controller
        // command can number.
        const bool whole = stagedMode == 5;
        // Refusing 0 also protects the division below, which would otherwise divide by zero.
        if (!whole && (transferSize == 0 || transferSize > kLargest24Bit)) {
            result = Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
            break;
        }
        // Rounded up: 100000 bytes in pieces of 32768 make 4 pieces, the last one starting at
        // 98304. A size of 0 would give no pieces and an offset that wraps to a huge value, which
        // the limit below refuses.
        const std::uint64_t pieces = whole ? 1 : (size + transferSize - 1) / transferSize;
        const std::uint64_t lastOffset = whole ? 0 : (pieces - 1) * transferSize;
        // A lower bound, worked out before the image is built so that hopeless sizes are refused
        // early. It leaves out the resets and sleeps that buildInstructions() may add after asking
        // the drive. The sum is done in 64 bits, so a 32-bit size cannot make it wrap.
        const std::uint64_t fewest = DDFF::kFixedSize + DDFF::kInstructionSize * (kFixedInstructions + pieces) + size;
        if ((whole && size > kLargest24Bit) || lastOffset > kLargest24Bit ||
            fewest > static_cast<std::uint64_t>(kSegmentSize) * kMaxSegments) {
            result = Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE);
            break;
        }
        Common::shared_ptr<Core::Device> self = drive.getDevicePtr();
        // Segments, queue command and status reads are all carried out by the controller, so a
        // drive with none to be found is reported as not reachable.
        if (!DeferredUpdate::ControllerOf(self)) {
            result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
            break;
        }
        // The drive's number addresses every staged segment: checked before
        // anything is sent.
        unsigned short number = 0;
        if (!DeferredUpdate::DriveNumber(drive, number)) {
            result = Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Drive::ATTR_NAME_DEVICE_NUMBER);
            break;
        }

        PhysicalDriveDrovanel builder;
        builder.build(self, image, static_cast<unsigned long>(size), stagedMode, false,
                      static_cast<unsigned long>(transferSize));
        const std::uint64_t staged = builder.size() > 0 ? static_cast<std::uint64_t>(builder.size()) : 0;
        // The real size is checked again because the drive's answers may have added instructions
        // that `fewest` did not count. A size of zero or less means that no image was built.
        if (staged == 0 || (staged + kSegmentSize - 1) / kSegmentSize > kMaxSegments) {
            result = Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE);
            break;
        }
        // Taken before the transfer but logged only if the transfer fails.
        const std::string dump = builder.dump();
        // The status before anything is sent: what an earlier staging left
        // shows nothing of this one.
        BMICDevice& controller = drive;
        const std::vector<unsigned char> before = StagedStatus(controller, number);
        Common::DebugLogger::Log(2, "Flash Started Drovanel Deferred");
        result = transfer(drive, builder);
        if (!result) {
            // The dump is logged in slices: 5000 characters give three entries, starting at 0,
            // 2046 and 4092. substr() shortens the last one.
            for (std::size_t at = 0; at < dump.size(); at += 2046)
                Common::DebugLogger::Log(kTraceLevel, "\n%s", dump.substr(at, 2046).c_str());
        }
        // The update is queued for the drive in that bay: only while the
        // drive the discovery found is still there, asked before anything
        // more is sent for it once the image is sent (the staged status
        // read below included).
        if (result)
            result = SameDrive(drive, "the update was not queued");
        // Only an image the controller shows checked and kept is queued:
        // a queue command after segments it dropped would queue whatever
        // was staged before.
        if (result)
            result = checkStaged(drive, builder, before);
        // Each step replaces `result` and the next one tests it, so a queue command that fails is
        // returned as it is and confirm() is not run.
        if (result)
            result = activate(drive);
        if (result)
            result = confirm(drive, builder);
    } while (false);
    // Also reached by the breaks above, so a rejected argument is logged as a failed flash even
    // though nothing was sent.
    Common::DebugLogger::Log(2, static_cast<bool>(result) ? "Flash succeeded" : "Flash failed");
    return result;
}

// Cuts the built image into kSegmentSize blocks and sends them in order, each carrying the drive
// number, the total count and its own number. It stops at the first failure, and nothing here
// withdraws the segments already sent; visit() then skips the queue command.
Core::OperationReturn PhysicalDriveWriteDeferredUpdate::transfer(Schema::PhysicalDrive& drive,
                                                                 PhysicalDriveDrovanel& builder)
{
    Core::OperationReturn result(Return::ATTR_VALUE_STATUS_SUCCESS);
    unsigned short number = 0;
    if (!DeferredUpdate::DriveNumber(drive, number))
        return Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Drive::ATTR_NAME_DEVICE_NUMBER);
    const unsigned int size = builder.size() > 0 ? static_cast<unsigned int>(builder.size()) : 0;
    // Rounded up to whole 512-byte blocks, 1000 to 1024 for example, for the trace line only. What
    // is sent depends on `count`.
    const unsigned int padded = (size + 511u) / 512u * 512u;
    const unsigned int count = (size + kSegmentSize - 1) / kSegmentSize;
    Common::DebugLogger::Log(kTraceLevel, "size:%d padded:%d chunksize:%d chunks:%d\n", static_cast<int>(size),
                             static_cast<int>(padded), static_cast<int>(kSegmentSize), static_cast<int>(count));
    // The count has eight bits in the command parameter below. A larger one would spill into the
    // byte that holds the drive number and address another drive.
    if (count == 0 || count > kMaxSegments)
        return Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE);
    const unsigned char* bytes = builder.get();
    BMICDevice& controller = drive;
    // Segments are numbered from 1 to `count` in the command, so the offset has to use index - 1.
    for (unsigned int index = 1; result && index <= count; ++index) {
        const unsigned int offset = (index - 1) * kSegmentSize;
        // Every segment but the last is full. `size - offset` cannot wrap, because index never
        // exceeds the rounded-up count.
        const unsigned int length = std::min(kSegmentSize, size - offset);
        // A fresh, zeroed segment: a short last one is padded with zeros.
        SetControllerCommand<WriteDeferredUpdateTrait> segment;
        segment.m_buffer = Common::copy_ptr<_DROVANEL_DDFF_FIXED>::allocate(kSegmentSize);
        std::memcpy(segment.m_buffer.bytes(), bytes + offset, length);
        // The low byte of the drive number goes to the top of the parameter, then count and index,
        // and the high byte travels separately. Drive 0102h, segment 1 of 3, gives 02030100h with
        // a byte parameter of 01h.
        segment.m_parameter = (static_cast<unsigned int>(number & 0xFF) << 24) | (count << 16) | (index << 8);
        segment.m_byteParameter = static_cast<unsigned char>(number >> 8);
        // `result` takes the outcome of the command and is tested at the top of the loop, so no
        // segment follows a failed one.
        if (DeviceCommandReturn::executeCommand(segment, controller, result))
            Common::DebugLogger::Log(kTraceLevel, "Drovanel segment %d/%d transferred", static_cast<int>(index),
                                     static_cast<int>(count));
        else
            Common::DebugLogger::Log(kTraceLevel, "Drovanel segment %d/%d transfer FAILED", static_cast<int>(index),
                                     static_cast<int>(count));
    }
    return result;
}

Core::OperationReturn PhysicalDriveWriteDeferredUpdate::activate(Schema::PhysicalDrive& drive)
{
    Core::OperationReturn result(Return::ATTR_VALUE_STATUS_SUCCESS);
    unsigned short number = 0;
    if (!DeferredUpdate::DriveNumber(drive, number))
        return Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Drive::ATTR_NAME_DEVICE_NUMBER);
    Common::DebugLogger::Log(2, "Queuing update on next reboot");
    SetPhysicalDriveCommand<SetDeferredUpdateStatusTrait, false> queue(number);
    // The four bytes carry the value confirm() later expects to read back as kStatusQueued; the
    // two have to change together.
    queue.m_buffer = Common::copy_ptr<VL_DWORD>::allocate(4);
    PutLittle32(queue.m_buffer.bytes(), 2); // run the staged update at the next reboot
    BMICDevice& controller = drive;
    DeviceCommandReturn::executeCommand(queue, controller, result);
    return result;
}

namespace {

// Reads the controller's status of the drive's staged update after a step
// (`after`) and judges it: this image's request block and stamp with
// dwStatus `expected`, and, where `before` is given, other than it.
Core::OperationReturn JudgeStagedStatus(Schema::PhysicalDrive& drive,
                                        PhysicalDriveWriteDeferredUpdate::PhysicalDriveDrovanel& builder,
                                        std::uint32_t expected, const std::string& after, const std::string& shows,
                                        const std::string& consequence, const std::vector<unsigned char>* before)
{
    unsigned short number = 0;
    if (!DeferredUpdate::DriveNumber(drive, number))
        return Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Drive::ATTR_NAME_DEVICE_NUMBER);
    // The comparison reads the image up to byte 204 (92 + 112), so a shorter one is refused before
    // its bytes are touched.
    if (builder.size() < static_cast<int>(kImageRequestAt + kRequestSize))
        return Problem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE);
    BMICDevice& controller = drive;
    const std::vector<unsigned char> status = StagedStatus(controller, number);
    // The reason codes tell two cases apart: "not confirmed" when there is no usable evidence, as
    // here and for an unchanged status, and "not applied" when the controller answered but shows
    // something else.
    if (status.empty())
        return NotStaged(Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_STAGED_UPDATE_NOT_CONFIRMED,
                         "the controller's status of the staged update could not be read " + after + consequence);
    // `shows` and `consequence` complete the sentence, so they have to read on from it. That is
    // why checkStaged() starts its consequence with a semicolon and confirm() passes an empty one.
    if (!HoldsThisImage(status, builder.get(), expected))
        return NotStaged(Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_STAGED_UPDATE_NOT_APPLIED,
                         "the controller's status does not show this image " + shows + consequence);
    // `status` is not empty at this point, so an earlier status that could not be read, and is
    // therefore empty, never matches and does not block the staging. confirm() passes null, as its
    // evidence is the changed dwStatus.
    if (before != nullptr && status == *before)
        return NotStaged(Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_STAGED_UPDATE_NOT_CONFIRMED,
                         "the controller's status is the one it showed before the image was sent" + consequence);
    return Core::OperationReturn(Return::ATTR_VALUE_STATUS_SUCCESS);
}

} // namespace

Core::OperationReturn PhysicalDriveWriteDeferredUpdate::checkStaged(Schema::PhysicalDrive& drive,
                                                                    PhysicalDriveDrovanel& builder,
                                                                    const std::vector<unsigned char>& before)
{
    // A freshly checked image shows its own status block (dwStatus as
    // built) and request block; the same bytes before the segments were
    // sent are no evidence that they were kept.
    return JudgeStagedStatus(drive, builder, kStatusStaged, "after the image was sent",
                             "staged after its segments were sent",
                             "; nothing was queued, and what was staged before stays as it was", &before);
}

Core::OperationReturn PhysicalDriveWriteDeferredUpdate::confirm(Schema::PhysicalDrive& drive,
                                                                PhysicalDriveDrovanel& builder)
{
    // The controller's status of the drive's staged update is the
    // evidence: it holds this image's request block and stamp, and the
    // status the queue command set. A status that cannot be read does not
    // show the update queued.
    return JudgeStagedStatus(drive, builder, kStatusQueued, "after the queue command", "queued for the next reboot",
                             "", nullptr);
}

Common::shared_ptr<Core::Capability> PhysicalDriveWriteDeferredUpdate::getTransferSizeCapabilityPtr(
    Common::shared_ptr<Core::Device> /*device*/)
{
    // The range is open, so 32768 is offered as the default without ruling out other sizes. The
    // same node is built for every device.
    Common::shared_ptr<Core::Capability> transfer = NumericClass(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
    FlashArguments::SetMaximum(*transfer, kMaxTransferSize);
    FlashArguments::AddInstance(*transfer, Core::AttributeValue(kDefaultTransferSize), true, true);
    return transfer;
}

// Builds the argument tree: the buffer address at the root, and beside it the modes, each with the
// size arguments that apply to it. Callers therefore see the limits that belong to the mode they
// choose.
Common::shared_ptr<Core::Capability> PhysicalDriveWriteDeferredUpdate::getCapabilityPtr(
    Common::shared_ptr<Core::Device> device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());

    Core::CapabilityPublisher::Publish(*root, FlashArguments::EmptyNumericNode(Names::ATTR_NAME_BUFFER_ADDRESS));

    Common::shared_ptr<Core::Capability> modes = FlashArguments::ClassNode(
        Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    // These four values (14 is 0Eh, 239 is EFh) are the ones visit() accepts. A mode added in one
    // place only would be offered and then refused, or accepted without being offered.
    for (unsigned char mode : {static_cast<unsigned char>(5), static_cast<unsigned char>(7),
                               static_cast<unsigned char>(14), static_cast<unsigned char>(239)}) {
        const bool isDefault = mode == kDefaultMode;
        Common::shared_ptr<Core::Capability> instance =
            FlashArguments::InstanceNode(Core::AttributeValue(mode), isDefault, isDefault);
        // Mode 5 sends the image in one WRITE BUFFER, so it has no transfer size and the whole
        // image must fit the 24-bit length.
        if (mode == 5) {
            Core::CapabilityPublisher::Publish(*instance, BufferSizeClass(kLargest24Bit));
        } else {
            Core::CapabilityPublisher::Publish(*instance, getTransferSizeCapabilityPtr(device));
            // Only the 32-bit ceiling is published here. The real limit depends on the transfer
            // size and the segment count, and visit() works it out once both are known.
            Core::CapabilityPublisher::Publish(*instance, BufferSizeClass(0xFFFFFFFFu));
        }
        Core::CapabilityPublisher::Publish(*modes, instance);
    }
    Core::CapabilityPublisher::Publish(*root, modes);
    return root;
}

Common::shared_ptr<Core::Filter> PhysicalDriveWriteDeferredUpdate::pFilterImpl() const
{
    class SenseDeferredUpdateFilter : public Core::Filter {
    public:
        Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> drive) const override
        {
            // The controller is judged first, and a refusal there is returned as it is. The
            // lookups further down use the controller without a null test, so they have to stay
            // behind this check.
            Core::FilterReturn verdict = DeferredUpdate::ControllerVerdict(drive, true);
            if (!verdict.allowed)
                return verdict;
            if (!drive->hasAttribute(Drive::ATTR_NAME_DRIVE_TYPE)) {
                verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_UNAVAILABLE;
                return verdict;
            }
            Common::shared_ptr<Core::Device> controller = DeferredUpdate::ControllerOf(drive);
            namespace AC = Interface::StorageMod::ArrayController;
            const std::string type = drive->getValueFor(Drive::ATTR_NAME_DRIVE_TYPE);
            // An attribute that is not published counts as unknown, here and for the pending and
            // port modes below, so missing information alone does not refuse a drive.
            const std::string controllerMode = controller->hasAttribute(AC::ATTR_NAME_CONTROLLER_MODE)
                                                   ? controller->getValueFor(AC::ATTR_NAME_CONTROLLER_MODE)
                                                   : AC::ATTR_VALUE_CONTROLLER_MODE_UNKNOWN;
            const std::string pendingControllerMode = controller->hasAttribute(AC::ATTR_NAME_PENDING_CONTROLLER_MODE)
                                                          ? controller->getValueFor(AC::ATTR_NAME_PENDING_CONTROLLER_MODE)
                                                          : AC::ATTR_VALUE_PENDING_CONTROLLER_MODE_UNKNOWN;
            std::string portMode = Port::ATTR_VALUE_PORT_MODE_UNKNOWN;
            std::string pendingPortMode = Port::ATTR_VALUE_PENDING_PORT_MODE_UNKNOWN;
            Common::shared_ptr<Core::DeviceAssociation> ports = drive->getAssociation(Drive::ASSOCIATION_PORT_DEVICE);
            // Only the first associated port is looked at. Without one, both port modes stay
            // unknown.
            if (ports && ports->beginDevice() != ports->endDevice()) {
                Common::shared_ptr<Core::Device> port = *ports->beginDevice();
                if (port && port->hasAttribute(Port::ATTR_NAME_PORT_MODE))
                    portMode = port->getValueFor(Port::ATTR_NAME_PORT_MODE);
                if (port && port->hasAttribute(Port::ATTR_NAME_PENDING_PORT_MODE))
                    pendingPortMode = port->getValueFor(Port::ATTR_NAME_PENDING_PORT_MODE);
            }
            // A pending HBA mode refuses the drive just as a current one does. Mixed ports depend
            // on the drive: an unassigned drive on one is refused, while a drive of another type
            // passes unless a different condition applies.
            if (type == Drive::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID || type == Drive::ATTR_VALUE_DRIVE_TYPE_HBA_MODE ||
                type == Drive::ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING || controllerMode == AC::ATTR_VALUE_CONTROLLER_MODE_HBA ||
                pendingControllerMode == AC::ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA || portMode == Port::ATTR_VALUE_PORT_MODE_HBA ||
                pendingPortMode == Port::ATTR_VALUE_PENDING_PORT_MODE_HBA ||
                (type == Drive::ATTR_VALUE_DRIVE_TYPE_UNASSIGNED &&
                 (portMode == Port::ATTR_VALUE_PORT_MODE_MIXED || pendingPortMode == Port::ATTR_VALUE_PENDING_PORT_MODE_MIXED)))
                verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_HBA;
            // Tested last and written over the verdict, so a drive that fails both tests reports
            // the revision length. The staged request holds four characters of revision: "ABCD"
            // passes and "ABCDE" does not. The length is taken untrimmed, so blanks count as well.
            if (drive->hasAttribute(Drive::ATTR_NAME_FIRMWARE_REVISION) && drive->getValueFor(Drive::ATTR_NAME_FIRMWARE_REVISION).size() > 4)
                verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_FW_REVISION_LENGTH_NOT_SUPPORTED_BY_DDFF;
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new SenseDeferredUpdateFilter());
}

} // namespace Operations
