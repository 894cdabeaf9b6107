#include "sendgate.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

namespace SendGate {

namespace {

// The change the gate holds: handing one over and taking it back wait for
// the sends asking it.
std::shared_mutex g_liveMutex;
std::atomic<Change*> g_live{nullptr};

// The stop, and the change's one verdict on it since it was installed:
// none yet, under way (a command that changes something has left) or held
// back. Taken once, under the mutex, by the first command that changes
// something to be about to leave, whichever thread sends it; every later
// one follows it.
enum Verdict { UNDECIDED, UNDER_WAY, HELD_BACK };
std::mutex g_verdictMutex;
std::atomic<Stop> g_stop{nullptr};
std::atomic<int> g_verdict{UNDECIDED};

// Whether a command that changes something may go on: false once the stop
// held one back. `leaving`: the command leaves now (the device, where it is
// asked, has answered), and the verdict is taken; otherwise only a stop
// already come holds it back.
bool MayGoOn(bool leaving)
{
    const int verdict = g_verdict.load();
    if (verdict != UNDECIDED)
        return verdict == UNDER_WAY;
    std::lock_guard<std::mutex> lock(g_verdictMutex);
    if (g_verdict.load() == UNDECIDED) {
        const Stop stop = g_stop.load();
        if (stop != nullptr && stop())
            g_verdict = HELD_BACK;
        else if (leaving)
            g_verdict = UNDER_WAY;
    }
    return g_verdict.load() != HELD_BACK;
}

typedef CommandKind K;

// Every kind of command a transport sends, by route. What a row does not
// name is decided by its route's rule (Decide): a logical drive's block
// read reads, every other command changes.
const CommandKind kKinds[] = {
    // SCSI: what a field or the device sent to makes a change, ahead of the
    // rows of the same opcode that read. A field beyond the CDB's end holds
    // (a CDB too short to say is taken as changing).
    {K::SCSI, 0x08, -1, K::CHANGES, "READ(6) of a tape drive (moves the medium)", {}, K::TAPE_DRIVE},
    {K::SCSI, 0x88, -1, K::CHANGES, "READ(16) of a tape drive (moves the medium)", {}, K::TAPE_DRIVE},
    {K::SCSI, 0x34, -1, K::READS, "READ POSITION", {}, K::TAPE_DRIVE},
    {K::SCSI, 0x34, -1, K::CHANGES, "PRE-FETCH(10)"},
    {K::SCSI, 0x3C, 0x1C, K::CHANGES, "READ BUFFER mode 1Ch, buffer ID FEh or FFh (clears the error history)",
     {2, 0xFF, 0xFE, 0xFF}},
    {K::SCSI, 0x4D, -1, K::CHANGES, "LOG SENSE with SP set (saves the log parameters)", {1, 0x01, 0x01, 0x01}},
    {K::SCSI, 0x9E, 0x10, K::READS, "READ CAPACITY(16)"},
    {K::SCSI, 0x9E, 0x12, K::READS, "GET LBA STATUS"},
    {K::SCSI, 0x9E, -1, K::CHANGES, "SERVICE ACTION IN(16), a service action that is not a report"},
    {K::SCSI, 0xA3, 0x05, K::READS, "REPORT IDENTIFYING INFORMATION"},
    {K::SCSI, 0xA3, 0x0A, K::READS, "REPORT TARGET PORT GROUPS"},
    {K::SCSI, 0xA3, 0x0C, K::READS, "REPORT SUPPORTED OPERATION CODES"},
    {K::SCSI, 0xA3, 0x0D, K::READS, "REPORT SUPPORTED TASK MANAGEMENT FUNCTIONS"},
    {K::SCSI, 0xA3, 0x0F, K::READS, "REPORT TIMESTAMP"},
    {K::SCSI, 0xA3, -1, K::CHANGES, "MAINTENANCE IN, a service action that is not a listed report"},
    // SCSI: what only reads.
    {K::SCSI, 0x00, -1, K::READS, "TEST UNIT READY"},
    {K::SCSI, 0x03, -1, K::READS, "REQUEST SENSE"},
    {K::SCSI, 0x05, -1, K::READS, "READ BLOCK LIMITS"},
    {K::SCSI, 0x08, -1, K::READS, "READ(6)"},
    {K::SCSI, 0x12, -1, K::READS, "INQUIRY"},
    {K::SCSI, 0x1A, -1, K::READS, "MODE SENSE(6)"},
    {K::SCSI, 0x1C, -1, K::READS, "RECEIVE DIAGNOSTIC RESULTS"},
    {K::SCSI, 0x25, -1, K::READS, "READ CAPACITY(10)"},
    {K::SCSI, 0x28, -1, K::READS, "READ(10)"},
    {K::SCSI, 0x2F, -1, K::READS, "VERIFY(10)"},
    {K::SCSI, 0x37, -1, K::READS, "READ DEFECT DATA(10)"},
    {K::SCSI, 0x3C, -1, K::READS, "READ BUFFER"},
    {K::SCSI, 0x44, -1, K::READS, "REPORT DENSITY SUPPORT"},
    {K::SCSI, 0x4D, -1, K::READS, "LOG SENSE"},
    {K::SCSI, 0x5A, -1, K::READS, "MODE SENSE(10)"},
    {K::SCSI, 0x5E, -1, K::READS, "PERSISTENT RESERVE IN"},
    {K::SCSI, 0x86, -1, K::READS, "ACCESS CONTROL IN"},
    {K::SCSI, 0x88, -1, K::READS, "READ(16)"},
    {K::SCSI, 0x8C, -1, K::READS, "READ ATTRIBUTE"},
    {K::SCSI, 0x8F, -1, K::READS, "VERIFY(16)"},
    {K::SCSI, 0xA0, -1, K::READS, "REPORT LUNS"},
    {K::SCSI, 0xA2, -1, K::READS, "SECURITY PROTOCOL IN"},
    {K::SCSI, 0xA8, -1, K::READS, "READ(12)"},
    {K::SCSI, 0xAB, -1, K::READS, "SERVICE ACTION IN(12)"},
    {K::SCSI, 0xAF, -1, K::READS, "VERIFY(12)"},
    {K::SCSI, 0xB7, -1, K::READS, "READ DEFECT DATA(12)"},
    {K::SCSI, 0xC2, -1, K::READS, "REPORT LOGICAL LUNS (array controller)"},
    {K::SCSI, 0xC3, -1, K::READS, "REPORT PHYSICAL LUNS (array controller)"},
    {K::SCSI, 0xC4, -1, K::READS, "REPORT LOGICAL LUNS (array controller, SIS)"},
    // SCSI: what changes the device, data sent or not.
    {K::SCSI, 0x04, -1, K::CHANGES, "FORMAT UNIT"},
    {K::SCSI, 0x0A, -1, K::CHANGES, "WRITE(6)"},
    {K::SCSI, 0x15, -1, K::CHANGES, "MODE SELECT(6)"},
    {K::SCSI, 0x1B, -1, K::CHANGES, "START STOP UNIT"},
    {K::SCSI, 0x1D, -1, K::CHANGES, "SEND DIAGNOSTIC"},
    {K::SCSI, 0x2A, -1, K::CHANGES, "WRITE(10)"},
    {K::SCSI, 0x2E, -1, K::CHANGES, "WRITE AND VERIFY(10)"},
    {K::SCSI, 0x35, -1, K::CHANGES, "SYNCHRONIZE CACHE(10)"},
    {K::SCSI, 0x41, -1, K::CHANGES, "WRITE SAME(10)"},
    {K::SCSI, 0x42, -1, K::CHANGES, "UNMAP"},
    {K::SCSI, 0x48, -1, K::CHANGES, "SANITIZE"},
    {K::SCSI, 0x4C, -1, K::CHANGES, "LOG SELECT"},
    {K::SCSI, 0x55, -1, K::CHANGES, "MODE SELECT(10)"},
    {K::SCSI, 0x5F, -1, K::CHANGES, "PERSISTENT RESERVE OUT"},
    {K::SCSI, 0x87, -1, K::CHANGES, "ACCESS CONTROL OUT"},
    {K::SCSI, 0x8A, -1, K::CHANGES, "WRITE(16)"},
    {K::SCSI, 0x8E, -1, K::CHANGES, "WRITE AND VERIFY(16)"},
    {K::SCSI, 0x93, -1, K::CHANGES, "WRITE SAME(16)"},
    {K::SCSI, 0xA4, -1, K::CHANGES, "MAINTENANCE OUT"},
    {K::SCSI, 0xAA, -1, K::CHANGES, "WRITE(12)"},
    {K::SCSI, 0xB5, -1, K::CHANGES, "SECURITY PROTOCOL OUT"},
    // WRITE BUFFER: every mode sets what the device keeps, data or not.
    {K::SCSI, 0x3B, 0x04, K::ACTIVATES, "WRITE BUFFER mode 04h (download microcode and activate)"},
    {K::SCSI, 0x3B, 0x05, K::ACTIVATES, "WRITE BUFFER mode 05h (download microcode, save and activate)"},
    {K::SCSI, 0x3B, 0x06, K::LAST_PIECE, "WRITE BUFFER mode 06h (download microcode with offsets and activate)"},
    {K::SCSI, 0x3B, 0x07, K::LAST_PIECE, "WRITE BUFFER mode 07h (download microcode with offsets, save and activate)"},
    {K::SCSI, 0x3B, 0x0E, K::CHANGES, "WRITE BUFFER mode 0Eh (download microcode with offsets, save, defer activation)"},
    {K::SCSI, 0x3B, 0x0F, K::ACTIVATES, "WRITE BUFFER mode 0Fh (activate deferred microcode)"},
    {K::SCSI, 0x3B, -1, K::CHANGES, "WRITE BUFFER"},
    // ATA, as it is or in ATA PASS-THROUGH: what only reads.
    {K::ATA, 0x20, -1, K::READS, "ATA READ SECTORS"},
    {K::ATA, 0x24, -1, K::READS, "ATA READ SECTORS EXT"},
    {K::ATA, 0x25, -1, K::READS, "ATA READ DMA EXT"},
    {K::ATA, 0x2F, -1, K::READS, "ATA READ LOG EXT"},
    {K::ATA, 0x40, -1, K::READS, "ATA READ VERIFY SECTORS"},
    {K::ATA, 0x42, -1, K::READS, "ATA READ VERIFY SECTORS EXT"},
    {K::ATA, 0x0B, -1, K::READS, "ATA REQUEST SENSE DATA EXT"},
    {K::ATA, 0x47, -1, K::READS, "ATA READ LOG DMA EXT"},
    {K::ATA, 0xA1, -1, K::READS, "ATA IDENTIFY PACKET DEVICE"},
    {K::ATA, 0xB0, 0xD0, K::READS, "ATA SMART READ DATA"},
    {K::ATA, 0xB0, 0xD1, K::READS, "ATA SMART READ ATTRIBUTE THRESHOLDS"},
    {K::ATA, 0xB0, 0xD5, K::READS, "ATA SMART READ LOG"},
    {K::ATA, 0xB0, 0xDA, K::READS, "ATA SMART RETURN STATUS"},
    {K::ATA, 0xB0, -1, K::CHANGES, "ATA SMART"},
    // SANITIZE DEVICE: its status (feature 0000h) reads, unless it clears a
    // failed sanitize (COUNT bit 0, in the selector's bit 8).
    {K::ATA, 0xB4, 0x000, K::READS, "ATA SANITIZE STATUS EXT"},
    {K::ATA, 0xB4, -1, K::CHANGES, "ATA SANITIZE DEVICE"},
    {K::ATA, 0xC8, -1, K::READS, "ATA READ DMA"},
    {K::ATA, 0xE5, -1, K::READS, "ATA CHECK POWER MODE"},
    {K::ATA, 0xEC, -1, K::READS, "ATA IDENTIFY DEVICE"},
    {K::ATA, 0xF8, -1, K::READS, "ATA READ NATIVE MAX ADDRESS"},
    // ATA: what changes the device.
    {K::ATA, 0xEF, -1, K::CHANGES, "ATA SET FEATURES"},
    {K::ATA, 0x3F, -1, K::CHANGES, "ATA WRITE LOG EXT"},
    {K::ATA, 0x92, 0x03, K::LAST_PIECE, "ATA DOWNLOAD MICROCODE 03h (download with offsets and save)"},
    {K::ATA, 0x92, 0x07, K::ACTIVATES, "ATA DOWNLOAD MICROCODE 07h (download and save)"},
    {K::ATA, 0x92, 0x0E, K::CHANGES, "ATA DOWNLOAD MICROCODE 0Eh (download with offsets, defer activation)"},
    {K::ATA, 0x92, 0x0F, K::ACTIVATES, "ATA DOWNLOAD MICROCODE 0Fh (activate deferred microcode)"},
    {K::ATA, 0x92, -1, K::CHANGES, "ATA DOWNLOAD MICROCODE"},
    {K::ATA, 0x93, 0x03, K::LAST_PIECE, "ATA DOWNLOAD MICROCODE DMA 03h (download with offsets and save)"},
    {K::ATA, 0x93, 0x07, K::ACTIVATES, "ATA DOWNLOAD MICROCODE DMA 07h (download and save)"},
    {K::ATA, 0x93, 0x0E, K::CHANGES, "ATA DOWNLOAD MICROCODE DMA 0Eh (download with offsets, defer activation)"},
    {K::ATA, 0x93, 0x0F, K::ACTIVATES, "ATA DOWNLOAD MICROCODE DMA 0Fh (activate deferred microcode)"},
    {K::ATA, 0x93, -1, K::CHANGES, "ATA DOWNLOAD MICROCODE DMA"},
    // NVMe admin commands.
    {K::NVME, 0x02, -1, K::READS, "NVMe Get Log Page"},
    {K::NVME, 0x06, -1, K::READS, "NVMe Identify"},
    {K::NVME, 0x0A, -1, K::READS, "NVMe Get Features"},
    {K::NVME, 0x1E, -1, K::READS, "NVMe-MI Receive"},
    {K::NVME, 0x82, -1, K::READS, "NVMe Security Receive"},
    {K::NVME, 0x86, -1, K::READS, "NVMe Get LBA Status"},
    {K::NVME, 0x09, -1, K::CHANGES, "NVMe Set Features"},
    {K::NVME, 0x11, -1, K::CHANGES, "NVMe Firmware Image Download"},
    {K::NVME, 0x14, -1, K::CHANGES, "NVMe Device Self-test"},
    {K::NVME, 0x80, -1, K::CHANGES, "NVMe Format NVM"},
    {K::NVME, 0x84, -1, K::CHANGES, "NVMe Sanitize"},
    {K::NVME, 0x10, -1, K::ACTIVATES, "NVMe Firmware Commit"},
    // Controller commands: what only senses, sent as a read; the same
    // opcode with data to the controller, or none, sets something, and so
    // does every command no row names, whatever its direction.
    // Whatever the parameter: identify logical drive, identify controller,
    // sense logical drive status, identify physical drive, sense
    // maintenance, sense deferred update status, sense logical drive
    // configuration, sense original configuration, sense expansion
    // ability, backplane information, mirror drive pairs, sense feature
    // pages, sense controller parameters, sense bus parameters, sense
    // subsystem information, sense surface status, sense MNP status,
    // sensor information, extended drive data, special inquiry, MNP
    // statistics, NVMe log pages, sense cache configuration, sense erase
    // progress, board power, hardware security update status, the NVRAM
    // read-back of an NVRAM flash and a logical drive's block read.
    {K::CONTROLLER, 0x10, -1, K::READS, "controller command 10h (identify logical drive)"},
    {K::CONTROLLER, 0x11, -1, K::READS, "controller command 11h (identify controller)"},
    {K::CONTROLLER, 0x12, -1, K::READS, "controller command 12h (sense logical drive status)"},
    {K::CONTROLLER, 0x15, -1, K::READS, "controller command 15h (identify physical drive)"},
    {K::CONTROLLER, 0x17, -1, K::READS, "controller command 17h (sense maintenance)"},
    {K::CONTROLLER, 0x20, -1, K::READS, "controller command 20h (logical drive block read)"},
    {K::CONTROLLER, 0x27, -1, K::READS, "controller command 27h (sense deferred update status)"},
    {K::CONTROLLER, 0x46, -1, K::READS, "controller command 46h read (NVRAM read)"},
    {K::CONTROLLER, 0x50, -1, K::READS, "controller command 50h (sense logical drive configuration)"},
    {K::CONTROLLER, 0x55, -1, K::READS, "controller command 55h (sense original configuration)"},
    {K::CONTROLLER, 0x59, -1, K::READS, "controller command 59h (sense expansion ability)"},
    {K::CONTROLLER, 0x5C, -1, K::READS, "controller command 5Ch (backplane information)"},
    {K::CONTROLLER, 0x5D, -1, K::READS, "controller command 5Dh (mirror drive pairs)"},
    {K::CONTROLLER, 0x61, -1, K::READS, "controller command 61h (sense feature pages)"},
    {K::CONTROLLER, 0x64, -1, K::READS, "controller command 64h (sense controller parameters)"},
    {K::CONTROLLER, 0x65, -1, K::READS, "controller command 65h (sense bus parameters)"},
    {K::CONTROLLER, 0x66, -1, K::READS, "controller command 66h (sense subsystem information)"},
    {K::CONTROLLER, 0x70, -1, K::READS, "controller command 70h (sense surface status)"},
    {K::CONTROLLER, 0x72, -1, K::READS, "controller command 72h (sense MNP status)"},
    {K::CONTROLLER, 0x78, -1, K::READS, "controller command 78h (sensor information)"},
    {K::CONTROLLER, 0x84, -1, K::READS, "controller command 84h (extended drive data)"},
    {K::CONTROLLER, 0x92, -1, K::READS, "controller command 92h (special inquiry)"},
    {K::CONTROLLER, 0xA0, -1, K::READS, "controller command A0h (MNP statistics)"},
    {K::CONTROLLER, 0xAA, -1, K::READS, "controller command AAh (NVMe log pages)"},
    {K::CONTROLLER, 0xC1, -1, K::READS, "controller command C1h (sense cache configuration)"},
    {K::CONTROLLER, 0xE3, -1, K::READS, "controller command E3h (hardware security update status)"},
    {K::CONTROLLER, 0xE5, -1, K::READS, "controller command E5h (sense erase progress)"},
    {K::CONTROLLER, 0xED, -1, K::READS, "controller command EDh (board power)"},
    // Opcodes whose parameter says whether they sense or set: I2C, MCTP
    // and OOB message interface information (80h: 1, 2 or 6 in CDB byte
    // 3); backplane discovery protocol (83h: 0, 1 or 3 in CDB byte 5);
    // power mode (EEh: 1 the current, 3 the default); encryption status
    // (1Eh), managed SED status (E8h) and online firmware activation
    // (D4h: 1 validate, 3 initiate status) by the senses the system sends.
    {K::CONTROLLER, 0x80, 0x00010000, K::READS, "controller command 80h (sense I2C information)"},
    {K::CONTROLLER, 0x80, 0x00020000, K::READS, "controller command 80h (sense MCTP information)"},
    {K::CONTROLLER, 0x80, 0x00060000, K::READS, "controller command 80h (sense OOB message interface)"},
    {K::CONTROLLER, 0x83, 0, K::READS, "controller command 83h (sense backplane discovery protocol)"},
    {K::CONTROLLER, 0x83, 1, K::READS, "controller command 83h (sense backplane discovery protocol)"},
    {K::CONTROLLER, 0x83, 3, K::READS, "controller command 83h (sense backplane discovery protocol)"},
    {K::CONTROLLER, 0xEE, 1, K::READS, "controller command EEh (current power mode)"},
    {K::CONTROLLER, 0xEE, 3, K::READS, "controller command EEh (default power mode)"},
    {K::CONTROLLER, 0xD4, 1, K::READS, "controller command D4h (online firmware activation, validate)"},
    {K::CONTROLLER, 0xD4, 3, K::READS, "controller command D4h (online firmware activation, status)"},
    {K::CONTROLLER, 0x1E, 1, K::READS, "controller command 1Eh (sense encryption local KEK cache)"},
    {K::CONTROLLER, 0x1E, 3, K::READS, "controller command 1Eh (sense encryption password recovery parameters)"},
    {K::CONTROLLER, 0x1E, 6, K::READS, "controller command 1Eh (sense encryption boot password status)"},
    {K::CONTROLLER, 0x1E, 7, K::READS, "controller command 1Eh (sense encryption IKEK status)"},
    {K::CONTROLLER, 0x1E, 8, K::READS, "controller command 1Eh (sense encryption boot status)"},
    {K::CONTROLLER, 0x1E, 9, K::READS, "controller command 1Eh (sense encryption password status)"},
    {K::CONTROLLER, 0x1E, 10, K::READS, "controller command 1Eh (sense encryption key manager status)"},
    {K::CONTROLLER, 0x1E, 13, K::READS, "controller command 1Eh (sense encryption features)"},
    {K::CONTROLLER, 0xE8, 1, K::READS, "controller command E8h (sense managed SED controller password status)"},
    {K::CONTROLLER, 0xE8, 2, K::READS, "controller command E8h (sense managed SED management status)"},
    {K::CONTROLLER, 0xE8, 3, K::READS, "controller command E8h (sense managed SED foreign key identifier)"},
    {K::CONTROLLER, 0xE8, 4, K::READS, "controller command E8h (sense managed SED master key identifier)"},
    {K::CONTROLLER, 0xE8, 6, K::READS, "controller command E8h (sense managed SED KMS action)"},
    {K::CONTROLLER, 0xE8, 7, K::READS, "controller command E8h (sense managed SED foreign key identifier, extended)"},
    {K::CONTROLLER, 0xE8, 8, K::READS, "controller command E8h (sense managed SED master key identifier, extended)"},
    // Controller commands that activate.
    {K::CONTROLLER, 0xD4, 2, K::ACTIVATES, "controller command D4h (online firmware activation, initiate)"},
    {K::CONTROLLER, 0xD4, 5, K::ACTIVATES, "controller command D4h (online firmware activation, soft reset)"},
    {K::CONTROLLER, 0xF7, -1, K::ACTIVATES, "controller command F7h (flash of the collected image)"},
    {K::CONTROLLER, 0xFC, -1, K::ACTIVATES, "controller command FCh (switch of the active ROM image)"},
    // SMP: the report functions read (REPORT GENERAL, REPORT MANUFACTURER
    // INFORMATION, READ GPIO REGISTER, REPORT SELF-CONFIGURATION STATUS,
    // REPORT ZONE PERMISSION TABLE, REPORT BROADCAST, DISCOVER, REPORT PHY
    // ERROR LOG, REPORT PHY SATA, REPORT ROUTE INFORMATION, REPORT PHY
    // EVENT, DISCOVER LIST, REPORT PHY EVENT LIST, REPORT EXPANDER ROUTE
    // TABLE LIST), in a request frame; every other function, or frame,
    // configures the expander.
    {K::SMP, 0x00, -1, K::READS, "SMP REPORT GENERAL"},
    {K::SMP, 0x01, -1, K::READS, "SMP REPORT MANUFACTURER INFORMATION"},
    {K::SMP, 0x02, -1, K::READS, "SMP READ GPIO REGISTER"},
    {K::SMP, 0x03, -1, K::READS, "SMP REPORT SELF-CONFIGURATION STATUS"},
    {K::SMP, 0x04, -1, K::READS, "SMP REPORT ZONE PERMISSION TABLE"},
    {K::SMP, 0x06, -1, K::READS, "SMP REPORT BROADCAST"},
    {K::SMP, 0x10, -1, K::READS, "SMP DISCOVER"},
    {K::SMP, 0x11, -1, K::READS, "SMP REPORT PHY ERROR LOG"},
    {K::SMP, 0x12, -1, K::READS, "SMP REPORT PHY SATA"},
    {K::SMP, 0x13, -1, K::READS, "SMP REPORT ROUTE INFORMATION"},
    {K::SMP, 0x14, -1, K::READS, "SMP REPORT PHY EVENT"},
    {K::SMP, 0x20, -1, K::READS, "SMP DISCOVER LIST"},
    {K::SMP, 0x21, -1, K::READS, "SMP REPORT PHY EVENT LIST"},
    {K::SMP, 0x22, -1, K::READS, "SMP REPORT EXPANDER ROUTE TABLE LIST"},
    {K::CSMI, 0, -1, K::CHANGES, "adapter pause or resume"},
    {K::RESET, 0, -1, K::ACTIVATES, "controller reset"},
};

// What a row asks beyond the opcode and selector: the CDB's field, the
// device sent to.
struct Beyond {
    const unsigned char* cdb = nullptr;
    unsigned int length = 0;
    bool tapeDrive = false;
};

bool Holds(const CommandKind& k, const Beyond& beyond)
{
    if (k.device == CommandKind::TAPE_DRIVE && !beyond.tapeDrive)
        return false;
    if (k.field.byte == 0)
        return true;
    if (k.field.byte >= beyond.length)
        return true;
    const unsigned char value = beyond.cdb[k.field.byte] & k.field.mask;
    return value >= k.field.low && value <= k.field.high;
}

const CommandKind* Row(CommandKind::Route route, unsigned char opcode, int selector, const Beyond& beyond)
{
    for (const CommandKind& k : kKinds)
        if (k.route == route && k.opcode == opcode && (k.selector < 0 || k.selector == selector) &&
            Holds(k, beyond))
            return &k;
    return nullptr;
}

// Sends in progress on this thread (outermost first) and bypasses.
thread_local unsigned int t_depth = 0;

// The routes of Sent::kind, so that two transports' kinds never meet.
enum KindRoute : unsigned long {
    KIND_SCSI = 1,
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

// The pieces of downloads with offsets on this thread: 0 none told, 1 a
// piece before the last, 2 the last.
thread_local int t_piece = 0;

// The device the sends of this thread are asked as (SentAs); null: each
// transport's own.
thread_local Core::Device* t_sentAs = nullptr;

// The row's effect on a command of `route`, data sent or not, and the
// route's rule where no row names it.
Sent Decide(CommandKind::Route route, unsigned char opcode, int selector, bool sendsData, bool routeReads,
            const Beyond& beyond = Beyond())
{
    Sent sent;
    sent.row = Row(route, opcode, selector, beyond);
    const CommandKind::Effect effect =
        sent.row != nullptr ? sent.row->effect : routeReads ? CommandKind::READS : CommandKind::CHANGES;
    sent.activation = effect == CommandKind::ACTIVATES || (effect == CommandKind::LAST_PIECE && t_piece != 1);
    sent.changes = sent.activation || effect != CommandKind::READS || sendsData;
    return sent;
}

unsigned long Big(const unsigned char* bytes, unsigned int count)
{
    unsigned long value = 0;
    for (unsigned int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

Sent OfAta(unsigned char command, unsigned char feature, unsigned char count, bool sendsData)
{
    const int selector = feature | (command == 0xB4 && (count & 0x01) != 0 ? 0x100 : 0);
    Sent sent = Decide(CommandKind::ATA, command, selector, sendsData, false);
    sent.kind = Kind(KIND_ATA, command, feature);
    return sent;
}

}  // namespace

Change::Change() = default;

Change::~Change() { takeFromGate(); }

void Change::handToGate()
{
    std::unique_lock<std::shared_mutex> lock(g_liveMutex);
    if (g_live.load() == this)
        return;
    if (g_live.load() != nullptr)
        throw std::logic_error("a change is under way in this process: one change at a time (the one under way "
                               "has not ended)");
    g_live.store(this);
}

void Change::takeFromGate()
{
    std::unique_lock<std::shared_mutex> lock(g_liveMutex);
    if (g_live.load() == this)
        g_live.store(nullptr);
}

JudgedBy::JudgedBy(Gate gate) : m_gate(gate) { handToGate(); }

JudgedBy::~JudgedBy() { takeFromGate(); }

bool JudgedBy::prove(Core::Device& device, Ask ask, const Sent& sent) { return m_gate(device, ask, sent); }

Change* Live() { return g_live.load(); }

void SetStop(Stop stop)
{
    std::lock_guard<std::mutex> lock(g_verdictMutex);
    g_stop.store(stop);
    g_verdict = UNDECIDED;
}

bool Begun() { return g_verdict.load() == UNDER_WAY; }

bool HeldBack() { return g_verdict.load() == HELD_BACK; }

const CommandKind* CommandKinds::begin() const { return kKinds; }
const CommandKind* CommandKinds::end() const { return kKinds + sizeof kKinds / sizeof kKinds[0]; }

Sent OfCdb(const unsigned char* cdb, unsigned int length, bool sendsData, bool tapeDrive)
{
    if (cdb == nullptr || length == 0)
        return Decide(CommandKind::SCSI, 0xFF, -1, sendsData, false);
    // ATA PASS-THROUGH (16) and (12): the ATA command inside, and its
    // download piece (blocks of 512 bytes) where it is one. A download with
    // offsets carries its block count in COUNT (7:0) and LBA (7:0), and its
    // offset in LBA (15:8) and LBA (23:16): bytes 6, 8, 10 and 12 of the
    // 16-byte CDB, bytes 4, 5, 6 and 7 of the 12-byte one.
    if ((cdb[0] == 0x85 && length >= 16) || (cdb[0] == 0xA1 && length >= 12)) {
        const bool sixteen = cdb[0] == 0x85;
        Sent sent = OfAta(cdb[sixteen ? 14 : 9], cdb[sixteen ? 4 : 3], cdb[sixteen ? 6 : 4], sendsData);
        if (sent.row != nullptr && sent.row->effect == CommandKind::LAST_PIECE) {
            sent.piece = true;
            sent.length = (sixteen ? cdb[6] | (cdb[8] << 8) : cdb[4] | (cdb[5] << 8)) * 512UL;
            sent.offset = (sixteen ? cdb[10] | (cdb[12] << 8) : cdb[6] | (cdb[7] << 8)) * 512UL;
        }
        return sent;
    }
    const int selector = length >= 2 ? cdb[1] & 0x1F : -1;
    Beyond beyond;
    beyond.cdb = cdb;
    beyond.length = length;
    beyond.tapeDrive = tapeDrive;
    Sent sent = Decide(CommandKind::SCSI, cdb[0], selector, sendsData, false, beyond);
    sent.kind = Kind(KIND_SCSI, cdb[0], cdb[0] == 0x3B || cdb[0] == 0x3C ? static_cast<unsigned long>(selector) : 0);
    if (sent.row != nullptr && sent.row->effect == CommandKind::LAST_PIECE && length >= 9) {
        sent.piece = true;
        sent.offset = Big(cdb + 3, 3);
        sent.length = Big(cdb + 6, 3);
    }
    return sent;
}

Sent OfNvme(unsigned char opcode, bool sendsData)
{
    Sent sent = Decide(CommandKind::NVME, opcode, -1, sendsData, false);
    sent.kind = Kind(KIND_NVME, opcode, 0);
    return sent;
}

Sent OfController(unsigned char opcode, unsigned long parameter, bool reads)
{
    // A row that senses does so only as a read; a parameter beyond a
    // selector's range matches only the rows for any parameter.
    const int selector = parameter <= 0x7FFFFFFFul ? static_cast<int>(parameter) : -2;
    Sent sent = Decide(CommandKind::CONTROLLER, opcode, selector, !reads, false);
    sent.kind = Kind(KIND_CONTROLLER, opcode, 0);
    return sent;
}

Sent OfSmp(unsigned char function, unsigned char frameType)
{
    Sent sent = Decide(CommandKind::SMP, function, -1, false, false);
    // A report reads only in a request frame (40h).
    if (frameType != 0x40 && !sent.changes) {
        sent.row = nullptr;
        sent.changes = true;
    }
    sent.kind = Kind(KIND_SMP, function, 0);
    return sent;
}

Sent Of(const Interface::SysMod::Command::SCSIRequest& request, bool tapeDrive)
{
    return OfCdb(request.cdb, request.cdbLength, SendsData(request.transferType, request.dataLength), tapeDrive);
}

Sent Of(const Interface::SysMod::Command::ATARequest& request)
{
    // The registers' order: feature first, count next, command last
    // (atacommand.cpp).
    return OfAta(request.currentRegisters[6], request.currentRegisters[0], request.currentRegisters[1],
                 SendsData(request.transferType, request.dataLength));
}

Sent Of(const Interface::SysMod::Command::NVMERequest& request)
{
    return OfNvme(static_cast<unsigned char>(request.commandWords[0] & 0xFF),
                  SendsData(request.transferType, request.dataLength));
}

Sent Of(const Interface::SysMod::Command::BMICRequest& request)
{
    return OfController(request.opcode, request.parameter,
                        request.transferType == Interface::SysMod::Command::TRANSFER_FROM_DEVICE);
}

Sent Of(const Interface::SysMod::Command::SMPRequest& request)
{
    return OfSmp(request.function, request.frameType);
}

Sent Of(const Interface::SysMod::Command::CSMIRequest& request)
{
    Sent sent = Decide(CommandKind::CSMI, 0, -1, false, false);
    sent.kind = Kind(KIND_CSMI, request.pause ? 1 : 2, 0);
    return sent;
}

Sent Of(const Interface::SysMod::Command::LogicalIORequest& request)
{
    const bool reads = request.transferType == Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    Sent sent = Decide(CommandKind::BLOCK, reads ? 0 : 1, -1, !reads, reads);
    sent.kind = Kind(KIND_BLOCK, 0, 0);
    return sent;
}

Sent OfReset()
{
    Sent sent = Decide(CommandKind::RESET, 0, -1, false, false);
    sent.kind = Kind(KIND_RESET, 0, 0);
    return sent;
}

std::string Words(const Sent& sent)
{
    std::string words = sent.row != nullptr ? sent.row->name : "a command";
    if (sent.piece) {
        char where[64];
        std::snprintf(where, sizeof where, ", %lu bytes at offset %lXh", sent.length, sent.offset);
        words += where;
    }
    return words;
}

Piece::Piece(bool last) : m_before(t_piece) { t_piece = last ? 2 : 1; }

Piece::~Piece() { t_piece = m_before; }

SentAs::SentAs(Core::Device& device) : m_before(t_sentAs) { t_sentAs = &device; }

SentAs::~SentAs() { t_sentAs = m_before; }

unsigned long Changes()
{
    const Change* change = g_live.load();
    return change != nullptr ? change->changes() : 0;
}

unsigned long CheckPoint()
{
    const Change* change = g_live.load();
    return change != nullptr ? change->checkPoint() : 0;
}

unsigned long Sends()
{
    const Change* change = g_live.load();
    return change != nullptr ? change->sends() : 0;
}

Entry::Entry(const void* transport, Core::Device* (*asDevice)(const void*), const Sent& sent) : m_passed(true)
{
    if (t_depth++ != 0)
        return;
    // A stop that came before the change began holds back what would
    // change a device before its device is asked anything.
    if (sent.changes && !MayGoOn(false)) {
        m_passed = false;
        return;
    }
    // The change stays with the gate until this send has its answer.
    std::shared_lock<std::shared_mutex> live(g_liveMutex);
    Change* const change = g_live.load();
    Core::Device* const device =
        change == nullptr ? nullptr : t_sentAs != nullptr ? t_sentAs : asDevice(transport);
    if (device == nullptr) {
        if (sent.changes)
            m_passed = MayGoOn(true);
        return;
    }
    if (sent.changes) {
        std::lock_guard<std::mutex> lock(change->m_lastMutex);
        if (change->m_changes.load() != 0 && change->m_lastKind != sent.kind)
            change->m_checkPoint.store(change->m_changes.load());
        change->m_lastKind = sent.kind;
    }
    // A device asked now answers before this command: it is counted once
    // the change answered.
    m_passed = change->prove(*device, sent.activation ? ACTIVATION : sent.changes ? CHANGE : COMMAND, sent);
    // The stop is looked at again right before the command leaves: one
    // that came while the device was asked who it is (seconds, on a slow
    // or resetting device) holds it back too.
    if (m_passed && sent.changes && !MayGoOn(true)) {
        m_passed = false;
        return;
    }
    ++change->m_sends;
    if (sent.changes)
        ++change->m_changes;
}

Entry::~Entry() { --t_depth; }

Bypass::Bypass() { ++t_depth; }

Bypass::~Bypass() { --t_depth; }

}  // namespace SendGate
