// Fake devices that answer every command from the fuzz input: each send
// takes an outcome byte, then up to the transfer length of reply bytes
// (length-prefixed), and, for a check condition, sense bytes. What a
// command asks is never checked: the product's decoding of whatever comes
// back is what the harnesses exercise.
#ifndef VORN_TESTS_FUZZ_FUZZDEVICES_H
#define VORN_TESTS_FUZZ_FUZZDEVICES_H

#include <algorithm>
#include <cstring>

#include "atacommand.h"
#include "bmiccommand.h"
#include "fuzzinput.h"
#include "nvmecommand.h"
#include "scsicommand.h"

namespace Fuzz {

// Copies up to `capacity` bytes of the next chunk into `buffer`; answers
// how many.
inline std::uint32_t fill(Input& in, unsigned char* buffer, std::uint32_t capacity)
{
    if (buffer == nullptr || capacity == 0)
        return 0;
    const std::vector<std::uint8_t> reply = in.chunk(capacity);
    if (!reply.empty())
        std::memcpy(buffer, reply.data(), reply.size());
    return static_cast<std::uint32_t>(reply.size());
}

// The answers, one function per transport, shared by the fake devices
// below and by fake devices of the schema's own classes.
inline bool answerSCSI(Input& in, ScsiCommand& command)
{
    Interface::SysMod::Command::SCSIRequest& r = *command.Request();
    const std::uint8_t outcome = in.u8();
    if (outcome % 16 == 15) {   // not carried
        r.osError = 5;
        return false;
    }
    if (r.transferType == Interface::SysMod::Command::TRANSFER_FROM_DEVICE)
        fill(in, r.data, r.dataLength);
    r.osError = 0;
    r.commandStatus = 0;
    r.scsiStatus = (outcome % 4 == 1) ? 0x02 : 0x00;
    if (r.scsiStatus == 0x02)
        r.senseLength = fill(in, r.sense, r.senseLength);
    else if (r.sense != nullptr)
        r.senseLength = 0;
    return r.scsiStatus == 0;
}

inline bool answerATA(Input& in, ATACommand& command)
{
    Interface::SysMod::Command::ATARequest& r = *command.Request();
    const std::uint8_t outcome = in.u8();
    if (outcome % 16 == 15) {
        r.osError = 5;
        return false;
    }
    if (r.transferType == 0)
        fill(in, r.data, r.dataLength);
    const std::vector<std::uint8_t> registers = in.bytes(sizeof r.resultRegisters);
    if (!registers.empty())
        std::memcpy(r.resultRegisters, registers.data(), registers.size());
    r.senseResponseCode = in.u8();
    r.osError = 0;
    r.scsiStatus = (outcome % 4 == 1) ? 0x02 : 0x00;
    return true;
}

inline bool answerBMIC(Input& in, BmicCommand& command)
{
    Interface::SysMod::Command::BMICRequest& r = command.Request();
    const std::uint8_t outcome = in.u8();
    if (outcome % 16 == 15) {
        r.osError = 5;
        return false;
    }
    if (r.transferType == 0)
        fill(in, r.data, r.dataLength);
    r.osError = 0;
    r.commandStatus = (outcome % 8 == 3) ? in.u16() : 0;
    r.scsiStatus = 0;
    return true;
}

class ScsiDevice : public SCSIDevice {
public:
    explicit ScsiDevice(Input& in) : m_in(in) {}
    bool sendSCSICommand(ScsiCommand& command) const override { return answerSCSI(m_in, command); }
    unsigned int bufferSizeLimit() const override { return 0x10000; }
    bool rescanScsiBus() const override { return false; }
    bool CanSendSMPCommand() const override { return false; }
    bool sendSMPCommand(SMPCommand&) const override { return false; }
    bool sendControllerResetCommand(unsigned char) const override { return false; }

private:
    Input& m_in;
};

class AtaDevice : public ATADevice {
public:
    explicit AtaDevice(Input& in) : m_in(in) {}
    bool sendATACommand(ATACommand& command) const override { return answerATA(m_in, command); }

private:
    Input& m_in;
};

class NvmeDevice : public NVMEDevice {
public:
    explicit NvmeDevice(Input& in) : m_in(in) {}
    bool sendNVMECommand(NVMECommand& command) const override
    {
        Interface::SysMod::Command::NVMERequest& r = *command.Request();
        const std::uint8_t outcome = m_in.u8();
        if (outcome % 16 == 15) {
            r.osError = 5;
            return false;
        }
        if (r.transferType == Interface::SysMod::Command::TRANSFER_FROM_DEVICE)
            fill(m_in, r.data, r.dataLength);
        r.osError = 0;
        r.nvmeStatus = (outcome % 4 == 1) ? m_in.u16() : 0;
        return r.nvmeStatus == 0;
    }

private:
    Input& m_in;
};

class BmicDevice : public BMICDevice {
public:
    BmicDevice(Input& in, unsigned short logical, unsigned short physical)
        : m_in(in), m_logical(logical), m_physical(physical)
    {
    }
    unsigned short maxLogicalUnits() const override { return m_logical; }
    unsigned short maxPhysicalUnits() const override { return m_physical; }
    bool sendBMICCommand(BmicCommand& command) const override { return answerBMIC(m_in, command); }
    unsigned int readSizeFromCacheFor(unsigned char const&) override { return 0; }
    void WriteSizeToCacheFor(unsigned char const&, unsigned int const&) override {}

private:
    Input& m_in;
    unsigned short m_logical, m_physical;
};

}  // namespace Fuzz

#endif
