/*
 * Builds ATA commands as register images in a request record and runs them on a device. A derived
 * constructor fills in the registers, the transfer direction and, where data is read, the buffer.
 * Calling the object then sends the request through sendCommand, interprets the reply and its
 * sense, lets PostProcessCommand rework the data of a successful run and keeps the result
 * registers. The same request serves later runs, so whatever a send changes in the lengths or the
 * sense pointer is put back afterwards.
 */
#include "atacommand.h"

#include "sensedata.h"

#include "scsistatus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Input register places in the request.
enum
{
    // A 48-bit command takes two bytes per register: the high-order ones go here, the low-order
    // ones into the current registers.
    PREVIOUS_FEATURE = 0,
    PREVIOUS_COUNT = 1,
    PREVIOUS_LBA_31_24 = 2,
    PREVIOUS_LBA_39_32 = 3,
    PREVIOUS_LBA_47_40 = 4
};
enum
{
    CURRENT_FEATURE = 0,
    CURRENT_COUNT = 1,
    CURRENT_LBA_7_0 = 2,
    CURRENT_LBA_15_8 = 3,
    CURRENT_LBA_23_16 = 4,
    CURRENT_DEVICE = 5,
    CURRENT_COMMAND = 6
};

// Shared by all the sanitize commands below; the feature register selects the operation.
const unsigned char kSanitizeDevice = 0xB4;

} // namespace

ATACommand::ATACommand()
    : m_noCache(false), m_passThrough(false), m_timeout(0), m_dataReceived(0)
{
    std::memset(m_registers, 0, sizeof m_registers);
    // Registers that no setter touches are sent as 0, and the null sense pointer left here is what
    // makes a run lend its own area.
    std::memset(&m_request, 0, sizeof m_request);
}

ATACommand::~ATACommand() = default;

void ATACommand::PostProcessCommand()
{
}

bool ATACommand::sendCommand(ATADevice& device)
{
    return device.sendATACommand(*this);
}

bool ATACommand::operator()(ATADevice& device)
{
    std::memset(m_registers, 0, sizeof m_registers);
    // Copied at every run, so a timeout changed between runs takes effect.
    m_request.timeout = m_timeout;
    // A data-in send gets back the bytes it received in its data length;
    // the request asks for the length the run began with again after it.
    const std::uint32_t asked = m_request.dataLength;
    m_dataReceived = 0;
    // The reply is read with its sense: a command without a sense area of
    // its own lends one for the run.
    unsigned char lent[32];
    const bool lends = m_request.sense == nullptr;
    if (lends) {
        std::memset(lent, 0, sizeof lent);
        m_request.sense = lent;
        m_request.senseLength = sizeof lent;
    }
    const bool result = sendCommand(device);
    // Must come before the lent area is detached, because the reply is read through the request's
    // sense pointer.
    m_replyRead = Core::SysMod::ReadReply(m_request);
    // The lent area lives on this stack frame; a pointer left in the request would dangle after
    // the return.
    if (lends) {
        m_request.sense = nullptr;
        m_request.senseLength = 0;
    }
    if (m_request.transferType == Interface::SysMod::Command::TRANSFER_FROM_DEVICE)
        m_dataReceived = m_request.data != nullptr ? std::min(m_request.dataLength, asked) : 0;
    m_request.dataLength = asked;
    if (result)
        PostProcessCommand();
    // Copied after a failed send too, so the registers can be looked at whichever way the run
    // ended.
    std::memcpy(m_registers, m_request.resultRegisters, sizeof m_registers);
    return result;
}

std::string ATACommand::ResultRegisters() const
{
    std::string text;
    for (unsigned int i = 0; i < ATA_RESULT_COUNT; ++i) {
        // Two digits and the terminating NUL.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", m_registers[i]);
        if (i)
            text += ' ';
        text += digits;
    }
    return text;
}

void ATACommand::SetFeature(unsigned short feature)
{
    m_request.previousRegisters[PREVIOUS_FEATURE] = static_cast<unsigned char>(feature >> 8);
    m_request.currentRegisters[CURRENT_FEATURE] = static_cast<unsigned char>(feature & 0xFF);
}

void ATACommand::SetCount(unsigned short count)
{
    m_request.previousRegisters[PREVIOUS_COUNT] = static_cast<unsigned char>(count >> 8);
    m_request.currentRegisters[CURRENT_COUNT] = static_cast<unsigned char>(count & 0xFF);
}

void ATACommand::SetLba(unsigned long long lba)
{
    // The low three bytes go to the current registers, the high three to the previous ones:
    // 0x0000426B4572 gives 72, 45, 6B and then 42, 00, 00. Bits above 47 are dropped.
    m_request.currentRegisters[CURRENT_LBA_7_0] = static_cast<unsigned char>(lba);
    m_request.currentRegisters[CURRENT_LBA_15_8] = static_cast<unsigned char>(lba >> 8);
    m_request.currentRegisters[CURRENT_LBA_23_16] = static_cast<unsigned char>(lba >> 16);
    m_request.previousRegisters[PREVIOUS_LBA_31_24] = static_cast<unsigned char>(lba >> 24);
    m_request.previousRegisters[PREVIOUS_LBA_39_32] = static_cast<unsigned char>(lba >> 32);
    m_request.previousRegisters[PREVIOUS_LBA_47_40] = static_cast<unsigned char>(lba >> 40);
}

void ATACommand::SetCommand(unsigned char command)
{
    m_request.currentRegisters[CURRENT_COMMAND] = command;
}

