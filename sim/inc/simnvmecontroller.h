// An NVMe controller answering admin commands: Identify (controller and
// namespace 1), Get Log Page (the SMART / health log 02h from the model's
// state, zeros for other logs), Firmware Image Download (pieces kept by
// offset) and Firmware Commit; other opcodes answer Invalid Command Opcode.
//
// Firmware: an image's revision is its first eight bytes. Commit takes
// slots 1 to 7 (else 0106h Invalid Firmware Slot) and needs a downloaded
// image or, for the activate actions, a slot that holds one (else 0107h
// Invalid Firmware Image). Action 3 makes Identify report the revision at
// once; actions 1 and 2 after Reset().
//
// One command at a time: Admin() holds the model's lock, so tests may send
// from several threads.
#ifndef VORN_SIM_SIMNVMECONTROLLER_H
#define VORN_SIM_SIMNVMECONTROLLER_H

#include "simcommandlog.h"
#include "simfault.h"

#include <cstdint>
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

    // A controller reset: pending activations take effect.
    void Reset();
    // The downloaded image, its pieces joined by offset (gaps are zero).
    std::vector<std::uint8_t> DownloadedImage() const;
    // The image committed to `slot` (1 to 7), empty when none.
    std::vector<std::uint8_t> SlotImage(unsigned int slot) const;
    unsigned int ActiveSlot() const { return m_activeSlot; }

    std::uint16_t vendorId = 0x1D1D;
    std::string serialNumber = "SIMNVME0001";
    std::string model = "SIM NVME DRIVE";
    std::string firmware = "1.0";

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
    int Download(std::uint32_t cdw10, std::uint32_t cdw11, const std::uint8_t* data, std::uint32_t length,
                 CommandRecord& record);
    int Commit(std::uint32_t cdw10);
    static std::string Revision(const std::vector<std::uint8_t>& image);

    CommandLog m_log;
    FaultQueue m_faults;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_pieces;   // by dword offset
    std::map<unsigned int, std::vector<std::uint8_t>> m_slots;
    unsigned int m_activeSlot = 1;
    unsigned int m_pendingSlot = 0;                                 // activated at reset
    mutable std::recursive_mutex m_lock;
};

} // namespace Sim

#endif
