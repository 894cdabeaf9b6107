// The machine built from a description: the named rack server's tree and
// the answers of its models through their device nodes.
#include "../src/simcsmissp.h"
#include "makervendorid.h"
#include "platform.h"
#include "simaacraidlayout.h"
#include "simbytes.h"
#include "simmachine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/cciss_ioctl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <linux/nvme_ioctl.h>
#include <mntent.h>
#include <scsi/sg.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A new machine is built for each test, since GoogleTest makes a fresh fixture object per test, so
// a test may change its machine, as the CSMI one does when it empties phys, without another test
// seeing it. The helpers go in by two ways: plain attribute files are read through HostPath with
// an ordinary stream, while links, folders and device nodes go through the simulated platform that
// os() returns.
class RackServer : public ::testing::Test
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, which is why the helpers use
    // machine without testing it for null. The loader's reason is printed with the failure.
    void SetUp() override
    {
        std::string error;
        machine = Sim::Machine::Named("rack-server", &error);
        ASSERT_TRUE(machine) << error;
    }

    // The fixture does not call Install(), so its tests must reach the platform through the
    // machine. Core::SysMod::GetPlatform() is not the way in here.
    Sim::SimPlatform& os() { return machine->Platform(); }

    // A file that cannot be opened yields an empty string, the same as an empty file, so comparing
    // with a non-empty text also shows that the file exists. The text comes back whole, with the
    // newline at its end, and the expected values therefore carry "\n".
    std::string Read(const std::string& path)
    {
        std::ifstream in(machine->HostPath(path));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The text given for a failed resolution is not an absolute path, so it cannot match an
    // expected path and shows up plainly in the failure message.
    std::string Canonical(const std::string& path)
    {
        std::string resolved;
        return os().RealPath(path, resolved) ? resolved : std::string("(unresolved)");
    }

    // The result is a sorted set, so the order in which the folder hands out its names does not
    // matter. A folder that cannot be opened gives an empty set, just as an empty folder does.
    std::set<std::string> Entries(const std::string& path)
    {
        std::set<std::string> names;
        DIR* directory = os().OpenDir(path.c_str());
        if (!directory)
            return names;
        while (struct dirent* entry = os().ReadDir(directory))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        os().CloseDir(directory);
        return names;
    }

    // One SG_IO (version 3) with data from the device; false on an ioctl
    // failure. `status` gets the SCSI status.
    bool SgIo(const std::string& node, Bytes cdb, Bytes& data, unsigned char& status)
    {
        // The node is opened and closed for this one command. When the open fails, status keeps
        // the value the caller gave it, which is why callers start it at 0xFF and not at 0, the
        // value for success.
        int fd = os().Open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        sg_io_hdr_t header;
        // The fields not set below must be zero. In particular, iovec_count 0 makes dxferp the
        // data buffer itself and not a list of segments.
        std::memset(&header, 0, sizeof header);
        unsigned char sense[32] = {0};
        header.interface_id = 'S';
        header.cmd_len = static_cast<unsigned char>(cdb.size());
        header.cmdp = cdb.data();
        header.dxfer_direction = SG_DXFER_FROM_DEV;
        header.dxfer_len = static_cast<unsigned int>(data.size());
        header.dxferp = data.data();
        header.sbp = sense;
        header.mx_sb_len = sizeof sense;
        int result = os().Ioctl(fd, SG_IO, &header);
        os().Close(fd);
        // This is written even when the ioctl failed, and then it may still be the 0 of the
        // cleared header. A caller has to look at the return value before the status, as Inquiry
        // does.
        status = header.status;
        // resid is the part of the buffer the device did not fill. Cutting it off lets callers use
        // data.end() as the end of the answer: a 12 byte page read into 96 bytes leaves a resid of
        // 84, and 12 bytes remain.
        if (result == 0)
            data.resize(data.size() - static_cast<std::size_t>(header.resid));
        return result == 0;
    }

    // A negative page asks for the standard INQUIRY data, a page from 0 up for that vital product
    // data page. A failed call or a non-zero SCSI status gives an empty vector, so the size must
    // be checked before a byte is indexed.
    Bytes Inquiry(const std::string& node, int page)
    {
        Bytes data(96, 0);
        unsigned char status = 0xFF;
        // Byte 1 is the bit that selects a vital product data page and byte 2 is the page code:
        // page 0x80 gives 12 01 80, page -1 gives 12 00 00. The 0x60 in byte 4 is 96, the size of
        // data, and the two must change together.
        Bytes cdb = {0x12, static_cast<std::uint8_t>(page < 0 ? 0 : 1), static_cast<std::uint8_t>(page < 0 ? 0 : page),
                     0x00, 0x60, 0x00};
        if (!SgIo(node, cdb, data, status) || status != 0)
            return Bytes();
        return data;
    }

    // A node that cannot be opened gives -2 and a refused request gives the ioctl's own -1. A test
    // that expects -1 therefore also shows that the node was there and could be opened. Tests that
    // go on to read errno do so after Close has run, so a successful Close must leave errno as the
    // request set it.
    int Ioctl(const std::string& node, unsigned long request, void* argument)
    {
        int fd = os().Open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return -2;
        int result = os().Ioctl(fd, request, argument);
        os().Close(fd);
        return result;
    }

    // Owned by the fixture and destroyed with it at the end of the test. Pointers got from it,
    // such as those from Node() or Expander(), should not be kept beyond that.
    std::unique_ptr<Sim::Machine> machine;
};

