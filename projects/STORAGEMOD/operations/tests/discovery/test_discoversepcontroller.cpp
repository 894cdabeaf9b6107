// SEP discovery through an array controller of the simulated rack server:
// the identify-physical-drive reply of the enclosure processor decides its
// box, port and active path.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device.h"
#include "devicehandle.h"
#include "discoverarraycontroller.h"
#include "discoversep.h"
#include "arraycontroller.h"
#include "modroot.h"
#include "simmachine.h"
#include "storageadapteriterator.h"
#include "vornmodnames.h"

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

struct SepReply {
    unsigned char boxIndex = 255;
    unsigned char activePath = 0;
    unsigned char pathsPresent = 0;
    const char* port = "1I";
    const char* pathPorts[8] = {"1I", "2I", "", "", "", "", "", ""};
    unsigned char physicalBox = 2;
};

class RackServerSep : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        machine = Sim::Machine::Named("rack-server", &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        // The controller in a tree, as discovery finds its storage system.
        root = (new Schema::ModRoot())->getDevicePtr();
        Operations::DiscoverArrayController controllers;
        controllers.visit(static_cast<Schema::ModRoot&>(*root));
        for (Core::Device::ChildIterator it = root->beginChild(); it != root->endChild(); ++it)
            if ((*it)->getValueFor("ATTR_NAME_PCI_BUS") == "3")
                controller = *it;
        ASSERT_TRUE(controller);
        Core::AttributePublisher::Publish(*controller, Common::pair<std::string, Core::AttributeValue>(
                                                           "ATTR_NAME_MULTI_PATH_SUPPORTED",
                                                           Core::AttributeValue("ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE")),
                                          false);
    }
    void TearDown() override
    {
        if (machine)
            machine->Uninstall();
    }

    void answer(const SepReply& r)
    {
        machine->Controller("ciss-a")->SetBmicAnswer(0x15, [r](Sim::ArrayController&, const Sim::ScsiCommand& command) {
            Sim::ScsiReply reply;
            std::vector<std::uint8_t> data(3072, 0);
            const std::string product = "ENCPROD-01      ";
            std::copy(product.begin(), product.end(), data.begin() + 20);
            data[112] = static_cast<std::uint8_t>(r.port[0]);
            data[113] = static_cast<std::uint8_t>(r.port[1]);
            data[114] = r.physicalBox;
            data[1220] = r.boxIndex;
            data[1736] = r.pathsPresent;
            data[1738] = r.activePath;
            for (int i = 0; i < 8; ++i)
                for (int k = 0; k < 2 && r.pathPorts[i][k]; ++k)
                    data[1739 + 2 * i + k] = static_cast<std::uint8_t>(r.pathPorts[i][k]);
            data[1755 + 1] = 7;
            data.resize(std::min<std::size_t>(data.size(), command.dataInLength));
            reply.dataIn = data;
            return reply;
        });
    }

    std::vector<DevicePtr> seps()
    {
        std::vector<DevicePtr> found;
        for (Core::Device::ChildIterator it = controller->beginChild(); it != controller->endChild(); ++it)
            if ((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) == "ATTR_VALUE_TYPE_SEP")
                found.push_back(*it);
        return found;
    }

    std::unique_ptr<Sim::Machine> machine;
    DevicePtr root;
    DevicePtr controller;
};

TEST_F(RackServerSep, ActivePathWithinTheEightEntries)
{
    SepReply r;
    r.activePath = 1;
    r.pathsPresent = 0x03;
    answer(r);
    Operations::DiscoverSEP discover;
    discover.visit(static_cast<Schema::ArrayController&>(*controller));
    std::vector<DevicePtr> found = seps();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_PORT"), "1I");
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_ACTIVE_PATH_PORT"), "2I");
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_ACTIVE_PATH_BOX"), "7");
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_BOX"), "2");
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_MARKETING_NAME"), "SEPMODEL-05");
}

// An active path above 7 names no entry: the port field stands and no
// active-path attribute is published.
TEST_F(RackServerSep, ActivePathBeyondTheEntriesPublishesNone)
{
    SepReply r;
    r.activePath = 9;
    r.pathsPresent = 0xFF;
    r.port = "??";
    answer(r);
    Operations::DiscoverSEP discover;
    discover.visit(static_cast<Schema::ArrayController&>(*controller));
    std::vector<DevicePtr> found = seps();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_PORT"), "ATTR_VALUE_PORT_UNKNOWN");
    EXPECT_FALSE(found[0]->hasAttribute("ATTR_NAME_ACTIVE_PATH_PORT"));
    EXPECT_FALSE(found[0]->hasAttribute("ATTR_NAME_ACTIVE_PATH_BOX"));
}

// A processor of a box is not the controller's own.
TEST_F(RackServerSep, ProcessorOfABoxStaysOffTheController)
{
    SepReply r;
    r.boxIndex = 3;
    answer(r);
    Operations::DiscoverSEP discover;
    discover.visit(static_cast<Schema::ArrayController&>(*controller));
    EXPECT_TRUE(seps().empty());
}

}  // namespace
