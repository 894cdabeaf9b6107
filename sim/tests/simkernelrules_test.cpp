// What the simulated kernel refuses, as the Linux 6.1 drivers do: SG_IO on
// SCSI generic, block and bsg nodes (CDB length, data direction, a host's
// largest transfer, time-outs of a slow device, CAP_SYS_RAWIO), libata's
// ATA PASS-THROUGH translation and the smartpqi controller node's ioctls.
#include "simaacraidadapter.h"
#include "simaacraidlayout.h"
#include "simbytes.h"
#include "simcissnode.h"
#include "simkernelgate.h"
#include "simmachine.h"
#include "simplatform.h"
#include "simsgio.h"

#include <cerrno>
#include <fstream>
#include <functional>
#include <linux/hdreg.h>
#include <sstream>
#include <sys/stat.h>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/bsg.h>
#include <linux/cciss_ioctl.h>
#include <linux/nvme_ioctl.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <scsi/sg.h>
#include <string>
#include <vector>

namespace {

// One disk of a host that takes at most 64 KiB in one command, answering
// after 5 s (a drive spinning up), with its generic, bsg and block nodes.
const char kMachine[] = R"({
  "pci": [
    {"address": "0000:00:1f.2", "vendor": "0x7e59", "device": "0x2822", "subsystem_vendor": "0x7e59",
     "subsystem_device": "0x0001", "class": "0x010601", "driver": "ahci",
     "hosts": [{"host": 0, "proc_name": "ahci", "max_hw_sectors_kb": 64, "devices": [
       {"address": "0:0:0:0", "type": 0, "vendor": "SIM", "model": "SLOW DISK", "rev": "1.0", "serial": "S1",
        "response_ms": 5000, "sg": 0, "block": {"name": "sda", "size": 1000000}}
     ]}]}
  ]
})";

std::unique_ptr<Sim::Machine> Build()
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(kMachine, &error);
    EXPECT_TRUE(machine) << error;
    return machine;
}

struct Outcome
{
    int result = 0;
    int error = 0;
    unsigned int hostStatus = 0;
};

// A data buffer of `length` bytes starting `offset` bytes past a page
// boundary: how many pages it lies on is what a block node maps.
struct PageBuffer
{
    PageBuffer(unsigned int length, std::size_t offset) : bytes(length + offset + 2 * 4096u, 0)
    {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(bytes.data());
        start = bytes.data() + ((4096 - at % 4096) % 4096) + offset;
    }
    std::vector<unsigned char> bytes;
    unsigned char* start;
};

// SG_IO with a version-3 header on `path`, the data `offset` bytes past a
// page boundary.
Outcome SendV3(Sim::Machine& machine, const char* path, unsigned char cmdLength, int direction,
               unsigned int length, unsigned int timeout, unsigned char opcode = 0x12, int openFlags = -1,
               std::size_t offset = 0)
{
    PageBuffer data(length, offset);
    unsigned char cdb[16] = {opcode};
    unsigned char sense[32] = {0};
    sg_io_hdr_t header;
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    header.cmd_len = cmdLength;
    header.cmdp = cdb;
    header.dxfer_direction = direction;
    header.dxfer_len = length;
    header.dxferp = data.start;
    header.mx_sb_len = sizeof sense;
    header.sbp = sense;
    header.timeout = timeout;
    Outcome outcome;
    errno = 0;
    outcome.result = machine.Node(path)->Ioctl(Sim::SIM_SG_IO, &header, openFlags);
    outcome.error = outcome.result < 0 ? errno : 0;
    outcome.hostStatus = header.host_status;
    return outcome;
}

Outcome SendV4(Sim::Machine& machine, unsigned int length, unsigned int timeout, unsigned char opcode = 0x12,
              const char* path = "/dev/bsg/0:0:0:0", std::size_t offset = 0)
{
    PageBuffer data(length, offset);
    unsigned char cdb[6] = {opcode};
    struct sg_io_v4 header;
    std::memset(&header, 0, sizeof header);
    header.guard = 'Q';
    header.request_len = sizeof cdb;
    header.request = reinterpret_cast<std::uintptr_t>(cdb);
    header.din_xfer_len = length;
    header.din_xferp = reinterpret_cast<std::uintptr_t>(data.start);
    header.timeout = timeout;
    Outcome outcome;
    errno = 0;
    outcome.result = machine.Node(path)->Ioctl(Sim::SIM_SG_IO, &header);
    outcome.error = outcome.result < 0 ? errno : 0;
    outcome.hostStatus = header.transport_status;
    return outcome;
}

const unsigned int kDidTimeOut = 0x03;

TEST(SimKernelRules, SgIoHeadersTheDriversRefuse)
{
    auto machine = Build();
    ASSERT_TRUE(machine);
    const struct
    {
        const char* what;
        const char* node;
        unsigned char cmdLength;
        int direction;
        unsigned int length;
        int error;   // 0: accepted
    } cases[] = {
        // sg_new_write and the SCSI layer's sg_io: a CDB shorter than 6 bytes.
        {"cmd_len 1 on sg", "/dev/sg0", 1, SG_DXFER_FROM_DEV, 36, EMSGSIZE},
        {"cmd_len 5 on sg", "/dev/sg0", 5, SG_DXFER_FROM_DEV, 36, EMSGSIZE},
        {"cmd_len 5 on the block node", "/dev/sda", 5, SG_DXFER_FROM_DEV, 36, EMSGSIZE},
        {"cmd_len 6", "/dev/sda", 6, SG_DXFER_FROM_DEV, 36, 0},
        // The block node wants a direction for data; sg moves none.
        {"no direction with data on the block node", "/dev/sda", 6, SG_DXFER_NONE, 36, EINVAL},
        {"no direction with data on sg", "/dev/sg0", 6, SG_DXFER_NONE, 36, 0},
        // Longer than the host's max_hw_sectors_kb: EIO on the block node
        // (sg_io), EINVAL on sg (the block layer's mapping).
        {"64 KiB on the block node", "/dev/sda", 6, SG_DXFER_FROM_DEV, 65536, 0},
        {"64 KiB + 1 on the block node", "/dev/sda", 6, SG_DXFER_FROM_DEV, 65537, EIO},
        {"64 KiB + 1 on sg", "/dev/sg0", 6, SG_DXFER_FROM_DEV, 65537, EINVAL},
    };
    for (const auto& c : cases) {
        Outcome outcome = SendV3(*machine, c.node, c.cmdLength, c.direction, c.length, 60000);
        EXPECT_EQ(outcome.error, c.error) << c.what;
    }
    EXPECT_EQ(SendV4(*machine, 65536, 60000).error, 0);
    EXPECT_EQ(SendV4(*machine, 65537, 60000).error, EINVAL);
}

// A host mapping 4 scatter-gather elements in one command, with a disk
// (generic, bsg and block nodes), a tape and an enclosure processor
// (generic and bsg nodes only).
const char kFourSegments[] = R"({
  "pci": [
    {"address": "0000:07:00.0", "vendor": "0x7e5a", "device": "0x0097", "subsystem_vendor": "0x7e5a",
     "subsystem_device": "0x0a21", "class": "0x010700", "driver": "mpt3sas",
     "hosts": [{"host": 0, "proc_name": "mpt3sas", "sg_tablesize": 4, "devices": [
       {"address": "0:0:0:0", "type": 0, "vendor": "SIM", "model": "DISK", "rev": "1.0", "serial": "D1", "sg": 0,
        "block": {"name": "sda", "size": 1000000}},
       {"address": "0:0:1:0", "type": 1, "vendor": "SIM", "model": "TAPE", "rev": "1.0", "serial": "T1", "sg": 1},
       {"address": "0:0:2:0", "type": 13, "vendor": "SIM", "model": "SEP", "rev": "1.0", "serial": "E1", "sg": 2}
     ]}]}
  ]
})";

