// aacraid driver structures (little-endian, packed) and control codes.
#ifndef VORN_SYSMOD_AACRAIDSTRUCTURES_H
#define VORN_SYSMOD_AACRAIDSTRUCTURES_H

#include <cstddef>
#include <cstdint>

namespace Core {
namespace SysMod {

const unsigned long FSACTL_SENDFIB = 0x42008UL;
const unsigned long FSACTL_SEND_RAW_SRB = 0x4204CUL;
const unsigned long FSACTL_MINIPORT_REV_CHECK = 0x420ECUL;
const unsigned long FSACTL_RESET_IOP = 0x42170UL;

// Direction flags of a raw SRB.
const std::uint32_t AAC_SRB_DATA_IN = 0x40;
const std::uint32_t AAC_SRB_DATA_OUT = 0x80;

#pragma pack(push, 1)

// A firmware information block: 32-byte header, 480 bytes of data.
struct _FIB2
{
    std::uint32_t XferState;
    std::uint16_t Command;
    std::uint8_t StructType;
    std::uint8_t Reserved;
    std::uint16_t Size;
    std::uint16_t SenderSize;
    std::uint8_t HeaderRest[20];
    std::uint8_t Data[480];
};

// The driver's user SRB. The one scatter-gather entry is present only when
// data moves; without it the SRB ends at `sgCount` + 4 (56 bytes).
struct AACUserSRB
{
    std::uint32_t function;
    std::uint32_t channel;
    std::uint32_t id;
    std::uint32_t lun;
    std::uint32_t timeout;
    std::uint32_t flags;
    std::uint32_t count;            // size of the SRB
    std::uint32_t retryLimit;
    std::uint32_t cdbSize;
    std::uint8_t cdb[16];
    std::uint32_t sgCount;
    std::uint32_t sgAddressLow;
    std::uint32_t sgAddressHigh;
    std::uint32_t sgByteCount;
};

// The driver's SRB reply, directly after the SRB.
struct AACSRBReply
{
    std::uint32_t status;
    std::uint32_t srbStatus;
    std::uint32_t scsiStatus;
    std::uint32_t dataTransferLength;
    std::uint32_t senseDataSize;
    std::uint8_t senseData[30];
    std::uint8_t padding[2];
};

#pragma pack(pop)

const std::uint32_t AAC_SRB_SIZE_WITH_DATA = 68;
const std::uint32_t AAC_SRB_SIZE_WITHOUT_DATA = 56;

static_assert(sizeof(_FIB2) == 512, "FIB");
static_assert(sizeof(AACUserSRB) == 68, "raw SRB");
static_assert(offsetof(AACUserSRB, cdb) == 36, "raw SRB");
static_assert(offsetof(AACUserSRB, sgCount) == 52, "raw SRB");
static_assert(offsetof(AACUserSRB, sgByteCount) == 64, "raw SRB");
static_assert(sizeof(AACSRBReply) == 52, "SRB reply");

} // namespace SysMod
} // namespace Core

#endif
