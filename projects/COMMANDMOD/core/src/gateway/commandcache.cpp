/*
 * Answers repeated BMIC and SCSI reads from replies kept per device. CachedRequest decides under
 * CacheLock() whether to answer, to send, or to send and store, and BmicKind and ScsiKind supply
 * the key, the map and the send. The device is asked without the lock, so a reply is stored only
 * if the state's generation, the epoch and the write ticket taken before the send still hold
 * afterwards. Writers advance the ticket through BeginWriteLocked and EndWriteLocked, which must
 * come in pairs. FindCacheState and the functions ending in Locked rely on a caller that already
 * holds the lock.
 */
#include "commandcache.h"

#include "devicehandle.h"
#include "sysmodcommand.h"

#include <algorithm>
#include <cstring>
#include <deque>

bool g_commandCacheEnabled = false;
// What a state's enabled flag starts with when InsertCacheState makes it; states already in the
// map do not follow later changes.
bool g_defaultCacheFlag = false;
// Keyed by getDeviceUniqueKey(), not by the handle itself, so handles with the same unique key
// share one state.
std::map<std::string, _CACHE_STATE> g_cacheStateMap;

namespace {

using Interface::SysMod::Command::BMICRequest;
using Interface::SysMod::Command::SCSIRequest;

// Counts the times every state was dropped at once.
std::uint64_t s_cacheEpoch = 0;

// The write gate: writes in flight now, and a count of every write's start
// and end (and other changes).
std::uint64_t s_writesInFlight = 0;
// Never goes down, so two equal tickets prove that nothing changed between them.
std::uint64_t s_writeChanges = 0;

// The latest changes by count, each with the handle of its bus rescan
// (empty for a write or any other change), oldest first. A rescan changes
// what the operating system sees below its own adapter only, so whoever
// looked at the block devices before it need look again only there.
struct Change
{
    // The value of s_writeChanges just after this change. Neighbouring entries differ by exactly
    // one, which lets RescansSinceLocked spot a lost change from the front entry alone.
    std::uint64_t count;
    std::string rescanOf;
};
std::deque<Change> s_changes;
// Bounds the memory; a ticket older than the kept changes gets "unknown" from RescansSinceLocked.
const std::size_t kChangesKept = 1024;

void CountChangeLocked(std::string const& rescanOf)
{
    ++s_writeChanges;
    if (s_changes.size() == kChangesKept)
        s_changes.pop_front();
    s_changes.push_back(Change{s_writeChanges, rescanOf});
}

// Leaves `enabled` as it is: emptying a state does not switch its caching off.
void EmptyState(_CACHE_STATE& state)
{
    state.bmicReadCache.clear();
    state.scsiReadCache.clear();
    state.physicalDevices.clear();
    state.physicalDevicesFilled = false;
    state.logicalDevices.clear();
    state.logicalDriveNumbers.clear();
    state.logicalDevicesFilled = false;
    state.storageVolumes.clear();
    state.storageVolumesFilled = false;
    // Tells a read or discovery now running without the lock that its result predates the emptying
    // and must not be stored.
    ++state.generation;
}

// Only good replies are kept: a stored UNIT ATTENTION or NOT READY would
// answer every later resend of the read.
template <typename Request>
bool IsGoodReply(const Request& request)
{
    return request.osError == 0 && request.scsiStatus == 0
           && (request.commandStatus == 0 || request.commandStatus == 2 || request.commandStatus == 3);
}

// Whether the stored reply can answer the request, and answering it.
template <typename Request, typename Entry>
bool Answers(const Request& request, const Entry& entry)
{
    // A stored reply serves reads of its own length or shorter: one asked with 96 bytes answers a
    // read of 36, but a read of 512 goes to the device.
    if (request.dataLength > entry.asked)
        return false;
    if (request.dataLength != 0 && request.data == nullptr)
        return false;
    // No sense buffer counts as no room, so a reply holding sense data is then fetched again.
    // Answer copies the sense unchecked and depends on this test.
    const std::uint32_t senseRoom = request.sense ? request.senseLength : 0;
    return entry.sense.size() <= senseRoom;
}

// Call only after Answers() returned true for the same pair; the buffers are not checked again
// here.
template <typename Request, typename Entry>
void Answer(Request& request, const Entry& entry)
{
    // As many bytes as came back when the reply was stored: a reply
    // shorter than its read stays as short.
    const std::uint32_t held = static_cast<std::uint32_t>(entry.data.size());
    // Must be taken before dataLength is cut to what is held. With 512 asked and 200 held, a
    // second read of 512 gets 200 bytes and the stored status, while a read of 100 gets 100 bytes
    // and status 3.
    const bool whole = request.dataLength == entry.asked;
    if (held < request.dataLength)
        request.dataLength = held;
    // With a length of zero the data pointer may be null, which memcpy does not allow even for no
    // bytes.
    if (request.dataLength)
        std::memcpy(request.data, entry.data.data(), request.dataLength);
    if (whole) {
        if (!entry.sense.empty())
            std::memcpy(request.sense, entry.sense.data(), entry.sense.size());
        request.senseLength = static_cast<std::uint32_t>(entry.sense.size());
        request.scsiStatus = entry.scsiStatus;
        request.commandStatus = entry.commandStatus;
    } else {
        // Fewer bytes than were stored: the data-overrun status.
        if (request.sense && request.senseLength)
            std::memset(request.sense, 0, request.senseLength);
        request.senseLength = 0;
        request.scsiStatus = 0;
        request.commandStatus = 3;
    }
    // Served here, so carried: an error a previous run of the command left
    // in the record does not belong to this answer.
    request.osError = 0;
}

// `senseRoom` and `asked` are the caller's values from before the send, because the request's own
// lengths may by now tell what came back.
template <typename Request, typename Entry>
void Fill(Entry& entry, const Request& request, std::uint32_t senseRoom, std::uint32_t asked)
{
    // Keeps `asked` at least as large as the data held.
    entry.asked = asked < request.dataLength ? request.dataLength : asked;
    if (request.data && request.dataLength)
        entry.data.assign(request.data, request.data + request.dataLength);
    else
        entry.data.clear();
    // A reported sense length beyond the caller's buffer is clipped, so the copy stays inside it:
    // room for 32 and a report of 252 stores 32 bytes.
    const std::uint32_t senseCount = std::min(request.senseLength, senseRoom);
    if (request.sense && senseCount)
        entry.sense.assign(request.sense, request.sense + senseCount);
    else
        entry.sense.clear();
    entry.scsiStatus = request.scsiStatus;
    entry.commandStatus = request.commandStatus;
}

struct BmicKind
{
    typedef BMICRequest Request;
    typedef std::uint64_t Key;
    typedef _BMIC_READ_CACHE Entry;

