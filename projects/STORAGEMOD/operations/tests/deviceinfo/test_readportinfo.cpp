/*
 * Runs the whole ReadPortInfo operation on one port and checks both the attributes it publishes
 * and the commands it sends. The fixture registers replies by opcode and parameters, and tests
 * make chosen commands fail to see which later ones are skipped. Results land on the port, except
 * the reboot flag, which is set on the controller. The channel records what was sent, so a test
 * that visits twice clears that record before counting again.
 */
#include <gtest/gtest.h>

#include <string>

#include "deviceinfofixture.h"
#include "readportinfo.h"

using namespace DeviceInfoTest;

namespace {

class PortInfo : public ControllerTree {
protected:
    void SetUp() override
    {
        ControllerTree::SetUp();
        portPtr = addPort(2);
        port = dynamic_cast<Schema::Port*>(portPtr.get());
        ac = dynamic_cast<Schema::ArrayController*>(controller.get());
        // The tests here run with this support flag on the controller. The connection number
        // seeded below is 2, which is why the replies are filled in for connector 2.
        seed(controller, "ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_CURRENT",
             "ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_CURRENT_TRUE");
        seed(portPtr, "ATTR_NAME_PORT_CONNECTION_NUMBER", "2");
        seed(portPtr, "ATTR_NAME_PORT_LOCATION", "ATTR_VALUE_PORT_LOCATION_INTERNAL");
    }
    // Record of connector n in the protocol reply of sub-command N.
    void protocols(unsigned int n, unsigned int connector, unsigned char protocol, unsigned char found,
                   unsigned char width)
    {
        std::vector<unsigned char>& reply = channel.reply(0x83, 0, n, 98);
        // Records of six bytes follow a two-byte header, so connector 2 starts at 14. Sixteen
        // records give 2 + 6 * 16 = 98, the full size of the reply.
        reply[2 + 6 * connector] = protocol;
        reply[3 + 6 * connector] = found;
        reply[4 + 6 * connector] = width;
    }
    // Feature page 0Eh/07h with the allowed mask of connector 2.
    void featurePage(unsigned char allowed, unsigned char widths)
    {
        std::vector<unsigned char>& reply = channel.reply(0x61, 0, 0xFFFF0000u, 1024);
        const unsigned int at = 4;
        // The page starts at 4 and takes 23 bytes, so the total is 27; its own length of 19 leaves
        // out its four-byte header. Allowed masks follow that header, one byte per connector,
        // which puts connector 2 at 10. The width mask is the last byte, at 26.
        DiscoveryTest::put16(reply, 2, at + 23);  // total length
        reply[at] = 0x0E;
        reply[at + 1] = 0x07;
        DiscoveryTest::put16(reply, at + 2, 19);
        reply[at + 4 + 2] = allowed;
        reply[at + 22] = widths;
    }
    std::string value(const std::string& name) { return portPtr->getValueFor(name); }
    unsigned int sent(unsigned int opcode, unsigned int parameter)
    {
        unsigned int n = 0;
        // Adds one for each match of opcode and last parameter; the middle part of the address is
        // ignored.
        for (const DiscoveryTest::Address& a : channel.sent)
            n += std::get<0>(a) == opcode && std::get<2>(a) == parameter;
        return n;
    }

    DevicePtr portPtr;
    Schema::Port* port = nullptr;
    Schema::ArrayController* ac = nullptr;
    Operations::ReadPortInfo op;
};

}  // namespace

