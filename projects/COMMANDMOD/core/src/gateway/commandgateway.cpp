#include "commandgateway.h"

#include "commandcache.h"
#include "debuglogger.h"
#include "devicehandle.h"
#include "replyreading.h"
#include "sendgate.h"
#include "sharedreads.h"
#include "storageadapteriterator.h"
#include "sysmodcommand.h"
#include "sysmoddiscovery.h"

#include <cstring>
#include <mutex>
#include <vector>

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
    std::uint64_t ticket = 0;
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
            ticket = WriteTicketLocked();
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
    if (state && state->enabled && state->generation == generation && MayKeepLocked(ticket) &&
        !member(*state, nullptr))
        member(*state, &found);
    copyOut(state && member(*state, nullptr) ? *state : found);
}

// The one road of every command that is not a plain read, on every route:
// before it is sent, the pass's shared replies and the command cache's state
// of the device's key are emptied, and until its send returns it counts as
// a write in flight, so no reply fetched meanwhile is kept in either
// (commandcache.h). A bus rescan changes no device's state, only what the
// operating system sees: it empties the shared replies of its own handle and
// the adapter lists, and leaves the command cache as it is.
class WriteInFlight
{
public:
    enum Scope { EVERYTHING, THIS_HANDLE };

    explicit WriteInFlight(std::string const& handle, Scope scope = EVERYTHING)
        : m_rescanOf(scope == THIS_HANDLE ? handle : std::string())
    {
        {
            std::lock_guard<std::mutex> hold(CacheLock());
            BeginWriteLocked(m_rescanOf);
        }
        if (scope == THIS_HANDLE) {
            SharedReads::Forget(handle);
            return;
        }
        SharedReads::Forget();
        EmptyCacheFor(handle);
    }
    ~WriteInFlight()
    {
        std::lock_guard<std::mutex> hold(CacheLock());
        EndWriteLocked(m_rescanOf);
    }

    WriteInFlight(const WriteInFlight&) = delete;
    WriteInFlight& operator=(const WriteInFlight&) = delete;

private:
    std::string m_rescanOf;
};

// The send of a command that may be a write: through the gate when it is.
template <typename Send>
bool Sent(std::string const& handle, bool write, Send send)
{
    if (!write)
        return send();
    const WriteInFlight inFlight(handle);
    return send();
}

// REQUEST SENSE hands over and clears what the device keeps: never shared.
const unsigned char REQUEST_SENSE = 0x03;
// SMP functions from 80h on change the expander's state.
const unsigned char FIRST_SMP_WRITE_FUNCTION = 0x80;

// The road of a controller or SCSI read that may be shared within a
// discovery pass (sharedreads.h), and of every other command of those
// kinds, which empties the shared replies first. send(held) sets held when
// the command cache holds the reply the request got: the cache answers
// the same read again, so the pass keeps no second copy of it.
template <typename Request, typename Send>
bool SharedOrSent(std::string const& handle, Request& request, bool share, Send send)
{
    bool held = false;
    if (request.transferType != Command::TRANSFER_FROM_DEVICE)
        return Sent(handle, true, [&]() { return send(held); });
    share = share && SharedReads::Active();
    if (share && SharedReads::Answer(handle, request))
        return true;
    const std::uint32_t dataLength = request.dataLength;
    const std::uint32_t senseRoom = request.sense ? request.senseLength : 0;
    const std::uint64_t writes = share ? SharedReads::BeforeSend() : 0;
    const bool sent = send(held);
    if (sent && share && !held)
        SharedReads::Keep(handle, request, dataLength, senseRoom, writes);
    return sent;
}