// Writes two upper-case digits per byte with nothing between them, so expected texts must be upper
// case too. The caller answers for count bytes being readable.
std::string Hex(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    // Two digits and the terminating zero that snprintf writes.
    char digits[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

} // namespace

// Links are compared by the folder they resolve to. That shows a class entry, a bus entry and a
// device folder to be one and the same place, and the attributes can then be read once below that
// folder.
TEST_F(RackServer, PciFunctionsAndScsiHostsAreLaidOutAsSysfsDoes)
{
    // PCI functions: links to the device tree, attributes, bound drivers.
    EXPECT_EQ(Canonical("/sys/bus/pci/devices/0000:03:00.0"), "/sys/devices/pci0000:00/0000:00:03.0/0000:03:00.0");
    // A function on bus 00 lies directly below its root folder, while 0000:03:00.0 above has the
    // bridge 0000:00:03.0 between it and the root.
    EXPECT_EQ(Canonical("/sys/bus/pci/devices/0000:00:1f.2"), "/sys/devices/pci0000:00/0000:00:1f.2");
    // A second PCI domain has a root folder of its own, pci0001:00, and both the bridge and the
    // function carry the domain 0001.
    EXPECT_EQ(Canonical("/sys/bus/pci/devices/0001:40:00.0"), "/sys/devices/pci0001:00/0001:00:00.0/0001:40:00.0");
    const std::string ciss = "/sys/devices/pci0000:00/0000:00:03.0/0000:03:00.0";
    EXPECT_EQ(Read(ciss + "/class"), "0x010400\n");
    EXPECT_EQ(Read(ciss + "/vendor"), "0x7e57\n");
    EXPECT_EQ(Read(ciss + "/subsystem_device"), "0x0011\n");
    struct stat info;
    // Lstat and not Stat: Stat would follow the link and describe the driver's folder, and the
    // S_ISLNK check would fail.
    ASSERT_EQ(os().Lstat((ciss + "/driver").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Canonical(ciss + "/driver"), "/sys/bus/pci/drivers/qvdrv01");
    // The tie runs both ways: the function's driver link leads to the driver, and the driver's
    // folder has an entry that leads back to the function.
    EXPECT_EQ(Canonical("/sys/bus/pci/drivers/qvdrv01/0000:03:00.0"), ciss);
    // A function without a bound driver has no driver link.
    EXPECT_NE(os().Lstat("/sys/bus/pci/devices/0000:0a:00.0/driver", &info), 0);

    // SCSI hosts: the class entry with the driver's name, the bus entry at
    // the host's folder below its PCI function.
    EXPECT_EQ(Read("/sys/class/scsi_host/host0/proc_name"), "qvdrv01\n");
    EXPECT_EQ(Canonical("/sys/class/scsi_host/host0"), ciss + "/host0/scsi_host/host0");
    EXPECT_EQ(Canonical("/sys/bus/scsi/devices/host0"), ciss + "/host0");
    // A host's folder need not lie directly below its PCI function. Host 7 has an ata1 folder
    // between the two, and host 8 has no PCI function at all and lies below the platform folder.
    EXPECT_EQ(Canonical("/sys/bus/scsi/devices/host7"), "/sys/devices/pci0000:00/0000:00:1f.2/ata1/host7");
    EXPECT_EQ(Canonical("/sys/bus/scsi/devices/host8"), "/sys/devices/platform/qvdrv15.0/host8");
    // The whole set is compared, so a host too many fails this as surely as a missing one.
    EXPECT_EQ(Entries("/sys/class/scsi_host"),
              (std::set<std::string>{"host0", "host1", "host2", "host3", "host4", "host5", "host6", "host7", "host8",
                                     "host9"}));
    EXPECT_EQ(Read(ciss + "/host0/scsi_host/host0/qv_ssd_vexmoor_status"), "Vexmoor path enabled\n");

    // The controller's own SCSI device: type 12 with a generic node and a
    // bsg entry; the bsg-only controller has no generic node.
    const std::string device = ciss + "/host0/target0:0:0/0:0:0:0";
    EXPECT_EQ(Read(device + "/type"), "12\n");
    // The blank before the newline belongs to the value: INQUIRY's vendor field is eight
    // characters wide and the seven letters are padded to fill it.
    EXPECT_EQ(Read(device + "/vendor"), "VORNSIM \n");
    EXPECT_EQ(Entries(device + "/scsi_generic"), std::set<std::string>{"sg0"});
    EXPECT_EQ(Entries(device + "/bsg"), std::set<std::string>{"0:0:0:0"});
    EXPECT_EQ(Canonical(device + "/generic"), device + "/scsi_generic/sg0");
    EXPECT_EQ(Canonical("/sys/class/scsi_device/0:0:0:0/device/type"), device + "/type");
    const std::string bsgOnly = "/sys/devices/pci0000:00/0000:00:04.0/0000:04:00.0/host1/target1:0:0/1:0:0:0";
    EXPECT_EQ(Entries(bsgOnly + "/bsg"), std::set<std::string>{"1:0:0:0"});
    // An empty set would also come from a folder that does not exist, and either is right here.
    // The bsg entry checked just before shows that the device itself is present.
    EXPECT_TRUE(Entries(bsgOnly + "/scsi_generic").empty());
    EXPECT_NE(machine->Node("/dev/bsg/1:0:0:0"), nullptr);

    // Device nodes read as device files.
    ASSERT_EQ(os().Stat("/dev/sg0", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(major(info.st_rdev), 21u);
    ASSERT_EQ(os().Stat("/dev/sda", &info), 0);
    EXPECT_TRUE(S_ISBLK(info.st_mode));
    ASSERT_EQ(os().Stat("/dev/aac0", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    // This must be the number on the "250 aac" line of /proc/devices, checked further down. The
    // driver has no fixed major, so a client that has to make the node learns the number from that
    // list.
    EXPECT_EQ(major(info.st_rdev), 250u);
    EXPECT_EQ(minor(info.st_rdev), 0u);
    EXPECT_TRUE(Entries("/dev").count("mpt2ctl"));

    // procfs and the PCI id list.
    const std::string devices = Read("/proc/devices");
    // The newlines on both sides make this match a whole line, so "250 aacraid" would not pass for
    // it. Shorter numbers are padded on the left to three columns, hence the blank before 21.
    EXPECT_NE(devices.find("\n250 aac\n"), std::string::npos) << devices;
    EXPECT_NE(devices.find("\n 21 sg\n"), std::string::npos);
    EXPECT_NE(devices.find("\n104 cciss0\n"), std::string::npos);
    EXPECT_NE(Read("/usr/share/hwdata/pci.ids").find("7e57  Vorn Simulated Storage\n\t0001  "), std::string::npos);
}

// The same disk is looked at from several sides: its sysfs folder, /proc/partitions, the mount
// tables and its device node. The names and numbers the description gives have to agree between
// them.
TEST_F(RackServer, BlockDevicesPartitionsAndMountTables)
{
    // A disk below its SCSI device, its partitions below the disk.
    const std::string sda = Canonical("/sys/block/sda");
    // The path spells out the SCSI address 0:1:0:0: host 0, then channel 1 and target 0 in
    // "target0:1:0", then the whole address with LUN 0.
    EXPECT_EQ(sda, "/sys/devices/pci0000:00/0000:00:03.0/0000:03:00.0/host0/target0:1:0/0:1:0:0/block/sda");
    EXPECT_EQ(Canonical("/sys/block/sda/device"), "/sys/devices/pci0000:00/0000:00:03.0/0000:03:00.0/host0/target0:1:0/0:1:0:0");
    // sysfs counts in sectors of 512 bytes, whatever the disk's own block size. 585871964 sectors
    // are 299966445568 bytes, about 300 GB.
    EXPECT_EQ(Read(sda + "/size"), "585871964\n");
    EXPECT_EQ(Read(sda + "/removable"), "0\n");
    EXPECT_EQ(Read(sda + "/sda1/start"), "2048\n");
    EXPECT_EQ(Read(sda + "/sda2/partition"), "2\n");
    EXPECT_EQ(Entries("/sys/block/sda/device/scsi_device"), std::set<std::string>{"0:1:0:0"});
    EXPECT_EQ(Read("/sys/block/sdf/queue/physical_block_size"), "4096\n");
    EXPECT_EQ(Read("/sys/block/sdg/size"), "0\n");
    EXPECT_EQ(Read("/sys/block/sdg/removable"), "1\n");

    // NVMe: the controller below an "nvme" folder, the namespace below it,
    // its device link at the controller; partitions with a "p".
    const std::string nvme = "/sys/devices/pci0000:00/0000:00:09.0/0000:09:00.0/nvme/nvme0";
    EXPECT_EQ(Canonical("/sys/class/nvme/nvme0"), nvme);
    EXPECT_EQ(Canonical("/sys/block/nvme0n1"), nvme + "/nvme0n1");
    // The device link leads to the controller because this namespace belongs to that controller
    // alone. A namespace shared through an NVMe subsystem has the subsystem there, as the last
    // test of the file shows.
    EXPECT_EQ(Canonical("/sys/block/nvme0n1/device"), nvme);
    EXPECT_EQ(Read(nvme + "/nvme0n1/nvme0n1p1/start"), "2048\n");
    EXPECT_NE(machine->Node("/dev/nvme0n1p1"), nullptr);

    // cciss: the logical drive below "cciss0", the block name with "!".
    const std::string c0d0 = "/sys/devices/pci0000:00/0000:00:0b.0/0000:0b:00.0/cciss0/c0d0";
    // The node is /dev/cciss/c0d0, but a sysfs entry is a single file name and cannot hold a
    // slash, so the kernel writes "!" in its place. A client must turn it back to find the node.
    EXPECT_EQ(Canonical("/sys/block/cciss!c0d0"), c0d0 + "/block/cciss!c0d0");
    EXPECT_EQ(Canonical("/sys/block/cciss!c0d0/device"), c0d0);
    EXPECT_EQ(Read(c0d0 + "/unique_id"), "600508B1001CCCCC00000000000000E0\n");
    EXPECT_TRUE(Entries(c0d0 + "/block/cciss!c0d0").count("cciss!c0d0p1"));
    EXPECT_NE(machine->Node("/dev/cciss/c0d0"), nullptr);
    EXPECT_NE(machine->Node("/dev/cciss/c0d0p1"), nullptr);

    const std::string partitions = Read("/proc/partitions");
    // 28 is the length of the heading line with its newline and the empty line after it.
    EXPECT_EQ(partitions.compare(0, 28, "major minor  #blocks  name\n\n"), 0);
    // The size column here counts blocks of 1024 bytes, not the 512 byte sectors of sysfs: 524288
    // blocks are 1048576 sectors, or 512 MiB. The left padding is part of the text that is
    // searched for.
    EXPECT_NE(partitions.find("   8        1     524288 sda1\n"), std::string::npos) << partitions;
    EXPECT_NE(partitions.find(" nvme0n1p1\n"), std::string::npos);

    // The mount tables read with the C library's own reader.
    std::vector<std::pair<std::string, std::string>> mounted;
    // Both tables go into one list, so the checks below say that an entry stands in one table or
    // the other, not in which.
    for (const char* table : {"/etc/mtab", "/etc/fstab"}) {
        FILE* file = setmntent(machine->HostPath(table).c_str(), "r");
        ASSERT_NE(file, nullptr);
        // getmntent hands back the same static storage on each call, so the two strings must be
        // copied before the next entry is read. emplace_back builds std::string copies of them.
        while (struct mntent* entry = getmntent(file))
            mounted.emplace_back(entry->mnt_fsname, entry->mnt_dir);
        endmntent(file);
    }
    // Pairs are compared, not looked up by device, because one device can be mounted twice:
    // /dev/sda1 is expected at /boot and at /srv/boot-mirror.
    auto has = [&](const std::string& device, const std::string& dir) {
        for (const auto& entry : mounted)
            if (entry.first == device && entry.second == dir)
                return true;
        return false;
    };
    EXPECT_TRUE(has("/dev/sda1", "/boot"));
    EXPECT_TRUE(has("/dev/sda1", "/srv/boot-mirror"));
    EXPECT_TRUE(has("/dev/sdb", "/data"));
    EXPECT_TRUE(has("/dev/sda2", "swap"));
    EXPECT_TRUE(has("/dev/nvme0n1p1", "/var/lib/scratch"));
}

// The list is read in the two steps a client needs, first the length and then a buffer that fits.
// The tape's address from that list, ending in 0301, is then used at the end to send an INQUIRY
// through the controller to the tape itself.
TEST_F(RackServer, ArrayControllerReportsItsDrivesAndLogicalDrives)
{
    // REPORT PHYSICAL LUNS, extended: header first, then the whole list.
    Bytes header(8, 0);
    unsigned char status = 0xFF;
    ASSERT_TRUE(SgIo("/dev/sg0", {0xC3, 0x02, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, header, status));
    EXPECT_EQ(status, 0);
    // The length is stored with its highest byte first and does not count the 8 byte header. Eight
    // entries of 24 bytes give 192, so the second request asks for 200 bytes, written as 0x00 and
    // 0xC8 in bytes 8 and 9 of the command.
    const std::uint32_t length = (header[0] << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    ASSERT_EQ(length, 8u * 24u);
    Bytes list(length + 8, 0);
    ASSERT_TRUE(SgIo("/dev/sg0", {0xC3, 0x02, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>((length + 8) >> 8),
                                  static_cast<std::uint8_t>(length + 8), 0, 0},
                     list, status));
    // SgIo has cut the vector to what was really transferred, so this shows that the second answer
    // filled the buffer to its end.
    ASSERT_EQ(list.size(), length + 8);
    // Entry 3, counted from 0: 8 bytes of header and three entries of 24 bytes put it at offset
    // 80. Within an entry the first 8 bytes are the LUN address and byte 16 tells the kind of
    // device.
    const std::uint8_t* tape = list.data() + 8 + 3 * 24;
    EXPECT_EQ(Hex(tape, 8), "0000000000000301");
    EXPECT_EQ(tape[16], 1);
    EXPECT_EQ(tape[17], 1);
    EXPECT_EQ(Hex(list.data() + 8 + 6 * 24, 8), "0000000100000601"); // a masked entry
    EXPECT_EQ(list[8 + 7 * 24 + 16], 7);                             // the external controller

    // REPORT LOGICAL LUNS: addresses and unique identifiers.
    Bytes logical(8 + 2 * 24, 0);
    // The 56 in byte 9 is the buffer size, 8 bytes of header and two entries of 24. The 48 checked
    // below is the low byte of the list length, again without the header.
    ASSERT_TRUE(SgIo("/dev/sg0", {0xC2, 0x01, 0, 0, 0, 0, 0, 0, 0, 56, 0, 0}, logical, status));
    ASSERT_EQ(logical.size(), 56u);
    EXPECT_EQ(logical[3], 48);
    EXPECT_EQ(Hex(logical.data() + 8 + 24, 8), "0100004000000000");
    // The unique identifier follows the 8 byte address within the entry. It differs only in its
    // last digit from the one /dev/sda gives on page 83h, so a mix-up of the two logical drives
    // would show.
    EXPECT_EQ(Hex(logical.data() + 8 + 24 + 8, 16), "600508B1001C5E3A9F2D4C7B8A6E1F21");

    // The controller's own serial number (page 80h) and the driver's
    // version and PCI address on the generic node.
    Bytes serial = Inquiry("/dev/sg0", 0x80);
    // A page's header takes 4 bytes and its byte 3 holds the length of what follows. The 12
    // characters of the serial number need 16 bytes in all, and this is asserted before they are
    // indexed.
    ASSERT_GE(serial.size(), 16u);
    EXPECT_EQ(std::string(serial.begin() + 4, serial.begin() + 4 + serial[3]), "PSIMA0000001");
    DriverVer_type version = 0;
    EXPECT_EQ(Ioctl("/dev/sg0", CCISS_GETDRIVVER, &version), 0);
    // The driver packs its version as major, minor and sub-minor in one byte each, so 0x00030012
    // is 3.0.18.
    EXPECT_EQ(version, 0x00030012u);
    cciss_pci_info_struct pci;
    // Filled with 0xFF and not with zeros, because domain and dev_fn are expected to be 0. A call
    // that returned success without writing them would otherwise pass.
    std::memset(&pci, 0xFF, sizeof pci);
    EXPECT_EQ(Ioctl("/dev/sg0", CCISS_GETPCIINFO, &pci), 0);
    EXPECT_EQ(pci.domain, 0);
    EXPECT_EQ(pci.bus, 3);
    EXPECT_EQ(pci.dev_fn, 0);
    // A bsg node carries SG_IO only.
    EXPECT_EQ(Ioctl("/dev/bsg/1:0:0:0", CCISS_GETDRIVVER, &version), -1);

    // A drive behind the controller answers at its LUN address.
    IOCTL_Command_struct command;
    std::memset(&command, 0, sizeof command);
    unsigned char buffer[96] = {0};
    // The tape's LUN address, the same 8 bytes that entry 3 of the physical list gave. It is
    // copied unchanged into the command, which is how the controller knows which drive is meant.
    const Bytes lun = {0, 0, 0, 0, 0, 0, 0x03, 0x01};
    std::memcpy(&command.LUN_info, lun.data(), 8);
    command.Request.CDBLen = 6;
    command.Request.Type.Type = TYPE_CMD;
    command.Request.Type.Attribute = ATTR_SIMPLE;
    command.Request.Type.Direction = XFER_READ;
    // The 96 here is the allocation length and matches buffer, whose size also goes into buf_size.
    const unsigned char cdb[6] = {0x12, 0, 0, 0, 96, 0};
    std::memcpy(command.Request.CDB, cdb, 6);
    command.buf_size = sizeof buffer;
    command.buf = buffer;
    ASSERT_EQ(Ioctl("/dev/sg0", CCISS_PASSTHRU, &command), 0);
    EXPECT_EQ(buffer[0], 0x01); // the tape
    // The product name starts at byte 16 of the standard INQUIRY data. Only the first 9 characters
    // are compared, so the padding after them does not matter.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 16, 9), "LTO-9 SIM");
}

// The checks follow the path a client takes: the adapter's phy table names the first expander,
// DISCOVER on that expander leads to the second, and INQUIRY then goes to devices behind them. The
// machine's phys are changed near the end, so a check that needs the whole topology has to stand
// before that point.
TEST_F(RackServer, CsmiAdapterWalksPhysExpandersAndEndDevices)
{
    using namespace Sim;
    // A request is a common header followed by its own payload. The controller number, length and
    // return code are counted from the start of the block, the offsets of PhyInfo, Smp, Ssp and
    // ControllerConfig from H.
    const std::size_t H = Csmi::kHeaderSize;
    // The SAS address written as hex, into eight bytes.
    auto putAddress = [](std::uint8_t* out, const std::string& sas) {
        // Two digits make one byte, highest first, so "500605B0..." begins 0x50, 0x06, 0x05. The
        // string must have 16 digits, as a shorter one makes substr or stoul throw.
        for (int i = 0; i < 8; ++i)
            out[i] = static_cast<std::uint8_t>(std::stoul(sas.substr(2 * i, 2), nullptr, 16));
    };

    // GET PHY INFO of controller 0.
    {
        using namespace Csmi::PhyInfo;
        std::vector<std::uint8_t> phys(H + kSize, 0);
        ASSERT_EQ(phys.size(), 2072u);
        PutLittle32(phys.data(), Csmi::kController, 0);
        // The length covers header and payload together.
        PutLittle32(phys.data(), Csmi::kLength, static_cast<std::uint32_t>(phys.size()));
        ASSERT_EQ(Ioctl("/dev/mpt2ctl", Csmi::kGetPhyInfo, phys.data()), 0);
        EXPECT_EQ(Little32(phys.data(), Csmi::kReturnCode), 0u);
        ASSERT_EQ(phys[H + kCount], 8);
        const std::uint8_t* entries = phys.data() + H + kEntries;
        // Entry 4 of the table. Its own phy identifier is checked first, so the values after it
        // are known to belong to the phy that was meant.
        const std::uint8_t* expanderPhy = entries + kEntrySize * 4;
        EXPECT_EQ(expanderPhy[kPhy], 4);                        // own phy identifier
        EXPECT_EQ(expanderPhy[kPort], 4);                       // port
        EXPECT_EQ(expanderPhy[kAttachedDeviceType], 0x20);      // edge expander
        EXPECT_EQ(expanderPhy[kAttachedTargetProtocols], 0x02); // SMP target
        EXPECT_EQ(Hex(expanderPhy + kAttachedSasAddress, 8), "500605B000A1B200");
        EXPECT_EQ(Hex(entries + kSasAddress, 8), "500605B000000000");
        // The protocols are single bits, 0x02 for SMP and 0x04 for STP. Comparing the whole byte
        // shows that no other protocol is offered on phy 2.
        EXPECT_EQ(entries[kEntrySize * 2 + kAttachedTargetProtocols], 0x04); // STP only
    }

    // SMP through the adapter: REPORT GENERAL and DISCOVER down to the
    // second expander, which leads back to the first.
    std::vector<std::uint8_t> b(H + Csmi::Smp::kSize, 0);
    // Request and answer share the buffer b, and a call clears it before filling it in. The answer
    // to one call must therefore be checked before the next call is made.
    auto smp = [&](const std::string& sas, std::uint8_t function, std::uint8_t phy) {
        using namespace Csmi::Smp;
        std::fill(b.begin(), b.end(), 0);
        PutLittle32(b.data(), Csmi::kController, 0);
        PutLittle32(b.data(), Csmi::kLength, static_cast<std::uint32_t>(b.size()));
        std::uint8_t* p = b.data() + H;
        // Phy 4 and port 4 are where the phy table showed the first expander attached. The second
        // expander is reached through the same phy and port, and only the SAS address tells the
        // two apart.
        p[kPhy] = 4;
        p[kPort] = 4;
        putAddress(p + kSasAddress, sas);
        p[kFrameType] = 0x40;
        p[kFunction] = function;
        // REPORT GENERAL sends just the 4 byte frame header. DISCOVER must be longer, because the
        // number of the phy asked about lies in byte 9 of the frame.
        PutLittle32(p, kRequestLength, function == 0x10 ? 12 : 4);
        // The request array starts at byte 4 of the frame, as type, function and the two bytes
        // after them have their own place, so index 5 is frame byte 9.
        p[kRequest + 5] = phy; // frame byte 9
        return Ioctl("/dev/mpt2ctl", Csmi::kSmpPassThrough, b.data());
    };
    // This pointer stays good from call to call because b is refilled and not resized.
    const std::uint8_t* frame = b.data() + H + Csmi::Smp::kResponseFrameType; // frame byte n at frame[n]
    ASSERT_EQ(smp("500605B000A1B200", 0x00, 0), 0);
    EXPECT_EQ(Little32(b.data(), Csmi::kReturnCode), 0u);
    EXPECT_NE(Little32(b.data() + H, Csmi::Smp::kResponseBytes), 0u);
    EXPECT_EQ(frame[9], 10); // phys
    ASSERT_EQ(smp("500605B000A1B200", 0x10, 3), 0);
    // The attached device type takes bits 4 to 6 of the byte. The 0x20 in the adapter's phy table
    // is the same field with type 2, an edge expander, while type 3 here is a fanout expander.
    EXPECT_EQ((frame[12] >> 4) & 0x07, 3);
    EXPECT_EQ(frame[15] & 0x0F, 0x02);
    EXPECT_EQ(Hex(frame + 16, 8), "500605B000A1B200");
    // Bytes 16 to 23 hold the expander's own address and bytes 24 to 31 the attached one. This
    // attached address is the one asked in the DISCOVER further down.
    EXPECT_EQ(Hex(frame + 24, 8), "500605B000B2C300");
    ASSERT_EQ(smp("500605B000A1B200", 0x10, 2), 0);
    EXPECT_EQ(frame[43] & 0x80, 0x80); // the virtual phy of the enclosure processor
    EXPECT_EQ(frame[15] & 0x0F, 0x00);
    ASSERT_EQ(smp("500605B000B2C300", 0x10, 1), 0);
    // The second expander points back at the first, so a client that walks from expander to
    // expander has to remember the addresses it has visited, or the walk does not end.
    EXPECT_EQ(Hex(frame + 24, 8), "500605B000A1B200"); // the loop
    ASSERT_EQ(smp("500605B000A1B200", 0x10, 5), 0);
    EXPECT_EQ(Hex(frame + 24, 8), Hex(frame + 16, 8)); // a phy attached to the expander itself

    // SSP INQUIRY to the enclosure processor and the tape behind it.
    auto inquiry = [&](const std::string& sas) {
        using namespace Csmi::Ssp;
        const std::size_t fixed = H + kFixed;
        // 116 appears three times and must agree: as the room behind the fixed part here, as 0x74
        // in the command and as the data length below.
        std::vector<std::uint8_t> buffer(fixed + 116, 0);
        PutLittle32(buffer.data(), Csmi::kController, 0);
        PutLittle32(buffer.data(), Csmi::kLength, static_cast<std::uint32_t>(buffer.size()));
        std::uint8_t* p = buffer.data() + H;
        putAddress(p + kSasAddress, sas);
        p[kCdbLength] = 6;
        const unsigned char cdb[6] = {0x12, 0, 0, 0, 0x74, 0};
        std::memcpy(p + kCdb, cdb, 6);
        PutLittle32(p, kFlags, kRead);
        PutLittle32(p, kDataLength, 116);
        // A failed ioctl and a return code other than 0 in the header are folded into one result,
        // -1. Otherwise the first byte of the INQUIRY data is returned, whose low five bits are
        // the device type.
        if (Ioctl("/dev/mpt2ctl", Csmi::kSspPassThrough, buffer.data()) != 0
            || Little32(buffer.data(), Csmi::kReturnCode) != 0)
            return -1;
        return static_cast<int>(buffer[fixed]);
    };
    EXPECT_EQ(inquiry("500605B000A1B23E"), 0x0D);
    EXPECT_EQ(inquiry("5000E11100000C01"), 0x01);
    EXPECT_EQ(inquiry("4433221101000000"), 0x00);
    EXPECT_EQ(inquiry("5000C50000009999"), -1); // nothing at that address
    // A device the adapter knows that no phy reaches any more (pulled from
    // its slot), on a phy of the adapter or of an expander, answers nothing
    // either.
    EXPECT_EQ(inquiry("5000C50000000A01"), 0x00);
    // The device stays known to the adapter and only the phy that led to it is emptied. Phy 0 of
    // the adapter is the way to the disk ending in 0A01, and phy 1 of expander "expa" the way to
    // the tape. The enclosure processor behind the same expander must still answer afterwards, so
    // losing one phy may not cut off the others.
    machine->Csmi("hba0")->Phys()[0].attachedType = 0;
    machine->Expander("expa")->Phys()[1].attachedType = 0;
    EXPECT_EQ(inquiry("5000C50000000A01"), -1);
    EXPECT_EQ(inquiry("5000E11100000C01"), -1);
    EXPECT_EQ(inquiry("500605B000A1B23E"), 0x0D);

    // Controller configuration: the PCI address of each adapter; a number
    // with no adapter fails.
    using namespace Csmi::ControllerConfig;
    std::vector<std::uint8_t> config(H + kSize, 0);
    PutLittle32(config.data(), Csmi::kController, 2);
    PutLittle32(config.data(), Csmi::kLength, static_cast<std::uint32_t>(config.size()));
    ASSERT_EQ(Ioctl("/dev/mpt2ctl", Csmi::kGetControllerConfig, config.data()), 0);
    EXPECT_EQ(config[H + kBus], 0x40);
    EXPECT_STREQ(reinterpret_cast<const char*>(config.data() + H + kSerial), "HBA2SERIAL");
    // The same buffer goes round again with just the controller number rewritten, so the length
    // set for the first request serves the later ones too.
    PutLittle32(config.data(), Csmi::kController, 1);
    ASSERT_EQ(Ioctl("/dev/mpt2ctl", Csmi::kGetControllerConfig, config.data()), 0);
    EXPECT_EQ(Little16(config.data() + H, kSlot), 0xFFFF);
    PutLittle32(config.data(), Csmi::kController, 3);
    // Controllers 0, 1 and 2 have answered, so 3 is the first number past the end. The result is
    // -1 and not -2: the node opens and the request is refused with ENODEV.
    EXPECT_EQ(Ioctl("/dev/mpt2ctl", Csmi::kGetControllerConfig, config.data()), -1);
    EXPECT_EQ(errno, ENODEV);
}

TEST_F(RackServer, BlockNodesAnswerSizeGeometryIdentityAndVitalProductData)
{
    std::uint64_t bytes = 0;
    EXPECT_EQ(Ioctl("/dev/sdf", BLKGETSIZE64, &bytes), 0);
    // This ioctl answers in bytes, where sysfs gives sectors: 937703088 sectors of 512 bytes are
    // 480103981056 bytes.
    EXPECT_EQ(bytes, 937703088ULL * 512);
    int logical = 0;
    unsigned int physical = 0;
    EXPECT_EQ(Ioctl("/dev/sdf", BLKSSZGET, &logical), 0);
    EXPECT_EQ(logical, 512);
    EXPECT_EQ(Ioctl("/dev/sdf", BLKPBSZGET, &physical), 0);
    EXPECT_EQ(physical, 4096u);
    struct hd_geometry geometry;
    EXPECT_EQ(Ioctl("/dev/sdf", HDIO_GETGEO, &geometry), 0);
    EXPECT_EQ(geometry.heads, 255);
    EXPECT_EQ(geometry.sectors, 63);
    // The cylinder field has 16 bits. 255 * 63 is 16065 sectors a cylinder, which gives 58369 here
    // and still fits. From 65536 cylinders on the mask would cut the number, as the field itself
    // does.
    EXPECT_EQ(geometry.cylinders, static_cast<unsigned short>((937703088ULL / (255 * 63)) & 0xFFFF));

    // The disk on the ATA host: IDENTIFY with its world wide name; its
    // page 83h offers a T10 designator first, no NAA one.
    std::uint8_t identify[512] = {0};
    ASSERT_EQ(Ioctl("/dev/sdf", HDIO_GET_IDENTITY, identify), 0);
    // IDENTIFY data is made of 16 bit words stored low byte first, while the world wide name reads
    // from the high byte of its first word. Each pair is therefore swapped: byte 217 comes before
    // 216, 219 before 218 and so on.
    const std::uint8_t wwn[8] = {identify[217], identify[216], identify[219], identify[218],
                                 identify[221], identify[220], identify[223], identify[222]};
    EXPECT_EQ(Hex(wwn, 8), "5001B44A1F2E3D4C");
    // The block driver hands the serial number, firmware revision and model
    // over as text in reading order (the kernel's ata_get_identity puts
    // them through ata_id_string); every other word as the disk gave it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identify + 20), 20), "SATA0F0001          ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identify + 46), 8), "1.0     ");
    // 13 characters of model name and 27 blanks fill the 40 byte field. The blanks are compared
    // too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identify + 54), 40), std::string("SIM SSD 480GB") + std::string(27, ' '));
    Bytes pages = Inquiry("/dev/sdf", 0x00);
    // Four header bytes and at least three page codes. Byte 3 of the header says how many codes
    // follow.
    ASSERT_GE(pages.size(), 7u);
    // A SATA disk behind the SCSI-to-ATA layer lists the ATA information page.
    EXPECT_EQ(Bytes(pages.begin() + 4, pages.begin() + 4 + pages[3]), (Bytes{0x00, 0x80, 0x83, 0x86, 0x89}));
    Bytes ids = Inquiry("/dev/sdf", 0x83);
    ASSERT_GE(ids.size(), 8u);
    // The first designator starts at byte 4, behind the page header. The 2 says that its content
    // is text, the 1 in the next byte that it is a T10 vendor designator.
    EXPECT_EQ(ids[4], 0x02);
    EXPECT_EQ(ids[5], 0x01);

    // A logical drive: serial number and NAA identifier, no ATA identity.
    Bytes serial = Inquiry("/dev/sda", 0x80);
    ASSERT_GE(serial.size(), 4u);
    // Reading up to serial.end() works because Inquiry returns just the bytes transferred, here 4
    // of header and 8 of serial number.
    EXPECT_EQ(std::string(serial.begin() + 4, serial.end()), "LD0A0000");
    ids = Inquiry("/dev/sda", 0x83);
    ASSERT_GE(ids.size(), 24u);
    // One designator header: binary content, type 3 (NAA), a reserved byte and the length 0x10.
    // With the page header before it and 16 bytes of identifier behind it, that makes the 24 bytes
    // asserted above.
    EXPECT_EQ(Bytes(ids.begin() + 4, ids.begin() + 8), (Bytes{0x01, 0x03, 0x00, 0x10}));
    EXPECT_EQ(Hex(ids.data() + 8, 16), "600508B1001C5E3A9F2D4C7B8A6E1F20");
    EXPECT_EQ(Ioctl("/dev/sda", HDIO_GET_IDENTITY, identify), -1);
    EXPECT_EQ(errno, ENOTTY);

    // The cciss logical drive counts its opens (one mounted file system and
    // the asking one) and carries the controller's requests.
    LogvolInfo_struct lun;
    std::memset(&lun, 0, sizeof lun);
    ASSERT_EQ(Ioctl("/dev/cciss/c0d0", CCISS_GETLUNINFO, &lun), 0);
    // The asking one is the descriptor the Ioctl helper holds open during the call. A helper that
    // kept descriptors open would raise this count.
    EXPECT_EQ(lun.num_opens, 2);
    EXPECT_EQ(lun.num_parts, 1);
    DriverVer_type version = 0;
    EXPECT_EQ(Ioctl("/dev/cciss/c0d0", CCISS_GETDRIVVER, &version), 0);
    // Packed as on the generic node: 3.8.0.
    EXPECT_EQ(version, 0x00030800u);
    EXPECT_EQ(Ioctl("/dev/sda", CCISS_GETLUNINFO, &lun), -1);

    // NVMe: the controller node answers Identify.
    std::uint8_t data[4096] = {0};
    struct nvme_admin_cmd command;
    std::memset(&command, 0, sizeof command);
    command.opcode = 0x06;
    // This selects the controller's own data structure, as Identify can also describe a namespace.
    // The model name lies at byte 24 of it, and the padding after its 14 characters is not
    // compared.
    command.cdw10 = 1;
    command.addr = reinterpret_cast<std::uintptr_t>(data);
    command.data_len = sizeof data;
    EXPECT_EQ(Ioctl("/dev/nvme0", NVME_IOCTL_ADMIN_CMD, &command), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 24, 14), "SIM NVME 1.6TB");
}

// The first two requests belong together: the option bit in the reply to 703 says whether the
// adapter knows the supplemental information that 706 asks for. That reply gives the bus and
// target of the controller's own SCSI device, and the raw SRB at the end is sent there.
TEST_F(RackServer, AacraidAdapterInformationAndItsController)
{
    using namespace Sim;
    using namespace Sim::Aacraid;
    std::uint8_t fib[kFibSize] = {0};
    PutLittle32(fib, 0, 1); // host-owned
    fib[6] = 1;             // a FIB
    PutLittle16(fib, kFibCommand, 703);
    ASSERT_EQ(Ioctl("/dev/aac0", kSendFib, fib), 0);
    const std::uint32_t options = Little32(fib + kFibData, 80);
    EXPECT_EQ(options & 0x10000u, 0x10000u);
    // The reply was written over the request, so the block is cleared and its header filled in
    // anew before it is sent again.
    std::memset(fib, 0, sizeof fib);
    PutLittle32(fib, 0, 1);
    fib[6] = 1;
    PutLittle16(fib, kFibCommand, 706);
    ASSERT_EQ(Ioctl("/dev/aac0", kSendFib, fib), 0);
    EXPECT_EQ(fib[kFibData + 200], 3); // bus
    EXPECT_EQ(fib[kFibData + 202], 0); // target
    std::uint8_t revision[12] = {0};
    ASSERT_EQ(Ioctl("/dev/aac0", kMiniportRevCheck, revision), 0);
    EXPECT_EQ(revision[7], 1);
    EXPECT_EQ(revision[6], 2);
    EXPECT_EQ(revision[4], 4);
    EXPECT_EQ(revision[8], 60);

    // REPORT LOGICAL LUNS (C4h) by raw SRB at the controller's address.
    std::vector<std::uint8_t> block(kSrbWithData + kReplySize, 0);
    // The block is the request with room for the reply behind it. The count field covers the
    // request part alone, while the data itself comes back through the address in the
    // scatter-gather entry.
    std::uint8_t* srb = block.data();
    std::uint8_t data[64] = {0};
    // Channel 3 is the bus number learned from 706 above. Target and LUN stay at the 0 of the
    // cleared block, which is the target reported there.
    PutLittle32(srb, kSrbChannel, 3);
    PutLittle32(srb, kSrbFlags, kSrbDataIn);
    PutLittle32(srb, kSrbCount, kSrbWithData);
    PutLittle32(srb, kSrbCdbSize, 12);
    const std::uint8_t cdb[12] = {0xC4, 0x01, 0, 0, 0, 0, 0, 0, 0, sizeof data, 0, 0};
    std::memcpy(srb + kSrbCdb, cdb, sizeof cdb);
    PutLittle32(srb, kSrbSgCount, 1);
    // The request carries the buffer's address as two 32 bit halves. Taking it as 64 bits first
    // keeps the shift by 32 valid where pointers are shorter.
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(data);
    PutLittle32(srb, kSrbSgAddressLow, static_cast<std::uint32_t>(address));
    PutLittle32(srb, kSrbSgAddressHigh, static_cast<std::uint32_t>(address >> 32));
    PutLittle32(srb, kSrbSgByteCount, sizeof data);
    ASSERT_EQ(Ioctl("/dev/aac0", kSendRawSrb, block.data()), 0);
    // One entry of 24 bytes, so the adapter reports one logical drive. Its identifier starts at
    // 16, behind 8 bytes of header and 8 of address.
    EXPECT_EQ(data[3], 24);
    EXPECT_EQ(Hex(data + 16, 16), "600508B1001CDDDD00000000000000D0");
}

// "maker" in a description stands for the maker's PCI vendor id, written as
// the kernel and the id database write it; other vendors stay as given.
TEST(SimMachine, MakerWordIsTheMakersVendorId)
{
    // The two functions differ in their subsystem vendor, once a number and once the word. In the
    // id list the word must also be replaced inside "maker 0011", where it is only part of the
    // string.
    const std::string description = R"({
      "pci": [
        {"address": "0000:02:00.0", "vendor": "maker", "device": "0x0004", "subsystem_vendor": "0x7e58",
         "subsystem_device": "0x0301", "class": "0x010400"},
        {"address": "0000:03:00.0", "vendor": "maker", "device": "0x0001", "subsystem_vendor": "maker",
         "subsystem_device": "0x0011", "class": "0x010400"}
      ],
      "pci_ids": {"vendors": [{"id": "maker", "name": "Maker", "devices": [{"id": "0001", "name": "One",
                   "subsystems": [{"id": "maker 0011", "name": "Own"}, {"id": "7e58 0301", "name": "Other"}]}]}]}
    })";
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(description, &error);
    ASSERT_TRUE(machine) << error;
    auto read = [&](const std::string& path) {
        std::ifstream in(machine->HostPath(path));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    char expected[16];
    std::snprintf(expected, sizeof expected, "0x%04x\n", Common::MAKER_PCI_VENDOR_ID);
    // Ties the product's constant to the literal 7e57 that the id list check below spells out. If
    // the constant changes, this line says so before that check fails.
    EXPECT_EQ(std::string(expected), "0x7e57\n");
    EXPECT_EQ(read("/sys/bus/pci/devices/0000:02:00.0/vendor"), expected);
    EXPECT_EQ(read("/sys/bus/pci/devices/0000:02:00.0/subsystem_vendor"), "0x7e58\n");
    EXPECT_EQ(read("/sys/bus/pci/devices/0000:03:00.0/vendor"), expected);
    EXPECT_EQ(read("/sys/bus/pci/devices/0000:03:00.0/subsystem_vendor"), expected);
    const std::string ids = read("/usr/share/hwdata/pci.ids");
    // One search covers the nesting of the id list: a vendor starts at the margin, its device has
    // one tab and the subsystems have two. It also covers the order of the lines.
    EXPECT_NE(ids.find("\n7e57  Maker\n\t0001  One\n\t\t7e57 0011  Own\n\t\t7e58 0301  Other\n"), std::string::npos)
        << ids;
}

// Two ways in which a real system differs from a tidy one: attribute files with missing or
// senseless content, and a device node that appears while the client runs. The second half
// installs nothing new but uses the platform put in place here, and the end checks that destroying
// the machine undoes that.
TEST(SimMachine, MalformedFilesAndNodesMadeLater)
{
    const std::string description = R"({
      "pci": [
        {"address": "0000:02:00.0", "vendor": "0x7e57", "device": "0x0005", "subsystem_vendor": "0x7e57",
         "subsystem_device": "0x0401", "class": "0x010400", "driver": "aacraid",
         "hosts": [{"host": 0, "proc_name": "aacraid"}]}
      ],
      "aacraid": [{"node": "/dev/aac0", "present": false, "bus": 1}],
      "malformed": [
        {"path": "/sys/bus/pci/devices/0000:02:00.0/vendor", "kind": "missing"},
        {"path": "/sys/bus/pci/devices/0000:02:00.0/class", "kind": "empty"},
        {"path": "/sys/bus/pci/devices/0000:02:00.0/device", "kind": "non-numeric"},
        {"path": "/sys/class/scsi_host/host0/proc_name", "kind": "too-long", "length": 300},
        {"path": "/sys/bus/pci/devices/0000:02:00.0/subsystem_device", "kind": "text", "text": "0x04"}
      ]
    })";
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(description, &error);
    ASSERT_TRUE(machine) << error;
    // From here on, code that asks for the process-wide platform gets this machine, until the
    // machine is destroyed.
    machine->Install();
    // This refers to an object inside the machine, so it must not be used after machine.reset()
    // below.
    Core::SysMod::Platform& os = Core::SysMod::GetPlatform();
    EXPECT_EQ(&os, &machine->Platform());
    auto read = [&](const std::string& path) {
        std::ifstream in(machine->HostPath(path));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string dir = "/sys/devices/pci0000:00/0000:00:02.0/0000:02:00.0";
    struct stat info;
    // The description names the file by its link under /sys/bus, the check looks in the device
    // folder. The change must therefore have gone through the link to the real file, not into a
    // second one beside it.
    EXPECT_NE(os.Stat((dir + "/vendor").c_str(), &info), 0);
    EXPECT_EQ(os.Stat((dir + "/class").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(read(dir + "/device"), "zz-not-a-number\n");
    // Text of kind "text" is written as it stands, without the newline that the "non-numeric"
    // content above ends with.
    EXPECT_EQ(read(dir + "/subsystem_device"), "0x04");
    // Written through the class link into the host's own attribute.
    EXPECT_EQ(read(dir + "/host0/scsi_host/host0/proc_name").size(), 301u);

    // A node that is not there yet: no status, no open, until mknod.
    EXPECT_EQ(os.Stat("/dev/aac0", &info), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(os.Open("/dev/aac0", O_RDWR | O_CLOEXEC), -1);
    // The simulated node takes the number it is made with. Major 250 comes back from Stat, and
    // from now on the model behind the path answers an open.
    ASSERT_EQ(os.Mknod("/dev/aac0", S_IFCHR, makedev(250, 0)), 0);
    ASSERT_EQ(os.Stat("/dev/aac0", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(major(info.st_rdev), 250u);
    int fd = os.Open("/dev/aac0", O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    os.Close(fd);
    // Removing the node brings back the state before Mknod, so a client can go through making it
    // again.
    EXPECT_EQ(os.Unlink("/dev/aac0"), 0);
    EXPECT_EQ(os.Stat("/dev/aac0", &info), -1);

    // The path is copied here because the machine that owns the folder is gone when it is checked.
    const std::string root = machine->Root();
    machine.reset();
    // Without this return to the real platform, a later test in the same process would work with a
    // destroyed one.
    EXPECT_EQ(&Core::SysMod::GetPlatform(), &Core::SysMod::GetLinuxPlatform());
    EXPECT_NE(::access(root.c_str(), F_OK), 0); // the folder went with the machine
}

// A controller "c" with drives first .. first + count - 1 (no models
// behind them), and `more` keys.
static std::string ControllerWithDrives(unsigned int count, const std::string& more, unsigned int first = 0)
{
    std::string physical;
    for (unsigned int drive = first; drive < first + count; ++drive)
        physical += (drive != first ? ", " : "") + std::string("{\"drive\": ") + std::to_string(drive) + ", \"type\": 1, \"absent\": true}";
    // `more` goes in behind the physical list within the same controller object, so it must be
    // empty or start with a comma.
    return R"({"controllers": [{"id": "c", "physical": [)" + physical + "]" + more + "}]}";
}

// A number that does not fit its field, a negative one, two functions at
// one PCI address, more drives than the controller's limit, a logical drive
// on a drive the controller does not have, and a description nested deeper
// than any machine needs are refused, naming the key, never
// cut, wrapped or followed down until the stack runs out.
TEST(SimMachine, NumbersThatDoNotFitContradictionsAndDeepNestingAreRefused)
{
    // description is a std::string here because some of the cases are put together at run time.
    // reason is a part of the message that must turn up in it.
    struct Case
    {
        std::string description;
        const char* reason;
    };
    // Many of the numbers would look valid after being cut short: 65536 in 16 bits and 256 in 8
    // bits both become 0, and drive 0 exists in that case. Number and count are tested apart: one
    // listed drive is within a limit of 2, but its number 3 is not, as numbers run from 0 to 1.
    const Case cases[] = {
        {R"({"controllers": [{"id": "c", "bmic": {"max_physical": 70000}}]})", "max_physical"},
        {R"({"controllers": [{"id": "c", "bmic": {"max_logical": -1}}]})", "max_logical"},
        {R"({"controllers": [{"id": "c", "bmic": {"faults": [{"opcode": "0x11", "times": -1}]}}]})", "times"},
        {R"({"controllers": [{"id": "c", "bmic": {"faults": [{"opcode": 300}]}}]})", "opcode"},
        {R"({"controllers": [{"id": "c", "bmic": {"faults": [{"opcode": 17, "sense": [5, 256, 0]}]}}]})", "sense"},
        {R"({"pci": [{"address": "0000:03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1, "subsystem_device": 1,
                       "class": 1},
                      {"address": "0000:03:00.0", "vendor": 1, "device": 2, "subsystem_vendor": 1, "subsystem_device": 1,
                       "class": 1}]})",
         "two PCI functions at pci address 0000:03:00.0"},
        {std::string("{\"files\": ") + std::string(100000, '[') + std::string(100000, ']') + "}", "nest"},
        {ControllerWithDrives(300, ""), "physical lists 300 drives, more than bmic.max_physical 128"},
        {ControllerWithDrives(1, R"(, "bmic": {"max_physical": 2})", 3), "drive number 3 is not below bmic.max_physical 2"},
        {ControllerWithDrives(2, R"(, "bmic": {"logical_drives": [{"number": 0, "data": [0, 5]}]})"),
         "logical_drives number 0: data names drive 5"},
        {ControllerWithDrives(2, R"(, "bmic": {"logical_drives": [{"number": 1, "data": [0], "spares": [9]}]})"),
         "spares names drive 9"},
        {ControllerWithDrives(2, R"(, "bmic": {"logical_drives": [{"number": 0, "data": [65536]}]})"), "data 65536"},
    };
    for (const Case& c : cases) {
        std::string error;
        // The text is cut to 200 characters because the nesting case is over 200000 characters
        // long and would flood the output.
        EXPECT_FALSE(Sim::Machine::FromJson(c.description, &error)) << c.description.substr(0, 200);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.description.substr(0, 200) << " -> " << error;
    }
}

TEST(SimMachine, BadDescriptionsFailWithAReason)
{
    struct Case
    {
        const char* description;
        const char* reason;
    };
    // Several cases are sound piece by piece and fail only by contradiction, such as device
    // 1:0:0:0 listed below host 0. The NVMe bounds are tried just outside their range: status 0
    // and 0x8000 around 1 to 0x7FFF, and an nth of 4294967296, which is one too many for 32 bits.
    const Case cases[] = {
        {"{", "parse"},
        {"[]", "not an object"},
        {R"({"pci": [{"address": "03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1, "subsystem_device": 1, "class": 1}]})",
         "DDDD:BB:DD.F"},
        {R"({"pci": [{"address": "0000:03:00.0", "device": 1, "subsystem_vendor": 1, "subsystem_device": 1, "class": 1}]})",
         "without vendor"},
        {R"({"hosts": [{"host": 0, "devices": [{"address": "0:0:0:0", "type": 12, "controller": "nope"}]}]})",
         "no controller"},
        {R"({"hosts": [{"host": 0, "devices": [{"address": "1:0:0:0"}]}]})", "host0"},
        {R"({"controllers": [{"id": "c", "physical": [{"lun": "00"}]}]})", "8 bytes"},
        {R"({"malformed": [{"path": "/sys/x", "kind": "sideways"}]})", "sideways"},
        {R"({"files": {"/sys/../../../tmp/escaped": "x"}})", "leaves the machine"},
        {R"({"malformed": [{"path": "sys/x", "kind": "empty"}]})", "not absolute"},
        // An NVMe command's fault by count: a status that is no failure or
        // does not fit the completion's field, a count from 0, no status.
        {R"({"pci": [{"address": "0000:03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1,
             "subsystem_device": 1, "class": 1, "nvme": {"fail_nth": [{"opcode": 17, "nth": 1, "status": 0}]}}]})",
         "fail_nth.status must be 1 to 0x7FFF"},
        {R"({"pci": [{"address": "0000:03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1,
             "subsystem_device": 1, "class": 1, "nvme": {"fail_nth": [{"opcode": 17, "nth": 1, "status": "0x8000"}]}}]})",
         "fail_nth.status must be 1 to 0x7FFF"},
        {R"({"pci": [{"address": "0000:03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1,
             "subsystem_device": 1, "class": 1, "nvme": {"fail_nth": [{"opcode": 17, "nth": 4294967296, "status": 2}]}}]})",
         "fail_nth.nth must be 0 to 4294967295"},
        {R"({"pci": [{"address": "0000:03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1,
             "subsystem_device": 1, "class": 1, "nvme": {"fail_nth": [{"opcode": 17, "nth": 1}]}}]})",
         "needs opcode, nth and status"},
        {R"({"pci": [{"address": "0000:03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1,
             "subsystem_device": 1, "class": 1, "nvme": {"fail_nth": [{"opcode": 256, "nth": 1, "status": 2}]}}]})",
         "fail_nth.opcode"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Sim::Machine::FromJson(c.description, &error)) << c.description;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.description << " -> " << error;
    }
    std::string error;
    // A machine is asked for by name, not by path: "../rack-server" is refused although
    // rack-server itself is a known machine.
    EXPECT_FALSE(Sim::Machine::Named("../rack-server", &error));
    EXPECT_FALSE(Sim::Machine::Named("no-such-machine", &error));
}

