// An adapter driven by the aacraid driver: its devices by bus, target and
// LUN, one of which may be its array controller (which unwraps BMIC 68h
// carriers for the devices it hides).
#ifndef VORN_SIM_SIMAACRAIDADAPTER_H
#define VORN_SIM_SIMAACRAIDADAPTER_H

#include "simarraycontroller.h"
#include "simcommandlog.h"
#include "simfault.h"
#include "simscsitarget.h"

#include <map>
#include <memory>
#include <tuple>

namespace Sim {

class AacraidAdapter
{
public:
    typedef std::tuple<std::uint8_t, std::uint8_t, std::uint8_t> Address;

    void AddTarget(std::uint8_t bus, std::uint8_t target, std::uint8_t lun, std::shared_ptr<ScsiTarget> device);
    ScsiTarget* FindTarget(std::uint8_t bus, std::uint8_t target, std::uint8_t lun);

    // FIBs and resets reach the adapter itself.
    CommandLog& Log() { return m_log; }
    FaultQueue& Faults() { return m_faults; }

    // RequestAdapterInfo (703): option bits; bit 16 offers the supplemental
    // information.
    std::uint32_t adapterOptions = 0x00010000;
    // The host's max_sectors. aac_send_raw_srb takes no scatter-gather
    // entry longer than this many 512-byte sectors on an adapter of the new
    // interface (option bit 17) or to a native device (HBA mode), and none
    // longer than 64 KiB on the others (EINVAL); it copies each entry into
    // a kmalloc buffer, 4 MiB at most (ENOMEM).
    std::uint32_t maxSectors = 512;
    static const std::uint32_t kNewInterface = 1u << 17;
    std::uint32_t SrbEntryLimit() const
    {
        return (adapterOptions & kNewInterface) || hbaMode ? maxSectors * 512u : 65536u;
    }
    // HBA mode: the exposed devices are native, and aac_send_raw_srb
    // answers in the form of the HBA response (commctrl.c): srb_status is
    // the service response (00h task complete, 01h failure) and, after a
    // failure, scsi_status the response status (51h underrun, 01h I/O
    // error ...).
    bool hbaMode = false;
    // RequestSupplementAdapterInfo (706): the controller's virtual device.
    std::uint16_t virtualBus = 0;
    std::uint16_t virtualTarget = 0;
    std::uint16_t virtualLun = 0;
    // FSACTL_MINIPORT_REV_CHECK: the driver's version word (byte 3 major,
    // byte 2 minor, byte 0 third number) and build number.
    std::uint32_t driverVersion = 0x01020004;
    std::uint32_t driverBuild = 60;

private:
    std::map<Address, std::shared_ptr<ScsiTarget>> m_targets;
    CommandLog m_log;
    FaultQueue m_faults;
};

} // namespace Sim

#endif
