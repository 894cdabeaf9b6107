// An NVMe controller answering admin commands: Identify (controller and
// namespace 1), Get Log Page (the SMART / health log 02h and the firmware
// slot information log 03h from the model's state, zeros for other logs),
// Firmware Image Download (pieces kept by offset) and Firmware Commit;
// other opcodes answer Invalid Command Opcode.
//
// Firmware: images are those of simfirmwareimage.h (kind NVME); the
// revision comes from the image's header. Commit takes slots 1 to 7, or 0
// for "the controller chooses" (the lowest slot that is not the running
// one for a new image, the last slot written for an activation); other
// slots answer 0106h Invalid Firmware Slot. A new image that is missing,
// of another kind or corrupted answers 0107h Invalid Firmware Image and no
// slot changes. Action 3 activates at once, unless `resetRequired` names
// the reset the activation needs: then the image waits for Reset() and the
// commit answers that status (010Bh conventional, 0110h NVM subsystem,
// 0111h controller reset). Actions 1 and 2 activate at Reset(). With
// `firmwareCommands` false the controller answers Download and Commit the
// way the QEMU emulator does: 4001h (Invalid Command Opcode, Do Not Retry).
//
// Resets: while one runs the controller is not live (the kernel's
// NVME_CTRL_RESETTING): its node refuses opens with EWOULDBLOCK
// (simkernelgate.h, SIM_OPEN_NOT_LIVE) and an admin command sent on a
// descriptor opened before answers 0370h Host Path Error without reaching
// the controller (nvme_fail_nonready_command: a user command on the admin
// queue of a controller that is not live, failfast). A reset runs for a
// time of the machine's clock (`clock`, the platform's, so a retry's
// pauses let it end) or until it is ended. An activation without reset
// (action 3 applied at once) holds the controller in a reset for
// `activationResetMs`, as the kernel does on the controller's firmware
// activation notice (nvme_fw_act_work). A controller reset discards the
// pieces of a download not yet committed, as a controller level reset
// does. A dead controller (a reset that failed: the kernel leaves it
// NVME_CTRL_DEAD with its node in place on 6.12) is not live for good.
// StateWord() is the controller's state as sysfs shows it.
//
// One command at a time: Admin() holds the model's lock, so tests may send
// from several threads.
#ifndef VORN_SIM_SIMNVMECONTROLLER_H
#define VORN_SIM_SIMNVMECONTROLLER_H

#include "simcommandlog.h"
#include "simfault.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Sim {

class NvmeController
{
public:
    // Answers the 72-byte admin command in place; returns the completion
    // status (>= 0) or -1 with errno.
    int Admin(void* command);

    CommandLog& Log() { return m_log; }
    FaultQueue& Faults() { return m_faults; }

    // The `nth` admin command (from 1) with this opcode, counted from the
    // start, fails with this completion status (the 15-bit status field:
    // type in bits 8-10, code in bits 0-7, DNR in bit 14) and does nothing:
    // a failed Firmware Image Download keeps no piece.
    struct NthFault
    {
        std::uint8_t opcode = 0;
        unsigned int nth = 1;           // 0: every one
        std::uint16_t status = 0;
    };
    void FailNth(const NthFault& fault);

    // A controller reset: pending activations take effect.
    void Reset();

    // The clock timed resets run on, in milliseconds (the machine sets the
    // platform's); none reads as 0.
    std::function<unsigned long long()> clock;
    // A reset that lasts `milliseconds` of the clock from now.
    void StartReset(unsigned long long milliseconds);
    // A reset that lasts until ended (false ends it, and a timed one).
    void HoldInReset(bool held);
    // A reset that begins when an admin command next reaches the
    // controller, on whichever of its nodes (after that node was opened):
    // for `milliseconds` of the clock from then, or with 0 until ended
    // (HoldInReset(false) also takes back a reset not yet begun).
    void ResetAtNextCommand(unsigned long long milliseconds);
    // An admin command reaches the controller: the reset waiting for it
    // begins (the command meets it).
    void CommandArrives();
    // Whether a reset runs now: the controller is not live.
    bool Resetting() const;
    // A reset that failed: the controller is dead (false: live again).
    void SetDead(bool dead);
    bool Dead() const;
    // The kernel removes the controller (nvme_remove): from then on it is
    // not live for good, its state reads `word` ("deleting", then
    // "deleting (no IO)" once its namespaces go). Empty: not removed.
    void SetDeleting(const std::string& word);
    bool Deleting() const;
    // Whether the controller takes commands: neither resetting, dead nor
    // being removed.
    bool Live() const { return !Resetting() && !Dead() && !Deleting(); }
    // Its state in sysfs (nvme_sysfs_show_state): "live", "resetting",
    // "dead", "deleting" or "deleting (no IO)".
    std::string StateWord() const;
    // How long an activation without reset holds the controller in a reset.
    unsigned long long activationResetMs = 1000;
    // Maximum time for firmware activation (MTFA, identify controller bytes
    // 270-271), in 100 ms units; 0: not given.
    std::uint16_t maximumActivationTime = 0;
    // The downloaded image, its pieces joined by offset (gaps are zero).
    std::vector<std::uint8_t> DownloadedImage() const;
    // The image committed to `slot` (1 to 7), empty when none.
    std::vector<std::uint8_t> SlotImage(unsigned int slot) const;
    unsigned int ActiveSlot() const { return m_activeSlot; }
    // The slot Reset() activates (0: none).
    unsigned int PendingSlot() const { return m_pendingSlot; }
    // The last slot a commit wrote (what slot 0 activates; 0: none).
    unsigned int LastSlot() const { return m_lastSlot; }
    // Restores the firmware state saved from Slots()/ActiveSlot()/PendingSlot()/LastSlot()
    // (the model state kept between runs of the test program).
    std::map<unsigned int, std::vector<std::uint8_t>> Slots() const;
    void RestoreFirmware(const std::map<unsigned int, std::vector<std::uint8_t>>& slots, unsigned int active,
                         unsigned int pending, unsigned int last);

