// A look that keeps only the failures and the closing result, on every
// machine of sim/machines: it runs every operation a look that keeps every
// result runs, sends the same commands, leaves the same tree with the same
// values, and its list is that look's failures in that look's order, then
// the closing result.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "attributevalue.h"
#include "device.h"
#include "devicefactory.h"
#include "devicefinder.h"
#include "operationreturn.h"
#include "simmachine.h"
#include "storagemodinterface.h"
#include "vornmodinterface.h"

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

class FailuresOnly : public Core::Device::ReenumeratePredicate {
public:
    bool keepsEveryResult() const override { return false; }
};

std::string Named(const Core::OperationReturn& result)
{
    return result.getValueFor("ATTR_NAME_OPERATION_NAME") + "@" + result.getValueFor("ATTR_NAME_UNIQUE_ID") +
           (result ? "" : " " + result.getValueFor("ATTR_NAME_STATUS"));
}

// Every device of the tree with every value it publishes, in tree order.
std::vector<std::string> Tree(const DevicePtr& root)
{
    Common::list<DevicePtr> devices;
    Core::DeviceFinder(root).find(devices, Core::DeviceFinder::DIRECTION_DOWN);
    std::vector<std::string> lines;
    for (const DevicePtr& device : devices)
        for (auto it = device->beginAttribute(); it != device->endAttribute(); ++it)
            lines.push_back(device->toString() + " " + it->first + "=" + it->second.getText());
    return lines;
}

std::size_t Commands(const Sim::Machine& machine)
{
    std::size_t count = 0;
    for (const Sim::Machine::ModelLog& model : machine.ModelLogs())
        count += model.log->size();
    return count;
}

TEST(KeptResultsWalk, AFailuresOnlyLookDoesEveryLooksWorkAndListsItsFailures)
{
    const std::vector<std::string> machines = Sim::Machine::ShippedNames();
    ASSERT_FALSE(machines.empty());
    unsigned int failuresSeen = 0;
    for (const std::string& name : machines) {
        std::string error;
        std::unique_ptr<Sim::Machine> machine = Sim::Machine::Named(name, &error);
        ASSERT_TRUE(machine) << name << ": " << error;
        machine->Install();
        Interface::VORNMod::InitializeModule(false, false);
        Interface::StorageMod::InitializeModule();
        DevicePtr root = Core::DeviceFactory().pRoot();
        ASSERT_TRUE(root) << name;
        root->Reenumerate(Core::Device::ReenumeratePredicate());
        {
            SCOPED_TRACE(name);
            machine->ClearLogs();
            const Core::Device::OperationReturnList every = root->Reenumerate(Core::Device::ReenumeratePredicate());
            const std::size_t everyCommands = Commands(*machine);
            const std::vector<std::string> everyTree = Tree(root);
            machine->ClearLogs();
            const Core::Device::OperationReturnList kept = root->Reenumerate(FailuresOnly());
            EXPECT_EQ(Commands(*machine), everyCommands);
            EXPECT_EQ(Tree(root), everyTree);

            std::vector<std::string> expected, listed;
            for (const Core::OperationReturn& result : every)
                if (!result)
                    expected.push_back(Named(result));
            failuresSeen += static_cast<unsigned int>(expected.size());
            ASSERT_FALSE(every.empty());
            expected.push_back(Named(every.back()));
            for (const Core::OperationReturn& result : kept)
                listed.push_back(Named(result));
            EXPECT_EQ(listed, expected);
            EXPECT_GT(every.size(), kept.size());
        }
        root = DevicePtr();
        machine->Uninstall();
    }
    // Not a walk over successes alone: some machine's look fails somewhere.
    EXPECT_GT(failuresSeen, 0u);
}

} // namespace
