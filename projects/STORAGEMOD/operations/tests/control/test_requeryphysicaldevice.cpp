// The device requery: the device-management command the controller
// receives, the device number rule, and the filter's answers.
#include <gtest/gtest.h>

#include "arraycontrollernames.h"
#include "attributepublisher.h"
#include "expander.h"
#include "expandernames.h"
#include "hostbusadapternames.h"
#include "modroot.h"
#include "../controllerinfo/infoservertest.h"
#include "physicaldrivenames.h"
#include "requeryphysicaldevice.h"
#include "testdevice.h"
#include "vornmodnames.h"

namespace AC = Interface::StorageMod::ArrayController;

namespace {

// Adds nothing to its base: controller(), machine and devices used below are inherited. The empty
// class gives these tests a suite name of their own.
class Requery : public ControllerInfoTest::InfoServer {};

// An allowed verdict becomes an empty string and a refused one its reason, so a single comparison
// with a reason checks both that the filter refused and why.
std::string reasonOf(const Core::FilterReturn& verdict)
{
    return verdict.allowed ? ""
                           : verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON);
}

}  // namespace

TEST_F(Requery, TheControllerFormAsksForEveryDevice)
{
    Schema::ArrayController& ac = controller("info-a");
    Operations::RequeryPhysicalDevice op;
    EXPECT_TRUE(op.visit(ac));
    bool seen = false;
    // The log holds whatever commands the simulated controller received, so the loop picks out the
    // requery by its CDB instead of expecting it at a fixed position.
    for (const Sim::CommandRecord& record : machine->Controller("info-a")->Log()) {
        // The size test must come first: a CDB shorter than seven bytes has no byte 6 to compare.
        if (record.cdb.size() < 7 || record.cdb[6] != 0x9A)
            continue;
        seen = true;
        // Bytes 4 to 7 carry the device number. All four are 0xFF here, so the controller form
        // sends 0xFFFFFFFF where a single device would send its own number.
        const std::vector<std::uint8_t> expected = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        // An ASSERT, because building the vector from begin() to begin() + 8 would run past the
        // end of a shorter buffer.
        ASSERT_GE(record.dataOut.size(), 8u);
        EXPECT_EQ(std::vector<std::uint8_t>(record.dataOut.begin(), record.dataOut.begin() + 8), expected);
    }
    // Without this flag the test would pass when no requery was logged, since the loop would then
    // compare nothing.
    EXPECT_TRUE(seen);
}

// A device's number is a whole 32-bit decimal number; anything else is an
// invalid argument naming the number, and nothing is sent (never a
// requery of every device, device 0 or a wrapped number).
TEST_F(Requery, ADeviceIsRequeriedOnlyByAWholeNumberOfItsOwn)
{
    // The refused texts are those a lenient parser would turn into a number. Cut to 32 bits,
    // "4294967297" would become 1 and "-1" would become 0xFFFFFFFF, the number the controller form
    // sends for every device; "abc" and the empty text could end up as 0. "4294967295" is the
    // largest value that still fits and is accepted.
    struct Case {
        const char* text;  // null: no number attribute
        bool sent;
        std::uint32_t number;
    } cases[] = {
        {"12", true, 12}, {"4294967295", true, 0xFFFFFFFFu}, {nullptr, false, 0}, {"", false, 0}, {"abc", false, 0},
        {"-1", false, 0}, {"+3", false, 0}, {"  7x", false, 0}, {"4294967297", false, 0},
    };
    Schema::ArrayController& ac = controller("info-a");
    // In a tree, so that the devices below it reach it.
    Common::shared_ptr<Core::Device> root = (new Schema::ModRoot())->getDevicePtr();
    ASSERT_TRUE(root->receive(devices.back()));
    // The loop variable has to stay a reference into the array: &c - cases below gives the case's
    // index, which makes each expander's name unique. A copy would break that subtraction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        // Emptied for each case, so that the count of sent commands further down covers this case
        // alone.
        machine->Controller("info-a")->Log().clear();
        // An expander below the controller forwards its commands to it.
        ac.receive(Common::shared_ptr<Core::Device>(new Schema::Expander("expander-" + std::to_string(&c - cases))));
        Common::shared_ptr<Core::Device> last;
        // Walks to the end to pick up the expander just added, as the tree holds it, and keeps a
        // shared pointer to it for the removal at the end of the case.
        for (auto it = ac.beginChild(); it != ac.endChild(); ++it)
            last = *it;
        ASSERT_TRUE(last);
        // The cast to a reference throws std::bad_cast if the last child is not an expander, so a
        // wrong child cannot be tested by mistake.
        Schema::Expander& expander = dynamic_cast<Schema::Expander&>(*last);
        // Cleared first so that the null case really has no number attribute, which is a different
        // input from the empty text.
        expander.Clear(Interface::StorageMod::Expander::ATTR_NAME_DEVICE_NUMBER);
        if (c.text)
            Core::AttributePublisher::Publish(expander, Interface::StorageMod::Expander::ATTR_NAME_DEVICE_NUMBER,
                                              std::string(c.text));
        Operations::RequeryPhysicalDevice op;
        const Core::OperationReturn r = op.visit(expander);
        std::vector<std::vector<std::uint8_t>> sent;
        // Collects the data of the requery commands only, so other traffic in the log does not
        // disturb the count.
        for (const Sim::CommandRecord& record : machine->Controller("info-a")->Log())
            if (record.cdb.size() >= 7 && record.cdb[6] == 0x9A)
                sent.push_back(record.dataOut);
        if (c.sent) {
            EXPECT_TRUE(r);
            // Exactly one command is expected, and the ASSERT also guards the sent[0] accesses
            // that follow.
            ASSERT_EQ(sent.size(), 1u);
            ASSERT_GE(sent[0].size(), 8u);
            // Puts the number together with the low byte first: 12 arrives as 12, 0, 0, 0. The top
            // byte is cast before its shift because 0xFF shifted by 24 does not fit a signed int.
            EXPECT_EQ(sent[0][4] | (sent[0][5] << 8) | (sent[0][6] << 16) | (static_cast<std::uint32_t>(sent[0][7]) << 24),
                      c.number);
        } else {
            EXPECT_EQ(r.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_STATUS),
                      Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
            EXPECT_EQ(r.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_ARGUMENT_NAME),
                      Interface::StorageMod::Expander::ATTR_NAME_DEVICE_NUMBER);
            EXPECT_TRUE(sent.empty());
        }
        // The expander leaves the controller here, so the next case does not start with this one's
        // device still attached.
        ac.clear(last);
    }
}

