#ifndef VORN_OPERATIONS_FEATUREPAGEREADER_H
#define VORN_OPERATIONS_FEATUREPAGEREADER_H

// The one helper layer of the controller information read's publishers:
// reading a sense-feature page and the identify flag words, bounded copies
// and texts of replies, and the attribute writes they share (see
// attributepublish.h for the two write forms). A page member is read only
// inside the 1024-byte sense-feature buffer: a byte past its end reads as 0
// whatever the page's length claims.

#include <cstddef>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "arraycontroller.h"
#include "controllerfeaturenames.h"
#include "attributepublish.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "copyptr.h"
#include "device.h"
#include "devicecommandreturn.h"
#include "operationreturn.h"
#include "optionalread.h"

namespace Operations {

// The layouts of the pages the publishers read: a member is read by its
// offset in the page (the 4-byte page header included), e.g.
// page.byte(offsetof(RaidFeaturePage, bFlags2)).
typedef _SENSE_FEATURE_PAGE_1_CACHE_SUB_PAGE_1 CacheFeaturePage;
typedef _SENSE_FEATURE_PAGE_1_CACHE_SUB_PAGE_2_LU_CACHE LUCacheFeaturePage;
typedef _SENSE_FEATURE_PAGE_1_CACHE_SUB_PAGE_3 CacheOverrideFeaturePage;
typedef _SENSE_FEATURE_PAGE_2_RAID_SUB_PAGE_1 RaidFeaturePage;
typedef _SENSE_FEATURE_PAGE_3_BACKUP_SUB_PAGE_1 BackupFeaturePage;
typedef _SENSE_FEATURE_PAGE_4_BACKGROUND_SUB_PAGE_1 BackgroundFeaturePage;
typedef _SENSE_FEATURE_PAGE_4_BACKGROUND_SUB_PAGE_2_ERASE EraseFeaturePage;
typedef _SENSE_FEATURE_PAGE_5_CONNECTIVITY_SUB_PAGE_1 ConnectivityFeaturePage;
typedef _SENSE_FEATURE_PAGE_6_DRIVE_SUB_PAGE_1 DriveFeaturePage;
typedef _SENSE_FEATURE_PAGE_7_ENCRYPTION_SUB_PAGE_1 EncryptionFeaturePage;
typedef _SENSE_FEATURE_PAGE_8_IO_SUB_PAGE_1 IOFeaturePage;
typedef _SENSE_FEATURE_PAGE_9_POWER_MANAGEMENT_SUB_PAGE_1 PowerFeaturePage;
typedef _SENSE_FEATURE_PAGE_A_SOFTWARE_RAID_SUB_PAGE_1 SoftwareRaidFeaturePage;
typedef _SENSE_FEATURE_PAGE_B_WENDRAXO_SUB_PAGE_1 WendraxoFeaturePage;
typedef _SENSE_FEATURE_PAGE_C_MISC_SUB_PAGE_1 MiscFeaturePage;
typedef _SENSE_FEATURE_PAGE_D_NVME_SUB_PAGE_1 NVMeFeaturePage;
typedef _SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_2_PERFORM_DEVICE_MGMT DeviceManagementFeaturePage;
typedef _SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_3_OOB_COMMAND OOBFeaturePage;
typedef _SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_4_ID_CONTROLLER IdentifyFeaturePage;
typedef _SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_5_CONTROLLER_PARAMETERS ParametersFeaturePage;
typedef _SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_6_OFA OFAFeaturePage;
typedef _SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_7_BP_DISCOVERY_PROTOCOL DiscoveryProtocolFeaturePage;
typedef _SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_8_MANUFACTURING_DATA ManufacturingFeaturePage;
typedef _SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_0D_SPDM SPDMFeaturePage;
typedef _SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_F_ID_PHYS_DRIVE_COMMAND PhysDriveIdFeaturePage;
typedef _SENSE_FEATURE_PAGE_11_COMMAND_SUB_PAGE_1_MANAGED_SED ManagedSEDFeaturePage;

class FeaturePage {
public:
    // With featurePagesSupported false nothing is found.
    FeaturePage(const Common::copy_ptr<_SENSE_FEATURE>& features, bool featurePagesSupported, unsigned char page,
                unsigned char subPage)
        : m_base(nullptr), m_at(0), m_length(0)
    {
        if (!featurePagesSupported || features.get() == nullptr)
            return;
        const unsigned char* header = Schema::ArrayController::getSenseFeaturePage(*features, page, subPage);
        if (header == nullptr)
            return;
        m_base = features.bytes();
        m_at = static_cast<std::size_t>(header - m_base);
        m_length = static_cast<unsigned int>(byte(2)) | (static_cast<unsigned int>(byte(3)) << 8);
    }

