// The drive flash operation on a simulated SAS drive behind the rack
// server's controller: the default download activates the new image, and a
// failed chunk leaves the old firmware running. Its filter and argument
// description on small trees of typed devices.
#include "arraycontrollernames.h"
#include "capability.h"
#include "commandtestsupport.h"
#include "clientbuffers.h"
#include "componentflashfixture.h"
#include "flashmodnames.h"
#include "hostbusadapternames.h"
#include "modroot.h"
#include "nonveldraphysicaldrivenames.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "testdevice.h"
#include "vornmodnames.h"
#include "writeflashphysicaldrive.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace Names = Interface::FlashMod::PhysicalDrive;

// Two fixtures cover the flash operation from two sides. WriteFlashPhysicalDriveTest lends an
// image to the operation, visits a drive and then judges the outcome from the simulated disk's or
// NVMe controller's command log and firmware state as well as from the returned result.
// DriveFlashTree has no simulated machine: it hangs typed devices below a root, publishes
// attributes on them and asks the operation for its filter verdict or its capability tree. In
// both, the attributes have to be published before the operation is asked, because the answers
// depend on them.
class WriteFlashPhysicalDriveTest : public CommandTest::RackServerTest
{
protected:
    // Builds a new device tree for the call, lends the image, runs the visit and takes the loan
    // back before returning. The tree is gone on return, so a test reads the effect from the
    // simulated disk. The image must outlive the call, because the operation is given its address
    // and not its bytes.
    Core::OperationReturn Flash(std::vector<std::uint8_t>& image)
    {
        // The drive below its controller, which carries its commands.
        Common::shared_ptr<Core::Device> root = (new Schema::ModRoot())->getDevicePtr();
        Common::shared_ptr<Core::Device> array(new Schema::ArrayController(controller, 64, 1024, "SIM"));
        EXPECT_TRUE(root->receive(array));
        // The raw pointer keeps the concrete type that visit() needs. The shared pointer made from
        // it just below is the owner, so the raw one must not be deleted.
        Schema::PhysicalDrive* device =
            new Schema::PhysicalDrive(Drive("0000000000000001"), 0, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0);
        Common::shared_ptr<Core::Device> held(device);
        EXPECT_TRUE(array->receive(held));
        Schema::PhysicalDrive& drive = *device;
        Operations::WriteFlashPhysicalDrive operation;
        // Arguments travel as text, so the buffer's address is passed as a decimal number.
        // Resizing the vector after this point could move the data and leave the argument pointing
        // at the old place.
        Set(operation, Names::ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<std::uintptr_t>(image.data())));
        Set(operation, Names::ATTR_NAME_BUFFER_SIZE, std::to_string(image.size()));
        // The loan has to be in place before the visit and is withdrawn right after it, while the
        // vector still exists.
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

// Sets no mode argument, so this pins down what the operation does by default.
TEST_F(WriteFlashPhysicalDriveTest, DefaultFlashDownloadsInChunksAndActivates)
{
    std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("ciss-a:disk0");
    std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 100000);
    Core::OperationReturn result = Flash(image);
    EXPECT_TRUE(static_cast<bool>(result));
    EXPECT_EQ(disk->FirmwareState().activations, 1u);
    EXPECT_EQ(disk->GetIdentity().revision, "2.00");
    std::vector<unsigned> modes;
    // The log can hold other commands too, so it is reduced to WRITE BUFFER (3Bh). Byte 1 of that
    // command carries the mode in its low five bits; comparing the whole byte also requires the
    // upper three bits to be zero.
    for (const Sim::CommandRecord& record : disk->Log())
        if (!record.cdb.empty() && record.cdb[0] == 0x3B)
            modes.push_back(record.cdb[1]);
    // Four 0Eh downloads with deferred activation, then one 0Fh that activates. With equal chunks
    // and a shorter last one, four downloads for 100000 bytes mean a chunk size from 25000 to
    // 33333 bytes. A different default chunk size can therefore change this list.
    EXPECT_EQ(modes, (std::vector<unsigned>{0x0E, 0x0E, 0x0E, 0x0E, 0x0F}));
}

