#include "sendgate.h"

#include <atomic>

namespace SendGate {

namespace {

std::atomic<Gate> g_gate{nullptr};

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

}  // namespace

void Set(Gate gate) { g_gate.store(gate); }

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

Entry::Entry(const void*, Core::Device* device, bool activation) : m_passed(true)
{
    const Gate gate = g_gate.load();
    if (t_depth++ != 0 || gate == nullptr || device == nullptr)
        return;
    m_passed = gate(*device, activation);
}

Entry::~Entry() { --t_depth; }

Bypass::Bypass() { ++t_depth; }

Bypass::~Bypass() { --t_depth; }

}  // namespace SendGate
