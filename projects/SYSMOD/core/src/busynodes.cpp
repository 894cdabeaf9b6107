#include "busynodes.h"

#include "platform.h"

#include <map>
#include <mutex>

namespace Core {
namespace SysMod {
namespace BusyNodes {

namespace {

struct Entry
{
    NodeState state = NODE_OPENED;   // held or resetting once refused
    std::uint64_t noted = 0;
    bool resetting = false;          // refused for a reset since `since`
    unsigned long long since = 0;
};

std::mutex s_lock;
std::map<std::string, Entry> s_nodes;
std::uint64_t s_sequence = 0;
// The platform installation the entries are of: what was noted of the
// machine before another installation is not of the machine now.
std::uint64_t s_installation = 0;

// The entries, under s_lock, emptied when another platform was installed.
std::map<std::string, Entry>& Nodes()
{
    const std::uint64_t installation = PlatformInstallations();
    if (installation != s_installation) {
        s_nodes.clear();
        s_installation = installation;
    }
    return s_nodes;
}

const char kHeldWord[] = "NODE_HELD";
const char kResettingWord[] = "RESETTING";
const char kAdapterBusyWord[] = "ADAPTER_BUSY";

} // namespace

bool RefusedWhileResetting(const std::string& path)
{
    // /dev/nvmeN; a namespace's block node (/dev/nvmeNnM) opens whatever
    // the controller's state.
    const std::string prefix = "/dev/nvme";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

bool WaitForReset(const std::string& path)
{
    if (!RefusedWhileResetting(path))
        return false;
    const unsigned long long now = GetPlatform().MonotonicMilliseconds();
    std::lock_guard<std::mutex> hold(s_lock);
    Entry& entry = Nodes()[path];
    if (!entry.resetting || now < entry.since) {
        entry.resetting = true;
        entry.since = now;
    }
    return now - entry.since < kResetWaitMilliseconds;
}

void Refused(const std::string& path, NodeState state)
{
    std::lock_guard<std::mutex> hold(s_lock);
    Entry& entry = Nodes()[path];
    entry.state = state;
    entry.noted = ++s_sequence;
}

void Settled(const std::string& path)
{
    std::lock_guard<std::mutex> hold(s_lock);
    Nodes().erase(path);
}

std::vector<Busy> Now()
{
    std::vector<Busy> busy;
    std::lock_guard<std::mutex> hold(s_lock);
    for (const auto& node : Nodes())
        if (node.second.state == NODE_HELD || node.second.state == NODE_RESETTING ||
            node.second.state == NODE_ADAPTER_BUSY)
            busy.push_back(Busy{node.first, node.second.state, node.second.noted});
    return busy;
}

NodeState StateOf(const std::string& path)
{
    std::lock_guard<std::mutex> hold(s_lock);
    const std::map<std::string, Entry>& nodes = Nodes();
    const auto found = nodes.find(path);
    return found == nodes.end() ? NODE_OPENED : found->second.state;
}

std::uint64_t Sequence()
{
    std::lock_guard<std::mutex> hold(s_lock);
    return s_sequence;
}

const char* StatusWord(NodeState state)
{
    return state == NODE_HELD           ? kHeldWord
           : state == NODE_RESETTING    ? kResettingWord
           : state == NODE_ADAPTER_BUSY ? kAdapterBusyWord
                                        : "";
}

NodeState StateOfStatusWord(const std::string& word)
{
    return word == kHeldWord           ? NODE_HELD
           : word == kResettingWord    ? NODE_RESETTING
           : word == kAdapterBusyWord  ? NODE_ADAPTER_BUSY
                                       : NODE_OPENED;
}

} // namespace BusyNodes
} // namespace SysMod
} // namespace Core
