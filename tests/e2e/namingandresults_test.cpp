// Devices named as the tree shows them and results told in words: a
// device's own /dev node selects it (a node several devices share goes to
// the one offering the operation run), every device with a node shows it,
// `operations` lists what `run` accepts, and a flash that fails says why,
// each processor of a partial failure with its own status and verdict.
#include "machinejson.h"
#include "firmwareimagelayout.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class NamingAndResults : public VornTest {
protected:
};

// Every device with a node of its own shows it: the array controller its
// SCSI generic node, the plain adapter's disks their block nodes.
TEST_F(NamingAndResults, EveryDeviceWithANodeShowsIt)
{
    const Outcome rack = vornSim("rack-server discover -o ID,NODE");
    ASSERT_EQ(rack.status, 0) << rack.out << rack.err;
    EXPECT_TRUE(contains(RowOf(rack.out, "AC:355004446"), "/dev/sg3")) << rack.out;
    EXPECT_TRUE(contains(RowOf(rack.out, "AC:2967214010"), "/dev/sg0")) << rack.out;
    // Drives behind an array controller have no node of their own.
    EXPECT_FALSE(contains(RowOf(rack.out, "AC:2967214010,PD:0.0"), "/dev/")) << rack.out;

    const Outcome sas = vornSim("sas-server discover -o ID,NODE,SERIAL");
    ASSERT_EQ(sas.status, 0) << sas.out << sas.err;
    for (const char* pair : {"MPT3DISK0 /dev/sda", "MPT3DISK1 /dev/sdb", "MPT3SATA2 /dev/sdc"}) {
        const std::string serial = std::string(pair).substr(0, 9);
        const std::string node = std::string(pair).substr(10);
        bool drive = false;
        std::istringstream lines(sas.out);
        for (std::string line; std::getline(lines, line);)
            if (contains(line, "NONVLPD:") && contains(line, serial)) {
                drive = true;
                EXPECT_TRUE(contains(line, node)) << line;
            }
        EXPECT_TRUE(drive) << serial << "\n" << sas.out;
    }
}

// The nodes the README and manual name select the device they belong to:
// the controller's SCSI generic node, a disk's block node shared with its
// volume (run takes the one offering the operation), an NVMe controller's
// node shared by the adapter and the drive. Commands that take no
// operation list the devices a shared node names.
TEST_F(NamingAndResults, ADevicesOwnNodeSelectsIt)
{
    const Outcome inquiry = vornSim("rack-server run /dev/sg3 OPERATION_READ_SCSI_COMMAND --cdb 120000006000 --data-in 96");
    EXPECT_EQ(inquiry.status, 0) << inquiry.out << inquiry.err;

    write("disk.img", SimFirmwareImage(1, "S999", 20000, 7));
    const Outcome sas = vornSim("sas-server run /dev/sda OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image disk.img --yes </dev/null");
    EXPECT_EQ(sas.status, 0) << sas.out << sas.err;
    EXPECT_TRUE(contains(sas.out, "Firmware before: S120\nFirmware after: S999\n")) << sas.out;

    write("nvme.img", SimFirmwareImage(2, "2.0.2", 20000, 7));
    const Outcome nvme =
        vornSim("rack-server run /dev/nvme0 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image nvme.img --yes </dev/null");
    EXPECT_EQ(nvme.status, 0) << nvme.out << nvme.err;
    EXPECT_TRUE(contains(nvme.out, "ATTR_NAME_UNIQUE_ID = NONVLPD:3316001179\n")) << nvme.out << nvme.err;

    const Outcome shared = vornSim("sas-server show /dev/sda");
    EXPECT_EQ(shared.status, 2) << shared.out << shared.err;
    EXPECT_TRUE(contains(shared.err, "NONVLPD:1836778757")) << shared.err;
    EXPECT_TRUE(contains(shared.err, "HBA:0_7_0_0,SV:VSN_MPT3DISK0/dev/sda")) << shared.err;
}

// An NVMe controller with two namespaces: its node names two drives that
// take the drive flash. Run names neither on a guess and does not blame
// the adapter: it says the namespaces are separate drives and names them.
TEST_F(NamingAndResults, AControllerNodeOfSeveralNamespacesNamesItsDrives)
{
    nlohmann::json d = nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
    ForEachObject(d, [](nlohmann::json& node) {
        if (node.value("serial", "") == "NVME0000001" && node.contains("namespaces"))
            node["namespaces"].push_back(
                {{"block", {{"name", "nvme0n2"}, {"size", 1000000}, {"physical_block_size", 4096}}}});
    });
    std::ofstream(dir / "two.json") << d.dump();
    write("nvme.img", SimFirmwareImage(2, "2.0.2", 20000, 7));
    const Outcome r = vornSim("'" + (dir / "two.json").string() +
                              "' run /dev/nvme0 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image nvme.img --yes </dev/null");
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "namespaces are separate drives")) << r.err;
    for (const char* node : {"/dev/nvme0n1", "/dev/nvme0n2"})
        EXPECT_TRUE(contains(r.err, node)) << node << "\n" << r.err;
    EXPECT_FALSE(contains(r.err, "unknown operation")) << r.err;
    EXPECT_FALSE(contains(r.out, "Firmware after")) << r.out;
}

