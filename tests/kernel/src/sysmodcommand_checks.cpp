// The operating-system layer's command entry points against the real kernel:
// NVMe admin commands, SCSI commands over SCSI generic (SG_IO v3) and bsg
// (SG_IO v4) nodes, and ATA commands over the SCSI generic route. Each result
// is held against the raw uapi ioctls (probesupport) and the reference tools
// (nvme, sg_inq); device errors are real ones: commands the emulated NVMe
// controller rejects and medium errors scsi_debug is told to inject.
#include "kernelcheck.h"
#include "probesupport.h"
#include "vorntree.h"

#include "devicehandle.h"
#include "simmachine.h"
#include "sysmodcommand.h"
#include "sysmodrequests.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/bsg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Probe;
using namespace Interface::SysMod::Command;
using Core::SysMod::DevicePropertyTable;

namespace {

// A handle as discovery writes it for a device reached directly: its node,
// protocol, bus type and device type; every other field empty.
std::string Handle(const std::string& node, const std::string& protocol, const std::string& busType,
                   const std::string& deviceType)
{
    DevicePropertyTable t;
    t[Core::SysMod::SPID_DEVICE_NODE] = node;
    t[Core::SysMod::SPID_PROTOCOL] = protocol;
    t[Core::SysMod::SPID_BUS_TYPE] = busType;
    t[Core::SysMod::SPID_DEVICE_TYPE] = deviceType;
    return Core::SysMod::toDeviceInfo(t);
}

std::string HexNumber(unsigned v)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%x", v);
    return s;
}

// ---------------------------------------------------------------- NVMe

struct NvmeOutcome
{
    bool result = false;
    NVMERequest request;
    std::vector<uint8_t> data;

    std::string Detail() const
    {
        return std::string("result ") + (result ? "true" : "false") + ", osError " + HexNumber(request.osError) +
               ", nvmeStatus " + HexNumber(request.nvmeStatus);
    }
};

// One admin command through SendNVMECommand: the data address and length
// travel inside the command words, as in the driver's admin command.
NvmeOutcome LayerNvme(const std::string& handle, uint8_t opcode, uint32_t nsid, uint32_t cdw10, uint32_t cdw11,
                      size_t dataLength)
{
    NvmeOutcome o;
    std::memset(&o.request, 0, sizeof o.request);
    o.data.assign(dataLength, 0);
    NVMERequest& r = o.request;
    r.transferType = dataLength ? TRANSFER_FROM_DEVICE : TRANSFER_NONE;
    r.timeout = 10;
    r.commandWords[0] = opcode;
    r.commandWords[1] = nsid;
    if (dataLength) {
        uint64_t address = reinterpret_cast<uintptr_t>(o.data.data());
        r.commandWords[6] = static_cast<uint32_t>(address);
        r.commandWords[7] = static_cast<uint32_t>(address >> 32);
        r.commandWords[9] = static_cast<uint32_t>(dataLength);
        r.data = o.data.data();
        r.dataLength = static_cast<uint32_t>(dataLength);
    }
    r.commandWords[10] = cdw10;
    r.commandWords[11] = cdw11;
    o.result = SendNVMECommand(handle, r);
    return o;
}

// ---------------------------------------------------------------- SCSI

struct ScsiOutcome
{
    bool result = false;
    SCSIRequest request;
    std::vector<uint8_t> data;
    uint8_t sense[64] = {};

    unsigned SenseKey() const
    {
        return (sense[0] & 0x7f) >= 0x72 ? sense[1] & 0xf : sense[2] & 0xf;
    }
    unsigned Asc() const { return (sense[0] & 0x7f) >= 0x72 ? sense[2] : sense[12]; }
    unsigned Ascq() const { return (sense[0] & 0x7f) >= 0x72 ? sense[3] : sense[13]; }

    std::string Detail() const
    {
        return std::string("result ") + (result ? "true" : "false") + ", osError " + std::to_string(request.osError) +
               ", scsiStatus " + HexNumber(request.scsiStatus) + ", sense " +
               Hex(sense, std::min<size_t>(request.senseLength, 18));
    }
};

ScsiOutcome LayerScsi(const std::string& handle, std::vector<uint8_t> cdb, size_t inLength)
{
    ScsiOutcome o;
    std::memset(&o.request, 0, sizeof o.request);
    o.data.assign(inLength, 0);
    SCSIRequest& r = o.request;
    r.transferType = inLength ? TRANSFER_FROM_DEVICE : TRANSFER_NONE;
    r.timeout = 10;
    r.cdb = cdb.data();
    r.cdbLength = static_cast<uint8_t>(cdb.size());
    r.data = inLength ? o.data.data() : nullptr;
    r.dataLength = static_cast<uint32_t>(inLength);
    r.sense = o.sense;
    r.senseLength = sizeof o.sense;
    o.result = SendSCSICommand(handle, r);
    r.cdb = nullptr;
    return o;
}