// A device that cannot carry the controller command sends nothing and
// says so: no success without a requery.
TEST(RequeryCommand, ADeviceWithoutTheControllerInterfaceIsNotSupported)
{
    // The number passed below is an ordinary 1, so the refusal comes from the device itself and
    // not from the number.
    Common::shared_ptr<Core::Device> device = TestSupport::makeDevice("DRIVE", "1");
    EXPECT_EQ(Operations::requery(*device, 1).getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_STATUS),
              Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_NOT_SUPPORTED);
}

// One controller is taken through three states, with support not published, support published,
// then activation flushing, and the filter is asked after each. The same operation object serves
// all of them.
TEST(RequeryFilter, OnlyAControllerThatTakesTheCommandOffersIt)
{
    Common::shared_ptr<Core::Device> root = TestSupport::makeDevice("ROOT", "0");
    Common::shared_ptr<Core::Device> ac = TestSupport::makeDevice(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "1");
    Common::shared_ptr<Core::Device> hba =
        TestSupport::makeDevice(Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA, "2");
    root->receive(ac);
    root->receive(hba);
    // The controller was received first, so it is the first child. The attributes are published on
    // the pointer taken from the tree, the same one the filter is given.
    Common::shared_ptr<Core::Device> acChild = *root->beginChild();
    Operations::RequeryPhysicalDevice op;
    EXPECT_EQ(reasonOf(op.pFilter()->apply(acChild)), "ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_UNSUPPORTED");
    Core::AttributePublisher::Publish(*acChild, "ATTR_NAME_REQUERY_COMMAND_SUPPORTED",
                                      std::string("ATTR_VALUE_REQUERY_COMMAND_SUPPORTED_TRUE"));
    EXPECT_TRUE(op.pFilter()->apply(acChild).allowed);
    // The support attribute is still published at this point, so only the activation state can
    // explain the new refusal.
    Core::AttributePublisher::Publish(*acChild, AC::ATTR_NAME_OFA_STATUS, std::string(AC::ATTR_VALUE_OFA_STATUS_FLUSHING));
    EXPECT_EQ(reasonOf(op.pFilter()->apply(acChild)), AC::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE);
    // The other child is found by its type. It never had the support attribute published, so it
    // gets the same reason as the controller did at the start.
    for (auto it = root->beginChild(); it != root->endChild(); ++it)
        if ((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) ==
            Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA) {
            EXPECT_EQ(reasonOf(op.pFilter()->apply(*it)), "ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_UNSUPPORTED");
        }
}
