#include "sepflashthreadable.h"

#include <vector>

#include "attributevalue.h"
#include "commonstring.h"
#include "csmicommand.h"
#include "debuglogger.h"
#include "devicecommandreturn.h"
#include "firmwaredownload.h"
#include "flashmodnames.h"
#include "samedrive.h"
#include "sendgate.h"
#include "sep.h"
#include "sepflashsupport.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

SEPFlashThreadable::SEPFlashThreadable(Common::shared_ptr<Core::Device> device_, const std::string& productId_,
                                       const unsigned char* image_, std::uint32_t imageSize_, bool controllerManaged_)
    : result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS), device(device_), productId(productId_),
      image(image_), imageSize(imageSize_), controllerManaged(controllerManaged_), m_sep(nullptr), m_index(0)
{
    m_sep = device ? dynamic_cast<Schema::SEP*>(device.get()) : nullptr;
    if (device)
        m_uniqueId = device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
    if (m_sep != nullptr)
        m_index = m_sep->bmicIndex();
    // The adapter whose activity the worker pauses, as a refusal names it.
    if (device) {
        m_adapter = storageSystemFinder(device);
        m_adapterId = m_adapter ? m_adapter->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID) : m_uniqueId;
        // Who answers at the processor's place, before the flash sends it
        // anything (the workers are made on the operation's thread).
        const Core::OperationReturn same = SameDrive(*device, "nothing was sent to it");
        if (!static_cast<bool>(same)) {
            result = same;
            m_notSame = true;
        }
    }
}

SEPFlashThreadable::~SEPFlashThreadable() {}

void SEPFlashThreadable::operator()()
{
    Flash();
}

void SEPFlashThreadable::PauseDeviceActivity()
{
    if (controllerManaged || m_sep == nullptr || m_activityPaused || m_pauseRefused || m_notSame)
        return;
    CSMIPauseResumeActivity pause(true);
    if (PauseResume(pause)) {
        m_activityPaused = true;
        return;
    }
    // Nothing of the image goes to a processor whose adapter would not
    // pause (Download refuses).
    m_pauseRefused = true;
    if (static_cast<bool>(result)) {
        result = SEPFlashSupport::PauseRefused(m_adapterId, Core::OperationReturn(
                                                                Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE));
        PublishUniqueId(result);
    }
}

void SEPFlashThreadable::ResumeDeviceActivity()
{
    if (controllerManaged || m_sep == nullptr || !m_activityPaused)
        return;
    CSMIPauseResumeActivity resume(false);
    if (PauseResume(resume)) {
        m_activityPaused = false;
        return;
    }
    // The adapter stays paused: a failure whatever became of the image.
    Core::OperationReturn refused = SEPFlashSupport::ResumeRefused(
        m_adapterId, Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE), result);
    PublishUniqueId(refused);
    result = SEPFlashSupport::JoinResumeFailure(result, refused);
    m_activityPaused = false;
}

// The pause and the resume go by the processor's address, but what they
// change is the adapter's: each is asked as the adapter, so the resume
// reaches an adapter that is still itself whatever became of the
// processor (one put in its place is refused its own commands, not the
// adapter's resume).
bool SEPFlashThreadable::PauseResume(CSMIPauseResumeActivity& command)
{
    ConcreteCSMIDevice& csmi = *m_sep;
    if (!m_adapter)
        return command(csmi);
    const SendGate::SentAs asAdapter(*m_adapter);
    return command(csmi);
}

void SEPFlashThreadable::Reset() {}

bool SEPFlashThreadable::Ping()
{
    return true;
}

void SEPFlashThreadable::MarkNotFoundAfterReset()
{
    if (!static_cast<bool>(result))
        return;
    // Another processor at its place is what happened, not a processor lost.
    if (device) {
        const Core::OperationReturn same =
            SameDrive(*device, "it was seen after the activation, which may have reached it");
        if (same.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON) ==
            Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_REPLACED) {
            result = same;
            return;
        }
    }
    result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
    Publish(result, Interface::VORNMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON,
            Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_NOT_FOUND_AFTER_RESET);
    PublishUniqueId(result);
}

bool SEPFlashThreadable::Download(std::uint32_t type, unsigned int chunkSize, Core::OperationReturn& into,
                                  std::uint32_t& additional)
{
    if (m_sep == nullptr) {
        into = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
        return false;
    }
    if (m_pauseRefused || m_notSame) {
        if (&into != &result)
            into = result;
        return false;
    }
    // A product that takes its image as S-record text is sent whole records:
    // an image that is not such text (a binary image) is refused before
    // anything is sent, saying why.
    if (type == FlashSESFirmware::FLASH_SRECORD_SAVE_ACTIVATE || type == FlashSESFirmware::FLASH_SRECORD_SAVE_DEFER) {
        std::vector<FirmwarePiece> groups;
        if (!FlashSESFirmware::SRecordGroups(image, imageSize, groups) || groups.empty()) {
            into = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
            Publish(into, Interface::VORNMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON,
                    Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_FIRMWARE);
            Publish(into, Interface::FlashMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT,
                    "the enclosure processor's product (" + Common::Trim(productId) +
                        ") takes its image as S-record text, and the image is not S-record text (a binary image?); "
                        "nothing was sent");
            return false;
        }
    }
    FlashSESFirmware command(static_cast<FlashSESFirmware::EnFlashType>(type), const_cast<unsigned char*>(image),
                             type == FlashSESFirmware::FLASH_ACTIVATE_DEFERRED ? 0u : imageSize, chunkSize, 0);
    ConcreteSCSIDevice& scsi = *m_sep;
    const bool ok = DeviceCommandReturn::executeCommand(command, scsi, into);
    additional = command.addtionalStatus();
    return ok;
}

void SEPFlashThreadable::DownloadOnce(std::uint32_t type, unsigned int chunkSize)
{
    PauseDeviceActivity();
    Common::DebugLogger::Log(2, "Flash started");
    std::uint32_t additional = 0;
    Download(type, chunkSize, result, additional);
    ResumeDeviceActivity();
    Common::DebugLogger::Log(2, static_cast<bool>(result) ? "Flash succeeded" : "Flash failed");
    PublishUniqueId(result);
}

void SEPFlashThreadable::PublishUniqueId(Core::OperationReturn& into)
{
    if (!m_uniqueId.empty())
        Publish(into, Interface::VORNMod::OperationReturn::ATTR_NAME_UNIQUE_ID, m_uniqueId);
}

} // namespace Operations