bool GoodScsi(const ScsiOutcome& o)
{
    return o.result && o.request.osError == 0 && o.request.scsiStatus == 0;
}

std::vector<uint8_t> Read10Cdb(uint32_t lba, uint16_t blocks)
{
    return {0x28, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0,
            uint8_t(blocks >> 8), uint8_t(blocks), 0};
}

// The unit serial number of VPD page 80h.
std::string VpdSerial(const std::vector<uint8_t>& page)
{
    if (page.size() < 4 || page[1] != 0x80)
        return "";
    size_t n = std::min<size_t>((page[2] << 8) | page[3], page.size() - 4);
    return Field(&page[4], n);
}

// scsi_debug's error injection switches, restored when the scope ends.
class ScsiDebugOpts
{
public:
    static constexpr const char* kPath = "/sys/bus/pseudo/drivers/scsi_debug/opts";

    ScsiDebugOpts() : m_saved(ReadText(kPath)) {}
    ~ScsiDebugOpts()
    {
        if (m_changed)
            WriteText(kPath, m_saved.empty() ? "0" : m_saved);
    }
    ScsiDebugOpts(const ScsiDebugOpts&) = delete;
    ScsiDebugOpts& operator=(const ScsiDebugOpts&) = delete;

    bool Set(unsigned opts)
    {
        m_changed = true;
        return WriteText(kPath, std::to_string(opts));
    }

private:
    std::string m_saved;
    bool m_changed = false;
};

const unsigned kOptMediumError = 2;  // MEDIUM ERROR on reads of medium_error_start .. + medium_error_count - 1

std::vector<std::string> ScsiDebugNodes()
{
    std::vector<std::string> sgs;
    for (const std::string& sg : List("/dev", "sg")) {
        Inquiry q = DecodeInquiry(SgIoV3("/dev/" + sg, InquiryCdb(96), 96));
        if (q.ok && q.vendor == "Linux" && q.product == "scsi_debug")
            sgs.push_back(sg);
    }
    return sgs;
}

std::string AtaNode()
{
    for (const std::string& sg : List("/dev", "sg")) {
        Inquiry q = DecodeInquiry(SgIoV3("/dev/" + sg, InquiryCdb(96), 96));
        if (q.ok && q.vendor == "ATA")
            return sg;
    }
    return "";
}

}  // namespace

KERNEL_CHECK_GROUP(sysmod_nvme)
{
    std::vector<std::string> expected = Split(Env("VORN_NVME_SERIALS"), ',');
    std::vector<std::string> ctrls = List("/sys/class/nvme", "nvme");
    KREQUIRE("NVMe controllers present", !ctrls.empty());

    for (const std::string& c : ctrls) {
        const std::string node = "/dev/" + c;
        const std::string handle = Handle(node, "", "NVME", "NVME_DEVICE");
        NvmeOutcome id = LayerNvme(handle, 0x06, 0, 1, 0, 4096);  // Identify, CNS 1: controller
        if (!KCHECK(c + " Identify Controller through SendNVMECommand",
                    id.result && id.request.osError == 0 && id.request.nvmeStatus == 0, id.Detail()))
            continue;
        std::string sn = Field(&id.data[4], 20);
        KCHECK(c + " serial '" + sn + "' is one given to QEMU",
               std::find(expected.begin(), expected.end(), sn) != expected.end(), "not in " + Env("VORN_NVME_SERIALS"));
        KCHECK_EQ(c + " serial equals nvme id-ctrl's", sn, ToolValue(Run("nvme id-ctrl " + node), "sn"));
        NvmeResult raw = NvmeIdentify(node, 0, 1);
        KCHECK(c + " Identify data equals the raw ioctl's", raw.ok && raw.data == id.data, raw.error);
    }

    // Device errors: the request fails and carries the controller's status.
    // Every status the controller answers (the ioctl's positive return),
    // generic (type 0) or command-specific (type 1), lands in nvmeStatus
    // with osError 0; only a failed ioctl (-errno) is an osError.
    struct Case
    {
        const char* name;
        uint8_t opcode;
        uint32_t cdw10;
        unsigned osError, nvmeStatus;
    };
    const Case cases[] = {
        // Vendor-specific admin opcode the emulated controller does not
        // support: Invalid Command Opcode (type 0, code 01h).
        {"vendor-specific opcode C0h", 0xc0, 0, 0, 0x001},
        // Set Features, Save bit, Temperature Threshold: no feature is
        // saveable there: Feature Identifier Not Saveable (type 1, code 0Dh).
        {"Set Features with Save", 0x09, 0x80000004u, 0, 0x10d},
    };
    const std::string node = "/dev/" + ctrls.front();
    const std::string handle = Handle(node, "", "NVME", "NVME_DEVICE");
    for (const Case& k : cases) {
        NvmeResult raw = NvmeAdminNoData(node, k.opcode, 0, k.cdw10, 0);
        unsigned rawStatus = raw.status > 0 ? static_cast<unsigned>(raw.status) & 0x7ff : 0;
        KCHECK_EQ(std::string(k.name) + ": raw ioctl status", HexNumber(rawStatus), HexNumber(k.osError | k.nvmeStatus));
        NvmeOutcome o = LayerNvme(handle, k.opcode, 0, k.cdw10, 0, 0);
        KCHECK(std::string(k.name) + " fails through SendNVMECommand with its status",
               !o.result && o.request.osError == k.osError && o.request.nvmeStatus == k.nvmeStatus, o.Detail());
    }

    NvmeOutcome missing = LayerNvme(Handle("/dev/nvme-vorn-missing", "", "NVME", "NVME_DEVICE"), 0x06, 0, 1, 0, 4096);
    KCHECK("missing node fails with ENOENT", !missing.result && missing.request.osError == ENOENT, missing.Detail());
}

