/*
 * Answers NVMe admin commands from state held in memory. Admin records a command, applies injected
 * faults first, then dispatches on the opcode and copies the answer to the caller's buffer.
 * Downloaded pieces gather in m_pieces until Commit joins them into a slot image; that slot
 * becomes the running one at Reset, or at once with action 3. Admin does not look at whether the
 * controller is dead or resetting: its caller runs CommandArrives and the liveness check first.
 * The recursive m_lock guards this state, so locked methods may call each other.
 */
#include "simnvmecontroller.h"

#include "simbytes.h"
#include "simfirmwareimage.h"
#include "simstate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <vector>

namespace Sim {

namespace {

// Completion statuses: status code type in bits 10:8, status code in 7:0.
const int kInvalidOpcode = 0x0001;
const int kInvalidField = 0x0002;
const int kInvalidNamespace = 0x000B;
const int kInvalidFirmwareSlot = 0x0106;
const int kInvalidFirmwareImage = 0x0107;
const int kEmulatorInvalidOpcode = 0x4001;   // Do Not Retry, Invalid Command Opcode

const unsigned int kSlots = 7;

// Lowest byte first. Bytes past the eighth are zero, so a 64-bit counter fills a 16-byte log
// field; shifting a 64-bit value by 64 or more would be undefined, hence the test on i.
void PutLittle(std::vector<std::uint8_t>& out, std::size_t offset, std::uint64_t value, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[offset + i] = static_cast<std::uint8_t>(i < 8 ? value >> (8 * i) : 0);
}

} // namespace

std::string NvmeController::Revision(const std::vector<std::uint8_t>& image)
{
    return CheckFirmwareImage(image, ImageKind::NVME).revision;
}

// The pending slot becomes the running one and its image supplies the new revision. If no image is
// stored for it, the request is dropped and the old firmware keeps running. Pieces not yet
// committed are lost either way.
void NvmeController::Reset()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    StateChanged();
    m_pieces.clear();
    if (m_pendingSlot && m_slots.count(m_pendingSlot)) {
        m_activeSlot = m_pendingSlot;
        firmware = Revision(m_slots[m_pendingSlot]);
    }
    m_pendingSlot = 0;
}

std::vector<std::uint8_t> NvmeController::DownloadedImage() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::vector<std::uint8_t> image;
    for (const auto& piece : m_pieces) {
        // Pieces are keyed by their offset in dwords: key 1024 starts at byte 4096. Gaps between
        // pieces stay zero, and where two overlap the one copied later wins.
        const std::size_t at = static_cast<std::size_t>(piece.first) * 4;
        if (image.size() < at + piece.second.size())
            image.resize(at + piece.second.size(), 0);
        std::copy(piece.second.begin(), piece.second.end(), image.begin() + at);
    }
    return image;
}

std::vector<std::uint8_t> NvmeController::SlotImage(unsigned int slot) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto it = m_slots.find(slot);
    return it == m_slots.end() ? std::vector<std::uint8_t>() : it->second;
}

std::map<unsigned int, std::vector<std::uint8_t>> NvmeController::Slots() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_slots;
}

// Takes the slots as given, without checking the images, and leaves the firmware revision alone,
// so that must be set separately to match the active slot.
void NvmeController::RestoreFirmware(const std::map<unsigned int, std::vector<std::uint8_t>>& slotImages,
                                     unsigned int active, unsigned int pending, unsigned int last)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_slots = slotImages;
    m_activeSlot = active;
    m_pendingSlot = pending;
    m_lastSlot = last;
}

std::vector<std::uint8_t> NvmeController::IdentifyController() const
{
    std::vector<std::uint8_t> answer(4096, 0);
    answer[0] = static_cast<std::uint8_t>(vendorId & 0xFF);
    answer[1] = static_cast<std::uint8_t>(vendorId >> 8);
    PutText(answer, 4, 20, serialNumber);
    PutText(answer, 24, 40, model);
    PutText(answer, 64, 8, firmware);
    if (firmwareCommands)
        answer[256] = 0x04;                   // OACS: firmware commit and download
    // FRMW: slot 1 read-only (bit 0), slot count (bits 3:1), activation
    // without reset (bit 4).
    const unsigned int count = std::min(std::max(slots, 1u), kSlots);
    // The clamped count fits its three bits. Slot 1 read-only, 3 slots and activation without
    // reset give 0x01 | 0x06 | 0x10 = 0x17.
    answer[260] = static_cast<std::uint8_t>((slot1ReadOnly ? 0x01 : 0) | (count << 1) | (activationWithoutReset ? 0x10 : 0));
    answer[270] = static_cast<std::uint8_t>(maximumActivationTime & 0xFF);   // MTFA
    answer[271] = static_cast<std::uint8_t>(maximumActivationTime >> 8);
    answer[516] = 1;                          // NN: one namespace
    return answer;
}