TEST_F(WriteFlashPhysicalDriveTest, AFailedChunkFailsAndKeepsTheRunningFirmware)
{
    std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("ciss-a:disk0");
    // Taken as a copy before the flash, so that the comparison at the end is against the old
    // revision and not against the disk's current one.
    const std::string before = disk->GetIdentity().revision;
    // Sense 04h/44h/00h is a hardware error, internal target failure. Since the very first
    // download fails, the zero activations expected below also show that no 0Fh took effect after
    // the error.
    disk->FailNth({0x3B, 1, 0x04, 0x44, 0x00}); // the first chunk
    std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 100000);
    EXPECT_FALSE(static_cast<bool>(Flash(image)));
    EXPECT_EQ(disk->FirmwareState().activations, 0u);
    EXPECT_EQ(disk->GetIdentity().revision, before);
}

namespace PD = Interface::StorageMod::PhysicalDrive;
namespace AC = Interface::StorageMod::ArrayController;
namespace Cap = Interface::VORNMod::Capability;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;
typedef Common::shared_ptr<Core::Device> DevicePtr;

const char NVP_TYPE[] = "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE";

// Returns the new child so that the next call can hang a device below it; trees are built from the
// top down.
DevicePtr Add(const DevicePtr& parent, const std::string& type, const std::string& name)
{
    DevicePtr child = TestSupport::makeDevice(type, name);
    parent->receive(child);
    return child;
}

// Tests publish the same attribute repeatedly on one device and rely on the latest value replacing
// the earlier one.
void SetAttr(const DevicePtr& device, const std::string& name, const std::string& value)
{
    Core::AttributePublisher::Publish(*device, name, value);
}

// root -> AC:ac -> PD:drive; root -> HBA:hba -> NVPD:direct; root -> PD:orphan
class DriveFlashTree : public ::testing::Test
{
protected:
    // Assigns all the device members anew, so calling it again drops the old tree with its
    // attributes. The filter test depends on this. The drive and the direct drive get no status
    // here; a test that needs one publishes it.
    void SetUp() override
    {
        root = (new Schema::ModRoot())->getDevicePtr();
        controller = Add(root, AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "ac");
        SetAttr(controller, AC::ATTR_NAME_STATUS, AC::ATTR_VALUE_STATUS_OK);
        drive = Add(controller, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "drive");
        hba = Add(root, Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA, "hba");
        direct = Add(hba, NVP_TYPE, "direct");
        orphan = Add(root, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "orphan");
        SetAttr(orphan, PD::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_OK");
    }
    // The temporary operation lives until the end of the full expression, long enough for its
    // filter to be applied.
    Core::FilterReturn Verdict(const DevicePtr& device) const
    {
        return Operations::WriteFlashPhysicalDrive().pFilter()->apply(device);
    }
    // The mode (or subcommand) values of the class `name` below the root,
    // in order, with the default marked by a trailing "*".
    static std::vector<std::string> Values(const Common::shared_ptr<Core::Capability>& tree, const char* name)
    {
        std::vector<std::string> values;
        // A class that is not offered yields an empty vector, which is how the tests check that an
        // argument is absent.
        Common::shared_ptr<Core::Capability> node = tree->findChildCapabilityClass(name, false);
        if (!node)
            return values;
        // Instances are kept in tree order, so the comparisons in the tests fix the order of the
        // offered values as well as the set.
        for (Core::CapabilityList::const_iterator i = node->beginChild(); i != node->endChild(); ++i)
            values.push_back((*i)->getValueFor(name) +
                             ((*i)->hasAttributeAndIs(Cap::ATTR_NAME_DEFAULT_VALUE, Cap::ATTR_VALUE_DEFAULT_VALUE_TRUE) ? "*" : ""));
        return values;
    }
    // The maximum of the class `name` below the mode instance `mode`.
    static std::string MaximumUnderMode(const Common::shared_ptr<Core::Capability>& tree, const std::string& mode,
                                        const char* name)
    {
        // Precondition: the tree offers the mode class, as the result is used without a check. Do
        // not call this for a drive that gets NVMe commit actions instead.
        Common::shared_ptr<Core::Capability> modes =
            tree->findChildCapabilityClass(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, false);
        for (Core::CapabilityList::const_iterator i = modes->beginChild(); i != modes->endChild(); ++i)
            if ((*i)->getValueFor(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE) == mode) {
                // The two texts keep different outcomes apart: "absent" means the mode exists
                // without this argument, "no mode" that the mode itself is not offered.
                Common::shared_ptr<Core::Capability> found = (*i)->findChildCapabilityClass(name, false);
                return found ? found->getValueFor(Cap::ATTR_NAME_MAXIMUM_VALUE) : "absent";
            }
        return "no mode";
    }

    DevicePtr root, controller, drive, hba, direct, orphan;
};

} // namespace

