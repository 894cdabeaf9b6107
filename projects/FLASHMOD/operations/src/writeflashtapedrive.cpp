/*
 * Sends a firmware image to a tape drive with SCSI WRITE BUFFER and describes the arguments this
 * takes. visit() hands the drive to flash(), which checks the arguments, obtains the image,
 * settles how many bytes each command carries and only then sends the download, followed for mode
 * 0xEF by a separate activation. One result object runs through these steps, and a failure ends
 * the sequence. getCapabilityPtr() publishes the modes, buffer ids and sizes to choose from, and
 * has to stay in step with what flash() accepts. The filter at the end decides whether a device
 * qualifies.
 */
#include "writeflashtapedrive.h"

#include "driveflash.h"

#include "debuglogger.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "filtercontrollerstatus.h"
#include "filterofastatus.h"
#include "firmwaredownload.h"
#include "flashargumenthelpers.h"
#include "flashmodnames.h"
#include "storagefinders.h"
#include "tapedrivenames.h"
#include "vornmodnames.h"
#include "writeflashphysicaldrive.h"

#include <cstdint>

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::TapeDrive;
namespace Return = Interface::VORNMod::OperationReturn;
namespace Cap = Interface::VORNMod::Capability;
using FlashArguments::AddInstance;
using FlashArguments::ClassNode;
using FlashArguments::EmptyNumericNode;
using FlashArguments::InstanceNode;
using FlashArguments::SetMaximum;

// Both the fallback in flash() when no mode is given and the instance marked as default in
// getCapabilityPtr().
const unsigned int DEFAULT_MODE = 0x07;
const unsigned int DEFAULT_TRANSFER_SIZE = 0x8000;
// WRITE BUFFER has three bytes each for the buffer offset and the length, so neither may exceed
// 16,777,215.
const unsigned int MAX_24_BITS = 0xFFFFFF;
// The image size is held in a 32-bit variable, which caps it at one byte under 4 GiB.
const std::uint64_t MAX_IMAGE = 0xFFFFFFFFu;

typedef FlashPhysicalDriveFirmware WriteBuffer;

// The values come out of the command object itself, so they mean something only once the command
// has been executed.
void LogStatus(const WriteBuffer& command)
{
    Common::DebugLogger::Log(2,
                             "\nLowLevelStatus...%d\nCommandStatus....0x%X\nScsiStatus.......0x%02X\nSenseKey.........0x%02X"
                             "\nASC..............0x%02X\nASCQ.............0x%02X\n",
                             command.i32LowLevelStatus(), command.wCommandStatus(), command.bScsiStatus(),
                             command.bSenseKey(), command.bASC(), command.bASCQ());
}

// Runs one download (or activation) while the result is a success and logs
// its status block whenever it ran.
void Run(WriteBuffer& command, Schema::TapeDrive& drive, Core::OperationReturn& result)
{
    if (!static_cast<bool>(result))
        return;
    DeviceCommandReturn::executeCommand(command, drive, result);
    LogStatus(command);
}

// Builds a fresh result, so nothing gathered earlier in flash() travels with the refusal.
Core::OperationReturn Invalid(const char* name)
{
    Core::OperationReturn result;
    FlashArguments::Problem(result, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, name);
    return result;
}

} // namespace

WriteFlashTapeDrive::WriteFlashTapeDrive() : Core::DeviceOperation(7u) {}

WriteFlashTapeDrive::~WriteFlashTapeDrive() {}

Core::OperationReturn WriteFlashTapeDrive::visit(Schema::TapeDrive& drive)
{
    Core::OperationReturn result = flash(drive);
    // A refusal of the arguments carries no unique id.
    if (static_cast<bool>(result) || !result.hasAttribute(Return::ATTR_NAME_ARGUMENT_NAME))
        Core::AttributePublisher::Publish(result, Return::ATTR_NAME_UNIQUE_ID,
                                          drive.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID));
    return result;
}