std::vector<std::uint8_t> NvmeController::IdentifyNamespace() const
{
    std::vector<std::uint8_t> answer(4096, 0);
    PutLittle(answer, 0, namespaceBlocks, 8);   // NSZE
    PutLittle(answer, 8, namespaceBlocks, 8);   // NCAP
    PutLittle(answer, 16, namespaceUsed, 8);    // NUSE
    answer[25] = 0;                             // NLBAF: one format
    answer[26] = 0;                             // FLBAS: format 0
    // The block size is a power of two: 9 stands for 512 bytes, 12 for 4096.
    answer[130] = blockSizeShift;               // LBAF0 LBADS
    for (int i = 0; i < 8; ++i)                 // EUI64, big-endian
        answer[120 + i] = static_cast<std::uint8_t>(eui64 >> (56 - 8 * i));
    return answer;
}

std::vector<std::uint8_t> NvmeController::SmartLog() const
{
    std::vector<std::uint8_t> log(512, 0);
    log[0] = health.criticalWarning;
    PutLittle(log, 1, health.temperatureKelvin, 2);
    log[3] = health.availableSpare;
    log[4] = health.availableSpareThreshold;
    log[5] = health.percentageUsed;
    PutLittle(log, 32, health.dataUnitsRead, 16);
    PutLittle(log, 48, health.dataUnitsWritten, 16);
    PutLittle(log, 112, health.powerCycles, 16);
    PutLittle(log, 128, health.powerOnHours, 16);
    PutLittle(log, 144, health.unsafeShutdowns, 16);
    PutLittle(log, 160, health.mediaErrors, 16);
    PutLittle(log, 176, health.errorLogEntries, 16);
    PutLittle(log, 200, health.temperatureKelvin, 2);   // sensor 1
    return log;
}

// Firmware slot information: AFI (running slot in bits 2:0, the slot the
// next reset activates in bits 6:4), then the revision of slots 1 to 7 at
// byte 8 + 8 * (slot - 1).
std::vector<std::uint8_t> NvmeController::FirmwareSlotLog() const
{
    std::vector<std::uint8_t> log(512, 0);
    // Slot 1 running with slot 2 pending gives 0x21; nothing pending leaves the upper field 0.
    log[0] = static_cast<std::uint8_t>((m_activeSlot & 0x07) | ((m_pendingSlot & 0x07) << 4));
    for (unsigned int slot = 1; slot <= kSlots; ++slot) {
        std::string revision;
        // The running slot reports the firmware field, so it shows a revision even without a
        // stored image. Slots that are neither running nor stored keep zero bytes.
        if (slot == m_activeSlot)
            revision = firmware;
        else if (m_slots.count(slot))
            revision = Revision(m_slots.at(slot));
        else
            continue;
        PutText(log, 8 + 8 * (slot - 1), 8, revision);
    }
    return log;
}

// Takes no lock itself: Admin holds m_lock around this call and around Commit.
int NvmeController::Download(std::uint32_t cdw10, std::uint32_t cdw11, const std::uint8_t* data,
                             std::uint32_t length, CommandRecord& record)
{
    // cdw10 is a zero-based dword count: 1023 means 4096 bytes. Widening before the addition keeps
    // 0xFFFFFFFF from wrapping to 0, which would pass the length check as an empty piece.
    const std::uint64_t bytes = (static_cast<std::uint64_t>(cdw10) + 1) * 4;
    if (length < bytes || !data)
        return kInvalidField;
    std::vector<std::uint8_t> piece(data, data + bytes);
    record.dataOut = piece;
    record.dataOutLength = static_cast<std::uint32_t>(bytes);
    // A piece sent again at the same offset replaces the earlier one.
    m_pieces[cdw11] = piece;
    return 0;
}

