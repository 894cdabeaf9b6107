/*
 * Answers SMP requests for a simulated SAS expander. Submit logs each request, then uses the first
 * source that applies: an injected fault, a function set to fail, a response stored by
 * SetResponse, or the answer Modelled builds from the phy list for functions 00h and 10h. Any
 * other function gets result 01h. A short-reply fault comes last and cuts stored and modelled
 * bytes alike.
 */
#include "simsmpexpander.h"

#include <algorithm>

namespace Sim {

SmpExpander::~SmpExpander() = default;

void SmpExpander::SetResponse(std::uint8_t function, std::uint8_t functionResult,
                              const std::vector<std::uint8_t>& bytes)
{
    // A second call for the same function replaces the first; Submit only reads the entry, so it
    // answers every later request.
    m_responses[function] = Canned{functionResult, bytes};
}

// Response bytes are numbered from the frame's byte 4 on (after the frame
// type, function, function result and response length).
SmpReply SmpExpander::Modelled(const SmpRequest& request)
{
    SmpReply reply;
    if (request.function == 0x00) { // REPORT GENERAL
        reply.bytes.assign(24, 0);
        // A reportedPhyCount of 0 or more overrides the real count here only: with 40 reported and
        // 8 phys, DISCOVER still refuses phys 8 to 39.
        reply.bytes[5] = static_cast<std::uint8_t>(reportedPhyCount >= 0 ? reportedPhyCount
                                                                          : static_cast<int>(m_phys.size())); // frame byte 9
        reply.responseLength = static_cast<std::uint8_t>(reply.bytes.size() / 4);
        return reply;
    }
    // DISCOVER: the phy is frame byte 9.
    const std::uint8_t phy = request.bytes.size() > 5 ? request.bytes[5] : 0;
    // A request too short to hold the phy byte asks for phy 0, which is refused too when the list
    // is empty.
    if (phy >= m_phys.size()) {
        reply.functionResult = 0x10; // phy does not exist
        return reply;
    }
    const Phy& p = m_phys[phy];
    reply.bytes.assign(56, 0);
    reply.bytes[5] = phy;                                        // frame byte 9
    reply.bytes[8] = static_cast<std::uint8_t>((p.attachedType & 0x07) << 4); // byte 12
    reply.bytes[9] = p.attachedType ? p.linkRate : 0;            // byte 13
    reply.bytes[10] = p.initiatorProtocols & 0x0F;               // byte 14
    reply.bytes[11] = p.targetProtocols & 0x0F;                  // byte 15
    std::copy(sasAddress.begin(), sasAddress.end(), reply.bytes.begin() + 12);          // bytes 16-23
    std::copy(p.attachedSasAddress.begin(), p.attachedSasAddress.end(), reply.bytes.begin() + 20); // 24-31
    reply.bytes[28] = p.attachedPhy;                             // byte 32
    reply.bytes[39] = p.virtualPhy ? 0x80 : 0x00;                // byte 43
    reply.responseLength = static_cast<std::uint8_t>(reply.bytes.size() / 4);
    return reply;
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
    if (failingFunctions.count(request.function) != 0) {
        reply.returnCode = 1;
        return reply;
    }
    auto it = m_responses.find(request.function);
    if (it != m_responses.end()) {
        reply.functionResult = it->second.result;
        reply.bytes = it->second.bytes;
        reply.responseLength = static_cast<std::uint8_t>(reply.bytes.size() / 4);
    } else if (request.function == 0x00 || request.function == 0x10) {
        SmpReply answer = Modelled(request);
        reply.functionResult = answer.functionResult;
        reply.bytes = answer.bytes;
        reply.responseLength = answer.responseLength;
    } else {
        reply.functionResult = 0x01;
        return reply;
    }
    // The response length was set from the full bytes, so a 56-byte DISCOVER cut to 20 still
    // claims 14 dwords.
    if (m_faults.Take({Fault::SHORT_REPLY}, fault) && reply.bytes.size() > fault.length)
        reply.bytes.resize(fault.length);
    return reply;
}

} // namespace Sim
