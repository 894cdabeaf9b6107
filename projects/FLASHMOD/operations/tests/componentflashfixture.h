// The simulated rack server with its CISS controller "ciss-a" as a device
// tree (root, array controller, drives and tape below it) for the component
// flash tests, and small helpers: arguments, lent images, the controller
// commands the model received.
#ifndef VORN_FLASH_TESTS_COMPONENTFLASHFIXTURE_H
#define VORN_FLASH_TESTS_COMPONENTFLASHFIXTURE_H

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "capability.h"
#include "clientbuffers.h"
#include "commandtestsupport.h"
#include "deviceoperation.h"
#include "flashmodinterface.h"
#include "modroot.h"
#include "physicaldrive.h"
#include "simarraycontroller.h"
#include "simfirmwareimage.h"
#include "tapedrive.h"
#include "vornmodnames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ComponentFlashTest {

typedef Common::shared_ptr<Core::Device> DevicePtr;

inline void Argument(Core::DeviceOperation& operation, const std::string& name, const std::string& value)
{
    operation.SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(name, Core::AttributeValue(value))));
}

inline void Set(const DevicePtr& device, const std::string& name, const std::string& value)
{
    Core::AttributePublisher::Publish(*device, name, value);
}

inline std::string Status(const Core::OperationReturn& result)
{
    return result.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_STATUS);
}

inline std::string Reason(const Core::FilterReturn& verdict)
{
    return verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON);
}

// Lends the image for the life of the object.
class Lent
{
public:
    explicit Lent(std::vector<std::uint8_t> bytes) : image(std::move(bytes))
    {
        if (!image.empty())
            Interface::FlashMod::RegisterClientBuffer(image.data(), image.size(), false);
    }
    ~Lent()
    {
        if (!image.empty())
            Interface::FlashMod::UnregisterClientBuffer(image.data());
    }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
    std::string Address() const { return std::to_string(reinterpret_cast<std::uintptr_t>(image.data())); }
    std::string Size() const { return std::to_string(image.size()); }
    // The address and size arguments under these names.
    void Give(Core::DeviceOperation& operation, const char* addressName, const char* sizeName) const
    {
        Argument(operation, addressName, Address());
        Argument(operation, sizeName, Size());
    }
    std::vector<std::uint8_t> image;
};

// The rack server's controller "ciss-a" below a root, status OK.
class Fixture : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        Interface::FlashMod::InitializeModule();
        CommandTest::RackServerTest::SetUp();
        if (HasFatalFailure())
            return;
        root = (new Schema::ModRoot())->getDevicePtr();
        controllerDevice = new Schema::ArrayController(controller, 64, 1024, "SIM");
        controllerPtr = DevicePtr(controllerDevice);
        ASSERT_TRUE(root->receive(controllerPtr));
        Set(controllerPtr, Interface::StorageMod::ArrayController::ATTR_NAME_STATUS,
            Interface::StorageMod::ArrayController::ATTR_VALUE_STATUS_OK);
        model->Log().clear();
    }
    void TearDown() override
    {
        controllerPtr = DevicePtr();
        root = DevicePtr();
        CommandTest::RackServerTest::TearDown();
    }

    // A drive of that number below the controller (its commands reach the
    // controller through it).
    Schema::PhysicalDrive* AddDrive(unsigned int number)
    {
        Schema::PhysicalDrive* drive =
            new Schema::PhysicalDrive(Drive("0000000000000001"), number, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0);
        DevicePtr pointer(drive);
        EXPECT_TRUE(controllerPtr->receive(pointer));
        children.push_back(pointer);
        return drive;
    }

    // Controller commands (CDB 26h/27h) of one opcode that reached the model.
    std::vector<Sim::CommandRecord> Sent(std::uint8_t opcode) const
    {
        std::vector<Sim::CommandRecord> found;
        for (const Sim::CommandRecord& record : BmicCommands())
            if (record.cdb.size() >= 10 && record.cdb[6] == opcode)
                found.push_back(record);
        return found;
    }

    DevicePtr root;
    Schema::ArrayController* controllerDevice = nullptr;
    DevicePtr controllerPtr;
    std::vector<DevicePtr> children;
};

// The names of the argument classes anywhere in a capability tree.
inline void ClassNames(const Common::shared_ptr<Core::Capability>& node, std::vector<std::string>& names)
{
    if (node->type() == Interface::VORNMod::Capability::ATTR_NAME_CAPABILITY_CLASS)
        names.push_back(node->getValueFor(Interface::VORNMod::Capability::ATTR_NAME_ATTRIBUTE_NAME));
    for (Core::CapabilityList::const_iterator child = node->beginChild(); child != node->endChild(); ++child)
        ClassNames(*child, names);
}

} // namespace ComponentFlashTest

#endif
