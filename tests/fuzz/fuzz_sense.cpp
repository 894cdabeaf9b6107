// Sense data, both formats: the decoder on the raw bytes, then the same
// bytes as the sense of a command that ended in CHECK CONDITION (the status
// and its description as every command keeps them).
#include "fuzzdevices.h"
#include "scsistatus.h"
#include "sensedata.h"
#include "standardscsicommands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Core::SysMod::SenseData d = Core::SysMod::DecodeSense(data, static_cast<std::uint32_t>(size));
    const unsigned char code = size > 0 ? (data[0] & 0x7F) : 0;
    FUZZ_CHECK(d.decoded == (code >= 0x70 && code <= 0x73));
    FUZZ_CHECK(d.senseKey <= 0x0F);
    if (!d.decoded)
        FUZZ_CHECK(d.asc == 0 && d.ascq == 0 && d.senseKey == 0);
    // Each length cut of the same bytes decodes without reading past it.
    for (std::size_t cut = 0; cut < size && cut < 24; ++cut)
        Core::SysMod::DecodeSense(data, static_cast<std::uint32_t>(cut));

    // The bytes as the sense of a refused command.
    std::vector<std::uint8_t> answer;
    answer.push_back(1);   // CHECK CONDITION
    answer.push_back(static_cast<std::uint8_t>(size & 0xFF));
    answer.push_back(static_cast<std::uint8_t>(size >> 8));
    answer.insert(answer.end(), data, data + size);
    Fuzz::Input in(answer.data(), answer.size());
    Fuzz::ScsiDevice device(in);
    TestUnitReady ready;
    const bool good = ready(device);
    FUZZ_CHECK(!good);
    FUZZ_CHECK(ready.bScsiStatus() == 0x02);
    FUZZ_CHECK(ready.bSenseKey() <= 0x0F);
    FUZZ_CHECK(ready.statusDescription() != nullptr);
    return 0;
}
