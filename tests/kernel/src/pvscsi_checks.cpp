// A command the VMware paravirtual SCSI adapter's disk refuses, as the
// kernel hands it back and as vorn reads it. QEMU's disk refuses WRITE
// BUFFER before its data moves; its pvscsi adapter reports the short
// transfer as a data run, which vmw_pvscsi completes as DID_ERROR with
// status byte 00h and the disk's sense left in the sense buffer
// (pvscsi_complete_request). The raw answer on the disk's sg, block and
// bsg nodes is noted and held against a simulated machine of the same
// shape; the operating-system layer reads it as the disk's CHECK CONDITION
// with sense 5/20h on every node kind, on both, and `vorn run`'s drive
// flash on the disk shows that sense, never a communication error.
#include "kernelcheck.h"
#include "probesupport.h"
#include "vorntree.h"

#include "devicehandle.h"
#include "platform.h"
#include "simmachine.h"
#include "sysmodcommand.h"
#include "sysmodrequests.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/bsg.h>
#include <memory>
#include <scsi/sg.h>
#include <string>
#include <vector>

using namespace Probe;
using namespace Interface::SysMod::Command;

namespace {

const char* const VORN = "/vorn/bin/vorn";
// WRITE BUFFER, mode 05h (download microcode and save), 512 bytes.
const unsigned char kWriteBuffer[10] = {0x3B, 0x05, 0, 0, 0, 0, 0, 0x02, 0x00, 0};
const unsigned int kLength = 512;

// Key, ASC and ASCQ of fixed or descriptor sense, as "5/20h/00h"; "none"
// without sense in a standard form.
std::string SenseText(const unsigned char* sense, unsigned int length)
{
    if (length < 8)
        return "none";
    const unsigned char code = sense[0] & 0x7F;
    unsigned int key, asc, ascq;
    if (code == 0x70 || code == 0x71) {
        if (length < 14)
            return "cut short";
        key = sense[2] & 0x0F;
        asc = sense[12];
        ascq = sense[13];
    } else if (code == 0x72 || code == 0x73) {
        key = sense[1] & 0x0F;
        asc = sense[2];
        ascq = sense[3];
    } else {
        return "none";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%X/%02Xh/%02Xh", key, asc, ascq);
    return text;
}

// The WRITE BUFFER sent straight through the platform in place (the real
// kernel, or the simulated machine once installed), SG_IO version 3 on sg
// and block nodes, version 4 on bsg nodes: what came back, as text.
std::string RawWriteBuffer(const std::string& node, bool bsg)
{
    Core::SysMod::Platform& platform = Core::SysMod::GetPlatform();
    const int fd = platform.Open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string("open: ") + std::strerror(errno);
    std::vector<unsigned char> data(kLength, 0);
    unsigned char cdb[10];
    std::memcpy(cdb, kWriteBuffer, sizeof cdb);
    unsigned char sense[64] = {0};
    unsigned int status, host, driver, stored;
    int rc;
    if (!bsg) {
        sg_io_hdr_t h;
        std::memset(&h, 0, sizeof h);
        h.interface_id = 'S';
        h.dxfer_direction = SG_DXFER_TO_DEV;
        h.cmd_len = sizeof cdb;
        h.cmdp = cdb;
        h.dxfer_len = kLength;
        h.dxferp = data.data();
        h.mx_sb_len = sizeof sense;
        h.sbp = sense;
        h.timeout = 20000;
        rc = platform.Ioctl(fd, SG_IO, &h);
        status = h.status;
        host = h.host_status;
        driver = h.driver_status;
        stored = h.sb_len_wr;
    } else {
        sg_io_v4 h;
        std::memset(&h, 0, sizeof h);
        h.guard = 'Q';
        h.protocol = BSG_PROTOCOL_SCSI;
        h.subprotocol = BSG_SUB_PROTOCOL_SCSI_CMD;
        h.request_len = sizeof cdb;
        h.request = reinterpret_cast<std::uintptr_t>(cdb);
        h.max_response_len = sizeof sense;
        h.response = reinterpret_cast<std::uintptr_t>(sense);
        h.dout_xfer_len = kLength;
        h.dout_xferp = reinterpret_cast<std::uintptr_t>(data.data());
        h.timeout = 20000;
        rc = platform.Ioctl(fd, SG_IO, &h);
        status = h.device_status;
        host = h.transport_status;
        driver = h.driver_status;
        stored = h.response_len;
    }
    const int error = errno;
    platform.Close(fd);
    if (rc < 0)
        return std::string("SG_IO: ") + std::strerror(error);
    char text[96];
    std::snprintf(text, sizeof text, "status %02Xh, host %04Xh, driver %04Xh, sense %s", status, host, driver,
                  SenseText(sense, stored < sizeof sense ? stored : sizeof sense).c_str());
    return text;
}

// The same WRITE BUFFER through the operating-system layer: completed or
// not, the status and the sense it hands back.
std::string LayerWriteBuffer(const std::string& node)
{
    Core::SysMod::DevicePropertyTable t;
    t[Core::SysMod::SPID_DEVICE_NODE] = node;
    t[Core::SysMod::SPID_PROTOCOL] = "5";
    std::vector<unsigned char> data(kLength, 0);
    unsigned char cdb[10];
    std::memcpy(cdb, kWriteBuffer, sizeof cdb);
    unsigned char sense[64] = {0};
    SCSIRequest r;
    std::memset(&r, 0, sizeof r);
    r.cdb = cdb;
    r.cdbLength = sizeof cdb;
    r.transferType = TRANSFER_TO_DEVICE;
    r.timeout = 20;
    r.data = data.data();
    r.dataLength = kLength;
    r.sense = sense;
    r.senseLength = sizeof sense;
    const bool completed = SendSCSICommand(Core::SysMod::toDeviceInfo(t), r);
    char text[96];
    std::snprintf(text, sizeof text, "%s, error %u, status %02Xh, sense %s", completed ? "completed" : "failed",
                  r.osError, r.scsiStatus, SenseText(sense, r.senseLength).c_str());
    return text;
}

// The simulated machine of the same shape: a disk on a vmw_pvscsi host,
// under the names the real machine gave it, refusing every WRITE BUFFER as
// QEMU's disk does.
std::string SimulatedShape(const std::string& host, const std::string& address, const std::string& sg,
                           const std::string& block)
{
    std::string refusals;
    for (int nth = 1; nth <= 16; ++nth)
        refusals += std::string(nth > 1 ? ", " : "") + R"({"opcode": "0x3B", "nth": )" + std::to_string(nth) +
                    R"(, "sense": [5, "0x20", 0]})";
    return R"({"pci": [
      {"address": "0000:00:07.0", "vendor": "0x15ad", "device": "0x07c0", "subsystem_vendor": "0x15ad",
       "subsystem_device": "0x07c0", "class": "0x010700", "driver": "vmw_pvscsi",
       "hosts": [{"host": )" + host + R"(, "proc_name": "vmw_pvscsi", "devices": [
         {"address": ")" + address + R"(", "type": 0, "vendor": "VORNSIM", "model": "T3-SCSI", "rev": "S201",
          "serial": "SIMPV01", "sg": )" + sg.substr(2) + R"(, "block": {"name": ")" + block + R"(", "size": 65536},
          "fail_nth": [)" + refusals + R"(]}
       ]}]}]})";
}

} // namespace