TEST_F(PortInfo, DirectAttachConnectorPublishesProtocolsWidthsAndTargets)
{
    protocols(0, 2, 7, 11, 4);
    protocols(1, 2, 7, 0, 2);
    protocols(3, 2, 0, 0, 0);
    // Bits of the allowed mask are protocol codes: 0x81 allows 0, autodetect, and 7, direct
    // attach. Width bits 0 and 2 stand for widths 1 and 4.
    featurePage(0x81, 0x05);
    seed(portPtr, "ATTR_NAME_PORT_PHY_COUNT", "8");
    Core::OperationReturn result = op.visit(*port);
    EXPECT_TRUE(static_cast<bool>(result));
    EXPECT_EQ("ATTR_VALUE_BP_CURRENT_DISCOVERY_PROTOCOL_DIRECT_ATTACH", value("ATTR_NAME_BP_CURRENT_DISCOVERY_PROTOCOL"));
    EXPECT_EQ("ATTR_VALUE_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL_DIRECT_ATTACH",
              value("ATTR_NAME_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL"));
    EXPECT_EQ("ATTR_VALUE_BP_DEFAULT_DISCOVERY_PROTOCOL_AUTODETECT", value("ATTR_NAME_BP_DEFAULT_DISCOVERY_PROTOCOL"));
    EXPECT_EQ("ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_DIRECT_ATTACH", value("ATTR_NAME_BP_FOUND_CONNECTOR_PROTOCOL"));
    EXPECT_EQ("4", value("ATTR_NAME_LINK_WIDTH"));
    EXPECT_EQ("2", value("ATTR_NAME_BP_NEXT_REBOOT_LINK_WIDTH"));
    // The width will change from 4 to 2, but the protocol code is 7 both times, and a width change
    // alone does not call for a reboot.
    EXPECT_FALSE(controller->hasAttribute("ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL"));
    EXPECT_EQ("ATTR_VALUE_BP_DISCOVERY_PROTOCOL_AUTODETECT_SUPPORTED_TRUE",
              value("ATTR_NAME_BP_DISCOVERY_PROTOCOL_AUTODETECT_SUPPORTED"));
    EXPECT_EQ("ATTR_VALUE_BP_DISCOVERY_PROTOCOL_SGPIO_SUPPORTED_FALSE", value("ATTR_NAME_BP_DISCOVERY_PROTOCOL_SGPIO_SUPPORTED"));
    EXPECT_EQ("ATTR_VALUE_BP_DISCOVERY_PROTOCOL_DIRECT_ATTACH_SUPPORTED_TRUE",
              value("ATTR_NAME_BP_DISCOVERY_PROTOCOL_DIRECT_ATTACH_SUPPORTED"));
    EXPECT_EQ("ATTR_VALUE_PORT_LINK_WIDTH_1_SUPPORTED_TRUE", value("ATTR_NAME_PORT_LINK_WIDTH_1_SUPPORTED"));
    EXPECT_EQ("ATTR_VALUE_PORT_LINK_WIDTH_2_SUPPORTED_FALSE", value("ATTR_NAME_PORT_LINK_WIDTH_2_SUPPORTED"));
    EXPECT_EQ("ATTR_VALUE_PORT_LINK_WIDTH_4_SUPPORTED_TRUE", value("ATTR_NAME_PORT_LINK_WIDTH_4_SUPPORTED"));
    // Targets are phys divided by link width: 8 / 4 = 2 now and 8 / 2 = 4 after the reboot.
    EXPECT_EQ("ATTR_VALUE_CURRENT_TARGET_COUNT_2", value("ATTR_NAME_CURRENT_TARGET_COUNT"));
    EXPECT_EQ("ATTR_VALUE_PENDING_TARGET_COUNT_4", value("ATTR_NAME_PENDING_TARGET_COUNT"));
    EXPECT_EQ(1u, sent(0x83, 0));
    EXPECT_EQ(1u, sent(0x83, 1));
    EXPECT_EQ(1u, sent(0x83, 3));
}

TEST_F(PortInfo, SixPhysAtWidthFourServeOneTarget)
{
    protocols(0, 2, 7, 11, 4);
    protocols(1, 2, 7, 11, 4);
    featurePage(0x80, 0x04);
    // 6 / 4 is rounded down to 1; the two phys left over do not make a target.
    seed(portPtr, "ATTR_NAME_PORT_PHY_COUNT", "6");
    op.visit(*port);
    EXPECT_EQ("ATTR_VALUE_CURRENT_TARGET_COUNT_1", value("ATTR_NAME_CURRENT_TARGET_COUNT"));
}

TEST_F(PortInfo, DifferingCodesNeedRebootEvenWhenBothReadUnknown)
{
    // Codes 3 and 4 both read as unknown, so comparing the published texts would miss the change.
    // The raw codes decide.
    protocols(0, 2, 3, 0, 1);
    protocols(1, 2, 4, 0, 1);
    op.visit(*port);
    EXPECT_EQ("ATTR_VALUE_BP_CURRENT_DISCOVERY_PROTOCOL_UNKNOWN", value("ATTR_NAME_BP_CURRENT_DISCOVERY_PROTOCOL"));
    EXPECT_EQ("ATTR_VALUE_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL_UNKNOWN", value("ATTR_NAME_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL"));
    EXPECT_EQ("ATTR_VALUE_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL_TRUE",
              controller->getValueFor("ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL"));
    // The feature page was not answered: no allowed-protocol attribute.
    EXPECT_FALSE(portPtr->hasAttribute("ATTR_NAME_BP_DISCOVERY_PROTOCOL_AUTODETECT_SUPPORTED"));
}

