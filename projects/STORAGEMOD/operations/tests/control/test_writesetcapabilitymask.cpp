// The capability-mask write: switches set by their arguments, the failure
// answer, and the marks of the capability tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capability.h"
#include "device.h"
#include "globalcapabilitymask.h"
#include "modroot.h"
#include "vornmodnames.h"
#include "writesetcapabilitymask.h"

namespace Status = Interface::VORNMod::OperationReturn;
// The switches are static members and so shared by the whole process; a change made in one test
// would be seen by the next unless it is undone.
typedef Interface::StorageMod::GlobalCapabilityMaskClass Mask;

namespace {

// Every switch the fixture saves and restores, held by address. A switch added to the mask class
// has to be added here too if a test can change it. The last one, m_EnableAnyExpanderFlash, has no
// row in the capability tree but is watched by the failure test.
bool* const kSwitches[] = {&Mask::m_EnableExperimental, &Mask::m_EnableXOCMasking,
                           &Mask::m_EnableGenericControllerSupport, &Mask::m_EnableOfflineSupport,
                           &Mask::m_EnableAcousticDebug, &Mask::m_EnableZUQScripting,
                           &Mask::m_EnableZUQScriptingSplitJoin, &Mask::m_EnableAnySEPFlash,
                           &Mask::m_PDriveControllerInfo, &Mask::m_EncryptionSupport, &Mask::m_ZintrelSupport,
                           &Mask::m_VexmoorSupport, &Mask::m_SanitizeSupport, &Mask::m_DirectAccessSanitizeSupport,
                           &Mask::m_DevelopmentMockInterfaceSupport, &Mask::m_disableSSDVexmoorDefault,
                           &Mask::m_EnableAnyExpanderFlash};

// Saves the process-wide switches before each test and puts them back afterwards, so the tests can
// run in any order.
class CapabilityMask : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (bool* flag : kSwitches)
            saved.push_back(*flag);
    }
    void TearDown() override
    {
        // The saved values are matched to the switches by position, and the loop runs over what
        // was saved, so a setup that stopped early restores no more than it read.
        for (std::size_t i = 0; i < saved.size(); ++i)
            *kSwitches[i] = saved[i];
    }
    // Several calls before one run() build up a single request with its arguments in that order.
    void add(const std::string& name, const std::string& value,
             Core::DeviceOperation::EnAction action = Core::DeviceOperation::ACTION_ABSOLUTE)
    {
        op->SetArgument(Core::DeviceOperation::Argument(
            action, Core::DeviceOperation::ArgumentValue(name, Core::AttributeValue(value))));
    }
    std::string run() { return root->perform(op).getValueFor(Status::ATTR_NAME_STATUS); }
    // Per class: "NAME D:<default instance suffix> C:<current instance suffix>".
    std::vector<std::string> marks()
    {
        std::vector<std::string> found;
        // The tree is built anew on each call, so the marks follow the switches as they stand now.
        Common::shared_ptr<Core::Capability> tree = op->getCapabilityPtr(root);
        for (auto cls = tree->beginChild(); cls != tree->endChild(); ++cls) {
            const std::string name =
                (*cls)->getValueFor(Interface::VORNMod::Capability::ATTR_NAME_ATTRIBUTE_NAME);
            // The suffixes are appended and not assigned: a class with two marked instances would
            // yield "ENABLEDISABLE" and one with none an empty string, and both fail the
            // comparison.
            std::string def, cur;
            for (auto inst = (*cls)->beginChild(); inst != (*cls)->endChild(); ++inst) {
                const std::string value = (*inst)->getValueFor(name);
                // Takes what follows the last underscore: a value ending in
                // "_SANITIZE_SUPPORT_DISABLE" gives "DISABLE".
                const std::string suffix = value.substr(value.rfind('_') + 1);
                if ((*inst)->hasAttribute("ATTR_NAME_DEFAULT_VALUE"))
                    def += suffix;
                if ((*inst)->hasAttribute("ATTR_NAME_CURRENT_VALUE"))
                    cur += suffix;
            }
            // Cuts the common prefix by its length alone, so the class names have to begin with
            // it.
            found.push_back(name.substr(std::string("ATTR_NAME_CAPABILITY_MASK_").size()) + " D:" + def + " C:" + cur);
        }
        return found;
    }

    std::vector<bool> saved;
    // The fixture is constructed anew for each test, so every test starts with its own root and an
    // operation without arguments.
    Common::shared_ptr<Core::Device> root = (new Schema::ModRoot())->getDevicePtr();
    Common::shared_ptr<Core::DeviceOperation> op{new Operations::WriteSetCapabilityMask()};
};

}  // namespace