// Action 0 only stores the image, 1 stores it and marks the slot for the next reset, 2 marks a
// slot already filled, and 3 activates at once, storing first if pieces are waiting. For example
// cdw10 0x0A is action 1 on slot 2.
int NvmeController::Commit(std::uint32_t cdw10)
{
    unsigned int slot = cdw10 & 0x07;
    const unsigned int action = (cdw10 >> 3) & 0x07;
    const unsigned int count = std::min(std::max(slots, 1u), kSlots);
    if (action > 3)
        return kInvalidField;
    StateChanged();
    // Success is reported although no slot changes, so the caller can notice only by reading the
    // slots or the revision back.
    if (commitIgnored) {
        m_pieces.clear();
        return 0;
    }
    // Action 3 with nothing downloaded activates a stored slot; without this exception it would be
    // refused for an empty image.
    const bool replace = action != 2 && !(action == 3 && m_pieces.empty());
    if (slot == 0) {
        // The controller chooses: a writable slot that is not running for
        // a new image, the last one written for an activation.
        if (replace) {
            // The test on slot stops at the first match: with 3 slots, slot 1 read-only and slot 2
            // running, slot 3 is taken. When no other slot is writable the running one is chosen,
            // and the check below still refuses it if it is a read-only slot 1.
            for (unsigned int s = slot1ReadOnly ? 2 : 1; s <= count && !slot; ++s)
                if (s != m_activeSlot)
                    slot = s;
            if (!slot)
                slot = m_activeSlot;
        } else {
            // A last slot of 0 is refused by the range check below.
            slot = m_lastSlot;
        }
    }
    if (slot < 1 || slot > count || (replace && slot == 1 && slot1ReadOnly))
        return kInvalidFirmwareSlot;
    if (replace) {
        const std::vector<std::uint8_t> image = DownloadedImage();
        // The pieces are spent even if the image is then refused, so a new try has to download the
        // whole image again.
        m_pieces.clear();
        if (!CheckFirmwareImage(image, ImageKind::NVME).valid)
            return kInvalidFirmwareImage;
        m_slots[slot] = image;
        m_lastSlot = slot;
    } else if (!m_slots.count(slot) && slot != m_activeSlot) {
        // The running slot is exempt above because it may run without a stored image.
        return kInvalidFirmwareImage;
    }
    if (action == 1 || action == 2)
        m_pendingSlot = slot;
    if (action == 3) {
        // A nonzero resetRequired is itself the completion status returned: the slot waits for
        // Reset as with action 1, and the running firmware does not change yet.
        if (resetRequired) {
            m_pendingSlot = slot;
            return resetRequired;
        }
        m_activeSlot = slot;
        m_pendingSlot = 0;
        if (m_slots.count(slot))
            firmware = Revision(m_slots[slot]);
        StartReset(activationResetMs);
    }
    return 0;
}

// A controller level reset discards every piece of a download that no
// commit took yet (Firmware Image Download).
void NvmeController::StartReset(unsigned long long milliseconds)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const unsigned long long now = clock ? clock() : 0;
    // Overlapping resets keep the later end: a 100 ms reset begun at 500 while another lasts until
    // 2000 still ends at 2000.
    m_resetUntil = std::max(m_resetUntil, now + milliseconds);
    m_pieces.clear();
}

// A held reset has no end time. Releasing it also cancels a timed reset still running and one
// armed for the next command.
void NvmeController::HoldInReset(bool held)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_resetHeld = held;
    if (held) {
        m_pieces.clear();
    } else {
        m_resetUntil = 0;
        m_resetArmed = false;
    }
}

// A length of 0 arms a held reset, which lasts until HoldInReset(false).
void NvmeController::ResetAtNextCommand(unsigned long long milliseconds)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_resetArmed = true;
    m_armedMilliseconds = milliseconds;
}

// Has to run before the liveness check, so that the very command that sets off the reset meets a
// controller already resetting. Disarming first makes the reset happen once.
void NvmeController::CommandArrives()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_resetArmed)
        return;
    m_resetArmed = false;
    if (m_armedMilliseconds != 0)
        StartReset(m_armedMilliseconds);
    else
        HoldInReset(true);
}

void NvmeController::SetDead(bool dead)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_dead = dead;
    if (dead)
        m_pieces.clear();
}

bool NvmeController::Dead() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_dead;
}

void NvmeController::SetDeleting(const std::string& word)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_deleting = word;
}

bool NvmeController::Deleting() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return !m_deleting.empty();
}

std::string NvmeController::StateWord() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The deleting word hides dead, and dead hides resetting.
    if (!m_deleting.empty())
        return m_deleting;
    return Dead() ? "dead" : Resetting() ? "resetting" : "live";
}

