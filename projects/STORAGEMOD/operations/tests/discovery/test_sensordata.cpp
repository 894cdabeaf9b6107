// Controller sensor records: the 78h reply's count and 47-byte records.
#include <gtest/gtest.h>

#include <cstring>

#include "discoverytestmachine.h"
#include "sensordata.h"
#include "simfault.h"
#include "testdevice.h"

namespace {

using TestSupport::TestDevice;

std::vector<std::uint8_t> sensorReply(unsigned int count)
{
    std::vector<std::uint8_t> reply(1516, 0);
    std::memcpy(&reply[0], &count, 4);
    for (unsigned int n = 0; n < 32; ++n) {
        reply[12 + 47 * n] = static_cast<std::uint8_t>(n + 1);       // first byte of record n
        reply[12 + 47 * n + 46] = static_cast<std::uint8_t>(0x80 | n); // last byte of record n
    }
    return reply;
}

typedef RackServerController SensorDataOnController;

TEST_F(SensorDataOnController, ThirtyTwoRecordsAreKeptAsDelivered)
{
    model->SetBmicReply(0x78, sensorReply(32));
    SensorData sensors(device);
    ASSERT_EQ(32u, sensors.GetCount());
    const SensorData::SensorInfo* last = sensors.GetInfo(31);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(32, last->bytes[0]);         // byte 1469 of the reply
    EXPECT_EQ(0x80 | 31, last->bytes[46]); // byte 1515
    EXPECT_EQ(1, sensors.GetInfo(0)->bytes[0]);
    EXPECT_EQ(nullptr, sensors.GetInfo(32));
    // One command, selector 1 in the byte parameter (CDB byte 7 is the
    // high byte of the index).
    ASSERT_EQ(std::vector<unsigned int>({0x78}), opcodes());
}

TEST_F(SensorDataOnController, CountsOfZeroAndAboveThirtyTwoKeepNoRecord)
{
    for (unsigned int count : {0u, 33u, 0xFFFFFFFFu}) {
        model->SetBmicReply(0x78, sensorReply(count));
        SensorData sensors(device);
        EXPECT_EQ(0u, sensors.GetCount()) << count;
        EXPECT_EQ(nullptr, sensors.GetInfo(0)) << count;
    }
}

TEST_F(SensorDataOnController, FailedCommandGivesNoRecords)
{
    model->SetBmicReply(0x78, sensorReply(5));
    model->Faults().Push(Sim::Fault::ControllerStatus(1));
    SensorData sensors(device);
    EXPECT_EQ(0u, sensors.GetCount());
}

TEST(SensorData, DeviceThatIsNotAControllerKeepsNoRecord)
{
    SensorData sensors(Common::shared_ptr<Core::Device>(new TestDevice("X", "1")));
    EXPECT_EQ(0u, sensors.GetCount());
}

} // namespace
