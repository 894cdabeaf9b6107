// The longest transfer vorn lets go to a disk is one the kernel really
// carries, and no more than a byte past what the host maps: on the virtio
// SCSI disk of the server machine (its host's scatter-gather table is the
// queue's max_segments), through the disk's sg node and its block node.
//
// - vorn's limit for each node (MaxTransferLength) goes through the
//   operating-system layer, and a byte more is refused unsent (EINVAL);
//   `vorn run` refuses a raw INQUIRY a byte past its limit in words (exit
//   2) and runs one at its limit.
// - The limit is not too generous: sent straight to the kernel, past the
//   host's table the sg driver runs out of elements (sg_build_indirect:
//   ENOMEM, max_segments elements of scatter_elem_sz) and the block layer
//   refuses a buffer of more pages than max_segments (EINVAL). The block
//   node's buffer maps one page at every address, so that no two pages
//   merge into one segment, as the worst caller buffer; a buffer that does
//   not start on a page boundary lies on a page more than its length fills,
//   which is why vorn keeps a segment for it. A simulated machine of the
//   same shape refuses with the same errno.
#include "kernelcheck.h"
#include "probesupport.h"

#include "devicehandle.h"
#include "simmachine.h"
#include "sysmodcommand.h"
#include "sysmodrequests.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <scsi/sg.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace Probe;
using namespace Interface::SysMod::Command;

namespace {

const char* const VORN = "/vorn/bin/vorn";
const std::uint32_t kPage = 4096;

std::string Handle(const std::string& node)
{
    Core::SysMod::DevicePropertyTable t;
    t[Core::SysMod::SPID_DEVICE_NODE] = node;
    t[Core::SysMod::SPID_PROTOCOL] = "5";
    return Core::SysMod::toDeviceInfo(t);
}

// INQUIRY through the operating-system layer with a buffer of `length`:
// 0 when it went, else the layer's error.
unsigned int LayerInquiry(const std::string& node, std::uint32_t length)
{
    std::vector<unsigned char> data(length);
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char sense[32] = {0};
    SCSIRequest r;
    std::memset(&r, 0, sizeof r);
    r.cdb = cdb;
    r.cdbLength = 6;
    r.transferType = TRANSFER_FROM_DEVICE;
    r.timeout = 10;
    r.data = data.data();
    r.dataLength = length;
    r.sense = sense;
    r.senseLength = sizeof sense;
    return SendSCSICommand(Handle(node), r) ? 0 : (r.osError ? r.osError : 1000);
}

// A buffer of `pages` pages that all map one page of a memory file: every
// page is a segment of its own to the block layer.
struct AliasedBuffer
{
    explicit AliasedBuffer(std::size_t pages) : size(pages * kPage)
    {
        const int file = memfd_create("vorn-alias", 0);
        if (file < 0 || ftruncate(file, kPage) != 0)
            return;
        void* area = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area != MAP_FAILED) {
            base = static_cast<std::uint8_t*>(area);
            for (std::size_t i = 0; i < pages && base; ++i)
                if (mmap(base + i * kPage, kPage, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file, 0) == MAP_FAILED)
                    base = nullptr;
        }
        close(file);
    }
    ~AliasedBuffer()
    {
        if (base)
            munmap(base, size);
    }
    std::size_t size;
    std::uint8_t* base = nullptr;
};

// SG_IO v3 INQUIRY of `length` bytes into `buffer`, on the kernel's node
// (`machine` null) or the simulated one: 0 or the errno.
int RawInquiry(Sim::Machine* machine, const std::string& node, std::uint8_t* buffer, std::uint32_t length)
{
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char sense[32] = {0};
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    h.cmd_len = 6;
    h.cmdp = cdb;
    h.dxfer_len = length;
    h.dxferp = buffer;
    h.mx_sb_len = sizeof sense;
    h.sbp = sense;
    h.timeout = 20000;
    errno = 0;
    if (machine)
        return machine->Node(node)->Ioctl(SG_IO, &h) < 0 ? errno : 0;
    const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return errno;
    const int result = ioctl(fd, SG_IO, &h) < 0 ? errno : 0;
    close(fd);
    return result;
}

// `vorn run` of a raw INQUIRY with `length` bytes of data in: its output
// and exit status.
std::string VornInquiry(const std::string& device, std::uint32_t length, int& status)
{
    const std::string out = Run(std::string(VORN) + " run '" + device +
                                "' OPERATION_READ_SCSI_COMMAND --cdb 120000002400 --data-in " + std::to_string(length) +
                                " </dev/null; echo \"exit=$?\"");
    const std::size_t at = out.rfind("exit=");
    status = at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 5);
    return out;
}

std::string SimulatedShape(const std::string& host, const std::string& address, const std::string& sg,
                           const std::string& block, unsigned long long tablesize)
{
    return R"({"pci": [
      {"address": "0000:00:08.0", "vendor": "0x1af4", "device": "0x1004", "subsystem_vendor": "0x1af4",
       "subsystem_device": "0x0008", "class": "0x010000", "driver": "virtio-pci",
       "hosts": [{"host": )" + host + R"(, "proc_name": "virtio_scsi", "sg_tablesize": )" + std::to_string(tablesize) +
           R"(, "devices": [
         {"address": ")" + address + R"(", "type": 0, "vendor": "QEMU", "model": "QEMU HARDDISK", "rev": "2.5+",
          "serial": "SIMVIRT1", "sg": )" + sg.substr(2) + R"(, "block": {"name": ")" + block + R"(", "size": 65536}}
       ]}]}]})";
}

} // namespace