ATAIdentify::ATAIdentify()
{
    PassThrough(true);
    SetCommand(0xEC);
    m_request.transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    m_request.data = m_buffer.get()->bytes;
    m_request.dataLength = sizeof(_ATA_IDENTIFY_DATA);
    std::memset(m_sense, 0, sizeof m_sense);
    m_request.sense = m_sense;
    m_request.senseLength = sizeof m_sense;
}

ATAIdentify::ATAIdentify(const ATAIdentify& other) : ATACommand(other), m_buffer(other.m_buffer)
{
    std::memcpy(m_sense, other.m_sense, sizeof m_sense);
    // The base copy took over the other object's pointers; both must lead to this object's
    // members, or a run would write into the other command and dangle once it is gone.
    m_request.data = m_buffer.get()->bytes;
    m_request.sense = m_sense;
}

ATAIdentify::~ATAIdentify() = default;

bool ATAIdentify::sendCommand(ATADevice& device)
{
    // The sense area is the command's own.
    m_request.sense = m_sense;
    m_request.senseLength = sizeof m_sense;
    // A read: a unit attention is asked past where every read leaves
    // (commandgateway.cpp).
    m_request.dataLength = sizeof(_ATA_IDENTIFY_DATA);
    return ATACommand::sendCommand(device);
}

void ATAIdentify::PostProcessCommand()
{
    // Serial number, firmware revision, model number, world wide name.
    static const unsigned int ranges[][2] = {{20, 39}, {46, 53}, {54, 93}, {216, 223}};
    unsigned char* bytes = m_buffer.get()->bytes;
    // These texts arrive with the two bytes of each 16-bit word exchanged. Each range names its
    // first and last byte, so 20 to 39 swaps the pairs 20/21 up to 38/39. The swap is done in
    // place, and a second pass over the same data would undo it.
    for (const auto& range : ranges)
        for (unsigned int i = range[0]; i < range[1]; i += 2) {
            const unsigned char first = bytes[i];
            bytes[i] = bytes[i + 1];
            bytes[i + 1] = first;
        }
}

ATAReadLogExt::ATAReadLogExt(unsigned char logAddress, unsigned char pageNumber, unsigned char pageCount,
                             unsigned char* buffer, const unsigned short& length)
{
    PassThrough(true);
    SetCommand(0x2F);
    SetCount(pageCount);
    // The log address fills LBA 7:0 and the page number LBA 15:8: log 0x30, page 8 gives 0x0830.
    SetLba(static_cast<unsigned long long>(logAddress) | (static_cast<unsigned long long>(pageNumber) << 8));
    m_request.transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    m_request.data = buffer;
    // A null buffer asks for no bytes, whatever length says.
    m_request.dataLength = buffer ? length : 0;
}

ATAGetSanitizeStatus::ATAGetSanitizeStatus()
{
    PassThrough(true);
    // Sanitize progress changes between polls, so an earlier answer must not be reused.
    NoCache(true);
    SetCommand(kSanitizeDevice);
    SetFeature(0x0000);
    m_request.transferType = Interface::SysMod::Command::TRANSFER_NONE;
}

bool ATAGetSanitizeStatus::isFixedFormat() const
{
    // Only the response code is handed over, one byte, which is enough to tell fixed from
    // descriptor format; sense that cannot be decoded counts as not fixed.
    const Core::SysMod::SenseData decoded = Core::SysMod::DecodeSense(&m_request.senseResponseCode, 1);
    return decoded.decoded && !decoded.descriptor;
}

ATAClearFailedSanitize::ATAClearFailedSanitize()
{
    PassThrough(true);
    NoCache(true);
    SetCommand(kSanitizeDevice);
    SetFeature(0x0000);
    // The count is all that sets this request apart from the status query above, which leaves it
    // 0.
    SetCount(0x0001);
    m_request.transferType = Interface::SysMod::Command::TRANSFER_NONE;
}

ATASanitizeBlockErase::ATASanitizeBlockErase(bool failureMode)
{
    PassThrough(true);
    SetCommand(kSanitizeDevice);
    SetFeature(0x0012);
    SetCount(failureMode ? 0x10 : 0x00);
    SetLba(0x0000426B4572ULL);
    m_request.transferType = Interface::SysMod::Command::TRANSFER_NONE;
}

ATASanitizeCryptoScramble::ATASanitizeCryptoScramble(bool failureMode)
{
    PassThrough(true);
    SetCommand(kSanitizeDevice);
    SetFeature(0x0011);
    SetCount(failureMode ? 0x10 : 0x00);
    SetLba(0x000043727970ULL);
    m_request.transferType = Interface::SysMod::Command::TRANSFER_NONE;
}

ATASanitizeOverwrite::ATASanitizeOverwrite(bool failureMode)
{
    PassThrough(true);
    SetCommand(kSanitizeDevice);
    SetFeature(0x0014);
    // Bit 0 is set in both modes, unlike in the other two erasing commands; failureMode adds bit 4
    // as it does there.
    SetCount(failureMode ? 0x11 : 0x01);
    // Signature 4F57h in LBA (47:32), overwrite pattern 0 in LBA (31:0).
    SetLba(0x4F5700000000ULL);
    m_request.transferType = Interface::SysMod::Command::TRANSFER_NONE;
}

ATARequestSense::ATARequestSense()
{
    PassThrough(true);
    SetCommand(0x0B);
    m_request.transferType = Interface::SysMod::Command::TRANSFER_NONE;
}

void ATARequestSense::GetKCQ(unsigned short, unsigned short, unsigned short)
{
}