// The host's scatter-gather table bounds every node kind, with a disk or
// without one: sg builds its own table of 32 KiB elements (ENOMEM past
// it, sg_build_indirect); the block and bsg nodes map the caller's pages,
// a segment each at worst (EINVAL, blk_rq_append_bio).
TEST(SimKernelRules, EveryNodeKindMapsNoMoreThanTheHostsScatterGatherTable)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(kFourSegments, &error);
    ASSERT_TRUE(machine) << error;
    const unsigned int elements = 4 * 32768;
    const unsigned int pages = 4 * 4096;
    const struct
    {
        const char* node;
        unsigned int length;
        int error;
    } v3[] = {
        {"/dev/sg0", elements, 0},     {"/dev/sg0", elements + 1, ENOMEM}, {"/dev/sg1", elements, 0},
        {"/dev/sg1", elements + 1, ENOMEM}, {"/dev/sg2", elements + 1, ENOMEM}, {"/dev/sda", pages, 0},
        {"/dev/sda", pages + 1, EINVAL},
    };
    for (const auto& c : v3)
        EXPECT_EQ(SendV3(*machine, c.node, 6, SG_DXFER_FROM_DEV, c.length, 60000).error, c.error)
            << c.node << " " << c.length;
    // The block layer maps the caller's pages where they lie: a buffer not
    // starting on a page boundary lies on one page more.
    EXPECT_EQ(SendV3(*machine, "/dev/sda", 6, SG_DXFER_FROM_DEV, pages, 60000, 0x12, -1, 4).error, EINVAL);
    EXPECT_EQ(SendV3(*machine, "/dev/sda", 6, SG_DXFER_FROM_DEV, pages - 4096, 60000, 0x12, -1, 4).error, 0);
    EXPECT_EQ(SendV3(*machine, "/dev/sg0", 6, SG_DXFER_FROM_DEV, elements, 60000, 0x12, -1, 4).error, 0);
    for (const char* bsg : {"/dev/bsg/0:0:0:0", "/dev/bsg/0:0:1:0", "/dev/bsg/0:0:2:0"}) {
        EXPECT_EQ(SendV4(*machine, pages, 60000, 0x12, bsg).error, 0) << bsg;
        EXPECT_EQ(SendV4(*machine, pages + 1, 60000, 0x12, bsg).error, EINVAL) << bsg;
        EXPECT_EQ(SendV4(*machine, pages, 60000, 0x12, bsg, 4).error, EINVAL) << bsg;
        EXPECT_EQ(SendV4(*machine, pages - 4096, 60000, 0x12, bsg, 4).error, 0) << bsg;
    }
}

TEST(SimKernelRules, ASlowDeviceTimesOutOnlyWhereTheKernelKeepsAShortTimeOut)
{
    auto machine = Build();
    ASSERT_TRUE(machine);
    const struct
    {
        const char* what;
        const char* node;
        unsigned int timeout;   // milliseconds
        bool timesOut;
    } cases[] = {
        // The SCSI generic driver takes the time-out as given; 0 is the
        // device's own (30 s).
        {"1 ms on sg", "/dev/sg0", 1, true},
        {"1001 ms on sg", "/dev/sg0", 1001, true},
        {"7001 ms on sg", "/dev/sg0", 7001, false},
        {"none on sg", "/dev/sg0", 0, false},
        // The block node raises a short one to 7 s and gives none 60 s.
        {"1 ms on the block node", "/dev/sda", 1, false},
        {"none on the block node", "/dev/sda", 0, false},
    };
    for (const auto& c : cases) {
        const std::uint64_t before = Sim::SgIoTimeOuts();
        Outcome outcome = SendV3(*machine, c.node, 6, SG_DXFER_FROM_DEV, 36, c.timeout);
        EXPECT_EQ(outcome.error, 0) << c.what;
        EXPECT_EQ(outcome.hostStatus, c.timesOut ? kDidTimeOut : 0u) << c.what;
        EXPECT_EQ(Sim::SgIoTimeOuts() - before, c.timesOut ? 1u : 0u) << c.what;
    }
    EXPECT_EQ(SendV4(*machine, 36, 1).hostStatus, 0u);
}

// ATA PASS-THROUGH on the SATA disk of an AHCI port (libata's translation)
// and on the same disk behind a SAS adapter's own translation.
// A SATA disk on an AHCI host (libata, /dev/sg0, disk A1) and one behind a
// SAS adapter's own translation (/dev/sg1, disk A2), on a kernel series.
std::string TwoSataDisks(const std::string& series)
{
    return R"({"kernel_series": ")" + series + R"(",
      "pci": [
        {"address": "0000:00:1f.2", "vendor": "0x7e59", "device": "0x2822", "subsystem_vendor": "0x7e59",
         "subsystem_device": "0x0001", "class": "0x010601", "driver": "ahci",
         "hosts": [{"host": 0, "proc_name": "ahci", "parent": "ata1", "devices": [
           {"address": "0:0:0:0", "type": 0, "vendor": "ATA", "model": "SIM SSD", "rev": "1.0", "serial": "A1",
            "sata": true, "id": "A1", "sg": 0}]}]},
        {"address": "0000:07:00.0", "vendor": "0x7e5a", "device": "0x0097", "subsystem_vendor": "0x7e5a",
         "subsystem_device": "0x0a21", "class": "0x010700", "driver": "mpt3sas",
         "hosts": [{"host": 1, "proc_name": "mpt3sas", "devices": [
           {"address": "1:0:0:0", "type": 0, "vendor": "ATA", "model": "SIM SSD", "rev": "1.0", "serial": "A2",
            "sata": true, "id": "A2", "sg": 1}]}]}
      ]})";
}

// libata takes for an ATA disk only the commands it translates or answers
// itself (ata_get_xlat_func, ata_scsi_simulate; the same in 6.1 and 6.12):
// WRITE BUFFER and READ BUFFER are ILLEGAL REQUEST, invalid command
// operation code, on an AHCI port's disk; a SAS adapter's own translation
// takes them.
TEST(SimKernelRules, LibataAnswersWriteAndReadBufferAsCommandsItDoesNotKnow)
{
    for (const char* series : {"6.1", "6.12"}) {
        SCOPED_TRACE(series);
        std::string error;
        auto machine = Sim::Machine::FromJson(TwoSataDisks(series), &error);
        ASSERT_TRUE(machine) << error;
        const struct {
            const char* what;
            std::vector<unsigned char> cdb;
            int direction;
        } cases[] = {
            {"WRITE BUFFER", {0x3B, 0x0A, 0, 0, 0, 0, 0, 0, 4, 0}, SG_DXFER_TO_DEV},
            {"READ BUFFER", {0x3C, 0x03, 0, 0, 0, 0, 0, 0, 4, 0}, SG_DXFER_FROM_DEV},
        };
        for (const auto& c : cases) {
            for (const char* node : {"/dev/sg0", "/dev/sg1"}) {
                SCOPED_TRACE(std::string(c.what) + " " + node);
                std::vector<unsigned char> cdb = c.cdb, data(4, 0);
                unsigned char sense[32] = {0};
                sg_io_hdr_t header;
                std::memset(&header, 0, sizeof header);
                header.interface_id = 'S';
                header.cmd_len = static_cast<unsigned char>(cdb.size());
                header.cmdp = cdb.data();
                header.dxfer_direction = c.direction;
                header.dxfer_len = static_cast<unsigned int>(data.size());
                header.dxferp = data.data();
                header.mx_sb_len = sizeof sense;
                header.sbp = sense;
                header.timeout = 60000;
                ASSERT_EQ(machine->Node(node)->Ioctl(Sim::SIM_SG_IO, &header), 0);
                const bool libata = std::string(node) == "/dev/sg0";
                const bool refused = header.status == 2 && sense[2] == 0x05 && sense[12] == 0x20 && sense[13] == 0x00;
                EXPECT_EQ(refused, libata);
            }
        }
    }
}