KERNEL_CHECK_GROUP(server_pvscsi_refusal)
{
    if (Env("VORN_SERVER_SATA_SERIALS").empty()) {
        KernelCheck::Get().NoChecks("not the server machine");
        return;
    }
    const HostDisk disk = DiskOfHost("vmw_pvscsi");
    const std::string &host = disk.host, &sg = disk.sg, &address = disk.address, &block = disk.block;
    KREQUIRE("a vmw_pvscsi host", !host.empty());
    KREQUIRE("the vmw_pvscsi disk's sg, block and bsg nodes",
             !sg.empty() && !block.empty() && Exists("/dev/bsg/" + address), host);
    struct Route
    {
        std::string node;
        bool bsg;
    };
    const Route routes[] = {{"/dev/" + sg, false}, {"/dev/" + block, false}, {"/dev/bsg/" + address, true}};

    // The kernel's answer, then the simulated machine's.
    std::vector<std::string> raw, layer;
    for (const Route& r : routes) {
        raw.push_back(RawWriteBuffer(r.node, r.bsg));
        KernelCheck::Get().Note(r.node + ": WRITE BUFFER straight to the kernel: " + raw.back());
        KCHECK(r.node + ": the kernel hands back the disk's sense 5/20h/00h",
               raw.back().find("sense 5/20h/00h") != std::string::npos, raw.back());
        layer.push_back(LayerWriteBuffer(r.node));
        KCHECK_EQ(r.node + ": the layer reads the disk's refusal", layer.back(),
                  std::string("completed, error 0, status 02h, sense 5/20h/00h"));
    }
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(SimulatedShape(host, address, sg, block), &error);
    KREQUIRE("the simulated machine of the same shape", machine != nullptr, error);
    machine->Install();
    std::vector<std::string> simulatedRaw, simulatedLayer;
    for (const Route& r : routes) {
        simulatedRaw.push_back(RawWriteBuffer(r.node, r.bsg));
        simulatedLayer.push_back(LayerWriteBuffer(r.node));
    }
    machine->Uninstall();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        KCHECK_EQ(routes[i].node + ": the simulated kernel answers as the real one", simulatedRaw[i], raw[i]);
        KCHECK_EQ(routes[i].node + ": the layer reads the simulated answer alike", simulatedLayer[i], layer[i]);
    }

    // vorn run's drive flash on the disk.
    KREQUIRE("vorn is in the machine", Exists(VORN));
    const std::string listing = Run(std::string(VORN) + " discover --json --attributes 2>/dev/null </dev/null");
    nlohmann::json tree = nlohmann::json::parse(listing, nullptr, false);
    KREQUIRE("vorn discover --json gives a tree", !tree.is_discarded() && tree.contains("root"),
             listing.substr(0, 400));
    std::vector<Node> listed;
    collect(tree["root"], std::string(), listed);
    const Node* drive = driveWith(listed, "ATTR_NAME_SERIAL_NUMBER", "T3PV01");
    KREQUIRE("the vmw_pvscsi disk T3PV01 listed by vorn discover", drive != nullptr);
    const std::string image = "/tmp/pvscsi.img";
    {
        std::ofstream out(image, std::ios::binary);
        const std::vector<char> bytes(65536, 0x5A);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string shown = Run(std::string(VORN) + " run '" + drive->id +
                                  "' OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image " + image +
                                  " --yes </dev/null 2>&1; echo \"exit=$?\"");
    std::remove(image.c_str());
    const std::size_t at = shown.rfind("exit=");
    const int status = at == std::string::npos ? -1 : std::atoi(shown.c_str() + at + 5);
    KCHECK_EQ("vorn run's flash of " + drive->id + " fails with exit status 1", status, 1);
    KCHECK("it shows the disk's sense 5/20h", shown.find("Sense: 5/20h/00h") != std::string::npos,
           shown.substr(0, 1500));
    KCHECK("never a communication error", shown.find("communication error") == std::string::npos,
           shown.substr(0, 1500));
}