KERNEL_CHECK_GROUP(sysmod_scsi)
{
    std::vector<std::string> sgs = ScsiDebugNodes();
    KREQUIRE("scsi_debug disks present", !sgs.empty());

    // Every scsi_debug disk through both of its nodes.
    std::vector<std::string> nodes;
    for (const std::string& sg : sgs) {
        nodes.push_back("/dev/" + sg);
        std::string hctl = ScsiAddress(sg);
        if (KCHECK(sg + " has a SCSI address", !hctl.empty()))
            nodes.push_back("/dev/bsg/" + hctl);
    }

    for (const std::string& node : nodes) {
        const std::string handle = Handle(node, "5", "", "");
        // The reference tool reads the sg node; a bsg node shows the same unit.
        std::string sgNode = node;
        for (const std::string& sg : sgs)
            if (node == "/dev/bsg/" + ScsiAddress(sg))
                sgNode = "/dev/" + sg;

        ScsiOutcome inq = LayerScsi(handle, InquiryCdb(96), 96);
        if (KCHECK(node + " INQUIRY through SendSCSICommand", GoodScsi(inq) && inq.request.senseLength == 0,
                   inq.Detail())) {
            ScsiResult ref;
            ref.ok = true;
            ref.data = inq.data;
            Inquiry q = DecodeInquiry(ref);
            std::string tool = Run("sg_inq " + sgNode);
            KCHECK_EQ(node + " vendor equals sg_inq's", q.vendor, ToolValue(tool, "Vendor identification"));
            KCHECK_EQ(node + " product equals sg_inq's", q.product, ToolValue(tool, "Product identification"));
            KCHECK_EQ(node + " revision equals sg_inq's", q.revision, ToolValue(tool, "Product revision level"));
            ScsiResult raw = SgIoV3(sgNode, InquiryCdb(96), 96);
            KCHECK(node + " INQUIRY data equals the raw SG_IO's",
                   raw.ok && std::equal(raw.data.begin(), raw.data.end(), inq.data.begin()), raw.error);
        }

        ScsiOutcome vpd = LayerScsi(handle, VpdCdb(0x80, 64), 64);
        if (KCHECK(node + " VPD 80h through SendSCSICommand", GoodScsi(vpd), vpd.Detail())) {
            std::string serial = VpdSerial(vpd.data);
            KCHECK(node + " unit serial '" + serial + "' equals sg_inq's",
                   !serial.empty() && serial == ToolValue(Run("sg_inq -p 0x80 " + sgNode), "Unit serial number"));
        }
    }

    // Injected medium errors: CHECK CONDITION is a device answer, so the send
    // succeeds and the request carries the status and the sense data.
    std::string startText = ReadText("/sys/module/scsi_debug/parameters/medium_error_start");
    uint32_t start = startText.empty() ? 0x1234 : static_cast<uint32_t>(std::strtoul(startText.c_str(), nullptr, 0));
    ScsiDebugOpts opts;
    KREQUIRE("scsi_debug told to inject medium errors", opts.Set(kOptMediumError), std::strerror(errno));
    for (const std::string& node : nodes) {
        const std::string handle = Handle(node, "5", "", "");
        ScsiOutcome bad = LayerScsi(handle, Read10Cdb(start, 1), 512);
        KCHECK(node + " READ(10) of LBA " + std::to_string(start) + " comes back as CHECK CONDITION",
               bad.result && bad.request.osError == 0 && bad.request.scsiStatus == 0x02, bad.Detail());
        KCHECK(node + " sense data stored and its length written back",
               bad.request.senseLength >= 14 && bad.request.senseLength <= sizeof bad.sense, bad.Detail());
        KCHECK(node + " sense: MEDIUM ERROR, UNRECOVERED READ ERROR (3/11h/00h)",
               bad.SenseKey() == 0x3 && bad.Asc() == 0x11 && bad.Ascq() == 0, bad.Detail());
        ScsiOutcome good = LayerScsi(handle, Read10Cdb(0, 1), 512);
        KCHECK(node + " READ(10) of LBA 0 stays GOOD", GoodScsi(good), good.Detail());
    }
}

