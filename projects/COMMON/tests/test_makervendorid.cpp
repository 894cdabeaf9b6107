#include <gtest/gtest.h>

#include "makervendorid.h"

// The maker's vendor id is 7E57h in every form: the identity tables, the
// boot-order marker and the simulated machine's controllers all use it.
TEST(MakerVendorId, OneValueInNumberAndText)
{
    EXPECT_EQ(Common::MAKER_PCI_VENDOR_ID, 0x7E57);
    EXPECT_EQ(Common::MakerPciVendorIdText(), "7E57");
}
