// External array controllers below an array controller: identity, port and
// path attributes from the identify-physical-drive reply, addresses from the
// device identification page, and a failed identify.
#include <gtest/gtest.h>

#include <cstring>

#include "arraycontroller.h"
#include "discoverexternalarraycontroller.h"
#include "discoverytestmachine.h"
#include "externalarraycontrollernames.h"

namespace {

namespace EAC = Interface::StorageMod::ExternalArrayController;
// TEST_F takes its suite name from the fixture, so the alias gives the shared rack-server fixture
// a name of its own here.
typedef RackServerController ExternalControllers;

// The fields of the reply that the cases vary. By default bit 1 of the mask is set and path 1 is
// active, so the active path is present and its port is the second entry of the list, "2E".
struct Identify {
    std::string port = "2E";
    std::uint8_t pathsPresent = 0x02;
    std::uint8_t activePath = 1;
};

// An identify-physical-drive reply as an external controller gives it.
void answerIdentify(Sim::ArrayController& model, const Identify& identify)
{
    // The handler keeps its own copy of the fields, so a caller may pass a temporary.
    model.SetBmicAnswer(0x15, [identify](Sim::ArrayController&, const Sim::ScsiCommand& command) {
        std::vector<std::uint8_t> reply(3072, 0);
        // One copy fills two neighbouring fields: 8 characters of vendor, "EXTVEND " with its
        // blank, then 16 of product, "PRODUCT-EXT-1234".
        std::memcpy(&reply[12], "EXTVEND PRODUCT-EXT-1234", 24);
        std::memcpy(&reply[92], "7.10", 4);
        std::memcpy(&reply[112], identify.port.data(), identify.port.size());
        const std::uint8_t wwid[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
        std::memcpy(&reply[142], wwid, 8);
        reply[1736] = identify.pathsPresent;
        reply[1738] = identify.activePath;
        // Two characters per path: path 1 is read at 1741 and path 7 at 1753, which gives "8E".
        // The list ends at 1754, so a reader that accepted path 8 would return the "ZZ" written
        // next.
        std::memcpy(&reply[1739], "1E2E3E4E5E6E7E8E", 16);
        std::memcpy(&reply[1755], "ZZ", 2);  // what follows the port list
        Sim::ScsiReply answer;
        answer.Answer(reply, command.dataInLength);
        return answer;
    });
}

// Returns the first child and reports a failure if the parent has none or more than one. The
// checks do not stop the test: without a child the result is null, so callers assert on it before
// using it.
Common::shared_ptr<Core::Device> onlyChild(Core::Device& parent)
{
    Core::Device::ChildIterator it = parent.beginChild();
    EXPECT_NE(it, parent.endChild());
    if (it == parent.endChild())
        return Common::shared_ptr<Core::Device>();
    Common::shared_ptr<Core::Device> child = *it;
    // Moves the iterator on, so the first child had to be copied out before this line.
    EXPECT_EQ(++it, parent.endChild());
    return child;
}

// Runs one complete discovery with the default reply and checks each source of attributes: text
// fields, the path list and the designators of the identification page.
TEST_F(ExternalControllers, IdentityPortsAndAddressesArePublished)
{
    answerIdentify(*model, Identify());
    Operations::DiscoverExternalArrayController discover;
    Schema::ArrayController& controller = dynamic_cast<Schema::ArrayController&>(*device);
    EXPECT_TRUE(static_cast<bool>(discover.visit(controller)));
    Common::shared_ptr<Core::Device> external = onlyChild(*device);
    ASSERT_TRUE(external);
    // The vendor field is published at its full width; the trailing blank is part of the value.
    EXPECT_EQ("EXTVEND ", external->getValueFor(EAC::ATTR_NAME_VENDOR_ID));
    EXPECT_EQ("PRODUCT-EXT-1234", external->getValueFor(EAC::ATTR_NAME_PRODUCT_ID));
    EXPECT_EQ("7.10", external->getValueFor(EAC::ATTR_NAME_FIRMWARE_REVISION));
    EXPECT_EQ("2E", external->getValueFor(EAC::ATTR_NAME_CONTROLLER_PORT));
    EXPECT_EQ("123456789ABCDEF0", external->getValueFor(EAC::ATTR_NAME_WWID));
    EXPECT_EQ("2E", external->getValueFor(EAC::ATTR_NAME_ACTIVE_PORT));  // bytes 1741-1742
    // Vendor-specific designator of 20 bytes ending 10 0 0 5; the second
    // of the two NAA designators.
    EXPECT_EQ("10.0.0.5", external->getValueFor(EAC::ATTR_NAME_TBM_ADDRESS));
    EXPECT_EQ("500143800000EE05", external->getValueFor(EAC::ATTR_NAME_ENCLOSURE_ADDRESS));
    EXPECT_TRUE(external->hasAttribute(EAC::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX));

    // A second run refreshes the device it made.
    EXPECT_TRUE(static_cast<bool>(discover.visit(controller)));
    // Comparing addresses shows that the same node is kept, and onlyChild() also reports a second
    // node if one was added.
    EXPECT_EQ(external.get(), onlyChild(*device).get());
}

TEST_F(ExternalControllers, PortTextsAndActivePathRules)
{
    struct Case {
        Identify identify;
        const char* port;        // null: not published
        const char* activePort;  // null: not published
    } cases[] = {
        {{"??", 0x02, 1}, EAC::ATTR_VALUE_CONTROLLER_PORT_UNKNOWN, "2E"},
        {{"  ", 0x01, 1}, nullptr, nullptr},  // path 1 not present
        {{"1I", 0xFF, 7}, "1I", "8E"},
        {{"1I", 0xFF, 8}, "1I", nullptr},     // no ninth path: nothing past the list is read
        {{"1I", 0xFF, 255}, "1I", nullptr},
    };
    for (const Case& c : cases) {
        answerIdentify(*model, c.identify);
        // A new controller node per case, so that onlyChild() sees just this case's device and no
        // attribute is left over from the one before.
        device = Operations::DiscoverArrayController::deviceForAdapter(cissHandle);
        Operations::DiscoverExternalArrayController discover;
        discover.visit(dynamic_cast<Schema::ArrayController&>(*device));
        Common::shared_ptr<Core::Device> external = onlyChild(*device);
        ASSERT_TRUE(external);
        // Names the case in a failure message; the port alone would not do, since three cases
        // share "1I".
        const std::string label = c.identify.port + "/" + std::to_string(c.identify.activePath);
        EXPECT_EQ(c.port != nullptr, external->hasAttribute(EAC::ATTR_NAME_CONTROLLER_PORT)) << label;
        if (c.port) {
            EXPECT_EQ(c.port, external->getValueFor(EAC::ATTR_NAME_CONTROLLER_PORT)) << label;
        }
        EXPECT_EQ(c.activePort != nullptr, external->hasAttribute(EAC::ATTR_NAME_ACTIVE_PORT)) << label;
        if (c.activePort) {
            EXPECT_EQ(c.activePort, external->getValueFor(EAC::ATTR_NAME_ACTIVE_PORT)) << label;
        }
    }
}

// When the identify command is refused, the visit itself reports the failure and leaves the
// controller without children.
TEST_F(ExternalControllers, FailedIdentifyIsTheResultAndMakesNoChild)
{
    model->SetBmicAnswer(0x15, [](Sim::ArrayController&, const Sim::ScsiCommand&) {
        return Sim::ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    });
    Operations::DiscoverExternalArrayController discover;
    Core::OperationReturn result = discover.visit(dynamic_cast<Schema::ArrayController&>(*device));
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_EQ(device->beginChild(), device->endChild());
}

} // namespace
