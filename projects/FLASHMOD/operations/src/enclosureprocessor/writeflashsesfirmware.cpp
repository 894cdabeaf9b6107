/*
 * Sends a firmware image to one enclosure processor with SCSI WRITE BUFFER, in the mode the caller
 * names, or activates an image sent earlier. The filter decides where the operation is offered,
 * the capability tree publishes the modes with the arguments each one needs, and visit carries the
 * flash out. Since visit checks its arguments again for itself, the limits in the tree and those
 * in visit have to be kept in step by hand. After a successful command below an array controller,
 * the processor must answer a ping before success is reported.
 */
#include "writeflashsesfirmware.h"

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "debuglogger.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "filtercontrollerstatus.h"
#include "filterofastatus.h"
#include "firmwaredownload.h"
#include "flashargumenthelpers.h"
#include "flashmodnames.h"
#include "hostbusadapternames.h"
#include "platform.h"
#include "sep.h"
#include "sepcontrollerfirmware.h"
#include "sepnames.h"
#include "samedrive.h"
#include "sespinger.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::SEP;
namespace Return = Interface::VORNMod::OperationReturn;
namespace Caps = Interface::VORNMod::Capability;
typedef Common::shared_ptr<Core::Device> DevicePtr;

using Interface::StorageMod::ArrayController::ATTR_NAME_DRIVER_NAME;
namespace HBA = Interface::StorageMod::HostBusAdapter;
using Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
using Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE;

const std::uint32_t kCdbLimit = 0xFFFFFF; // 24-bit offset and length fields

// An empty pointer gives false, so the result of a finder can be passed in without a check of its
// own.
bool IsType(const DevicePtr& device, const char* type)
{
    return device && device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, type);
}

void Invalid(Core::OperationReturn& result, const char* name)
{
    DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, name, result);
}

} // namespace

WriteFlashSESFirmware::WriteFlashSESFirmware() : Core::DeviceOperation(7u) {}

WriteFlashSESFirmware::~WriteFlashSESFirmware() {}

std::string WriteFlashSESFirmware::nameImpl() const
{
    return Names::OPERATION_WRITE_FLASH_SES_FIRMWARE;
}

Core::DeviceOperation::EnType WriteFlashSESFirmware::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> WriteFlashSESFirmware::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashSESFirmwareFilter());
}

// Gives the largest transfer to publish for the device: 0x3F000, which is 258048 bytes, below a
// controller with one of the two named drivers, otherwise 16777215. A device without an array
// controller gets the larger value. Within this code the result feeds only the capability tree;
// visit tests against kCdbLimit instead.
std::uint32_t WriteFlashSESFirmware::getMaxPlatformTransferSize(DevicePtr device)
{
    DevicePtr controller = arrayControllerFinder(device);
    if (controller) {
        const std::string driver = controller->getValueFor(ATTR_NAME_DRIVER_NAME);
        if (driver == "archba.sys" || driver == "aacraid")
            return 0x3F000;
    }
    return 0xFFFFFF;
}

