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
#include "probesupport.h"
#include "scsidebugsetup.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace Probe;

namespace {

const uint64_t kNvmeImageBytes = 32ull << 20;     // boot.sh: truncate -s 32M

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

    const ScsiDebugSetup setup = ReadScsiDebugSetup();   // VORN_SCSI_DEBUG_PARAMS as the module took them
    KCHECK("scsi_debug settings readable", setup.loaded);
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
                KCHECK_EQ(sg + " capacity in bytes", (lastLba + 1) * block, setup.bytes);
            }
        }
    }
    KCHECK_EQ("scsi_debug logical units", debugLuns, setup.logicalUnits);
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

    ScsiResult id = AtaIdentify("/dev/" + ataSg);
    KREQUIRE("ATA IDENTIFY DEVICE on /dev/" + ataSg, id.ok && id.data.size() == 512, id.error);
    KCHECK_EQ("ATA serial", AtaString(id.data, 10, 10), expected);
}
