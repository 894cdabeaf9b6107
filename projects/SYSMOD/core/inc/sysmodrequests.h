// Request records: one plain record per command kind. The command layer fills
// the "in" fields and owns every buffer a record points to; the command entry
// points (sysmodcommand.h) fill the "out" fields in place.
//
// Field order and natural alignment are fixed: the command layer relies on
// the sizes and offsets asserted below.
#ifndef VORN_SYSMOD_SYSMODREQUESTS_H
#define VORN_SYSMOD_SYSMODREQUESTS_H

#include <cstddef>
#include <cstdint>

namespace Interface {
namespace SysMod {
namespace Command {

// Direction of the data phase: 0 from the device, 2 to the device, 4 both,
// 5 no data (its own case for the CSMI flags and the aacraid request block);
// 1, 3 and every other value mean no data. Where a transport only tells read
// from write, every value other than 0 writes.
enum EnTransferType : std::uint32_t
{
    TRANSFER_FROM_DEVICE = 0,
    TRANSFER_TO_DEVICE = 2,
    TRANSFER_BIDIRECTIONAL = 4,
    TRANSFER_NONE = 5
};

struct SCSIRequest
{
    EnTransferType transferType;
    std::uint32_t timeout;          // seconds
    unsigned char* cdb;
    std::uint8_t cdbLength;         // at most 16
    unsigned char* data;
    std::uint32_t dataLength;       // in/out: the CSMI routes write back the bytes moved
    std::uint32_t osError;          // out: 0 when the request reached the device; EIO when
                                    // it reached the controller but did not complete
    std::uint16_t commandStatus;    // out: CISS command status on protocols 0 and 1, else 0
    std::uint8_t scsiStatus;        // out
    unsigned char* sense;
    std::uint32_t senseLength;      // in: buffer size; out: sense bytes stored
};

struct BMICRequest
{
    EnTransferType transferType;    // 0 reads from the controller, any other value writes
    std::uint32_t timeout;          // seconds
    std::uint8_t opcode;
    std::uint32_t parameter;
    std::uint16_t index;
    unsigned char* data;
    std::uint32_t dataLength;       // in/out: a read (type 0) gets back the bytes received
    std::uint32_t osError;          // out
    std::uint16_t commandStatus;    // out: CISS command status on protocols 0 and 1, else 0
    std::uint8_t scsiStatus;        // out
    bool receivedUncounted;         // out: a read came back short by a count the route does not give;
                                    // dataLength is then the most it can be (in the padding after
                                    // scsiStatus, so the layout stays as it is)
    unsigned char* sense;
    std::uint32_t senseLength;      // in: buffer size; out: sense bytes stored
    std::uint32_t sizeOverride;     // not 0: the CDB transfer size, at most dataLength
};

// The CDB's size field of a controller command is 16 bits wide: the
// transfer size (the override when set, else the data length) must fit it,
// and an override may not claim more than the buffer holds. A request that
// breaks either is refused unsent, never sent with a cut length.
const std::uint32_t BMIC_MAX_TRANSFER = 0xFFFF;
inline bool BMICLengthFits(const BMICRequest& request)
{
    const std::uint32_t size = request.sizeOverride != 0 ? request.sizeOverride : request.dataLength;
    return size <= BMIC_MAX_TRANSFER && request.sizeOverride <= request.dataLength;
}

struct ATARequest
{
    EnTransferType transferType;    // 0 PIO in; 2 or 4 PIO out; other values non-data
    std::uint32_t timeout;
    std::uint8_t previousRegisters[8];
    std::uint8_t currentRegisters[8];
    std::uint8_t resultRegisters[11]; // out
    std::uint8_t senseResponseCode;   // out
    unsigned char* data;
    std::uint32_t dataLength;       // in/out: a read (type 0) gets back the bytes received
    std::uint32_t osError;          // out
    std::uint16_t commandStatus;    // not written
    std::uint8_t scsiStatus;        // out
    unsigned char* sense;
    std::uint32_t senseLength;      // in: buffer size; out: sense bytes stored
};

// The places of the returned registers in ATARequest::resultRegisters: the
// order of the ATA Status Return descriptor.
enum EnAtaResultRegister
{
    ATA_RESULT_ERROR = 0,
    ATA_RESULT_COUNT_HIGH = 1,
    ATA_RESULT_COUNT_LOW = 2,
    ATA_RESULT_LBA_31_24 = 3,
    ATA_RESULT_LBA_7_0 = 4,
    ATA_RESULT_LBA_39_32 = 5,
    ATA_RESULT_LBA_15_8 = 6,
    ATA_RESULT_LBA_47_40 = 7,
    ATA_RESULT_LBA_23_16 = 8,
    ATA_RESULT_DEVICE = 9,
    ATA_RESULT_STATUS = 10,
    ATA_RESULT_COUNT = 11
};

struct NVMERequest
{
    EnTransferType transferType;    // carried
    std::uint32_t timeout;          // carried
    std::uint32_t commandWords[16]; // first 64 bytes of the driver's admin command
    std::uint32_t reserved;
    unsigned char* data;            // carried
    std::uint32_t dataLength;       // carried
    std::uint32_t osError;          // out
    std::uint16_t nvmeStatus;       // out
};

struct LogicalIORequest
{
    EnTransferType transferType;    // 0 read, any other value writes
    std::uint64_t lba;
    unsigned char* data;
    std::uint32_t dataLength;
    std::uint16_t blockSize;        // 0 means 512
    std::uint32_t osError;          // out
};

struct SMPRequest
{
    std::uint8_t phyIdentifier;
    std::uint8_t portIdentifier;
    std::uint8_t sasAddress[8];
    std::uint8_t frameType;         // in/out
    std::uint8_t function;          // in/out
    std::uint8_t allocatedResponseLength;
    std::uint8_t requestLength;
    unsigned char* requestData;
    std::uint32_t requestDataLength;
    std::uint8_t functionResult;    // out
    std::uint8_t responseLength;    // out
    unsigned char* responseData;
    std::uint32_t responseDataLength;
    std::uint32_t osError;          // out
};

struct CSMIRequest
{
    bool pause;                     // true pauses, false resumes
};

struct ControllerResetRequest
{
    std::uint8_t resetType;
};

static_assert(sizeof(SCSIRequest) == 64, "SCSIRequest layout");
static_assert(offsetof(SCSIRequest, scsiStatus) == 42, "SCSIRequest layout");
static_assert(sizeof(BMICRequest) == 64, "BMICRequest layout");
static_assert(offsetof(BMICRequest, scsiStatus) == 42, "BMICRequest layout");
static_assert(offsetof(BMICRequest, receivedUncounted) == 43 && offsetof(BMICRequest, sense) == 48,
              "BMICRequest layout");
static_assert(sizeof(SMPRequest) == 48, "SMPRequest layout");
static_assert(sizeof(ATARequest) == 80, "ATARequest layout");
static_assert(sizeof(NVMERequest) == 104, "NVMERequest layout");

} // namespace Command
} // namespace SysMod
} // namespace Interface

#endif
