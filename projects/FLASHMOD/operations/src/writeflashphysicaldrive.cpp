/*
 * Flashes firmware to physical drives, whether they sit behind an array controller or are attached
 * directly. The two visit methods collect the caller's arguments and hand them to the SCSI or the
 * NVMe flash routine, along with a check that the drive is still the same one before the decisive
 * step. The capability methods build a matching tree of choices, limits and defaults for each kind
 * of drive. The filter refuses drives that are locked, failed or below a controller that is not
 * ready.
 */
#include "writeflashphysicaldrive.h"

#include "arraycontrollernames.h"
#include "filtercontrollerstatus.h"
#include "filterofastatus.h"
#include "flashargumenthelpers.h"
#include "flashmodnames.h"
#include "nonveldraphysicaldrivenames.h"
#include "physicaldrivenames.h"
#include "samedrive.h"
#include "storagefinders.h"
#include "vornmodnames.h"

#include <cstdint>
#include <vector>

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::PhysicalDrive;
namespace PD = Interface::StorageMod::PhysicalDrive;
namespace Cap = Interface::VORNMod::Capability;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;
using FlashArguments::AddInstance;
using FlashArguments::ClassNode;
using FlashArguments::EmptyNumericNode;
using FlashArguments::InstanceNode;
using FlashArguments::SetMaximum;

// Drive attributes published by the drive information reads.
namespace NV = Interface::StorageMod::NonVeldraPhysicalDrive;

// Offered as the default piece size, 32768. It lies below both platform maximums that follow, so
// the default is valid on either.
const unsigned int DEFAULT_TRANSFER_SIZE = 0x8000;
const unsigned int MAX_TRANSFER = 0xFFFFFF;
// The lower ceiling, 258048, for controllers run by one of the two drivers named in
// getMaxPlatformTransferSize.
const unsigned int MAX_TRANSFER_NAMED_DRIVERS = 0x3F000;
const std::uint64_t MAX_IMAGE = 0xFFFFFFFFu;
// The ceiling of 130560 for the ATA path, far below the 32-bit limit that most SCSI modes get.
const std::uint64_t MAX_ATA_IMAGE = 0x1FE00;

// The complete set of arguments passed on to the flash routines. An argument added to the
// capability tree must be added here too, or it is dropped without notice.
const char* const sArgumentNames[] = {
    Names::ATTR_NAME_BUFFER_ADDRESS,
    Names::ATTR_NAME_BUFFER_SIZE,
    Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE,
    Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE,
    Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND,
    Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE,
    Names::ATTR_NAME_NVME_FIRMWARE_SLOT,
    Names::ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION,
};

bool SpeaksNvme(const Core::Device& drive)
{
    return drive.hasAttributeAndIs(PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_NVME);
}

// Only an explicit false counts as a refusal. A drive that says nothing about the feature is still
// offered activation without reset.
bool RefusesActivationWithoutReset(const Core::Device& drive)
{
    return drive.hasAttributeAndIsFalse(NV::ATTR_NAME_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT);
}

// Adds the drive's unique ID to a result. Both visit methods send each of their returns through
// it, so failures can be matched to a drive as well as successes. The result is taken by value,
// changed and returned.
Core::OperationReturn WithUniqueId(Core::OperationReturn result, Core::Device& drive)
{
    Core::AttributePublisher::Publish(result, Interface::VORNMod::OperationReturn::ATTR_NAME_UNIQUE_ID,
                                      drive.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID));
    return result;
}

} // namespace

WriteFlashPhysicalDrive::WriteFlashPhysicalDrive() : Core::DeviceOperation(7u) {}

WriteFlashPhysicalDrive::~WriteFlashPhysicalDrive() {}

// Arguments the caller did not give are left out of the map, not stored as empty text, so the
// flash routines can tell a missing argument from an empty one and apply their own default.
DriveFlash::Arguments WriteFlashPhysicalDrive::arguments() const
{
    DriveFlash::Arguments found;
    for (const char* name : sArgumentNames)
        if (hasArgument(name))
            found[name] = getArgValue(name);
    return found;
}

