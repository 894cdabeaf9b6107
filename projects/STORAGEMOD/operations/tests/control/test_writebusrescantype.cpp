// The bus-rescan permissions: the three values, missing and invalid
// arguments, the log line, and the capability tree's marks in every state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capability.h"
#include "debuglogger.h"
#include "device.h"
#include "deviceoperation.h"
#include "modroot.h"
#include "outputstreamtobuffer.h"
#include "vornmodnames.h"
#include "writebusrescantype.h"

namespace Root = Interface::StorageMod::ModRoot;
namespace Status = Interface::VORNMod::OperationReturn;
using Operations::WriteBusRescanType;

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

// The two permissions are read through static functions of WriteBusRescanType, so they outlive a
// test, while the root, the operation and the log buffer are built anew for each one. TearDown
// therefore has to put the permissions back.
class BusRescanType : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered before the test body runs, so that the line written by every later run()
        // lands in the buffer.
        Common::DebugLogger::RegisterDebugOutputStream(1, Common::shared_ptr<Common::OutputStream>(log));
    }
    void TearDown() override
    {
        // The streams are removed before the resetting run, so its log line no longer reaches this
        // test's buffer.
        Common::DebugLogger::UnRegisterAllDebugOutputStreams();
        // Back to the start state for the other tests of the process.
        run(Root::ATTR_VALUE_BUS_RESCAN_TYPE_ALL_ENABLED);
    }
    // A null value means that the argument is left out altogether, which differs from passing an
    // empty string. The names in others are set first, each with the value "x", and the operation
    // then goes through the root's perform instead of being visited directly.
    Core::OperationReturn run(const std::string* value, const std::vector<std::string>& others = {})
    {
        for (const std::string& name : others)
            op->SetArgument(Core::DeviceOperation::Argument(
                Core::DeviceOperation::ACTION_ABSOLUTE,
                Core::DeviceOperation::ArgumentValue(name, Core::AttributeValue(std::string("x")))));
        if (value)
            op->SetArgument(Core::DeviceOperation::Argument(
                Core::DeviceOperation::ACTION_ABSOLUTE,
                Core::DeviceOperation::ArgumentValue(Root::ATTR_NAME_BUS_RESCAN_TYPE, Core::AttributeValue(*value))));
        return root->perform(op);
    }
    // Shorthand for a value that is present. A call with nullptr still picks the pointer overload,
    // because that needs no conversion through std::string.
    Core::OperationReturn run(const std::string& value) { return run(&value); }
    std::string logged() { return log->buffer(); }
    // "default,current" marks of the three instances, in tree order.
    std::vector<std::string> marks()
    {
        // The tree is requested anew on each call, so the marks show the permissions at that
        // moment and not those at the start of the test.
        Common::shared_ptr<Core::Capability> tree = op->getCapabilityPtr(root);
        std::vector<std::string> found;
        EXPECT_EQ(tree->size(), 1u);
        const Common::shared_ptr<Core::Capability> type = *tree->beginChild();
        EXPECT_EQ(type->getValueFor(Interface::VORNMod::Capability::ATTR_NAME_ATTRIBUTE_NAME),
                  Root::ATTR_NAME_BUS_RESCAN_TYPE);
        // Each entry reads as the value, a space, then D or a dash for default and C or a dash for
        // current. A value that is the default but no longer current ends in "D-".
        for (auto it = type->beginChild(); it != type->endChild(); ++it)
            found.push_back((*it)->getValueFor(Root::ATTR_NAME_BUS_RESCAN_TYPE) + " " +
                            ((*it)->hasAttribute("ATTR_NAME_DEFAULT_VALUE") ? "D" : "-") +
                            ((*it)->hasAttribute("ATTR_NAME_CURRENT_VALUE") ? "C" : "-"));
        return found;
    }

    DevicePtr root = (new Schema::ModRoot())->getDevicePtr();
    Common::shared_ptr<Core::DeviceOperation> op{new WriteBusRescanType()};
    // Held by its concrete type so that the tests can call buffer() and Clear(), while the logger
    // shares ownership through the base type.
    Common::shared_ptr<Common::OutputStreamToBuffer> log{new Common::OutputStreamToBuffer};
};

// These are std::string objects so that a mark can be appended with + and so that run() can be
// given their address.
const std::string ALL_DISABLED = Root::ATTR_VALUE_BUS_RESCAN_TYPE_ALL_DISABLED;
const std::string ALL_ENABLED = Root::ATTR_VALUE_BUS_RESCAN_TYPE_ALL_ENABLED;
const std::string DISCOVERY_DISABLED = Root::ATTR_VALUE_BUS_RESCAN_TYPE_DISCOVERY_DISABLED;

} // namespace

