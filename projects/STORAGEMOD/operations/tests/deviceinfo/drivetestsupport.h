// Builders shared by the tests of the device information reads:
//  - an identify-physical-drive reply written by member name;
//  - the raid server's description with per-drive state added by member
//    name (identify, counters, erase words, disk state, a sector image);
//  - a fixture that installs such a machine, runs the storage module's
//    discovery and finds devices by their unique id;
//  - a raw SCSI command sent through a device's pass-through operation.
#ifndef VORN_OPERATIONS_TESTS_DRIVETESTSUPPORT_H
#define VORN_OPERATIONS_TESTS_DRIVETESTSUPPORT_H

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bufferlayouts.h"
#include "copyptr.h"
#include "device.h"
#include "devicefactory.h"
#include "devicefinder.h"
#include "globalcapabilitymask.h"
#include "passthroughargument.h"
#include "scsicommand.h"
#include "simarraycontroller.h"
#include "simdriveinfo.h"
#include "simmachine.h"
#include "storagemodinterface.h"
#include "vornmodinterface.h"
#include "vornmodnames.h"

namespace DriveTest {

typedef Common::shared_ptr<Core::Device> DevicePtr;

// An identify reply of zeros, members written by name:
//   IdentifyReply reply; PUT_MEMBER(reply, dwRPM, 7200);
class IdentifyReply {
public:
    IdentifyReply() : m_reply(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::allocate(sizeof(_PHYSICAL_DRIVE_STATUS))) {}
    void put(std::size_t offset, std::size_t width, unsigned long long value)
    {
        for (std::size_t i = 0; i < width && i < 8; ++i)
            m_reply.bytes()[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
    void text(std::size_t offset, std::size_t width, const std::string& value)
    {
        std::memset(m_reply.bytes() + offset, 0, width);
        std::memcpy(m_reply.bytes() + offset, value.data(), std::min(width, value.size()));
    }
    void bytes(std::size_t offset, const std::vector<unsigned char>& value)
    {
        std::memcpy(m_reply.bytes() + offset, value.data(), value.size());
    }
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& get() { return m_reply; }

private:
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> m_reply;
};

#define PUT_MEMBER(reply, member, value)                                                                 \
    (reply).put(offsetof(_PHYSICAL_DRIVE_STATUS, member),                                                \
                sizeof(static_cast<_PHYSICAL_DRIVE_STATUS*>(nullptr)->member), (value))
#define PUT_TEXT(reply, member, value)                                                                   \
    (reply).text(offsetof(_PHYSICAL_DRIVE_STATUS, member),                                               \
                 sizeof(static_cast<_PHYSICAL_DRIVE_STATUS*>(nullptr)->member), (value))

// A named machine's description, to change before it is installed.
inline nlohmann::json Description(const std::string& name)
{
    std::ifstream in(Sim::Machine::MachinesFolder() + "/" + name + ".json");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

// The raid server's description, to add drive state to.
inline nlohmann::json RaidServer()
{
    return Description("raid-server");
}

// Controller `id` of a description.
inline nlohmann::json& Controller(nlohmann::json& machine, const std::string& id = "ciss-a")
{
    for (nlohmann::json& c : machine["controllers"])
        if (c.value("id", std::string()) == id)
            return c;
    ADD_FAILURE() << "no controller " << id;
    return machine["controllers"][0];
}

// The physical entry of drive `number` ("lun" of the form the raid server
// uses: the number's low byte in byte 6).
inline nlohmann::json& Drive(nlohmann::json& machine, unsigned int number, const std::string& controller = "ciss-a")
{
    char lun[17];
    std::snprintf(lun, sizeof lun, "000000000000%02X%02X", static_cast<unsigned char>(number & 0xFF),
                  static_cast<unsigned char>((number >> 8) + 1));
    for (nlohmann::json& p : Controller(machine, controller)["physical"])
        if (p.value("lun", std::string()) == lun || (p.contains("drive") && p["drive"] == number))
            return p;
    nlohmann::json entry = {{"lun", lun}, {"type", 2}, {"vendor", "SIMDISK"}, {"product", "ADDED"},
                            {"serial", "ADD" + std::to_string(number)}, {"id", controller + ":disk" + std::to_string(number)}};
    Controller(machine, controller)["physical"].push_back(entry);
    return Controller(machine, controller)["physical"].back();
}

// A sector image as the description's hexadecimal text.
inline std::string SectorImageHex(const std::vector<std::uint8_t>& image)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : image) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

// The capability switches as the module starts.
inline void ResetCapabilitySwitches()
{
    Interface::StorageMod::GlobalCapabilityMaskClass::m_PDriveControllerInfo = false;
    Interface::StorageMod::GlobalCapabilityMaskClass::m_SanitizeSupport = true;
    Interface::StorageMod::GlobalCapabilityMaskClass::m_DirectAccessSanitizeSupport = true;
}

// A machine installed from a description, discovered with the storage
// module's registrations.
class MachineTest : public ::testing::Test {
protected:
    void install(const nlohmann::json& description)
    {
        ResetCapabilitySwitches();
        std::string error;
        machine = Sim::Machine::FromJson(description.dump(), &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        Interface::VORNMod::InitializeModule(false, false);
        Interface::StorageMod::InitializeModule();
        Core::DeviceFactory factory;
        root = factory.pRoot();
        ASSERT_TRUE(root);
        // The root lives as long as the process: without this the devices
        // an earlier machine left in the tree would be matched to this
        // machine's and keep what they were built with (a controller keeps
        // its handle and unit counts), as a fresh process never does.
        root->Reset();
        root->Reenumerate(everything);
    }
    void TearDown() override
    {
        root = DevicePtr();
        if (machine)
            machine->Uninstall();
        ResetCapabilitySwitches();
    }
    DevicePtr find(const std::string& id)
    {
        Core::DeviceFinder finder(root);
        finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>("ATTR_NAME_UNIQUE_ID", Core::AttributeValue(id)));
        return finder.find(Core::DeviceFinder::DIRECTION_DOWN);
    }
    static void set(DevicePtr device, const std::string& name, const std::string& value)
    {
        device->Receive(Core::Attribute(name, Core::AttributeValue(value)));
    }
    static Core::OperationReturn perform(DevicePtr device, const std::string& operation)
    {
        return device->perform(device->getOperation(operation));
    }

    std::unique_ptr<Sim::Machine> machine;
    Core::Device::ReenumeratePredicate everything;
    DevicePtr root;
};

// A raw command through the device's SCSI pass-through operation, as a
// library user sends it (the operation is activated for the device's type
// when it is not offered yet); answers the result's status, or "not
// offered".
inline std::string RawSCSI(DevicePtr device, std::vector<unsigned char> cdb, std::vector<unsigned char>& data,
                           bool toDevice)
{
    namespace Dev = Interface::StorageMod::Device;
    unsigned char sense[32] = {0};
    Interface::SysMod::Command::SCSIRequest request;
    std::memset(&request, 0, sizeof request);
    request.transferType = toDevice ? Interface::SysMod::Command::TRANSFER_TO_DEVICE
                                    : Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    request.timeout = 30;
    request.cdb = cdb.data();
    request.cdbLength = static_cast<unsigned char>(cdb.size());
    request.data = data.data();
    request.dataLength = static_cast<std::uint32_t>(data.size());
    request.sense = sense;
    request.senseLength = sizeof sense;
    if (!device->hasOperation(Dev::OPERATION_WRITE_SCSI_COMMAND)) {
        Core::Device::RegisterOperation(device->getValueFor("ATTR_NAME_TYPE"), Dev::OPERATION_WRITE_SCSI_COMMAND);
        device->RefreshOperations();
    }
    Common::shared_ptr<Core::DeviceOperation> operation = device->getOperation(Dev::OPERATION_WRITE_SCSI_COMMAND);
    if (!operation)
        return "not offered";
    operation->SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(Dev::ATTR_NAME_SCSI_REQUEST, Core::AttributeValue(&request))));
    return device->perform(operation).getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_STATUS);
}

}  // namespace DriveTest

#endif
