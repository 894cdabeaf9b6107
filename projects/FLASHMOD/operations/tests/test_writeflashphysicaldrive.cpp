// The drive flash operation on a simulated SAS drive behind the rack
// server's controller: the default download activates the new image, and a
// failed chunk leaves the old firmware running.
#include "commandtestsupport.h"
#include "clientbuffers.h"
#include "flashmodnames.h"
#include "physicaldrive.h"
#include "vornmodnames.h"
#include "writeflashphysicaldrive.h"

#include <string>

namespace {

namespace Names = Interface::FlashMod::PhysicalDrive;

class WriteFlashPhysicalDriveTest : public CommandTest::RackServerTest
{
protected:
    Core::OperationReturn Flash(std::vector<std::uint8_t>& image)
    {
        Schema::PhysicalDrive drive(Drive("0000000000000001"), 0, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0);
        Operations::WriteFlashPhysicalDrive operation;
        Set(operation, Names::ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<std::uintptr_t>(image.data())));
        Set(operation, Names::ATTR_NAME_BUFFER_SIZE, std::to_string(image.size()));
        EXPECT_TRUE(Interface::FlashMod::RegisterClientBuffer(image.data(), image.size(), false));
        Core::OperationReturn result = operation.visit(drive);
        Interface::FlashMod::UnregisterClientBuffer(image.data());
        return result;
    }
    static void Set(Core::DeviceOperation& operation, const char* name, const std::string& value)
    {
        operation.SetArgument(Core::DeviceOperation::Argument(
            Core::DeviceOperation::ACTION_ABSOLUTE, Core::DeviceOperation::ArgumentValue(name, Core::AttributeValue(value))));
    }
};

TEST_F(WriteFlashPhysicalDriveTest, DefaultFlashDownloadsInChunksAndActivates)
{
    std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("ciss-a:disk0");
    std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 100000);
    Core::OperationReturn result = Flash(image);
    EXPECT_TRUE(static_cast<bool>(result));
    EXPECT_EQ(disk->FirmwareState().activations, 1u);
    EXPECT_EQ(disk->GetIdentity().revision, "2.00");
    std::vector<unsigned> modes;
    for (const Sim::CommandRecord& record : disk->Log())
        if (!record.cdb.empty() && record.cdb[0] == 0x3B)
            modes.push_back(record.cdb[1]);
    EXPECT_EQ(modes, (std::vector<unsigned>{0x0E, 0x0E, 0x0E, 0x0E, 0x0F}));
}

TEST_F(WriteFlashPhysicalDriveTest, AFailedChunkFailsAndKeepsTheRunningFirmware)
{
    std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("ciss-a:disk0");
    const std::string before = disk->GetIdentity().revision;
    disk->Faults().Push(Sim::Fault::CheckCondition(0x04, 0x44, 0x00)); // the first chunk
    std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 100000);
    EXPECT_FALSE(static_cast<bool>(Flash(image)));
    EXPECT_EQ(disk->FirmwareState().activations, 0u);
    EXPECT_EQ(disk->GetIdentity().revision, before);
}

} // namespace