// Every read passes here: a read whose reply was a UNIT ATTENTION (a reset,
// new microcode, a changed capacity or mode the device tells of once) is
// sent once more, from a cleared sense area and with the length it asked
// for, and only the second reply is judged (replyreading.h). A command that
// changes something (and a raw command of a kind the command table does
// not name) resends by its own rule (unitattention.h), and so does every
// command while a change is under way.
template <typename Request, typename Send>
bool SentPastUnitAttention(Request& request, bool read, bool duringChange, Send send)
{
    const std::uint32_t dataLength = request.dataLength;
    const std::uint32_t senseRoom = request.sense ? request.senseLength : 0;
    const bool sent = send();
    // While a change is under way the gate proved the device once, for this
    // send: a unit attention then may tell of another device at the place
    // (a reset, a swap), and a second send here would pass no proof. The
    // change's own commands judge it there.
    if (!read || (!duringChange && SendGate::Live() != nullptr) || !Core::SysMod::ReadReply(request).unitAttention)
        return sent;
    Common::DebugLogger::LogCommand("Unit Attention on a read: asked once more\n");
    request.dataLength = dataLength;
    if (request.sense) {
        std::memset(request.sense, 0, senseRoom);
        request.senseLength = senseRoom;
    }
    return send();
}

// A read: data comes from the device, and the command table (sendgate.h)
// says it changes nothing there. TEST UNIT READY, which reads nothing, is
// the probe a caller sends to meet a unit attention: it is not asked past
// one.
template <typename Request>
bool LookRead(const Request& request)
{
    return request.transferType == Command::TRANSFER_FROM_DEVICE && !SendGate::Of(request).changes;
}

// An ATA read: besides the reads with data, a command whose outcome is its
// registers (SANITIZE STATUS EXT, CHECK POWER MODE) reads as much as
// IDENTIFY does, when the command table says it changes nothing.
bool AtaRead(const Command::ATARequest& request)
{
    return (request.transferType == Command::TRANSFER_FROM_DEVICE || request.transferType == Command::TRANSFER_NONE) &&
           !SendGate::Of(request).changes;
}

} // namespace

void ForgetRepliesOfEarlierLooks()
{
    {
        std::lock_guard<std::mutex> hold(CacheLock());
        EmptyEveryCacheLocked();
        g_modRootCacheState = _MODROOT_CACHE_STATE();
    }
    SharedReads::Forget();
}

bool ProcessSCSICommand(std::string const& handle, Command::SCSIRequest& request, bool passThrough, bool noCache)
{
    // REQUEST SENSE is a read by the command table: met by a unit attention
    // (CHECK CONDITION), it handed nothing over and is asked again.
    const bool requestSense = request.cdb && request.cdbLength && request.cdb[0] == REQUEST_SENSE;
    const bool share = !passThrough && !noCache && !requestSense;
    return SentPastUnitAttention(request, LookRead(request), false, [&]() {
        return SharedOrSent(handle, request, share, [&](bool& held) {
            if (!CacheOn())
                return Command::SendSCSICommand(handle, request);
            return CachedSCSIRequest(handle, request, passThrough, noCache, &held);
        });
    });
}

bool ProcessBMICCommand(std::string const& handle, Command::BMICRequest& request, bool passThrough, bool noCache)
{
    // A controller command resends by its own loop (bmiccommand.h: unit
    // attention, busy and not-ready answers, with its pause).
    return SharedOrSent(handle, request, !passThrough && !noCache, [&](bool& held) {
        if (!CacheOn())
            return Command::SendBMICCommand(handle, request);
        return CachedBMICRequest(handle, request, passThrough, noCache, &held);
    });
}

bool ProcessATACommand(std::string const& handle, Command::ATARequest& request, bool, bool)
{
    // An ATA read (IDENTIFY, the revision read back after a download) is
    // asked again during a change as well: the drive's identity rests on
    // it, and it is read again from the drive itself.
    return SentPastUnitAttention(request, AtaRead(request), true, [&]() {
        return Sent(handle, request.transferType != Command::TRANSFER_FROM_DEVICE,
                    [&]() { return Command::SendATACommand(handle, request); });
    });
}

bool ProcessNVMECommand(std::string const& handle, Command::NVMERequest& request)
{
    return Sent(handle, request.transferType != Command::TRANSFER_FROM_DEVICE,
                [&]() { return Command::SendNVMECommand(handle, request); });
}

bool ProcessCSMICommand(std::string const& handle, Command::CSMIRequest& request)
{
    // Pause and resume change what the device does.
    return Sent(handle, true, [&]() { return Command::SendCSMICommand(handle, request); });
}

