/*
 * Keeps the process-wide Platform in an atomic pointer, where null stands for the built-in
 * LinuxPlatform; an installed object is only borrowed and must outlive its use.
 */
#include "platform.h"
#include "linuxplatform.h"

#include <atomic>

namespace Core {
namespace SysMod {

namespace {
std::atomic<Platform*> g_installed{nullptr};
std::atomic<std::uint64_t> g_installations{0};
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
    g_installations.fetch_add(1);
    // Never null, so the caller can hand the result back to SetPlatform to restore it.
    return before ? before : &GetLinuxPlatform();
}

std::uint64_t PlatformInstallations()
{
    return g_installations.load();
}

} // namespace SysMod
} // namespace Core
