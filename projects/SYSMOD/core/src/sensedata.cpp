#include "sensedata.h"

namespace Core {
namespace SysMod {

using namespace Interface::SysMod::Command;

namespace {

const unsigned char kValid = 0x80;
const unsigned char kAtaErr = 0x01;

std::uint64_t BigEndian(const unsigned char* bytes, unsigned int count)
{
    std::uint64_t value = 0;
    for (unsigned int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

void DecodeFixed(const unsigned char* sense, SenseData& d)
{
    auto at = [&](std::uint32_t index) -> unsigned char { return index < d.length ? sense[index] : 0; };
    d.valid = (sense[0] & kValid) != 0;
    d.senseKey = at(2) & 0x0F;
    d.asc = at(12);
    d.ascq = at(13);
    d.specific[0] = at(15);
    d.specific[1] = at(16);
    d.specific[2] = at(17);
    if (d.length >= 7) {
        d.hasInformation = true;
        d.information = BigEndian(sense + 3, 4);
    }
    if (d.length < 7)
        return;
    // Which layout holds the registers: VALID says the information field;
    // an information field of 0 beside a status at byte 9 is the layout of
    // libata before 6.10.
    const bool older = !d.valid && d.length >= 12 && sense[3] == 0 && sense[4] == 0 && sense[5] == 0
                       && sense[6] == 0 && sense[9] != 0;
    const unsigned int registers = older ? 8 : 3;
    const unsigned int flags = older ? 16 : 8;
    d.hasAtaRegisters = true;
    d.ataRegisters[ATA_RESULT_ERROR] = sense[registers];
    d.ataRegisters[ATA_RESULT_STATUS] = sense[registers + 1];
    d.ataRegisters[ATA_RESULT_DEVICE] = sense[registers + 2];
    d.ataRegisters[ATA_RESULT_COUNT_LOW] = sense[registers + 3];
    // The flags byte (extend, count (15:8) and LBA (47:24) not 0) takes
    // the place of LBA (47:40), which fixed format does not carry; then
    // the low LBA bytes, each only when it came back.
    d.ataRegisters[ATA_RESULT_LBA_47_40] = at(flags);
    d.ataRegisters[ATA_RESULT_LBA_7_0] = at(flags + 1);
    d.ataRegisters[ATA_RESULT_LBA_15_8] = at(flags + 2);
    d.ataRegisters[ATA_RESULT_LBA_23_16] = at(flags + 3);
}

void DecodeDescriptors(const unsigned char* sense, SenseData& d)
{
    auto at = [&](std::uint32_t index) -> unsigned char { return index < d.length ? sense[index] : 0; };
    d.senseKey = at(1) & 0x0F;
    d.asc = at(2);
    d.ascq = at(3);
    for (std::uint32_t from = 8; from + 2 <= d.length;) {
        const unsigned char type = sense[from];
        const std::uint32_t size = 2u + sense[from + 1];
        if (from + size > d.length)
            break;
        const unsigned char* desc = sense + from;
        if (type == 0x00 && size >= 12 && !d.hasInformation) {
            d.hasInformation = true;
            d.information = BigEndian(desc + 4, 8);
        } else if (type == 0x02 && size >= 8) {
            d.specific[0] = desc[4];
            d.specific[1] = desc[5];
            d.specific[2] = desc[6];
        } else if (type == 0x09 && size >= 14 && !d.hasAtaRegisters) {
            // ATA Status Return: error, count (15:8), count (7:0), LBA
            // (31:24), (7:0), (39:32), (15:8), (47:40), (23:16), device,
            // status: the order of the request's result area.
            d.hasAtaRegisters = true;
            for (unsigned int i = 0; i < ATA_RESULT_COUNT; ++i)
                d.ataRegisters[i] = desc[3 + i];
        }
        from += size;
    }
}

} // namespace

SenseData DecodeSense(const unsigned char* sense, std::uint32_t length)
{
    SenseData d;
    if (!sense || length < 1)
        return d;
    d.responseCode = sense[0] & 0x7F;
    d.length = length;
    if (length >= 8 && 8u + sense[7] < length)
        d.length = 8u + sense[7];
    if (d.responseCode == 0x70 || d.responseCode == 0x71) {
        d.decoded = true;
        DecodeFixed(sense, d);
    } else if (d.responseCode == 0x72 || d.responseCode == 0x73) {
        d.decoded = true;
        d.descriptor = true;
        DecodeDescriptors(sense, d);
    } else {
        d.length = 0;
    }
    return d;
}

bool AtaPassThroughCompleted(const SenseData& sense)
{
    return sense.decoded && sense.hasAtaRegisters && (sense.senseKey == 0x00 || sense.senseKey == 0x01)
           && (sense.ataRegisters[ATA_RESULT_STATUS] & kAtaErr) == 0;
}

} // namespace SysMod
} // namespace Core