namespace {

// IDENTIFY DEVICE through SendATACommand on each plain route of an ATA disk
// behind SCSI generic, held against the raw pass-through; then a non-data
// command, which asks for its registers.
void CheckAtaRoutes(const std::string& sg, const std::string& expectedSerial)
{
    ScsiResult raw = AtaIdentify("/dev/" + sg);
    KREQUIRE(sg + ": raw ATA IDENTIFY DEVICE", raw.ok && raw.data.size() == 512, raw.error);

    // A disk on a plain SCSI host: empty address, bus type SCSIPT or SCSI;
    // the ATA command goes as ATA PASS-THROUGH(16) over SG_IO.
    struct Route
    {
        std::string node, busType;
    };
    std::vector<Route> routes = {{"/dev/" + sg, "SCSIPT"}};
    std::string hctl = ScsiAddress(sg);
    if (!hctl.empty())
        routes.push_back({"/dev/bsg/" + hctl, "SCSI"});
    for (const Route& route : routes) {
        ATARequest r;
        std::memset(&r, 0, sizeof r);
        std::vector<uint8_t> data(512);
        uint8_t sense[64] = {};
        r.transferType = TRANSFER_FROM_DEVICE;
        r.timeout = 10;
        r.currentRegisters[6] = 0xec;  // IDENTIFY DEVICE
        r.data = data.data();
        r.dataLength = static_cast<uint32_t>(data.size());
        r.sense = sense;
        r.senseLength = sizeof sense;
        bool result = SendATACommand(Handle(route.node, "5", route.busType, "PHYSICAL_DRIVE"), r);
        std::string detail = std::string("result ") + (result ? "true" : "false") + ", osError " +
                             std::to_string(r.osError) + ", scsiStatus " + HexNumber(r.scsiStatus) + ", sense " +
                             Hex(sense, 24);
        const std::string name = route.node + " (" + route.busType + ")";
        if (!KCHECK(name + " IDENTIFY DEVICE through SendATACommand", result && r.osError == 0, detail))
            continue;
        KCHECK_EQ(name + " ATA serial", AtaString(data, 10, 10), expectedSerial);
        KCHECK(name + " IDENTIFY data equals the raw pass-through's", data == raw.data);
        // A data transfer does not ask for its registers (CK_COND clear):
        // it completes with GOOD status and no sense.
        KCHECK(name + " data transfer completes with GOOD status", r.scsiStatus == 0 && sense[0] == 0, detail);

        // CHECK POWER MODE, non-data: CK_COND set, the registers come back
        // with ERR clear.
        std::memset(&r, 0, sizeof r);
        std::memset(sense, 0, sizeof sense);
        r.transferType = TRANSFER_NONE;
        r.timeout = 10;
        r.currentRegisters[6] = 0xe5;
        r.sense = sense;
        r.senseLength = sizeof sense;
        result = SendATACommand(Handle(route.node, "5", route.busType, "PHYSICAL_DRIVE"), r);
        detail = std::string("result ") + (result ? "true" : "false") + ", scsiStatus " + HexNumber(r.scsiStatus) +
                 ", sense " + Hex(sense, 24);
        KCHECK(name + " CHECK POWER MODE returns its registers, ERR clear",
               result && r.scsiStatus == 0x02 && r.resultRegisters[10] != 0 && (r.resultRegisters[10] & 0x01) == 0,
               detail);
    }
}

}  // namespace