// A key the loader does not read where it stands, misspelt or misplaced,
// is refused with where it lies, so a fault described wrongly cannot pass
// for a fault tested.
TEST(SimMachine, UnknownAndMisplacedKeysAreRefusedWhereTheyLie)
{
    struct Case
    {
        const char* description;
        const char* reason;
    };
    // A place is written as the keys on the way down, joined by dots, with list positions counted
    // from 0: script[1][0] is the first action of the second step. Which keys pass depends on what
    // the object turns out to be, so 'fail_nth' is refused on a device that is a controller and on
    // a physical entry without a target.
    const Case cases[] = {
        {R"({"controlers": []})", "unknown key 'controlers' for a machine"},
        // A misspelt fault on a disk behind a host.
        {R"({"pci": [{"address": "0000:03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1,
             "subsystem_device": 1, "class": 1, "hosts": [{"host": 0, "devices": [{"address": "0:0:0:0",
             "serial": "S1", "fial_nth": [{"opcode": "0x3B", "nth": 2, "sense": [5, 36, 0]}]}]}]}]})",
         "pci[0].hosts[0].devices[0]: unknown key 'fial_nth' for a SCSI device"},
        // Disk keys where no disk is made: a device that is a controller, a
        // device naming a disk described elsewhere, an expander entry.
        {R"({"controllers": [{"id": "c"}], "hosts": [{"host": 0, "devices": [{"address": "0:0:0:0",
             "type": 12, "controller": "c", "fail_nth": []}]}]})",
         "hosts[0].devices[0]: unknown key 'fail_nth' for a SCSI device that is a controller"},
        {R"({"csmi": {"adapters": [{"devices": [{"sas": "5000000000000001", "disk": "d", "revision": "B2"}]}]}})",
         "csmi.adapters[0].devices[0]: unknown key 'revision' for a reference to a disk"},
        {R"({"controllers": [{"id": "c", "physical": [{"drive": 3, "type": 5, "serial": "E"}]}]})",
         "controllers[0].physical[0]: unknown key 'serial' for an expander entry"},
        {R"({"controllers": [{"id": "c", "physical": [{"drive": 3, "type": 2, "absent": true, "fail_nth": []}]}]})",
         "controllers[0].physical[0]: unknown key 'fail_nth' for a physical entry no target answers for"},
        // Deeper objects, lists of them, objects of free names.
        {R"({"controllers": [{"id": "c", "bmic": {"faults": [{"opcode": 17, "kind": "errno", "erno": 5}]}}]})",
         "controllers[0].bmic.faults[0]: unknown key 'erno' for a controller fault"},
        {R"({"controllers": [{"id": "c", "physical": [{"drive": 0, "type": 1,
             "log_pages": {"0x11": [{"code": 1, "value": "00"}]}}]}]})",
         "controllers[0].physical[0].log_pages.0x11[0]: unknown key 'value' for a log page parameter"},
        {R"({"pci": [{"address": "0000:03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1,
             "subsystem_device": 1, "class": 1, "nvme": {"name": "nvme0", "namespaces": [{"block": {"name": "nvme0n1",
             "partitons": []}}]}}]})",
         "pci[0].nvme.namespaces[0].block: unknown key 'partitons' for a block device"},
        // The script's steps: one action, or a list of them.
        {R"({"script": [[], [{"pci_remove": {"adress": "0000:03:00.0"}}]]})",
         "script[1][0].pci_remove: unknown key 'adress' for a pci_remove action"},
        {R"({"script": [{"disk_fault": {"disk": "d", "sens": [4, 68, 0]}}]})",
         "script[0].disk_fault: unknown key 'sens' for a disk_fault action"},
        {R"({"script": [{"disk_falut": {"disk": "d"}}]})", "script[0]: unknown key 'disk_falut' for a script action"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Sim::Machine::FromJson(c.description, &error)) << c.description;
        // The reason must stand at the very start, stricter than a search anywhere in the message,
        // because the place comes first and a wrong or longer path would otherwise slip through.
        EXPECT_EQ(error.find(c.reason), 0u) << c.description << " -> " << error;
    }

    // A file is named with the key.
    char folder[] = "/tmp/vornsim-keys-XXXXXX";
    // mkdtemp writes the name it chose over the X characters, so folder has to be a writable
    // array.
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string path = std::string(folder) + "/typo.json";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before FromFile reads it.
    std::ofstream(path) << R"({"name": "typo", "kernal": "legacy"})";
    std::string error;
    EXPECT_FALSE(Sim::Machine::FromFile(path, &error));
    EXPECT_EQ(error, path + ": unknown key 'kernal' for a machine");
    // The file goes first, as rmdir removes only an empty folder.
    std::remove(path.c_str());
    ::rmdir(folder);
}

