#include "busynodes.h"

#include "platform.h"
#include "sysfsattribute.h"
#include "sysmodlog.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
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

// A reset announced to last longer than the usual wait.
struct Expected
{
    unsigned long long until = 0;
    std::string words;
    bool said = false;
};

std::mutex s_lock;
std::map<std::string, Entry> s_nodes;
std::map<std::string, std::uint64_t> s_resetsMet;
std::map<std::string, Expected> s_expected;
std::uint64_t s_sequence = 0;
// The platform installation the entries are of: what was noted of the
// machine before another installation is not of the machine now.
std::uint64_t s_installation = 0;
WaitListener s_listener = nullptr;

// Under s_lock: what was noted is emptied when another platform was
// installed.
void Current()
{
    const std::uint64_t installation = PlatformInstallations();
    if (installation != s_installation) {
        s_nodes.clear();
        s_resetsMet.clear();
        s_expected.clear();
        s_installation = installation;
    }
}

// The entries, under s_lock.
std::map<std::string, Entry>& Nodes()
{
    Current();
    return s_nodes;
}

const char kHeldWord[] = "NODE_HELD";
const char kResettingWord[] = "RESETTING";
const char kAdapterBusyWord[] = "ADAPTER_BUSY";
const char kDeadWord[] = "CONTROLLER_DEAD";

// The kernel's controller states (enum nvme_ctrl_state, as sysfs names
// them, 6.1 and 6.12) in which it will not make the controller live again:
// a reset that failed leaves it dead; a controller being removed is
// deleting. Every other state refused for is a reset in progress (new,
// resetting, connecting).
const char* const kGivenUpStates[] = {"dead", "deleting", "deleting (no IO)"};

bool GivenUp(const std::string& word)
{
    for (const char* given : kGivenUpStates)
        if (word == given)
            return true;
    return false;
}

} // namespace

bool RefusedWhileResetting(const std::string& path)
{
    // /dev/nvmeN; a namespace's block node (/dev/nvmeNnM) opens whatever
    // the controller's state.
    const std::string prefix = "/dev/nvme";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

namespace {

// Whether `name` is "nvme" followed by digits only (a controller's name).
bool IsControllerName(const std::string& name)
{
    return name.size() > 4 && name.size() <= 14 && name.compare(0, 4, "nvme") == 0 &&
           name.find_first_not_of("0123456789", 4) == std::string::npos;
}

// Whether `path` is a namespace's block node, /dev/nvmeSnN.
bool IsNamespaceNode(const std::string& path)
{
    const std::string prefix = "/dev/nvme";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string::size_type n = path.find_first_not_of("0123456789", prefix.size());
    return n != std::string::npos && n > prefix.size() && path[n] == 'n' && n + 1 < path.size() &&
           path.find_first_not_of("0123456789", n + 1) == std::string::npos;
}

// The number of a controller's name ("nvme12": 12).
unsigned long ControllerNumber(const std::string& name)
{
    return std::strtoul(name.c_str() + 4, nullptr, 10);
}

// The node a refusal of `path` for a reset is waited for, counted and
// announced under: its controller's.
std::string Key(const std::string& path)
{
    const std::string owner = ResetNodeOf(path);
    return owner.empty() ? path : owner;
}

} // namespace

std::string ResetNodeOf(const std::string& path)
{
    if (RefusedWhileResetting(path))
        return path;
    if (!IsNamespaceNode(path))
        return std::string();
    // The namespace's device in sysfs: its controller's folder (nvmeN), or
    // with native multipath its subsystem's (nvme-subsysS), which links
    // each of the subsystem's controllers by name.
    Platform& platform = GetPlatform();
    std::string device;
    if (!platform.RealPath("/sys/class/block/" + path.substr(5) + "/device", device))
        return std::string();
    const std::string::size_type slash = device.rfind('/');
    const std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
    if (IsControllerName(name))
        return "/dev/" + name;
    if (name.compare(0, 11, "nvme-subsys") != 0)
        return std::string();
    const std::string controller = SubsystemController(device);
    const std::string::size_type last = controller.rfind('/');
    const std::string controllerName = last == std::string::npos ? controller : controller.substr(last + 1);
    return IsControllerName(controllerName) ? "/dev/" + controllerName : std::string();
}

bool ControllerGoing(const std::string& folder)
{
    std::string word;
    return ReadAttribute(folder + "/state", word) != ATTRIBUTE_PRESENT || GivenUp(word);
}

std::string SubsystemController(const std::string& subsystemFolder)
{
    Platform& platform = GetPlatform();
    DIR* folder = platform.OpenDir(subsystemFolder.c_str());
    if (folder == nullptr)
        return std::string();
    std::vector<std::string> names;
    while (const struct dirent* entry = platform.ReadDir(folder))
        if (IsControllerName(entry->d_name))
            names.push_back(entry->d_name);
    platform.CloseDir(folder);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return ControllerNumber(a) < ControllerNumber(b);
    });
    // A link whose controller's device is gone leads nowhere (the kernel
    // drops it only when the last reference to the controller goes).
    std::string first;
    for (const std::string& name : names) {
        std::string controller;
        if (!platform.RealPath(subsystemFolder + "/" + name, controller) || controller.empty())
            continue;
        if (!ControllerGoing(controller))
            return controller;
        if (first.empty())
            first = controller;
    }
    return first;
}