bool ProcessLogicalIOCommand(std::string const& handle, Command::LogicalIORequest& request)
{
    return Sent(handle, request.transferType != Command::TRANSFER_FROM_DEVICE,
                [&]() { return Command::SendLogicalIOCommand(handle, request); });
}

bool ProcessSMPCommand(std::string const& handle, Command::SMPRequest& request)
{
    return Sent(handle, request.function >= FIRST_SMP_WRITE_FUNCTION,
                [&]() { return Command::SendSMPCommand(handle, request); });
}

bool ProcessControllerResetCommand(std::string const& handle, Command::ControllerResetRequest& request)
{
    return Sent(handle, true, [&]() { return Command::SendControllerResetCommand(handle, request); });
}

bool ProcessRegNewDisk(std::string const& handle)
{
    const WriteInFlight inFlight(handle, WriteInFlight::THIS_HANDLE);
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
        // Within a discovery pass the lists found with the system's adapter
        // policy are shared like replies (sharedreads.h): the array-controller
        // and host-bus-adapter steps walk sysfs once between them.
        const bool share = dynamic_cast<StorageAdapterIterator::IteratorDiscoveryPredicate*>(&predicate) != nullptr;
        AdapterListCache shared;
        if (share && SharedReads::FindAdapters(shared)) {
            arrayControllers = shared.arrayControllers;
            csmiAdapters = shared.csmiAdapters;
            nvmeAdapters = shared.nvmeAdapters;
            otherAdapters = shared.otherAdapters;
            return;
        }
        const std::uint64_t writes = share ? SharedReads::BeforeSend() : 0;
        Discovery::DiscoverStorageAdapters(arrayControllers, csmiAdapters, nvmeAdapters, otherAdapters, predicate);
        if (share) {
            shared.arrayControllers = arrayControllers;
            shared.csmiAdapters = csmiAdapters;
            shared.nvmeAdapters = nvmeAdapters;
            shared.otherAdapters = otherAdapters;
            SharedReads::KeepAdapters(shared, writes);
        }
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

namespace {

// The device lists as the command cache's state keeps them (or, with the
// cache off, as found).
bool CachedPhysicalDevices(std::string const& handle, Discovery::PhysicalDeviceLists& devicesByKind);
bool CachedLogicalDevices(std::string const& handle, Common::list<std::string>& devices,
                          Discovery::LocalLogicalDevices& driveNumbers);

} // namespace

namespace {

// Whether the command cache keeps the handle's lists (then they come from it).
bool CachedHandle(std::string const& handle)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    _CACHE_STATE* state = g_commandCacheEnabled ? FindCacheState(handle) : nullptr;
    return state && state->enabled;
}

bool WalkedAdapter(std::string const& handle)
{
    Core::SysMod::DevicePropertyTable table;
    Core::SysMod::toPropertyTable(handle, table);
    return table[Core::SysMod::SPID_DEVICE_TYPE] != "ARRAY_CONTROLLER";
}

// The first host bus adapter whose devices a pass asks for walks them
// together with the machine's other host bus adapters (their pauses
// overlap, see DiscoverCSMIPhysicalDevices) and keeps every adapter's lists
// in the pass's shared reads; false when this one is not walked so. A walk
// that failed (`listed` false for this adapter) is kept by neither.
bool WalkedTogether(std::string const& handle, Discovery::PhysicalDeviceLists& devicesByKind, bool& listed)
{
    if (!SharedReads::Active() || !WalkedAdapter(handle) || CachedHandle(handle))
        return false;
    Common::list<std::string> adapters;
    if (!SharedReads::FirstAdapterWalks(adapters))
        return false;
    {
        // With the command cache on, adapter discovery answers from the
        // root-level lists.
        std::lock_guard<std::mutex> hold(CacheLock());
        if (g_commandCacheEnabled && g_modRootCacheState.filled)
            adapters = g_modRootCacheState.adapters.csmiAdapters;
    }
    std::vector<std::string> handles;
    bool among = false;
    for (Common::list<std::string>::const_iterator it = adapters.begin(); it != adapters.end(); ++it) {
        Discovery::PhysicalDeviceLists held;
        if (*it == handle)
            among = true;
        else if (!WalkedAdapter(*it) || CachedHandle(*it) || SharedReads::FindPhysicalDevices(*it, held))
            continue;
        handles.push_back(*it);
    }
    if (!among || handles.size() < 2)
        return false;
    const std::uint64_t writes = SharedReads::BeforeSend();
    std::vector<Discovery::PhysicalDeviceLists> found;
    const std::vector<int> counts = Discovery::DiscoverCSMIPhysicalDevices(handles, found);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (counts[i] >= 0)
            SharedReads::KeepPhysicalDevices(handles[i], found[i], writes);
        if (handles[i] == handle) {
            devicesByKind = found[i];
            listed = counts[i] >= 0;
        }
    }
    return true;
}

} // namespace