// A machine file is read as the client reads its input files: as root,
// never through another user's link in a sticky folder anyone can write
// (the kernel's own open would not follow it either), and only a regular
// file.
TEST(SimMachine, AMachineFileIsReadOnlyThroughALinkTheKernelWouldFollow)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not run as root: only root can plant another user's link";
    char folder[] = "/tmp/vornsim-file-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string base = folder;
    std::ofstream(base + "/machine.json") << R"({"name": "small"})";
    ASSERT_EQ(::mkdir((base + "/sticky").c_str(), 0755), 0);
    // Set by chmod because mkdir's mode is reduced by the umask. Both the sticky bit and the write
    // permission for others are needed, as together they make the kind of folder in which the
    // link's owner matters.
    ASSERT_EQ(::chmod((base + "/sticky").c_str(), 01777), 0);
    ASSERT_EQ(::symlink("../machine.json", (base + "/sticky/theirs.json").c_str()), 0);
    // lchown changes the link itself, where chown would follow it and change the owner of
    // machine.json.
    ASSERT_EQ(::lchown((base + "/sticky/theirs.json").c_str(), 65534, 65534), 0);
    // Both links lie in the same folder and lead to the same file. They differ in their owner
    // alone, so nothing else can explain why one is followed and the other refused.
    ASSERT_EQ(::symlink("../machine.json", (base + "/sticky/roots.json").c_str()), 0);
    // Nobody writes to this pipe, so an open that waits for a writer would hang the test and not
    // merely fail it.
    ASSERT_EQ(::mkfifo((base + "/fifo.json").c_str(), 0600), 0);
    std::string error;
    EXPECT_TRUE(Sim::Machine::FromFile(base + "/sticky/roots.json", &error)) << error;
    EXPECT_FALSE(Sim::Machine::FromFile(base + "/sticky/theirs.json", &error));
    EXPECT_NE(error.find("is reached through the symbolic link " + base + "/sticky/theirs.json (user 65534)"),
              std::string::npos)
        << error;
    EXPECT_FALSE(Sim::Machine::FromFile(base + "/fifo.json", &error));
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    std::system(("rm -rf '" + base + "'").c_str());
}

