#include "commandgateway.h"

#include "commandcache.h"
#include "sysmodcommand.h"

#include <mutex>

_MODROOT_CACHE_STATE g_modRootCacheState;

using namespace Interface::SysMod;

namespace {

bool CacheOn()
{
    std::lock_guard<std::mutex> hold(CacheLock());
    return g_commandCacheEnabled;
}

// One cached discovery member of a controller's state: the discovery runs
// without the lock and its result is kept only when the state was neither
// emptied nor dropped meanwhile; the caller always gets what was found.
template <typename Member, typename Discover, typename CopyOut>
void CachedDiscovery(std::string const& handle, Member member, Discover discover, CopyOut copyOut)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> hold(CacheLock());
        _CACHE_STATE* state = g_commandCacheEnabled ? FindCacheState(handle) : nullptr;
        if (!state || !state->enabled) {
            generation = ~0ULL;
        } else if (member(*state, nullptr)) {
            copyOut(*state);
            return;
        } else {
            generation = state->generation;
        }
    }
    if (generation == ~0ULL) {
        discover(nullptr);
        return;
    }
    _CACHE_STATE found;
    discover(&found);
    std::lock_guard<std::mutex> hold(CacheLock());
    _CACHE_STATE* state = g_commandCacheEnabled ? FindCacheState(handle) : nullptr;
    if (state && state->enabled && state->generation == generation && !member(*state, nullptr))
        member(*state, &found);
    copyOut(state && member(*state, nullptr) ? *state : found);
}

} // namespace

bool ProcessSCSICommand(std::string const& handle, Command::SCSIRequest& request, bool passThrough, bool noCache)
{
    if (!CacheOn())
        return Command::SendSCSICommand(handle, request);
    return CachedSCSIRequest(handle, request, passThrough, noCache);
}

bool ProcessBMICCommand(std::string const& handle, Command::BMICRequest& request, bool passThrough, bool noCache)
{
    if (!CacheOn())
        return Command::SendBMICCommand(handle, request);
    return CachedBMICRequest(handle, request, passThrough, noCache);
}

bool ProcessATACommand(std::string const& handle, Command::ATARequest& request, bool, bool)
{
    return Command::SendATACommand(handle, request);
}

bool ProcessNVMECommand(std::string const& handle, Command::NVMERequest& request)
{
    return Command::SendNVMECommand(handle, request);
}

bool ProcessCSMICommand(std::string const& handle, Command::CSMIRequest& request)
{
    return Command::SendCSMICommand(handle, request);
}

bool ProcessLogicalIOCommand(std::string const& handle, Command::LogicalIORequest& request)
{
    return Command::SendLogicalIOCommand(handle, request);
}

bool ProcessSMPCommand(std::string const& handle, Command::SMPRequest& request)
{
    return Command::SendSMPCommand(handle, request);
}

bool ProcessRegNewDisk(std::string const& handle)
{
    return Command::SendRegNewDiskMessage(handle);
}

