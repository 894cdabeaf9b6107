// INQUIRY and VPD pages from a device: the identification descriptors of
// page 83h, the standard data, the unit serial number (80h) and the page
// readers' fixed replies, each decoded inside the bytes received.
#include "bufferlayouts.h"
#include "fuzzdevices.h"
#include "pagereaders.h"
#include "standardscsicommands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    Fuzz::ScsiDevice device(in);

    VPDPage83 identification;
    if (identification(device)) {
        for (VPDPage83::const_iterator it = identification.begin(); it != identification.end(); ++it) {
            FUZZ_CHECK(it->identifier.size() == it->identifierLength);
            FUZZ_CHECK(it->identifierHex.size() == 2u * it->identifierLength);
            FUZZ_CHECK(it->codeSet <= 0x0F && it->identifierType <= 0x0F && it->association <= 3 && it->piv <= 1);
            FUZZ_CHECK(it->identifierLength + 8u <= VPDPage83::PAGE_LENGTH);
        }
    }

    unsigned char standard[96];
    std::memset(standard, 0, sizeof standard);
    SCSIIdentify inquiry(standard, sizeof standard);
    inquiry(device);

    unsigned char page[255];
    std::memset(page, 0, sizeof page);
    SCSIReadVPDPage vpd(page, sizeof page, in.u8());
    vpd(device);

    _VPD_PAGE_80 serial;
    std::memset(&serial, 0, sizeof serial);
    VPDPage80 readSerial(serial);
    readSerial(device);
    _VPD_PAGE_86 extended;
    std::memset(&extended, 0, sizeof extended);
    VPDPage86 readExtended(extended);
    readExtended(device);
    _VPD_PAGE_D0 vendor;
    std::memset(&vendor, 0, sizeof vendor);
    VPDPageD0 readVendor(vendor);
    readVendor(device);
    return 0;
}
