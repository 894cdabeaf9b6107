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
#include "rackservertest.h"
#include "simarraycontroller.h"
#include "simmachine.h"
#include "storageadapteriterator.h"

class RackServerController : public DiscoveryTest::RackServerTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RackServerTest::SetUp());
        model = machine->Controller("ciss-a");
        ASSERT_TRUE(model);
        device = Operations::DiscoverArrayController::deviceForAdapter(cissHandle);
        ASSERT_TRUE(device);
        model->Log().clear();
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

    std::shared_ptr<Sim::ArrayController> model;
    Common::shared_ptr<Core::Device> device;
};

#endif