// The older sysfs layout turns several links round: /sys/block/sda and the host's class entry are
// real folders here, where the rack server has links to the device tree. A client must find the
// same disk by either layout.
TEST(SimMachine, LegacyKernelKeepsClassDevicesAndBlockDevicesAsFolders)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::Named("legacy-server", &error);
    ASSERT_TRUE(machine) << error;
    Sim::SimPlatform& os = machine->Platform();
    struct stat info;
    // Both helpers use Lstat, so a link to a folder counts as a link and not as a folder. That
    // difference is what this test is about. They share info, which holds the result of the latest
    // call.
    auto isDir = [&](const std::string& path) { return os.Lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode); };
    auto isLink = [&](const std::string& path) { return os.Lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode); };
    auto canonical = [&](const std::string& path) {
        std::string resolved;
        return os.RealPath(path, resolved) ? resolved : std::string("(unresolved)");
    };
    const std::string function = "/sys/devices/pci0000:00/0000:00:03.0/0000:03:00.0";
    const std::string device = function + "/host0/target0:0:0/0:0:0:0";

    EXPECT_TRUE(isDir("/sys/class/scsi_host/host0"));
    EXPECT_EQ(canonical("/sys/class/scsi_host/host0/device"), function + "/host0");
    // No scsi_generic or bsg folders: the device's "generic" link names sgN.
    EXPECT_FALSE(isDir(device + "/scsi_generic"));
    EXPECT_FALSE(isDir(device + "/bsg"));
    // Asserted before it is resolved: with no scsi_generic folder, this link is what leads from
    // the device to its sgN name.
    ASSERT_TRUE(isLink(device + "/generic"));
    EXPECT_EQ(canonical(device + "/generic"), "/sys/class/scsi_generic/sg0");
    // Block devices are folders of /sys/block linked from their device.
    const std::string disk = function + "/host0/target0:1:0/0:1:0:0";
    EXPECT_TRUE(isDir("/sys/block/sda"));
    EXPECT_TRUE(isDir("/sys/block/sda/sda3"));
    EXPECT_EQ(canonical("/sys/block/sda/device"), disk);
    // The way back from the device to the disk, by a link whose name joins "block:" and the disk's
    // name. A client cannot look for a "block" folder here.
    EXPECT_EQ(canonical(disk + "/block:sda"), "/sys/block/sda");
    // cciss: "disk0" of the PCI function with a "block:cciss!c0d0" link.
    const std::string cciss = "/sys/devices/pci0000:00/0000:00:06.0/0000:06:00.0";
    EXPECT_TRUE(isLink(cciss + "/disk0/block:cciss!c0d0"));
    EXPECT_EQ(canonical("/sys/block/cciss!c0d0/device"), cciss + "/disk0");
    EXPECT_TRUE(isDir("/sys/block/cciss!c0d0/cciss!c0d0p1"));
    EXPECT_NE(machine->Node("/dev/cciss/c0d0p1"), nullptr);
}

