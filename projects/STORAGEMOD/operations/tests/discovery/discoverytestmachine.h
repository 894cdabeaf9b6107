// The simulated rack server with its controller "ciss-a" found and built as
// a Schema::ArrayController, for tests of operations below a controller.
#ifndef VORN_OPERATIONS_TESTS_DISCOVERYTESTMACHINE_H
#define VORN_OPERATIONS_TESTS_DISCOVERYTESTMACHINE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device.h"
#include "devicehandle.h"
#include "discoverarraycontroller.h"
#include "simarraycontroller.h"
#include "simmachine.h"
#include "storageadapteriterator.h"

class RackServerController : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        machine = Sim::Machine::Named("rack-server", &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        StorageAdapterIterator adapters;
        for (Common::list<std::string>::iterator it = adapters.arrayControllerList.begin();
             it != adapters.arrayControllerList.end(); ++it) {
            std::string fields[Core::SysMod::DEVICE_PROPERTY_COUNT];
            Core::SysMod::toPropertyTable(*it, fields);
            if (fields[Core::SysMod::SPID_PCI_LOCATION] == "0000030000")
                handle = *it;
        }
        ASSERT_FALSE(handle.empty());
        model = machine->Controller("ciss-a");
        ASSERT_TRUE(model);
        device = Operations::DiscoverArrayController::deviceForAdapter(handle);
        ASSERT_TRUE(device);
        model->Log().clear();
    }
    void TearDown() override
    {
        if (machine)
            machine->Uninstall();
    }

    // Controller-command opcodes that reached the controller, in order.
    std::vector<unsigned int> opcodes() const
    {
        std::vector<unsigned int> sent;
        for (const Sim::CommandRecord& record : model->Log()) {
            if (record.cdb.size() >= 10 && (record.cdb[0] == 0x26 || record.cdb[0] == 0x27))
                sent.push_back(record.cdb[6]);
        }
        return sent;
    }

    std::unique_ptr<Sim::Machine> machine;
    std::shared_ptr<Sim::ArrayController> model;
    std::string handle;
    Common::shared_ptr<Core::Device> device;
};

#endif