    static bool Send(const std::string& handle, Request& request)
    {
        return Interface::SysMod::Command::SendBMICCommand(handle, request);
    }
    // The handle is not needed in the key, since the map already belongs to one device's state.
    static bool MakeKey(const std::string&, const Request& request, Key& key)
    {
        return MAKE_BMIC_KEY(key, request.opcode, request.parameter, request.index);
    }
    static std::map<Key, Entry>& Cache(_CACHE_STATE& state) { return state.bmicReadCache; }
    static bool Matches(const Request& request, const Entry& entry)
    {
        // The override is not part of the key, so a request with another one is a miss, and its
        // reply then replaces the entry.
        return request.sizeOverride == entry.sizeOverride;
    }
    static void Store(Entry& entry, const Request& request, std::uint32_t senseRoom, std::uint32_t asked)
    {
        Fill(entry, request, senseRoom, asked);
        entry.sizeOverride = request.sizeOverride;
    }
};

// The key also carries the SAS address and the protocol address taken from the handle, so handles
// that share a state but differ in either get separate entries.
struct ScsiKind
{
    typedef SCSIRequest Request;
    typedef _SCSI_KEY Key;
    typedef _SCSI_READ_CACHE Entry;

    static bool Send(const std::string& handle, Request& request)
    {
        return Interface::SysMod::Command::SendSCSICommand(handle, request);
    }
    // A CDB that does not fit the key is never cached.
    static bool MakeKey(const std::string& handle, const Request& request, Key& key)
    {
        // MAKE_SCSI_KEY would cut a longer CDB, and two commands equal up to the cut would then
        // share a reply. Refusing the key leaves CachedRequest at a plain send.
        if (!request.cdb || request.cdbLength == 0 || request.cdbLength > _SCSI_KEY::MAX_CDB)
            return false;
        // Zeroed so that bytes the lookup leaves unwritten compare equal from one key to the next.
        unsigned char sasAddress[8] = {0};
        Core::SysMod::getSasAddress(handle, sasAddress);
        MAKE_SCSI_KEY(key, 'S', sasAddress, request.cdb, request.cdbLength);
        Core::SysMod::DevicePropertyTable table;
        Core::SysMod::toPropertyTable(handle, table);
        key.protocolAddress = table[Core::SysMod::SPID_PROTOCOL_ADDRESS];
        return true;
    }
    static std::map<Key, Entry>& Cache(_CACHE_STATE& state) { return state.scsiReadCache; }
    static bool Matches(const Request&, const Entry&) { return true; }
    static void Store(Entry& entry, const Request& request, std::uint32_t senseRoom, std::uint32_t asked)
    {
        Fill(entry, request, senseRoom, asked);
    }
};

// Returns true when answered here, otherwise what the send returned. `held` may be null; it ends
// up true only if the cache holds the reply the caller got.
template <typename Kind>
bool CachedRequest(const std::string& handle, typename Kind::Request& request, bool passThrough, bool noCache,
                   bool* held)
{
    if (held)
        *held = false;
    // Stays SEND_ONLY for an unknown device, a disabled state, a command that is not a read, a
    // pass-through request and a request without a key.
    enum { SEND_ONLY, ANSWERED, SEND_AND_STORE } plan = SEND_ONLY;
    typename Kind::Key key;
    std::uint64_t generation = 0;
    std::uint64_t epoch = 0;
    std::uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> hold(CacheLock());
        _CACHE_STATE* state = FindCacheState(handle);
        if (!state || !state->enabled) {
            plan = SEND_ONLY;
        } else if (request.transferType != Interface::SysMod::Command::TRANSFER_FROM_DEVICE) {
            // Emptied before the send, whether or not the send then works.
            EmptyState(*state);
        } else if (!passThrough && Kind::MakeKey(handle, request, key)) {
            auto& cache = Kind::Cache(*state);
            auto found = cache.find(key);
            if (found != cache.end() && Kind::Matches(request, found->second) && Answers(request, found->second)) {
                Answer(request, found->second);
                plan = ANSWERED;
            } else {
                // Also reached when an entry exists but does not fit, such as one from a shorter
                // read; the new reply then overwrites it.
                plan = SEND_AND_STORE;
                // All three are taken under the same lock as the miss, so no change can slip in
                // between the lookup and these marks.
                generation = state->generation;
                epoch = s_cacheEpoch;
                ticket = WriteTicketLocked();
            }
        }
    }
    if (plan == ANSWERED) {
        if (held)
            *held = true;
        return true;
    }
    if (plan == SEND_ONLY)
        return Kind::Send(handle, request);

