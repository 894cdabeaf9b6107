// Small helpers of the controller information read's settings publishers
// (subsystem, parameters, power mode, out-of-band, encryption, managed SED,
// reboot status): attribute writes in the read's three forms and bounded
// reads of replies.
#ifndef VORN_OPERATIONS_SETTINGSPUBLISH_H
#define VORN_OPERATIONS_SETTINGSPUBLISH_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "arraycontroller.h"
#include "attributepublisher.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "copyptr.h"
#include "device.h"

namespace Operations {
namespace SettingsPublish {

// Support attributes and states that other publishers of the read put on
// the controller, read here as gates (each text equal to its name).
namespace Gate {
const char ATTR_NAME_BATTERY_STATUS[] = "ATTR_NAME_BATTERY_STATUS";
const char ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED[] = "ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED";
const char ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION[] = "ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION";
const char ATTR_NAME_CONTROLLER_SUPPORTS_REBOOT_REASONS[] = "ATTR_NAME_CONTROLLER_SUPPORTS_REBOOT_REASONS";
const char ATTR_NAME_DCACHE_ERROR_HANDLING_SUPPORTED[] = "ATTR_NAME_DCACHE_ERROR_HANDLING_SUPPORTED";
const char ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED[] = "ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED";
const char ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT[] = "ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT";
const char ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED[] = "ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED";
const char ATTR_NAME_EXPANDER_MINIMUM_SPINUP_TIME_SUPPORTED[] = "ATTR_NAME_EXPANDER_MINIMUM_SPINUP_TIME_SUPPORTED";
const char ATTR_NAME_FIRMWARE_SUPPORTS_INCONSISTENCY_EVENT_NOTIFICATION_CONTROL[] = "ATTR_NAME_FIRMWARE_SUPPORTS_INCONSISTENCY_EVENT_NOTIFICATION_CONTROL";
const char ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED[] = "ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED";
const char ATTR_NAME_ICACHE_ERROR_HANDLING_SUPPORTED[] = "ATTR_NAME_ICACHE_ERROR_HANDLING_SUPPORTED";
const char ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED[] = "ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED";
const char ATTR_NAME_LOOK_FOR_SPARES_DURING_LOAD_SWITCH_SUPPORTED[] = "ATTR_NAME_LOOK_FOR_SPARES_DURING_LOAD_SWITCH_SUPPORTED";
const char ATTR_NAME_MPS_MRRS_SUPPORTED[] = "ATTR_NAME_MPS_MRRS_SUPPORTED";
const char ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED[] = "ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED";
const char ATTR_NAME_PCIE_RELAXED_ORDERING_SUPPORTED[] = "ATTR_NAME_PCIE_RELAXED_ORDERING_SUPPORTED";
const char ATTR_NAME_PERSISTENT_EVENT_LOG_POLICY_CHANGE_SUPPORTED[] = "ATTR_NAME_PERSISTENT_EVENT_LOG_POLICY_CHANGE_SUPPORTED";
const char ATTR_NAME_PREBOOT_HEALTH_REPORTING_SUPPORTED[] = "ATTR_NAME_PREBOOT_HEALTH_REPORTING_SUPPORTED";
const char ATTR_NAME_RAPID_REBUILD_SUPPORTED[] = "ATTR_NAME_RAPID_REBUILD_SUPPORTED";
const char ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL[] = "ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL";
const char ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED[] = "ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED";
const char ATTR_NAME_SPINDOWN_SPARES_SUPPORTED[] = "ATTR_NAME_SPINDOWN_SPARES_SUPPORTED";
const char ATTR_NAME_VOD_SUPPORTED[] = "ATTR_NAME_VOD_SUPPORTED";
const char ATTR_VALUE_BATTERY_STATUS_OK[] = "ATTR_VALUE_BATTERY_STATUS_OK";
}  // namespace Gate

inline bool bit(unsigned long long word, unsigned int n) { return ((word >> n) & 1u) != 0; }

// The value of a boolean attribute: its name with ATTR_NAME_ replaced by
// ATTR_VALUE_ and _TRUE or _FALSE appended.
inline std::string boolValue(const char* name, bool flag)
{
    return std::string("ATTR_VALUE_") + (name + std::strlen("ATTR_NAME_")) + (flag ? "_TRUE" : "_FALSE");
}

// Direct replacement, an empty text stored too.
inline void receive(Core::Device& device, const char* name, const Core::AttributeValue& value)
{
    device.Receive(Core::Attribute(name, value));
}
inline void receiveBool(Core::Device& device, const char* name, bool flag)
{
    receive(device, name, Core::AttributeValue(boolValue(name, flag)));
}

// Through the publisher: an empty text is dropped unless keepEmpty.
inline void publishText(Core::Device& device, const char* name, const std::string& text, bool keepEmpty = false)
{
    Core::AttributePublisher::Publish(device, Core::Attribute(name, Core::AttributeValue(text)), keepEmpty);
}
inline void publishBool(Core::Device& device, const char* name, bool flag)
{
    publishText(device, name, boolValue(name, flag));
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

// The fixed structure of a command's reply (its buffer may be longer, or
// hold only what came back into its zero-filled bytes).
template <class T>
Common::copy_ptr<T> replyOf(const Common::copy_ptr<T>& buffer)
{
    Common::copy_ptr<T> copy;
    std::memset(copy.bytes(), 0, sizeof(T));
    if (buffer.get() != nullptr) {
        const unsigned long long n = buffer.byteSize() < sizeof(T) ? buffer.byteSize() : sizeof(T);
        std::memcpy(copy.bytes(), buffer.bytes(), static_cast<std::size_t>(n));
    }
    return copy;
}

// A sense-feature page: its header, the page's declared length, and byte
// `offset` of the page (header included) when it lies inside the buffer.
struct FeaturePage {
    const unsigned char* header = nullptr;
    unsigned int length = 0;
    const _SENSE_FEATURE* buffer = nullptr;

    FeaturePage(const Common::copy_ptr<_SENSE_FEATURE>& features, unsigned char page, unsigned char subPage)
    {
        if (features.get() == nullptr)
            return;
        buffer = features.get();
        header = Schema::ArrayController::getSenseFeaturePage(*features, page, subPage);
        if (header != nullptr)
            length = static_cast<unsigned int>(header[2]) | (static_cast<unsigned int>(header[3]) << 8);
    }
    bool found() const { return header != nullptr; }
    unsigned char byteAt(std::size_t offset) const
    {
        if (header == nullptr)
            return 0;
        const std::size_t at = static_cast<std::size_t>(header - reinterpret_cast<const unsigned char*>(buffer)) + offset;
        return at < sizeof(_SENSE_FEATURE) ? header[offset] : 0;
    }
};

// The configured logical-drive count of the identify reply: the byte, or
// the extended count when the byte is 255.
inline unsigned short logicalDriveCount(const _IDENTIFY_CONTROLLER& identify)
{
    return identify.bConfiguredLogicalDrives == 255 ? static_cast<unsigned short>(identify.wExtendedLogicalUnitCount)
                                                    : static_cast<unsigned short>(identify.bConfiguredLogicalDrives);
}

}  // namespace SettingsPublish
}  // namespace Operations

#endif