Core::OperationReturn WriteFlashPhysicalDrive::visit(Schema::PhysicalDrive& device)
{
    // A drive of an array controller travels through its controller; with
    // none above it nothing can carry the download.
    if (!arrayControllerFinder(device.getDevicePtr()))
        return WithUniqueId(Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE),
                            device);
    // Selects the SCSI side of the drive object. A drive behind a controller takes this route even
    // when it speaks NVMe; that fact is passed along as a flag instead.
    SCSIDevice& scsi = device;
    return WithUniqueId(
        DriveFlash::FlashScsiDrive(scsi, arguments(), SpeaksNvme(device), SameDriveBefore(device, "the activation", kDeferredImageHeld)),
        device);
}

// A directly attached drive is reached without a controller, so there is no lookup to fail. The
// protocol alone picks the route.
Core::OperationReturn WriteFlashPhysicalDrive::visit(Schema::NonVeldraPhysicalDrive& device)
{
    if (SpeaksNvme(device)) {
        NVMEDevice& nvme = device;
        // The refusal of activation without reset goes down with the arguments, so a caller who
        // ignores the capability tree still has the drive's limit made known to the routine.
        return WithUniqueId(DriveFlash::FlashNvmeDrive(nvme, arguments(), RefusesActivationWithoutReset(device),
                                                       SameDriveBefore(device, "the firmware commit")),
                            device);
    }
    SCSIDevice& scsi = device;
    // The NVMe flag is a constant false, because a drive speaking NVMe has already returned above.
    return WithUniqueId(DriveFlash::FlashScsiDrive(scsi, arguments(), false, SameDriveBefore(device, "the activation", kDeferredImageHeld)),
                        device);
}

std::string WriteFlashPhysicalDrive::nameImpl() const
{
    return Names::OPERATION_WRITE_FLASH_PHYSICAL_DRIVE;
}

Core::DeviceOperation::EnType WriteFlashPhysicalDrive::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> WriteFlashPhysicalDrive::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashPhysicalDriveFilter());
}

// Gives the largest single transfer for the path to the drive. The answer is 0xFFFFFF for an empty
// device, a directly attached drive or a drive with no controller found; only a controller with
// one of two driver names lowers it to 0x3F000. The names are compared exactly, including case.
unsigned int WriteFlashPhysicalDrive::getMaxPlatformTransferSize(Common::shared_ptr<Core::Device> device)
{
    if (!device || device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                             Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE))
        return MAX_TRANSFER;
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(device);
    if (!controller)
        return MAX_TRANSFER;
    const std::string driver = controller->getValueFor(Interface::StorageMod::ArrayController::ATTR_NAME_DRIVER_NAME);
    return driver == "archba.sys" || driver == "aacraid" ? MAX_TRANSFER_NAMED_DRIVERS : MAX_TRANSFER;
}

// Picks the tree by device type, in step with the visit methods: an NVMe drive behind a controller
// gets the SCSI tree, and only a directly attached one gets the NVMe tree. An empty pointer or
// another type yields an empty tree, not a null pointer.
Common::shared_ptr<Core::Capability> WriteFlashPhysicalDrive::getCapabilityPtr(Common::shared_ptr<Core::Device> device)
{
    if (!device)
        return Common::shared_ptr<Core::Capability>(new Core::Capability());
    if (device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE))
        return getScsiDriveCapabilityPtr(device);
    if (device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                  Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE))
        return SpeaksNvme(*device) ? getNvmeDriveCapabilityPtr(device) : getScsiDriveCapabilityPtr(device);
    return Common::shared_ptr<Core::Capability>(new Core::Capability());
}

// Builds the node for a transfer size argument: an open numeric range with the platform's maximum
// and one default instance. The SCSI and the ATA branches share it and differ only in the argument
// name.
Common::shared_ptr<Core::Capability> WriteFlashPhysicalDrive::getTransferSizeCapabilityPtr(
    Common::shared_ptr<Core::Device> device, const char* argumentName)
{
    Common::shared_ptr<Core::Capability> node =
        ClassNode(argumentName, Cap::ATTR_VALUE_INSTANCE_TYPE_NUMERIC, Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN);
    SetMaximum(*node, getMaxPlatformTransferSize(device));
    AddInstance(*node, Core::AttributeValue(DEFAULT_TRANSFER_SIZE), true, true);
    return node;
}

