#include "simsmpexpander.h"

namespace Sim {

SmpExpander::~SmpExpander() = default;

void SmpExpander::SetResponse(std::uint8_t function, std::uint8_t functionResult,
                              const std::vector<std::uint8_t>& bytes)
{
    m_responses[function] = Canned{functionResult, bytes};
}

SmpReply SmpExpander::Submit(const SmpRequest& request, CommandRecord record)
{
    record.cdb = {request.frameType, request.function, request.byte2, request.byte3};
    record.dataOut = request.bytes;
    record.dataOutLength = static_cast<std::uint32_t>(request.bytes.size());
    m_log.push_back(record);

    SmpReply reply;
    reply.function = request.function;
    Fault fault;
    if (m_faults.Take({Fault::ERRNO}, fault)) {
        reply.error = fault.error;
        return reply;
    }
    if (m_faults.Take({Fault::RETURN_CODE}, fault)) {
        reply.returnCode = fault.returnCode;
        return reply;
    }
    auto it = m_responses.find(request.function);
    if (it == m_responses.end()) {
        reply.functionResult = 0x01;
        return reply;
    }
    reply.functionResult = it->second.result;
    reply.bytes = it->second.bytes;
    reply.responseLength = static_cast<std::uint8_t>(reply.bytes.size() / 4);
    if (m_faults.Take({Fault::SHORT_REPLY}, fault) && reply.bytes.size() > fault.length)
        reply.bytes.resize(fault.length);
    return reply;
}

} // namespace Sim
