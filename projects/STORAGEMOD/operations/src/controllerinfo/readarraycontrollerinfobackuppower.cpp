// Backup power of the controller information read: the no-battery write
// cache support and the green backup (flash-backed cache backup) state.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"
#include "attributepublisher.h"
#include "controllerfeaturenames.h"
#include "featurepagereader.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
using ControllerInfo::bit;
using ControllerInfo::receiveBool;

// The entry order is the mapping, because publishGreenBackupInfo indexes this table directly with
// the status byte: 2 selects CHARGING and 3 selects CHARGED. That method guards the index with a
// literal 8, so adding or removing an entry means changing the bound there as well.
const char* const sBackupPowerStatus[] = {
    AC::ATTR_VALUE_BACKUP_POWER_STATUS_UNINITIALIZED, AC::ATTR_VALUE_BACKUP_POWER_STATUS_DISCONNECTED,
    AC::ATTR_VALUE_BACKUP_POWER_STATUS_CHARGING,      AC::ATTR_VALUE_BACKUP_POWER_STATUS_CHARGED,
    AC::ATTR_VALUE_BACKUP_POWER_STATUS_NOT_CHARGED,   AC::ATTR_VALUE_BACKUP_POWER_STATUS_HOT_REMOVED,
    AC::ATTR_VALUE_BACKUP_POWER_STATUS_CHARGE_TIMEOUT, AC::ATTR_VALUE_BACKUP_POWER_STATUS_FAILURE,
};

// By the lowest set bit among bits 0 to 7.
const char* const sBackupHardwareError[] = {
    AC::ATTR_VALUE_BACKUP_HARDWARE_ERROR_NOT_RESPONDING,
    AC::ATTR_VALUE_BACKUP_HARDWARE_ERROR_REGION_ERROR,
    AC::ATTR_VALUE_BACKUP_HARDWARE_ERROR_ENABLE_PROTECTION_ERROR,
    AC::ATTR_VALUE_BACKUP_HARDWARE_ERROR_NAND_FLASH_CLEANUP_ERROR,
    AC::ATTR_VALUE_BACKUP_HARDWARE_ERROR_SET_PRESERVATION_ERROR,
    AC::ATTR_VALUE_BACKUP_HARDWARE_ERROR_CHARGE_START_ERROR,
    AC::ATTR_VALUE_BACKUP_HARDWARE_ERROR_CHECK_PRESERVATION_ERROR,
    AC::ATTR_VALUE_BACKUP_HARDWARE_ERROR_NAND_ERASE_ERROR,
};

// Reduces an error mask to a single value, so when several bits are set only the lowest one is
// reported. For 0x0C the loop stops at n = 2 and returns ENABLE_PROTECTION_ERROR; bit 3 goes
// unmentioned.
std::string hardwareError(unsigned int error)
{
    if (error == 0)
        return AC::ATTR_VALUE_BACKUP_HARDWARE_ERROR_NO_ERROR;
    for (unsigned int n = 0; n < 8; ++n)
        if (bit(error, n))
            return sBackupHardwareError[n];
    // Reached only when the value is nonzero but its low eight bits are all clear, as with 0x0100.
    // With 0x0101 bit 0 matches first, and the higher bit is ignored.
    return AC::ATTR_VALUE_BACKUP_HARDWARE_ERROR_UNKNOWN_ERROR;
}

}  // namespace

// Takes the answer from one of two sources, never a mix. Once senseFeatureSupported is true the
// feature page alone decides, and a page that is not present counts as unsupported without falling
// back to the identify flag.
void ReadArrayControllerInfo::publishControllerBackupInfo(Schema::ArrayController& controller, Identify const& identify,
                                                          SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    bool supported = false;
    if (senseFeatureSupported) {
        const FeaturePage page(senseFeature, true, 0x03, 1);
        // The presence test comes first so that the short circuit keeps the flags byte from being
        // read out of a page that is not there.
        supported = page.present() && bit(page.byte(offsetof(BackupFeaturePage, bFlags)), 0);
    } else {
        // identify is dereferenced only on this branch, so it must hold data whenever
        // senseFeatureSupported is false.
        supported = bit(identify->dwYetMoreControllerFlags, 27);
    }
    receiveBool(controller, {AC::ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE_TRUE, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE_FALSE}, supported);
}