KERNEL_CHECK_GROUP(server_transfer_limits)
{
    if (Env("VORN_SERVER_SATA_SERIALS").empty()) {
        KernelCheck::Get().NoChecks("not the server machine");
        return;
    }
    // The virtio SCSI host and its one disk.
    const HostDisk disk = DiskOfHost("virtio_scsi");
    const std::string &host = disk.host, &sg = disk.sg, &address = disk.address, &block = disk.block;
    KREQUIRE("a virtio SCSI host", !host.empty());
    KREQUIRE("the virtio SCSI disk's sg and block nodes", !sg.empty() && !block.empty(), host);
    const unsigned long long tablesize = ToolNumber(ReadText("/sys/class/scsi_host/host" + host + "/sg_tablesize"), 0);
    const unsigned long long segments = ToolNumber(ReadText("/sys/block/" + block + "/queue/max_segments"), 0);
    unsigned long long element = ToolNumber(ReadText("/sys/module/sg/parameters/scatter_elem_sz"), 0);
    if (element < kPage)
        element = 32768;
    KernelCheck::Get().Note("/dev/" + sg + ", /dev/" + block + ": sg_tablesize " + std::to_string(tablesize) +
                            ", max_segments " + std::to_string(segments) + ", scatter_elem_sz " +
                            std::to_string(element));
    KREQUIRE("the host's table and the queue's segments are read", tablesize != 0 && segments != 0);

    // vorn's limits, each a page (or an sg element) a segment.
    const std::string sgNode = "/dev/" + sg, blockNode = "/dev/" + block;
    const std::uint32_t sgLimit = MaxTransferLength(Handle(sgNode));
    const std::uint32_t blockLimit = MaxTransferLength(Handle(blockNode));
    KCHECK_EQ("vorn's limit on the sg node", static_cast<unsigned long long>(sgLimit), segments * element);
    KCHECK_EQ("vorn's limit on the block node", static_cast<unsigned long long>(blockLimit),
              (segments - 1) * kPage);
    for (const auto& node : {std::make_pair(sgNode, sgLimit), std::make_pair(blockNode, blockLimit)}) {
        const unsigned int atLimit = LayerInquiry(node.first, node.second);
        KCHECK_EQ(node.first + ": an INQUIRY at vorn's limit goes", atLimit, 0u);
        const unsigned int past = LayerInquiry(node.first, node.second + 1);
        KCHECK_EQ(node.first + ": a byte more is refused", past, static_cast<unsigned int>(EINVAL));
    }

    // `vorn run` on the disk: refused in words a byte past the limit of
    // the node it goes out on, run at that limit.
    int status = 0;
    std::string out = VornInquiry(blockNode, sgLimit + 1, status);
    const std::size_t said = out.find("at most ");
    KCHECK_EQ("vorn run past the limit exits 2", status, 2);
    KREQUIRE("vorn run names the limit", said != std::string::npos, out.substr(0, 600));
    const unsigned long long limit = ToolNumber(out.substr(said + 8), 0);
    KCHECK("vorn run's limit is one of the node's", limit == sgLimit || limit == blockLimit, out.substr(0, 600));
    out = VornInquiry(blockNode, static_cast<std::uint32_t>(limit + 1), status);
    KCHECK_EQ("vorn run a byte past its limit exits 2", status, 2);
    KCHECK("and says so in words", out.find("at most " + std::to_string(limit) + " bytes") != std::string::npos &&
                                       out.find("COMMUNICATION_ERROR") == std::string::npos,
           out.substr(0, 600));
    out = VornInquiry(blockNode, static_cast<std::uint32_t>(limit), status);
    KCHECK_EQ("vorn run at its limit exits 0", status, 0);
    KCHECK("and reads the INQUIRY", out.find("data in (36 bytes)") != std::string::npos, out.substr(0, 600));

    // Straight to the kernel, then to a simulated machine of the same shape.
    std::string error;
    std::unique_ptr<Sim::Machine> machine =
        Sim::Machine::FromJson(SimulatedShape(host, address, sg, block, tablesize), &error);
    KREQUIRE("the simulated machine of the same shape", machine != nullptr, error);
    std::vector<std::uint8_t> copied(static_cast<std::size_t>(segments * element + kPage));
    AliasedBuffer aliased(static_cast<std::size_t>(segments + 2));
    KREQUIRE("a buffer of one page mapped at every address", aliased.base != nullptr);
    const struct
    {
        std::string what;
        std::string node;
        std::uint8_t* buffer;
        std::uint32_t length;
        int error;
    } raw[] = {
        {"sg, max_segments elements", sgNode, copied.data(), static_cast<std::uint32_t>(segments * element), 0},
        {"sg, a byte more", sgNode, copied.data(), static_cast<std::uint32_t>(segments * element + 1), ENOMEM},
        {"block node, max_segments pages", blockNode, aliased.base, static_cast<std::uint32_t>(segments * kPage), 0},
        {"block node, a page more", blockNode, aliased.base, static_cast<std::uint32_t>((segments + 1) * kPage),
         EINVAL},
        // 4 bytes past a page boundary (the queue's DMA alignment): the same
        // length lies on a page more; vorn's limit still fits.
        {"block node, max_segments pages off a page boundary", blockNode, aliased.base + 4,
         static_cast<std::uint32_t>(segments * kPage), EINVAL},
        {"block node, vorn's limit off a page boundary", blockNode, aliased.base + 4, blockLimit, 0},
    };
    for (const auto& c : raw) {
        const int kernel = RawInquiry(nullptr, c.node, c.buffer, c.length);
        KCHECK_EQ("the kernel: " + c.what, kernel, c.error);
        const int simulated = RawInquiry(machine.get(), c.node, c.buffer, c.length);
        KCHECK_EQ("the simulated kernel: " + c.what, simulated, kernel);
    }
}
