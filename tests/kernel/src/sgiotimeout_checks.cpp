// Command time-outs on a real kernel: a command sent without a time-out of
// its own (0 s) reaches a SCSI generic node with the transport's default,
// not one millisecond, so a device that takes longer than that to answer is
// not aborted (and reset) by the kernel's error handling; and a whole
// `vorn discover` on disks that answer after more than a second leaves the
// kernel's count of timed-out commands (iotmo_cnt) as it was.
#include "kernelcheck.h"
#include "probesupport.h"
#include "scsidebugdisks.h"

#include "standardscsicommands.h"
#include "transportmixins.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

using namespace Probe;

namespace {

const char kDelay[] = "/sys/bus/pseudo/drivers/scsi_debug/delay";

std::string ReadDelay()
{
    std::ifstream in(kDelay);
    std::string value;
    std::getline(in, value);
    return value;
}

bool WriteDelay(const std::string& jiffies)
{
    std::ofstream out(kDelay);
    out << jiffies << "\n";
    out.flush();
    return static_cast<bool>(out);
}

// Commands the kernel's error handling timed out, over every SCSI device
// (iotmo_cnt, in hexadecimal).
unsigned long long TimedOutCommands()
{
    unsigned long long total = 0;
    DIR* devices = ::opendir("/sys/bus/scsi/devices");
    if (devices == nullptr)
        return 0;
    while (struct dirent* entry = ::readdir(devices)) {
        std::ifstream in(std::string("/sys/bus/scsi/devices/") + entry->d_name + "/iotmo_cnt");
        std::string value;
        if (std::getline(in, value))
            total += std::strtoull(value.c_str(), nullptr, 16);
    }
    ::closedir(devices);
    return total;
}

// How long one TEST UNIT READY takes, in milliseconds.
long long TimedTestUnitReady(SCSIDevice& device)
{
    const auto start = std::chrono::steady_clock::now();
    TestUnitReady command;
    command(device);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

const char kVorn[] = "/vorn/bin/vorn";

} // namespace

// The commands of a whole discovery: with the scsi_debug disks answering
// after at least 1.2 s (beyond the 1001 ms an earlier release gave a
// command without a time-out of its own, below the 7 s floor), none is
// timed out. The delay is set for 1.3 s: the 50-jiffy measure includes the
// command's own overhead, so the jiffies it gives run a little short.
// Which commands reached the slowed disks is read from the kernel's trace,
// not guessed from how long the discovery took (under an emulator a
// discovery takes about a second by itself): the time is judged only when
// a command that scsi_debug delays went out. Discovery lists no drive
// below scsi_debug's pseudo adapter and so sends it none; that is noted,
// and the floor itself is shown by sgio_timeout_floor.
KERNEL_CHECK_GROUP(sgio_timeout_discover)
{
    std::vector<std::string> nodes = DebugDiskNodes();
    KREQUIRE("a scsi_debug logical unit", !nodes.empty());
    KREQUIRE("vorn is in the machine", Exists(kVorn));
    const std::string before = ReadDelay();
    KREQUIRE("scsi_debug delay readable", !before.empty());
    ConcreteSCSIDevice device(DirectScsiHandle(nodes.front()));
    // The delay counts jiffies: measure one at 50 jiffies first.
    KREQUIRE("scsi_debug delay set", WriteDelay("50"));
    const long long fifty = TimedTestUnitReady(device);
    const long long jiffies = fifty > 0 ? (1300 * 50 + fifty - 1) / fifty + 1 : 0;
    const bool measured = jiffies > 0 && jiffies * fifty / 50 < 6000;
    const bool slowed = measured && WriteDelay(std::to_string(jiffies));
    std::string why;
    const bool tracing = StartTracing(why);
    ClearTrace();
    const unsigned long long timedOut = TimedOutCommands();
    const auto start = std::chrono::steady_clock::now();
    if (slowed)
        Run(std::string(kVorn) + " discover >/dev/null 2>&1");
    const long long took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const unsigned long long after = TimedOutCommands();
    const unsigned host = static_cast<unsigned>(std::strtoul(ScsiAddress(nodes.front().substr(5)).c_str(), nullptr, 10));
    std::string sent;
    bool delayedSent = false;
    for (const TracedCommand& command : TracedCommands()) {
        if (command.host != host)
            continue;
        sent += "[" + command.cdb + "]";
        // scsi_debug answers INQUIRY, REPORT LUNS and REQUEST SENSE at once.
        const std::string opcode = command.cdb.substr(0, 2);
        delayedSent = delayedSent || (opcode != "12" && opcode != "a0" && opcode != "03");
    }
    const bool restored = WriteDelay(before);
    ClearAllUnitAttentions();
    KCHECK("a jiffy measured", measured, std::to_string(fifty) + " ms for 50");
    KCHECK("scsi_debug slowed to 1.3 s a command", slowed);
    KernelCheck::Get().Note("vorn discover with disks answering after " + std::to_string(jiffies) + " jiffies took " +
                            std::to_string(took) + " ms");
    KCHECK("the kernel traces the commands it dispatches", tracing, why);
    if (delayedSent) {
        KCHECK("vorn discover waited for the slow disks", took >= 1200, std::to_string(took) + " ms, sent " + sent);
    } else {
        KernelCheck::Get().Note("vorn discover sent the scsi_debug host " + std::to_string(host) +
                                " no command it delays: " + (sent.empty() ? "none" : sent));
    }
    KCHECK("vorn discover: no command timed out", after == timedOut,
           "iotmo_cnt " + std::to_string(timedOut) + " -> " + std::to_string(after));
    KCHECK("scsi_debug delay restored", restored);
}

KERNEL_CHECK_GROUP(sgio_timeout_floor)
{
    std::vector<std::string> nodes = DebugDiskNodes();
    KREQUIRE("a scsi_debug logical unit", !nodes.empty());
    const std::string before = ReadDelay();
    KREQUIRE("scsi_debug delay readable", !before.empty());
    // scsi_debug answers after 25 jiffies (25 ms or more): far beyond one
    // millisecond, far below the 7 s floor.
    KREQUIRE("scsi_debug delay set", WriteDelay("25"));
    ConcreteSCSIDevice device(DirectScsiHandle(nodes.front()));
    TestUnitReady untimed;
    const bool ready = untimed(device);
    KCHECK("a command without a time-out of its own completes on a slow device", ready);
    KCHECK("it was sent without a time-out of its own", untimed.Request()->timeout == 0u);
    KCHECK("scsi_debug delay restored", WriteDelay(before));
    ClearAllUnitAttentions();
}