    std::uint16_t vendorId = 0x1D1D;
    std::string serialNumber = "SIMNVME0001";
    std::string model = "SIM NVME DRIVE";
    std::string firmware = "1.0";

    // Firmware update capabilities (FRMW, Identify byte 260): slot 1
    // read-only, the number of slots (1 to 7), and the status an immediate
    // activation answers instead of activating (0: activation without
    // reset is supported).
    bool slot1ReadOnly = false;
    unsigned int slots = 7;
    int resetRequired = 0;
    // FRMW bit 4 as the controller advertises it; a controller can claim
    // activation without reset and still answer a given image with a reset
    // status.
    bool activationWithoutReset = true;
    // False: Download and Commit answer 4001h, as the QEMU emulator does.
    bool firmwareCommands = true;
    // Commit answered as done, with nothing of it applied: no slot written,
    // nothing made pending or active ("commit_ignored").
    bool commitIgnored = false;

    // Namespace 1.
    std::uint64_t namespaceBlocks = 0x200000;
    std::uint64_t namespaceUsed = 0x100000;
    std::uint8_t blockSizeShift = 9;     // LBA data size 2^n bytes
    std::uint64_t eui64 = 0;             // EUI64 (bytes 120-127, first byte most significant)

    // The SMART / health information log.
    struct Health
    {
        std::uint8_t criticalWarning = 0;
        std::uint16_t temperatureKelvin = 310;
        std::uint8_t availableSpare = 100;
        std::uint8_t availableSpareThreshold = 10;
        std::uint8_t percentageUsed = 3;
        std::uint64_t dataUnitsRead = 123456;
        std::uint64_t dataUnitsWritten = 654321;
        std::uint64_t powerCycles = 42;
        std::uint64_t powerOnHours = 1234;
        std::uint64_t unsafeShutdowns = 5;
        std::uint64_t mediaErrors = 0;
        std::uint64_t errorLogEntries = 1;
    };
    Health health;

private:
    std::vector<std::uint8_t> IdentifyController() const;
    std::vector<std::uint8_t> IdentifyNamespace() const;
    std::vector<std::uint8_t> SmartLog() const;
    std::vector<std::uint8_t> FirmwareSlotLog() const;
    int Download(std::uint32_t cdw10, std::uint32_t cdw11, const std::uint8_t* data, std::uint32_t length,
                 CommandRecord& record);
    int Commit(std::uint32_t cdw10);
    static std::string Revision(const std::vector<std::uint8_t>& image);

    CommandLog m_log;
    FaultQueue m_faults;
    std::vector<NthFault> m_nthFaults;
    std::map<std::uint8_t, unsigned int> m_opcodeCounts;            // admin commands seen, by opcode
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_pieces;   // by dword offset
    std::map<unsigned int, std::vector<std::uint8_t>> m_slots;
    unsigned int m_activeSlot = 1;
    unsigned int m_pendingSlot = 0;                                 // activated at reset
    unsigned int m_lastSlot = 0;                                    // the last slot written
    unsigned long long m_resetUntil = 0;                            // a timed reset's end on the clock
    bool m_resetHeld = false;                                       // a reset until ended
    bool m_resetArmed = false;                                      // a reset waiting for the next command
    unsigned long long m_armedMilliseconds = 0;                     // ... its length (0: until ended)
    bool m_dead = false;                                            // a reset that failed
    std::string m_deleting;                                         // the state of its removal ("": none)
    mutable std::recursive_mutex m_lock;
};

} // namespace Sim

#endif
