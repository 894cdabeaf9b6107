// Drive carrier firmware flash through the simulated rack server's
// controller: the 6Ch command the controller receives, the carrier's
// firmware afterwards, the images refused before anything is sent, and the
// filter.
#include "componentflashfixture.h"
#include "flashmodnames.h"
#include "physicaldrivenames.h"
#include "testdevice.h"
#include "writeflashdrivekestrune.h"

namespace {

using namespace ComponentFlashTest;
namespace Names = Interface::FlashMod::DriveKestrune;
namespace AC = Interface::StorageMod::ArrayController;
namespace Return = Interface::VORNMod::OperationReturn;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;

class CarrierFlashTest : public Fixture
{
protected:
    Core::OperationReturn Flash(Schema::PhysicalDrive& drive, const Lent& image)
    {
        Operations::WriteFlashDriveKestrune operation;
        image.Give(operation, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE);
        return operation.visit(drive);
    }
    Sim::ComponentFirmware& Carrier(std::uint16_t drive) { return model->Components().carriers[drive]; }
};

std::vector<std::uint8_t> CarrierImage(const std::string& revision, std::uint32_t length)
{
    return Sim::FirmwareImage(Sim::ImageKind::CARRIER, revision, length);
}

} // namespace

TEST_F(CarrierFlashTest, ImageGoesWholeInOneCommandAddressedByTheDriveNumber)
{
    struct Case {
        unsigned int drive;
        std::vector<std::uint8_t> parameter;   // CDB bytes 2-5
        std::uint8_t byte9;
    };
    for (const Case& c : {Case{300, {0x2C, 0x01, 0x00, 0x00}, 0x01}, Case{5, {0x05, 0x01, 0x00, 0x00}, 0x00}}) {
        TearDown();
        SetUp();
        Carrier(static_cast<std::uint16_t>(c.drive)).revision = "1.00";
        Schema::PhysicalDrive* drive = AddDrive(c.drive);
        Lent image(CarrierImage("2.10", 3000));
        const Core::OperationReturn result = Flash(*drive, image);
        EXPECT_EQ(Status(result), Return::ATTR_VALUE_STATUS_SUCCESS) << c.drive;
        // A success carries the status alone.
        int attributes = 0;
        for (Core::AttributeSource::const_iterator a = result.beginAttribute(); a != result.endAttribute(); ++a)
            ++attributes;
        EXPECT_EQ(attributes, 1) << c.drive;
        const std::vector<Sim::CommandRecord> sent = Sent(0x6C);
        ASSERT_EQ(sent.size(), 1u) << c.drive;
        EXPECT_EQ(sent[0].cdb[0], 0x27);
        EXPECT_EQ(sent[0].cdb[1], 0x00);
        EXPECT_EQ(std::vector<std::uint8_t>(sent[0].cdb.begin() + 2, sent[0].cdb.begin() + 6), c.parameter) << c.drive;
        EXPECT_EQ(sent[0].cdb[7], 3000 >> 8);
        EXPECT_EQ(sent[0].cdb[8], 3000 & 0xFF);
        EXPECT_EQ(sent[0].cdb[9], c.byte9) << c.drive;
        EXPECT_EQ(sent[0].dataOut, image.image);
        EXPECT_EQ(Carrier(static_cast<std::uint16_t>(c.drive)).revision, "2.10") << c.drive;
    }
}

TEST_F(CarrierFlashTest, RefusedOrBadImageFailsAndTheCarrierKeepsItsFirmware)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
        bool fault;   // the controller refuses the command
    };
    std::vector<std::uint8_t> corrupt = CarrierImage("2.10", 3000);
    corrupt[1000] ^= 0xFF;
    const Case cases[] = {
        {"corrupt image", corrupt, false},
        {"image of another device kind", Sim::FirmwareImage(Sim::ImageKind::CACHE_MODULE, "2.10", 3000), false},
        {"controller refuses", CarrierImage("2.10", 3000), true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Carrier(300).revision = "1.00";
        if (c.fault)
            model->Faults().Push(Sim::Fault::ControllerStatus(0x0004));
        Lent image(c.image);
        const Core::OperationReturn result = Flash(*AddDrive(300), image);
        EXPECT_NE(Status(result), Return::ATTR_VALUE_STATUS_SUCCESS) << c.what;
        EXPECT_EQ(Carrier(300).revision, "1.00") << c.what;
        EXPECT_EQ(Carrier(300).activations, 0u) << c.what;
    }
}

