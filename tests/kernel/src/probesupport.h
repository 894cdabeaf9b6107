// Helpers shared by the check groups of kernel_probe: reading the machine's
// make-up (environment, sysfs), running the reference tools, and talking to
// the devices through the kernel's uapi directly, as the reference the
// library's own results are held against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Probe {

const unsigned kTimeoutMs = 10000;

std::string Env(const char* name);
std::vector<std::string> Split(const std::string& s, char sep);

// Printable text of a fixed-width, space-padded ASCII field.
std::string Field(const uint8_t* p, size_t n);

// First line of a file, without trailing blanks and line end.
std::string ReadText(const std::string& path);
// Writes text to a file (sysfs attribute); false with errno on failure.
bool WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);

// Entries of a folder whose name starts with prefix, sorted.
std::vector<std::string> List(const std::string& dir, const std::string& prefix);

// Output (stdout and stderr) of a shell command, for the reference tools.
std::string Run(const std::string& cmd);

// The value of the first line of a tool's output that starts (after blanks)
// with label followed by a blank or ':', e.g. "sn        : X" or
// " Vendor identification: X"; empty when there is none.
std::string ToolValue(const std::string& text, const std::string& label);

// The number a tool printed: "0x..." in hex, else its leading digits with
// thousands commas ("1,234", "100%", "33 C (306 Kelvin)" read as 1234, 100
// and 33); `none` when there are no digits.
unsigned long long ToolNumber(const std::string& text, unsigned long long none = ~0ULL);

// Canonical absolute path; empty when it cannot be resolved.
std::string Canonical(const std::string& path);

// "H:C:T:L" of a SCSI generic node (name such as "sg1"), from sysfs.
std::string ScsiAddress(const std::string& sg);

// The disk of the SCSI host whose driver's proc_name is `procName`: the
// host's number, the disk's sg node name ("sg5"), its "H:C:T:L" and its
// block node name ("sdf"); all empty when there is no such host, the disk
// fields when it has no disk.
struct HostDisk
{
    std::string host, sg, address, block;
};
HostDisk DiskOfHost(const std::string& procName);

// Hex text of bytes, for failure details.
std::string Hex(const uint8_t* p, size_t n);

// ------------------------------------------------------ dispatched commands

// Tracing of the kernel's scsi:scsi_dispatch_cmd_start event on (tracefs
// mounted when it is not); false, with why, when the kernel has none.
bool StartTracing(std::string& why);
// The whole trace, and its clearing.
std::string TraceText();
void ClearTrace();
// A command the kernel dispatched since the last ClearTrace: its host
// number and its CDB as "3b 05 00 ..." text.
struct TracedCommand
{
    unsigned host = 0;
    std::string cdb;
};
std::vector<TracedCommand> TracedCommands();

// ---------------------------------------------------------------- raw SCSI

struct ScsiResult
{
    bool ok = false;
    std::string error;
    std::vector<uint8_t> data;  // the bytes actually received
    std::vector<uint8_t> sense; // the sense returned with a failed command (SgIoV3)
};

ScsiResult SgIoV3(const std::string& dev, const std::vector<uint8_t>& cdb, size_t inLen);
ScsiResult BsgV4(const std::string& dev, const std::vector<uint8_t>& cdb, size_t inLen);

std::vector<uint8_t> InquiryCdb(uint8_t len);
std::vector<uint8_t> VpdCdb(uint8_t page, uint8_t len);

struct Inquiry
{
    bool ok = false;
    std::string error;
    int deviceType = -1;
    std::string vendor, product, revision;
};

Inquiry DecodeInquiry(const ScsiResult& r);

// ---------------------------------------------------------------- raw NVMe

struct NvmeResult
{
    bool ok = false;
    std::string error;
    int status = -1;  // the ioctl's non-negative result (NVMe status), -1 when the ioctl failed
    std::vector<uint8_t> data;
};

NvmeResult NvmeIdentify(const std::string& dev, uint32_t nsid, uint32_t cns);
// An admin command without data; only opcode, nsid and cdw10/cdw11 set.
NvmeResult NvmeAdminNoData(const std::string& dev, uint8_t opcode, uint32_t nsid, uint32_t cdw10, uint32_t cdw11);

uint64_t Le(const std::vector<uint8_t>& d, size_t off, size_t n);

// ---------------------------------------------------------------- raw block

// HDIO_GETGEO of a block device node.
struct Geometry
{
    bool ok = false;
    std::string error;
    unsigned heads = 0, sectors = 0, cylinders = 0;
};
Geometry BlockGeometry(const std::string& dev);

// ---------------------------------------------------------------- raw ATA

// ATA PASS-THROUGH(16) IDENTIFY DEVICE over SG_IO v3: the 512 data bytes.
ScsiResult AtaIdentify(const std::string& dev);
// Serial (words 10-19) or model (words 27-46) of IDENTIFY DEVICE data.
std::string AtaString(const std::vector<uint8_t>& id, size_t word, size_t words);

}  // namespace Probe
