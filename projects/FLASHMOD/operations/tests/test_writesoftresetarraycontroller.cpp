// Controller soft reset and active image toggle on the simulated rack
// server's controller: what reaches the controller, what a refusal or a
// vanished node yields, and when the operations are offered.
#include "componentflashfixture.h"
#include "simbmicreply.h"
#include "flashmodnames.h"
#include "writesoftresetarraycontroller.h"
#include "writetoggleactiveromimage.h"

#include <cerrno>
#include <functional>

namespace {

using namespace ComponentFlashTest;
namespace AC = Interface::StorageMod::ArrayController;
namespace Return = Interface::VORNMod::OperationReturn;

class ControllerResetTest : public Fixture
{
protected:
    Core::OperationReturn Reset()
    {
        Operations::WriteSoftResetArrayController reset;
        return reset.visit(*controllerDevice);
    }
    Core::OperationReturn Toggle()
    {
        Operations::WriteToggleActiveRomImage toggle;
        return toggle.visit(*controllerDevice);
    }
    Sim::DeviceNode* Node() { return machine->Node("/dev/sg0"); }
    // A fault for the reset command alone (40h), `times` times.
    void ResetFault(Sim::Fault fault, unsigned int times = 1)
    {
        Sim::BmicFaultSpec onReset;
        onReset.address.opcode = 0x40;
        onReset.address.write = true;
        fault.remaining = times;
        onReset.fault = fault;
        model->Bmic().faults.push_back(onReset);
    }
};

} // namespace

TEST_F(ControllerResetTest, SoftResetSendsOneCommandWithoutDataAndThePendingImageRuns)
{
    model->revision = "1.00";
    model->Bmic().sPendingFirmwareVersion = "2.00";
    const Core::OperationReturn result = Reset();
    EXPECT_EQ(model->revision, "2.00");
    EXPECT_EQ(Status(result), Return::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_FALSE(result.hasAttribute(Return::ATTR_NAME_LOW_LEVEL_STATUS));
    const std::vector<Sim::CommandRecord> sent = Sent(0x40);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cdb, (std::vector<std::uint8_t>{0x27, 0, 0, 0, 0, 0, 0x40, 0, 0, 0}));
    EXPECT_TRUE(sent[0].dataOut.empty());
}

// Success rests on the pending image running afterwards. A refused reset,
// one that never reached the controller, and an error on the way after
// which the old image still runs with the new one pending, all fail; the
// last with RESET_NOT_CONFIRMED and the revisions read.
TEST_F(ControllerResetTest, SoftResetSucceedsOnlyWhenThePendingImageRunsAfterIt)
{
    namespace FlashReturn = Interface::FlashMod::OperationReturn;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool success;
        const char* lowLevel;   // expected ATTR_NAME_LOW_LEVEL_STATUS, null: none
        const char* reason;     // expected failure reason, null: none checked
    };
    const Case cases[] = {
        {"controller refuses (check condition)",
         [this] { ResetFault(Sim::Fault::CheckCondition(0x05, 0x24, 0x00)); }, false, nullptr, nullptr},
        {"controller refuses (command status)", [this] { ResetFault(Sim::Fault::ControllerStatus(0x0004)); }, false,
         nullptr, nullptr},
        {"node gone before the reset", [this] { machine->Platform().Unlink("/dev/sg0"); }, false, "2", nullptr},
        {"node vanishes as the command is handed over", [this] { ResetFault(Sim::Fault::Errno(ENODEV)); }, false,
         "19", nullptr},
        // The same errors a reset that tears its command down gives may
        // come before the command reached the controller: the pending
        // image still pending says it did not reset.
        {"input/output error before the controller", [this] { ResetFault(Sim::Fault::Errno(EIO)); }, false, "5",
         FlashReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_RESET_NOT_CONFIRMED},
        {"time-out before the controller", [this] { ResetFault(Sim::Fault::Errno(ETIMEDOUT)); }, false, "110",
         FlashReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_RESET_NOT_CONFIRMED},
        {"interrupted before the controller", [this] { ResetFault(Sim::Fault::Errno(EINTR)); }, false, "4",
         FlashReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_RESET_NOT_CONFIRMED},
        {"accepted", [] {}, true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        model->revision = "1.00";
        model->Bmic().sPendingFirmwareVersion = "2.00";
        c.arrange();
        const Core::OperationReturn result = Reset();
        EXPECT_EQ(Status(result) == Return::ATTR_VALUE_STATUS_SUCCESS, c.success) << c.what << ": " << Status(result);
        EXPECT_EQ(model->revision, c.success ? "2.00" : "1.00") << c.what;
        EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_LOW_LEVEL_STATUS), c.lowLevel ? c.lowLevel : "") << c.what;
        if (c.reason) {
            EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_OPERATION_FAILURE_REASON), c.reason) << c.what;
            EXPECT_EQ(result.getValueFor(Operations::WriteSoftResetArrayController::kRunningAfter), "1.00") << c.what;
            EXPECT_EQ(result.getValueFor(Operations::WriteSoftResetArrayController::kPendingBefore), "2.00") << c.what;
        }
    }
}

