/*
 * Keeps the replies to reads, and the device and adapter lists, of one pass so that a repeat is
 * answered from memory. A SharedReadScope sets the pass number for its thread; lookups miss
 * without one, and the first lookup under a new number empties what the former pass left. After a
 * miss the order is BeforeSend for a ticket, the send, then Keep with that ticket, which stores
 * only if MayKeepLocked accepts it and the store is still on the caller's pass. The store is
 * shared by all threads under CacheLock(), while the pass in force belongs to each thread.
 */
#include "sharedreads.h"

#include "commandcache.h"
#include "device.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Interface::SysMod::Command::BMICRequest;
using Interface::SysMod::Command::SCSIRequest;
using Interface::SysMod::Command::TRANSFER_FROM_DEVICE;

// Holds no osError: IsGood lets only replies with 0 in, and AnswerFrom writes that 0 back.
struct Reply
{
    std::vector<unsigned char> data;   // the whole buffer as the send left it
    std::vector<unsigned char> sense;
    std::uint32_t dataLengthOut = 0;   // the length the send wrote back
    std::uint16_t commandStatus = 0;
    std::uint8_t scsiStatus = 0;
};

// Guarded by CacheLock(): replies by handle, then by request.
std::map<std::string, std::map<std::string, Reply> > s_store;
std::map<std::string, Interface::SysMod::Discovery::PhysicalDeviceLists> s_physical;
// Both members are stored and handed out under one lock, so a reader gets names and numbers from
// the same KeepLogicalDevices call.
struct LogicalLists
{
    Common::list<std::string> devices;
    Interface::SysMod::Discovery::LocalLogicalDevices numbers;
};
std::map<std::string, LogicalLists> s_logical;
// Tells a kept but empty adapter list from none kept, which s_adapters alone could not show.
bool s_adaptersHeld = false;
// The host bus adapters adapter discovery listed in the pass (a write or
// rescan does not drop them: neither adds nor removes an adapter), and
// whether their walks were taken together yet.
Common::list<std::string> s_hostBusAdapters;
bool s_adaptersWalked = false;
AdapterListCache s_adapters;
// The pass the held entries belong to, which can differ from the calling thread's t_pass until
// Enter brings them together.
std::uint64_t s_pass = 0;

std::atomic<std::uint64_t> s_lastPass(0);

// The pass of the calling thread's scope in force; 0 when none.
thread_local std::uint64_t t_pass = 0;