KERNEL_CHECK_GROUP(sysmod_ata)
{
    std::string expected = Env("VORN_ATA_SERIAL");
    if (expected.empty()) {
        KernelCheck::Get().Note("no IDE disk in this machine");
        return;
    }
    std::string sg = AtaNode();
    KREQUIRE("an ATA disk behind SCSI generic", !sg.empty());
    CheckAtaRoutes(sg, expected);
}

namespace {

// An ATA NOP through SendATACommand on an sg node, as the layer returns it:
// the sense bytes written back and the registers read from them.
struct NopAnswer
{
    bool result = true;
    unsigned int osError = 0;
    std::vector<uint8_t> sense;
    unsigned char error = 0, status = 0;

    std::string Detail() const
    {
        return std::string("result ") + (result ? "true" : "false") + ", osError " + std::to_string(osError) +
               ", sense " + Hex(sense.data(), sense.size()) + ", error " + HexNumber(error) + ", status " +
               HexNumber(status);
    }
};

NopAnswer SendNop(const std::string& node)
{
    ATARequest r;
    std::memset(&r, 0, sizeof r);
    uint8_t sense[64] = {};
    r.transferType = TRANSFER_NONE;
    r.timeout = 10;
    r.currentRegisters[5] = 0x40;  // device: LBA
    r.currentRegisters[6] = 0x00;  // NOP
    r.sense = sense;
    r.senseLength = sizeof sense;
    NopAnswer a;
    a.result = SendATACommand(Handle(node, "5", "SCSIPT", "PHYSICAL_DRIVE"), r);
    a.osError = r.osError;
    a.sense.assign(sense, sense + std::min<size_t>(r.senseLength, sizeof sense));
    a.error = r.resultRegisters[0];
    a.status = r.resultRegisters[10];
    return a;
}

// The simulated machine of the server's shape for one SATA disk: the disk
// on an AHCI host under the names the real machine gave it, and the kernel
// series of the running kernel.
std::string SimulatedSata(const std::string& sg, const std::string& address, const std::string& series)
{
    const std::string host = address.substr(0, address.find(':'));
    return R"({"kernel_series": ")" + series + R"(", "pci": [
      {"address": "0000:00:04.0", "vendor": "0x8086", "device": "0x2922", "subsystem_vendor": "0x1af4",
       "subsystem_device": "0x1100", "class": "0x010601", "driver": "ahci",
       "hosts": [{"host": )" + host + R"(, "proc_name": "ahci", "parent": "ata1", "devices": [
         {"address": ")" + address + R"(", "type": 0, "vendor": "ATA", "model": "VORN-T3-SATA", "rev": "2.5+",
          "serial": "SIMSATA1", "sata": true, "sg": )" + sg.substr(2) + R"(}
       ]}]}]})";
}

// The residual count libata reports on the running kernel, and the
// simulated machine of the same shape told its series: 6.1 reports none
// (the whole buffer, zero past the reply), 6.12 counts the replies libata
// makes itself (INQUIRY, VPD pages), never an ATA PASS-THROUGH's.
void CheckLibataResidual(const std::string& sg)
{
    const std::string release = trim(Run("uname -r"));
    const std::string series = release.compare(0, 5, "6.12.") == 0 ? "6.12" : "6.1";
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(SimulatedSata(sg, ScsiAddress(sg), series), &error);
    if (!KCHECK(sg + ": the simulated machine of the same shape (kernel " + series + ")", machine != nullptr, error))
        return;
    const struct
    {
        const char* what;
        std::vector<uint8_t> cdb;
        size_t length;
        bool ownReply;
    } asks[] = {
        {"INQUIRY of 255 bytes", InquiryCdb(255), 255, true},
        {"VPD page 80h in 255 bytes", VpdCdb(0x80, 255), 255, true},
        {"IDENTIFY DEVICE (ATA PASS-THROUGH) in 1024 bytes",
         {0x85, 0x08, 0x0e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0xec, 0}, 1024, false},
    };
    for (const auto& ask : asks) {
        const ScsiResult real = SgIoV3("/dev/" + sg, ask.cdb, ask.length);
        if (!KCHECK(sg + ": " + ask.what, real.ok, real.error))
            continue;
        const size_t realResidual = ask.length - real.data.size();
        std::vector<uint8_t> data(ask.length, 0), cdb(ask.cdb);
        uint8_t sense[32] = {};
        sg_io_hdr_t h{};
        h.interface_id = 'S';
        h.dxfer_direction = SG_DXFER_FROM_DEV;
        h.cmd_len = static_cast<unsigned char>(cdb.size());
        h.cmdp = cdb.data();
        h.dxfer_len = static_cast<unsigned>(ask.length);
        h.dxferp = data.data();
        h.mx_sb_len = sizeof sense;
        h.sbp = sense;
        h.timeout = 10000;
        const int simulated = machine->Node("/dev/" + sg)->Ioctl(SG_IO, &h);
        const std::string both = "kernel " + release + ": residual " + std::to_string(realResidual) +
                                 "; simulated: " + (simulated < 0 ? std::string("failed") : std::to_string(h.resid));
        KernelCheck::Get().Note(sg + ": " + ask.what + ": " + both);
        const bool counted = series == "6.12" && ask.ownReply;
        KCHECK(sg + ": " + ask.what + (counted ? ": the kernel counts the residual" : ": the kernel reports none"),
               counted ? realResidual > 0 : realResidual == 0, both);
        KCHECK(sg + ": " + ask.what + ": the simulated " + series + " kernel reports it as the real one",
               simulated == 0 && (h.resid > 0) == (realResidual > 0), both);
    }
}

}  // namespace

