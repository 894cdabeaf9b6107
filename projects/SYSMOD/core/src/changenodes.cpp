/*
 * Ties each path to the device it names while recording, then checks later opens against that
 * record while held. Record empties the record, Opened fills it, Hold turns Opened into a check,
 * and Release drops everything, after which each open passes. State, record and counters share one
 * mutex, which is not held while the hook runs.
 */
#include "changenodes.h"

#include "platform.h"
#include "sysmodlog.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <map>
#include <mutex>

namespace Core {
namespace SysMod {
namespace ChangeNodes {

namespace {

enum State { IDLE, RECORDING, HELD };

struct Change
{
    State state = IDLE;
    std::map<std::string, Named> recorded;
    std::string refused;
    unsigned long passed = 0;
    unsigned long opens = 0;
};

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

Change& TheChange()
{
    static Change change;
    return change;
}

void (*g_momentHook)(unsigned long) = nullptr;

}  // namespace

Named WhatNames(const std::string& path)
{
    Named named;
    struct stat status;
    if (GetPlatform().Stat(path.c_str(), &status) != 0 || !(S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)))
        return named;
    named.present = true;
    named.block = S_ISBLK(status.st_mode);
    named.device = status.st_rdev;
    // For example, block device 8:0 gives /sys/dev/block/8:0, whose resolved path becomes the
    // folder.
    const std::string link = std::string(named.block ? "/sys/dev/block/" : "/sys/dev/char/") +
                             std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
    if (!GetPlatform().RealPath(link, named.folder))
        named.folder.clear();
    return named;
}

void Record()
{
    if (g_momentHook != nullptr)
        g_momentHook(RECORDING_BEGINS);
    std::lock_guard<std::mutex> hold(Lock());
    TheChange() = Change();
    TheChange().state = RECORDING;
}

void Hold()
{
    {
        // The recorded map is kept on purpose: it is what Opened compares with. Only the results
        // of an earlier hold are reset.
        std::lock_guard<std::mutex> hold(Lock());
        TheChange().state = HELD;
        TheChange().refused.clear();
        TheChange().passed = 0;
        TheChange().opens = 0;
    }
    // Called after the lock's scope ends: the mutex is not recursive, so a hook that calls back
    // into Opened or Refused would otherwise deadlock.
    if (g_momentHook != nullptr)
        g_momentHook(0);
}

void Release()
{
    std::lock_guard<std::mutex> hold(Lock());
    TheChange() = Change();
}

bool Opened(const std::string& path)
{
    State state;
    unsigned long moment = 0;
    {
        std::lock_guard<std::mutex> hold(Lock());
        state = TheChange().state;
        // Opens are numbered from 1 within a hold; the hook gets 0 from Hold itself.
        if (state == HELD)
            moment = ++TheChange().opens;
    }
    if (state == IDLE)
        return true;
    if (state == HELD && g_momentHook != nullptr)
        g_momentHook(moment);
    const Named now = WhatNames(path);
    std::lock_guard<std::mutex> hold(Lock());
    Change& change = TheChange();
    // The state is read again because the node was examined without the lock, and Hold or Release
    // may have run meanwhile.
    if (change.state == RECORDING) {
        change.recorded[path] = now;
        return true;
    }
    if (change.state != HELD)
        return true;
    const std::map<std::string, Named>::const_iterator seen = change.recorded.find(path);
    // A path not seen while recording has nothing to be compared with, so it passes uncounted,
    // even after a refusal.
    if (seen == change.recorded.end())
        return true;
    // A refusal sticks: once one path has failed, every recorded path is refused until the next
    // Hold, Record or Release, even if it still matches.
    if (seen->second == now && change.refused.empty()) {
        ++change.passed;
        return true;
    }
    if (change.refused.empty()) {
        change.refused = path;
        Log::Line(Log::LEVEL_NODE_OPEN, "Node (%s) names another device than when the devices were discovered",
                  path.c_str());
    }
    return false;
}

std::string Refused()
{
    std::lock_guard<std::mutex> hold(Lock());
    return TheChange().refused;
}

unsigned long PassedBeforeRefusal()
{
    std::lock_guard<std::mutex> hold(Lock());
    return TheChange().passed;
}

void SetMomentHook(void (*hook)(unsigned long moment))
{
    g_momentHook = hook;
}

}  // namespace ChangeNodes
}  // namespace SysMod
}  // namespace Core
