// An array controller whose controller commands go to a FakeChannel, with
// one physical drive below it; the drive's controller commands climb to the
// channel. Controller attributes are seeded by the tests, as the controller
// information read would publish them.
#ifndef VORN_OPERATIONS_TESTS_DEVICEINFOFIXTURE_H
#define VORN_OPERATIONS_TESTS_DEVICEINFOFIXTURE_H

#include <string>

#include "../discovery/fakecontroller.h"
#include "arraycontroller.h"
#include "modroot.h"
#include "physicaldrive.h"
#include "port.h"

namespace DeviceInfoTest {

typedef Common::shared_ptr<Core::Device> DevicePtr;

// Takes the place of a real controller in the device tree: the overrides hand both the commands
// and the remembered reply sizes to the channel, so a test can script and inspect them there.
class FakeArrayController : public Schema::ArrayController {
public:
    explicit FakeArrayController(DiscoveryTest::FakeChannel& channel)
        : Schema::ArrayController("/nonexistent/ciss0", 32, 128, "1"), channel(&channel)
    {
    }
    bool sendBMICCommand(BmicCommand& command) const override { return channel->sendBMICCommand(command); }
    unsigned int readSizeFromCacheFor(unsigned char const& opcode) override { return channel->readSizeFromCacheFor(opcode); }
    void WriteSizeToCacheFor(unsigned char const& opcode, unsigned int const& size) override
    {
        channel->WriteSizeToCacheFor(opcode, size);
    }
    // Not owned: the channel has to outlive every controller built on it.
    DiscoveryTest::FakeChannel* channel;
};

inline void seed(const DevicePtr& device, const std::string& name, const std::string& value)
{
    device->Receive(Core::Attribute(name, Core::AttributeValue(value)));
}

class ControllerTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = (new Schema::ModRoot())->getDevicePtr();
        // The controller is read back from the root after it was received, so the tests work on
        // the device that the tree holds.
        root->receive(DevicePtr(new FakeArrayController(channel)));
        controller = *root->beginChild();
    }
    DevicePtr addDrive(unsigned int number)
    {
        controller->receive(
            DevicePtr(new Schema::PhysicalDrive("/nonexistent/sg9", number, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)));
        DevicePtr found;
        // The loop does not stop at the first match, so with several drives the last one in child
        // order is returned.
        for (Core::Device::ChildIterator it = controller->beginChild(); it != controller->endChild(); ++it)
            if (dynamic_cast<Schema::PhysicalDrive*>(it->get()))
                found = *it;
        return found;
    }
    DevicePtr addPort(unsigned short id)
    {
        controller->receive(DevicePtr(new Schema::Port("/nonexistent/ciss0", id)));
        DevicePtr last;
        // Ports seeded by earlier calls already have an id and are passed over: after addPort(1),
        // addPort(2) finds only the new port. This is why the id is seeded before returning.
        for (Core::Device::ChildIterator it = controller->beginChild(); it != controller->endChild(); ++it)
            if (Schema::Port* port = dynamic_cast<Schema::Port*>(it->get()))
                if (port->getValueFor("ATTR_NAME_PORT_ID").empty())
                    last = *it;
        if (last)
            seed(last, "ATTR_NAME_PORT_ID", std::to_string(id));
        return last;
    }

    // Declared before the devices so that it is destroyed after them; the controller keeps a plain
    // pointer to it.
    DiscoveryTest::FakeChannel channel;
    DevicePtr root, controller;
};

}  // namespace DeviceInfoTest

#endif