// The SATA disks of the server machine's AHCI controller. The kernel's
// answer to the CDB of earlier releases (CK_COND set on PIO data-in) is
// noted: on the 6.1 kernel's AHCI it is ABORTED COMMAND without data.
//
// A command the drive aborts shows its registers to the administrator: an
// ATA NOP (00h), which the drive aborts (error ABRT, status DRDY and ERR),
// through `vorn run ... OPERATION_SEND_ATA_COMMAND`. The kernel's sense for
// it is noted: from 6.10 libata's fixed-format answer carries the VALID bit
// (F0h) and the registers at bytes 3 to 6. The simulated machine of the
// same shape, told the running kernel's series, must lay its answer out the
// same way.
KERNEL_CHECK_GROUP(server_ata)
{
    if (Env("VORN_SERVER_SATA_SERIALS").empty()) {
        KernelCheck::Get().NoChecks("not the server machine");
        return;
    }
    const std::string vorn = "/vorn/bin/vorn";
    KREQUIRE("vorn is in the machine", Exists(vorn));
    const std::string listing = Run(vorn + " discover --json --attributes 2>/dev/null </dev/null");
    nlohmann::json tree = nlohmann::json::parse(listing, nullptr, false);
    KREQUIRE("vorn discover --json gives a tree", !tree.is_discarded() && tree.contains("root"),
             listing.substr(0, 400));
    std::vector<Node> listed;
    collect(tree["root"], std::string(), listed);
    const std::vector<std::string> serials = Split(Env("VORN_SERVER_SATA_SERIALS"), ',');
    unsigned int found = 0;
    for (const std::string& sg : List("/dev", "sg")) {
        Inquiry q = DecodeInquiry(SgIoV3("/dev/" + sg, InquiryCdb(96), 96));
        if (!q.ok || q.vendor != "ATA")
            continue;
        ScsiResult raw = AtaIdentify("/dev/" + sg);
        const std::string serial = raw.ok ? AtaString(raw.data, 10, 10) : std::string();
        if (std::find(serials.begin(), serials.end(), serial) == serials.end())
            continue;
        ++found;
        CheckAtaRoutes(sg, serial);
        CheckLibataResidual(sg);
        ScsiResult asked = SgIoV3("/dev/" + sg, {0x85, 0x09, 0x2e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0xec, 0}, 512);
        KernelCheck::Get().Note(sg + ": IDENTIFY DEVICE with CK_COND: " + (asked.ok ? "data" : asked.error));

        // NOP, non-data, CK_COND: the kernel's answer, then vorn's.
        ScsiResult nop = SgIoV3("/dev/" + sg, {0x85, 0x06, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x00, 0}, 0);
        KernelCheck::Get().Note(sg + ": ATA NOP: " + (nop.ok ? std::string("completed") : nop.error) + ", sense " +
                                Hex(nop.sense.data(), nop.sense.size()));
        const Node* drive = driveWith(listed, "ATTR_NAME_SERIAL_NUMBER", serial);
        if (!KCHECK(sg + ": listed by vorn discover", drive != nullptr))
            continue;
        const std::string shown = Run(vorn + " run '" + drive->id +
                                      "' OPERATION_SEND_ATA_COMMAND --ata 00000000000000000000000000400000 --yes "
                                      "</dev/null 2>&1");
        // vorn's sense and registers lines, on one line.
        const std::string::size_type senseAt = shown.find("sense (");
        std::string seen = senseAt == std::string::npos ? std::string("no sense shown") : shown.substr(senseAt);
        std::replace(seen.begin(), seen.end(), '\n', ' ');
        KernelCheck::Get().Note(sg + ": vorn run's ATA NOP: " + seen);
        KCHECK(sg + ": vorn run " + drive->id + " ATA NOP shows the registers: status 41, error 04",
               shown.find("status 41, error 04\n") != std::string::npos, shown.substr(0, 1200));
        KCHECK(sg + ": the aborted NOP is not a success", shown.find("ATTR_VALUE_STATUS_SUCCESS") == std::string::npos,
               shown.substr(0, 1200));

        // The layer on the real kernel, then on the simulated one: the same
        // sense layout (response code, key, where the registers sit) and the
        // same registers, the status's obsolete DSC bit (10h) aside, which
        // QEMU's disk leaves clear and the simulated disk sets.
        const NopAnswer real = SendNop("/dev/" + sg);
        KCHECK(sg + ": the layer's NOP fails with error 04h and ERR in the status",
               !real.result && real.osError == 0 && real.error == 0x04 && (real.status & 0x01), real.Detail());
        const std::string release = trim(Run("uname -r"));
        const std::string series = release.compare(0, 5, "6.12.") == 0 ? "6.12" : "6.1";
        std::string error;
        std::unique_ptr<Sim::Machine> machine =
            Sim::Machine::FromJson(SimulatedSata(sg, ScsiAddress(sg), series), &error);
        if (!KCHECK(sg + ": the simulated machine of the same shape (kernel " + series + ")", machine != nullptr, error))
            continue;
        machine->Install();
        const NopAnswer simulated = SendNop("/dev/" + sg);
        machine->Uninstall();
        const std::string both = "kernel: " + real.Detail() + "; simulated: " + simulated.Detail();
        const bool sameLayout = real.sense.size() == simulated.sense.size() && real.sense.size() >= 12 &&
                                real.sense[0] == simulated.sense[0] && real.sense[2] == simulated.sense[2] &&
                                real.sense[3] == simulated.sense[3] && real.sense[8] == simulated.sense[8];
        KCHECK(sg + ": the simulated " + series + " kernel lays out the aborted NOP's sense as the real one",
               sameLayout, both);
        KCHECK(sg + ": the simulated kernel's registers are the real one's",
               simulated.result == real.result && simulated.error == real.error &&
                   (simulated.status & ~0x10) == (real.status & ~0x10),
               both);
    }
    KCHECK_EQ("SATA disks found", found, static_cast<unsigned int>(serials.size()));
}