// A serial number two drives share (two LUNs of one drive on the raid
// server): run picks neither and says what matched, the serial number, in
// words that fit drives behind a controller, naming both by their ids.
TEST_F(NamingAndResults, ASerialTwoDrivesShareNamesBothDrives)
{
    const Outcome r = vornSim("raid-server run RSA0009 OPERATION_READ_SCSI_COMMAND --cdb 120000006000 --data-in 96");
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "vorn: 'RSA0009': 2 drives have this serial number")) << r.err;
    for (const char* id : {"\n  AC:2967214010,PD:9500.0", "\n  AC:2967214010,PD:9501.1"})
        EXPECT_TRUE(contains(r.err, id)) << id << "\n" << r.err;
    EXPECT_FALSE(contains(r.err, "namespaces")) << r.err;
}

// `operations` lists what `run` accepts on the device: the flash and raw
// operations run activates as well as those active already.
TEST_F(NamingAndResults, OperationsListsWhatRunAccepts)
{
    const Outcome text = vornSim("rack-server operations NONVLPD:1492722427");
    ASSERT_EQ(text.status, 0) << text.out << text.err;
    for (const char* name : {"OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", "OPERATION_READ_SCSI_COMMAND",
                             "OPERATION_SEND_ATA_COMMAND"})
        EXPECT_TRUE(contains(text.out, std::string("  ") + name + "  (")) << name << "\n" << text.out;

    const Outcome json = vornSim("rack-server operations AC:2967214010 --json");
    ASSERT_EQ(json.status, 0) << json.out << json.err;
    const nlohmann::json out = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << json.out;
    std::vector<std::string> names;
    for (const auto& entry : out["operations"])
        names.push_back(entry.value("name", ""));
    for (const auto& entry : out["activated_by_run"])
        names.push_back(entry.value("name", ""));
    for (const char* name : {"OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE", "OPERATION_READ_BMIC_COMMAND"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << "\n" << json.out;
}

// A processor taking S-record text, given a binary image: the error line
// says why, and its revision stays.
TEST_F(NamingAndResults, BinaryImageForAnSRecordProductSaysWhy)
{
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    const Outcome r = vornSim("enclosure-server run AC:2967214010,S:21 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
                              "--activate OPERATION_DISCOVER_SEPS --yes </dev/null");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "did not succeed: failure: INVALID_FIRMWARE (the enclosure processor's product "
                                "(ENCPROD-18) takes its image as S-record text, and the image is not S-record text"))
        << r.err;
    EXPECT_TRUE(contains(r.out, "Firmware after: 1.30\n")) << r.out;
}

using E2e::AddNthFault;

// Two processors flashed together, the first refusing its last piece: each
// processor's status and sense in words, in the error line and the result,
// and in JSON the verdict of each beside the worst.
TEST_F(NamingAndResults, PartialMultiProcessorFailureIsToldPerProcessor)
{
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    nlohmann::json description =
        nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "enclosure-server.json"));
    ASSERT_TRUE(AddNthFault(description, "hsep48a", {{"opcode", "0x3B"}, {"nth", 3}, {"sense", {5, 0x26, 0}}}));
    std::ofstream(dir / "faults.json") << description.dump();
    const std::string flash = " '" + (dir / "faults.json").string() +
                              "' run HBA:4166875301 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img --yes "
                              "ATTR_NAME_FLASH_TYPE=ATTR_VALUE_FLASH_TYPE_PARALLEL "
                              "ATTR_NAME_UNIQUE_ID=HBA:4166875301,S:500605B000EE103E "
                              "ATTR_NAME_UNIQUE_ID=HBA:4166875301,S:500605B000EE203E "
                              "--activate OPERATION_DISCOVER_SEPS";

    const Outcome text = vornSim("--state '" + (dir / "A").string() + "'" + flash + " </dev/null");
    EXPECT_EQ(text.status, 1) << text.out << text.err;
    const std::string sense = "5/26h/00h invalid field in parameter list";
    EXPECT_TRUE(contains(text.err, "HBA:4166875301,S:500605B000EE103E")) << text.err;
    EXPECT_TRUE(contains(text.err, sense)) << text.err;
    EXPECT_TRUE(contains(text.out, "Sense: " + sense + "\n")) << text.out;
    EXPECT_TRUE(contains(text.out, "    Status: failure\n")) << text.out;

    const Outcome json = vornSim("--state '" + (dir / "B").string() + "'" + flash + " --json </dev/null");
    EXPECT_EQ(json.status, 1) << json.out << json.err;
    const nlohmann::json out = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << json.out;
    const nlohmann::json& devices = out["firmware"]["devices"];
    ASSERT_EQ(devices.size(), 2u) << json.out;
    for (const auto& device : devices) {
        const bool failed = device.value("id", "") == "HBA:4166875301,S:500605B000EE103E";
        EXPECT_EQ(device.value("verdict", ""), failed ? "unchanged" : "changed") << device.dump();
    }
    // Each processor's own result, its sense in words.
    bool senseInWords = false;
    for (const auto& nested : out["attributes"]["ATTR_NAME_OPERATION_RETURN_LIST"])
        senseInWords = senseInWords || nested.value("sense_text", "") == sense;
    EXPECT_TRUE(senseInWords) << out["attributes"].dump();
}

} // namespace