Core::OperationReturn WriteFlashTapeDrive::flash(Schema::TapeDrive& drive)
{
    // Has to start as a success, because Run() sends nothing while the result converts to false.
    Core::OperationReturn result(Return::ATTR_VALUE_STATUS_SUCCESS);
    std::uint64_t mode = DEFAULT_MODE;
    std::uint64_t bufferId = 0;
    // The bound of 0xFF keeps the value within one byte; an absent argument leaves the preset mode
    // in place.
    if (hasArgument(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE) &&
        !Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE), 0xFF, mode))
        return Invalid(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE);
    if (hasArgument(Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID) &&
        !Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID), 0xFF, bufferId))
        return Invalid(Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID);
    // Whole modes put the entire image into one command, chunked modes split it into pieces at
    // rising offsets. Anything else is refused here, before the image is looked at.
    const bool whole = mode == 4 || mode == 5;
    const bool chunked = mode == 6 || mode == 7 || mode == 0x0E || mode == 0xEF;
    if (!whole && !chunked)
        return Invalid(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE);
    if (!FlashArguments::HaveImageArguments(*this, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE, result))
        return result;
    // Nothing can carry the download without the controller above the drive.
    if (!arrayControllerFinder(drive.getDevicePtr()))
        return Core::OperationReturn(Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);

    std::uint32_t size = 0;
    // A whole image must fit the 24-bit length of a single command, so 16 MiB is over the limit in
    // mode 5 but not in mode 7. On a null return the reason is already in the result.
    unsigned char* image = FlashArguments::LentImage(*this, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE,
                                                     whole ? MAX_24_BITS : MAX_IMAGE, size, result);
    if (image == nullptr)
        return result;
    std::uint64_t transfer = whole ? size : DEFAULT_TRANSFER_SIZE;
    if (chunked) {
        if (hasArgument(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE) &&
            !Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE), MAX_24_BITS, transfer))
            return Invalid(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
        // A piece of zero bytes would never advance through the image, so it is refused before the
        // chunk arithmetic uses it.
        if (transfer == 0)
            return Invalid(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
        // The offset of the last piece is what must fit 24 bits, not the image size. With pieces
        // of 0x8000, an image of 0x1000000 bytes ends with a piece at 0xFF8000 and passes; one
        // more byte needs a piece at 0x1000000 and is refused.
        if (FirmwareChunks(size, static_cast<unsigned int>(transfer)).LastOffset() > MAX_24_BITS)
            return Invalid(Names::ATTR_NAME_BUFFER_SIZE);
    }

    SCSIDevice& scsi = drive;
    // What one command carries is read once: both checks judge by one answer.
    const unsigned int carried = scsi.bufferSizeLimit();
    if (chunked) {
        unsigned int piece = static_cast<unsigned int>(transfer);
        if (!DriveFlash::ChoosePiece(piece, size, carried, DriveFlash::WriteBufferRules(scsi),
                                     Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, result))
            return result;
        transfer = piece;
        // Checked again because a smaller piece can push the last offset up. An image of 0x1000001
        // bytes passes with pieces of 0xFFFFFF, the last at 0xFFFFFF, but fails with pieces of
        // 0x8000, the last at 0x1000000.
        if (FirmwareChunks(size, static_cast<unsigned int>(transfer)).LastOffset() > MAX_24_BITS)
            return Invalid(Names::ATTR_NAME_BUFFER_SIZE);
    }
    // The argument blamed is the one the caller can change: the image size in a whole mode, where
    // it sets the command length, otherwise the transfer size.
    if (DriveFlash::LongerThanHostCarries(size, static_cast<unsigned int>(transfer), whole, false, carried,
                                          whole ? Names::ATTR_NAME_BUFFER_SIZE : Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE,
                                          result))
        return result;
    Common::DebugLogger::Log(2, "Flash started SCSI WRITE BUFFER - mode:0x%02X id:0x%02X", static_cast<unsigned>(mode),
                             static_cast<unsigned>(bufferId));
    // The cast relies on the enumerators having the numbers of their modes. 0xEF is translated
    // instead, to the deferred type that the activation below completes.
    const WriteBuffer::EnFlashType type = mode == 0xEF ? WriteBuffer::FLASH_OFFSETS_SAVE_DEFER
                                                       : static_cast<WriteBuffer::EnFlashType>(mode);
    WriteBuffer download(type, image, size, static_cast<unsigned int>(transfer), static_cast<unsigned char>(bufferId));
    Run(download, drive, result);
    // Activation carries no data, just the buffer id used for the download, and is skipped if the
    // download failed so that an incomplete image is not activated.
    if (mode == 0xEF && static_cast<bool>(result)) {
        Common::DebugLogger::Log(2, "Activating firmware SCSI WRITE BUFFER");
        WriteBuffer activate(WriteBuffer::FLASH_ACTIVATE_DEFERRED, nullptr, 0, 0, static_cast<unsigned char>(bufferId));
        Run(activate, drive, result);
    }
    Common::DebugLogger::Log(2, static_cast<bool>(result) ? "Flash succeeded" : "Flash failed");
    return result;
}

