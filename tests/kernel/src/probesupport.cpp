/*
 * Talks to sysfs, tracefs, external tools and device nodes through plain system calls and hands
 * the results back as strings or small result structs. A SCSI or NVMe probe opens its node for one
 * call, fills one kernel request and issues one ioctl; ok is set last, so an early return leaves
 * it false with a text in error. SCSI data then goes through Transferred, which cuts it to the
 * received length, and on to decoders such as DecodeInquiry. For tracing the order matters:
 * StartTracing, then ClearTrace, then the command under test, then TracedCommands. The trace
 * itself lives in the kernel, so these functions share no state in memory.
 */
#include "probesupport.h"

#include <fcntl.h>
#include <linux/bsg.h>
#include <linux/hdreg.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace Probe {

namespace {

// Owns a descriptor for the length of one probe, so the early returns below cannot leak it. The
// open is read-write, so on a block node the close counts as a close after a write open.
class Fd
{
public:
    explicit Fd(const std::string& path) : m_fd(open(path.c_str(), O_RDWR | O_NONBLOCK)), m_errno(errno) {}
    ~Fd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor number a second time, perhaps after it was reused.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    std::string error() const { return std::strerror(m_errno); }

private:
    // Must stay declared before m_errno: members are initialised in this order, and errno has to
    // be read after open has run.
    int m_fd;
    int m_errno;
};

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    // A blank string has no first non-blank, and substr would throw on npos.
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

// An unset variable and an empty one give the same result.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Empty pieces are dropped: "a,,b," split at ',' gives "a" and "b".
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

// Strips spaces and NULs in any mix at the end, but spaces alone at the front. A NUL inside the
// text stays.
std::string Field(const uint8_t* p, size_t n)
{
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first);
}

// A file that cannot be opened reads as an empty string, just like an empty first line.
std::string ReadText(const std::string& path)
{
    std::ifstream f(path);
    std::string s;
    std::getline(f, s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// The file must exist, as it is not created. The text goes out in a single write, and a short
// write counts as failure.
bool WriteText(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    ssize_t n = write(fd, text.data(), text.size());
    // close may change errno, and the caller reports the error of the write.
    int saved = errno;
    close(fd);
    errno = saved;
    return n == static_cast<ssize_t>(text.size());
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A folder that cannot be opened gives an empty list. An empty prefix matches all names but "."
// and "..". The order is by bytes, so "sg10" comes before "sg2".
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

// The exit status is dropped, so callers have to judge by the text. A command that popen cannot
// start gives an empty string.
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

// Parsing stops at the first character that is neither digit nor comma, so "33 C (306 Kelvin)"
// stops at the blank and gives 33. A leading blank or sign gives none; values from ToolValue are
// already trimmed. A number beyond 64 bits becomes the largest value, which equals the default
// none.
unsigned long long ToolNumber(const std::string& text, unsigned long long none)
{
    if (text.compare(0, 2, "0x") == 0)
        return std::strtoull(text.c_str(), nullptr, 16);
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != ',')
            break;
    }
    return digits.empty() ? none : std::strtoull(digits.c_str(), nullptr, 10);
}

// For label "sn" and the line "sn        : X", the rest is trimmed to ": X", the colon is dropped
// and a second trim gives "X". A matching line without a value ends the search with an empty
// string.
std::string ToolValue(const std::string& text, const std::string& label)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.compare(0, label.size(), label) != 0)
            continue;
        std::string rest = line.substr(label.size());
        // Keeps a label from matching a longer word that begins with it, such as "sn" in "snap :
        // 1".
        if (!rest.empty() && rest[0] != ' ' && rest[0] != ':')
            continue;
        rest = Trim(rest);
        if (!rest.empty() && rest[0] == ':')
            rest = Trim(rest.substr(1));
        return rest;
    }
    return "";
}

