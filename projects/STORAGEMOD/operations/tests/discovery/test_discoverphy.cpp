// Phy discovery on byte fixtures: one phy per table entry with its
// attachment and rates, PCIe readings, a failed identify, counts beyond the
// tables, and the filter away from array controllers.
#include <gtest/gtest.h>

#include "discoverphy.h"
#include "fakecontroller.h"
#include "phy.h"
#include "physicaldrive.h"

namespace {

using namespace DiscoveryTest;
typedef Common::shared_ptr<Core::Device> DevicePtr;
const unsigned int IDENTIFY_PD = 0x15;

class PhyDiscovery : public ControllerTest {
protected:
    // Ownership passes to a shared pointer handed to the controller, and the drive is read back as
    // the controller's last child. That relies on received children being kept in arrival order,
    // so fetch it straight after receive().
    DevicePtr drive(unsigned int number)
    {
        controller->receive(DevicePtr(new Schema::PhysicalDrive("", number, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)));
        return childrenOf(*controller).back();
    }
    // Returns a reference into the channel's reply, keyed by the drive number, so bytes written
    // through it before discover() are what the operation reads. Pass the same number to status(),
    // drive() and discover().
    std::vector<unsigned char>& status(unsigned int number)
    {
        return channel.reply(IDENTIFY_PD, driveIndex(number), driveParameter(number), 3072);
    }
    FakeChannel channel;
    Operations::DiscoverPhy operation;
};

TEST_F(PhyDiscovery, OnePhyPerEntry)
{
    std::vector<unsigned char>& s = status(4);
    // Entry i has its type byte at 196 + i, its two-byte index at 708 + 2 * i and its rate byte at
    // 1224 + i. For phy 1 that is 197, 710 and 1225.
    put16(s, 194, 2);
    s[196] = 0x02;
    s[197] = 0xFF;
    put16(s, 708, 7);
    put16(s, 710, 9);
    s[1224] = 0x0A;
    s[1225] = 0x0A;
    DevicePtr pd = drive(4);
    EXPECT_TRUE(static_cast<bool>(operation.discover(*pd, channel, 4)));
    std::vector<DevicePtr> phys = childrenOf(*pd);
    ASSERT_EQ(phys.size(), 2u);
    EXPECT_EQ(phys[0]->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK");
    EXPECT_EQ(phys[0]->getValueFor("ATTR_NAME_ATTACHED_DEVICE_TYPE"), "2");
    EXPECT_EQ(phys[0]->getValueFor("ATTR_NAME_ATTACHED_BMIC_INDEX"), "7");
    // Type 0xFF turns the status to not attached, yet the raw type 255 and index 9 are still
    // published.
    EXPECT_EQ(phys[1]->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_DEVICE_NOT_ATTACHED");
    EXPECT_EQ(phys[1]->getValueFor("ATTR_NAME_ATTACHED_DEVICE_TYPE"), "255");
    EXPECT_EQ(phys[1]->getValueFor("ATTR_NAME_ATTACHED_BMIC_INDEX"), "9");
    EXPECT_EQ(phys[0]->getValueFor("ATTR_NAME_NEGOTIATED_LINK_RATE"),
              Schema::PhysicalDrive::negotiatedLinkRate(0x0A, false));

    // The same code read as PCIe on a device of type 9.
    s[120] = 9;
    DevicePtr nvme = drive(5);
    std::vector<unsigned char>& t = status(5);
    // Copies the bytes into drive 5's own reply, so only byte 120 differs from what drive 4 was
    // discovered with.
    t = s;
    operation.discover(*nvme, channel, 5);
    EXPECT_EQ(childrenOf(*nvme)[0]->getValueFor("ATTR_NAME_NEGOTIATED_LINK_RATE"),
              Schema::PhysicalDrive::negotiatedLinkRate(0x0A, true));
    // Without this inequality, both rate checks could pass even if the PCIe flag were ignored.
    EXPECT_NE(Schema::PhysicalDrive::negotiatedLinkRate(0x0A, true), Schema::PhysicalDrive::negotiatedLinkRate(0x0A, false));
}

TEST_F(PhyDiscovery, CountBeyondTheTablesReadsTheTables)
{
    // The count claims 65535 entries, but discovery must stop at 256.
    put16(status(6), 194, 0xFFFF);
    DevicePtr pd = drive(6);
    EXPECT_TRUE(static_cast<bool>(operation.discover(*pd, channel, 6)));
    EXPECT_EQ(childrenOf(*pd).size(), 256u);
}

TEST_F(PhyDiscovery, FailedIdentifyIsTheResult)
{
    // Two phys are on offer, so an empty child list shows that the failure prevented their
    // creation.
    put16(status(7), 194, 2);
    channel.failingOpcodes = {IDENTIFY_PD};
    DevicePtr pd = drive(7);
    EXPECT_FALSE(static_cast<bool>(operation.discover(*pd, channel, 7)));
    EXPECT_TRUE(childrenOf(*pd).empty());
}

TEST_F(PhyDiscovery, UnavailableWithoutAnArrayController)
{
    // Never handed to a controller, so it has no parent, unlike drive(1) below.
    DevicePtr loose(new Schema::PhysicalDrive("", 1, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    Core::FilterReturn verdict = operation.pFilter()->apply(loose);
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(verdict.getValueFor(Core::FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT),
              "Parent controller not found - probably an HBA.");
    EXPECT_TRUE(operation.pFilter()->apply(drive(1)).allowed);
}

}  // namespace
