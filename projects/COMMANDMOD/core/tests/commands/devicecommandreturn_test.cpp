// Running commands for an operation: what a failed run writes into the
// operation's result, and that a failed result stops later commands.
#include "commandtestsupport.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "devicecommandreturn.h"
#include "transportmixins.h"
#include "vornmodnames.h"

#include <map>

namespace {

namespace Names = Interface::VORNMod::OperationReturn;

typedef CommandTest::BareTestUnitReady TestUnitReady;

// The attributes of a result that these tests look at.
std::map<std::string, std::string> Attributes(const Core::OperationReturn& result)
{
    // A name is entered just when the result has that attribute, so comparing the whole map with
    // an expected one also proves that the other listed attributes are absent. An attribute
    // outside the list goes unnoticed, so a new status attribute has to be added here before these
    // tests can see it.
    std::map<std::string, std::string> found;
    for (const char* name :
         {Names::ATTR_NAME_STATUS, Names::ATTR_NAME_LOW_LEVEL_STATUS, Names::ATTR_NAME_SCSI_COMMAND_STATUS,
          Names::ATTR_NAME_SCSI_STATUS, Names::ATTR_NAME_SCSI_SENSE_KEY, Names::ATTR_NAME_SCSI_ASC,
          Names::ATTR_NAME_SCSI_ASCQ, Names::ATTR_NAME_NVME_COMMAND_STATUS, Names::ATTR_NAME_ARGUMENT_NAME})
        if (result.hasAttribute(name))
            found[name] = result.getValueFor(name);
    return found;
}

// The same type that Attributes() returns, so both sides compare as whole maps. An expected list
// written as Attrs{...} needs its own parentheses inside EXPECT_EQ, because the preprocessor
// splits macro arguments at commas that only braces enclose.
typedef std::map<std::string, std::string> Attrs;

class ExecuteCommandTest : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        // This override replaces the base set-up, so it has to call it explicitly, and first,
        // because the device below is built on the fixture's controller. The device's limits are
        // 32 logical and 128 physical units.
        RackServerTest::SetUp();
        device.reset(new ConcreteBMICDevice(controller, 32, 128));
    }
    std::unique_ptr<ConcreteBMICDevice> device;
};

// A controller device that reaches no controller, like a forwarder whose
// parent is gone: nothing is sent and no status comes back.
class Detached : public BMICDevice
{
public:
    unsigned short maxLogicalUnits() const override { return 0; }
    unsigned short maxPhysicalUnits() const override { return 0; }
    // Returns failure without touching the command, so the status fields keep whatever they held
    // before the run. The test of a run without any status relies on this to see zeros.
    bool sendBMICCommand(BmicCommand&) const override { return false; }
    unsigned int readSizeFromCacheFor(unsigned char const&) override { return 0; }
    void WriteSizeToCacheFor(unsigned char const&, unsigned int const&) override {}
};

TEST_F(ExecuteCommandTest, SuccessLeavesTheResultAlone)
{
    Core::OperationReturn result;
    SenseControllerCommand<IdentifyControllerTrait> identify;
    EXPECT_TRUE(DeviceCommandReturn::executeCommand(identify, *device, result));
    // The single expected entry shows that a good run adds no low-level, SCSI or NVMe attribute,
    // not even one with the value 0.
    EXPECT_EQ(Attributes(result), (Attrs{{Names::ATTR_NAME_STATUS, Names::ATTR_VALUE_STATUS_SUCCESS}}));
}

TEST_F(ExecuteCommandTest, FailedResultSendsNothingAndKeepsItsAttributes)
{
    // The result is already failed before the first command. The refusal has to come ahead of the
    // send, which the empty command log shows, and the original status must not be replaced by a
    // general failure.
    Core::OperationReturn result(Names::ATTR_VALUE_STATUS_ARGUMENT_MISSING);
    SenseControllerCommand<IdentifyControllerTrait> identify;
    EXPECT_FALSE(DeviceCommandReturn::executeCommand(identify, *device, result));
    EXPECT_TRUE(BmicCommands().empty());
    EXPECT_EQ(Attributes(result), (Attrs{{Names::ATTR_NAME_STATUS, Names::ATTR_VALUE_STATUS_ARGUMENT_MISSING}}));
}

