// The simulated enclosure server for the enclosure-processor flash tests:
// its array controller discovered below a fresh root (with the status and
// firmware attributes the filters read, as the controller information
// reads would publish them), the controller's own enclosure processors
// discovered below it, and helpers to lend images and read what was sent.
#ifndef VORN_FLASH_TESTS_ENCLOSURESERVERTEST_H
#define VORN_FLASH_TESTS_ENCLOSURESERVERTEST_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arraycontroller.h"
#include "attributevalue.h"
#include "clientbuffers.h"
#include "deviceoperation.h"
#include "discoverarraycontroller.h"
#include "discoversep.h"
#include "flashmodinterface.h"
#include "globalcapabilitymask.h"
#include "modroot.h"
#include "sep.h"
#include "simarraycontroller.h"
#include "simfirmwareimage.h"
#include "simmachine.h"
#include "simscsidisk.h"
#include "vornmodnames.h"

namespace FlashTest {

typedef Common::shared_ptr<Core::Device> DevicePtr;

class EnclosureServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Interface::FlashMod::InitializeModule();
        // Unlisted processors are not flashed as generic ones here.
        anySepWas = Interface::StorageMod::GlobalCapabilityMaskClass::m_EnableAnySEPFlash;
        Interface::StorageMod::GlobalCapabilityMaskClass::m_EnableAnySEPFlash = false;
        std::string error;
        machine = Sim::Machine::Named("enclosure-server", &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        root = (new Schema::ModRoot())->getDevicePtr();
        Operations::DiscoverArrayController controllers;
        controllers.visit(static_cast<Schema::ModRoot&>(*root));
        for (Core::Device::ChildIterator it = root->beginChild(); it != root->endChild(); ++it)
            if ((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) == "ATTR_VALUE_TYPE_ARRAY_CONTROLLER")
                controller = *it;
        ASSERT_TRUE(controller);
        set(controller, "ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_OK");
        set(controller, "ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY", "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO");
        set(controller, "ATTR_NAME_FIRMWARE_VERSION", "1.00");
        Operations::DiscoverSEP seps;
        seps.visit(static_cast<Schema::ArrayController&>(*controller));
        for (Core::Device::ChildIterator it = controller->beginChild(); it != controller->endChild(); ++it)
            if ((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) == "ATTR_VALUE_TYPE_SEP")
                byWwid[(*it)->getValueFor("ATTR_NAME_WWID")] = *it;
        ASSERT_EQ(byWwid.size(), 8u);
        sim = machine->Controller("ciss-e").get();
        clearLogs();
    }
    void TearDown() override
    {
        for (unsigned char* image : lent)
            Interface::FlashMod::UnregisterClientBuffer(image);
        byWwid.clear();
        controller = DevicePtr();
        root = DevicePtr();
        if (machine)
            machine->Uninstall();
        Interface::StorageMod::GlobalCapabilityMaskClass::m_EnableAnySEPFlash = anySepWas;
    }

    static void set(const DevicePtr& device, const std::string& name, const std::string& value)
    {
        Core::AttributePublisher::Publish(*device, name, value);
    }
    static void arg(Core::DeviceOperation& op, const std::string& name, const std::string& value)
    {
        op.SetArgument(Core::DeviceOperation::Argument(
            Core::DeviceOperation::ACTION_ABSOLUTE,
            Core::DeviceOperation::ArgumentValue(name, Core::AttributeValue(value))));
    }
    // The SEP whose address ends in the given byte (10h ... 80h).
    DevicePtr sepAt(unsigned int last) const
    {
        char wwid[17];
        std::snprintf(wwid, sizeof wwid, "5000E000000000%02X", last);
        auto it = byWwid.find(wwid);
        return it == byWwid.end() ? DevicePtr() : it->second;
    }
    Sim::ScsiDisk& model(const std::string& id) const { return *machine->Disk(id); }
    // A valid image of the enclosure processor's kind.
    std::vector<unsigned char> image(const std::string& id, const std::string& revision, std::uint32_t length)
    {
        std::vector<std::uint8_t> bytes =
            Sim::FirmwareImage(model(id).GetIdentity().imageKind, revision, length);
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    }
    // Lends the image and sets the buffer arguments.
    void lend(Core::DeviceOperation& op, std::vector<unsigned char>& bytes)
    {
        ASSERT_TRUE(Interface::FlashMod::RegisterClientBuffer(bytes.data(), bytes.size(), false));
        lent.push_back(bytes.data());
        arg(op, "ATTR_NAME_BUFFER_ADDRESS", std::to_string(reinterpret_cast<std::uintptr_t>(bytes.data())));
        arg(op, "ATTR_NAME_BUFFER_SIZE", std::to_string(bytes.size()));
    }
    void clearLogs()
    {
        sim->Log().clear();
        for (const char* id : {"sep48a", "sep48b", "sep48c", "sep62", "sep57", "sep18", "sep11", "sep61"})
            model(id).Log().clear();
        machine->Platform().ClearSleeps();
    }
    // The controller commands (opcode, 32-bit parameter) the controller got.
    std::vector<std::pair<unsigned int, unsigned int>> bmic() const
    {
        std::vector<std::pair<unsigned int, unsigned int>> out;
        for (const Sim::CommandRecord& r : sim->Log())
            if (r.cdb.size() >= 10 && (r.cdb[0] == 0x26 || r.cdb[0] == 0x27))
                out.push_back({r.cdb[6], static_cast<unsigned int>(r.cdb[2] << 24 | r.cdb[3] << 16 | r.cdb[4] << 8 | r.cdb[5])});
        return out;
    }
    bool sentBmic(unsigned int opcode, unsigned int parameter) const
    {
        for (const auto& c : bmic())
            if (c.first == opcode && c.second == parameter)
                return true;
        return false;
    }
    struct WriteBuffer {
        unsigned int mode, offset, length;
    };
    std::vector<WriteBuffer> writeBuffers(const std::string& id) const
    {
        std::vector<WriteBuffer> out;
        for (const Sim::CommandRecord& r : model(id).Log())
            if (r.cdb.size() >= 10 && r.cdb[0] == 0x3B)
                out.push_back({r.cdb[1], static_cast<unsigned int>(r.cdb[3] << 16 | r.cdb[4] << 8 | r.cdb[5]),
                               static_cast<unsigned int>(r.cdb[6] << 16 | r.cdb[7] << 8 | r.cdb[8])});
        return out;
    }

    std::unique_ptr<Sim::Machine> machine;
    Sim::ArrayController* sim = nullptr;
    DevicePtr root;
    DevicePtr controller;
    std::map<std::string, DevicePtr> byWwid;
    // The lent images by address (the vectors are the tests' own and are
    // gone by the time the fixture is torn down).
    std::vector<unsigned char*> lent;
    bool anySepWas = true;
};

} // namespace FlashTest

#endif