bool NvmeController::Resetting() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // An end time of 0 means no timed reset; the end itself is already outside the reset.
    return m_resetHeld || (m_resetUntil != 0 && (clock ? clock() : 0) < m_resetUntil);
}

void NvmeController::FailNth(const NthFault& fault)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_nthFaults.push_back(fault);
}

// Returns what the ioctl would: -1 with errno set when the request fails, 0 for success, or a
// positive NVMe status from the controller.
int NvmeController::Admin(void* argument)
{
    if (!argument) {
        errno = EFAULT;
        return -1;
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    struct nvme_admin_cmd* command = static_cast<struct nvme_admin_cmd*>(argument);
    CommandRecord record;
    record.route = "NVME ADMIN";
    record.request = NVME_IOCTL_ADMIN_CMD;
    record.raw.assign(static_cast<std::uint8_t*>(argument), static_cast<std::uint8_t*>(argument) + sizeof *command);
    record.cdb = {command->opcode};
    record.values["opcode"] = command->opcode;
    record.values["nsid"] = command->nsid;
    record.values["data_len"] = command->data_len;
    record.values["cdw10"] = command->cdw10;
    record.values["cdw11"] = command->cdw11;
    record.values["timeout_ms"] = command->timeout_ms;
    record.dataInLength = command->data_len;

    Fault fault;
    // These two kinds of fault return before the opcode is counted, so a command they stop does
    // not advance the count that FailNth relies on.
    if (m_faults.Take({Fault::ERRNO}, fault)) {
        m_log.push_back(record);
        errno = fault.error;
        return -1;
    }
    if (m_faults.Take({Fault::NVME_STATUS}, fault)) {
        m_log.push_back(record);
        return fault.nvmeStatus;
    }
    // Counts run per opcode from 1. An nth of 3 fails the third such command, while 0 fails every
    // one of them; the first matching entry decides the status.
    const unsigned int seen = ++m_opcodeCounts[command->opcode];
    for (const NthFault& nth : m_nthFaults)
        if (nth.opcode == command->opcode && (nth.nth == seen || nth.nth == 0)) {
            m_log.push_back(record);
            return nth.status;
        }

    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(command->addr));
    std::vector<std::uint8_t> answer;
    int status = 0;
    switch (command->opcode) {
    case 0x06: { // Identify
        const unsigned int cns = command->cdw10 & 0xFF;
        if (cns == 1)
            answer = IdentifyController();
        else if (cns == 0 && command->nsid == 1)
            answer = IdentifyNamespace();
        else if (cns == 0)
            status = kInvalidNamespace;
        else
            status = kInvalidField;
        break;
    }
    case 0x02: { // Get Log Page
        // The dword count is zero-based: cdw10 0x007F0002 asks for 128 dwords, 512 bytes, of page
        // 02h.
        const std::uint32_t dwords = ((command->cdw10 >> 16) & 0xFFFF) + 1;
        const unsigned int page = command->cdw10 & 0xFF;
        answer = page == 0x02 ? SmartLog() : page == 0x03 ? FirmwareSlotLog() : std::vector<std::uint8_t>();
        // Cuts a page to the length asked for or pads it with zeros; an unknown page thus reads as
        // all zeros with success.
        answer.resize(static_cast<std::size_t>(dwords) * 4, 0);
        break;
    }
    case 0x11: // Firmware Image Download
        status = firmwareCommands ? Download(command->cdw10, command->cdw11, data, command->data_len, record)
                                  : kEmulatorInvalidOpcode;
        break;
    case 0x10: // Firmware Commit
        status = firmwareCommands ? Commit(command->cdw10) : kEmulatorInvalidOpcode;
        break;
    default:
        status = kInvalidOpcode;
        break;
    }
    // Logged only after the switch, because Download adds the transferred data to the record.
    m_log.push_back(record);
    if (status != 0)
        return status;
    if (m_faults.Take({Fault::SHORT_REPLY}, fault) && answer.size() > fault.length)
        answer.resize(fault.length);
    // At most data_len bytes are written. A null buffer matters only when there is something to
    // copy, so a command without data may carry address 0.
    std::size_t count = std::min<std::size_t>(answer.size(), command->data_len);
    if (count && !data) {
        errno = EFAULT;
        return -1;
    }
    if (count)
        std::memcpy(data, answer.data(), count);
    command->result = 0;
    return 0;
}

} // namespace Sim
