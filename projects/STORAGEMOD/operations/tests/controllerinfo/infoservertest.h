// The simulated info server installed for each test, with its four
// controllers built as array controller devices, and helpers that change
// what a controller model answers.
#ifndef VORN_OPERATIONS_TESTS_INFOSERVERTEST_H
#define VORN_OPERATIONS_TESTS_INFOSERVERTEST_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arraycontroller.h"
#include "devicehandle.h"
#include "discoverarraycontroller.h"
#include "operationcontext.h"
#include "readarraycontrollerinfo.h"
#include "simarraycontroller.h"
#include "simbmicentries.h"
#include "simmachine.h"
#include "storageadapteriterator.h"

namespace ControllerInfoTest {

// A CCISS_REGNEWD among the opcodes of the log.
const unsigned int REGNEWD = 0x100;

class InfoServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        machine = Sim::Machine::Named("info-server", &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        const std::map<std::string, std::string> locations = {
            {"0000030000", "info-a"}, {"0000040000", "info-b"}, {"0000050000", "info-c"}, {"0000060000", "info-d"}};
        StorageAdapterIterator adapters;
        for (const std::string& adapter : adapters.arrayControllerList) {
            std::string fields[Core::SysMod::DEVICE_PROPERTY_COUNT];
            Core::SysMod::toPropertyTable(adapter, fields);
            auto found = locations.find(fields[Core::SysMod::SPID_PCI_LOCATION]);
            if (found != locations.end())
                handles[found->second] = adapter;
        }
        ASSERT_EQ(handles.size(), 4u);
    }
    void TearDown() override
    {
        devices.clear();
        if (machine)
            machine->Uninstall();
    }

    // The controller as discovery builds it (identify sent then); the
    // model's log starts empty afterwards.
    Schema::ArrayController& controller(const std::string& id)
    {
        Common::shared_ptr<Core::Device> device = Operations::DiscoverArrayController::deviceForAdapter(handles[id]);
        EXPECT_TRUE(device);
        devices.push_back(device);
        machine->Controller(id)->Log().clear();
        return dynamic_cast<Schema::ArrayController&>(*device);
    }
    // A controller device on the same node with other unit limits.
    Schema::ArrayController& controller(const std::string& id, unsigned short logical, unsigned short physical)
    {
        Common::shared_ptr<Core::Device> device(new Schema::ArrayController(handles[id], logical, physical, id));
        devices.push_back(device);
        return dynamic_cast<Schema::ArrayController&>(*device);
    }

    static Core::OperationReturn read(Schema::ArrayController& controller, bool bottomUp = false)
    {
        Operations::ReadArrayControllerInfo op;
        if (bottomUp)
            op.SetOperationContext(Common::shared_ptr<Core::OperationContext>(
                new Core::OperationContext(Core::OperationContext::REENUMERATE_CONTEXT_BOTTOM_UP)));
        return op.visit(controller);
    }

    // Member values written over a read of the opcode (logical drive
    // `index` only, when given), after what the description sets.
    void patch(const std::string& id, unsigned int opcode, const nlohmann::json& fields, int index = -1)
    {
        nlohmann::json entry = {{"opcode", opcode}, {"fields", fields}};
        if (index >= 0)
            entry["index"] = index;
        const Sim::BmicReplySpec extra = Sim::ReadBmicReply(entry);
        std::vector<Sim::BmicReplySpec>& replies = machine->Controller(id)->Bmic().replies;
        for (Sim::BmicReplySpec& spec : replies)
            if (spec.address.opcode == opcode && spec.address.index == extra.address.index && !spec.address.write) {
                spec.patches.insert(spec.patches.end(), extra.patches.begin(), extra.patches.end());
                spec.totalSet = spec.totalSet || extra.totalSet;
                return;
            }
        replies.insert(replies.begin(), extra);
    }
    // Every read of the opcode fails (a controller command status fault).
    void fail(const std::string& id, unsigned int opcode)
    {
        machine->Controller(id)->Bmic().faults.push_back(
            Sim::ReadBmicFault({{"opcode", opcode}, {"kind", "command_status"}, {"times", 0}}));
    }

    // Controller-command opcodes (and REGNEWD) that reached the model.
    std::vector<unsigned int> sent(const std::string& id) const
    {
        std::vector<unsigned int> opcodes;
        for (const Sim::CommandRecord& record : machine->Controller(id)->Log()) {
            if (record.route == "CCISS_REGNEWD")
                opcodes.push_back(REGNEWD);
            else if (record.cdb.size() == 10 && (record.cdb[0] == 0x26 || record.cdb[0] == 0x27))
                opcodes.push_back(record.cdb[6]);
        }
        return opcodes;
    }
    // The records of one opcode.
    std::vector<Sim::CommandRecord> records(const std::string& id, unsigned int opcode) const
    {
        std::vector<Sim::CommandRecord> found;
        for (const Sim::CommandRecord& record : machine->Controller(id)->Log())
            if (record.cdb.size() == 10 && record.cdb[6] == opcode)
                found.push_back(record);
        return found;
    }

    std::unique_ptr<Sim::Machine> machine;
    std::map<std::string, std::string> handles;
    std::vector<Common::shared_ptr<Core::Device>> devices;
};

} // namespace ControllerInfoTest

#endif