std::string Canonical(const std::string& path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string ScsiAddress(const std::string& sg)
{
    char buf[PATH_MAX];
    std::string link = "/sys/class/scsi_generic/" + sg + "/device";
    if (!realpath(link.c_str(), buf))
        return "";
    std::string p = buf;
    // The resolved link ends in a folder named after the address, so a path ending in "/2:0:0:1"
    // gives "2:0:0:1".
    return p.substr(p.rfind('/') + 1);
}

// Finds the host number first, then walks the sg nodes for a disk on that host. Neither loop stops
// at a match, so with several the last in List's byte order is kept.
HostDisk DiskOfHost(const std::string& procName)
{
    HostDisk found;
    for (const std::string& name : List("/sys/class/scsi_host", "host"))
        if (ReadText("/sys/class/scsi_host/" + name + "/proc_name") == procName)
            found.host = name.substr(4);
    if (found.host.empty())
        return found;
    for (const std::string& name : List("/sys/class/scsi_generic", "sg")) {
        const std::string a = ScsiAddress(name);
        // The colon is part of the comparison, so host "1" does not match "10:0:0:0".
        if (a.compare(0, found.host.size() + 1, found.host + ":") != 0)
            continue;
        const std::vector<std::string> disks = List("/sys/class/scsi_generic/" + name + "/device/block", "sd");
        // Generic nodes without an sd disk, such as enclosures, have nothing to report.
        if (disks.empty())
            continue;
        found.sg = name;
        found.address = a;
        found.block = disks.front();
    }
    return found;
}

namespace {
const char kTracing[] = "/sys/kernel/tracing";
}  // namespace

bool StartTracing(std::string& why)
{
    // The trace file shows whether tracefs is mounted. The result of mkdir is ignored because the
    // folder often exists already; the mount decides.
    if (!Exists(std::string(kTracing) + "/trace")) {
        ::mkdir(kTracing, 0755);
        if (::mount("tracefs", kTracing, "tracefs", 0, nullptr) != 0) {
            why = std::string("mount tracefs: ") + std::strerror(errno);
            return false;
        }
    }
    const std::string event = std::string(kTracing) + "/events/scsi/scsi_dispatch_cmd_start/enable";
    if (!Exists(event)) {
        why = "the kernel has no scsi:scsi_dispatch_cmd_start event";
        return false;
    }
    // Both switches are needed: the event has to be enabled, and the ring buffer records nothing
    // while tracing_on is 0. Neither is turned off again here.
    if (!WriteText(event, "1") || !WriteText(std::string(kTracing) + "/tracing_on", "1")) {
        why = "cannot enable the event";
        return false;
    }
    return true;
}

std::string TraceText()
{
    // ReadText gives the first line only.
    std::ifstream in(std::string(kTracing) + "/trace");
    std::ostringstream text;
    // Reading this file does not consume the events, so repeated calls see them again until
    // ClearTrace.
    text << in.rdbuf();
    return text.str();
}

void ClearTrace()
{
    // Opening the trace file with truncation is what empties the kernel's buffer; no text needs to
    // be written.
    std::ofstream(std::string(kTracing) + "/trace", std::ios::trunc) << "";
}

std::vector<TracedCommand> TracedCommands()
{
    std::vector<TracedCommand> commands;
    std::istringstream lines(TraceText());
    std::string line;
    while (std::getline(lines, line)) {
        // The trace also carries header lines and may hold other events.
        if (line.find("scsi_dispatch_cmd_start") == std::string::npos)
            continue;
        const std::size_t raw = line.find("raw=");
        const std::size_t host = line.find("host_no=");
        if (raw == std::string::npos || host == std::string::npos)
            continue;
        // Searching from "raw=" passes over any earlier parenthesis. From "host_no=2 ... raw=12 00
        // 00 00 60 00)" come host 2 and the CDB "12 00 00 00 60 00"; the offsets 8 and 4 are the
        // lengths of the two keys.
        const std::size_t end = line.find(')', raw);
        TracedCommand command;
        command.host = static_cast<unsigned>(std::strtoul(line.c_str() + host + 8, nullptr, 10));
        command.cdb = line.substr(raw + 4, end == std::string::npos ? std::string::npos : end - raw - 4);
        commands.push_back(command);
    }
    return commands;
}

// Gives the same form as TracedCommand's cdb, so the two can be compared: bytes 0x3b and 0x05
// become "3b 05".
std::string Hex(const uint8_t* p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", p[i]);
        s += b;
    }
    return s;
}

