// Port discovery on byte fixtures: ids in reply order and hand-over in name
// order, names, modes, phy counts, rate limits, managed cables, failed
// commands and counts beyond the tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discoverports.h"
#include "fakecontroller.h"
#include "port.h"

namespace {

using namespace DiscoveryTest;
typedef Common::shared_ptr<Core::Device> DevicePtr;

// A failure of any one of these three commands fails the discovery and leaves no port behind.
const unsigned int IDENTIFY = 0x11, PARAMETERS = 0x64, SUBSYSTEM = 0x66;

// Fixture that keeps the controller's replies as byte buffers in channel. A test fills or edits
// the bytes first, then runs the discovery and reads the ports back from the controller's
// children.
class PortDiscovery : public ControllerTest {
protected:
    // The same buffer comes back on each call, so a test can change single bytes of what
    // raidServer() wrote.
    std::vector<unsigned char>& subsystem() { return channel.reply(SUBSYSTEM, 0, 0, 2048); }
    std::vector<unsigned char>& parameters() { return channel.reply(PARAMETERS, 0, 0, 512); }
    void setSwitch(const char* name)
    {
        std::string value(name);
        // The first ten characters, "ATTR_NAME_", are swapped for the value prefix, so
        // ATTR_NAME_HBA_MIXED_MODE_SUPPORTED gets the value
        // ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE. The name must start with that prefix.
        value.replace(0, 10, "ATTR_VALUE_");
        Core::AttributePublisher::Publish(
            *controller, Common::pair<std::string, Core::AttributeValue>(name, Core::AttributeValue(value + "_TRUE")),
            false);
    }
    // Internal ports CN2, CN10, CN1 (long names), one external port with
    // neither long nor short name and a connected managed cable.
    void raidServer()
    {
        channel.reply(IDENTIFY, 0, 0, 1024);
        std::vector<unsigned char>& s = subsystem();
        // Byte 492 counts the internal ports and byte 493 the external ones.
        s[492] = 3;
        s[493] = 1;
        // Long names take eight bytes a port, with eight internal slots before the external ones:
        // 1584 + 8 * 8 = 1648 is the first external name.
        putText(s, 1584, "CN2");
        putText(s, 1592, "CN10");
        putText(s, 1600, "CN1");
        putText(s, 496 + 8, "1I");
        s[496] = 0xF0;  // phys 4-7
        putText(s, 1648, "        ");
        // The reply's own length. It must reach past the cable table at 1260 for the cable to be
        // read.
        put32(s, 704, 2048);
        // Bit 0 says a cable is connected and 0x8 that it has link faults.
        put32(s, 1260, 0x00000001 | 0x8);
        putText(s, 1260 + 4, "PART-1          ");
        putText(s, 1260 + 20, "A1");
        // The padding on both sides must be gone from the published serial number, CAB123.
        putText(s, 1260 + 22, "  CAB123  ");
        put16(s, 1260 + 38, 3);
        for (unsigned int i = 0; i < 8; ++i)
            s[708 + 32 * i] = static_cast<unsigned char>(0x50 + i);
    }
    // Keeps the order of the controller's children, which is how the tests see the order of
    // hand-over.
    std::vector<DevicePtr> ports()
    {
        std::vector<DevicePtr> found;
        for (const DevicePtr& child : childrenOf(*controller))
            if (dynamic_cast<Schema::Port*>(child.get()))
                found.push_back(child);
        return found;
    }

    FakeChannel channel;
    Operations::DiscoverPorts operation;
};

TEST_F(PortDiscovery, IdsInReplyOrderPortsInNameOrder)
{
    raidServer();
    setSwitch("ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED");
    EXPECT_TRUE(static_cast<bool>(operation.discover(*controller, channel, *controller)));
    std::vector<DevicePtr> found = ports();
    ASSERT_EQ(found.size(), 4u);
    // Names compare as text, so CN10 comes before CN2. The external port follows the internal
    // ones, although "1E" would sort before "CN1".
    const char* names[] = {"CN1", "CN10", "CN2", "1E"};
    // The ids still tell the place in the reply: CN2 was written first and has id 0, CN1 third and
    // has id 2.
    const char* ids[] = {"2", "1", "0", "3"};
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(found[i]->getValueFor("ATTR_NAME_PORT_NAME"), names[i]);
        EXPECT_EQ(found[i]->getValueFor("ATTR_NAME_PORT_ID"), ids[i]);
    }
    // The mask 0xF0 has four bits set, hence four phys.
    EXPECT_EQ(found[2]->getValueFor("ATTR_NAME_PORT_PHY_COUNT"), "4");
    EXPECT_EQ(found[2]->getValueFor("ATTR_NAME_SAS_ADDRESS"), "5000000000000000");
    EXPECT_EQ(found[2]->getValueFor("ATTR_NAME_PORT_LOCATION"), "ATTR_VALUE_PORT_LOCATION_INTERNAL");
    // Without mixed mode the connection number is the port id.
    EXPECT_EQ(found[2]->getValueFor("ATTR_NAME_PORT_CONNECTION_NUMBER"), "0");
    // Neither the mixed mode nor the rate limit switch is set here, so those attributes must be
    // absent, not merely empty.
    EXPECT_FALSE(found[2]->hasAttribute("ATTR_NAME_PORT_MODE"));
    EXPECT_FALSE(found[2]->hasAttribute("ATTR_NAME_PORT_PHY_RATE_MAX_LIMIT"));