// ---------------------------------------------------------------- bsg, both directions

namespace {

// One SG_IO v4 on a bsg node with data out and data in at once, as the
// wrapped carrier would send it. Returns the ioctl's errno (0 on success).
int RawBidirectionalV4(const std::string& node)
{
    int fd = open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return errno;
    // WRITE BUFFER / READ BUFFER style data both ways: any CDB will do, the
    // refusal comes before the command is looked at.
    uint8_t cdb[10] = {0x3c, 0x02, 0, 0, 0, 0, 0, 0x02, 0x00, 0};
    std::vector<uint8_t> out(512, 0x5a), in(512, 0);
    uint8_t sense[32] = {};
    struct sg_io_v4 h;
    std::memset(&h, 0, sizeof h);
    h.guard = 'Q';
    h.protocol = BSG_PROTOCOL_SCSI;
    h.subprotocol = BSG_SUB_PROTOCOL_SCSI_CMD;
    h.request_len = sizeof cdb;
    h.request = reinterpret_cast<uintptr_t>(cdb);
    h.dout_xfer_len = static_cast<uint32_t>(out.size());
    h.dout_xferp = reinterpret_cast<uintptr_t>(out.data());
    h.din_xfer_len = static_cast<uint32_t>(in.size());
    h.din_xferp = reinterpret_cast<uintptr_t>(in.data());
    h.max_response_len = sizeof sense;
    h.response = reinterpret_cast<uintptr_t>(sense);
    h.timeout = 10000;
    int rc = ioctl(fd, SG_IO, &h);
    int error = rc < 0 ? errno : 0;
    close(fd);
    return error;
}

}  // namespace

