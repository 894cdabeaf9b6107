#ifndef VORN_COMMON_MAKERVENDORID_H
#define VORN_COMMON_MAKERVENDORID_H

// The maker's PCI vendor id: the one value from which the controller
// identity tables, the boot-order marker record and the simulated machine's
// PCI functions all take it. Other vendor ids the simulated machine uses
// (a second maker, chipsets, SAS adapters) are other makers on purpose and
// stay their own.

#include <string>

namespace Common
{
    constexpr unsigned short MAKER_PCI_VENDOR_ID = 0x7E57;

    // The id as four upper-case hexadecimal digits, the form PCI identity
    // texts take in the device tables ("7E57").
    inline std::string MakerPciVendorIdText()
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string text(4, '0');
        for (int i = 0; i < 4; ++i)
        {
            text[3 - i] = digits[(MAKER_PCI_VENDOR_ID >> (4 * i)) & 0xF];
        }
        return text;
    }
}

#endif