bool WaitForReset(const std::string& refused)
{
    const std::string path = ResetNodeOf(refused);
    if (path.empty() || NotLiveState(path) == NODE_DEAD)
        return false;
    const unsigned long long now = GetPlatform().MonotonicMilliseconds();
    std::string words;
    WaitListener listener = nullptr;
    bool wait = false;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        Entry& entry = Nodes()[path];
        if (!entry.resetting || now < entry.since) {
            if (!entry.resetting)
                ++s_resetsMet[path];
            entry.resetting = true;
            entry.since = now;
        }
        wait = now - entry.since < kResetWaitMilliseconds;
        const auto expected = s_expected.find(path);
        if (expected != s_expected.end()) {
            if (now < expected->second.until) {
                wait = true;
                if (!expected->second.said) {
                    expected->second.said = true;
                    words = expected->second.words;
                    listener = s_listener;
                }
            } else {
                s_expected.erase(expected);
            }
        }
    }
    if (!words.empty()) {
        Log::Line(Log::LEVEL_NODE_OPEN, "%s", words.c_str());
        if (listener != nullptr)
            listener(words);
    }
    return wait;
}

void ExpectReset(const std::string& path, unsigned long long milliseconds, const std::string& words)
{
    const unsigned long long now = GetPlatform().MonotonicMilliseconds();
    const std::string key = Key(path);
    std::lock_guard<std::mutex> hold(s_lock);
    Current();
    Expected& expected = s_expected[key];
    expected.until = now + milliseconds;
    expected.words = words;
    expected.said = false;
}

void SetWaitListener(WaitListener listener)
{
    std::lock_guard<std::mutex> hold(s_lock);
    s_listener = listener;
}

std::uint64_t ResetsMet(const std::string& path)
{
    const std::string key = Key(path);
    std::lock_guard<std::mutex> hold(s_lock);
    Current();
    const auto found = s_resetsMet.find(key);
    return found == s_resetsMet.end() ? 0 : found->second;
}

unsigned long long AdminTimeoutMilliseconds()
{
    std::string text;
    unsigned long long seconds = 0;
    if (ReadAttribute("/sys/module/nvme_core/parameters/admin_timeout", text) != ATTRIBUTE_PRESENT ||
        !IsDecimal(text, &seconds) || seconds == 0 || seconds > 3600)
        seconds = 60;
    return seconds * 1000;
}

NodeState NotLiveState(const std::string& refused)
{
    const std::string path = ResetNodeOf(refused);
    std::string word;
    if (path.empty() ||
        ReadAttribute("/sys/class/nvme/" + path.substr(5) + "/state", word) != ATTRIBUTE_PRESENT)
        return NODE_RESETTING;
    return GivenUp(word) ? NODE_DEAD : NODE_RESETTING;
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

void Answered(const std::string& path)
{
    {
        // Nothing noted (the usual case): nothing to settle, and no sysfs
        // read to find the controller.
        std::lock_guard<std::mutex> hold(s_lock);
        bool noted = false;
        for (const auto& node : Nodes())
            noted = noted || node.second.resetting || node.first == path;
        if (!noted)
            return;
    }
    const std::string key = Key(path);
    std::lock_guard<std::mutex> hold(s_lock);
    Nodes().erase(path);
    Nodes().erase(key);
}

std::vector<Busy> Now()
{
    std::vector<Busy> busy;
    std::lock_guard<std::mutex> hold(s_lock);
    for (const auto& node : Nodes())
        if (node.second.state == NODE_HELD || node.second.state == NODE_RESETTING ||
            node.second.state == NODE_ADAPTER_BUSY || node.second.state == NODE_DEAD)
            busy.push_back(Busy{node.first, node.second.state, node.second.noted});
    return busy;
}

NodeState StateOf(const std::string& path)
{
    {
        std::lock_guard<std::mutex> hold(s_lock);
        const std::map<std::string, Entry>& nodes = Nodes();
        const auto found = nodes.find(path);
        if (found != nodes.end() && found->second.state != NODE_OPENED)
            return found->second.state;
        // Nothing else noted busy (the usual case): no sysfs read.
        bool busy = false;
        for (const auto& node : nodes)
            busy = busy || node.second.state != NODE_OPENED;
        if (!busy || !IsNamespaceNode(path))
            return NODE_OPENED;
    }
    // A namespace's block node opens during its controller's reset, and the
    // drive behind it is read through the controller's node: the
    // controller's reset (or death) is the namespace's.
    const std::string controller = ResetNodeOf(path);
    if (controller.empty() || controller == path)
        return NODE_OPENED;
    std::lock_guard<std::mutex> hold(s_lock);
    const std::map<std::string, Entry>& nodes = Nodes();
    const auto found = nodes.find(controller);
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
           : state == NODE_DEAD         ? kDeadWord
                                        : "";
}

const char* StateWords(NodeState state)
{
    return state == NODE_HELD           ? "is held by another program"
           : state == NODE_RESETTING    ? "is resetting"
           : state == NODE_ADAPTER_BUSY ? "is busy with another program's request through every retry"
           : state == NODE_DEAD         ? "is dead: the kernel gave up on its controller"
                                        : "";
}

NodeState StateOfStatusWord(const std::string& word)
{
    return word == kHeldWord           ? NODE_HELD
           : word == kResettingWord    ? NODE_RESETTING
           : word == kAdapterBusyWord  ? NODE_ADAPTER_BUSY
           : word == kDeadWord         ? NODE_DEAD
                                       : NODE_OPENED;
}

} // namespace BusyNodes
} // namespace SysMod
} // namespace Core