TEST_F(PortInfo, FailedNextRebootReadNeitherFlagsARebootNorReadsTheDefault)
{
    protocols(0, 2, 7, 11, 4);
    // Only the next-reboot read fails. With no second code to compare, no reboot flag is set; the
    // default is never requested and stays unknown, and the visit reports failure.
    channel.failing.insert(DiscoveryTest::Address(0x83, 0, 1));
    Core::OperationReturn result = op.visit(*port);
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_FALSE(controller->hasAttribute("ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL"));
    EXPECT_EQ(0u, sent(0x83, 3));
    EXPECT_EQ("ATTR_VALUE_BP_DEFAULT_DISCOVERY_PROTOCOL_UNKNOWN", value("ATTR_NAME_BP_DEFAULT_DISCOVERY_PROTOCOL"));
}

TEST_F(PortInfo, ConnectionOutsideTheSixteenConnectorsSendsNothing)
{
    // Connectors run from 0 to 15. A record for 16 would start at 2 + 6 * 16 = 98, just past the
    // end of the reply.
    seed(portPtr, "ATTR_NAME_PORT_CONNECTION_NUMBER", "16");
    channel.failingOpcodes.insert(0x66);  // keeps the connection number
    op.visit(*port);
    EXPECT_EQ(0u, channel.count(0x83));
    EXPECT_FALSE(portPtr->hasAttribute("ATTR_NAME_BP_CURRENT_DISCOVERY_PROTOCOL"));
}

TEST_F(PortInfo, ControllerParametersOnlyAfterGoodSubsystemReadAndNothingAfterFailedIdentify)
{
    // A failed 0x66 read does not fail the visit: it only drops the 0x64 command, and the three
    // protocol reads still go out.
    channel.failingOpcodes.insert(0x66);
    Core::OperationReturn result = op.visit(*port);
    EXPECT_TRUE(static_cast<bool>(result));
    EXPECT_EQ(0u, channel.count(0x64));
    EXPECT_EQ(3u, channel.count(0x83));

    channel.failingOpcodes.clear();
    channel.sent.clear();
    // A failure of 0x11 ends the visit at once, so it is the only command on record.
    channel.failingOpcodes.insert(0x11);
    result = op.visit(*port);
    EXPECT_FALSE(static_cast<bool>(result));
    ASSERT_EQ(1u, channel.sent.size());
    EXPECT_EQ(0x11u, std::get<0>(channel.sent.front()));
}

TEST_F(PortInfo, PortNumbersOutsideTheRecordsSkipTheRefreshButNotTheProtocols)
{
    std::vector<unsigned char>& subsystem = channel.reply(0x66, 0, 0, 2048);
    // Byte 492 is the number of internal ports, and external records of 32 bytes start at 964.
    // Port 5 minus 4 internal ports is record 1, whose connection number is at 964 + 32 + 8 =
    // 1004.
    subsystem[492] = 4;
    subsystem[964 + 32 + 8] = 9;  // external record 1: connection number 9
    seed(controller, "ATTR_NAME_HBA_MIXED_MODE_SUPPORTED", "ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE");
    // External port 5 with four internal ports: record 1.
    seed(portPtr, "ATTR_NAME_PORT_LOCATION", "ATTR_VALUE_PORT_LOCATION_EXTERNAL");
    seed(portPtr, "ATTR_NAME_PORT_ID", "5");
    op.visit(*port);
    EXPECT_EQ("9", value("ATTR_NAME_PORT_CONNECTION_NUMBER"));
    // External port 2 with four internal ports names no record.
    seed(portPtr, "ATTR_NAME_PORT_ID", "2");
    // Replaces the 9 from the first visit, so that an unwanted refresh would show. Port 2 is below
    // the internal count of 4, so the 3 must survive.
    seed(portPtr, "ATTR_NAME_PORT_CONNECTION_NUMBER", "3");
    channel.sent.clear();
    op.visit(*port);
    EXPECT_EQ("3", value("ATTR_NAME_PORT_CONNECTION_NUMBER"));
    EXPECT_EQ(3u, channel.count(0x83));
}