    // Saved now because the send may change both lengths in the request.
    const std::uint32_t senseRoom = request.sense ? request.senseLength : 0;
    const std::uint32_t asked = request.dataLength;
    if (!Kind::Send(handle, request))
        return false;
    // `noCache` is looked at only here: such a read can still be answered from a stored reply, but
    // its own reply is not stored. `passThrough` skips both.
    if (noCache || !IsGoodReply(request))
        return true;
    // Sent without the lock: kept only if the state was not emptied or
    // dropped meanwhile and no write was in flight.
    std::lock_guard<std::mutex> hold(CacheLock());
    // Looked up afresh, since the map may have been cleared during the send and the earlier
    // pointer left dangling.
    _CACHE_STATE* state = FindCacheState(handle);
    // The generation alone is not enough: a state dropped and inserted again may carry the same
    // number, which the epoch tells apart.
    if (state && state->enabled && state->generation == generation && s_cacheEpoch == epoch &&
        MayKeepLocked(ticket)) {
        Kind::Store(Kind::Cache(*state)[key], request, senseRoom, asked);
        if (held)
            *held = true;
    }
    return true;
}

} // namespace

_SCSI_KEY::_SCSI_KEY()
{
    // The comparisons cover the whole array, so bytes no one sets must be equal too.
    std::memset(bytes, 0, sizeof bytes);
}

bool _SCSI_KEY::operator==(_SCSI_KEY const& other) const
{
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0 && protocolAddress == other.protocolAddress;
}

bool _SCSI_KEY::operator<(_SCSI_KEY const& other) const
{
    const int order = std::memcmp(bytes, other.bytes, sizeof bytes);
    if (order != 0)
        return order < 0;
    return protocolAddress < other.protocolAddress;
}

