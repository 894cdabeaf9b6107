// Tasks discovery: the surface scan's state from the surface delay, a
// failed read, and devices other than controllers.
#include <gtest/gtest.h>

#include "discovertasks.h"
#include "drivecage.h"
#include "fakecontroller.h"
#include "tasks.h"

namespace {

using namespace DiscoveryTest;
const unsigned int SURFACE_STATUS = 0x70;

class TasksDiscovery : public ControllerTest {
protected:
    std::string taskStatus()
    {
        std::vector<Common::shared_ptr<Core::Device> > children = childrenOf(*controller);
        EXPECT_EQ(children.size(), 1u);
        if (children.empty())
            return "none";
        EXPECT_EQ(children[0]->getValueFor("ATTR_NAME_TASK_NAME"), "SurfaceScan");
        return children[0]->getValueFor("ATTR_NAME_TASK_STATUS");
    }
    FakeChannel channel;
    Operations::DiscoverTasks operation;
};

TEST_F(TasksDiscovery, SurfaceScanStateFollowsTheSurfaceDelay)
{
    std::vector<unsigned char>& reply = channel.reply(SURFACE_STATUS, 0, 0, 7168);
    EXPECT_TRUE(static_cast<bool>(operation.discover(*controller, channel, *controller)));
    EXPECT_EQ(taskStatus(), "ATTR_VALUE_TASK_STATUS_STOPPED");
    put16(reply, 100, 1);
    operation.discover(*controller, channel, *controller);
    EXPECT_EQ(taskStatus(), "ATTR_VALUE_TASK_STATUS_RUNNING");
}

// Unanswered, the listing fails and publishes no task without its status:
// the task listed before stays as it was.
TEST_F(TasksDiscovery, FailedReadFailsTheListing)
{
    channel.failingOpcodes = {SURFACE_STATUS};
    EXPECT_FALSE(static_cast<bool>(operation.discover(*controller, channel, *controller)));
    EXPECT_TRUE(childrenOf(*controller).empty());
}

TEST_F(TasksDiscovery, OtherDevicesGetNoTask)
{
    PhysicalDriveMap none(channel);
    Common::shared_ptr<Core::Device> cage(new Schema::DriveCage(0, 0, "1I", none));
    EXPECT_TRUE(static_cast<bool>(operation.discover(*cage, channel, *controller)));
    EXPECT_EQ(channel.count(SURFACE_STATUS), 0u);
    EXPECT_TRUE(childrenOf(*cage).empty());
}

}  // namespace
