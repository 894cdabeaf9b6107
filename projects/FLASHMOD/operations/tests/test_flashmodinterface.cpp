/*
 * Checks module initialization by what it leaves behind: a status description rule, the sizes of
 * the registration tables and the registered type names. Answers built from bare status and sense
 * bytes are turned into text, which shows whether the rule applies. The rule and the tables are
 * shared by the whole process, so the test that removes the rule must put it back. Each test
 * initializes the modules it needs itself and does not rely on another having run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deviceidentity.h"
#include "flashmodinterface.h"
#include "flashmodnames.h"
#include "operationregistrytables.h"
#include "answeredstatus.h"
#include "storagemodinterface.h"

namespace {

using CommandTest::Answer;

const char* const FLASH_ERROR = Interface::FlashMod::OperationReturn::ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR;

} // namespace

TEST(FlashModInitializeModule, CommandSequenceErrorOfStatus00FFIsAFlashError)
{
    struct Case {
        unsigned short commandStatus;
        unsigned char scsiStatus, senseKey, asc, ascq;
        bool flashError;
    };
    // The first three rows vary only the last byte and all match, so the rule covers any ascq.
    // Each false row changes one other value; 0x01FF shares its low byte with 0x00FF and must
    // still not match.
    const Case cases[] = {
        {0x00FF, 0x02, 0x05, 0x2C, 0x00, true},  {0x00FF, 0x02, 0x05, 0x2C, 0x01, true},
        {0x00FF, 0x02, 0x05, 0x2C, 0xFF, true},  {0x0004, 0x02, 0x05, 0x2C, 0x00, false},
        {0x01FF, 0x02, 0x05, 0x2C, 0x00, false}, {0x00FF, 0x02, 0x05, 0x24, 0x00, false},
        {0x00FF, 0x02, 0x04, 0x2C, 0x00, false}, {0x00FF, 0x08, 0x05, 0x2C, 0x00, false},
    };
    Interface::FlashMod::InitializeModule();
    for (const Case& c : cases) {
        const std::string text = Answer(c.commandStatus, c.scsiStatus, c.senseKey, c.asc, c.ascq).statusDescription();
        EXPECT_EQ(text == FLASH_ERROR, c.flashError)
            << std::hex << c.commandStatus << " " << int(c.scsiStatus) << "/" << int(c.senseKey) << "/" << int(c.asc)
            << "/" << int(c.ascq) << ": " << text;
    }
}

TEST(FlashModInitializeModule, OnlyTheFirstCallHasAnEffect)
{
    Interface::FlashMod::InitializeModule();
    Interface::StorageMod::InitializeModule();
    Core::OperationRegistryTables& tables = Core::OperationRegistryTables::instance();
    // Counted after both modules are in, so a difference below can only come from the repeated
    // calls.
    const unsigned int types = tables.typeCount();
    const unsigned int pairs = tables.dependencyCount();
    const unsigned int creators = tables.creatorCount();

    // A later call neither adds the status rule back nor registers anything.
    SCSIStatus::RemoveStatusDescription(0x00FF, 0x02, 0x05, 0x2C, 0xFF);
    // Were the rule still in place here, the check after the repeated calls could not tell a kept
    // rule from one added again.
    ASSERT_STRNE(Answer(0x00FF, 0x02, 0x05, 0x2C, 0x00).statusDescription(), FLASH_ERROR);
    Interface::FlashMod::InitializeModule();
    Interface::FlashMod::InitializeModule();
    EXPECT_STRNE(Answer(0x00FF, 0x02, 0x05, 0x2C, 0x00).statusDescription(), FLASH_ERROR);
    EXPECT_EQ(tables.typeCount(), types);
    EXPECT_EQ(tables.dependencyCount(), pairs);
    EXPECT_EQ(tables.creatorCount(), creators);
    // Restore the rule for the other tests of this process.
    SCSIStatus::AddStatusDescription(0x00FF, 0x02, 0x05, 0x2C, 0xFF, FLASH_ERROR);
}

// Every device type the modules register has its row in the identity
// table: a kind without one would be asked nothing before a change's
// commands reach it.
TEST(FlashModInitializeModule, EveryRegisteredDeviceTypeHasAnIdentityRow)
{
    Interface::StorageMod::InitializeModule();
    Interface::FlashMod::InitializeModule();
    const std::vector<std::string> types = Core::OperationRegistryTables::instance().typeNames();
    // With an empty list the loop below would pass without checking a single type.
    ASSERT_FALSE(types.empty());
    for (const std::string& type : types) {
        bool found = false;
        for (const Operations::DeviceIdentity::Kind& kind : Operations::DeviceIdentity::Kinds())
            found = found || type == kind.type;
        EXPECT_TRUE(found) << type << " has no row in the identity table";
    }
}