TEST(SimMachine, SisServerHasAVirtualEnclosureProcessorAndANodeToMake)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::Named("sis-server", &error);
    ASSERT_TRUE(machine) << error;
    Sim::SimPlatform& os = machine->Platform();
    std::string resolved;
    ASSERT_TRUE(os.RealPath("/sys/class/scsi_device/2:1:0:0", resolved));
    const std::string function = "/sys/devices/pci0000:00/0000:00:04.0/0000:04:00.0";
    EXPECT_EQ(resolved, function + "/host2/target2:1:0/2:1:0:0/scsi_device/2:1:0:0");
    std::ifstream model(machine->HostPath(resolved + "/device/model"));
    std::string line;
    std::getline(model, line);
    // The first 13 characters hold the whole name, and the blanks that pad INQUIRY's model field
    // are left out of the comparison.
    EXPECT_EQ(line.substr(0, 13), "Pellorvantrix");
    std::ifstream devices(machine->HostPath("/proc/devices"));
    std::stringstream text;
    text << devices.rdbuf();
    // The rack server has 250 here. The number differs from machine to machine, so a client that
    // took it for fixed would make a wrong node on one of the two.
    EXPECT_NE(text.str().find("\n251 aac\n"), std::string::npos);
    struct stat info;
    EXPECT_NE(os.Stat("/dev/aac1", &info), 0);
    // The node is made from the major listed in /proc/devices and the adapter's minor, 1. The open
    // below is asserted to work without building the machine again.
    ASSERT_EQ(os.Mknod("/dev/aac1", S_IFCHR, makedev(251, 1)), 0);
    int fd = os.Open("/dev/aac1", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::uint8_t fib[Sim::Aacraid::kFibSize] = {0};
    Sim::PutLittle32(fib, 0, 1); // host-owned
    fib[6] = 1;                  // a FIB
    Sim::PutLittle16(fib, Sim::Aacraid::kFibCommand, 703);
    EXPECT_EQ(os.Ioctl(fd, Sim::Aacraid::kSendFib, fib), 0);
    const std::uint32_t options = Sim::Little32(fib + Sim::Aacraid::kFibData, 80);
    EXPECT_EQ(options, 0u); // no supplemental information: the enclosure processor names the controller
    os.Close(fd);
}

