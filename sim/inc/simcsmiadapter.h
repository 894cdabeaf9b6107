// A SAS host bus adapter answering CSMI requests: driver information,
// controller configuration and status, SSP pass-through to its targets,
// SMP pass-through to its expanders, pause and resume of background
// activity.
#ifndef VORN_SIM_SIMCSMIADAPTER_H
#define VORN_SIM_SIMCSMIADAPTER_H

#include "simarraycontroller.h"
#include "simcommandlog.h"
#include "simfault.h"
#include "simscsitarget.h"
#include "simsmpexpander.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Sim {

class CsmiAdapter
{
public:
    // One entry of the phy table (GET PHY INFO).
    struct Phy
    {
        std::uint8_t phyIdentifier = 0;
        std::uint8_t portIdentifier = 0;
        std::uint8_t linkRate = 0x0A;
        LunAddress sasAddress{};            // the adapter's own address on this phy
        std::uint8_t attachedType = 0;      // 00h none, 10h end device, 20h edge, 30h fan-out expander
        std::uint8_t attachedProtocols = 0; // 01h SATA, 02h SMP, 04h STP, 08h SSP target
        LunAddress attachedSasAddress{};
        std::uint8_t attachedPhy = 0;
    };
    void SetPhys(const std::vector<Phy>& phys) { m_phys = phys; }
    std::vector<Phy>& Phys() { return m_phys; }
    // The number of phys GET PHY INFO reports; -1 reports the table's
    // (at most 32 entries are filled whatever it says).
    int reportedPhyCount = -1;

    void AddTarget(const LunAddress& sasAddress, std::shared_ptr<ScsiTarget> target);
    void AddExpander(const LunAddress& sasAddress, std::shared_ptr<SmpExpander> expander);

    // Answers one CSMI request in place, under the model's lock. Returns
    // >= 0 or -1 with errno.
    int Answer(unsigned int code, void* buffer);

    CommandLog& Log() { return m_log; }
    // The targets whose background activity is paused (a refused or
    // failed request changes nothing).
    bool Paused(const LunAddress& target) const
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        return m_paused.count(target) != 0;
    }
    std::set<LunAddress> PausedTargets() const
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        return m_paused;
    }
    FaultQueue& Faults() { return m_faults; }
    // Background-activity requests the adapter refuses every time
    // ("refuse_activity": ["pause", "resume"] in the machine description).
    bool refusePause = false;
    bool refuseResume = false;

    // Identity reported by the information requests.
    std::string driverName = "simsas";
    std::uint16_t driverVersion[4] = {1, 2, 3, 4};
    std::uint16_t slot = 1;
    std::uint8_t pciBus = 0x03, pciDevice = 0x00, pciFunction = 0x00;
    std::string serialNumber = "SIMHBA0001";
    std::uint16_t firmwareVersion[4] = {20, 0, 0, 0};
    std::uint16_t biosVersion[4] = {8, 1, 0, 0};
    std::uint32_t status = 1;
    // The status request fails (the driver's failed return code): the
    // adapter's status cannot be read.
    bool statusFails = false;
    // The phy-table request fails the same way.
    bool phyInfoFails = false;
    // Another program's request holds the adapter (its driver's control
    // lock) for this many requests: each that comes on a descriptor opened
    // O_NONBLOCK is answered EAGAIN; one without the flag waits until the
    // holder is done (see ControlNodeLock, simmpt3ctlnode.h).
    unsigned int busyRequests = 0;
    // The most one SSP pass-through carries: the driver sends it to its
    // SCSI host as one command, mapped a page a segment (EINVAL beyond, as
    // the block layer refuses what a queue cannot map). 0: no host known.
    std::uint64_t maxTransferBytes = 0;

private:
    int AnswerSsp(void* buffer, CommandRecord record);
    int AnswerSmp(void* buffer, CommandRecord record);

    std::map<LunAddress, std::shared_ptr<ScsiTarget>> m_targets;
    std::map<LunAddress, std::shared_ptr<SmpExpander>> m_expanders;
    std::vector<Phy> m_phys;
    CommandLog m_log;
    FaultQueue m_faults;
    std::set<LunAddress> m_paused;
    mutable std::recursive_mutex m_lock;
};

} // namespace Sim

#endif