TEST_F(BusRescanType, EachValueSetsBothPermissionsLogsThemAndMovesTheCurrentMark)
{
    // Both permissions must start as allowed. This holds whatever ran before in this suite,
    // because TearDown sets the all-enabled value.
    EXPECT_TRUE(WriteBusRescanType::isBusScanAllowed());
    EXPECT_TRUE(WriteBusRescanType::isDiscoveryBusScanAllowed());
    EXPECT_EQ(marks(), (std::vector<std::string>{ALL_DISABLED + " --", ALL_ENABLED + " DC", DISCOVERY_DISABLED + " --"}));

    struct Case {
        std::string value;
        bool bus, discovery;
        const char* line;
        std::vector<std::string> marks;
    };
    // The cases run in order and each starts from the state the one before left. The D stays on
    // ALL_ENABLED throughout and only the C moves: to DISCOVERY_DISABLED, then ALL_DISABLED, then
    // back to ALL_ENABLED, which gives "DC" again.
    const Case cases[] = {
        {DISCOVERY_DISABLED, true, false, "Rescan flags updated. AllowBusScans: Enabled, AllowDiscoveryBusScans: Disabled",
         {ALL_DISABLED + " --", ALL_ENABLED + " D-", DISCOVERY_DISABLED + " -C"}},
        {ALL_DISABLED, false, false, "Rescan flags updated. AllowBusScans: Disabled, AllowDiscoveryBusScans: Disabled",
         {ALL_DISABLED + " -C", ALL_ENABLED + " D-", DISCOVERY_DISABLED + " --"}},
        {ALL_ENABLED, true, true, "Rescan flags updated. AllowBusScans: Enabled, AllowDiscoveryBusScans: Enabled",
         {ALL_DISABLED + " --", ALL_ENABLED + " DC", DISCOVERY_DISABLED + " --"}},
    };
    for (const Case& c : cases) {
        // Emptied so that the single-line check below counts only what this run wrote.
        log->Clear();
        Core::OperationReturn result = run(c.value);
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_SUCCESS) << c.value;
        EXPECT_EQ(WriteBusRescanType::isBusScanAllowed(), c.bus) << c.value;
        EXPECT_EQ(WriteBusRescanType::isDiscoveryBusScanAllowed(), c.discovery) << c.value;
        const std::string text = logged();
        // The added newline makes sure the log line ends right after the second state, with
        // nothing following it.
        EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << text;
        // The first and last positions of the word are equal only if it occurs once. The check
        // above has already ruled out that it is missing.
        EXPECT_EQ(text.find("Rescan"), text.rfind("Rescan")) << "one line: " << text;
        EXPECT_EQ(marks(), c.marks) << c.value;
    }
}

TEST_F(BusRescanType, AnInvalidValueChangesNothingButIsLoggedAndAMissingOneIsNot)
{
    // Starts from the mixed state, one permission on and one off, so that a fallback to all
    // enabled or to all disabled would show up in the checks below.
    run(DISCOVERY_DISABLED);
    // Values have to match exactly: a different letter case, a trailing space, an unknown word and
    // an empty string are all refused as invalid. The empty one counts as a present but bad value,
    // not as a missing one.
    for (const std::string& bad : {std::string("ATTR_VALUE_BUS_RESCAN_TYPE_ALL_disabled"), ALL_DISABLED + " ",
                                   std::string("x"), std::string()}) {
        log->Clear();
        Core::OperationReturn result = run(bad);
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID) << bad;
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_ARGUMENT_NAME), Root::ATTR_NAME_BUS_RESCAN_TYPE);
        EXPECT_TRUE(WriteBusRescanType::isBusScanAllowed());
        EXPECT_FALSE(WriteBusRescanType::isDiscoveryBusScanAllowed());
        // The line is written for a refused value too, and it reports the permissions that are
        // still in force.
        EXPECT_NE(logged().find("AllowBusScans: Enabled, AllowDiscoveryBusScans: Disabled"), std::string::npos);
    }

    log->Clear();
    // An unrelated argument is supplied, so the list is not empty and the operation has to look
    // for its own name in it.
    Core::OperationReturn missing = run(nullptr, {"ATTR_NAME_OTHER"});
    EXPECT_EQ(missing.getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING);
    EXPECT_EQ(missing.getValueFor(Status::ATTR_NAME_ARGUMENT_NAME), Root::ATTR_NAME_BUS_RESCAN_TYPE);
    EXPECT_EQ(logged().find("Rescan flags"), std::string::npos) << logged();
    EXPECT_FALSE(WriteBusRescanType::isDiscoveryBusScanAllowed());

    // Other arguments beside it change nothing; the list is cleared after
    // each perform, so the value must be given again.
    EXPECT_TRUE(static_cast<bool>(run(&ALL_DISABLED, {"ATTR_NAME_OTHER"})));
    // The permission changed from true to false, so the run above really applied its value and did
    // not merely report success.
    EXPECT_FALSE(WriteBusRescanType::isBusScanAllowed());
    // If the value from the previous run were still in the list, this call would succeed instead
    // of reporting it missing.
    EXPECT_EQ(run(nullptr).getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING);
}
