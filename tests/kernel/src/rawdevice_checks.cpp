// Checks that the devices of the test machine are there and answer, talking to
// the kernel through its uapi directly (SCSI generic v3, bsg v4, NVMe admin
// pass-through). They vouch for the machine itself, so that a failure of the
// checks built on the library's own operating-system layer points at the
// library, not at the machine. The reference tools sg_inq and nvme cross-check
// what the raw commands read.
//
// The machine's expected make-up comes from the environment init.sh passes on:
//   VORN_NVME_SERIALS  comma-separated NVMe controller serials
//   VORN_ATA_SERIAL    serial of the IDE disk
#include "kernelcheck.h"

#include <fcntl.h>
#include <linux/bsg.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <set>
#include <string>
#include <vector>

namespace {

const unsigned kTimeoutMs = 10000;

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// Printable text of a fixed-width, space-padded ASCII field.
std::string Field(const uint8_t* p, size_t n)
{
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first);
}

std::string ReadText(const std::string& path)
{
    std::ifstream f(path);
    std::string s;
    std::getline(f, s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n'))
        s.pop_back();
    return s;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Entries of a folder whose name starts with prefix, sorted.
std::vector<std::string> List(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && n.compare(0, prefix.size(), prefix) == 0)
                out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Output of a shell command (for the reference tools).
std::string Run(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

class Fd
{
public:
    explicit Fd(const std::string& path) : m_fd(open(path.c_str(), O_RDWR | O_NONBLOCK)), m_errno(errno) {}
    ~Fd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    std::string error() const { return std::strerror(m_errno); }

private:
    int m_fd;
    int m_errno;
};

// ---------------------------------------------------------------- SCSI

struct ScsiResult
{
    bool ok = false;
    std::string error;
    std::vector<uint8_t> data;  // the bytes actually received
};

ScsiResult SgIoV3(const std::string& dev, const std::vector<uint8_t>& cdb, size_t inLen)
{
    ScsiResult r;
    Fd fd(dev);
    if (!fd.ok()) {
        r.error = "open " + dev + ": " + fd.error();
        return r;
    }
    std::vector<uint8_t> buf(inLen), cdbCopy(cdb);
    uint8_t sense[32] = {};
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.dxfer_direction = inLen ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    h.cmd_len = static_cast<unsigned char>(cdbCopy.size());
    h.cmdp = cdbCopy.data();
    h.dxfer_len = static_cast<unsigned>(inLen);
    h.dxferp = inLen ? buf.data() : nullptr;
    h.mx_sb_len = sizeof sense;
    h.sbp = sense;
    h.timeout = kTimeoutMs;
    if (ioctl(fd.get(), SG_IO, &h) < 0) {
        r.error = std::string("SG_IO: ") + std::strerror(errno);
        return r;
    }
    if (h.status || h.host_status || h.driver_status) {
        char s[96];
        std::snprintf(s, sizeof s, "status 0x%x host 0x%x driver 0x%x sense key 0x%x", h.status, h.host_status,
                      h.driver_status, h.sb_len_wr > 2 ? (sense[2] & 0xf) : 0);
        r.error = s;
        return r;
    }
    if (h.resid < 0 || static_cast<size_t>(h.resid) > inLen) {
        r.error = "bad residual " + std::to_string(h.resid);
        return r;
    }
    buf.resize(inLen - h.resid);
    r.data = buf;
    r.ok = true;
    return r;
}

ScsiResult BsgV4(const std::string& dev, const std::vector<uint8_t>& cdb, size_t inLen)
{
    ScsiResult r;
    Fd fd(dev);
    if (!fd.ok()) {
        r.error = "open " + dev + ": " + fd.error();
        return r;
    }
    std::vector<uint8_t> buf(inLen), cdbCopy(cdb);
    uint8_t sense[32] = {};
    sg_io_v4 h{};
    h.guard = 'Q';
    h.protocol = BSG_PROTOCOL_SCSI;
    h.subprotocol = BSG_SUB_PROTOCOL_SCSI_CMD;
    h.request_len = static_cast<uint32_t>(cdbCopy.size());
    h.request = reinterpret_cast<uintptr_t>(cdbCopy.data());
    h.max_response_len = sizeof sense;
    h.response = reinterpret_cast<uintptr_t>(sense);
    h.din_xfer_len = static_cast<uint32_t>(inLen);
    h.din_xferp = reinterpret_cast<uintptr_t>(buf.data());
    h.timeout = kTimeoutMs;
    if (ioctl(fd.get(), SG_IO, &h) < 0) {
        r.error = std::string("SG_IO v4: ") + std::strerror(errno);
        return r;
    }
    if (h.device_status || h.transport_status || h.driver_status) {
        r.error = "device status " + std::to_string(h.device_status) + " transport " +
                  std::to_string(h.transport_status) + " driver " + std::to_string(h.driver_status);
        return r;
    }
    if (h.din_resid < 0 || static_cast<size_t>(h.din_resid) > inLen) {
        r.error = "bad residual " + std::to_string(h.din_resid);
        return r;
    }
    buf.resize(inLen - h.din_resid);
    r.data = buf;
    r.ok = true;
    return r;
}

std::vector<uint8_t> InquiryCdb(uint8_t len) { return {0x12, 0, 0, 0, len, 0}; }

struct Inquiry
{
    bool ok = false;
    std::string error;
    int deviceType = -1;
    std::string vendor, product;
};

Inquiry DecodeInquiry(const ScsiResult& r)
{
    Inquiry q;
    q.error = r.error;
    if (!r.ok)
        return q;
    if (r.data.size() < 36) {
        q.error = "short INQUIRY reply (" + std::to_string(r.data.size()) + " bytes)";
        return q;
    }
    q.deviceType = r.data[0] & 0x1f;
    q.vendor = Field(&r.data[8], 8);
    q.product = Field(&r.data[16], 16);
    q.ok = true;
    return q;
}

// "H:C:T:L" of a SCSI generic node, from sysfs.
std::string ScsiAddress(const std::string& sg)
{
    char buf[PATH_MAX];
    std::string link = "/sys/class/scsi_generic/" + sg + "/device";
    if (!realpath(link.c_str(), buf))
        return "";
    std::string p = buf;
    return p.substr(p.rfind('/') + 1);
}

// ---------------------------------------------------------------- NVMe

struct NvmeResult
{
    bool ok = false;
    std::string error;
    std::vector<uint8_t> data;
};

NvmeResult NvmeIdentify(const std::string& dev, uint32_t nsid, uint32_t cns)
{
    NvmeResult r;
    Fd fd(dev);
    if (!fd.ok()) {
        r.error = "open " + dev + ": " + fd.error();
        return r;
    }
    std::vector<uint8_t> buf(4096);
    nvme_admin_cmd c{};
    c.opcode = 0x06;  // Identify
    c.nsid = nsid;
    c.addr = reinterpret_cast<uintptr_t>(buf.data());
    c.data_len = static_cast<uint32_t>(buf.size());
    c.cdw10 = cns;
    c.timeout_ms = kTimeoutMs;
    int rc = ioctl(fd.get(), NVME_IOCTL_ADMIN_CMD, &c);
    if (rc < 0) {
        r.error = std::string("NVME_IOCTL_ADMIN_CMD: ") + std::strerror(errno);
        return r;
    }
    if (rc > 0) {
        char s[40];
        std::snprintf(s, sizeof s, "NVMe status 0x%x", static_cast<unsigned>(rc));
        r.error = s;
        return r;
    }
    r.data = buf;
    r.ok = true;
    return r;
}

uint64_t Le(const std::vector<uint8_t>& d, size_t off, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n && off + i < d.size(); i++)
        v |= static_cast<uint64_t>(d[off + i]) << (8 * i);
    return v;
}

const uint64_t kNvmeImageBytes = 32ull << 20;     // boot.sh: truncate -s 32M
const uint64_t kScsiDebugBytes = 16ull << 20;     // mkinitramfs.sh: dev_size_mb=16
const size_t kScsiDebugLuns = 2;                  // mkinitramfs.sh: max_luns=2

}  // namespace

KERNEL_CHECK_GROUP(nvme)
{
    std::vector<std::string> expected = Split(Env("VORN_NVME_SERIALS"), ',');
    KREQUIRE("VORN_NVME_SERIALS given", !expected.empty());
    KREQUIRE("/sys/class/nvme/nvme0 exists", Exists("/sys/class/nvme/nvme0"));
    KCHECK("/dev/nvme0n1 exists", Exists("/dev/nvme0n1"));

    std::vector<std::string> ctrls = List("/sys/class/nvme", "nvme");
    KCHECK_EQ("controller count", ctrls.size(), expected.size());
    std::set<std::string> seen;
    for (const std::string& c : ctrls) {
        NvmeResult id = NvmeIdentify("/dev/" + c, 0, 1);
        if (!KCHECK(c + " Identify Controller", id.ok, id.error))
            continue;
        std::string sn = Field(&id.data[4], 20);
        std::string mn = Field(&id.data[24], 40);
        KCHECK(c + " serial " + sn + " expected",
               std::find(expected.begin(), expected.end(), sn) != expected.end(), "not in " + Env("VORN_NVME_SERIALS"));
        KCHECK_EQ(c + " serial matches sysfs", sn, ReadText("/sys/class/nvme/" + c + "/serial"));
        KCHECK_EQ(c + " model matches sysfs", mn, ReadText("/sys/class/nvme/" + c + "/model"));
        seen.insert(sn);

        NvmeResult ns = NvmeIdentify("/dev/" + c, 1, 0);
        if (KCHECK(c + " Identify Namespace 1", ns.ok, ns.error)) {
            uint64_t nsze = Le(ns.data, 0, 8);
            unsigned flbas = ns.data[26] & 0xf;
            unsigned lbads = ns.data[128 + 4 * flbas + 2];
            uint64_t bytes = lbads < 32 ? nsze << lbads : 0;
            KCHECK_EQ(c + "n1 size in bytes", bytes, kNvmeImageBytes);
        }
    }
    KCHECK_EQ("every expected serial seen", seen.size(), expected.size());

    // Reference tool: nvme id-ctrl prints "sn : <serial>".
    NvmeResult id0 = NvmeIdentify("/dev/nvme0", 0, 1);
    if (id0.ok) {
        std::string sn = Field(&id0.data[4], 20);
        std::string out = Run("nvme id-ctrl /dev/nvme0");
        KCHECK("nvme id-ctrl /dev/nvme0 reports serial " + sn, out.find(sn) != std::string::npos, out.substr(0, 200));
    }
}

KERNEL_CHECK_GROUP(scsi)
{
    std::vector<std::string> sgs = List("/dev", "sg");
    KREQUIRE("a /dev/sg* node exists", !sgs.empty());
    KCHECK("a /dev/bsg/* node exists", !List("/dev/bsg", "").empty());

    Inquiry q0 = DecodeInquiry(SgIoV3("/dev/sg0", InquiryCdb(96), 96));
    if (KCHECK("/dev/sg0 answers INQUIRY", q0.ok, q0.error)) {
        KCHECK("/dev/sg0 vendor identification present", !q0.vendor.empty());
        std::string out = Run("sg_inq /dev/sg0");
        KCHECK("sg_inq /dev/sg0 agrees on vendor '" + q0.vendor + "'", out.find(q0.vendor) != std::string::npos,
               out.substr(0, 200));
        KCHECK("sg_inq /dev/sg0 agrees on product '" + q0.product + "'", out.find(q0.product) != std::string::npos,
               out.substr(0, 200));
    }

    size_t debugLuns = 0;
    for (const std::string& sg : sgs) {
        Inquiry q = DecodeInquiry(SgIoV3("/dev/" + sg, InquiryCdb(96), 96));
        if (!KCHECK("SG_IO v3 INQUIRY /dev/" + sg, q.ok, q.error))
            continue;
        KernelCheck::Get().Note(sg + " [" + ScsiAddress(sg) + "] '" + q.vendor + "' '" + q.product + "' type " +
                                std::to_string(q.deviceType));

        // The same device through its bsg node must say the same.
        std::string hctl = ScsiAddress(sg);
        if (KCHECK(sg + " has a SCSI address", !hctl.empty())) {
            Inquiry b = DecodeInquiry(BsgV4("/dev/bsg/" + hctl, InquiryCdb(96), 96));
            if (KCHECK("bsg v4 INQUIRY /dev/bsg/" + hctl, b.ok, b.error))
                KCHECK_EQ("bsg/" + hctl + " product equals " + sg + "'s", b.product, q.product);
        }

        if (q.vendor == "Linux" && q.product == "scsi_debug") {
            debugLuns++;
            ScsiResult cap = SgIoV3("/dev/" + sg, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
            if (KCHECK(sg + " READ CAPACITY(10)", cap.ok && cap.data.size() == 8, cap.error)) {
                uint64_t lastLba = (uint64_t(cap.data[0]) << 24) | (cap.data[1] << 16) | (cap.data[2] << 8) | cap.data[3];
                uint64_t block = (uint64_t(cap.data[4]) << 24) | (cap.data[5] << 16) | (cap.data[6] << 8) | cap.data[7];
                KCHECK_EQ(sg + " capacity in bytes", (lastLba + 1) * block, kScsiDebugBytes);
            }
        }
    }
    KCHECK_EQ("scsi_debug logical units", debugLuns, kScsiDebugLuns);
}

KERNEL_CHECK_GROUP(ata)
{
    std::string expected = Env("VORN_ATA_SERIAL");
    if (expected.empty()) {
        KernelCheck::Get().Note("no IDE disk in this machine");
        return;
    }
    std::string ataSg;
    for (const std::string& sg : List("/dev", "sg")) {
        Inquiry q = DecodeInquiry(SgIoV3("/dev/" + sg, InquiryCdb(96), 96));
        if (q.ok && q.vendor == "ATA")
            ataSg = sg;
    }
    KREQUIRE("an ATA disk behind SCSI generic", !ataSg.empty());

    // ATA PASS-THROUGH(16): IDENTIFY DEVICE, PIO data-in, one 512-byte block.
    std::vector<uint8_t> cdb = {0x85, 4 << 1, 0x0e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xec, 0};
    ScsiResult id = SgIoV3("/dev/" + ataSg, cdb, 512);
    KREQUIRE("ATA IDENTIFY DEVICE on /dev/" + ataSg, id.ok && id.data.size() == 512, id.error);
    // Words 10..19 hold the serial, two characters per word, high byte first.
    uint8_t sn[20];
    for (size_t i = 0; i < 20; i += 2) {
        sn[i] = id.data[20 + i + 1];
        sn[i + 1] = id.data[20 + i];
    }
    KCHECK_EQ("ATA serial", Field(sn, 20), expected);
}
