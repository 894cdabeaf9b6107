// Command time-outs on a real kernel: a command sent without a time-out of
// its own (0 s) reaches a SCSI generic node with the transport's default,
// not one millisecond, so a device that takes longer than that to answer is
// not aborted (and reset) by the kernel's error handling.
#include "kernelcheck.h"
#include "scsidebugdisks.h"

#include "standardscsicommands.h"
#include "transportmixins.h"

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

} // namespace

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