// A namespace's block folder shows its identifiers as the kernel does: the
// EUI-64 as "eui" and in "wwid" when it is not zero; without one, no "eui"
// and a "wwid" of vendor id, padded serial and model, and nsid.
TEST(SimMachine, NvmeNamespaceShowsItsIdentifiers)
{
    std::string error;
    // The first controller has an EUI-64 and the second none, so the two branches of the
    // identifier are seen side by side. The second gives its vendor id, serial number and model,
    // since its "wwid" is put together from them.
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(R"({
      "pci": [
        {"address": "0000:10:00.0", "vendor": 1, "device": 2, "subsystem_vendor": 1, "subsystem_device": 2,
         "class": "0x010802", "driver": "nvme",
         "nvme": {"name": "nvme0", "eui64": "7e58000000a00001",
                  "namespaces": [{"block": {"name": "nvme0n1", "size": 2048}}]}},
        {"address": "0000:11:00.0", "vendor": 1, "device": 2, "subsystem_vendor": 1, "subsystem_device": 2,
         "class": "0x010802", "driver": "nvme",
         "nvme": {"name": "nvme1", "vendor_id": "0x1b36", "serial": "S1", "model": "M",
                  "namespaces": [{"block": {"name": "nvme1n1", "size": 2048}}]}}
      ]
    })", &error);
    ASSERT_TRUE(machine) << error;
    Sim::SimPlatform& os = machine->Platform();
    // A path that does not resolve and a file without a line both give "(missing)", so an
    // attribute that should not exist can be checked with the same helper.
    auto text = [&](const std::string& path) {
        std::string resolved;
        if (!os.RealPath(path, resolved))
            return std::string("(missing)");
        std::ifstream in(machine->HostPath(resolved));
        std::string line;
        return std::getline(in, line) ? line : std::string("(missing)");
    };
    EXPECT_EQ(text("/sys/block/nvme0n1/nsid"), "1");
    EXPECT_EQ(text("/sys/block/nvme0n1/eui"), "7e 58 00 00 00 a0 00 01");
    EXPECT_EQ(text("/sys/block/nvme0n1/wwid"), "eui.7e58000000a00001");
    EXPECT_EQ(text("/sys/block/nvme1n1/eui"), "(missing)");
    // Writes the hexadecimal form of count blanks, two digits for each.
    auto blanks = [](int count) {
        std::string hex;
        for (int i = 0; i < count; ++i)
            hex += "20";
        return hex;
    };
    // "S1" is 5331 and fills 2 of the serial number's 20 characters, which leaves 18 blanks. "M"
    // is 4d and leaves 39 of the model's 40. The nsid closes the text as eight hexadecimal digits.
    EXPECT_EQ(text("/sys/block/nvme1n1/wwid"), "nvme.1b36-5331" + blanks(18) + "-4d" + blanks(39) + "-00000001");
}

