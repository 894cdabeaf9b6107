// A SAS expander answering SMP functions from canned responses.
#ifndef VORN_SIM_SIMSMPEXPANDER_H
#define VORN_SIM_SIMSMPEXPANDER_H

#include "simcommandlog.h"
#include "simfault.h"

#include <cstdint>
#include <map>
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
    virtual ~SmpExpander();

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
    std::map<std::uint8_t, Canned> m_responses;
    CommandLog m_log;
    FaultQueue m_faults;
};

} // namespace Sim

#endif