namespace {

// The data of a finished transfer, cut by the residual the driver reported.
ScsiResult Transferred(std::vector<uint8_t>& buf, size_t inLen, int resid)
{
    ScsiResult r;
    // A residual above inLen would make the size below wrap around to a huge one. With 96 bytes
    // asked for and a residual of 60, 36 remain.
    if (resid < 0 || static_cast<size_t>(resid) > inLen) {
        r.error = "bad residual " + std::to_string(resid);
        return r;
    }
    buf.resize(inLen - resid);
    r.data = buf;
    r.ok = true;
    return r;
}

}  // namespace

ScsiResult SgIoV3(const std::string& dev, const std::vector<uint8_t>& cdb, size_t inLen)
{
    ScsiResult r;
    Fd fd(dev);
    if (!fd.ok()) {
        r.error = "open " + dev + ": " + fd.error();
        return r;
    }
    // The header takes a non-const command pointer, hence the copy. Both buffers must outlive the
    // ioctl.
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
    // A successful ioctl means only that the request was carried out; the command's own outcome is
    // in these three fields.
    if (h.status || h.host_status || h.driver_status) {
        char s[96];
        // In fixed-format sense data the key is the low four bits of byte 2, read only if the
        // driver wrote at least three bytes.
        std::snprintf(s, sizeof s, "status 0x%x host 0x%x driver 0x%x sense key 0x%x", h.status, h.host_status,
                      h.driver_status, h.sb_len_wr > 2 ? (sense[2] & 0xf) : 0);
        r.error = s;
        r.sense.assign(sense, sense + std::min<size_t>(h.sb_len_wr, sizeof sense));
        return r;
    }
    return Transferred(buf, inLen, h.resid);
}

// The same exchange as SgIoV3 through the v4 header, which holds addresses as 64-bit integers. A
// non-zero din_xfer_len is what asks for input data. Sense bytes are not passed on, so the
// result's sense stays empty on failure.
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
    // SG_IO is the same request number for both header versions; this mark identifies v4, as 'S'
    // does v3.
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
    return Transferred(buf, inLen, h.din_resid);
}

// The allocation length sits in byte 4, so one request asks for at most 255 bytes.
std::vector<uint8_t> InquiryCdb(uint8_t len) { return {0x12, 0, 0, 0, len, 0}; }
// The 1 in byte 1 is the EVPD bit, which makes byte 2 a page code.
std::vector<uint8_t> VpdCdb(uint8_t page, uint8_t len) { return {0x12, 1, page, 0, len, 0}; }

Inquiry DecodeInquiry(const ScsiResult& r)
{
    Inquiry q;
    q.error = r.error;
    if (!r.ok)
        return q;
    // The last field read ends at byte 32 + 4 = 36, so a shorter reply is refused before any byte
    // is used.
    if (r.data.size() < 36) {
        q.error = "short INQUIRY reply (" + std::to_string(r.data.size()) + " bytes)";
        return q;
    }
    // The upper three bits are the peripheral qualifier: 0x7f gives type 0x1f.
    q.deviceType = r.data[0] & 0x1f;
    q.vendor = Field(&r.data[8], 8);
    q.product = Field(&r.data[16], 16);
    q.revision = Field(&r.data[32], 4);
    q.ok = true;
    return q;
}