// The buffer address stands at the root because it applies to any choice. The buffer size is
// repeated beneath each mode, since its maximum depends on the mode.
Common::shared_ptr<Core::Capability> WriteFlashPhysicalDrive::getScsiDriveCapabilityPtr(
    Common::shared_ptr<Core::Device> device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Core::CapabilityPublisher::Publish(*root, EmptyNumericNode(Names::ATTR_NAME_BUFFER_ADDRESS));

    // The modes offered, and the one the perform step takes without a mode
    // argument: 7 for a drive speaking NVMe (which also accepts EFh), EFh
    // for every other drive.
    const bool nvme = SpeaksNvme(*device);
    const std::vector<unsigned char> modes =
        nvme ? std::vector<unsigned char>{0x07, 0xEF} : std::vector<unsigned char>{0x05, 0x07, 0x0E, 0xEF};
    const unsigned char performDefault = nvme ? 0x07 : 0xEF;
    Common::shared_ptr<Core::Capability> modeClass = ClassNode(
        Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    const unsigned int platformMaximum = getMaxPlatformTransferSize(device);
    for (unsigned char mode : modes) {
        // One flag fills both positions, and exactly one mode in either list equals
        // performDefault, so the tree ends up with a single default.
        const bool isDefault = mode == performDefault;
        Common::shared_ptr<Core::Capability> instance = InstanceNode(Core::AttributeValue(mode), isDefault, isDefault);
        // Mode 5 has no transfer size argument, because it sends the image in one transfer instead
        // of pieces.
        if (mode != 0x05)
            Core::CapabilityPublisher::Publish(*instance,
                                               getTransferSizeCapabilityPtr(device, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE));
        Common::shared_ptr<Core::Capability> size = EmptyNumericNode(Names::ATTR_NAME_BUFFER_SIZE);
        // With a single transfer the image itself must fit the platform's limit, so behind one of
        // the two named drivers mode 5 stops at 0x3F000 while the other modes go up to 0xFFFFFFFF.
        SetMaximum(*size, mode == 0x05 ? platformMaximum : MAX_IMAGE);
        Core::CapabilityPublisher::Publish(*instance, size);
        Core::CapabilityPublisher::Publish(*modeClass, instance);
    }
    Core::CapabilityPublisher::Publish(*root, modeClass);

    // SATA drives get a second class of choices beside the SCSI modes. None of its instances is
    // marked as default, so the default mode above remains the tree's suggestion.
    if (device->hasAttributeAndIs(PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_SATA)) {
        Common::shared_ptr<Core::Capability> ata =
            ClassNode(Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND, Cap::ATTR_VALUE_INSTANCE_TYPE_NUMERIC,
                      Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
        for (unsigned char subcommand : {0x03, 0x07, 0x0E, 0xEF}) {
            Common::shared_ptr<Core::Capability> instance = InstanceNode(Core::AttributeValue(subcommand), false, false);
            // Subcommand 7 is the one without a transfer size. The image limit below is
            // nevertheless the same for all four.
            if (subcommand != 0x07)
                Core::CapabilityPublisher::Publish(
                    *instance,
                    getTransferSizeCapabilityPtr(device, Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE));
            Common::shared_ptr<Core::Capability> size = EmptyNumericNode(Names::ATTR_NAME_BUFFER_SIZE);
            SetMaximum(*size, MAX_ATA_IMAGE);
            Core::CapabilityPublisher::Publish(*instance, size);
            Core::CapabilityPublisher::Publish(*ata, instance);
        }
        Core::CapabilityPublisher::Publish(*root, ata);
    }
    return root;
}

// Builds two classes side by side, commit actions and firmware slots. The image arguments hang
// beneath the actions that need an image, not at the root as in the SCSI tree.
Common::shared_ptr<Core::Capability> WriteFlashPhysicalDrive::getNvmeDriveCapabilityPtr(
    Common::shared_ptr<Core::Device> device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> actions =
        ClassNode(Names::ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING,
                  Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    // The order matters, because the loop below goes by index: row 0 is the default, rows 0 and 1
    // take an image, and row 3 can be left out.
    const char* const rows[] = {
        Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE,
        Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET,
        Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_ON_RESET,
        Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET,
    };
    for (unsigned int row = 0; row < 4; ++row) {
        // Leaves out activation without reset for a drive that reports it as unsupported. Being
        // the last row, its absence does not shift the others.
        if (row == 3 && RefusesActivationWithoutReset(*device))
            continue;
        Common::shared_ptr<Core::Capability> instance = InstanceNode(Core::AttributeValue(rows[row]), row == 0, row == 0);
        // The other two actions activate an image already held in a slot, so they offer no buffer
        // arguments.
        if (row <= 1) {
            Core::CapabilityPublisher::Publish(*instance, EmptyNumericNode(Names::ATTR_NAME_BUFFER_ADDRESS));
            Common::shared_ptr<Core::Capability> size = EmptyNumericNode(Names::ATTR_NAME_BUFFER_SIZE);
            Core::AttributePublisher::Publish(*size, Cap::ATTR_NAME_MINIMUM_VALUE, "4");
            // The largest 32-bit value divisible by four. Together with the minimum of 4 it keeps
            // the range's ends on whole four-byte words.
            SetMaximum(*size, 0xFFFFFFFCu);
            Core::CapabilityPublisher::Publish(*instance, size);
        }
        Core::CapabilityPublisher::Publish(*actions, instance);
    }
    Core::CapabilityPublisher::Publish(*root, actions);

    Common::shared_ptr<Core::Capability> slots = ClassNode(
        Names::ATTR_NAME_NVME_FIRMWARE_SLOT, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    const bool counted = device->hasAttribute(NV::ATTR_NAME_NVME_FW_SLOT_COUNT);
    // Slot 1 is skipped when it is read-only, unless it is the only slot. Three slots with the
    // first read-only give 2 and 3; a count of 1 still gives slot 1, and so does a drive that
    // reports no count.
    const unsigned int first = counted && device->getValueFor(NV::ATTR_NAME_NVME_FW_SLOT_COUNT) != "1" &&
                                       device->hasAttributeAndIsTrue(NV::ATTR_NAME_NVME_FW_SLOT_1_READ_ONLY)
                                   ? 2
                                   : 1;
    // Only the low 16 bits of the count are used. That also keeps the loop below finite, as slot
    // can always pass last.
    const unsigned int last = counted ? (device->getDWordValueFor(NV::ATTR_NAME_NVME_FW_SLOT_COUNT) & 0xFFFF) : 1;
    for (unsigned int slot = first; slot <= last; ++slot) {
        Common::shared_ptr<Core::Capability> instance = InstanceNode(Core::AttributeValue(std::to_string(slot)), false, false);
        // The default goes to the first slot offered, which is slot 2 when slot 1 was skipped.
        if (slot == first)
            Core::AttributePublisher::Publish(*instance, Cap::ATTR_NAME_DEFAULT_VALUE, Cap::ATTR_VALUE_DEFAULT_VALUE_TRUE);
        Core::CapabilityPublisher::Publish(*slots, instance);
    }
    Core::CapabilityPublisher::Publish(*root, slots);
    return root;
}

WriteFlashPhysicalDriveFilter::~WriteFlashPhysicalDriveFilter() {}

// Drives behind a controller must pass three extra checks, on controller status, OFA state and
// drive status. Directly attached drives go straight to the lock check at the end, and any other
// type is refused.
Core::FilterReturn WriteFlashPhysicalDriveFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::FilterReturn verdict;
    if (!device) {
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE;
        return verdict;
    }
    if (device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
        // Without a controller above the drive the status filter answers
        // not applicable.
        verdict = FilterControllerStatus().apply(device);
        if (!verdict.allowed)
            return verdict;
        // Runs only after the status filter has passed, so a controller problem is reported ahead
        // of an OFA one. Both filters are given the drive, not the controller.
        verdict = FilterOFAStatus(1).apply(device);
        if (!verdict.allowed)
            return verdict;
        // A drive that does not publish a status is treated as failed, since only an explicit OK
        // lets it through.
        if (!device->hasAttributeAndIs(PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_OK)) {
            verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_HAS_FAILED_PHYSICAL_DRIVE;
            return verdict;
        }
    } else if (!device->hasAttributeAndIs(
                   Interface::VORNMod::Device::ATTR_NAME_TYPE,
                   Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE)) {
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE;
        return verdict;
    }
    // Applies to both kinds of drive, which is why it stands outside the branches. Only the locked
    // value refuses; a drive without this attribute keeps the verdict reached so far.
    if (device->hasAttributeAndIs(PD::ATTR_NAME_DRIVE_SED_SECURITY_STATUS, PD::ATTR_VALUE_DRIVE_SED_SECURITY_STATUS_LOCKED))
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_PHYSICAL_DRIVE_SED_LOCKED;
    return verdict;
}

} // namespace Operations