// Works in three stages: all arguments are checked, the commands for the mode are sent, and the
// processor is awaited. Returns in the first stage leave the device untouched; from the pinger on,
// every path runs to the end, where the outcome is logged and the unique identifier added.
Core::OperationReturn WriteFlashSESFirmware::visit(Schema::SEP& sep)
{
    Core::OperationReturn result;
    DevicePtr self = sep.getDevicePtr();
    if (!hasArgument(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE))
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING,
                                             Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, result);
    std::uint64_t mode = 0;
    const bool modeRead = Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE), 0xFF, mode);
    // Mode 15 only activates an image the processor already holds, so no buffer is demanded for
    // it.
    if (mode != 15)
        FlashArguments::HaveImageArguments(*this, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE, result);
    const bool underHba =
        IsType(storageSystemFinder(self), Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
    if (!static_cast<bool>(result))
        return result;
    // Tested only after the missing arguments have been returned, so an absent mode is reported as
    // missing and not as invalid.
    if (!modeRead) {
        Invalid(result, Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE);
        return result;
    }

    // Every size is checked before anything is sent or recorded.
    std::uint64_t transfer = 4096;
    // Only the number's form and its 32-bit width are checked here. The range check waits until
    // the mode is known to send pieces, so a size of 0 does not stop mode 5 or 15.
    if (hasArgument(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE) &&
        !Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE), 0xFFFFFFFFULL, transfer)) {
        Invalid(result, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
        return result;
    }
    std::uint64_t bufferId = 0;
    if (hasArgument(Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID) &&
        !Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID), 0xFF, bufferId)) {
        Invalid(result, Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID);
        return result;
    }
    // Chunked modes send the image in pieces of the transfer size, mode 5 sends it in one command,
    // and mode 15 sends no data. The value 239 is this operation's own code for a deferred
    // download followed by its activation in a single call.
    const bool chunked = mode == 1 || mode == 7 || mode == 14 || mode == 239;
    const bool known = chunked || mode == 5 || mode == 15;
    std::uint32_t size = 0;
    const unsigned char* image = nullptr;
    // An unknown mode skips the image and ends in the default branch of the switch, where nothing
    // is sent.
    if (known && mode != 15) {
        image = FlashArguments::LentImage(*this, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE,
                                          UINT32_MAX, size, result);
        // LentImage has been given the result to fill in, so it is returned as it stands.
        if (image == nullptr)
            return result;
        if (chunked) {
            const FirmwareChunks chunks(size, static_cast<unsigned int>(transfer));
            // The limit applies to the offset of the last piece, not to the image size. At 4096
            // bytes a piece, an image of 10000 bytes has pieces at 0, 4096 and 8192, and 8192 is
            // what gets compared. An image slightly above 16777215 bytes can therefore still pass,
            // provided its last piece starts within the limit.
            if (transfer == 0 || transfer > kCdbLimit || !chunks.Valid() || chunks.LastOffset() > kCdbLimit) {
                Invalid(result, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
                return result;
            }
        } else if (size > kCdbLimit) {
            // Mode 5 puts the whole image into one command, so its size must fit the 24-bit length
            // field: 16777215 bytes pass, 16777216 do not.
            Invalid(result, Names::ATTR_NAME_BUFFER_SIZE);
            return result;
        }
    }

    SESPinger pinger(self);
    Common::DebugLogger::Log(2, "Flash started SCSI WRITE BUFFER - mode:0x%02X,ts:%d", static_cast<unsigned int>(mode),
                             static_cast<int>(transfer));
    // The image stays the client's memory and is not released here, so it has to remain valid
    // until the last command has finished.
    unsigned char* data = const_cast<unsigned char*>(image);
    ConcreteSCSIDevice& scsi = sep;
    const unsigned int ts = static_cast<unsigned int>(transfer);
    const unsigned char id = static_cast<unsigned char>(bufferId);
    switch (mode) {
    case 1:
    case 5:
    case 7:
    case 14: {
        // The mode number is cast straight to the enumeration, so the enumerators for 1, 5, 7 and
        // 14 must keep those numeric values.
        FlashSESFirmware command(static_cast<FlashSESFirmware::EnFlashType>(mode), data, size, ts, id);
        DeviceCommandReturn::executeCommand(command, scsi, result);
        break;
    }
    case 15: {
        FlashSESFirmware command(FlashSESFirmware::FLASH_ACTIVATE_DEFERRED, nullptr, 0, 0, 0);
        DeviceCommandReturn::executeCommand(command, scsi, result);
        break;
    }
    case 239: {
        FlashSESFirmware download(FlashSESFirmware::FLASH_OFFSETS_SAVE_DEFER, data, size, ts, id);
        DeviceCommandReturn::executeCommand(download, scsi, result);
        // The additional status lives in the command object, so it is copied into the result here,
        // while the download is still in scope.
        if (result.getValueFor(Return::ATTR_NAME_STATUS) ==
            Interface::FlashMod::OperationReturn::ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR) {
            Core::AttributePublisher::Publish(result, Interface::FlashMod::OperationReturn::ATTR_NAME_ADDITIONAL_STATUS,
                                              std::to_string(download.addtionalStatus()));
            Common::DebugLogger::Log(2, "%s", Interface::FlashMod::OperationReturn::ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR);
        }
        // The processor is asked who it is again before its activation.
        if (static_cast<bool>(result))
            result = SameDrive(sep, std::string("the activation was not sent") + kDeferredImageHeld);
        // This tests the outcome of SameDrive, not of the download. Activation needs both to
        // succeed; if the identity check fails, its result is what the caller gets and the
        // activation is not sent.
        if (static_cast<bool>(result)) {
            FlashSESFirmware activate(FlashSESFirmware::FLASH_ACTIVATE_DEFERRED, nullptr, 0, 0, 0);
            DeviceCommandReturn::executeCommand(activate, scsi, result);
        }
        break;
    }
    default:
        result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
        break;
    }

    // A failed command is not followed by a wait, as the result already carries its reason. Below
    // a host bus adapter there is no wait either, and success rests on the command status alone.
    if (static_cast<bool>(result) && !underHba) {
        if (!pinger.WaitForReturn("device")) {
            Common::DebugLogger::Log(2, "WARNING: Device did not answer ping after 375 seconds!");
            // The new firmware may not have come up: that is not a success;
            // another processor at its place is what happened, where one is.
            result = SameDrive(sep, "it was seen after the commands, which may have reached it");
            // Only the finding that the device was replaced is kept from SameDrive. Any other
            // answer, even a success, is overwritten with a failure, so a processor that never
            // answered the ping cannot end as flashed.
            if (result.getValueFor(Return::ATTR_NAME_OPERATION_FAILURE_REASON) !=
                Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_REPLACED) {
                result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_FAILURE);
                Core::AttributePublisher::Publish(
                    result, Return::ATTR_NAME_OPERATION_FAILURE_REASON,
                    Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_NOT_FOUND_AFTER_RESET);
            }
        }
    }
    Common::DebugLogger::Log(2, static_cast<bool>(result) ? "Flash succeeded" : "Flash failed");
    const std::string uniqueId = sep.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
    // Added on success and failure alike, so the caller can tell which processor a result belongs
    // to. An empty identifier is left out.
    if (!uniqueId.empty())
        Core::AttributePublisher::Publish(result, Return::ATTR_NAME_UNIQUE_ID, uniqueId);
    return result;
}