namespace {

// The ioctl has three outcomes: negative for a failed call, positive for an NVMe status from the
// controller, and 0 for success. The result's status stays -1 if the open or the ioctl fails.
NvmeResult NvmeAdmin(const std::string& dev, nvme_admin_cmd& c)
{
    NvmeResult r;
    Fd fd(dev);
    if (!fd.ok()) {
        r.error = "open " + dev + ": " + fd.error();
        return r;
    }
    c.timeout_ms = kTimeoutMs;
    int rc = ioctl(fd.get(), NVME_IOCTL_ADMIN_CMD, &c);
    if (rc < 0) {
        r.error = std::string("NVME_IOCTL_ADMIN_CMD: ") + std::strerror(errno);
        return r;
    }
    r.status = rc;
    if (rc > 0) {
        char s[40];
        std::snprintf(s, sizeof s, "NVMe status 0x%x", static_cast<unsigned>(rc));
        r.error = s;
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace

NvmeResult NvmeIdentify(const std::string& dev, uint32_t nsid, uint32_t cns)
{
    // Identify returns a 4096-byte structure. The command holds just the raw address, so the
    // buffer must live until NvmeAdmin returns.
    std::vector<uint8_t> buf(4096);
    nvme_admin_cmd c{};
    c.opcode = 0x06;  // Identify
    c.nsid = nsid;
    c.addr = reinterpret_cast<uintptr_t>(buf.data());
    c.data_len = static_cast<uint32_t>(buf.size());
    c.cdw10 = cns;
    NvmeResult r = NvmeAdmin(dev, c);
    // Data stays empty on failure, so zeros from the fresh buffer cannot pass for a reply.
    if (r.ok)
        r.data = buf;
    return r;
}

NvmeResult NvmeAdminNoData(const std::string& dev, uint8_t opcode, uint32_t nsid, uint32_t cdw10, uint32_t cdw11)
{
    nvme_admin_cmd c{};
    c.opcode = opcode;
    c.nsid = nsid;
    c.cdw10 = cdw10;
    c.cdw11 = cdw11;
    return NvmeAdmin(dev, c);
}

// Reads n bytes as a little-endian number: 34 12 gives 0x1234. Bytes past the end count as zero. n
// must not exceed 8, as a shift by 64 or more is undefined.
uint64_t Le(const std::vector<uint8_t>& d, size_t off, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n && off + i < d.size(); i++)
        v |= static_cast<uint64_t>(d[off + i]) << (8 * i);
    return v;
}

Geometry BlockGeometry(const std::string& dev)
{
    Geometry g;
    // Opened read-only rather than through Fd: the geometry query needs no write access, and
    // closing a block node after a write open would set off a udev change event.
    int fd = open(dev.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        g.error = "open " + dev + ": " + std::strerror(errno);
        return g;
    }
    hd_geometry geo{};
    if (ioctl(fd, HDIO_GETGEO, &geo) < 0) {
        // The text is built before close, which could change errno.
        g.error = std::string("HDIO_GETGEO: ") + std::strerror(errno);
    } else {
        g.ok = true;
        g.heads = geo.heads;
        g.sectors = geo.sectors;
        g.cylinders = geo.cylinders;
    }
    close(fd);
    return g;
}

// 4 << 1 puts protocol 4, PIO data-in, into bits 1 to 4 of byte 1. Byte 6 is the block count and
// byte 14 the ATA command, 0xec.
ScsiResult AtaIdentify(const std::string& dev)
{
    // ATA PASS-THROUGH(16): IDENTIFY DEVICE, PIO data-in, one 512-byte block.
    return SgIoV3(dev, {0x85, 4 << 1, 0x0e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xec, 0}, 512);
}

std::string AtaString(const std::vector<uint8_t>& id, size_t word, size_t words)
{
    // Two characters per word, high byte first.
    std::vector<uint8_t> s;
    // Stops at the last whole word present, so the empty data of a failed AtaIdentify gives an
    // empty string. Word 10 is bytes 20 and 21; stored as "BA", it reads "AB".
    for (size_t w = word; w < word + words && 2 * w + 1 < id.size(); w++) {
        s.push_back(id[2 * w + 1]);
        s.push_back(id[2 * w]);
    }
    return s.empty() ? "" : Field(s.data(), s.size());
}

}  // namespace Probe