TEST_F(CarrierFlashTest, ArgumentsThatCannotBeSentAreRefusedBeforeAnythingIsSent)
{
    Carrier(300).revision = "1.00";
    Schema::PhysicalDrive* drive = AddDrive(300);
    Lent big(CarrierImage("2.10", 65536));
    Lent largest(CarrierImage("2.10", 65535));
    Lent registered(CarrierImage("2.10", 100));
    struct Case {
        const char* what;
        const char* address;   // null: absent
        const char* size;      // null: absent
        const char* status;
        const char* named;
    };
    const std::string bigAddress = big.Address(), bigSize = big.Size();
    const std::string inside = registered.Address();
    const std::string pastEnd = std::to_string(reinterpret_cast<std::uintptr_t>(registered.image.data()) + 50);
    const Case cases[] = {
        {"both missing", nullptr, nullptr, Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Names::ATTR_NAME_BUFFER_SIZE},
        {"address missing", nullptr, "100", Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Names::ATTR_NAME_BUFFER_ADDRESS},
        {"size 0", inside.c_str(), "0", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE},
        {"over 65535 bytes", bigAddress.c_str(), bigSize.c_str(), Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_BUFFER_SIZE},
        {"size not a number", inside.c_str(), "-100", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_BUFFER_SIZE},
        {"bytes past the lent buffer", pastEnd.c_str(), "100", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_BUFFER_ADDRESS},
        {"address never lent", "4096", "100", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_ADDRESS},
    };
    for (const Case& c : cases) {
        Operations::WriteFlashDriveKestrune operation;
        if (c.address)
            Argument(operation, Names::ATTR_NAME_BUFFER_ADDRESS, c.address);
        if (c.size)
            Argument(operation, Names::ATTR_NAME_BUFFER_SIZE, c.size);
        const Core::OperationReturn result = operation.visit(*drive);
        EXPECT_EQ(Status(result), c.status) << c.what;
        EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), c.named) << c.what;
    }
    EXPECT_TRUE(Sent(0x6C).empty());
    // The largest image the command describes still goes.
    EXPECT_EQ(Status(Flash(*drive, largest)), Return::ATTR_VALUE_STATUS_SUCCESS);
}

TEST_F(CarrierFlashTest, ADriveWithoutItsControllerIsNotReached)
{
    Schema::PhysicalDrive* drive =
        new Schema::PhysicalDrive(Drive("0000000000000001"), 300, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0);
    DevicePtr alone(drive);
    Lent image(CarrierImage("2.10", 100));
    EXPECT_EQ(Status(Flash(*drive, image)), Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    EXPECT_TRUE(Sent(0x6C).empty());
    const Core::FilterReturn verdict = Operations::WriteFlashDriveKestrune().pFilter()->apply(alone);
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(Reason(verdict), Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE);
}

TEST_F(CarrierFlashTest, FilterWantsAComponentFamilyAndAnAuthenticatedCarrier)
{
    struct Case {
        const char* what;
        const char* family;    // null: absent
        const char* ofa;       // null: none
        const char* auth;      // null: absent
        const char* reason;
        const char* comment;
    };
    const char AUTH_OK[] = "ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK";
    const Case cases[] = {
        {"ZORLETH, authenticated", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH, nullptr, AUTH_OK, nullptr, ""},
        {"DORVEK, authenticated", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK, nullptr, AUTH_OK, nullptr, ""},
        {"other family", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO, nullptr, AUTH_OK,
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED,
         "The operation is only supported for FW families ZORLETH and DORVEK"},
        {"no family", nullptr, nullptr, AUTH_OK, Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED,
         "The operation is only supported for FW families ZORLETH and DORVEK"},
        {"not authenticated", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH, nullptr, nullptr,
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_CARRIER_AUTHENTICATION_STATUS_NOT_OK,
         "The carrier authentication status is not OK - pPhysicalDriveStatus->bDriveAuthenticati"},
        {"activation pending", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH,
         AC::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, AUTH_OK, AC::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE, nullptr},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        if (c.family)
            Set(controllerPtr, AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, c.family);
        if (c.ofa)
            Set(controllerPtr, AC::ATTR_NAME_OFA_STATUS, c.ofa);
        DevicePtr drive = AddDrive(300)->getDevicePtr();
        if (c.auth)
            Set(drive, "ATTR_NAME_CARRIER_AUTHENTICATION_STATUS", c.auth);
        const Core::FilterReturn verdict = Operations::WriteFlashDriveKestrune().pFilter()->apply(drive);
        EXPECT_EQ(verdict.allowed, c.reason == nullptr) << c.what;
        if (c.reason) {
            EXPECT_EQ(Reason(verdict), c.reason) << c.what;
        }
        if (c.comment) {
            EXPECT_EQ(verdict.getValueFor(Core::FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT), c.comment) << c.what;
        }
    }
}

TEST_F(CarrierFlashTest, TreeDescribesTheBufferArguments)
{
    std::vector<std::string> names;
    ClassNames(Operations::WriteFlashDriveKestrune().getCapabilityPtr(controllerPtr), names);
    EXPECT_EQ(names, (std::vector<std::string>{Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE}));
}