// Builds a new node on each call, so every mode that takes a transfer size owns its copy. The
// value 4096 matches what visit uses when the argument is absent and must change together with it.
Common::shared_ptr<Core::Capability> WriteFlashSESFirmware::getTransferSizeCapabilityPtr(DevicePtr device)
{
    Common::shared_ptr<Core::Capability> transfer = FlashArguments::ClassNode(
        Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, Caps::ATTR_VALUE_INSTANCE_TYPE_NUMERIC, Caps::ATTR_VALUE_INSTANCE_RANGE_OPEN);
    Core::AttributePublisher::Publish(*transfer, Caps::ATTR_NAME_MAXIMUM_VALUE,
                                      std::to_string(getMaxPlatformTransferSize(device)));
    FlashArguments::AddInstance(*transfer, Core::AttributeValue(static_cast<unsigned int>(4096)), true, true);
    return transfer;
}

// The buffer identifier sits at the root because it is independent of the mode. Everything else
// hangs below a mode value, so the chosen mode decides which further arguments are asked for.
Common::shared_ptr<Core::Capability> WriteFlashSESFirmware::getCapabilityPtr(DevicePtr device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> id = FlashArguments::ClassNode(
        Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID, Caps::ATTR_VALUE_INSTANCE_TYPE_NUMERIC, Caps::ATTR_VALUE_INSTANCE_RANGE_OPEN);
    // Matches the one-byte limit visit applies when it parses the identifier.
    Core::AttributePublisher::Publish(*id, Caps::ATTR_NAME_MAXIMUM_VALUE, "255");
    FlashArguments::AddInstance(*id, Core::AttributeValue(static_cast<unsigned char>(0)), true, true);
    root->Subscribe(id);

    Common::shared_ptr<Core::Capability> modes = FlashArguments::ClassNode(
        Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, Caps::ATTR_VALUE_INSTANCE_TYPE_STRING, Caps::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    // One address node is shared by all modes that take an image. The size node is built
    // separately for each, because its maximum depends on the mode.
    Common::shared_ptr<Core::Capability> address = FlashArguments::EmptyNumericNode(Names::ATTR_NAME_BUFFER_ADDRESS);
    // These are the six modes visit accepts; a value added here alone would be offered and then
    // refused as an invalid argument.
    const unsigned char values[] = {1, 5, 7, 14, 239, 15};
    for (unsigned char value : values) {
        Common::shared_ptr<Core::Capability> instance = FlashArguments::InstanceNode(Core::AttributeValue(value));
        if (value != 15) {
            // Mode 5 has no pieces, so it gets no transfer size. The transfer ceiling becomes the
            // maximum of its image size instead, for example 258048 bytes below a controller with
            // one of the limited drivers.
            if (value != 5)
                instance->Subscribe(getTransferSizeCapabilityPtr(device));
            instance->Subscribe(address);
            Common::shared_ptr<Core::Capability> size = FlashArguments::ClassNode(
                Names::ATTR_NAME_BUFFER_SIZE, Caps::ATTR_VALUE_INSTANCE_TYPE_NUMERIC, Caps::ATTR_VALUE_INSTANCE_RANGE_OPEN);
            // For the chunked modes the maximum is the largest 32-bit value, the same bound visit
            // gives to LentImage; the tighter offset check depends on the transfer size and is
            // left to visit.
            Core::AttributePublisher::Publish(
                *size, Caps::ATTR_NAME_MAXIMUM_VALUE,
                value == 5 ? std::to_string(getMaxPlatformTransferSize(device)) : std::string("4294967295"));
            FlashArguments::AddInstance(*size, Core::AttributeValue(std::string()));
            instance->Subscribe(size);
        }
        modes->Subscribe(instance);
    }
    root->Subscribe(modes);
    return root;
}

WriteFlashSESFirmwareFilter::~WriteFlashSESFirmwareFilter() {}

// Adapters and controllers take separate paths. Below an adapter only its type counts, and the
// early return keeps the controller checks from running on it.
Core::FilterReturn WriteFlashSESFirmwareFilter::applyImpl(DevicePtr device) const
{
    Core::FilterReturn verdict;
    DevicePtr system = storageSystemFinder(device);
    const bool underHba = IsType(system, Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
    const bool underController =
        IsType(system, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    if (underHba) {
        if (!system->hasAttributeAndIs(HBA::ATTR_NAME_ADAPTER_TYPE, HBA::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA))
            verdict = ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        return verdict;
    }
    if (!underController) {
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        return verdict;
    }
    // Both filters are applied to the storage system and not to the device, so they judge the
    // controller the commands will pass through.
    verdict = FilterOFAStatus(1).apply(system);
    if (!verdict.allowed)
        return verdict;
    verdict = FilterControllerStatus().apply(system);
    if (!verdict.allowed)
        return verdict;
    // The firmware table is consulted only for an enclosure processor; any other device that gets
    // this far keeps the verdict of the status filter.
    if (IsType(device, Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP) &&
        !SepControllerFirmwareAccepted(system, SEP_CONTROLLER_TABLE_FLASH))
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE;
    return verdict;
}

} // namespace Operations