// With nothing pending the controller shows nothing of a reset but its
// acceptance: taken; an error on the way with nothing pending shows
// nothing, and fails.
TEST_F(ControllerResetTest, SoftResetWithNothingPendingRestsOnTheControllersAnswer)
{
    model->revision = "1.00";
    model->Bmic().sPendingFirmwareVersion.clear();
    EXPECT_EQ(Status(Reset()), Return::ATTR_VALUE_STATUS_SUCCESS);
    ResetFault(Sim::Fault::Errno(EIO));
    const Core::OperationReturn torn = Reset();
    EXPECT_EQ(Status(torn), Return::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(torn.getValueFor(Return::ATTR_NAME_OPERATION_FAILURE_REASON),
              Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_RESET_NOT_CONFIRMED);
}

TEST_F(ControllerResetTest, AResetWhoseControllerNeverAnswersAgainFailsAfterABoundedWait)
{
    model->revision = "1.00";
    model->Bmic().sPendingFirmwareVersion = "2.00";
    // The reset goes through; the controller answers nothing after it.
    Sim::BmicFaultSpec gone;
    gone.address.opcode = 0x11;
    gone.fault = Sim::Fault::Errno(EIO);
    gone.always = true;
    ResetFault(Sim::Fault::Errno(EIO));
    model->Bmic().faults.push_back(gone);
    machine->Platform().ClearSleeps();
    Operations::WriteSoftResetArrayController reset;
    // The identify before the reset fails too: nothing is known before.
    const Core::OperationReturn result = reset.visit(*controllerDevice);
    EXPECT_EQ(Status(result), Return::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_OPERATION_FAILURE_REASON),
              Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_NOT_FOUND_AFTER_RESET);
    unsigned long long waited = 0;
    for (unsigned int ms : machine->Platform().Sleeps())
        waited += ms;
    EXPECT_GE(waited, 2000u);
    EXPECT_LE(waited, 15u * 60u * 1000u);
    // Once the controller answers again with the pending image running,
    // the reset is a success.
    model->Bmic().faults.clear();
    EXPECT_EQ(Status(Reset()), Return::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(model->revision, "2.00");
}

TEST_F(ControllerResetTest, ToggleThenSoftResetRunsTheOtherImage)
{
    model->revision = "1.00";
    model->Bmic().romInactiveRevision = "0.90";
    EXPECT_EQ(Status(Toggle()), Return::ATTR_VALUE_STATUS_SUCCESS);
    const std::vector<Sim::CommandRecord> sent = Sent(0xFC);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cdb, (std::vector<std::uint8_t>{0x27, 0, 0, 0, 0, 0, 0xFC, 0, 0, 0}));
    EXPECT_TRUE(sent[0].dataOut.empty());
    EXPECT_EQ(model->Bmic().sPendingFirmwareVersion, "0.90");
    EXPECT_EQ(model->revision, "1.00");
    EXPECT_EQ(Status(Reset()), Return::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(model->revision, "0.90");
}

TEST_F(ControllerResetTest, ToggleRefusedByAControllerWithoutASecondImageFails)
{
    model->Bmic().romInactiveRevision.clear();
    const Core::OperationReturn refused = Toggle();
    EXPECT_NE(Status(refused), Return::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(refused.getValueFor(Return::ATTR_NAME_SCSI_SENSE_KEY), "5");
    EXPECT_EQ(refused.getValueFor(Return::ATTR_NAME_SCSI_ASC), "36");
    EXPECT_EQ(model->Bmic().sPendingFirmwareVersion, "");
}

TEST_F(ControllerResetTest, FiltersOfferTheResetOnAControllerNotInOrderButNeitherDuringActivation)
{
    struct Case {
        const char* what;
        const char* status;
        const char* ofa;        // null: none
        const char* recovery;   // null: absent
        const char* toggleReason;
        const char* resetReason;
    };
    const Case cases[] = {
        {"in order", AC::ATTR_VALUE_STATUS_OK, nullptr, nullptr, nullptr, nullptr},
        {"recovery image", AC::ATTR_VALUE_STATUS_OK, nullptr, "ATTR_VALUE_RECOVERY_ROM_SUPPORTED_TRUE", nullptr, nullptr},
        {"no recovery image", AC::ATTR_VALUE_STATUS_OK, nullptr, "ATTR_VALUE_RECOVERY_ROM_SUPPORTED_FALSE",
         Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_RECOVERY_ROM_NOT_SUPPORTED,
         nullptr},
        {"not OK", "ATTR_VALUE_STATUS_NOT_OK", nullptr, nullptr,
         AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK, nullptr},
        {"activation pending", AC::ATTR_VALUE_STATUS_OK, AC::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, nullptr,
         AC::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE, AC::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Set(controllerPtr, AC::ATTR_NAME_STATUS, c.status);
        if (c.ofa)
            Set(controllerPtr, AC::ATTR_NAME_OFA_STATUS, c.ofa);
        if (c.recovery)
            Set(controllerPtr, "ATTR_NAME_RECOVERY_ROM_SUPPORTED", c.recovery);
        const Core::FilterReturn toggle = Operations::WriteToggleActiveRomImage().pFilter()->apply(controllerPtr);
        const Core::FilterReturn reset = Operations::WriteSoftResetArrayController().pFilter()->apply(controllerPtr);
        EXPECT_EQ(toggle.allowed, c.toggleReason == nullptr) << c.what;
        EXPECT_EQ(reset.allowed, c.resetReason == nullptr) << c.what;
        if (c.toggleReason) {
            EXPECT_EQ(Reason(toggle), c.toggleReason) << c.what;
        }
        if (c.resetReason) {
            EXPECT_EQ(Reason(reset), c.resetReason) << c.what;
        }
    }
}
