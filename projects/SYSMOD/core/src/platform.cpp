#include "platform.h"
#include "linuxplatform.h"

#include <atomic>

namespace Core {
namespace SysMod {

namespace {
std::atomic<Platform*> g_installed{nullptr};
}

Platform::~Platform() = default;

Platform& GetLinuxPlatform()
{
    static LinuxPlatform linuxPlatform;
    return linuxPlatform;
}

Platform& GetPlatform()
{
    Platform* installed = g_installed.load();
    return installed ? *installed : GetLinuxPlatform();
}

Platform* SetPlatform(Platform* platform)
{
    Platform* before = g_installed.exchange(platform);
    return before ? before : &GetLinuxPlatform();
}

} // namespace SysMod
} // namespace Core