TEST(SimKernelRules, LibataRefusesThePassThroughsItCannotCarryAndReportsFailuresInFixedSense)
{
    std::string error;
    auto machine = Sim::Machine::FromJson(TwoSataDisks("6.1"), &error);
    ASSERT_TRUE(machine) << error;
    struct Reply
    {
        int result;
        unsigned char status;
        std::vector<unsigned char> sense;
        std::size_t sent;   // commands that reached the disk
    };
    auto send = [&](const char* node, std::vector<unsigned char> cdb, int direction, unsigned int length) {
        std::vector<unsigned char> data(512, 0);
        unsigned char sense[64] = {0};
        sg_io_hdr_t header;
        std::memset(&header, 0, sizeof header);
        header.interface_id = 'S';
        header.cmd_len = static_cast<unsigned char>(cdb.size());
        header.cmdp = cdb.data();
        header.dxfer_direction = direction;
        header.dxfer_len = length;
        header.dxferp = data.data();
        header.mx_sb_len = sizeof sense;
        header.sbp = sense;
        header.timeout = 60000;
        const std::string disk = std::string(node) == "/dev/sg0" ? "A1" : "A2";
        const std::size_t before = machine->Disk(disk)->Log().size();
        Reply reply;
        reply.result = machine->Node(node)->Ioctl(Sim::SIM_SG_IO, &header);
        reply.status = header.status;
        reply.sense.assign(sense, sense + header.sb_len_wr);
        reply.sent = machine->Disk(disk)->Log().size() - before;
        return reply;
    };
    // IDENTIFY DEVICE as PIO data-in (4), and with other protocols.
    auto identify = [](unsigned char protocol, unsigned char flags) {
        return std::vector<unsigned char>{0x85, static_cast<unsigned char>(protocol << 1), flags, 0, 0, 0, 1, 0, 0,
                                          0,    0, 0, 0, 0x40, 0xEC, 0};
    };
    const std::vector<unsigned char> invalidField = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0, 0, 0xC0};
    const struct
    {
        const char* what;
        std::vector<unsigned char> cdb;
        int direction;
        unsigned int length;
        std::vector<unsigned char> senseHead;   // empty: GOOD
        unsigned char fieldPointer;
    } cases[] = {
        {"PIO data-in", identify(4, 0x0E), SG_DXFER_FROM_DEV, 512, {}, 0},
        {"ATA PASS-THROUGH(12)", {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0x40, 0xEC, 0, 0}, SG_DXFER_FROM_DEV, 512, {}, 0},
        {"hard reset", identify(0, 0x0E), SG_DXFER_FROM_DEV, 512, invalidField, 1},
        {"device reset", identify(9, 0x0E), SG_DXFER_FROM_DEV, 512, invalidField, 1},
        {"return response information", identify(15, 0x0E), SG_DXFER_FROM_DEV, 512, invalidField, 1},
        {"T_LENGTH 0 with data", identify(4, 0x0C), SG_DXFER_FROM_DEV, 512, invalidField, 2},
        {"ATA(12) T_LENGTH 0 with data", {0xA1, 0x08, 0x0C, 0, 1, 0, 0, 0, 0x40, 0xEC, 0, 0}, SG_DXFER_FROM_DEV, 512,
         invalidField, 2},
        // ata_qc_issue: a data protocol with nothing to move.
        {"PIO data-out without data", {0x85, 0x0A, 0x06, 0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x92, 0}, SG_DXFER_NONE,
         0, {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x00, 0x50}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reply reply = send("/dev/sg0", c.cdb, c.direction, c.length);
        EXPECT_EQ(reply.result, 0);
        EXPECT_EQ(reply.status, c.senseHead.empty() ? 0 : 2);
        ASSERT_GE(reply.sense.size(), c.senseHead.size());
        EXPECT_EQ(std::vector<unsigned char>(reply.sense.begin(), reply.sense.begin() + c.senseHead.size()),
                  c.senseHead);
        if (c.fieldPointer) {
            EXPECT_EQ(reply.sense[17], c.fieldPointer);
            EXPECT_EQ(reply.sent, 1u);   // recorded, never executed by the drive
        }
        // A SAS adapter's own translation hands the IDENTIFY to the drive.
        if (c.cdb[c.cdb[0] == 0xA1 ? 9 : 14] == 0xEC) {
            EXPECT_EQ(send("/dev/sg1", c.cdb, c.direction, c.length).status, 0) << "behind the SAS adapter";
        }
    }

    // A command the drive aborts: fixed format, ABORTED COMMAND, the
    // registers from byte 8 (error 04h, status 51h), 18 bytes in all.
    std::vector<unsigned char> unknown = {0x85, 0x07, 0x26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x99, 0};
    Reply aborted = send("/dev/sg0", unknown, SG_DXFER_NONE, 0);
    EXPECT_EQ(aborted.status, 2);
    ASSERT_EQ(aborted.sense.size(), 18u);
    EXPECT_EQ(aborted.sense[0], 0x70);
    EXPECT_EQ(aborted.sense[2], 0x0B);
    EXPECT_EQ(aborted.sense[8], 0x04);
    EXPECT_EQ(aborted.sense[9], 0x51);
    EXPECT_EQ(aborted.sense[16], 0x80);   // EXTEND
    EXPECT_EQ(std::vector<unsigned char>(aborted.sense.begin() + 3, aborted.sense.begin() + 7),
              std::vector<unsigned char>(4, 0));
    // Completed with its registers asked for: descriptor format, RECOVERED
    // ERROR, ATA PASS-THROUGH INFORMATION AVAILABLE.
    std::vector<unsigned char> checkPower = {0x85, 0x07, 0x26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xE5, 0};
    Reply completed = send("/dev/sg0", checkPower, SG_DXFER_NONE, 0);
    ASSERT_GE(completed.sense.size(), 22u);
    EXPECT_EQ(completed.sense[0], 0x72);
    EXPECT_EQ(completed.sense[1], 0x01);
    EXPECT_EQ(completed.sense[3], 0x1D);
    EXPECT_EQ(completed.sense[21], 0x50);
}

// Drops CAP_SYS_RAWIO as the simulated kernel sees it for one test.
class WithoutRawIo
{
public:
    WithoutRawIo() { Sim::SetRawIo(false); }
    ~WithoutRawIo() { Sim::SetRawIo(true); }
};

