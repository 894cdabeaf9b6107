// Tape drive discovery on byte fixtures: the tape listed at index 3 behind
// the controller, described from its special inquiry and identify data;
// one-button disaster recovery, paths, port names, placement under cages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovertapedrive.h"
#include "drivecage.h"
#include "fakecontroller.h"
#include "tapedrive.h"

namespace {

using namespace DiscoveryTest;
// Registers raw reply bytes on a fake channel, runs tape discovery against a controller or a cage,
// and checks the attributes and the parent of the tape that results. The fixture holds the channel
// and the operation; its helpers fill replies by byte offset, so a test sets up its bytes before
// it calls discover and then reads the outcome from the parent's children. Offsets are shared
// between the helpers and the expectations, so a changed byte must be followed through to the
// attribute it feeds. The port name rule is also tested directly on a plain buffer, without a
// channel.
typedef Common::shared_ptr<Core::Device> DevicePtr;

const unsigned int IDENTIFY = 0x11, IDENTIFY_PD = 0x15, BUS = 0x65, SPECIAL_INQUIRY = 0x92;
const unsigned int TAPE = 3;

class TapeDriveDiscovery : public ControllerTest {
protected:
    // Both tape replies are registered for the same drive index and parameter and differ in opcode
    // and length. The returned reference lets a test write into the reply that discovery will
    // later receive.
    std::vector<unsigned char>& inquiry() { return channel.reply(SPECIAL_INQUIRY, driveIndex(TAPE), driveParameter(TAPE), 802); }
    std::vector<unsigned char>& status() { return channel.reply(IDENTIFY_PD, driveIndex(TAPE), driveParameter(TAPE), 3072); }
    // Capabilities are published as attributes on the controller, so this must run before discover
    // for the long connector names and the path list to be expected.
    void publishSwitch(Core::Device& device, const char* name, const char* value)
    {
        Core::AttributePublisher::Publish(
            device, Common::pair<std::string, Core::AttributeValue>(name, Core::AttributeValue(std::string(value))), false);
    }
    // The peripheral byte and the vendor text are the two inputs the recovery-mode cases vary; the
    // rest is fixed. The vendor has to come with its padding, because it is written as given and
    // the padding decides the match.
    void obdrTape(unsigned char peripheral, const std::string& vendor)
    {
        // The controller's own identify has to be answered too: when it fails, the whole listing
        // fails.
        channel.reply(IDENTIFY, 0, 0, 1024);
        std::vector<unsigned char>& q = inquiry();
        q[280] = 0x81;  // qualifier bit set, sequential access
        q[14] = peripheral;
        putText(q, 22, vendor);
        putText(q, 30, "Ultrium 9");
        putText(q, 46, "Q1A2");
        putText(q, 58, "DR-");
        putText(q, 284, "TAPESN01");
        putText(q, 554, "ZOLMAR  ");
        putText(q, 562, "LTO9 INTERNAL");
        putText(q, 578, "Z001");
        std::vector<unsigned char>& s = status();
        putText(s, 112, "1I");
        // 0xFF stands for no known box and is expected as BOX_UNKNOWN, while the bay in the next
        // byte is still reported as 2.
        s[114] = 0xFF;
        s[115] = 2;
        // Eight consecutive bytes 0x50 to 0x57, so the expected WWID 5051525354555657 also proves
        // the byte order.
        for (unsigned int i = 0; i < 8; ++i)
            s[142 + i] = static_cast<unsigned char>(0x50 + i);
        // Two paths, bits 0 and 1, of which the next byte marks bit 1 as failed; byte 1738 then
        // makes path 0 the active one.
        s[1736] = 0x03;
        s[1737] = 0x02;
        s[1738] = 0;
        // Two characters per path: path 0 is 1I and path 1 is 2I. The boxes from offset 1755
        // follow the same order, giving path 1 box 2.
        putText(s, 1739, "1I2I");
        s[1755] = 1;
        s[1756] = 2;
        // Long connector name of path 0, eight characters wide. Blanks on both sides show that the
        // published port is trimmed to CN10.
        putText(s, 1951, " CN10   ");
    }
    // Filters by type, since a controller's children can include cages as well as tapes.
    std::vector<DevicePtr> tapesUnder(Core::Device& parent)
    {
        std::vector<DevicePtr> found;
        for (const DevicePtr& child : childrenOf(parent))
            if (dynamic_cast<Schema::TapeDrive*>(child.get()))
                found.push_back(child);
        return found;
    }