TEST(SimMachine, NvmeSubsystemSharesOneNamespaceBetweenItsControllers)
{
    std::string error;
    // The shared namespace gets no name in the description. Its name nvme0n1 follows from the
    // subsystem's number and its place in the list, and the checks below rely on that.
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(R"({
      "pci": [
        {"address": "0000:10:00.0", "vendor": 1, "device": 2, "subsystem_vendor": 1, "subsystem_device": 2,
         "class": "0x010802", "driver": "nvme", "nvme": {"name": "nvme0"}},
        {"address": "0000:11:00.0", "vendor": 1, "device": 2, "subsystem_vendor": 1, "subsystem_device": 2,
         "class": "0x010802", "driver": "nvme", "nvme": {"name": "nvme1"}}
      ],
      "nvme_subsystems": [{"controllers": ["nvme0", "nvme1"], "namespaces": [{"block": {"size": 2048}}]}]
    })", &error);
    ASSERT_TRUE(machine) << error;
    Sim::SimPlatform& os = machine->Platform();
    auto canonical = [&](const std::string& path) {
        std::string resolved;
        return os.RealPath(path, resolved) ? resolved : std::string("(unresolved)");
    };
    // A missing file gives an empty string here: its path does not resolve, so nothing is opened
    // and the line stays empty. The check of "dev" on the hidden paths below rests on that.
    auto text = [&](const std::string& path) {
        std::ifstream in(machine->HostPath(canonical(path)));
        std::string line;
        std::getline(in, line);
        return line;
    };
    const std::string subsystem = "/sys/devices/virtual/nvme-subsystem/nvme-subsys0";
    EXPECT_EQ(canonical("/sys/class/nvme-subsystem/nvme-subsys0"), subsystem);
    EXPECT_EQ(canonical(subsystem + "/nvme0"), "/sys/devices/pci0000:00/0000:00:10.0/0000:10:00.0/nvme/nvme0");
    EXPECT_EQ(canonical(subsystem + "/nvme1"), "/sys/devices/pci0000:00/0000:00:11.0/0000:11:00.0/nvme/nvme1");
    // The namespace: below the subsystem, its device the subsystem, a node.
    EXPECT_EQ(canonical("/sys/block/nvme0n1"), subsystem + "/nvme0n1");
    EXPECT_EQ(canonical("/sys/block/nvme0n1/device"), subsystem);
    EXPECT_EQ(text("/sys/block/nvme0n1/hidden"), "0");
    EXPECT_EQ(text("/sys/block/nvme0n1/size"), "2048");
    // Stronger than asking for some node: the lookup must give one of the type BlockNode.
    EXPECT_NE(machine->NodeAs<Sim::BlockNode>("/dev/nvme0n1"), nullptr);
    // A hidden path below each controller, without device number or node.
    for (const char* path : {"nvme0c0n1", "nvme0c1n1"}) {
        // In nvme0c1n1 the numbers are those of the subsystem, the controller and the namespace.
        // Both paths show the size of the one namespace they lead to, but "hidden" tells a client
        // not to count them as disks of their own.
        const std::string block = std::string("/sys/block/") + path;
        EXPECT_EQ(text(block + "/hidden"), "1") << path;
        EXPECT_EQ(text(block + "/size"), "2048") << path;
        EXPECT_EQ(text(block + "/dev"), "") << path;
        EXPECT_EQ(machine->Node(std::string("/dev/") + path), nullptr);
    }
    // The path numbered c1 must hang below the second controller, so the paths are shared out and
    // not both put below the first.
    EXPECT_EQ(canonical("/sys/block/nvme0c1n1/device"), canonical("/sys/class/nvme/nvme1"));

    // A subsystem can take in only controllers the description defines, and the refusal must name
    // the one that is not there.
    EXPECT_FALSE(Sim::Machine::FromJson(R"({"nvme_subsystems": [{"controllers": ["nvme4"]}]})", &error));
    EXPECT_NE(error.find("nvme4"), std::string::npos) << error;
}