void ProcessStorageAdapterIterator(Common::list<std::string>& arrayControllers,
                                   Common::list<std::string>& csmiAdapters, Common::list<std::string>& nvmeAdapters,
                                   Common::list<std::string>& otherAdapters,
                                   Discovery::StorageAdapterDiscoveryPredicate& predicate)
{
    bool cacheOn = false;
    {
        std::lock_guard<std::mutex> hold(CacheLock());
        cacheOn = g_commandCacheEnabled;
        if (cacheOn && g_modRootCacheState.filled) {
            arrayControllers = g_modRootCacheState.adapters.arrayControllers;
            csmiAdapters = g_modRootCacheState.adapters.csmiAdapters;
            nvmeAdapters = g_modRootCacheState.adapters.nvmeAdapters;
            otherAdapters = g_modRootCacheState.adapters.otherAdapters;
            return;
        }
    }
    if (!cacheOn) {
        Discovery::DiscoverStorageAdapters(arrayControllers, csmiAdapters, nvmeAdapters, otherAdapters, predicate);
        return;
    }

    // Discovered without the lock; the first filling to finish wins, and it
    // gives each array controller it found its cache state.
    AdapterListCache found;
    Discovery::DiscoverStorageAdapters(found.arrayControllers, found.csmiAdapters, found.nvmeAdapters,
                                       found.otherAdapters, predicate);
    bool fillNow = false;
    {
        std::lock_guard<std::mutex> hold(CacheLock());
        if (!g_modRootCacheState.filled) {
            g_modRootCacheState.adapters = found;
            g_modRootCacheState.filled = true;
            fillNow = true;
        }
    }
    if (fillNow)
        for (Common::list<std::string>::iterator it = found.arrayControllers.begin();
             it != found.arrayControllers.end(); ++it)
            InsertCacheState(*it);
    std::lock_guard<std::mutex> hold(CacheLock());
    arrayControllers = g_modRootCacheState.adapters.arrayControllers;
    csmiAdapters = g_modRootCacheState.adapters.csmiAdapters;
    nvmeAdapters = g_modRootCacheState.adapters.nvmeAdapters;
    otherAdapters = g_modRootCacheState.adapters.otherAdapters;
}

void ProcessPhysicalDeviceIterator(std::string const& handle, Discovery::PhysicalDeviceLists& devicesByKind)
{
    CachedDiscovery(
        handle,
        [](_CACHE_STATE& state, _CACHE_STATE* from) {
            if (from) {
                state.physicalDevices = from->physicalDevices;
                state.physicalDevicesFilled = true;
            }
            return state.physicalDevicesFilled;
        },
        [&](_CACHE_STATE* into) {
            Discovery::DiscoverUnmaskedPhysicalDevices(handle, into ? into->physicalDevices : devicesByKind);
        },
        [&](const _CACHE_STATE& state) { devicesByKind = state.physicalDevices; });
}

void ProcessLogicalDeviceIterator(std::string const& handle, Common::list<std::string>& devices,
                                  Discovery::LocalLogicalDevices& driveNumbers)
{
    CachedDiscovery(
        handle,
        [](_CACHE_STATE& state, _CACHE_STATE* from) {
            if (from) {
                state.logicalDevices = from->logicalDevices;
                state.logicalDriveNumbers = from->logicalDriveNumbers;
                state.logicalDevicesFilled = true;
            }
            return state.logicalDevicesFilled;
        },
        [&](_CACHE_STATE* into) {
            if (into)
                Discovery::DiscoverUnmaskedLogicalDevices(handle, into->logicalDevices, into->logicalDriveNumbers);
            else
                Discovery::DiscoverUnmaskedLogicalDevices(handle, devices, driveNumbers);
        },
        [&](const _CACHE_STATE& state) {
            devices = state.logicalDevices;
            driveNumbers = state.logicalDriveNumbers;
        });
}

void ProcessStorageVolumeIterator(std::string const& handle, Common::list<std::string>& volumes)
{
    CachedDiscovery(
        handle,
        [](_CACHE_STATE& state, _CACHE_STATE* from) {
            if (from) {
                state.storageVolumes = from->storageVolumes;
                state.storageVolumesFilled = true;
            }
            return state.storageVolumesFilled;
        },
        [&](_CACHE_STATE* into) { Discovery::DiscoverStorageVolumes(handle, into ? into->storageVolumes : volumes); },
        [&](const _CACHE_STATE& state) { volumes = state.storageVolumes; });
}

bool ProcessMaskedPhysicalDevice(std::string const& handle, unsigned short index,
                                 Discovery::EnPhysicalDeviceType kind, Common::list<std::string>& devices)
{
    return Discovery::DiscoverMaskedPhysicalDevice(handle, index, kind, devices);
}

bool ProcessMaskedLogicalDevice(std::string const& handle, unsigned short number,
                                Discovery::LocalLogicalDevices& driveNumbers)
{
    if (driveNumbers.find(number) != driveNumbers.end())
        return false;
    return Discovery::DiscoverMaskedLogicalDevice(handle, number, driveNumbers);
}