// Depends on the switches still having their start values, which holds because the other tests
// restore what they change.
TEST_F(CapabilityMask, AFreshProcessMarksTheStartValuesWithSepFlashTheOnlyCurrentOffItsDefault)
{
    // The order is that of the tree, and the comparison covers it too. The default is fixed per
    // row while the current mark follows the switch, so ANY_SEP_FLASH can show two different
    // values.
    const std::vector<std::string> expected = {
        "EXPERIMENTAL D:DISABLE C:DISABLE",
        "XOC D:DISABLE C:DISABLE",
        "GENERIC_CONTROLLER D:DISABLE C:DISABLE",
        "OFFLINE D:DISABLE C:DISABLE",
        "ACOUSTIC_DEBUG D:DISABLE C:DISABLE",
        "ZUQ_SCRIPTING D:DISABLE C:DISABLE",
        "ZUQ_SCRIPTING_SPLITJOIN D:DISABLE C:DISABLE",
        "ANY_SEP_FLASH D:DISABLE C:ENABLE",
        "READ_PDRIVE_CONTROLLER_INFO D:DISABLE C:DISABLE",
        "ENCRYPTION_SUPPORT D:ENABLE C:ENABLE",
        "ZINTREL_SUPPORT D:ENABLE C:ENABLE",
        "VEXMOOR_SUPPORT D:ENABLE C:ENABLE",
        "SANITIZE_SUPPORT D:ENABLE C:ENABLE",
        "DIRECT_ACCESS_SANITIZE_SUPPORT D:ENABLE C:ENABLE",
        "DEVELOPMENT_MOCK_INTERFACE_SUPPORT D:DISABLE C:DISABLE",
        "SSD_VEXMOOR_DEFAULT D:ENABLE C:ENABLE",
    };
    EXPECT_EQ(marks(), expected);
    EXPECT_EQ(run(), Status::ATTR_VALUE_STATUS_SUCCESS) << "no arguments";
    EXPECT_EQ(marks(), expected);
}

TEST_F(CapabilityMask, ValuesSetTheirSwitchesAndTheInvertedRowStoresTheOpposite)
{
    add("ATTR_NAME_CAPABILITY_MASK_READ_PDRIVE_CONTROLLER_INFO",
        "ATTR_VALUE_CAPABILITY_MASK_READ_PDRIVE_CONTROLLER_INFO_ENABLE");
    // This switch is stored as "disable", so the DISABLE value has to set it to true, and the tree
    // has to turn it round again when marking the current value.
    add("ATTR_NAME_CAPABILITY_MASK_SSD_VEXMOOR_DEFAULT", "ATTR_VALUE_CAPABILITY_MASK_SSD_VEXMOOR_DEFAULT_DISABLE");
    // Support starts out enabled, so a comparison that ignored case would turn the switch off and
    // be noticed.
    add("ATTR_NAME_CAPABILITY_MASK_SANITIZE_SUPPORT", "attr_value_capability_mask_sanitize_support_disable");
    EXPECT_EQ(run(), Status::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_TRUE(Mask::m_PDriveControllerInfo);
    EXPECT_TRUE(Mask::m_disableSSDVexmoorDefault);
    EXPECT_TRUE(Mask::m_SanitizeSupport) << "a value in another case changes nothing";
    const std::vector<std::string> now = marks();
    // The indexes are zero-based positions in the row order that the first test spells out.
    EXPECT_EQ(now[8], "READ_PDRIVE_CONTROLLER_INFO D:DISABLE C:ENABLE");
    EXPECT_EQ(now[15], "SSD_VEXMOOR_DEFAULT D:ENABLE C:DISABLE");
}

TEST_F(CapabilityMask, AnUnknownNameOrAnotherActionFailsKeepingWhatWasStoredBefore)
{
    // A known name comes first and an unknown one second, to show that arguments are stored one by
    // one and that a later failure does not roll back the earlier ones.
    add("ATTR_NAME_CAPABILITY_MASK_OFFLINE", "ATTR_VALUE_CAPABILITY_MASK_OFFLINE_ENABLE");
    add("ATTR_NAME_CAPABILITY_MASK_ANY_EXPANDER_FLASH", "ATTR_VALUE_CAPABILITY_MASK_ANY_EXPANDER_FLASH_DISABLE");
    const Core::OperationReturn result = root->perform(op);
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_FAILURE);
    // The failure is a plain one: it does not tell the caller which argument was to blame.
    EXPECT_FALSE(result.hasAttribute(Status::ATTR_NAME_ARGUMENT_NAME));
    EXPECT_TRUE(Mask::m_EnableOfflineSupport);
    // The switch exists, but its name is not one the operation accepts, so the DISABLE value
    // leaves it on.
    EXPECT_TRUE(Mask::m_EnableAnyExpanderFlash);

    // The name and the value are valid; only the relative action is wrong, and the switch has to
    // stay off.
    add("ATTR_NAME_CAPABILITY_MASK_XOC", "ATTR_VALUE_CAPABILITY_MASK_XOC_ENABLE",
        Core::DeviceOperation::ACTION_RELATIVE);
    EXPECT_EQ(run(), Status::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_FALSE(Mask::m_EnableXOCMasking);
}
