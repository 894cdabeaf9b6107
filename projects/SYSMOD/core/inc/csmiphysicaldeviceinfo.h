// One device found by the CSMI walk of a host bus adapter.
#ifndef VORN_SYSMOD_CSMIPHYSICALDEVICEINFO_H
#define VORN_SYSMOD_CSMIPHYSICALDEVICEINFO_H

#include <cstdint>

namespace Core {
namespace SysMod {

struct CSMIPhysicalDeviceInfo
{
    // 10h SSP direct access, 11h sequential access, 1Dh enclosure services,
    // 20h edge expander, 30h fan-out expander.
    std::uint8_t typeCode;
    // The adapter phy through which the device is reached (behind expanders:
    // the adapter phy of the topmost expander).
    std::uint8_t phyIdentifier;
    std::uint8_t sasAddress[8];
    // The expander in front of the device; zero for a device on the adapter.
    std::uint8_t parentPhyIdentifier;
    std::uint8_t parentSasAddress[8];
    // Position in the adapter's phy table, or the expander phy leading to it.
    std::uint8_t discoveredOnPhy;
};

} // namespace SysMod
} // namespace Core

#endif