// Not recursive: a function that takes this lock must not call another that does, which is why the
// Locked helpers exist.
std::mutex& CacheLock()
{
    static std::mutex s_lock;
    return s_lock;
}

// With 5 changes and no write the ticket is 10; a write begins and it is 13 (6 changes, low bit
// set); the write ends and it is 14.
std::uint64_t WriteTicketLocked()
{
    // The low bit marks a ticket taken while a write was in flight.
    return (s_writeChanges << 1) | (s_writesInFlight != 0 ? 1u : 0u);
}

bool MayKeepLocked(std::uint64_t ticket)
{
    // An odd ticket is refused even if it still matches, because the write it overlapped may have
    // altered the device at any point of the read.
    return (ticket & 1u) == 0 && ticket == WriteTicketLocked();
}

// Without its EndWriteLocked every later ticket stays odd and nothing more is stored.
void BeginWriteLocked(std::string const& rescanOf)
{
    ++s_writesInFlight;
    CountChangeLocked(rescanOf);
}

void EndWriteLocked(std::string const& rescanOf)
{
    // An unmatched end must not wrap the unsigned count round to a huge value, which would keep
    // tickets odd.
    if (s_writesInFlight != 0)
        --s_writesInFlight;
    CountChangeLocked(rescanOf);
}

// For a change that is over at once: earlier tickets go stale, but no write is left in flight.
void NoteChangeLocked(std::string const& rescanOf)
{
    CountChangeLocked(rescanOf);
}

// True means that only the adapters in `handles` were rescanned since the ticket, none if it is
// empty. False means anything may have changed, and `handles` may then be partly filled.
bool RescansSinceLocked(std::uint64_t ticket, std::vector<std::string>& handles)
{
    handles.clear();
    // Drops the in-flight bit to get the count back. For a ticket of 10 this is 5, so the oldest
    // kept change may be number 6 at the latest; if it is 7, change 6 is lost and the answer is
    // false.
    const std::uint64_t since = ticket >> 1;
    if (since == s_writeChanges)
        return true;
    // Changes after `since` that are no longer kept are unknown.
    if (since > s_writeChanges || s_changes.empty() || s_changes.front().count > since + 1)
        return false;
    for (const Change& change : s_changes) {
        if (change.count <= since)
            continue;
        if (change.rescanOf.empty())
            return false;
        // A rescan is recorded at its begin and at its end, so its handle usually turns up twice.
        if (std::find(handles.begin(), handles.end(), change.rescanOf) == handles.end())
            handles.push_back(change.rescanOf);
    }
    return true;
}

// The pointer is good only while the lock is held, as another thread may clear the map afterwards.
// Null means the device has no state.
_CACHE_STATE* FindCacheState(std::string const& handle)
{
    auto found = g_cacheStateMap.find(Core::SysMod::getDeviceUniqueKey(handle));
    return found == g_cacheStateMap.end() ? nullptr : &found->second;
}

bool GetCommandCacheState()
{
    std::lock_guard<std::mutex> hold(CacheLock());
    return g_commandCacheEnabled;
}

void SetCommandCacheState(bool enable)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    // Setting the value it already has keeps the stored replies.
    if (enable != g_commandCacheEnabled) {
        g_cacheStateMap.clear();
        ++s_cacheEpoch;
    }
    g_commandCacheEnabled = enable;
    // Switching on again therefore starts new states disabled until SetDefaultCacheFlag(true) is
    // called.
    if (!enable)
        g_defaultCacheFlag = false;
}

bool GetDefaultCacheFlag()
{
    std::lock_guard<std::mutex> hold(CacheLock());
    return g_defaultCacheFlag;
}

void SetDefaultCacheFlag(bool enable)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    g_defaultCacheFlag = enable;
}

// True means the device has a cache state, and says nothing about whether it can be reached.
bool IsValidDeviceHandle(std::string handle)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    return FindCacheState(handle) != nullptr;
}

bool GetCacheStateForDevice(std::string handle)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    _CACHE_STATE* state = FindCacheState(handle);
    return state && state->enabled;
}

// Counts stored command replies only; a state holding nothing but device lists gives false.
bool GetCacheHasContentsForDevice(std::string handle)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    _CACHE_STATE* state = FindCacheState(handle);
    return state && (!state->bmicReadCache.empty() || !state->scsiReadCache.empty());
}

