// Failures and values as the user reads them: a device's status decoded in
// words with the failure reason in the error line, refused argument
// combinations exiting as refused arguments do, listed values typed without
// the device's blank padding, the firmware revision of every kind in the
// FIRMWARE column, and no identifier the device does not report.
#include "firmwareimagelayout.h"
#include "vornrun.h"

#include <fstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class WordsAndValues : public VornTest {
protected:
};

// An NVMe drive refusing an image (status 0107h) says so in words: the
// status type, code and meaning, in the error line and the result.
TEST_F(WordsAndValues, NvmeStatusIsDecodedInWords)
{
    write("disk.img", SimFirmwareImage(1, "B002", 10000, 7));
    const Outcome r =
        vornSim("rack-server run NVME0000001 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image disk.img --yes </dev/null");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "NVMe status type 1h (command specific), code 07h: invalid firmware image")) << r.err;
    EXPECT_TRUE(contains(r.out, "NVMe status: type 1h (command specific), code 07h: invalid firmware image\n")) << r.out;
}

// The processors' product, typed as the listed value without its padding,
// selects them; with unique IDs as well it is a refused combination: the
// reason in words, exit 2, nothing flashed.
TEST_F(WordsAndValues, ListedValuesMatchTrimmedAndACombinationRefusalExitsTwo)
{
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    const std::string run = "enclosure-server run AC:2967214010 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
                            "--activate OPERATION_DISCOVER_SEPS --yes ATTR_NAME_PRODUCT_ID=ENCPROD-48";
    const Outcome byProduct = vornSim(run + " </dev/null");
    EXPECT_EQ(byProduct.status, 0) << byProduct.out << byProduct.err;
    EXPECT_FALSE(contains(byProduct.err, "outside its range")) << byProduct.err;

    const Outcome both = vornSim(run + " ATTR_NAME_UNIQUE_ID=AC:2967214010,S:20 </dev/null");
    EXPECT_EQ(both.status, 2) << both.out << both.err;
    EXPECT_TRUE(contains(both.err, "did not succeed: failure: INVALID_ARGUMENT_COMBINATION")) << both.err;
}

// Tapes show their revision level in the FIRMWARE column and report no
// WWID they do not have; a backplane's show has no empty line.
TEST_F(WordsAndValues, FirmwareColumnAndIdentifiersShowOnlyWhatTheDeviceReports)
{
    const Outcome tree = vornSim("rack-server discover -o ID,FIRMWARE,WWID");
    EXPECT_EQ(tree.status, 0) << tree.out << tree.err;
    bool tapeSeen = false;
    size_t at = 0;
    while (at < tree.out.size()) {
        const size_t end = tree.out.find('\n', at);
        const std::string line = tree.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? tree.out.size() : end + 1;
        EXPECT_FALSE(contains(line, "0000000000000000")) << line;
        if (contains(line, "AC:2967214010,TD:3")) {
            tapeSeen = true;
            EXPECT_TRUE(contains(line, " 1.00")) << line;
        }
    }
    EXPECT_TRUE(tapeSeen) << tree.out;

    const Outcome shown = vornSim("enclosure-server show AC:2967214010,SE:BPUBM520");
    EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
    at = 0;
    while (at < shown.out.size()) {
        const size_t end = shown.out.find('\n', at);
        if (end == std::string::npos)
            break;
        const std::string line = shown.out.substr(at, end - at);
        at = end + 1;
        EXPECT_TRUE(!line.empty() && line.back() != ' ') << "a label with no value: '" << line << "'";
    }
}

} // namespace

namespace {

// What the command line means, said in its own words: an argument after
// --activate is the operation's, and a flash with no image asks for one.
TEST_F(WordsAndValues, ActivateTakesOneNameAndAFlashWithoutAnImageAsksForOne)
{
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    const Outcome after = vornSim("enclosure-server run AC:2967214010 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
                                  "--yes --activate OPERATION_DISCOVER_SEPS ATTR_NAME_PRODUCT_ID=ENCPROD-48 </dev/null");
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    EXPECT_FALSE(contains(after.err, "no module declared")) << after.err;

    const Outcome noImage = vornSim("rack-server run HBA0DISK0 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --yes </dev/null");
    EXPECT_EQ(noImage.status, 2) << noImage.out << noImage.err;
    EXPECT_TRUE(contains(noImage.err, "give --image FILE")) << noImage.err;
}

// A virtual machine's PCI functions of base class FFh: the balloon, vsock
// and entropy devices (virtio-pci, no SCSI host) are no storage adapters;
// the one whose virtio device carries a SCSI host is, with its disk.
TEST_F(WordsAndValues, ClassFFFunctionsAreAdaptersOnlyWithAScsiHost)
{
    const fs::path machine = dir / "vm.json";
    std::ofstream(machine) << R"({"name": "vm", "pci": [
 {"address": "0000:00:04.0", "vendor": "0x1af4", "device": "0x1048", "subsystem_vendor": "0x1af4",
  "subsystem_device": "0x1100", "class": "0xff0000", "driver": "virtio-pci",
  "virtio": {"name": "virtio0", "device": 8, "driver": "virtio_scsi"},
  "hosts": [{"host": 0, "proc_name": "virtio_scsi", "parent": "virtio0",
             "devices": [{"address": "0:0:0:0", "type": 0, "vendor": "QEMU", "model": "QEMU HARDDISK",
                          "rev": "2.5+", "serial": "VMDISK0", "sg": 0, "block": {"name": "sda", "size": 2097152},
                          "blocks": 2097152}]}]},
 {"address": "0000:00:05.0", "vendor": "0x1af4", "device": "0x1045", "subsystem_vendor": "0x1af4",
  "subsystem_device": "0x1100", "class": "0xff0000", "driver": "virtio-pci",
  "virtio": {"name": "virtio1", "device": 5, "driver": "virtio_balloon"}},
 {"address": "0000:00:06.0", "vendor": "0x1af4", "device": "0x1053", "subsystem_vendor": "0x1af4",
  "subsystem_device": "0x1100", "class": "0xff0000", "driver": "virtio-pci",
  "virtio": {"name": "virtio2", "device": 19, "driver": "vmw_vsock_virtio_transport"}},
 {"address": "0000:00:07.0", "vendor": "0x1af4", "device": "0x1044", "subsystem_vendor": "0x1af4",
  "subsystem_device": "0x1100", "class": "0xff0000", "driver": "virtio-pci",
  "virtio": {"name": "virtio3", "device": 4, "driver": "virtio_rng"}}]})";
    const Outcome tree = vornSim("'" + machine.string() + "' discover -o TYPE,STATUS,PCI");
    EXPECT_EQ(tree.status, 0) << tree.out << tree.err;
    EXPECT_EQ(tree.out, "TYPE            STATUS  PCI\n"
                        "root\n"
                        "adapter         OK      0000:00:04.0\n"
                        "physical drive\n"
                        "volume\n")
        << tree.err;
}

} // namespace
