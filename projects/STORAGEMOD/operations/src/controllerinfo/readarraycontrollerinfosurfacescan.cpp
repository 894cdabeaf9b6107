// Surface-scan and MNP status of the controller information read.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"
#include "attributepublisher.h"
#include "controllerfeaturenames.h"
#include "featurepagereader.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;

using ControllerInfo::publishText;

// A count published as its decimal text.
void publishCount(Core::Device& device, const char* name, unsigned int number)
{
    publishText(device, name, std::to_string(number));
}

}  // namespace

// Published in place of the reply's delay when no logical drive is configured; see
// publishMNPStatusInfo.
const unsigned short ReadArrayControllerInfo::MNP_DEFAULT = 60;

// Turns the surface status reply into attributes: the delay in two scales, the aggressive mode
// derived from it, and the parallel scan support with its counts. The identify reply serves only
// for the flag that ends the method early.
void ReadArrayControllerInfo::publishSurfaceStatusInfo(Core::Device& device, Identify const& identify,
                                                       Common::copy_ptr<_SURFACE_STATUS> const& surfaceStatus)
{
    // These clears stand before the early return, so a device read again does not keep a delay or
    // parallel scan values from a previous read when nothing new is published for them.
    device.Clear(AC::ATTR_NAME_SURFACE_ANALYSIS_DELAY);
    device.Clear(AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED);
    device.Clear(AC::ATTR_NAME_CURRENT_PARALLEL_SURFACE_SCAN_COUNT);
    device.Clear(AC::ATTR_NAME_MAX_PARALLEL_SURFACE_SCAN_COUNT);
    // The alternate surface-delay algorithm reports no delay here.
    if (ControllerInfo::bit(identify->dwYetMoreControllerFlags, 11))
        return;
    // The raw delay is published as it is under the extended name and divided by ten under the
    // older one. The division drops the remainder: 35 gives 35 and 3, while 5 gives 5 and 0. A raw
    // value of exactly 1 means aggressive mode, and it shows as 1 and 0; a raw 0 is not
    // aggressive.
    const unsigned int delay = surfaceStatus->wSurfaceDelay;
    publishCount(device, AC::ATTR_NAME_SURFACE_ANALYSIS_DELAY_EXTENDED, delay);
    publishCount(device, AC::ATTR_NAME_SURFACE_ANALYSIS_DELAY, delay / 10);
    publishText(device, AC::ATTR_NAME_SURFACE_ANALYSIS_MODE_AGGRESSIVE,
                ControllerInfo::boolValue({AC::ATTR_NAME_SURFACE_ANALYSIS_MODE_AGGRESSIVE, AC::ATTR_VALUE_SURFACE_ANALYSIS_MODE_AGGRESSIVE_TRUE, AC::ATTR_VALUE_SURFACE_ANALYSIS_MODE_AGGRESSIVE_FALSE}, delay == 1));
    const unsigned int maxParallel = surfaceStatus->bMaxParallelScanLimit;
    // The limit counts only when the reply declares a structure longer than 1447 bytes, so 1447
    // itself is refused and 1448 passes. A maximum of 0 or 1 is no parallelism, so it is published
    // as unsupported and both counts stay cleared.
    if (surfaceStatus->dwFixedStructureLength > 1447 && maxParallel > 1) {
        publishText(device, AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED,
                    ControllerInfo::boolValue({AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED, AC::ATTR_VALUE_PARALLEL_SURFACE_SCAN_SUPPORTED_TRUE, AC::ATTR_VALUE_PARALLEL_SURFACE_SCAN_SUPPORTED_FALSE}, true));
        publishCount(device, AC::ATTR_NAME_CURRENT_PARALLEL_SURFACE_SCAN_COUNT,
                      surfaceStatus->bCurrentParallelScanLimit);
        publishCount(device, AC::ATTR_NAME_MAX_PARALLEL_SURFACE_SCAN_COUNT, maxParallel);
    } else {
        publishText(device, AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED,
                    ControllerInfo::boolValue({AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED, AC::ATTR_VALUE_PARALLEL_SURFACE_SCAN_SUPPORTED_TRUE, AC::ATTR_VALUE_PARALLEL_SURFACE_SCAN_SUPPORTED_FALSE}, false));
    }
}

// Relies on the software RAID and VOD support attributes already being on the device, so whatever
// publishes them has to run first. With neither set to its true value, the delay is left cleared.
void ReadArrayControllerInfo::publishMNPStatusInfo(Core::Device& device, Identify const& identify,
                                                   Common::copy_ptr<_MNP_STATUS> const& mnpStatus)
{
    const bool softwareRAID = device.hasAttributeAndIs(AC::ATTR_NAME_IS_SOFTWARE_RAID, AC::ATTR_VALUE_IS_SOFTWARE_RAID_TRUE);
    device.Clear(AC::ATTR_NAME_MNP_DELAY);
    if (!device.hasAttributeAndIs(AC::ATTR_NAME_VOD_SUPPORTED, AC::ATTR_VALUE_VOD_SUPPORTED_TRUE) && !softwareRAID)
        return;
    // The one-byte count can't go beyond 255, so 0xFF is a marker that sends the reader to the
    // wider field. A byte of 12 gives 12; a byte of 0xFF with an extended count of 300 gives 300.
    const unsigned int configured = identify->bConfiguredLogicalDrives == 0xFF
                                        ? static_cast<unsigned int>(identify->wExtendedLogicalUnitCount)
                                        : static_cast<unsigned int>(identify->bConfiguredLogicalDrives);
    // With no drives configured the reply's delay is ignored and 60 is published, also when the
    // zero came from the extended count.
    publishCount(device, AC::ATTR_NAME_MNP_DELAY,
                  configured != 0 ? static_cast<unsigned int>(mnpStatus->wMNPDelay) : MNP_DEFAULT);
}

}  // namespace Operations
