// A SAS expander answering SMP functions: REPORT GENERAL and DISCOVER from
// its phy table, anything else (or those two, when canned) from canned
// responses.
#ifndef VORN_SIM_SIMSMPEXPANDER_H
#define VORN_SIM_SIMSMPEXPANDER_H

#include "simcommandlog.h"
#include "simfault.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace Sim {

struct SmpRequest
{
    std::uint8_t frameType = 0x40;
    std::uint8_t function = 0;
    std::uint8_t byte2 = 0;
    std::uint8_t byte3 = 0;
    std::vector<std::uint8_t> bytes;   // after the four-byte header
};

struct SmpReply
{
    int error = 0;
    std::uint32_t returnCode = 0;
    std::uint8_t frameType = 0x41;
    std::uint8_t function = 0;
    std::uint8_t functionResult = 0;
    std::uint8_t responseLength = 0;
    std::vector<std::uint8_t> bytes;   // after the four-byte header
};

class SmpExpander
{
public:
    // What one expander phy is attached to.
    struct Phy
    {
        std::uint8_t attachedType = 0;   // 0 none, 1 end device, 2 edge, 3 fan-out expander
        std::uint8_t targetProtocols = 0; // 01h SATA device, 02h SMP, 04h STP, 08h SSP target
        std::uint8_t initiatorProtocols = 0; // 01h SATA host, 02h SMP, 04h STP, 08h SSP initiator
        std::array<std::uint8_t, 8> attachedSasAddress{};
        std::uint8_t attachedPhy = 0;
        bool virtualPhy = false;
        std::uint8_t linkRate = 0x0A;    // negotiated logical link rate (6 Gbit/s)
    };

    virtual ~SmpExpander();

    std::array<std::uint8_t, 8> sasAddress{};
    void SetPhys(const std::vector<Phy>& phys) { m_phys = phys; }
    std::vector<Phy>& Phys() { return m_phys; }
    // The number of phys REPORT GENERAL reports; -1 reports the table's.
    int reportedPhyCount = -1;
    // SMP functions whose requests the driver fails (its failed return
    // code): the expander does not answer them.
    std::set<std::uint8_t> failingFunctions;

    // Answer of one function; unknown functions give result 01h (unknown
    // SMP function).
    void SetResponse(std::uint8_t function, std::uint8_t functionResult, const std::vector<std::uint8_t>& bytes);

    SmpReply Submit(const SmpRequest& request, CommandRecord record);

    CommandLog& Log() { return m_log; }
    FaultQueue& Faults() { return m_faults; }

private:
    struct Canned
    {
        std::uint8_t result;
        std::vector<std::uint8_t> bytes;
    };
    SmpReply Modelled(const SmpRequest& request);

    std::map<std::uint8_t, Canned> m_responses;
    std::vector<Phy> m_phys;
    CommandLog m_log;
    FaultQueue m_faults;
};

} // namespace Sim

#endif