// Adds the value's bytes as they lie in memory. This suits plain numbers, not pointers or padded
// structs, whose bytes can differ between equal requests.
template <typename T>
void append(std::string& key, const T& value)
{
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Fields go in one by one so that buffer addresses and results stay out of the key. The leading
// 'B' keeps it apart from the SCSI keys in the same map, which start with 'S'.
std::string keyOf(const BMICRequest& request)
{
    std::string key(1, 'B');
    append(key, request.opcode);
    append(key, request.parameter);
    append(key, request.index);
    append(key, request.dataLength);
    append(key, request.sizeOverride);
    return key;
}

// Needs a request that passed Shareable, since it reads cdbLength bytes from cdb. The length goes
// ahead of those bytes so that CDBs of different lengths cannot yield the same key.
std::string keyOf(const SCSIRequest& request)
{
    std::string key(1, 'S');
    append(key, request.cdbLength);
    key.append(reinterpret_cast<const char*>(request.cdb), request.cdbLength);
    append(key, request.dataLength);
    return key;
}

// Only reads qualify, because answering a write from memory would skip its effect on the device. A
// read of length 0 may have a null buffer, as nothing is copied for it.
template <typename Request>
bool Shareable(const Request& request)
{
    return request.transferType == TRANSFER_FROM_DEVICE && (request.dataLength == 0 || request.data != nullptr);
}

// Overload resolution prefers this non-template for a SCSIRequest. The CDB checks bound what keyOf
// reads to between 1 and 16 bytes.
bool Shareable(const SCSIRequest& request)
{
    return request.transferType == TRANSFER_FROM_DEVICE && request.cdb != nullptr && request.cdbLength != 0 &&
           request.cdbLength <= 16 && (request.dataLength == 0 || request.data != nullptr);
}

// A failed send is not kept, so the next equal read goes to the device again. A commandStatus of 2
// or 3 is kept like 0 and given back unchanged.
template <typename Request>
bool IsGood(const Request& request)
{
    return request.osError == 0 && request.scsiStatus == 0 &&
           (request.commandStatus == 0 || request.commandStatus == 2 || request.commandStatus == 3);
}

// Called with the lock held.
void DropAdapters()
{
    s_adaptersHeld = false;
    s_adapters = AdapterListCache();
}

// Called with the lock held.
void EmptyLocked()
{
    // Leaves s_hostBusAdapters and s_adaptersWalked alone because Forget comes here too; Enter and
    // EndPass, which change the pass, reset them themselves.
    s_store.clear();
    s_physical.clear();
    s_logical.clear();
    DropAdapters();
}

// Called with the lock held and a scope in force.
void Enter()
{
    // The store serves one pass at a time: with s_pass at 4, a thread in pass 5 drops everything
    // held and moves s_pass to 5. Passes open at once on two threads thus empty each other's
    // entries.
    if (s_pass != t_pass) {
        EmptyLocked();
        s_hostBusAdapters.clear();
        s_adaptersWalked = false;
        s_pass = t_pass;
    }
}

void ReenumerationEnded(std::uint64_t)
{
    SharedReads::EndPass();
}

// The store lets go of a re-enumeration's replies when it ends.
const bool s_hooked = (Core::Device::setReenumerationEndedHook(&ReenumerationEnded), true);

// Fills the request as the kept send left it. When it returns false the request is untouched, so
// it can still be sent as it stands.
template <typename Request>
bool AnswerFrom(const std::string& handle, const std::string& key, Request& request)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    Enter();
    std::map<std::string, std::map<std::string, Reply> >::const_iterator replies = s_store.find(handle);
    if (replies == s_store.end())
        return false;
    std::map<std::string, Reply>::const_iterator found = replies->second.find(key);
    if (found == replies->second.end())
        return false;
    const Reply& reply = found->second;
    const std::uint32_t senseRoom = request.sense ? request.senseLength : 0;
    // Checked before the first write. Sense data is not cut short: 18 kept bytes against room for
    // 8 is a miss, and a null sense buffer counts as no room.
    if (reply.data.size() != request.dataLength || reply.sense.size() > senseRoom)
        return false;
    if (request.dataLength)
        std::memcpy(request.data, reply.data.data(), request.dataLength);
    if (!reply.sense.empty())
        std::memcpy(request.sense, reply.sense.data(), reply.sense.size());
    request.senseLength = static_cast<std::uint32_t>(reply.sense.size());
    request.scsiStatus = reply.scsiStatus;
    request.commandStatus = reply.commandStatus;
    request.osError = 0;
    // Comes after the copy, which needs the length asked for; this one may be shorter.
    request.dataLength = reply.dataLengthOut;
    return true;
}

// The request carries the results of the send, while dataLength and senseRoom are the sizes its
// buffers had beforehand.
template <typename Request>
void KeepIn(const std::string& handle, const std::string& key, const Request& request, std::uint32_t dataLength, std::uint32_t senseRoom,
            std::uint64_t writes)
{
    if (!IsGood(request))
        return;
    Reply reply;
    if (dataLength)
        reply.data.assign(request.data, request.data + dataLength);
    // Stays within the caller's buffer if the send reports more than fits: 32 reported with room
    // for 18 copies 18.
    const std::uint32_t senseCount = std::min(request.senseLength, senseRoom);
    if (request.sense && senseCount)
        reply.sense.assign(request.sense, request.sense + senseCount);
    reply.dataLengthOut = request.dataLength;
    reply.commandStatus = request.commandStatus;
    reply.scsiStatus = request.scsiStatus;
    std::lock_guard<std::mutex> hold(CacheLock());
    // Enter is not called here, so a late reply cannot pull the store back to its own pass; a
    // lookup must have brought the store to this pass first.
    if (!MayKeepLocked(writes) || s_pass != t_pass)
        return;
    s_store[handle][key] = std::move(reply);
}

} // namespace