Common::shared_ptr<Core::Capability> WriteFlashTapeDrive::getTransferSizeCapabilityPtr(
    Common::shared_ptr<Core::Device> device)
{
    Common::shared_ptr<Core::Capability> node = ClassNode(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE,
                                                          Cap::ATTR_VALUE_INSTANCE_TYPE_NUMERIC, Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN);
    SetMaximum(*node, WriteFlashPhysicalDrive::getMaxPlatformTransferSize(device));
    AddInstance(*node, Core::AttributeValue(DEFAULT_TRANSFER_SIZE), true, true);
    return node;
}

// Builds a tree: the root holds the buffer id and the modes, and each mode holds the arguments
// that apply to it.
Common::shared_ptr<Core::Capability> WriteFlashTapeDrive::getCapabilityPtr(Common::shared_ptr<Core::Device> device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> bufferId = ClassNode(Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID,
                                                              Cap::ATTR_VALUE_INSTANCE_TYPE_NUMERIC, Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN);
    SetMaximum(*bufferId, 255);
    AddInstance(*bufferId, Core::AttributeValue(static_cast<unsigned char>(0)), true, true);
    Core::CapabilityPublisher::Publish(*root, bufferId);

    const unsigned int platformMaximum = WriteFlashPhysicalDrive::getMaxPlatformTransferSize(device);
    Common::shared_ptr<Core::Capability> modes = ClassNode(
        Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    Common::shared_ptr<Core::Capability> address = EmptyNumericNode(Names::ATTR_NAME_BUFFER_ADDRESS);
    // These must remain the same modes that flash() sorts into whole and chunked.
    for (unsigned char mode : {0x04, 0x05, 0x06, 0x07, 0x0E, 0xEF}) {
        const bool isDefault = mode == DEFAULT_MODE;
        Common::shared_ptr<Core::Capability> instance = InstanceNode(Core::AttributeValue(mode), isDefault, isDefault);
        const bool whole = mode == 0x04 || mode == 0x05;
        // Whole modes offer no transfer size because flash() reads that argument for chunked modes
        // only.
        if (!whole)
            Core::CapabilityPublisher::Publish(*instance, getTransferSizeCapabilityPtr(device));
        Core::CapabilityPublisher::Publish(*instance, address);
        Common::shared_ptr<Core::Capability> size = EmptyNumericNode(Names::ATTR_NAME_BUFFER_SIZE);
        // In a whole mode the image is one transfer, so the lower of the platform and 24-bit
        // limits applies: a platform maximum of 0x40000 gives 0x40000, one of 0x2000000 gives
        // 0xFFFFFF. For chunked modes the limit on the last offset depends on the piece length, so
        // it is left to flash().
        SetMaximum(*size, whole ? std::min<std::uint64_t>(platformMaximum, MAX_24_BITS) : MAX_IMAGE);
        Core::CapabilityPublisher::Publish(*instance, size);
        Core::CapabilityPublisher::Publish(*modes, instance);
    }
    Core::CapabilityPublisher::Publish(*root, modes);
    return root;
}

std::string WriteFlashTapeDrive::nameImpl() const
{
    return Names::OPERATION_WRITE_FLASH_TAPE_DRIVE;
}

Core::DeviceOperation::EnType WriteFlashTapeDrive::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> WriteFlashTapeDrive::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashTapeDriveFilter());
}

WriteFlashTapeDriveFilter::~WriteFlashTapeDriveFilter() {}

// The controller verdict comes first and is returned unchanged when it refuses; the second filter
// is consulted only after it allows the device.
Core::FilterReturn WriteFlashTapeDriveFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    // Without a controller above the drive the status filter answers not
    // applicable.
    Core::FilterReturn verdict = FilterControllerStatus().apply(device);
    if (!verdict.allowed)
        return verdict;
    return FilterOFAStatus(1).apply(device);
}

} // namespace Operations