    const DevicePtr& external = found[3];
    EXPECT_EQ(external->getValueFor("ATTR_NAME_MANAGED_CABLE_CONNECTED"), "ATTR_VALUE_MANAGED_CABLE_CONNECTED_TRUE");
    EXPECT_EQ(external->getValueFor("ATTR_NAME_MANAGED_CABLE_HAS_LINK_FAULTS"),
              "ATTR_VALUE_MANAGED_CABLE_HAS_LINK_FAULTS_TRUE");
    EXPECT_FALSE(external->hasAttribute("ATTR_NAME_MANAGED_CABLE_NON_QV_CABLE_CONNECTED"));
    EXPECT_EQ(external->getValueFor("ATTR_NAME_MANAGED_CABLE_SERIALNO"), "CAB123");
    EXPECT_EQ(external->getValueFor("ATTR_NAME_MANAGED_CABLE_PARTNO"), "PART-1");
    EXPECT_EQ(external->getValueFor("ATTR_NAME_MANAGED_CABLE_REVISION"), "A1");
    EXPECT_EQ(external->getValueFor("ATTR_NAME_MANAGED_CABLE_LENGTH"), "3");

    // Without long names the short name, then the place in the reply.
    Common::shared_ptr<Core::Device> plain(new Schema::ArrayController(cissHandle, 32, 128, "plain"));
    root->receive(plain);
    // The long-name switch is set on the controller passed last but not on the first argument, and
    // the names follow the first.
    operation.discover(*dynamic_cast<Schema::ArrayController*>(plain.get()), channel, *controller);
    std::vector<std::string> plainNames;
    for (const DevicePtr& child : childrenOf(*plain))
        plainNames.push_back(child->getValueFor("ATTR_NAME_PORT_NAME"));
    // Port 0 has the short name 1I; the others have none and are numbered by place, with the
    // external ones counted from 1 again.
    EXPECT_EQ(plainNames, (std::vector<std::string>{"1I", "2I", "3I", "1E"}));
}

TEST_F(PortDiscovery, CableStateIsReplacedOnEveryCall)
{
    raidServer();
    operation.discover(*controller, channel, *controller);
    // The external port is handed over last, so it is at the back of the list.
    Schema::Port* external = dynamic_cast<Schema::Port*>(ports().back().get());
    Common::copy_ptr<_SUBSYSTEM_PARAMETERS> reply = Common::copy_ptr<_SUBSYSTEM_PARAMETERS>::allocate(2048);
    std::memcpy(reply.bytes(), subsystem().data(), 2048);
    // Clearing the low byte drops the connected bit. The state is then published as false, and the
    // details of the earlier cable must go.
    reply.bytes()[1260] = 0;  // unplugged
    Operations::DiscoverPorts::PublishExternalCableInfo(*controller, external, reply, 0);
    EXPECT_EQ(external->getValueFor("ATTR_NAME_MANAGED_CABLE_CONNECTED"), "ATTR_VALUE_MANAGED_CABLE_CONNECTED_FALSE");
    EXPECT_FALSE(external->hasAttribute("ATTR_NAME_MANAGED_CABLE_SERIALNO"));
    EXPECT_FALSE(external->hasAttribute("ATTR_NAME_MANAGED_CABLE_LENGTH"));
    // A reply ending before the cable table carries no cable.
    reply.bytes()[704] = 0xEC;  // 1260
    // With the byte before it this makes 0x04EC, or 1260: the reply ends exactly where the table
    // starts, so even the connected state is withdrawn.
    reply.bytes()[705] = 0x04;
    Operations::DiscoverPorts::PublishExternalCableInfo(*controller, external, reply, 0);
    EXPECT_FALSE(external->hasAttribute("ATTR_NAME_MANAGED_CABLE_CONNECTED"));
}

