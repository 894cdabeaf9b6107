// A simulated disk keeps no sense data for REQUEST SENSE: after a command
// ends in CHECK CONDITION with its sense returned, the follow-up REQUEST
// SENSE answers NO SENSE, as a Linux host sees it (the sense went back
// with the failed command).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simmachine.h"

namespace {

Sim::ScsiReply Scsi(Sim::ScsiDisk& disk, std::vector<std::uint8_t> cdb, std::uint32_t room)
{
    Sim::ScsiCommand command;
    command.cdb = cdb;
    command.direction = room ? Sim::ScsiCommand::IN : Sim::ScsiCommand::NONE;
    command.dataInLength = room;
    return disk.Submit(command, Sim::CommandRecord());
}

}  // namespace

TEST(SimRequestSense, AfterACheckConditionWithSenseTheFollowUpAnswersNoSense)
{
    const std::string text = R"({"name": "t", "controllers": [{"id": "c", "physical": [
        {"lun": "0000000000000301", "type": 2, "id": "d3", "serial": "D3", "blocks": 4096}]}]})";
    std::string error;
    auto machine = Sim::Machine::FromJson(text, &error);
    ASSERT_TRUE(machine) << error;
    Sim::ScsiDisk& disk = *machine->Disk("d3");

    const Sim::ScsiReply failed = Scsi(disk, {0xFF, 0, 0, 0, 0, 0}, 0);
    ASSERT_EQ(failed.status, 0x02);
    ASSERT_GE(failed.sense.size(), 14u);
    EXPECT_EQ(failed.sense[2] & 0x0F, 0x05);
    EXPECT_EQ(failed.sense[12], 0x20);

    const Sim::ScsiReply followUp = Scsi(disk, {0x03, 0, 0, 0, 18, 0}, 18);
    EXPECT_EQ(followUp.status, 0x00);
    ASSERT_EQ(followUp.dataIn.size(), 18u);
    EXPECT_EQ(followUp.dataIn[0], 0x70);
    EXPECT_EQ(followUp.dataIn[2] & 0x0F, 0x00) << "NO SENSE";
    EXPECT_EQ(followUp.dataIn[12], 0x00);
    EXPECT_EQ(followUp.dataIn[13], 0x00);
}
