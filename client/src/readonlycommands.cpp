// The read-only lists of the raw commands.
#include "readonlycommands.h"

namespace Client {
namespace ReadOnlyCommands {

namespace {

template <std::size_t N>
bool listed(const std::uint8_t (&table)[N], std::uint8_t value)
{
    for (std::uint8_t entry : table) {
        if (entry == value)
            return true;
    }
    return false;
}

// SCSI opcodes that only report, on any device: TEST UNIT READY, REQUEST
// SENSE, INQUIRY, MODE SENSE(6), RECEIVE DIAGNOSTIC RESULTS, READ
// BUFFER(10), LOG SENSE, MODE SENSE(10), REPORT LUNS. LOG SENSE and READ
// BUFFER are read by their fields below. MAINTENANCE IN is read by its
// service action below.
const std::uint8_t kScsi[] = {0x00, 0x03, 0x12, 0x1A, 0x1C, 0x3C, 0x4D, 0x5A, 0xA0};
// What reads a disk's or a volume's blocks and only reads: READ(6), READ
// CAPACITY(10), READ(10), READ(16), READ(12); SERVICE ACTION IN(16) by its
// service action below.
const std::uint8_t kBlockScsi[] = {0x08, 0x25, 0x28, 0x88, 0xA8};
const std::uint8_t kServiceActionIn16 = 0x9E;
// READ CAPACITY(16), GET LBA STATUS.
const std::uint8_t kServiceActionIn16Reads[] = {0x10, 0x12};
// A tape drive's reports that leave the medium where it is: READ BLOCK
// LIMITS, READ POSITION. Its READ(6) and READ(16) move the medium under
// whatever program owns the tape, and are not reads here.
const std::uint8_t kTapeScsi[] = {0x05, 0x34};
const std::uint8_t kMaintenanceIn = 0xA3;
// REPORT IDENTIFYING INFORMATION, REPORT TARGET PORT GROUPS, REPORT
// SUPPORTED OPERATION CODES, REPORT SUPPORTED TASK MANAGEMENT FUNCTIONS,
// REPORT TIMESTAMP.
const std::uint8_t kMaintenanceInReads[] = {0x05, 0x0A, 0x0C, 0x0D, 0x0F};
// LOG SENSE with SP (byte 1, bit 0) saves the log parameters.
const std::uint8_t kLogSense = 0x4D;
const std::uint8_t kLogSenseSaveParameters = 0x01;
// READ BUFFER in the error history mode (1Ch) with buffer ID FEh or FFh
// clears the error history (and FFh releases its snapshot).
const std::uint8_t kReadBuffer = 0x3C;
const std::uint8_t kReadBufferErrorHistory = 0x1C;
const std::uint8_t kErrorHistoryClearFrom = 0xFE;

// Controller commands that only sense, whatever their parameter:
// identify logical drive, identify controller, sense logical drive status,
// identify physical drive, sense maintenance, sense deferred update
// status, sense logical drive configuration, sense original
// configuration, sense expansion ability, backplane information, mirror
// drive pairs, sense feature pages, sense controller parameters, sense bus
// parameters, sense subsystem information, sense surface status, sense MNP
// status, sensor information, extended drive data, special inquiry, MNP
// statistics, NVMe log pages, sense cache configuration, sense erase
// progress, board power. Opcodes shared with a setting or a secret
// (encryption 1Eh, SED E8h, online firmware activation D4h) are not
// listed.
const std::uint8_t kController[] = {0x10, 0x11, 0x12, 0x15, 0x17, 0x27, 0x50, 0x55, 0x59, 0x5C, 0x5D,
                                    0x61, 0x64, 0x65, 0x66, 0x70, 0x72, 0x78, 0x84, 0x92, 0xA0, 0xAA,
                                    0xC1, 0xE5, 0xED};
// Controller opcodes whose sub-command (the parameter, CDB bytes 2 to 5)
// decides: only these parameters sense. I2C, MCTP and OOB message
// interface information (80h: 1, 2 or 6 in CDB byte 3); backplane
// discovery protocol (83h: 0, 1 or 3 in CDB byte 5); power mode (EEh: 1
// the current, 3 the default, in CDB byte 5). Other sub-commands of these
// opcodes set what the senses read.
struct ControllerSense {
    std::uint8_t opcode;
    std::uint32_t parameter;
};
const ControllerSense kControllerSenses[] = {
    {0x80, 0x00010000}, {0x80, 0x00020000}, {0x80, 0x00060000}, {0x83, 0}, {0x83, 1},
    {0x83, 3},          {0xEE, 1},          {0xEE, 3},
};

// ATA commands that only read: READ LOG EXT, READ LOG DMA EXT, CHECK POWER
// MODE, IDENTIFY PACKET DEVICE, IDENTIFY DEVICE; SMART (B0h) by its feature
// below.
const std::uint8_t kAta[] = {0x2F, 0x47, 0xE5, 0xA1, 0xEC};
const std::uint8_t kAtaSmart = 0xB0;
// SMART READ DATA, READ THRESHOLDS, READ LOG, RETURN STATUS.
const std::uint8_t kAtaSmartReads[] = {0xD0, 0xD1, 0xD5, 0xDA};
const int kAtaFeature = 0;
const int kAtaCommand = 6;

// SMP report functions: REPORT GENERAL, REPORT MANUFACTURER INFORMATION,
// READ GPIO REGISTER, REPORT SELF-CONFIGURATION STATUS, REPORT ZONE
// PERMISSION TABLE, REPORT BROADCAST, DISCOVER, REPORT PHY ERROR LOG,
// REPORT PHY SATA, REPORT ROUTE INFORMATION, REPORT PHY EVENT, DISCOVER
// LIST, REPORT PHY EVENT LIST, REPORT EXPANDER ROUTE TABLE LIST. REPORT
// ZONE MANAGER PASSWORD (05h) returns a password and is not listed.
const std::uint8_t kSmpRequestFrame = 0x40;
const std::uint8_t kSmp[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x06, 0x10,
                             0x11, 0x12, 0x13, 0x14, 0x20, 0x21, 0x22};

}  // namespace

DeviceKind kindOf(const std::string& type)
{
    if (type == "ATTR_VALUE_TYPE_TAPE_DRIVE")
        return TAPE_DRIVE;
    if (type == "ATTR_VALUE_TYPE_PHYSICAL_DRIVE" || type == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE" ||
        type == "ATTR_VALUE_TYPE_LOGICAL_DRIVE")
        return BLOCK_DEVICE;
    return OTHER_DEVICE;
}

bool scsi(const std::uint8_t* cdb, std::size_t length, bool dataOut, DeviceKind kind)
{
    if (dataOut || cdb == nullptr || length == 0)
        return false;
    const std::uint8_t opcode = cdb[0];
    if (listed(kScsi, opcode)) {
        if (opcode == kLogSense)
            return length >= 2 && (cdb[1] & kLogSenseSaveParameters) == 0;
        if (opcode == kReadBuffer)
            return length >= 3 && !((cdb[1] & 0x1F) == kReadBufferErrorHistory && cdb[2] >= kErrorHistoryClearFrom);
        return true;
    }
    if (kind == BLOCK_DEVICE && listed(kBlockScsi, opcode))
        return true;
    if (kind == TAPE_DRIVE && listed(kTapeScsi, opcode))
        return true;
    if (length < 2)
        return false;
    const std::uint8_t action = cdb[1] & 0x1F;
    if (opcode == kServiceActionIn16)
        return kind == BLOCK_DEVICE && listed(kServiceActionIn16Reads, action);
    if (opcode == kMaintenanceIn)
        return listed(kMaintenanceInReads, action);
    return false;
}

bool controller(std::uint8_t opcode, std::uint32_t parameter, bool dataOut)
{
    if (dataOut)
        return false;
    if (listed(kController, opcode))
        return true;
    for (const ControllerSense& sense : kControllerSenses) {
        if (sense.opcode == opcode && sense.parameter == parameter)
            return true;
    }
    return false;
}

bool ata(const std::uint8_t (&current)[8], bool dataOut)
{
    if (dataOut)
        return false;
    if (current[kAtaCommand] == kAtaSmart)
        return listed(kAtaSmartReads, current[kAtaFeature]);
    return listed(kAta, current[kAtaCommand]);
}

bool smp(std::uint8_t frameType, std::uint8_t function)
{
    return frameType == kSmpRequestFrame && listed(kSmp, function);
}

}  // namespace ReadOnlyCommands
}  // namespace Client