namespace {

void EmptyLocked(std::string const& handle)
{
    _CACHE_STATE* state = FindCacheState(handle);
    if (state)
        EmptyState(*state);
}

void SetStateLocked(std::string const& handle, bool enable)
{
    _CACHE_STATE* state = FindCacheState(handle);
    if (!state)
        return;
    // Emptied so that enabling it later cannot bring back replies from before.
    if (!enable)
        EmptyState(*state);
    state->enabled = enable;
}

} // namespace

void SetCacheStateForDevice(std::string handle, bool enable)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    _CACHE_STATE* state = FindCacheState(handle);
    // Unlike SetCacheStateFor, does nothing when the flag already has this value, so a disabled
    // state is not emptied again.
    if (!state || state->enabled == enable)
        return;
    SetStateLocked(handle, enable);
}

void ClearCacheContentsForDevice(std::string handle)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    _CACHE_STATE* state = FindCacheState(handle);
    if (state && state->enabled)
        EmptyState(*state);
}

void InsertCacheState(std::string const& handle)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    const std::string key = Core::SysMod::getDeviceUniqueKey(handle);
    // A known device keeps its state, with its replies and its flag.
    if (g_cacheStateMap.find(key) != g_cacheStateMap.end())
        return;
    _CACHE_STATE state;
    state.enabled = g_defaultCacheFlag;
    g_cacheStateMap.emplace(key, state);
}

// Empties a disabled state too, unlike ClearCacheContentsForDevice.
void EmptyCacheFor(std::string const& handle)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    EmptyLocked(handle);
}

// The states stay in the map with their flags; only their contents go. The noted change also turns
// earlier tickets stale.
void EmptyEveryCacheLocked()
{
    for (auto& entry : g_cacheStateMap)
        EmptyState(entry.second);
    NoteChangeLocked();
}

void SetCacheStateFor(std::string const& handle, bool enable)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    SetStateLocked(handle, enable);
}

bool MAKE_BMIC_KEY(std::uint64_t& key, std::uint8_t opcode, std::uint32_t parameter, std::uint16_t index)
{
    // The opcode takes bits 0 to 7, the parameter 8 to 39 and the index 40 to 55, so no two
    // requests collide. Opcode 0x12, parameter 0x34 and index 1 give 0x10000003412.
    key = static_cast<std::uint64_t>(opcode) | (static_cast<std::uint64_t>(parameter) << 8)
          | (static_cast<std::uint64_t>(index) << 40);
    return true;
}

// Does not touch protocolAddress; ScsiKind::MakeKey sets it afterwards.
bool MAKE_SCSI_KEY(_SCSI_KEY& key, unsigned char tag, unsigned char const* sasAddress, unsigned char const* cdb,
                   std::uint8_t cdbLength)
{
    std::memset(key.bytes, 0, sizeof key.bytes);
    key.bytes[0] = tag;
    if (sasAddress)
        std::memcpy(key.bytes + 1, sasAddress, 8);
    const std::size_t count = std::min<std::size_t>(cdbLength, _SCSI_KEY::MAX_CDB);
    if (cdb && count)
        std::memcpy(key.bytes + _SCSI_KEY::CDB_OFFSET, cdb, count);
    unsigned char* field = key.bytes + _SCSI_KEY::CDB_OFFSET;
    // Blanks the allocation length where CDBs of these sizes carry it, so reads differing only in
    // length share one entry and Answers() judges the length. A 6-byte INQUIRY for 36 bytes and
    // one for 96 get the same key.
    switch (cdbLength) {
    case 6:
        field[4] = 0;
        break;
    case 10:
        field[7] = field[8] = 0;
        break;
    case 12:
        std::memset(field + 6, 0, 4);
        break;
    case 16:
        std::memset(field + 10, 0, 4);
        break;
    // Other sizes keep all their bytes, so each requested length has its own entry.
    default:
        break;
    }
    return true;
}

// Does not look at g_commandCacheEnabled; ProcessSCSICommand checks it first and sends directly
// when the cache is off.
bool CachedSCSIRequest(std::string const& handle, SCSIRequest& request, bool passThrough, bool noCache, bool* held)
{
    return CachedRequest<ScsiKind>(handle, request, passThrough, noCache, held);
}

bool CachedBMICRequest(std::string const& handle, BMICRequest& request, bool passThrough, bool noCache, bool* held)
{
    return CachedRequest<BmicKind>(handle, request, passThrough, noCache, held);
}