TEST_F(PortDiscovery, ModesRateLimitsAndConnectionNumbers)
{
    raidServer();
    setSwitch("ATTR_NAME_HBA_MIXED_MODE_SUPPORTED");
    setSwitch("ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED");
    // One row per port. One mode holds when a single support bit is set: 0x40 does, 0x03 does not.
    // Changed compares the modes as published: bytes 5 and 9 differ, but both read as unknown, so
    // nothing has changed.
    struct Case {
        unsigned char connection, mode, support, rate, pendingByte;
        const char *portMode, *pending, *oneMode, *changed, *limit;
    } cases[] = {
        {0, 1, 0x03, 10, 1, "ATTR_VALUE_PORT_MODE_HBA", "ATTR_VALUE_PENDING_PORT_MODE_HBA",
         "ATTR_VALUE_PORT_HAS_ONE_MODE_FALSE", "ATTR_VALUE_PORT_MODE_CHANGED_FALSE",
         "ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_6GB"},
        {1, 5, 0x40, 7, 9, "ATTR_VALUE_PORT_MODE_UNKNOWN", "ATTR_VALUE_PENDING_PORT_MODE_UNKNOWN",
         "ATTR_VALUE_PORT_HAS_ONE_MODE_TRUE", "ATTR_VALUE_PORT_MODE_CHANGED_FALSE",
         "ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_DISABLE"},
        {2, 0, 0x80, 12, 2, "ATTR_VALUE_PORT_MODE_VELDRA", "ATTR_VALUE_PENDING_PORT_MODE_MIXED",
         "ATTR_VALUE_PORT_HAS_ONE_MODE_TRUE", "ATTR_VALUE_PORT_MODE_CHANGED_TRUE",
         "ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_24GB"},
        // Only 16 connections have a pending mode: 16 is unknown, never
        // the byte after the table.
        {16, 2, 0x07, 8, 0, "ATTR_VALUE_PORT_MODE_MIXED", "ATTR_VALUE_PENDING_PORT_MODE_UNKNOWN",
         "ATTR_VALUE_PORT_HAS_ONE_MODE_FALSE", "ATTR_VALUE_PORT_MODE_CHANGED_TRUE",
         "ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_1GB"},
    };
    std::vector<unsigned char>& s = subsystem();
    std::vector<unsigned char>& p = parameters();
    // Four internal and no external ports, so port ids 0 to 3 match the rows of cases.
    s[492] = 4;
    s[493] = 0;
    for (unsigned int i = 0; i < 4; ++i) {
        unsigned char* entry = &s[708 + 32 * i];
        entry[8] = cases[i].connection;
        entry[9] = cases[i].mode;
        entry[10] = cases[i].support;
        entry[11] = cases[i].rate;
        // The pending modes are indexed by connection number, not by port id; connection 16 has no
        // byte of its own.
        if (cases[i].connection < 16)
            p[207 + cases[i].connection] = cases[i].pendingByte;
    }
    // The value 1 would read as HBA, so a read past the table would show up in place of the
    // expected unknown.
    p[207 + 16] = 1;  // past the table
    EXPECT_TRUE(static_cast<bool>(operation.discover(*controller, channel, *controller)));
    for (const DevicePtr& port : ports()) {
        // Ports come back in name order, so the id, not the position, picks the row.
        const unsigned int id = std::stoul(port->getValueFor("ATTR_NAME_PORT_ID"));
        const Case& c = cases[id];
        SCOPED_TRACE(id);
        EXPECT_EQ(port->getValueFor("ATTR_NAME_PORT_CONNECTION_NUMBER"), std::to_string(c.connection));
        EXPECT_EQ(port->getValueFor("ATTR_NAME_PORT_MODE"), c.portMode);
        EXPECT_EQ(port->getValueFor("ATTR_NAME_PENDING_PORT_MODE"), c.pending);
        EXPECT_EQ(port->getValueFor("ATTR_NAME_PORT_HAS_ONE_MODE"), c.oneMode);
        EXPECT_EQ(port->getValueFor("ATTR_NAME_PORT_MODE_CHANGED"), c.changed);
        EXPECT_EQ(port->getValueFor("ATTR_NAME_PORT_PHY_RATE_MAX_LIMIT"), c.limit);
    }
}

TEST_F(PortDiscovery, FailedCommandsAreRecordedAndCreateNoPort)
{
    raidServer();
    for (unsigned int opcode : {IDENTIFY, SUBSYSTEM, PARAMETERS}) {
        SCOPED_TRACE(opcode);
        // The rounds share one controller, so a port left by an earlier failure would also be seen
        // in the next round.
        channel.failingOpcodes = {opcode};
        EXPECT_FALSE(static_cast<bool>(operation.discover(*controller, channel, *controller)));
        EXPECT_TRUE(ports().empty());
    }
}

// Counts beyond the eight entries of each table read eight ports, all
// inside the reply.
TEST_F(PortDiscovery, PortCountsAreClampedToTheTables)
{
    raidServer();
    // 9 and 255 are both cut to 8, which gives the 16 ports expected below.
    subsystem()[492] = 9;
    subsystem()[493] = 255;
    EXPECT_TRUE(static_cast<bool>(operation.discover(*controller, channel, *controller)));
    EXPECT_EQ(ports().size(), 16u);
}

}  // namespace