TEST(SimKernelRules, WithoutRawIoOnlyReadSafeCommandsPassTheBlockAndBsgNodes)
{
    auto machine = Build();
    ASSERT_TRUE(machine);
    WithoutRawIo dropped;
    // scsi_cmd_allowed: INQUIRY and TEST UNIT READY are read-safe, from any
    // descriptor; WRITE(10) needs one opened for writing; WRITE BUFFER is
    // on neither list.
    const struct
    {
        const char* what;
        const char* node;
        int direction;
        unsigned char opcode;
        int openFlags;
        int error;
    } cases[] = {
        {"INQUIRY on a read-only block node", "/dev/sda", SG_DXFER_FROM_DEV, 0x12, O_RDONLY, 0},
        {"TEST UNIT READY on a read-only block node", "/dev/sda", SG_DXFER_NONE, 0x00, O_RDONLY, 0},
        {"WRITE(10) on a read-only block node", "/dev/sda", SG_DXFER_TO_DEV, 0x2A, O_RDONLY, EPERM},
        {"WRITE(10) on a read-write block node", "/dev/sda", SG_DXFER_TO_DEV, 0x2A, O_RDWR, 0},
        {"WRITE BUFFER on a read-write block node", "/dev/sda", SG_DXFER_TO_DEV, 0x3B, O_RDWR, EPERM},
        // sg checks the command only on a descriptor not opened O_RDWR.
        {"WRITE BUFFER on a read-write sg node", "/dev/sg0", SG_DXFER_TO_DEV, 0x3B, O_RDWR, 0},
        {"WRITE BUFFER on a read-only sg node", "/dev/sg0", SG_DXFER_TO_DEV, 0x3B, O_RDONLY, EPERM},
        {"INQUIRY on a read-only sg node", "/dev/sg0", SG_DXFER_FROM_DEV, 0x12, O_RDONLY, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendV3(*machine, c.node, 10, c.direction, c.direction == SG_DXFER_NONE ? 0 : 512, 60000, c.opcode,
                         c.openFlags).error,
                  c.error)
            << c.what;
    EXPECT_EQ(SendV4(*machine, 36, 60000).error, 0);
    EXPECT_EQ(SendV4(*machine, 36, 60000, 0x3B).error, EPERM);
}

// The pass-through of the CISS drivers on `node`: a command (type 0) or a
// message (type 1) reading `length` bytes.
int CissPassthru(Sim::Machine& machine, const char* node, bool big, unsigned int length, unsigned char type = 0)
{
    std::vector<unsigned char> data(length, 0);
    const unsigned char typeByte = static_cast<unsigned char>(type | 0x20 | 0x80);   // read
    errno = 0;
    int result;
    if (big) {
        BIG_IOCTL_Command_struct command;
        std::memset(&command, 0, sizeof command);
        command.Request.CDBLen = 10;
        command.Request.CDB[0] = 0x26;
        std::memcpy(&command.Request.Type, &typeByte, 1);
        command.malloc_size = 4096;
        command.buf_size = length;
        command.buf = data.data();
        result = machine.Node(node)->Ioctl(CCISS_BIG_PASSTHRU, &command);
    } else {
        IOCTL_Command_struct command;
        std::memset(&command, 0, sizeof command);
        command.Request.CDBLen = 10;
        command.Request.CDB[0] = 0x26;
        std::memcpy(&command.Request.Type, &typeByte, 1);
        command.buf_size = static_cast<WORD>(length);
        command.buf = data.data();
        result = machine.Node(node)->Ioctl(CCISS_PASSTHRU, &command);
    }
    return result < 0 ? errno : 0;
}

TEST(SimKernelRules, SmartPqiNodeRefusesWhatPqiIoctlRefuses)
{
    std::string error;
    auto machine = Sim::Machine::Named("rack-server", &error);
    ASSERT_TRUE(machine) << error;
    const char* pqi = "/dev/sg3";
    ASSERT_NE(machine->NodeAs<Sim::CissNode>(pqi), nullptr);
    EXPECT_EQ(machine->NodeAs<Sim::CissNode>(pqi)->driver, "smartpqi");
    EXPECT_EQ(CissPassthru(*machine, pqi, false, 512), 0);
    EXPECT_EQ(CissPassthru(*machine, pqi, true, 70000), EINVAL);
    EXPECT_EQ(CissPassthru(*machine, pqi, false, 512, 1), EINVAL);   // a message
    {
        WithoutRawIo dropped;
        EXPECT_EQ(CissPassthru(*machine, pqi, false, 512), EPERM);
    }
    // pqi_scan_scsi_devices: offline, scans blocked, a scan already running.
    for (int answer : {ENXIO, EBUSY, EINPROGRESS}) {
        machine->NodeAs<Sim::CissNode>(pqi)->rescanError = answer;
        errno = 0;
        EXPECT_EQ(machine->Node(pqi)->Ioctl(CCISS_REGNEWD, nullptr), -1);
        EXPECT_EQ(errno, answer);
    }
}

TEST(SimKernelRules, InTreeSasAdapterShowsItsDevicesAndNoCsmi)
{
    std::string error;
    auto machine = Sim::Machine::Named("sas-server", &error);
    ASSERT_TRUE(machine) << error;
    auto read = [&](const std::string& path) {
        std::ifstream in(machine->HostPath(path));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_EQ(read("/sys/class/scsi_host/host0/proc_name"), "mpt3sas\n");
    struct stat info;
    EXPECT_EQ(::lstat(machine->HostPath("/sys/bus/pci/drivers/mpt3sas/0000:07:00.0").c_str(), &info), 0);
    // SAS disks, a SATA disk and two enclosure processors, each a SCSI device.
    for (const char* device : {"0:0:0:0", "0:0:1:0", "0:0:2:0", "0:0:3:0", "0:0:4:0"})
        EXPECT_FALSE(read(std::string("/sys/bus/scsi/devices/") + device + "/type").empty()) << device;
    EXPECT_EQ(read("/sys/bus/scsi/devices/0:0:3:0/type"), "13\n");
    EXPECT_EQ(SendV3(*machine, "/dev/sg3", 6, SG_DXFER_FROM_DEV, 36, 60000).error, 0);
    // No CSMI: after the adapter-number check an unknown code is ENOTTY.
    const unsigned long csmiDriverInfo = 0xCC770001UL;
    std::uint32_t header[8] = {0};
    errno = 0;
    EXPECT_EQ(machine->Node("/dev/mpt3ctl")->Ioctl(csmiDriverInfo, header), -1);
    EXPECT_EQ(errno, ENOTTY);
    header[0] = 5;
    errno = 0;
    EXPECT_EQ(machine->Node("/dev/mpt3ctl")->Ioctl(csmiDriverInfo, header), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(machine->Node("/dev/mpt2ctl"), nullptr);
}

TEST(SimKernelRules, AacraidAndNvmeRequestsTheDriversRefuse)
{
    std::string error;
    auto machine = Sim::Machine::Named("rack-server", &error);
    ASSERT_TRUE(machine) << error;
    auto sendFib = [&](std::uint32_t state, std::uint8_t type, std::uint16_t size, std::uint16_t senderSize) {
        std::vector<std::uint8_t> fib(4096, 0);
        Sim::PutLittle32(fib.data(), 0, state);
        Sim::PutLittle16(fib.data(), 4, 703);
        fib[6] = type;
        Sim::PutLittle16(fib.data(), 8, size);
        Sim::PutLittle16(fib.data(), 10, senderSize);
        errno = 0;
        return machine->Node("/dev/aac0")->Ioctl(Sim::Aacraid::kSendFib, fib.data()) < 0 ? errno : 0;
    };
    // ioctl_send_fib, aac_fib_send, aac_fib_complete.
    EXPECT_EQ(sendFib(1, 1, 4, 512), 0);
    EXPECT_EQ(sendFib(1, 1, 2048 - 32, 0), 0);
    EXPECT_EQ(sendFib(1, 1, 2048 - 31, 0), EINVAL);   // larger than 2048 bytes
    EXPECT_EQ(sendFib(1, 1, 4, 2049), EINVAL);        // sender size the same
    EXPECT_EQ(sendFib(0, 1, 4, 512), EBUSY);          // not host-owned
    EXPECT_EQ(sendFib(1 | (1u << 9), 1, 4, 512), EINVAL);   // adapter-processed
    EXPECT_EQ(sendFib(1, 2, 4, 512), EINVAL);         // not a FIB structure

    // aac_send_raw_srb: a scatter-gather entry longer than the host's
    // max_sectors on an adapter of the new interface (option bit 17), than
    // 64 KiB on the others; each entry is copied into a kmalloc buffer.
    const std::uint32_t largestKmalloc = 4u << 20;
    std::vector<std::uint8_t> data(largestKmalloc + 1);
    auto rawSrb = [&](std::uint32_t length) {
        std::uint8_t srb[256] = {0};
        Sim::PutLittle32(srb, Sim::Aacraid::kSrbFlags, Sim::Aacraid::kSrbDataIn);
        Sim::PutLittle32(srb, Sim::Aacraid::kSrbCount, Sim::Aacraid::kSrbWithData);
        Sim::PutLittle32(srb, Sim::Aacraid::kSrbCdbSize, 6);
        srb[Sim::Aacraid::kSrbCdb] = 0x12;
        srb[Sim::Aacraid::kSrbCdb + 4] = 36;
        Sim::PutLittle32(srb, Sim::Aacraid::kSrbSgCount, 1);
        const std::uint64_t address = reinterpret_cast<std::uintptr_t>(data.data());
        Sim::PutLittle32(srb, Sim::Aacraid::kSrbSgAddressLow, static_cast<std::uint32_t>(address));
        Sim::PutLittle32(srb, Sim::Aacraid::kSrbSgAddressHigh, static_cast<std::uint32_t>(address >> 32));
        Sim::PutLittle32(srb, Sim::Aacraid::kSrbSgByteCount, length);
        errno = 0;
        return machine->Node("/dev/aac0")->Ioctl(Sim::Aacraid::kSendRawSrb, srb) < 0 ? errno : 0;
    };
    Sim::AacraidAdapter& aac = *machine->Aacraid("aac0");
    const std::uint32_t newInterface = 1u << 17;
    const struct
    {
        bool newInterface;
        std::uint32_t maxSectors;
        std::uint32_t length;
        int error;
    } srbs[] = {
        {false, 8, 65536, 0},    {false, 8, 65537, EINVAL},  {true, 8, 4096, 0},
        {true, 8, 4097, EINVAL}, {true, 16384, largestKmalloc, 0}, {true, 16384, largestKmalloc + 1, ENOMEM},
    };
    for (const auto& c : srbs) {
        aac.adapterOptions = c.newInterface ? aac.adapterOptions | newInterface : aac.adapterOptions & ~newInterface;
        aac.maxSectors = c.maxSectors;
        EXPECT_EQ(rawSrb(c.length), c.error) << c.newInterface << " " << c.maxSectors << " " << c.length;
    }

    // nvme_user_cmd: flags; nvme_map_user_request: metadata on the admin queue.
    auto admin = [&](std::uint8_t flags, std::uint64_t metadata, std::uint32_t metadataLength) {
        std::vector<std::uint8_t> page(4096);
        struct nvme_admin_cmd command;
        std::memset(&command, 0, sizeof command);
        command.opcode = 0x06;   // IDENTIFY controller
        command.flags = flags;
        command.cdw10 = 1;
        command.addr = reinterpret_cast<std::uintptr_t>(page.data());
        command.data_len = 4096;
        command.metadata = metadata;
        command.metadata_len = metadataLength;
        errno = 0;
        return machine->Node("/dev/nvme0")->Ioctl(NVME_IOCTL_ADMIN_CMD, &command) < 0 ? errno : 0;
    };
    std::uint8_t meta[64];
    EXPECT_EQ(admin(0, 0, 0), 0);
    EXPECT_EQ(admin(1, 0, 0), EINVAL);
    EXPECT_EQ(admin(0, reinterpret_cast<std::uintptr_t>(meta), sizeof meta), EINVAL);
}

} // namespace

// sg_ioctl_common: on a descriptor not opened O_RDWR every request sg does
// not answer itself is refused before the host driver sees it; bsg passes
// on nothing but its own requests; a block node hands everything on.
TEST(SimKernelRules, OpenModeDecidesWhatReachesTheControllerDriverOnEveryNodeKind)
{
    std::string error;
    auto machine = Sim::Machine::Named("raid-server", &error);
    ASSERT_TRUE(machine) << error;
    Sim::SimPlatform& platform = machine->Platform();
    std::vector<unsigned char> data(512, 0);
    IOCTL_Command_struct command;
    auto identify = [&]() {
        std::memset(&command, 0, sizeof command);
        command.Request.CDBLen = 10;
        command.Request.CDB[0] = 0x26;
        command.Request.CDB[6] = 0x11;
        const unsigned char typeByte = 0x20 | 0x80;
        std::memcpy(&command.Request.Type, &typeByte, 1);
        command.buf_size = static_cast<WORD>(data.size());
        command.buf = data.data();
        return &command;
    };
    cciss_pci_info_struct pci;
    std::uint16_t identity[256];
    struct Case
    {
        const char* what;
        const char* node;
        int flags;
        unsigned long request;
        std::function<void*()> argument;
        int error;   // 0: the driver answered
    };
    const Case cases[] = {
        {"CCISS_PASSTHRU, sg read-only", "/dev/sg0", O_RDONLY | O_NONBLOCK, CCISS_PASSTHRU, identify, EPERM},
        {"CCISS_PASSTHRU, sg read-write", "/dev/sg0", O_RDWR, CCISS_PASSTHRU, identify, 0},
        {"CCISS_GETPCIINFO, sg read-only", "/dev/sg0", O_RDONLY, CCISS_GETPCIINFO, [&]() -> void* { return &pci; }, EPERM},
        {"CCISS_GETPCIINFO, sg read-write", "/dev/sg0", O_RDWR, CCISS_GETPCIINFO, [&]() -> void* { return &pci; }, 0},
        {"CCISS_REGNEWD, sg read-only", "/dev/sg0", O_RDONLY, CCISS_REGNEWD, []() -> void* { return nullptr; }, EPERM},
        {"HDIO_GET_IDENTITY, sg read-only", "/dev/sg0", O_RDONLY, HDIO_GET_IDENTITY,
         [&]() -> void* { return identity; }, EPERM},
        {"CCISS_PASSTHRU, bsg read-write", "/dev/bsg/0:0:0:0", O_RDWR, CCISS_PASSTHRU, identify, ENOTTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(machine->Node(c.node), nullptr);
        int fd = platform.Open(c.node, c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        errno = 0;
        int result = platform.Ioctl(fd, c.request, c.argument());
        EXPECT_EQ(result < 0 ? errno : 0, c.error);
        platform.Close(fd);
    }
    // The rows themselves: every kind has its catch-all, each names its
    // kernel function.
    std::size_t count = 0;
    const Sim::GateRow* rows = Sim::GateRows(count);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_NE(std::string(rows[i].decidedBy), "");
    for (Sim::NodeKind kind : {Sim::NodeKind::SCSI_GENERIC, Sim::NodeKind::BSG, Sim::NodeKind::SCSI_BLOCK,
                               Sim::NodeKind::NVME_CONTROLLER, Sim::NodeKind::NVME_NAMESPACE,
                               Sim::NodeKind::AACRAID_CONTROL, Sim::NodeKind::ADAPTER_CONTROL})
        EXPECT_EQ(Sim::GateRowFor(kind, 0xDEAD).request, 0u);
    EXPECT_EQ(Sim::Gate(Sim::NodeKind::SCSI_BLOCK, CCISS_PASSTHRU, O_RDONLY), 0);
    EXPECT_EQ(Sim::Gate(Sim::NodeKind::SCSI_GENERIC, Sim::SIM_SG_IO, O_RDONLY), 0);
}

// A node another program holds with O_EXCL: sg answers an open with
// O_NONBLOCK with EBUSY at once and makes any other open wait (the
// simulated machine stops loudly there, as a test would hang); the other
// node kinds know no exclusive hold of a character node, and a block
// node's claim keeps out only other exclusive opens.
TEST(SimKernelRules, AnExclusivelyHeldNodeRefusesOrWaitsAsItsDriverDoes)
{
    const struct
    {
        Sim::NodeKind kind;
        int nonBlocking;   // an open O_RDWR|O_NONBLOCK
        int blocking;      // an open O_RDWR
    } kinds[] = {
        {Sim::NodeKind::SCSI_GENERIC, EBUSY, Sim::OPEN_WAITS}, {Sim::NodeKind::BSG, 0, 0},
        {Sim::NodeKind::SCSI_BLOCK, 0, 0},                     {Sim::NodeKind::NVME_CONTROLLER, 0, 0},
        {Sim::NodeKind::NVME_NAMESPACE, 0, 0},                 {Sim::NodeKind::AACRAID_CONTROL, 0, 0},
        {Sim::NodeKind::ADAPTER_CONTROL, 0, 0},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(static_cast<int>(k.kind));
        EXPECT_EQ(Sim::GateRowFor(k.kind, Sim::SIM_OPEN_HELD).request, Sim::SIM_OPEN_HELD);
        EXPECT_EQ(Sim::GateHeldOpen(k.kind, O_RDWR | O_NONBLOCK), k.nonBlocking);
        EXPECT_EQ(Sim::GateHeldOpen(k.kind, O_RDWR), k.blocking);
    }

    std::string error;
    auto machine = Sim::Machine::FromJson(R"({
      "held_exclusively": ["/dev/sg0", "/dev/bsg/0:0:0:0", "/dev/sda"],
      "pci": [
        {"address": "0000:00:1f.2", "vendor": "0x7e59", "device": "0x2822", "subsystem_vendor": "0x7e59",
         "subsystem_device": "0x0001", "class": "0x010601", "driver": "ahci",
         "hosts": [{"host": 0, "proc_name": "ahci", "devices": [
           {"address": "0:0:0:0", "type": 0, "vendor": "SIM", "model": "DISK", "rev": "1.0", "serial": "S1",
            "sg": 0, "block": {"name": "sda", "size": 1000000}}]}]}]
    })", &error);
    ASSERT_TRUE(machine) << error;
    Sim::SimPlatform& platform = machine->Platform();
    errno = 0;
    EXPECT_EQ(platform.Open("/dev/sg0", O_RDWR | O_NONBLOCK | O_CLOEXEC), -1);
    EXPECT_EQ(errno, EBUSY);
    for (const char* node : {"/dev/bsg/0:0:0:0", "/dev/sda"}) {
        const int fd = platform.Open(node, O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0) << node;
        platform.Close(fd);
    }
    EXPECT_DEATH(platform.Open("/dev/sg0", O_RDWR | O_CLOEXEC), "held exclusively by another program");

    EXPECT_FALSE(Sim::Machine::FromJson(R"({"held_exclusively": ["/dev/sg9"]})", &error));
    EXPECT_NE(error.find("/dev/sg9"), std::string::npos) << error;
}

// A device that is not live: nvme_dev_open refuses the controller's node
// with EWOULDBLOCK while a reset runs (a timed one ends on the platform's
// clock, which pauses move on; a scripted one with the next step; an
// activation without reset starts one), a namespace's block node opens,
// and a command sent on a descriptor opened before answers Host Path Error
// without reaching the controller. Scripted steps hold and release a node
// as another program's exclusive open does.
TEST(SimKernelRules, ANodeRefusesOrAnswersAsItsDriverDoesWhileItsDeviceIsBusy)
{
    const struct
    {
        Sim::NodeKind kind;
        int refusal;
    } kinds[] = {
        {Sim::NodeKind::SCSI_GENERIC, 0},    {Sim::NodeKind::BSG, 0},
        {Sim::NodeKind::SCSI_BLOCK, 0},      {Sim::NodeKind::NVME_CONTROLLER, EWOULDBLOCK},
        {Sim::NodeKind::NVME_NAMESPACE, 0},  {Sim::NodeKind::AACRAID_CONTROL, 0},
        {Sim::NodeKind::ADAPTER_CONTROL, 0},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(Sim::GateNotLiveOpen(k.kind), k.refusal) << static_cast<int>(k.kind);

    std::string error;
    nlohmann::json description = nlohmann::json::parse(R"({"pci": [
      {"address": "0000:09:00.0", "vendor": "0x7e58", "device": "0x0100", "subsystem_vendor": "0x7e58",
       "subsystem_device": "0x0101", "class": "0x010802", "driver": "nvme",
       "nvme": {"name": "nvme0", "resetting_ms": 1500, "namespaces": [{"block": {"name": "nvme0n1", "size": 2097152}}]}},
      {"address": "0000:00:1f.2", "vendor": "0x7e59", "device": "0x2822", "subsystem_vendor": "0x7e59",
       "subsystem_device": "0x0001", "class": "0x010601", "driver": "ahci",
       "hosts": [{"host": 0, "proc_name": "ahci", "devices": [
         {"address": "0:0:0:0", "type": 0, "vendor": "SIM", "model": "DISK", "rev": "1.0", "serial": "S1",
          "sg": 0, "block": {"name": "sda", "size": 1000000}}]}]}]})");
    description["script"] = nlohmann::json::parse(R"([
      [{"hold_node": {"node": "/dev/sg0"}}, {"nvme_reset": {"nvme": "nvme0"}}],
      {"release_node": {"node": "/dev/sg0"}},
      {"nvme_reset": {"nvme": "nvme0", "at": "command"}},
      []])");
    auto machine = Sim::Machine::FromJson(description.dump(), &error);
    ASSERT_TRUE(machine) << error;
    Sim::SimPlatform& platform = machine->Platform();
    auto open = [&](const char* node) {
        errno = 0;
        const int fd = platform.Open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        const int result = fd < 0 ? errno : 0;
        if (fd >= 0)
            platform.Close(fd);
        return result;
    };
    std::vector<std::uint8_t> page(4096);
    auto identify = [&](int fd) {
        struct nvme_admin_cmd command;
        std::memset(&command, 0, sizeof command);
        command.opcode = 0x06;
        command.cdw10 = 1;
        command.addr = reinterpret_cast<std::uintptr_t>(page.data());
        command.data_len = 4096;
        return platform.Ioctl(fd, NVME_IOCTL_ADMIN_CMD, &command);
    };

    // Resetting from the start for 1.5 s of the clock.
    EXPECT_EQ(open("/dev/nvme0"), EWOULDBLOCK);
    const int ns = platform.Open("/dev/nvme0n1", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(ns, 0);
    const std::size_t logged = machine->Nvme("nvme0")->Log().size();
    EXPECT_EQ(identify(ns), 0x370);
    EXPECT_EQ(machine->Nvme("nvme0")->Log().size(), logged);
    platform.SleepMilliseconds(1500);
    EXPECT_EQ(open("/dev/nvme0"), 0);
    EXPECT_EQ(identify(ns), 0);

    // One look: the node held, the controller resetting until the next step.
    EXPECT_EQ(open("/dev/sg0"), 0);
    ASSERT_TRUE(machine->AdvanceScript());
    EXPECT_EQ(open("/dev/sg0"), EBUSY);
    platform.SleepMilliseconds(600000);
    EXPECT_EQ(open("/dev/nvme0"), EWOULDBLOCK);
    EXPECT_EQ(identify(ns), 0x370);
    ASSERT_TRUE(machine->AdvanceScript());
    EXPECT_EQ(open("/dev/sg0"), 0);
    EXPECT_EQ(open("/dev/nvme0"), 0);

    // A reset from the middle of a look: the controller's node opens, the
    // next admin command (through whichever node) meets the reset, and
    // the node is refused from then until the next step.
    ASSERT_TRUE(machine->AdvanceScript());
    const int controllerNode = platform.Open("/dev/nvme0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(controllerNode, 0);
    EXPECT_EQ(identify(controllerNode), 0x370);
    platform.Close(controllerNode);
    EXPECT_EQ(open("/dev/nvme0"), EWOULDBLOCK);
    EXPECT_EQ(identify(ns), 0x370);
    ASSERT_TRUE(machine->AdvanceScript());
    EXPECT_EQ(open("/dev/nvme0"), 0);
    EXPECT_EQ(identify(ns), 0);
    platform.Close(ns);

    // An activation without reset holds the controller in a reset.
    Sim::NvmeController& controller = *machine->Nvme("nvme0");
    controller.activationResetMs = 800;
    const int fd = platform.Open("/dev/nvme0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct nvme_admin_cmd commit;
    std::memset(&commit, 0, sizeof commit);
    commit.opcode = 0x10;
    commit.cdw10 = (3u << 3) | 1u;   // activate slot 1 now
    EXPECT_EQ(platform.Ioctl(fd, NVME_IOCTL_ADMIN_CMD, &commit), 0);
    platform.Close(fd);
    EXPECT_EQ(open("/dev/nvme0"), EWOULDBLOCK);
    platform.SleepMilliseconds(800);
    EXPECT_EQ(open("/dev/nvme0"), 0);

    for (const char* step : {R"({"hold_node": {"node": "/dev/sg9"}})", R"({"nvme_reset": {"nvme": "nvme9"}})",
                             R"({"nvme_reset": {"nvme": "nvme0", "ms": 0}})",
                             R"({"nvme_reset": {"nvme": "nvme0", "at": "namespace"}})",
                             R"({"nvme_reset": {"nvme": "nvme0", "at": "command", "dead": true}})"}) {
        description["script"] = nlohmann::json::array({nlohmann::json::parse(step)});
        EXPECT_FALSE(Sim::Machine::FromJson(description.dump(), &error)) << step;
    }
}

// Capabilities per request and series: NVMe admin commands ask for
// CAP_SYS_ADMIN on 6.1 (EACCES); 6.12's nvme_cmd_allowed lets a process
// without it send only some Identify, and refuses the Set Features the
// driver keeps for itself even to root; aacraid's raw SRB asks for
// CAP_SYS_ADMIN beside CAP_SYS_RAWIO, its other requests for CAP_SYS_RAWIO
// only.
TEST(SimKernelRules, CapabilitiesDecideAsEachSeriesDoes)
{
    std::ifstream file(Sim::Machine::MachinesFolder() + "/rack-server.json");
    std::stringstream text;
    text << file.rdbuf();
    struct SysAdmin
    {
        explicit SysAdmin(bool held) { Sim::SetSysAdmin(held); }
        ~SysAdmin() { Sim::SetSysAdmin(true); }
    };
    const struct
    {
        const char* what;
        const char* series;
        bool sysAdmin;
        std::uint8_t opcode;
        std::uint32_t cdw10;
        int error;
    } cases[] = {
        {"Identify controller, root", "6.1", true, 0x06, 0x01, 0},
        {"Identify controller, no CAP_SYS_ADMIN", "6.1", false, 0x06, 0x01, EACCES},
        {"Set Features number of queues, root", "6.1", true, 0x09, 0x07, 0},
        {"Identify controller, root", "6.12", true, 0x06, 0x01, 0},
        {"Identify controller, no CAP_SYS_ADMIN", "6.12", false, 0x06, 0x01, 0},
        {"Identify active namespace list, no CAP_SYS_ADMIN", "6.12", false, 0x06, 0x02, EACCES},
        {"Get Log Page, no CAP_SYS_ADMIN", "6.12", false, 0x02, 0x007F0002, EACCES},
        {"Get Log Page, root", "6.12", true, 0x02, 0x007F0002, 0},
        {"Set Features number of queues, root", "6.12", true, 0x09, 0x07, EACCES},
        {"Set Features autonomous power state transition, root", "6.12", true, 0x09, 0x0C, EACCES},
        {"Set Features host memory buffer, root", "6.12", true, 0x09, 0x0D, EACCES},
        {"Set Features keep alive timer, root", "6.12", true, 0x09, 0x0F, EACCES},
        {"Set Features host behavior, root", "6.12", true, 0x09, 0x16, EACCES},
        {"Format NVM, no CAP_SYS_ADMIN", "6.12", false, 0x80, 0, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " on " + c.series);
        nlohmann::json description = nlohmann::json::parse(text.str());
        description["kernel_series"] = c.series;
        std::string error;
        auto machine = Sim::Machine::FromJson(description.dump(), &error);
        ASSERT_TRUE(machine) << error;
        SysAdmin held(c.sysAdmin);
        std::vector<std::uint8_t> page(4096);
        struct nvme_admin_cmd command;
        std::memset(&command, 0, sizeof command);
        command.opcode = c.opcode;
        command.cdw10 = c.cdw10;
        command.addr = reinterpret_cast<std::uintptr_t>(page.data());
        command.data_len = c.opcode == 0x09 ? 0 : 4096;
        errno = 0;
        const int result = machine->Node("/dev/nvme0")->Ioctl(NVME_IOCTL_ADMIN_CMD, &command);
        // Only the kernel's refusal counts here: what the controller made
        // of a command it was given is its own.
        EXPECT_EQ(result < 0 && errno == EACCES ? EACCES : 0, c.error);
    }

    std::string error;
    auto machine = Sim::Machine::Named("rack-server", &error);
    ASSERT_TRUE(machine) << error;
    std::uint8_t srb[256] = {0};
    SysAdmin dropped(false);
    errno = 0;
    EXPECT_EQ(machine->Node("/dev/aac0")->Ioctl(Sim::Aacraid::kSendRawSrb, srb), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(Sim::Gate(Sim::NodeKind::AACRAID_CONTROL, Sim::Aacraid::kSendFib, O_RDWR), 0);
    EXPECT_EQ(Sim::Gate(Sim::NodeKind::AACRAID_CONTROL, Sim::Aacraid::kSendRawSrb, O_RDWR), EPERM);
}

// The SAS adapters' control nodes (_ctl_ioctl_main): an unknown adapter
// number is ENODEV before anything else; then, while another program's
// request holds the adapter, a request on a descriptor opened O_NONBLOCK
// is answered EAGAIN (the try-lock), one opened without it waits for the
// holder and goes on; on the in-tree driver's node a CSMI request then
// ends in ENOTTY, on the CSMI driver's node it is answered.
TEST(SimKernelRules, TheSasControlNodesTryTheirLockForANonBlockingRequest)
{
    std::string error;
    auto rack = Sim::Machine::Named("rack-server", &error);
    ASSERT_TRUE(rack) << error;
    std::ifstream file(Sim::Machine::MachinesFolder() + "/sas-server.json");
    std::stringstream text;
    text << file.rdbuf();
    nlohmann::json description = nlohmann::json::parse(text.str());
    description["mpt3ctl"][0]["busy"] = 2;
    auto sas = Sim::Machine::FromJson(description.dump(), &error);
    ASSERT_TRUE(sas) << error;

    // CSMI GET DRIVER INFO: the header's controller number, then room for
    // the answer.
    auto ask = [](Sim::DeviceNode& node, std::uint32_t controller, int flags) {
        std::vector<std::uint8_t> buffer(4096, 0);
        Sim::PutLittle32(buffer.data(), 0, controller);
        Sim::PutLittle32(buffer.data(), 4, static_cast<std::uint32_t>(buffer.size()));
        errno = 0;
        return node.Ioctl(0xCC770001UL, buffer.data(), flags) < 0 ? errno : 0;
    };
    const int nonBlocking = O_RDWR | O_NONBLOCK;
    Sim::DeviceNode& csmi = *rack->Node("/dev/mpt2ctl");
    rack->Csmi("hba0")->busyRequests = 2;
    EXPECT_EQ(ask(csmi, 9, nonBlocking), ENODEV);
    EXPECT_EQ(ask(csmi, 0, nonBlocking), EAGAIN);
    EXPECT_EQ(ask(csmi, 0, nonBlocking), EAGAIN);
    EXPECT_EQ(ask(csmi, 0, nonBlocking), 0);
    rack->Csmi("hba0")->busyRequests = 5;
    EXPECT_EQ(ask(csmi, 0, O_RDWR), 0);   // waited for the holder
    EXPECT_EQ(ask(csmi, 0, nonBlocking), 0);

    Sim::DeviceNode& mpt3 = *sas->Node("/dev/mpt3ctl");
    EXPECT_EQ(ask(mpt3, 7, nonBlocking), ENODEV);
    EXPECT_EQ(ask(mpt3, 0, nonBlocking), EAGAIN);
    EXPECT_EQ(ask(mpt3, 0, O_RDWR), ENOTTY);
    EXPECT_EQ(ask(mpt3, 0, nonBlocking), ENOTTY);
}

// The NVMe rows name the kernel's refusal on both series (nvme_user_cmd,
// nvme_dev_ioctl and nvme_ns_ioctl answer EACCES), and a command refused
// on either node kind comes back with the errno its row names.
TEST(SimKernelRules, NvmeRowsNameTheRefusalTheNodesGive)
{
    const unsigned long other = 0xDEAD;
    for (bool series612 : {false, true})
        for (Sim::NodeKind kind : {Sim::NodeKind::NVME_CONTROLLER, Sim::NodeKind::NVME_NAMESPACE})
            for (unsigned long request : {static_cast<unsigned long>(NVME_IOCTL_ADMIN_CMD), other}) {
                SCOPED_TRACE(std::to_string(series612) + " " + std::to_string(static_cast<int>(kind)) + " " +
                             std::to_string(request));
                EXPECT_EQ(Sim::GateRowFor(kind, request, series612).refusal, EACCES);
            }

    std::ifstream file(Sim::Machine::MachinesFolder() + "/rack-server.json");
    std::stringstream text;
    text << file.rdbuf();
    nlohmann::json description = nlohmann::json::parse(text.str());
    description["kernel_series"] = "6.12";
    std::string error;
    auto machine = Sim::Machine::FromJson(description.dump(), &error);
    ASSERT_TRUE(machine) << error;
    Sim::SetSysAdmin(false);
    const struct {
        const char* node;
        Sim::NodeKind kind;
    } nodes[] = {{"/dev/nvme0", Sim::NodeKind::NVME_CONTROLLER}, {"/dev/nvme0n1", Sim::NodeKind::NVME_NAMESPACE}};
    for (const auto& n : nodes) {
        SCOPED_TRACE(n.node);
        ASSERT_NE(machine->Node(n.node), nullptr);
        struct nvme_admin_cmd command;
        std::memset(&command, 0, sizeof command);
        command.opcode = 0x80;  // Format NVM: CAP_SYS_ADMIN
        errno = 0;
        EXPECT_EQ(machine->Node(n.node)->Ioctl(NVME_IOCTL_ADMIN_CMD, &command), -1);
        EXPECT_EQ(errno, Sim::GateRowFor(n.kind, NVME_IOCTL_ADMIN_CMD, true).refusal);
    }
    Sim::SetSysAdmin(true);
}

// libata's residual count: 6.1 reports none, for the commands libata
// answers itself and for ATA PASS-THROUGH alike (the whole buffer, zero
// past the reply); 6.12 counts its own replies, never a pass-through. A
// SCSI disk behind another host is counted exactly on both.
TEST(SimKernelRules, LibataReportsTheResidualAsEachSeriesDoes)
{
    const std::vector<unsigned char> inquiry = {0x12, 0, 0, 0, 0xFF, 0};
    const std::vector<unsigned char> serialPage = {0x12, 1, 0x80, 0, 0xFF, 0};
    const std::vector<unsigned char> identify = {0x85, 4 << 1, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0xEC, 0};
    const struct
    {
        const char* what;
        const char* series;
        const char* node;
        std::vector<unsigned char> cdb;
        unsigned int length;
        bool counted;   // the residual is what the reply left unfilled
    } cases[] = {
        {"INQUIRY", "6.1", "/dev/sg0", inquiry, 255, false},
        {"VPD 80h", "6.1", "/dev/sg0", serialPage, 255, false},
        {"IDENTIFY pass-through", "6.1", "/dev/sg0", identify, 1024, false},
        {"INQUIRY", "6.12", "/dev/sg0", inquiry, 255, true},
        {"VPD 80h", "6.12", "/dev/sg0", serialPage, 255, true},
        {"IDENTIFY pass-through", "6.12", "/dev/sg0", identify, 1024, false},
        {"INQUIRY behind a SAS host", "6.1", "/dev/sg1", inquiry, 255, true},
        {"IDENTIFY behind a SAS host", "6.12", "/dev/sg1", identify, 1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " on " + c.series);
        std::string error;
        auto machine = Sim::Machine::FromJson(TwoSataDisks(c.series), &error);
        ASSERT_TRUE(machine) << error;
        std::vector<unsigned char> data(c.length, 0xA5);
        std::vector<unsigned char> cdb = c.cdb;
        unsigned char sense[64] = {0};
        sg_io_hdr_t header;
        std::memset(&header, 0, sizeof header);
        header.interface_id = 'S';
        header.cmd_len = static_cast<unsigned char>(cdb.size());
        header.cmdp = cdb.data();
        header.dxfer_direction = SG_DXFER_FROM_DEV;
        header.dxfer_len = c.length;
        header.dxferp = data.data();
        header.mx_sb_len = sizeof sense;
        header.sbp = sense;
        header.timeout = 60000;
        ASSERT_EQ(machine->Node(c.node)->Ioctl(Sim::SIM_SG_IO, &header), 0);
        ASSERT_EQ(header.status, 0);
        // The reply's own length: where the buffer still holds its filler.
        std::size_t filled = c.length;
        while (filled > 0 && data[filled - 1] == 0xA5)
            --filled;
        if (c.counted) {
            EXPECT_GT(header.resid, 0);
            EXPECT_EQ(static_cast<std::size_t>(header.resid), c.length - filled);
        } else {
            EXPECT_EQ(header.resid, 0);
            EXPECT_EQ(filled, c.length);   // the rest zero-filled
            EXPECT_EQ(data[c.length - 1], 0);
        }
    }
}

// A command a disk refuses, as the kernel hands it back (6.1 and 6.12, seen
// on QEMU's adapters). vmw_pvscsi completes a refusal whose data did not
// move (the adapter's data run) as DID_ERROR alone: status 00h, the disk's
// sense in the sense buffer; the SCSI generic node sets DRIVER_SENSE beside
// it, the block and bsg nodes only beside CHECK CONDITION. A refusal
// without data, and any refusal on another host, is the disk's CHECK
// CONDITION with a clean host status.
TEST(SimKernelRules, ARefusalComesBackAsTheHostsDriverCompletesIt)
{
    std::string refusals;
    for (int nth = 1; nth <= 4; ++nth)
        for (const char* opcode : {"0x3B", "0x00"})
            refusals += std::string(refusals.empty() ? "" : ", ") + R"({"opcode": ")" + opcode + R"(", "nth": )" +
                        std::to_string(nth) + R"(, "sense": [5, "0x20", 0]})";
    const std::string description = R"({"pci": [
        {"address": "0000:00:07.0", "vendor": "0x15ad", "device": "0x07c0", "subsystem_vendor": "0x15ad",
         "subsystem_device": "0x07c0", "class": "0x010700", "driver": "vmw_pvscsi",
         "hosts": [{"host": 0, "proc_name": "vmw_pvscsi", "devices": [
           {"address": "0:0:0:0", "type": 0, "vendor": "SIM", "model": "PV DISK", "rev": "1.0", "serial": "P1",
            "sg": 0, "block": {"name": "sda", "size": 65536}, "fail_nth": [)" + refusals + R"(]}]}]},
        {"address": "0000:00:06.0", "vendor": "0x1000", "device": "0x0012", "subsystem_vendor": "0x1af4",
         "subsystem_device": "0x1100", "class": "0x010000", "driver": "sym53c8xx",
         "hosts": [{"host": 1, "proc_name": "sym53c8xx", "devices": [
           {"address": "1:0:0:0", "type": 0, "vendor": "SIM", "model": "SPI DISK", "rev": "1.0", "serial": "S1",
            "sg": 1, "block": {"name": "sdb", "size": 65536}, "fail_nth": [)" + refusals + R"(]}]}]}]})";
    std::string error;
    auto machine = Sim::Machine::FromJson(description, &error);
    ASSERT_TRUE(machine) << error;
    const struct
    {
        const char* node;
        bool data; // WRITE BUFFER of 512 bytes, else TEST UNIT READY
        unsigned int status, host, driver;
    } cases[] = {
        {"/dev/sg0", true, 0x00, 0x07, 0x08},
        {"/dev/sda", true, 0x00, 0x07, 0x00},
        {"/dev/bsg/0:0:0:0", true, 0x00, 0x07, 0x00},
        {"/dev/sg0", false, 0x02, 0x00, 0x08},
        {"/dev/sda", false, 0x02, 0x00, 0x08},
        {"/dev/bsg/0:0:0:0", false, 0x02, 0x00, 0x08},
        {"/dev/sg1", true, 0x02, 0x00, 0x08},
        {"/dev/sdb", true, 0x02, 0x00, 0x08},
        {"/dev/bsg/1:0:0:0", true, 0x02, 0x00, 0x08},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.node) + (c.data ? " WRITE BUFFER" : " TEST UNIT READY"));
        unsigned char writeBuffer[10] = {0x3B, 0x05, 0, 0, 0, 0, 0, 0x02, 0x00, 0};
        unsigned char testUnitReady[6] = {0};
        std::vector<unsigned char> data(512, 0);
        unsigned char sense[32] = {0};
        unsigned int status, host, driver, stored;
        if (std::string(c.node).compare(0, 9, "/dev/bsg/") == 0) {
            struct sg_io_v4 h;
            std::memset(&h, 0, sizeof h);
            h.guard = 'Q';
            h.request_len = c.data ? sizeof writeBuffer : sizeof testUnitReady;
            h.request = reinterpret_cast<std::uintptr_t>(c.data ? writeBuffer : testUnitReady);
            h.max_response_len = sizeof sense;
            h.response = reinterpret_cast<std::uintptr_t>(sense);
            h.dout_xfer_len = c.data ? 512 : 0;
            h.dout_xferp = reinterpret_cast<std::uintptr_t>(data.data());
            h.timeout = 60000;
            ASSERT_EQ(machine->Node(c.node)->Ioctl(Sim::SIM_SG_IO, &h), 0);
            status = h.device_status, host = h.transport_status, driver = h.driver_status, stored = h.response_len;
        } else {
            sg_io_hdr_t h;
            std::memset(&h, 0, sizeof h);
            h.interface_id = 'S';
            h.cmd_len = c.data ? sizeof writeBuffer : sizeof testUnitReady;
            h.cmdp = c.data ? writeBuffer : testUnitReady;
            h.dxfer_direction = c.data ? SG_DXFER_TO_DEV : SG_DXFER_NONE;
            h.dxfer_len = c.data ? 512 : 0;
            h.dxferp = c.data ? data.data() : nullptr;
            h.mx_sb_len = sizeof sense;
            h.sbp = sense;
            h.timeout = 60000;
            ASSERT_EQ(machine->Node(c.node)->Ioctl(Sim::SIM_SG_IO, &h), 0);
            status = h.status, host = h.host_status, driver = h.driver_status, stored = h.sb_len_wr;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(driver, c.driver);
        EXPECT_EQ(stored, 18u);
        EXPECT_EQ(sense[2], 0x05);
        EXPECT_EQ(sense[12], 0x20);
    }
}
