// The command result cache: per controller (device unique key), stored
// replies of controller (BMIC) and SCSI reads and the controller's discovery
// lists. Off at start; switched by the cache-settings write operation.
//
// Locking: one process-wide lock (CacheLock()) guards the switches, the
// cache states, the gateway's root-level adapter cache and the replies
// shared within a discovery pass (sharedreads.h). It is a leaf
// lock: nothing else is locked while it is held, and no command is sent
// and no discovery run under it. A reply sent without the lock is stored
// only if its state was not emptied or dropped while it was on its way,
// and no write was in flight meanwhile (the write gate below).
#ifndef VORN_COMMANDMOD_COMMANDCACHE_H
#define VORN_COMMANDMOD_COMMANDCACHE_H

#include "list.h"
#include "map.h"
#include "sysmodrequests.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// `data` holds the bytes that came back; `asked` the length the stored
// read asked for (a short reply asks for more than it holds).
struct _BMIC_READ_CACHE
{
    std::vector<unsigned char> data;
    std::uint32_t asked = 0;
    std::vector<unsigned char> sense;
    std::uint32_t sizeOverride = 0;
    std::uint8_t scsiStatus = 0;
    std::uint16_t commandStatus = 0;
};

struct _SCSI_READ_CACHE
{
    std::vector<unsigned char> data;
    std::uint32_t asked = 0;
    std::vector<unsigned char> sense;
    std::uint8_t scsiStatus = 0;
    std::uint16_t commandStatus = 0;
};

// Tag, SAS address and CDB (allocation length cleared), and the protocol
// address of the handle the read went to, so devices without a SAS address
// never share replies.
struct _SCSI_KEY
{
    enum { SIZE = 25, CDB_OFFSET = 9, MAX_CDB = 16 };
    unsigned char bytes[SIZE];
    std::string protocolAddress;

    _SCSI_KEY();
    bool operator==(_SCSI_KEY const& other) const;
    bool operator<(_SCSI_KEY const& other) const;
};

struct _CACHE_STATE
{
    bool enabled = false;
    // Every read through the cache looks its reply up here, and a controller
    // keeps several replies for each of its drives: the lookup takes the
    // logarithm of the controller's replies, not a walk over all of them.
    std::map<std::uint64_t, _BMIC_READ_CACHE> bmicReadCache;
    std::map<_SCSI_KEY, _SCSI_READ_CACHE> scsiReadCache;
    bool physicalDevicesFilled = false;
    Common::map<unsigned short, Common::list<std::string> > physicalDevices;
    bool logicalDevicesFilled = false;
    Common::list<std::string> logicalDevices;
    Common::map<unsigned short, std::string> logicalDriveNumbers;
    bool storageVolumesFilled = false;
    Common::list<std::string> storageVolumes;
    // Counts the times the state was emptied: a reply or discovery result
    // fetched without the lock is kept only if it did not change meanwhile.
    std::uint64_t generation = 0;
};

extern bool g_commandCacheEnabled;
extern bool g_defaultCacheFlag;
// One state per device that has a cache, by the device's unique key: every
// command looks its device up here, so the lookup takes the logarithm of the
// number of devices, not a walk over all of them.
extern std::map<std::string, _CACHE_STATE> g_cacheStateMap;

// The lock over everything above, the root-level adapter cache and the
// shared replies of a discovery pass.
std::mutex& CacheLock();

bool GetCommandCacheState();
void SetCommandCacheState(bool enable);
bool GetDefaultCacheFlag();
void SetDefaultCacheFlag(bool enable);

bool IsValidDeviceHandle(std::string handle);
bool GetCacheStateForDevice(std::string handle);
bool GetCacheHasContentsForDevice(std::string handle);
void SetCacheStateForDevice(std::string handle, bool enable);
void ClearCacheContentsForDevice(std::string handle);
void InsertCacheState(std::string const& handle);
void EmptyCacheFor(std::string const& handle);
void SetCacheStateFor(std::string const& handle, bool enable);
// Every controller's state is emptied (its switch stays) and replies on
// their way are not kept. Call with CacheLock() held.
void EmptyEveryCacheLocked();

bool MAKE_BMIC_KEY(std::uint64_t& key, std::uint8_t opcode, std::uint32_t parameter, std::uint16_t index);
bool MAKE_SCSI_KEY(_SCSI_KEY& key, unsigned char tag, unsigned char const* sasAddress,
                   unsigned char const* cdb, std::uint8_t cdbLength);

// The request procedure, the command cache being on. False when the
// request was not carried. held, when given, is set when the cache holds
// the reply the request got (it answered from it, or kept what the send
// brought back), so that it answers the same read again.
bool CachedSCSIRequest(std::string const& handle, Interface::SysMod::Command::SCSIRequest& request,
                       bool passThrough, bool noCache, bool* held = nullptr);
bool CachedBMICRequest(std::string const& handle, Interface::SysMod::Command::BMICRequest& request,
                       bool passThrough, bool noCache, bool* held = nullptr);

// The state of the handle's unique key, null when there is none. Call with
// CacheLock() held.
_CACHE_STATE* FindCacheState(std::string const& handle);

// Writes in flight. Every command that is not a plain read, on every route,
// goes through one gate (commandgateway.cpp): it counts as in flight from
// before both stores forget what they hold for it until its send returns.
// A reply or list fetched without the lock is kept (in the command cache or
// a pass's shared reads) only if no write was in flight at any time during
// its fetch: the ticket taken before it must still be current and taken with
// no write in flight. Tickets also tell whether anything was written
// between two moments (equal tickets: nothing). Call with CacheLock() held.
std::uint64_t WriteTicketLocked();
bool MayKeepLocked(std::uint64_t ticket);
// rescanOf names the handle whose bus rescan this is; empty for a write.
void BeginWriteLocked(std::string const& rescanOf = std::string());
void EndWriteLocked(std::string const& rescanOf = std::string());
// Something that is no write changed what the stores may hold (a bus
// rescan of rescanOf; empty: anything): tickets taken before it no longer
// keep anything.
void NoteChangeLocked(std::string const& rescanOf = std::string());
// Whether nothing but bus rescans changed anything since ticket was taken:
// true with the handles they were asked of (none when nothing changed);
// false when a write or any other change came after it, or when that is no
// longer known. Call with CacheLock() held.
bool RescansSinceLocked(std::uint64_t ticket, std::vector<std::string>& handles);

#endif