KERNEL_CHECK_GROUP(sysmod_bsg)
{
    std::vector<std::string> sgs = ScsiDebugNodes();
    KREQUIRE("scsi_debug disks present", !sgs.empty());
    const std::string hctl = ScsiAddress(sgs.front());
    KREQUIRE("scsi_debug disk has a SCSI address", !hctl.empty());
    const std::string bsg = "/dev/bsg/" + hctl;

    // The kernel itself: bsg has no bidirectional commands any more.
    int error = RawBidirectionalV4(bsg);
    KCHECK(bsg + " refuses SG_IO v4 with data both ways with EOPNOTSUPP", error == EOPNOTSUPP,
           std::string("errno ") + std::to_string(error) + " (" + std::strerror(error) + ")");

    // The layer refuses it before the ioctl, with the same error; one
    // direction on the same node goes through.
    std::vector<uint8_t> data(512, 0);
    uint8_t cdb[10] = {0x3c, 0x02, 0, 0, 0, 0, 0, 0x02, 0x00, 0};
    SCSIRequest r;
    std::memset(&r, 0, sizeof r);
    r.transferType = TRANSFER_BIDIRECTIONAL;
    r.timeout = 10;
    r.cdb = cdb;
    r.cdbLength = sizeof cdb;
    r.data = data.data();
    r.dataLength = static_cast<uint32_t>(data.size());
    bool result = SendSCSICommand(Handle(bsg, "5", "", ""), r);
    KCHECK(bsg + " both directions through SendSCSICommand: refused with EOPNOTSUPP",
           !result && r.osError == EOPNOTSUPP,
           std::string("result ") + (result ? "true" : "false") + ", osError " + std::to_string(r.osError));
    ScsiOutcome read = LayerScsi(Handle(bsg, "5", "", ""), InquiryCdb(96), 96);
    KCHECK(bsg + " INQUIRY (data in only) goes through", GoodScsi(read), read.Detail());
}

// ---------------------------------------------------------------- ATA, aborted

KERNEL_CHECK_GROUP(sysmod_ata_abort)
{
    if (Env("VORN_ATA_SERIAL").empty()) {
        KernelCheck::Get().Note("no IDE disk in this machine");
        return;
    }
    std::string sg = AtaNode();
    KREQUIRE("an ATA disk behind SCSI generic", !sg.empty());
    std::vector<std::string> nodes = {"/dev/" + sg};
    std::string hctl = ScsiAddress(sg);
    if (!hctl.empty())
        nodes.push_back("/dev/bsg/" + hctl);

    // READ LOG EXT (2Fh) of the log directory: the emulated IDE disk does not
    // know the command and aborts it; the translator answers CHECK CONDITION
    // with ABORTED COMMAND. The command fails, its sense handed back.
    for (const std::string& node : nodes) {
        ATARequest r;
        std::memset(&r, 0, sizeof r);
        std::vector<uint8_t> data(512);
        uint8_t sense[64] = {};
        r.transferType = TRANSFER_FROM_DEVICE;
        r.timeout = 10;
        r.currentRegisters[1] = 1;     // one page
        r.currentRegisters[2] = 0;     // log address 0: the directory
        r.currentRegisters[5] = 0x40;  // device: LBA
        r.currentRegisters[6] = 0x2f;  // READ LOG EXT
        r.data = data.data();
        r.dataLength = static_cast<uint32_t>(data.size());
        r.sense = sense;
        r.senseLength = sizeof sense;
        bool result = SendATACommand(Handle(node, "5", "SCSIPT", "PHYSICAL_DRIVE"), r);
        std::string detail = std::string("result ") + (result ? "true" : "false") + ", osError " +
                             std::to_string(r.osError) + ", scsiStatus " + HexNumber(r.scsiStatus) + ", sense " +
                             Hex(sense, 24) + ", registers " + Hex(r.resultRegisters, 11);
        KCHECK(node + " READ LOG EXT fails through SendATACommand", !result, detail);
        KCHECK(node + " it reached the drive: CHECK CONDITION, osError 0", r.scsiStatus == 0x02 && r.osError == 0,
               detail);
        unsigned key = (sense[0] & 0x7f) >= 0x72 ? sense[1] & 0xf : sense[2] & 0xf;
        KCHECK(node + " sense handed back: ABORTED COMMAND", key == 0x0b && r.senseResponseCode == sense[0], detail);
        // The registers: ABRT in the error register, ERR in the status.
        KCHECK(node + " registers: error ABRT, status ERR", (r.resultRegisters[0] & 0x04) && (r.resultRegisters[10] & 0x01),
               detail);
    }
}
