// The simulated rack server installed for each test, with the handle of its
// CISS controller (PCI 0000:03:00.0) as the adapter iterator lists it.
#ifndef VORN_OPERATIONS_TESTS_RACKSERVERTEST_H
#define VORN_OPERATIONS_TESTS_RACKSERVERTEST_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devicehandle.h"
#include "simmachine.h"
#include "storageadapteriterator.h"

namespace DiscoveryTest {

class RackServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        machine = Sim::Machine::Named("rack-server", &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        StorageAdapterIterator adapters;
        for (const std::string& adapter : adapters.arrayControllerList) {
            std::string fields[Core::SysMod::DEVICE_PROPERTY_COUNT];
            Core::SysMod::toPropertyTable(adapter, fields);
            if (fields[Core::SysMod::SPID_PCI_LOCATION] == "0000030000")
                cissHandle = adapter;
        }
        ASSERT_FALSE(cissHandle.empty());
    }
    void TearDown() override
    {
        if (machine)
            machine->Uninstall();
    }

    std::unique_ptr<Sim::Machine> machine;
    std::string cissHandle;
};

}  // namespace DiscoveryTest

#endif