    FakeChannel channel;
    Operations::DiscoverTapeDrive operation;
};

TEST_F(TapeDriveDiscovery, DescribesTheTapeFromItsReplies)
{
    obdrTape(0x05, "ZOLMAR  ");
    publishSwitch(*controller, "ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED", "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE");
    publishSwitch(*controller, "ATTR_NAME_MULTI_PATH_SUPPORTED", "ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE");
    EXPECT_TRUE(static_cast<bool>(operation.discover(*controller, channel)));
    std::vector<DevicePtr> tapes = tapesUnder(*controller);
    ASSERT_EQ(tapes.size(), 1u);
    const DevicePtr& tape = tapes[0];
    // The long name wins over the short name 1I at offset 112 because the connector switch was
    // published and path 0 is active.
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_PORT"), "CN10");
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_BOX"), "ATTR_VALUE_BOX_UNKNOWN");
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_BAY"), "2");
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_WWID"), "5051525354555657");
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_VENDOR_ID"), "ZOLMAR  ");
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_PRODUCT_ID"), "Ultrium 9");
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_REVISION_LEVEL"), "Q1A2");
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_ZOLMAR_PRODUCT_ID"), "LTO9 INTERNAL");
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_SERIAL_NUMBER"), "TAPESN01");
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_OBDR_MODE"), "ATTR_VALUE_OBDR_MODE_SUPPORTED_ENABLED");
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK_OBDR_MODE");
    // One failed path is enough to degrade the drive's overall state, although the active path is
    // fine.
    EXPECT_EQ(tape->getValueFor("ATTR_NAME_MULTI_DOMAIN_STATUS"), "ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE");
    const Core::AttributeValueList list =
        tape->getPublicValueFor("ATTR_NAME_MULTI_DOMAIN_PATHS").value<Core::AttributeValueList>();
    // Asserted rather than expected, because front and back below need both entries; they are in
    // path order.
    ASSERT_EQ(list.size(), 2u);
    Core::AttributeValueMap first = list.front().value<Core::AttributeValueMap>();
    Core::AttributeValueMap second = list.back().value<Core::AttributeValueMap>();
    EXPECT_EQ(first["ATTR_NAME_IS_PATH_ACTIVE"].getText(), "ATTR_VALUE_IS_PATH_ACTIVE_TRUE");
    EXPECT_EQ(first["ATTR_NAME_MULTI_DOMAIN_STATUS"].getText(), "ATTR_VALUE_MULTI_DOMAIN_STATUS_OK");
    EXPECT_EQ(second["ATTR_NAME_PORT"].getText(), "2I");
    EXPECT_EQ(second["ATTR_NAME_BOX"].getText(), "2");
    EXPECT_EQ(second["ATTR_NAME_BAY"].getText(), "2");
    EXPECT_EQ(second["ATTR_NAME_MULTI_DOMAIN_STATUS"].getText(), "ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE");
    EXPECT_EQ(second["ATTR_NAME_IS_PATH_ACTIVE"].getText(), "ATTR_VALUE_IS_PATH_ACTIVE_FALSE");
}

// Peripheral 0x05 with a recognised vendor means enabled, 0x01 with one means disabled. With the
// vendor padded by NULs instead of blanks the mode is not supported, even at 0x05. The explicit
// length of 8 keeps those NULs in the string.
TEST_F(TapeDriveDiscovery, DisasterRecoveryModeNeedsTheExactVendorField)
{
    struct Case {
        unsigned char peripheral;
        std::string vendor;
        const char *mode, *status;
    } cases[] = {
        {0x05, "QV      ", "ATTR_VALUE_OBDR_MODE_SUPPORTED_ENABLED", "ATTR_VALUE_STATUS_OK_OBDR_MODE"},
        {0x01, "ZOLMAR  ", "ATTR_VALUE_OBDR_MODE_SUPPORTED_DISABLED", "ATTR_VALUE_STATUS_OK"},
        {0x05, std::string("ZOLMAR\0\0", 8), "ATTR_VALUE_OBDR_MODE_NOT_SUPPORTED", "ATTR_VALUE_STATUS_OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        obdrTape(c.peripheral, c.vendor);
        operation.discover(*controller, channel);
        std::vector<DevicePtr> tapes = tapesUnder(*controller);
        // The same controller is discovered again for each case, so this also checks that a
        // repeated pass leaves one tape and not a second copy.
        ASSERT_EQ(tapes.size(), 1u);
        EXPECT_EQ(tapes[0]->getValueFor("ATTR_NAME_OBDR_MODE"), c.mode);
        EXPECT_EQ(tapes[0]->getValueFor("ATTR_NAME_STATUS"), c.status);
    }
}

// The long name of the active path comes first, then the short name at offset 112, then
// PORT_UNKNOWN when that is not usable either.
TEST_F(TapeDriveDiscovery, PortNameFromTheActivePath)
{
    struct Case {
        unsigned char active;
        std::string longName, shortName;
        bool longNames;
        const char* port;
    } cases[] = {
        {1, "CN1     ", "2I", true, "CN1"},
        {0, "        ", "2I", true, "2I"},
        {0, "CN1     ", "??", false, "ATTR_VALUE_PORT_UNKNOWN"},
        // A path number beyond the eight names reads no name past the reply.
        {200, "CN1     ", "3E", true, "3E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        std::vector<unsigned char> s(3072);
        putText(s, 112, c.shortName);
        s[1738] = c.active;
        // Names start at 1951, eight bytes each, so path 1 is at 1959. For path 200 the text goes
        // into slot 0, and expecting 3E shows that slot 0 is not used as a substitute; its own
        // slot would be at 3551, past the 3072 bytes.
        putText(s, 1951 + 8 * (c.active < 8 ? c.active : 0), c.longName);
        EXPECT_EQ(Operations::DiscoverTapeDrive::portOf(s.data(), s.size(), c.longNames), c.port);
    }
    // A short reply: nothing beyond it is read.
    std::vector<unsigned char> shortReply(114);
    // The short name fills bytes 112 and 113, the last two of the reply, so the active path byte
    // at 1738 does not exist here.
    putText(shortReply, 112, "5I");
    EXPECT_EQ(Operations::DiscoverTapeDrive::portOf(shortReply.data(), shortReply.size(), true), "5I");
}

TEST_F(TapeDriveDiscovery, BusMapsPlaceTheTapeUnderItsCage)
{
    obdrTape(0x01, "SIMTAPE ");
    std::vector<unsigned char>& id = channel.reply(IDENTIFY, 0, 0, 1024);
    id[160] = 1;
    id[53] = 0x20;  // two targets per bus
    std::vector<unsigned char>& box = channel.reply(BUS, 0, 0, 1537);
    box[36] = 1;
    // Marks drive index 3 as belonging to a bus, which is why the controller itself must then list
    // no tape, yet still succeed.
    setBit(box, 232, TAPE);
    EXPECT_TRUE(static_cast<bool>(operation.discover(*controller, channel)));
    EXPECT_TRUE(tapesUnder(*controller).empty());

    // Bus 0 target 0: bits 0-15. Bus 1 target 2: bits 64-79, not the tape.
    PhysicalDriveMap none(channel);
    DevicePtr cage(new Schema::DriveCage(0, 0, "1I", none));
    DevicePtr other(new Schema::DriveCage(1, 2, "1I", none));
    controller->receive(cage);
    controller->receive(other);
    // The order matters below: the first cage received has to be cages[0]. Bit 3 lies in its range
    // 0-15 and outside 64-79.
    std::vector<DevicePtr> cages = childrenOf(*controller);
    ASSERT_EQ(cages.size(), 2u);
    operation.discover(*cages[0], channel);
    operation.discover(*cages[1], channel);
    EXPECT_EQ(tapesUnder(*cages[0]).size(), 1u);
    EXPECT_TRUE(tapesUnder(*cages[1]).empty());
}

TEST_F(TapeDriveDiscovery, AFailedIdentifyFailsTheListingAndPublishesNothingItWouldGive)
{
    obdrTape(0x01, "SIMTAPE ");
    channel.failingOpcodes = {IDENTIFY_PD};
    // The tape drive is found by its inquiry; what the identify gives is not
    // read (not zero), and the listing is not whole.
    EXPECT_FALSE(static_cast<bool>(operation.discover(*controller, channel)));
    std::vector<DevicePtr> tapes = tapesUnder(*controller);
    ASSERT_EQ(tapes.size(), 1u);
    EXPECT_FALSE(tapes[0]->hasAttribute("ATTR_NAME_WWID"));
    EXPECT_FALSE(tapes[0]->hasAttribute("ATTR_NAME_BOX"));
    EXPECT_FALSE(tapes[0]->hasAttribute("ATTR_NAME_PORT"));
    // The recovery mode comes from the inquiry, which still answers, so it is published without
    // the identify.
    EXPECT_TRUE(tapes[0]->hasAttribute("ATTR_NAME_OBDR_MODE"));

    // Assigning replaces the earlier set, so the drive's identify answers again and the
    // controller's identify alone causes this failure.
    channel.failingOpcodes = {IDENTIFY};
    EXPECT_FALSE(static_cast<bool>(operation.discover(*controller, channel)));
}

}  // namespace
