/*
 * Builds NVMe requests in m_request and hands them to a device. Calling a command object copies
 * its time-out into the request, runs sendCommand and, on success only, PostProcessCommand. The
 * identify commands fill their request once, in the constructor, whereas firmware download and
 * commit fill theirs on each send. Download passes the image in chunks through that one request
 * and starts over when the device's reset count moves.
 */
#include "nvmecommand.h"

#include <cerrno>
#include <cstdint>

NVMECommand::NVMECommand() : m_timeout(0)
{
    std::memset(&m_request, 0, sizeof m_request);
}

NVMECommand::~NVMECommand() = default;

void NVMECommand::PostProcessCommand()
{
}

bool NVMECommand::sendCommand(NVMEDevice& device)
{
    return device.sendNVMECommand(*this);
}

bool NVMECommand::operator()(NVMEDevice& device)
{
    // Copied on each run, so a time-out changed between runs takes effect.
    m_request.timeout = m_timeout;
    const bool result = sendCommand(device);
    if (result)
        PostProcessCommand();
    return result;
}

void NVMECommand::SetOpcode(unsigned char opcode)
{
    // Only the low byte is replaced and the upper 24 bits survive: 0x00010006 with opcode 0x11
    // becomes 0x00010011.
    m_request.commandWords[WORD_OPCODE] = (m_request.commandWords[WORD_OPCODE] & ~0xFFu) | opcode;
}

void NVMECommand::SetData(unsigned char* data, std::uint32_t length)
{
    // The address is split low word first: 0x0000000123456000 gives 0x23456000, then 0x00000001.
    // Widening to 64 bits before the shift by 32 keeps that shift valid where pointers have only
    // 32 bits.
    const std::uint64_t address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
    m_request.commandWords[WORD_DATA_ADDRESS] = static_cast<std::uint32_t>(address);
    m_request.commandWords[WORD_DATA_ADDRESS + 1] = static_cast<std::uint32_t>(address >> 32);
    m_request.commandWords[WORD_DATA_LENGTH] = length;
    m_request.data = data;
    m_request.dataLength = length;
}

// Fails a command before it reaches the device. The NVMe status is cleared so that one left by an
// earlier run is not read as the cause.
bool NVMECommand::Refuse()
{
    m_request.osError = EINVAL;
    m_request.nvmeStatus = 0;
    return false;
}

NVMEIdentifyController::NVMEIdentifyController()
{
    std::memset(m_buffer.get()->bytes, 0x55, sizeof(_NVME_IDENTIFY_DATA));
    SetOpcode(0x06);
    m_request.commandWords[WORD_NSID] = 0;
    // The low byte of CDW10 selects the structure: 1 asks for the controller's data, which needs
    // no namespace.
    m_request.commandWords[WORD_CDW10] = 1;
    m_request.transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    SetData(m_buffer.get()->bytes, sizeof(_NVME_IDENTIFY_DATA));
}

NVMEIdentifyNamespace::NVMEIdentifyNamespace()
{
    std::memset(m_buffer.get()->bytes, 0x55, sizeof(_NVME_IDENTIFY_DATA));
    SetOpcode(0x06);
    m_request.commandWords[WORD_NSID] = 1;
    // 0 selects the data of the namespace named in NSID, here namespace 1.
    m_request.commandWords[WORD_CDW10] = 0;
    m_request.transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    SetData(m_buffer.get()->bytes, sizeof(_NVME_IDENTIFY_DATA));
}

NVMEFirmwareDownload::NVMEFirmwareDownload(unsigned char* image, unsigned int lengthInDwords,
                                           unsigned int chunkInDwords)
    : m_image(image), m_lengthInDwords(lengthInDwords), m_chunkInDwords(chunkInDwords)
{
}

bool NVMEFirmwareDownload::sendCommand(NVMEDevice& device)
{
    m_request.transferType = Interface::SysMod::Command::TRANSFER_TO_DEVICE;
    SetOpcode(0x11);
    if (m_lengthInDwords == 0)
        return true;
    // A chunk of no dwords would never get through the image.
    if (m_chunkInDwords == 0 || m_image == nullptr)
        return Refuse();
    m_discarded = false;
    m_restarts = 0;
    unsigned int remaining = m_lengthInDwords;
    unsigned int offset = 0;
    bool result = false;
    // The baseline is taken before the first chunk, so resets that came earlier do not count
    // against this download.
    std::uint64_t resets = device.resetsMet();
    while (remaining != 0) {
        const unsigned int dwords = remaining < m_chunkInDwords ? remaining : m_chunkInDwords;
        // Offsets count dwords, the pointer counts bytes. With 2500 dwords and chunks of 1024, the
        // sends are 1024, 1024 and 452 dwords at offsets 0, 1024 and 2048.
        SetData(m_image + static_cast<std::size_t>(offset) * 4, dwords * 4);
        // The count is zero-based: 1024 dwords go out as 1023.
        m_request.commandWords[WORD_CDW10] = dwords - 1;
        m_request.commandWords[WORD_CDW11] = offset;
        result = device.sendNVMECommand(*this);
        // A reset met on the way to this chunk (waited out, or the chunk
        // failed with it) discarded the chunks before it.
        const std::uint64_t now = device.resetsMet();
        const bool reset = now != resets;
        resets = now;
        if (!result)
            break;
        // At offset 0 no earlier chunk exists to be lost, so the download just goes on.
        if (reset && offset != 0) {
            // Restarts are bounded, so a device that keeps resetting cannot hold the loop for
            // ever. ECANCELED and m_discarded set this end apart from a failed chunk.
            if (m_restarts == kRestarts) {
                m_discarded = true;
                m_request.osError = ECANCELED;
                m_request.nvmeStatus = 0;
                return false;
            }
            ++m_restarts;
            remaining = m_lengthInDwords;
            offset = 0;
            continue;
        }
        remaining -= dwords;
        offset += dwords;
    }
    return result;
}

NVMEFirmwareCommit::NVMEFirmwareCommit(EnFirmwareCommitAction action, unsigned char slot,
                                       unsigned int timeoutSeconds)
    : m_action(action), m_slot(slot), m_commitTimeout(timeoutSeconds)
{
}

bool NVMEFirmwareCommit::sendCommand(NVMEDevice& device)
{
    m_request.transferType = Interface::SysMod::Command::TRANSFER_NONE;
    SetOpcode(0x10);
    if (m_slot > MAX_SLOT || static_cast<unsigned int>(m_action) > ACTIVATE_WITHOUT_RESET)
        return Refuse();
    // The slot takes bits 0-2 and the action starts at bit 3: slot 2 with action value 1 gives
    // 0x0A.
    m_request.commandWords[WORD_CDW10] = (m_request.commandWords[WORD_CDW10] & ~0x1Fu)
                                         | (m_slot & 0x07u) | ((static_cast<unsigned int>(m_action) & 0x03u) << 3);
    // Replaces the time-out that operator() has just stored, so the one given to the constructor
    // applies.
    m_request.timeout = m_commitTimeout;
    return device.sendNVMECommand(*this);
}