// Two rows carry a second problem to prove the order of the checks: a locked drive below a bad
// controller reports the controller, and a drive both failed and locked reports the failure.
TEST_F(DriveFlashTree, FilterRefusesFailedLockedOrUnreachableDrivesFirstRefusalWins)
{
    struct Case {
        const char* what;
        const char* device;           // "drive", "direct" or "orphan"
        // Published on the controller "ac" in all rows, even where the tested device is not below
        // it. The adapter drive row sets it to not OK and still expects the flash to be available.
        const char* controllerStatus; // on the controller
        const char* ofa;              // controller's activation status, null: none
        // Null means that nothing is published. For "orphan" that would leave the OK status from
        // SetUp in place, not an absent one.
        const char* driveStatus;      // null: absent
        bool sedLocked;
        const char* reason;           // null: available
    };
    const Case cases[] = {
        {"drive in order", "drive", AC::ATTR_VALUE_STATUS_OK, nullptr, "ATTR_VALUE_STATUS_OK", false, nullptr},
        {"controller not OK", "drive", "ATTR_VALUE_STATUS_NOT_OK", nullptr, "ATTR_VALUE_STATUS_OK", true,
         AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK},
        {"activation pending", "drive", AC::ATTR_VALUE_STATUS_OK, AC::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING,
         "ATTR_VALUE_STATUS_OK", false, AC::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
        {"failed drive", "drive", AC::ATTR_VALUE_STATUS_OK, nullptr, "ATTR_VALUE_STATUS_FAILED", true,
         "ATTR_VALUE_UNAVAILABLE_REASON_HAS_FAILED_PHYSICAL_DRIVE"},
        {"drive without status", "drive", AC::ATTR_VALUE_STATUS_OK, nullptr, nullptr, false,
         "ATTR_VALUE_UNAVAILABLE_REASON_HAS_FAILED_PHYSICAL_DRIVE"},
        {"locked drive", "drive", AC::ATTR_VALUE_STATUS_OK, nullptr, "ATTR_VALUE_STATUS_OK", true,
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_PHYSICAL_DRIVE_SED_LOCKED},
        {"adapter drive, failed, not checked", "direct", "ATTR_VALUE_STATUS_NOT_OK", nullptr, "ATTR_VALUE_STATUS_FAILED",
         false, nullptr},
        {"adapter drive locked", "direct", AC::ATTR_VALUE_STATUS_OK, nullptr, nullptr, true,
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_PHYSICAL_DRIVE_SED_LOCKED},
        {"no controller above", "orphan", AC::ATTR_VALUE_STATUS_OK, nullptr, "ATTR_VALUE_STATUS_OK", false,
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE},
        {"another device type", "hba", AC::ATTR_VALUE_STATUS_OK, nullptr, nullptr, false,
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE},
    };
    for (const Case& c : cases) {
        // Rebuilds the tree for each row. Otherwise a lock, a failed status or a pending
        // activation published by one row would still be there for the next, as nothing here
        // removes attributes.
        SetUp();
        SetAttr(controller, AC::ATTR_NAME_STATUS, c.controllerStatus);
        if (c.ofa)
            SetAttr(controller, AC::ATTR_NAME_OFA_STATUS, c.ofa);
        const std::string which = c.device;
        // Any name other than the three falls through to the adapter itself, which the last row
        // uses as a device of the wrong type.
        const DevicePtr device = which == "drive" ? drive : which == "direct" ? direct : which == "orphan" ? orphan : hba;
        if (c.driveStatus)
            SetAttr(device, PD::ATTR_NAME_STATUS, c.driveStatus);
        if (c.sedLocked)
            SetAttr(device, "ATTR_NAME_DRIVE_SED_SECURITY_STATUS", "ATTR_VALUE_DRIVE_SED_SECURITY_STATUS_LOCKED");
        const Core::FilterReturn verdict = Verdict(device);
        // A null reason stands for "available", so a single comparison checks both outcomes; the
        // reason text is compared just for refusals.
        EXPECT_EQ(verdict.allowed, c.reason == nullptr) << c.what;
        if (c.reason) {
            EXPECT_EQ(ComponentFlashTest::Reason(verdict), c.reason) << c.what;
        }
    }
}

TEST_F(DriveFlashTree, TreeMarksTheModeThePerformUsesWithoutAnArgument)
{
    Operations::WriteFlashPhysicalDrive operation;
    SetAttr(drive, PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_SAS);
    Common::shared_ptr<Core::Capability> sas = operation.getCapabilityPtr(drive);
    // 14 is 0Eh. 239 is EFh, which does not fit the five-bit mode field of WRITE BUFFER, so it
    // cannot go out as a mode byte of its own; it is the value marked as default for a SAS drive.
    EXPECT_EQ(Values(sas, Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE),
              (std::vector<std::string>{"5", "7", "14", "239*"}));
    EXPECT_TRUE(Values(sas, Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND).empty());
    EXPECT_EQ(Values(sas, Names::ATTR_NAME_BUFFER_ADDRESS), (std::vector<std::string>{""}));
    // Mode 5 carries the whole image in one command: no transfer size, and
    // the image bounded by the platform's largest transfer.
    EXPECT_EQ(MaximumUnderMode(sas, "5", Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE), "absent");
    // 16777215 is FFFFFFh, the largest length that the 24-bit field of WRITE BUFFER can express.
    // Mode 239 on the next line is not held to one transfer, and its image may reach 4294967295,
    // the 32-bit maximum.
    EXPECT_EQ(MaximumUnderMode(sas, "5", Names::ATTR_NAME_BUFFER_SIZE), "16777215");
    EXPECT_EQ(MaximumUnderMode(sas, "239", Names::ATTR_NAME_BUFFER_SIZE), "4294967295");
    EXPECT_EQ(MaximumUnderMode(sas, "7", Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE), "16777215");

    // A drive speaking NVMe behind the controller is downloaded in mode 7.
    SetAttr(drive, PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_NVME);
    // The same operation object is asked again after the protocol changed, so the tree must follow
    // the drive's current attributes. Modes 5 and 14 disappear and the default mark moves from 239
    // to 7.
    EXPECT_EQ(Values(operation.getCapabilityPtr(drive), Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE),
              (std::vector<std::string>{"7*", "239"}));

    // A SATA drive also offers the ATA subcommands, none marked.
    SetAttr(drive, PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_SATA);
    Common::shared_ptr<Core::Capability> sata = operation.getCapabilityPtr(drive);
    EXPECT_EQ(Values(sata, Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND),
              (std::vector<std::string>{"3", "7", "14", "239"}));
    std::vector<std::string> names;
    // Collects the class names of the whole tree. The loop below looks each one up without regard
    // to its position, so reordering the arguments does not break this check.
    ComponentFlashTest::ClassNames(sata, names);
    for (const char* name : {Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE,
                             Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE,
                             Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND,
                             Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

// The drive has no protocol published here, yet mode 7 has to be offered, or the helper would
// answer "no mode".
TEST_F(DriveFlashTree, TransferMaximumFollowsTheControllerDriverAndIsFullWithoutAController)
{
    Operations::WriteFlashPhysicalDrive operation;
    struct Case {
        const char* driver;
        std::string maximum;
    };
    // 258048 is 252 KiB, or 63 blocks of 4096 bytes. The first two driver names bring the limit
    // down to it, while the third keeps the full 24-bit maximum.
    for (const Case& c : {Case{"aacraid", "258048"}, Case{"archba.sys", "258048"}, Case{"smartpqi", "16777215"}}) {
        SetAttr(controller, AC::ATTR_NAME_DRIVER_NAME, c.driver);
        EXPECT_EQ(MaximumUnderMode(operation.getCapabilityPtr(drive), "7", Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE),
                  c.maximum)
            << c.driver;
    }
    // The orphan sits directly below the root and the direct drive below an adapter. Neither has
    // an array controller above it whose driver name could lower the limit.
    EXPECT_EQ(Operations::WriteFlashPhysicalDrive::getMaxPlatformTransferSize(orphan), 0xFFFFFFu);
    EXPECT_EQ(Operations::WriteFlashPhysicalDrive::getMaxPlatformTransferSize(direct), 0xFFFFFFu);
    EXPECT_EQ(MaximumUnderMode(operation.getCapabilityPtr(orphan), "7", Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE),
              "16777215");
}

TEST_F(DriveFlashTree, NvmeDriveBehindAnAdapterOffersCommitActionsAndSlots)
{
    Operations::WriteFlashPhysicalDrive operation;
    SetAttr(direct, PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_NVME);
    // Four slots with slot 1 read-only leave 2, 3 and 4 to offer, and the first writable one
    // becomes the default.
    SetAttr(direct, "ATTR_NAME_NVME_FW_SLOT_COUNT", "4");
    SetAttr(direct, "ATTR_NAME_NVME_FW_SLOT_1_READ_ONLY", "ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_TRUE");
    // Because of this value the action that activates without a reset must be missing from the
    // list below, leaving three actions.
    SetAttr(direct, "ATTR_NAME_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT",
            "ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_FALSE");
    Common::shared_ptr<Core::Capability> tree = operation.getCapabilityPtr(direct);
    EXPECT_EQ(Values(tree, Names::ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION),
              (std::vector<std::string>{std::string(Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE) + "*",
                                        Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET,
                                        Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_ON_RESET}));
    EXPECT_EQ(Values(tree, Names::ATTR_NAME_NVME_FIRMWARE_SLOT), (std::vector<std::string>{"2*", "3", "4"}));
    // An NVMe drive below an adapter gets no SCSI modes at all, unlike one behind the array
    // controller, which is offered mode 7.
    EXPECT_TRUE(Values(tree, Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE).empty());
}

TEST_F(WriteFlashPhysicalDriveTest, ADriveWithoutItsControllerIsNotReachedAndNothingIsSent)
{
    // Never received by a parent, so there is no controller to carry its commands. The image is
    // lent properly all the same, which leaves the missing controller as the cause of the refusal.
    DevicePtr drive(new Schema::PhysicalDrive(Drive("0000000000000001"), 0, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    // Gives the drive an identifier that the result must carry back, so that a caller can tell
    // which device was not reached.
    Core::AttributePublisher::Publish(*drive, Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID, "PD-0");
    std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 4096);
    ASSERT_TRUE(Interface::FlashMod::RegisterClientBuffer(image.data(), image.size(), false));
    Operations::WriteFlashPhysicalDrive operation;
    Set(operation, Names::ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<std::uintptr_t>(image.data())));
    Set(operation, Names::ATTR_NAME_BUFFER_SIZE, std::to_string(image.size()));
    std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("ciss-a:disk0");
    // Commands logged before the visit must not count, as the test ends by requiring an empty log.
    disk->Log().clear();
    // visit() takes the concrete drive type, while the shared pointer holds the base class. The
    // cast succeeds because the object was created as a PhysicalDrive above.
    const Core::OperationReturn result = operation.visit(*dynamic_cast<Schema::PhysicalDrive*>(drive.get()));
    Interface::FlashMod::UnregisterClientBuffer(image.data());
    EXPECT_EQ(ComponentFlashTest::Status(result), Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    EXPECT_EQ(result.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_UNIQUE_ID), "PD-0");
    EXPECT_TRUE(disk->Log().empty());
}

TEST_F(WriteFlashPhysicalDriveTest, NvmeDriveThatCannotActivateWithoutAResetRefusesThatAction)
{
    ASSERT_FALSE(nvmeHandles.empty());
    std::shared_ptr<Sim::NvmeController> nvme = machine->Nvme("nvme0");
    ASSERT_TRUE(nvme);
    // The second pass differs just in the missing attribute, which shows that the attribute causes
    // the refusal and not the action as such.
    for (bool refuses : {true, false}) {
        // Created inside the loop so that the attribute published in the first pass does not carry
        // over to the second.
        Schema::NonVeldraPhysicalDrive drive(nvmeHandles[0], nvmeHandles[0]);
        Core::AttributePublisher::Publish(drive, PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_NVME);
        if (refuses)
            Core::AttributePublisher::Publish(drive, "ATTR_NAME_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT",
                                              "ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_FALSE");
        Operations::WriteFlashPhysicalDrive operation;
        // No buffer arguments are set. The accepted pass requires just that some command was sent,
        // and says nothing about whether the visit succeeded.
        Set(operation, Names::ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION,
            Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET);
        nvme->Log().clear();
        const Core::OperationReturn result = operation.visit(drive);
        if (refuses) {
            // The refusal must come from checking the argument, before the controller sees a
            // command, hence the empty log.
            EXPECT_EQ(ComponentFlashTest::Status(result), Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
            EXPECT_TRUE(nvme->Log().empty());
        } else {
            EXPECT_FALSE(nvme->Log().empty());
        }
    }
}