    // The lookup found the page (whatever its length).
    bool found() const { return m_base != nullptr; }
    // Found with a non-zero wPageLength.
    bool present() const { return found() && m_length != 0; }
    unsigned int length() const { return m_length; }
    // The byte at page offset k (the 4-byte header included); 0 past the
    // buffer's end or without a page.
    unsigned char byte(std::size_t k) const
    {
        if (m_base == nullptr || m_at + k >= sizeof(_SENSE_FEATURE))
            return 0;
        return m_base[m_at + k];
    }
    unsigned int word(std::size_t k) const { return byte(k) | (static_cast<unsigned int>(byte(k + 1)) << 8); }
    unsigned int dword(std::size_t k) const { return word(k) | (word(k + 2) << 16); }
    // The page-length rule of the large pages: a data byte at offset k counts
    // only when wPageLength is at least k - 3.
    bool covers(std::size_t k) const { return found() && k >= 4 && m_length >= k - 3; }
    // The byte at offset k under the page-length rule (0 when not covered).
    unsigned char covered(std::size_t k) const { return covers(k) ? byte(k) : 0; }

private:
    const unsigned char* m_base;
    std::size_t m_at;
    unsigned int m_length;
};

namespace ControllerInfo {

using AttributePublish::bit;
using AttributePublish::Flag;
using AttributePublish::boolValue;
using AttributePublish::publishBool;
using AttributePublish::publishText;
using AttributePublish::publishValue;
using AttributePublish::receive;
using AttributePublish::receiveBool;

// Support attributes and states that other publishers of the read put on
// the controller, read here as gates.
namespace Gate {
using Interface::StorageMod::ArrayController::ATTR_NAME_BATTERY_STATUS;
using Interface::StorageMod::ArrayController::ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION;
using Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_SUPPORTS_REBOOT_REASONS;
using Interface::StorageMod::ArrayController::ATTR_NAME_DCACHE_ERROR_HANDLING_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT;
using Interface::StorageMod::ArrayController::ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_EXPANDER_MINIMUM_SPINUP_TIME_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_FIRMWARE_SUPPORTS_INCONSISTENCY_EVENT_NOTIFICATION_CONTROL;
using Interface::StorageMod::ArrayController::ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_ICACHE_ERROR_HANDLING_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_LOOK_FOR_SPARES_DURING_LOAD_SWITCH_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_MPS_MRRS_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_PCIE_RELAXED_ORDERING_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_PERSISTENT_EVENT_LOG_POLICY_CHANGE_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_PREBOOT_HEALTH_REPORTING_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_RAPID_REBUILD_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL;
using Interface::StorageMod::ArrayController::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_SPINDOWN_SPARES_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_NAME_VOD_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_VALUE_BATTERY_STATUS_OK;
}  // namespace Gate

// The identify reply's feature byte k (pbFeaturesSupported, offset 118 + k).
inline unsigned char featureByte(const Common::copy_ptr<_IDENTIFY_CONTROLLER>& identify, std::size_t k)
{
    return identify.bytes()[118 + k];
}

// A firmware-version text read as a number: its leading numeric part, a
// point as the decimal separator whatever the process locale, 0 when it does
// not begin with a number; narrowed to single precision.
inline float versionNumber(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double number = 0.0;
    if (!(in >> number))
        return 0.0f;
    return static_cast<float>(number);
}

// The characters of a text member up to its first NUL, never past width.
inline std::string textOf(const void* member, std::size_t width)
{
    const char* text = static_cast<const char*>(member);
    std::size_t n = 0;
    while (n < width && text[n] != 0)
        ++n;
    return std::string(text, n);
}

// Bytes as upper-case hexadecimal digits, two a byte, no separator.
inline std::string hexOf(const void* bytes, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[b[i] >> 4];
        text += digits[b[i] & 0x0F];
    }
    return text;
}

template <class T>
const unsigned char* bytesOf(const Common::copy_ptr<T>& buffer)
{
    return reinterpret_cast<const unsigned char*>(buffer.get());
}

// The fixed structure of a command's reply: the command's buffer may be
// longer (a controller may report a longer reply) or, for a failed send,
// hold only what was transferred into its zero-filled bytes.
template <class T>
Common::copy_ptr<T> replyOf(const Common::copy_ptr<T>& buffer)
{
    Common::copy_ptr<T> copy;
    if (buffer.get() != nullptr) {
        const unsigned long long n = buffer.byteSize() < sizeof(T) ? buffer.byteSize() : sizeof(T);
        std::memcpy(copy.bytes(), buffer.bytes(), static_cast<std::size_t>(n));
    }
    return copy;
}

// The configured logical-drive count of the identify reply: the byte, or
// the extended count when the byte is 255.
inline unsigned short logicalDriveCount(const _IDENTIFY_CONTROLLER& identify)
{
    return identify.bConfiguredLogicalDrives == 255 ? static_cast<unsigned short>(identify.wExtendedLogicalUnitCount)
                                                    : static_cast<unsigned short>(identify.bConfiguredLogicalDrives);
}

// Every command of a controller's read whose failure the read allows (its
// information read's parts, a port's pages) is sent here, as a part the
// controller may lack (optionalRead): one that did not answer is noted,
// so the read does not answer whole and the controller keeps, marked, what
// an earlier look read; the controller's refusal is its answer. On a
// result shared by several, a failure (written there as executeCommand
// writes it) ends the later ones. True when it, and every earlier one on
// that result, succeeded.
template <class Sense, class Device>
bool runSense(Sense& sense, Device& device, Core::OperationReturn& shared)
{
    if (!static_cast<bool>(shared))
        return false;
    if (optionalRead(sense, device))
        return true;
    DeviceCommandReturn::Detail::RecordFailure(sense, shared);
    return false;
}

// The same on a result of its own.
template <class Sense, class Device>
bool runSense(Sense& sense, Device& device)
{
    Core::OperationReturn own;
    return runSense(sense, device, own);
}

}  // namespace ControllerInfo

}  // namespace Operations

#endif