// Within a discovery pass the lists are shared like replies (sharedreads.h).
// A list the controller did not answer is kept by neither: it is no empty
// list, and the next reader asks again.
bool ProcessPhysicalDeviceIterator(std::string const& handle, Discovery::PhysicalDeviceLists& devicesByKind)
{
    if (SharedReads::FindPhysicalDevices(handle, devicesByKind))
        return true;
    bool listed = true;
    if (WalkedTogether(handle, devicesByKind, listed))
        return listed;
    const std::uint64_t writes = SharedReads::BeforeSend();
    if (!CachedPhysicalDevices(handle, devicesByKind))
        return false;
    SharedReads::KeepPhysicalDevices(handle, devicesByKind, writes);
    return true;
}

bool ProcessPhysicalDevicesOfKind(std::string const& handle, unsigned short kind, Common::list<std::string>& devices)
{
    if (SharedReads::FindPhysicalDevicesOfKind(handle, kind, devices))
        return true;
    Discovery::PhysicalDeviceLists all;
    const bool listed = ProcessPhysicalDeviceIterator(handle, all);
    Discovery::CopyKind(all, kind, devices);
    return listed;
}

bool ProcessLogicalDeviceIterator(std::string const& handle, Common::list<std::string>& devices,
                                  Discovery::LocalLogicalDevices& driveNumbers)
{
    if (SharedReads::FindLogicalDevices(handle, devices, driveNumbers))
        return true;
    const std::uint64_t writes = SharedReads::BeforeSend();
    if (!CachedLogicalDevices(handle, devices, driveNumbers))
        return false;
    SharedReads::KeepLogicalDevices(handle, devices, driveNumbers, writes);
    return true;
}

namespace {

bool CachedPhysicalDevices(std::string const& handle, Discovery::PhysicalDeviceLists& devicesByKind)
{
    bool listed = true;
    CachedDiscovery(
        handle,
        [&listed](_CACHE_STATE& state, _CACHE_STATE* from) {
            if (from && listed) {
                state.physicalDevices = from->physicalDevices;
                state.physicalDevicesFilled = true;
            }
            return state.physicalDevicesFilled;
        },
        [&](_CACHE_STATE* into) {
            listed = Discovery::DiscoverUnmaskedPhysicalDevices(handle, into ? into->physicalDevices : devicesByKind) >= 0;
        },
        [&](const _CACHE_STATE& state) { devicesByKind = state.physicalDevices; });
    return listed;
}

bool CachedLogicalDevices(std::string const& handle, Common::list<std::string>& devices,
                          Discovery::LocalLogicalDevices& driveNumbers)
{
    bool listed = true;
    CachedDiscovery(
        handle,
        [&listed](_CACHE_STATE& state, _CACHE_STATE* from) {
            if (from && listed) {
                state.logicalDevices = from->logicalDevices;
                state.logicalDriveNumbers = from->logicalDriveNumbers;
                state.logicalDevicesFilled = true;
            }
            return state.logicalDevicesFilled;
        },
        [&](_CACHE_STATE* into) {
            if (into)
                listed = Discovery::DiscoverUnmaskedLogicalDevices(handle, into->logicalDevices,
                                                                   into->logicalDriveNumbers) >= 0;
            else
                listed = Discovery::DiscoverUnmaskedLogicalDevices(handle, devices, driveNumbers) >= 0;
        },
        [&](const _CACHE_STATE& state) {
            devices = state.logicalDevices;
            driveNumbers = state.logicalDriveNumbers;
        });
    return listed;
}

} // namespace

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
