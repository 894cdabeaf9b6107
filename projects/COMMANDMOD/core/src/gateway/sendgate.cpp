#include "sendgate.h"

#include <atomic>
#include <mutex>

namespace SendGate {

namespace {

std::atomic<Gate> g_gate{nullptr};

// The stop, and what it saw since it was installed.
std::atomic<Stop> g_stop{nullptr};
std::atomic<bool> g_begun{false};
std::atomic<bool> g_heldBack{false};

const unsigned char kWriteBuffer = 0x3B;
const unsigned char kDownloadMicrocode = 0x92;
const unsigned char kDownloadMicrocodeDma = 0x93;

// A download in pieces with offsets (WRITE BUFFER 06h and 07h, DOWNLOAD
// MICROCODE 03h) activates at the piece the device finds last: each piece
// is a download, proved as the first command to its device.
const Activation kActivations[] = {
    {Activation::SCSI, kWriteBuffer, 0x04, "WRITE BUFFER, download microcode and activate"},
    {Activation::SCSI, kWriteBuffer, 0x05, "WRITE BUFFER, download microcode, save and activate"},
    {Activation::SCSI, kWriteBuffer, 0x0F, "WRITE BUFFER, activate deferred microcode"},
    {Activation::ATA_PASS_THROUGH_16, kDownloadMicrocode, 0x07, "ATA PASS-THROUGH(16), DOWNLOAD MICROCODE save and activate"},
    {Activation::ATA_PASS_THROUGH_16, kDownloadMicrocode, 0x0F, "ATA PASS-THROUGH(16), DOWNLOAD MICROCODE activate"},
    {Activation::ATA_PASS_THROUGH_16, kDownloadMicrocodeDma, 0x07, "ATA PASS-THROUGH(16), DOWNLOAD MICROCODE DMA save and activate"},
    {Activation::ATA_PASS_THROUGH_16, kDownloadMicrocodeDma, 0x0F, "ATA PASS-THROUGH(16), DOWNLOAD MICROCODE DMA activate"},
    {Activation::ATA_PASS_THROUGH_12, kDownloadMicrocode, 0x07, "ATA PASS-THROUGH(12), DOWNLOAD MICROCODE save and activate"},
    {Activation::ATA_PASS_THROUGH_12, kDownloadMicrocode, 0x0F, "ATA PASS-THROUGH(12), DOWNLOAD MICROCODE activate"},
    {Activation::ATA_PASS_THROUGH_12, kDownloadMicrocodeDma, 0x07, "ATA PASS-THROUGH(12), DOWNLOAD MICROCODE DMA save and activate"},
    {Activation::ATA_PASS_THROUGH_12, kDownloadMicrocodeDma, 0x0F, "ATA PASS-THROUGH(12), DOWNLOAD MICROCODE DMA activate"},
    {Activation::ATA, kDownloadMicrocode, 0x07, "DOWNLOAD MICROCODE save and activate"},
    {Activation::ATA, kDownloadMicrocode, 0x0F, "DOWNLOAD MICROCODE activate"},
    {Activation::ATA, kDownloadMicrocodeDma, 0x07, "DOWNLOAD MICROCODE DMA save and activate"},
    {Activation::ATA, kDownloadMicrocodeDma, 0x0F, "DOWNLOAD MICROCODE DMA activate"},
    {Activation::NVME, 0x10, -1, "NVMe firmware commit"},
    {Activation::CONTROLLER, 0xD4, 2, "controller online firmware activation, initiate"},
    {Activation::CONTROLLER, 0xD4, 5, "controller online firmware activation, soft reset"},
    {Activation::CONTROLLER, 0xF7, -1, "controller flash of the collected image"},
    {Activation::CONTROLLER, 0xFC, -1, "controller switch of the active ROM image"},
    {Activation::CONTROLLER_RESET, 0, -1, "controller reset"},
};

bool Listed(Activation::Route route, unsigned char opcode, int selector)
{
    for (const Activation& a : kActivations)
        if (a.route == route && a.opcode == opcode && (a.selector < 0 || a.selector == selector))
            return true;
    return false;
}
// Sends in progress on this thread (outermost first) and bypasses.
thread_local unsigned int t_depth = 0;

// The commands of the change that changed something (on any device,
// since the gate was installed): how many were sent, the kind of the last,
// and how many had been sent at the last check point.
std::mutex g_lastMutex;
unsigned long g_lastKind = 0;
std::atomic<unsigned long> g_changes{0};
std::atomic<unsigned long> g_checkPoint{0};
std::atomic<unsigned long> g_sends{0};

// The routes of Sent::kind, so that two transports' kinds never meet.
enum KindRoute : unsigned long {
    KIND_SCSI = 1,
    KIND_ATA_PASS_THROUGH,
    KIND_ATA,
    KIND_NVME,
    KIND_CONTROLLER,
    KIND_SMP,
    KIND_CSMI,
    KIND_BLOCK,
    KIND_RESET
};

unsigned long Kind(KindRoute route, unsigned long command, unsigned long selector)
{
    return (static_cast<unsigned long>(route) << 24) | ((command & 0xFF) << 16) | (selector & 0xFFFF);
}

bool SendsData(Interface::SysMod::Command::EnTransferType type, std::uint32_t length)
{
    return length != 0 && (type == Interface::SysMod::Command::TRANSFER_TO_DEVICE ||
                           type == Interface::SysMod::Command::TRANSFER_BIDIRECTIONAL);
}

}  // namespace

void Set(Gate gate)
{
    {
        std::lock_guard<std::mutex> lock(g_lastMutex);
        g_lastKind = 0;
        g_changes.store(0);
        g_checkPoint.store(0);
        g_sends.store(0);
    }
    g_gate.store(gate);
}

void SetStop(Stop stop)
{
    if (stop != nullptr) {
        g_begun = false;
        g_heldBack = false;
    }
    g_stop.store(stop);
}

bool Begun() { return g_begun.load(); }

bool HeldBack() { return g_heldBack.load(); }

const Activation* Activations::begin() const { return kActivations; }
const Activation* Activations::end() const { return kActivations + sizeof kActivations / sizeof kActivations[0]; }

bool Activates(const Interface::SysMod::Command::SCSIRequest& request)
{
    const unsigned char* cdb = request.cdb;
    const unsigned int length = request.cdbLength;
    if (cdb == nullptr || length == 0)
        return false;
    if (cdb[0] == 0x85 && length >= 16)
        return Listed(Activation::ATA_PASS_THROUGH_16, cdb[14], cdb[4]);
    if (cdb[0] == 0xA1 && length >= 12)
        return Listed(Activation::ATA_PASS_THROUGH_12, cdb[9], cdb[3]);
    return length >= 2 && Listed(Activation::SCSI, cdb[0], cdb[1] & 0x1F);
}

bool Activates(const Interface::SysMod::Command::ATARequest& request)
{
    // The registers' order: feature first, command last (atacommand.cpp).
    return Listed(Activation::ATA, request.currentRegisters[6], request.currentRegisters[0]);
}

bool Activates(const Interface::SysMod::Command::NVMERequest& request)
{
    return Listed(Activation::NVME, static_cast<unsigned char>(request.commandWords[0] & 0xFF), -1);
}

bool Activates(const Interface::SysMod::Command::BMICRequest& request)
{
    // A controller read (type 0) activates nothing.
    return request.transferType != Interface::SysMod::Command::TRANSFER_FROM_DEVICE &&
           Listed(Activation::CONTROLLER, request.opcode, static_cast<int>(request.parameter));
}

bool ActivatesReset() { return Listed(Activation::CONTROLLER_RESET, 0, -1); }

Sent Of(const Interface::SysMod::Command::SCSIRequest& request)
{
    Sent sent;
    sent.activation = Activates(request);
    const unsigned char* cdb = request.cdb;
    const unsigned int length = request.cdb == nullptr ? 0 : request.cdbLength;
    if (length >= 16 && cdb[0] == 0x85)
        sent.kind = Kind(KIND_ATA_PASS_THROUGH, cdb[14], cdb[4]);
    else if (length >= 12 && cdb[0] == 0xA1)
        sent.kind = Kind(KIND_ATA_PASS_THROUGH, cdb[9], cdb[3]);
    else if (length >= 2 && (cdb[0] == 0x3B || cdb[0] == 0x3C))
        sent.kind = Kind(KIND_SCSI, cdb[0], cdb[1] & 0x1F);
    else if (length >= 1)
        sent.kind = Kind(KIND_SCSI, cdb[0], 0);
    // WRITE BUFFER sets what the device keeps even with no data.
    sent.changes = sent.activation || SendsData(request.transferType, request.dataLength) ||
                   (length >= 1 && cdb[0] == 0x3B);
    return sent;
}

Sent Of(const Interface::SysMod::Command::ATARequest& request)
{
    Sent sent;
    sent.activation = Activates(request);
    sent.kind = Kind(KIND_ATA, request.currentRegisters[6], request.currentRegisters[0]);
    sent.changes = sent.activation || SendsData(request.transferType, request.dataLength);
    return sent;
}

Sent Of(const Interface::SysMod::Command::NVMERequest& request)
{
    Sent sent;
    sent.activation = Activates(request);
    const unsigned long opcode = request.commandWords[0] & 0xFF;
    sent.kind = Kind(KIND_NVME, opcode, 0);
    // Firmware image download (11h) and commit (10h); any data sent.
    sent.changes = sent.activation || opcode == 0x11 || SendsData(request.transferType, request.dataLength);
    return sent;
}

Sent Of(const Interface::SysMod::Command::BMICRequest& request)
{
    Sent sent;
    sent.activation = Activates(request);
    sent.kind = Kind(KIND_CONTROLLER, request.opcode, 0);
    // Every controller command but a read (type 0) sets something.
    sent.changes = request.transferType != Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    return sent;
}

Sent Of(const Interface::SysMod::Command::SMPRequest& request)
{
    Sent sent;
    sent.kind = Kind(KIND_SMP, request.function, 0);
    // Functions 80h and above configure the expander; those below report.
    sent.changes = request.function >= 0x80;
    return sent;
}

Sent Of(const Interface::SysMod::Command::CSMIRequest& request)
{
    Sent sent;
    sent.kind = Kind(KIND_CSMI, request.pause ? 1 : 2, 0);
    sent.changes = true;
    return sent;
}

Sent Of(const Interface::SysMod::Command::LogicalIORequest& request)
{
    Sent sent;
    sent.kind = Kind(KIND_BLOCK, 0, 0);
    sent.changes = request.transferType != Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    return sent;
}

Sent OfReset()
{
    Sent sent;
    sent.activation = ActivatesReset();
    sent.kind = Kind(KIND_RESET, 0, 0);
    sent.changes = true;
    return sent;
}

unsigned long Changes() { return g_changes.load(); }

unsigned long CheckPoint() { return g_checkPoint.load(); }

unsigned long Sends() { return g_sends.load(); }

Entry::Entry(const void* transport, Core::Device* (*asDevice)(const void*), const Sent& sent) : m_passed(true)
{
    const Gate gate = g_gate.load();
    if (t_depth++ != 0)
        return;
    if (sent.changes && !g_begun.load()) {
        const Stop stop = g_stop.load();
        if (stop != nullptr && stop()) {
            g_heldBack = true;
            m_passed = false;
            return;
        }
    }
    Core::Device* const device = gate == nullptr ? nullptr : asDevice(transport);
    if (device == nullptr) {
        if (sent.changes)
            g_begun = true;
        return;
    }
    if (sent.changes) {
        std::lock_guard<std::mutex> lock(g_lastMutex);
        if (g_changes.load() != 0 && g_lastKind != sent.kind)
            g_checkPoint.store(g_changes.load());
        g_lastKind = sent.kind;
    }
    // A device asked now answers before this command: it is counted once
    // the gate answered.
    m_passed = gate(*device, sent.activation ? ACTIVATION : sent.changes ? CHANGE : COMMAND);
    if (m_passed && sent.changes)
        g_begun = true;
    ++g_sends;
    if (sent.changes)
        ++g_changes;
}

Entry::~Entry() { --t_depth; }

Bypass::Bypass() { ++t_depth; }

Bypass::~Bypass() { --t_depth; }

}  // namespace SendGate