void ReadArrayControllerInfo::publishGreenBackupInfo(Core::Device& device,
                                                     Common::copy_ptr<_CACHE_CONFIG_STATUS> const& cacheConfigStatus)
{
    // Keep this list in step with the Publish calls below. A name published there but left out
    // here would keep its old value on the device after support goes away.
    static const char* const owned[] = {
        AC::ATTR_NAME_BACKUP_POWER_STATUS,        AC::ATTR_NAME_TOTAL_NUMBER_OF_BACKUPS,
        AC::ATTR_NAME_LAST_BACKUP_TIME,           AC::ATTR_NAME_LAST_RESTORE_TIME,
        AC::ATTR_NAME_GREEN_BACKUP_VERSION_MAJOR, AC::ATTR_NAME_GREEN_BACKUP_VERSION_MINOR,
        AC::ATTR_NAME_BACKUP_HARDWARE_ERROR,      AC::ATTR_NAME_GREEN_BACKUP_PRESERVATION_ENABLE,
        AC::ATTR_NAME_GREEN_BACKUP_PRESERVATION_SET,
    };
    // Clearing has to precede the support test, since the early return would otherwise leave
    // values from an earlier read in place.
    for (const char* name : owned)
        device.Clear(name);
    // This attribute is read from the device and is not in the owned list, so the loop above does
    // not clear it. It must already be set when this method is called, or nothing is published.
    if (!device.hasAttributeAndIsTrue(AC::ATTR_NAME_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED))
        return;
    // Dereferenced only past the support test, so the pointer may be empty for an unsupported
    // device but must hold a structure when the attribute is true.
    const _CACHE_CONFIG_STATUS& cache = *cacheConfigStatus;
    const unsigned char status = cache.bBackupPowerStatus;
    const unsigned char flags = cache.bGreenBackupFlags;
    typedef Core::AttributePublisher P;
    // The range check keeps a status of 8 or more from reading past the end of the table.
    P::Publish(device, AC::ATTR_NAME_BACKUP_POWER_STATUS, status < 8 ? sBackupPowerStatus[status] : "");
    P::Publish(device, AC::ATTR_NAME_TOTAL_NUMBER_OF_BACKUPS,
               std::to_string(static_cast<unsigned int>(cache.wTotalNumberOfBackups)));
    P::Publish(device, AC::ATTR_NAME_LAST_BACKUP_TIME, std::to_string(static_cast<unsigned int>(cache.dwLastBackupTime)));
    P::Publish(device, AC::ATTR_NAME_LAST_RESTORE_TIME,
               std::to_string(static_cast<unsigned int>(cache.dwLastRestoreTime)));
    P::Publish(device, AC::ATTR_NAME_GREEN_BACKUP_VERSION_MAJOR,
               std::to_string(static_cast<unsigned int>(cache.bGreenBackupProcessorVersionMajor)));
    P::Publish(device, AC::ATTR_NAME_GREEN_BACKUP_VERSION_MINOR,
               std::to_string(static_cast<unsigned int>(cache.bGreenBackupProcessorVersionMinor)));
    P::Publish(device, AC::ATTR_NAME_BACKUP_HARDWARE_ERROR,
               hardwareError(static_cast<unsigned int>(cache.wBackupHardwareError)));
    // The two preservation values come from separate bits of the same byte and can differ: flags
    // of 0x02 pass false here and true for the set state below.
    P::Publish(device, AC::ATTR_NAME_GREEN_BACKUP_PRESERVATION_ENABLE,
               ControllerInfo::boolValue({AC::ATTR_NAME_GREEN_BACKUP_PRESERVATION_ENABLE, AC::ATTR_VALUE_GREEN_BACKUP_PRESERVATION_ENABLE_TRUE, AC::ATTR_VALUE_GREEN_BACKUP_PRESERVATION_ENABLE_FALSE}, bit(flags, 0)));
    P::Publish(device, AC::ATTR_NAME_GREEN_BACKUP_PRESERVATION_SET,
               ControllerInfo::boolValue({AC::ATTR_NAME_GREEN_BACKUP_PRESERVATION_SET, AC::ATTR_VALUE_GREEN_BACKUP_PRESERVATION_SET_TRUE, AC::ATTR_VALUE_GREEN_BACKUP_PRESERVATION_SET_FALSE}, bit(flags, 1)));
}

}  // namespace Operations
