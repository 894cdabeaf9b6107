// Consent: every operation the modules declare has been looked at, and the
// raw commands ask first unless they are on the read-only lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "changes.h"
#include "deviceoperation.h"
#include "flashmodinterface.h"
#include "operationregistrytables.h"
#include "readonlycommands.h"
#include "storagemodinterface.h"
#include "vornmodinterface.h"

namespace {

using Core::DeviceOperation;

// Operations this test binary declares for its own fixtures.
bool testFixture(const std::string& name) { return name.rfind("OPERATION_TEST_", 0) == 0; }

TEST(Consent, EveryWriteAndEveryReadTheModulesDeclareIsClassified)
{
    Interface::VORNMod::InitializeModule(false, false);
    Interface::StorageMod::InitializeModule();
    Interface::FlashMod::InitializeModule();
    const std::vector<Common::shared_ptr<DeviceOperation> > declared =
        Core::OperationRegistryTables::instance().declaredOperations();
    unsigned int writes = 0;
    for (const Common::shared_ptr<DeviceOperation>& operation : declared) {
        const std::string name = operation->name();
        if (testFixture(name))
            continue;
        const DeviceOperation::EnType kind = operation->eType();
        if (kind == DeviceOperation::WRITE)
            ++writes;
        // A write, or a read that could carry the caller's bytes, must sit
        // on the consent table or on one of the explicit lists beside it.
        if (kind == DeviceOperation::WRITE || kind == DeviceOperation::READ) {
            EXPECT_TRUE(Client::Changes::classified(name))
                << name << " is on none of the consent lists of client/src/changes.cpp: decide whether it asks first";
        }
    }
    EXPECT_GT(writes, 0u) << "the modules declared no write operation: the registry was not filled";
}

TEST(Consent, WhatAsksFirst)
{
    struct Case {
        const char* operation;
        bool readOnlyCommand;
        bool asks;
    } cases[] = {
        {"OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", false, true},
        {"OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", false, true},
        {"OPERATION_WRITE_SCSI_COMMAND", false, true},
        {"OPERATION_WRITE_SCSI_COMMAND", true, false},
        {"OPERATION_READ_SCSI_COMMAND", false, true},
        {"OPERATION_SEND_ATA_COMMAND", false, true},
        {"OPERATION_SEND_SMP_COMMAND", true, false},
        {"OPERATION_WRITE_DEVICE_BLINK", false, false},
        {"OPERATION_READ_PHYSICAL_DRIVE_INFO", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Client::Changes::needsConsent(c.operation, c.readOnlyCommand), c.asks)
            << c.operation << " read-only " << c.readOnlyCommand;
}

TEST(Consent, ReadOnlyRawCommands)
{
    namespace R = Client::ReadOnlyCommands;
    const std::uint8_t inquiry[] = {0x12, 0, 0, 0, 0x24, 0};
    const std::uint8_t write10[] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    const std::uint8_t formatUnit[] = {0x04, 0, 0, 0, 0, 0};
    const std::uint8_t readCapacity16[] = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0};
    const std::uint8_t writeSame16[] = {0x93, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    const std::uint8_t reportOpcodes[] = {0xA3, 0x0C, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    const std::uint8_t setTargetGroups[] = {0xA4, 0x0A, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    const std::uint8_t writeBuffer[] = {0x3B, 0x05, 0, 0, 0, 0, 0, 0x10, 0, 0};
    EXPECT_TRUE(R::scsi(inquiry, sizeof inquiry, false));
    EXPECT_FALSE(R::scsi(inquiry, sizeof inquiry, true)) << "a read opcode that sends data is not a read";
    EXPECT_FALSE(R::scsi(write10, sizeof write10, false));
    EXPECT_FALSE(R::scsi(formatUnit, sizeof formatUnit, false));
    EXPECT_TRUE(R::scsi(readCapacity16, sizeof readCapacity16, false));
    EXPECT_FALSE(R::scsi(writeSame16, sizeof writeSame16, false));
    EXPECT_TRUE(R::scsi(reportOpcodes, sizeof reportOpcodes, false));
    EXPECT_FALSE(R::scsi(setTargetGroups, sizeof setTargetGroups, false));
    EXPECT_FALSE(R::scsi(writeBuffer, sizeof writeBuffer, false));
    EXPECT_FALSE(R::scsi(inquiry, 0, false));

    EXPECT_TRUE(R::controller(0x11, false));   // identify controller
    EXPECT_FALSE(R::controller(0x11, true));
    EXPECT_FALSE(R::controller(0x40, false));  // soft reset
    EXPECT_FALSE(R::controller(0xE4, false));  // erase drive

    const std::uint8_t identify[8] = {0, 0, 0, 0, 0, 0, 0xEC, 0};
    const std::uint8_t smartRead[8] = {0xD0, 0, 0, 0x4F, 0xC2, 0, 0xB0, 0};
    const std::uint8_t smartEnable[8] = {0xD8, 0, 0, 0x4F, 0xC2, 0, 0xB0, 0};
    const std::uint8_t sanitize[8] = {0x11, 0, 0, 0, 0, 0, 0xB4, 0};
    const std::uint8_t downloadMicrocode[8] = {0x07, 0, 0, 0, 0, 0, 0x92, 0};
    EXPECT_TRUE(R::ata(identify, false));
    EXPECT_TRUE(R::ata(smartRead, false));
    EXPECT_FALSE(R::ata(smartEnable, false));
    EXPECT_FALSE(R::ata(sanitize, false));
    EXPECT_FALSE(R::ata(downloadMicrocode, false));
    EXPECT_FALSE(R::ata(identify, true));

    EXPECT_TRUE(R::smp(0x40, 0x10));   // DISCOVER
    EXPECT_FALSE(R::smp(0x40, 0x91));  // PHY CONTROL
    EXPECT_FALSE(R::smp(0x40, 0x05));  // REPORT ZONE MANAGER PASSWORD
    EXPECT_FALSE(R::smp(0x41, 0x10));  // a response frame sent as a request
}

}  // namespace