// Remembers the number in force so that scopes can nest, and the destructor puts it back. Pass 0
// opens nothing and leaves an outer scope in force. A scope must end on the thread that began it,
// as t_pass is per thread.
SharedReadScope::SharedReadScope(std::uint64_t pass) : m_outer(t_pass), m_opened(pass != 0)
{
    if (m_opened)
        t_pass = pass;
}

SharedReadScope::~SharedReadScope()
{
    if (m_opened)
        t_pass = m_outer;
}

std::uint64_t SharedReadScope::NewPass()
{
    // Increments before returning, so the first pass is 1 and 0 stays free to mean none.
    return ++s_lastPass;
}

namespace SharedReads {

bool Active()
{
    return t_pass != 0;
}

bool Answer(std::string const& handle, BMICRequest& request)
{
    if (!Active() || !Shareable(request))
        return false;
    return AnswerFrom(handle, keyOf(request), request);
}

bool Answer(std::string const& handle, SCSIRequest& request)
{
    if (!Active() || !Shareable(request))
        return false;
    return AnswerFrom(handle, keyOf(request), request);
}

// Call it before the send starts: a ticket taken afterwards would hide a change noted while the
// read was under way.
std::uint64_t BeforeSend()
{
    std::lock_guard<std::mutex> hold(CacheLock());
    return WriteTicketLocked();
}

void Keep(std::string const& handle, BMICRequest const& request, std::uint32_t dataLength, std::uint32_t senseRoom,
          std::uint64_t writes)
{
    // A read gets back the bytes received: the key holds the length that
    // was asked for, the reply what came back.
    BMICRequest asSent = request;
    // A read of 4096 bytes that got 512 is filed under 4096 with all 4096 buffer bytes, and
    // dataLengthOut holds 512.
    asSent.dataLength = dataLength;
    // A length above the buffer's is refused, because AnswerFrom would pass it on to a reader
    // whose buffer is smaller.
    if (!Active() || !Shareable(asSent) || request.dataLength > dataLength)
        return;
    KeepIn(handle, keyOf(asSent), request, dataLength, senseRoom, writes);
}

void Keep(std::string const& handle, SCSIRequest const& request, std::uint32_t dataLength, std::uint32_t senseRoom,
          std::uint64_t writes)
{
    // The CSMI routes write back the bytes moved: the key holds the length
    // that was asked for, the reply what came back.
    SCSIRequest asSent = request;
    // Without this, a 512-byte read that moved 36 bytes would be filed under 36, and a repeat
    // asking for 512 would miss it.
    asSent.dataLength = dataLength;
    if (!Active() || !Shareable(asSent) || request.dataLength > dataLength)
        return;
    KeepIn(handle, keyOf(asSent), request, dataLength, senseRoom, writes);
}

std::size_t RepliesHeld()
{
    std::lock_guard<std::mutex> hold(CacheLock());
    std::size_t count = 0;
    for (const auto& replies : s_store)
        count += replies.second.size();
    return count;
}

namespace {

// Hands the lists kept for the controller to take, under the store's lock;
// false when none are kept (or no pass is open).
template <class Take>
bool FindPhysicalIn(std::string const& handle, Take take)
{
    if (!Active())
        return false;
    std::lock_guard<std::mutex> hold(CacheLock());
    Enter();
    std::map<std::string, Interface::SysMod::Discovery::PhysicalDeviceLists>::const_iterator found =
        s_physical.find(handle);
    if (found == s_physical.end())
        return false;
    // Runs with the lock held, so take must not call back into functions here that lock:
    // std::mutex is not recursive.
    take(found->second);
    return true;
}

} // namespace

bool FindPhysicalDevices(std::string const& handle, Interface::SysMod::Discovery::PhysicalDeviceLists& devices)
{
    return FindPhysicalIn(handle,
                          [&devices](const Interface::SysMod::Discovery::PhysicalDeviceLists& kept) { devices = kept; });
}

bool FindPhysicalDevicesOfKind(std::string const& handle, unsigned short kind, Common::list<std::string>& devices)
{
    return FindPhysicalIn(handle, [&](const Interface::SysMod::Discovery::PhysicalDeviceLists& kept) {
        Interface::SysMod::Discovery::CopyKind(kept, kind, devices);
    });
}

void KeepPhysicalDevices(std::string const& handle, Interface::SysMod::Discovery::PhysicalDeviceLists const& devices,
                         std::uint64_t writes)
{
    if (!Active())
        return;
    std::lock_guard<std::mutex> hold(CacheLock());
    if (MayKeepLocked(writes) && s_pass == t_pass)
        s_physical[handle] = devices;
}

bool FindLogicalDevices(std::string const& handle, Common::list<std::string>& devices,
                        Interface::SysMod::Discovery::LocalLogicalDevices& numbers)
{
    if (!Active())
        return false;
    std::lock_guard<std::mutex> hold(CacheLock());
    Enter();
    std::map<std::string, LogicalLists>::const_iterator found = s_logical.find(handle);
    if (found == s_logical.end())
        return false;
    devices = found->second.devices;
    numbers = found->second.numbers;
    return true;
}

void KeepLogicalDevices(std::string const& handle, Common::list<std::string> const& devices,
                        Interface::SysMod::Discovery::LocalLogicalDevices const& numbers, std::uint64_t writes)
{
    if (!Active())
        return;
    std::lock_guard<std::mutex> hold(CacheLock());
    if (!MayKeepLocked(writes) || s_pass != t_pass)
        return;
    LogicalLists& lists = s_logical[handle];
    lists.devices = devices;
    lists.numbers = numbers;
}

// Gives true to one caller in a pass and false to later ones, so that a single caller takes the
// walks together. Each caller under a scope gets the adapter list, whichever result it receives.
bool FirstAdapterWalks(Common::list<std::string>& hostBusAdapters)
{
    if (!Active())
        return false;
    std::lock_guard<std::mutex> hold(CacheLock());
    Enter();
    const bool first = !s_adaptersWalked;
    s_adaptersWalked = true;
    hostBusAdapters = s_hostBusAdapters;
    return first;
}

bool FindAdapters(AdapterListCache& adapters)
{
    if (!Active())
        return false;
    std::lock_guard<std::mutex> hold(CacheLock());
    Enter();
    if (!s_adaptersHeld)
        return false;
    adapters = s_adapters;
    return true;
}

void KeepAdapters(AdapterListCache const& adapters, std::uint64_t writes)
{
    if (!Active())
        return;
    std::lock_guard<std::mutex> hold(CacheLock());
    // Unlike the other Keep functions this one enters the pass, so it works even when no lookup
    // came before it.
    Enter();
    // Set ahead of the ticket check, so a refused ticket still leaves FirstAdapterWalks its list.
    s_hostBusAdapters = adapters.csmiAdapters;
    if (!MayKeepLocked(writes))
        return;
    s_adapters = adapters;
    s_adaptersHeld = true;
}

void Forget()
{
    std::lock_guard<std::mutex> hold(CacheLock());
    EmptyLocked();
    // Emptying alone would not stop a read already under way from being kept afterwards; noting
    // the change lets its ticket be refused.
    NoteChangeLocked();
}

bool RescansSince(std::uint64_t writes, std::vector<std::string>& handles)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    return RescansSinceLocked(writes, handles);
}

void EndPass()
{
    std::lock_guard<std::mutex> hold(CacheLock());
    EmptyLocked();
    s_hostBusAdapters.clear();
    s_adaptersWalked = false;
    // No open scope has number 0, so a reply arriving now is not kept unless a lookup enters a
    // pass again.
    s_pass = 0;
}

void Forget(std::string const& handle)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    s_store.erase(handle);
    s_physical.erase(handle);
    s_logical.erase(handle);
    // The adapter list is one value for all handles, so a change to one handle drops it whole,
    // while other handles keep their replies and device lists.
    DropAdapters();
    NoteChangeLocked(handle);
}

std::size_t Held()
{
    std::lock_guard<std::mutex> hold(CacheLock());
    std::size_t held = 0;
    for (std::map<std::string, std::map<std::string, Reply> >::const_iterator it = s_store.begin();
         it != s_store.end(); ++it)
        held += it->second.size();
    return held;
}

} // namespace SharedReads