TEST_F(ExecuteCommandTest, FailuresPublishTheirStatusInDecimal)
{
    struct Case
    {
        const char* name;
        Sim::Fault fault;
        Attrs expected;
    };
    // For a failure below the controller the error number 11 is published as the text "11" next to
    // a communication error status. None of the SCSI attributes may appear, since no SCSI status
    // was obtained; the whole-map comparison checks that too.
    const Case cases[] = {
        {"below the controller", Sim::Fault::Errno(11, 50),
         {{Names::ATTR_NAME_LOW_LEVEL_STATUS, "11"}, {Names::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_COMMUNICATION_ERROR"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->Faults().Push(c.fault);
        Core::OperationReturn result;
        SenseControllerCommand<IdentifyControllerTrait> identify;
        // Without retries the run ends with its first failed attempt instead of sending the
        // command again.
        identify.SetNumMaxRetries(0);
        EXPECT_FALSE(DeviceCommandReturn::executeCommand(identify, *device, result));
        EXPECT_EQ(Attributes(result), c.expected);
        // Drops whatever is left of the pushed fault, so that it cannot hit the command of a case
        // added later.
        model->Faults().Clear();
    }
}

TEST_F(ExecuteCommandTest, ScsiCheckConditionPublishesSenseInDecimal)
{
    ConcreteSCSIDevice scsi(controller);
    // Sense key 5, ASC 0x24 and ASCQ 0. The ASC tells the number bases apart: 0x24 is published as
    // "36", while hexadecimal output would give "24". The ASCQ of zero is still written, as "0",
    // rather than left out.
    model->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00));
    Core::OperationReturn result;
    TestUnitReady ready;
    EXPECT_FALSE(DeviceCommandReturn::executeCommand(ready, scsi, result));
    // The controller's pass-through reports the target status (1) with it.
    EXPECT_EQ(Attributes(result), (Attrs{{Names::ATTR_NAME_SCSI_COMMAND_STATUS, "1"},
                                         {Names::ATTR_NAME_SCSI_STATUS, "2"},
                                         {Names::ATTR_NAME_SCSI_SENSE_KEY, "5"},
                                         {Names::ATTR_NAME_SCSI_ASC, "36"},
                                         {Names::ATTR_NAME_SCSI_ASCQ, "0"},
                                         {Names::ATTR_NAME_STATUS, Names::ATTR_VALUE_STATUS_FAILURE}}));
}

// A controller that answers every command with the given pass-through
// command status and SCSI status 0.
class Answering : public Detached
{
public:
    explicit Answering(unsigned short status) : m_status(status) {}
    bool sendBMICCommand(BmicCommand& command) const override
    {
        // The status travels back inside the command's own request, where it can be read after the
        // send has returned false.
        command.Request().commandStatus = m_status;
        ++sends;
        return false;
    }
    unsigned short m_status;
    // Mutable because the send method is const. The count lets a test tell a command that was
    // refused beforehand from one that was sent and failed.
    mutable int sends = 0;
};

TEST(ExecuteCommand, ControllerCommandStatusIsPublished)
{
    Answering controller(4);
    Core::OperationReturn result;
    SenseControllerCommand<IdentifyControllerTrait> identify;
    EXPECT_FALSE(DeviceCommandReturn::executeCommand(identify, controller, result));
    // A failed controller command publishes the SCSI values as a group: the command status 4 comes
    // with the SCSI status and the three sense values even though these are all 0. Compare the
    // low-level failure above, which writes none of them.
    EXPECT_EQ(Attributes(result), (Attrs{{Names::ATTR_NAME_SCSI_COMMAND_STATUS, "4"},
                                         {Names::ATTR_NAME_SCSI_STATUS, "0"},
                                         {Names::ATTR_NAME_SCSI_SENSE_KEY, "0"},
                                         {Names::ATTR_NAME_SCSI_ASC, "0"},
                                         {Names::ATTR_NAME_SCSI_ASCQ, "0"},
                                         {Names::ATTR_NAME_STATUS, Names::ATTR_VALUE_STATUS_FAILURE}}));
    // The failure stops the next command of the operation.
    SenseControllerCommand<SenseControllerCacheConfigStatusTrait> second;
    // The second command is of another type and has never run, so the stop comes from the shared
    // result and not from the command. The send count stays at 1 and the published "4" still
    // belongs to the first command.
    EXPECT_FALSE(DeviceCommandReturn::executeCommand(second, controller, result));
    EXPECT_EQ(controller.sends, 1);
    EXPECT_EQ(result.getValueFor(Names::ATTR_NAME_SCSI_COMMAND_STATUS), "4");
}

TEST(ExecuteCommand, RunThatFailedWithoutAnyStatusIsAFailure)
{
    Detached detached;
    Core::OperationReturn result;
    SenseControllerCommand<IdentifyControllerTrait> identify;
    EXPECT_FALSE(DeviceCommandReturn::executeCommand(identify, detached, result));
    // With every code at 0 the failure can be known just from the false return of the run. The
    // zeros are published anyway, and the status must read failure so that zero codes are not
    // taken for success.
    EXPECT_EQ(Attributes(result), (Attrs{{Names::ATTR_NAME_SCSI_COMMAND_STATUS, "0"},
                                         {Names::ATTR_NAME_SCSI_STATUS, "0"},
                                         {Names::ATTR_NAME_SCSI_SENSE_KEY, "0"},
                                         {Names::ATTR_NAME_SCSI_ASC, "0"},
                                         {Names::ATTR_NAME_SCSI_ASCQ, "0"},
                                         {Names::ATTR_NAME_STATUS, Names::ATTR_VALUE_STATUS_FAILURE}}));
    EXPECT_FALSE(static_cast<bool>(result));
}

class FailingNvme : public NVMEDevice
{
public:
    bool sendNVMECommand(NVMECommand& command) const override
    {
        // The NVMe status goes into the request and comes out as the decimal text "2". The
        // expected attributes hold no SCSI values, unlike a failed controller command.
        command.Request()->nvmeStatus = 0x0002;
        ++sends;
        return false;
    }
    mutable int sends = 0;
};

TEST(ExecuteCommand, NvmeFailureHasNoStatusText)
{
    FailingNvme nvme;
    Core::OperationReturn result;
    NVMEIdentifyController identify;
    EXPECT_FALSE(DeviceCommandReturn::executeCommand(identify, nvme, result));
    // Passing the same command through a base class reference checks that executeCommand also
    // accepts a plain NVMECommand. The result has failed by then, so this call sends nothing and
    // the device's count stays at 1.
    NVMECommand& plain = identify;
    EXPECT_FALSE(DeviceCommandReturn::executeCommand(plain, nvme, result));
    EXPECT_EQ(nvme.sends, 1);
    EXPECT_EQ(Attributes(result), (Attrs{{Names::ATTR_NAME_NVME_COMMAND_STATUS, "2"},
                                         {Names::ATTR_NAME_STATUS, Names::ATTR_VALUE_STATUS_FAILURE}}));
}

TEST_F(ExecuteCommandTest, FirstFailureStopsTheSecondCommand)
{
    model->Faults().Push(Sim::Fault::Errno(5, 50));
    Core::OperationReturn result;
    SenseControllerCommand<IdentifyControllerTrait> first;
    first.SetNumMaxRetries(0);
    EXPECT_FALSE(DeviceCommandReturn::executeCommand(first, *device, result));
    // Taken after the first command, because its failed attempt may itself be in the log. What
    // matters is that the second command adds nothing to this number.
    const std::size_t sent = BmicCommands().size();
    SenseControllerCommand<SenseControllerCacheConfigStatusTrait> second;
    EXPECT_FALSE(DeviceCommandReturn::executeCommand(second, *device, result));
    EXPECT_EQ(BmicCommands().size(), sent);
    EXPECT_EQ(result.getValueFor(Names::ATTR_NAME_LOW_LEVEL_STATUS), "5");
}

TEST(ArgumentProblem, WritesStatusAndNameButNoEmptyName)
{
    Core::OperationReturn result;
    DeviceCommandReturn::ArgumentProblem(Names::ATTR_VALUE_STATUS_ARGUMENT_INVALID, "ATTR_NAME_BMIC_COMMAND", result);
    EXPECT_EQ(Attributes(result), (Attrs{{Names::ATTR_NAME_STATUS, Names::ATTR_VALUE_STATUS_ARGUMENT_INVALID},
                                         {Names::ATTR_NAME_ARGUMENT_NAME, "ATTR_NAME_BMIC_COMMAND"}}));
    Core::OperationReturn other;
    // An empty name must leave the argument name attribute out altogether. Had it been written as
    // an empty text, Attributes() would list it and the comparison would fail.
    DeviceCommandReturn::ArgumentProblem(Names::ATTR_VALUE_STATUS_ARGUMENT_MISSING, "", other);
    EXPECT_EQ(Attributes(other), (Attrs{{Names::ATTR_NAME_STATUS, Names::ATTR_VALUE_STATUS_ARGUMENT_MISSING}}));
}

} // namespace
