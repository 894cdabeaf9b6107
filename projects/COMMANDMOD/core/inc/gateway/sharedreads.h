// Shared reads of one discovery pass: while a thread holds a
// SharedReadScope, a controller (BMIC) or SCSI read that another step of the
// same pass already sent with the very same request (handle, command bytes,
// transfer length) is answered with the reply that step received, instead
// of being sent again; so are a controller's physical and logical device
// lists, which its report commands (and, behind a host bus adapter, its
// device walk) give, and the machine's adapter lists, which adapter
// discovery's sysfs walk gives to both the array-controller and the
// host-bus-adapter step. A re-enumeration reads many controller-wide pages
// (identify, logical-drive configuration and status, ...) from several of
// its steps; with the scope they reach the controller once per pass.
//
// Rules that keep the answers true:
// - only good replies are kept (the send carried, no SCSI status, command
//   status 0, 2 or 3), and only of data-in reads that are neither raw
//   pass-through nor marked not to be cached;
// - every other command on any route (data out, no data, both directions,
//   NVMe, ATA, SMP and logical-I/O writes, controller resets) empties the
//   whole store before it is sent, whether it then works or not, and a
//   reply fetched while such a command was in flight is not kept; a bus
//   rescan empties what is held for its own handle, and the adapter lists;
// - a scope names its pass; a scope of another pass empties the store, so
//   nothing crosses from one re-enumeration into the next, and the end of
//   the re-enumeration empties it too, so it holds nothing between runs;
// - with no scope open on the calling thread nothing is looked up or kept;
// - a reply the command cache holds (it answered the read, or kept what the
//   send brought back) is not kept again: the cache answers the same read.
//
// The store is process-wide and guarded by CacheLock() (commandcache.h), a
// leaf lock: no command is sent while it is held. A reply sent without the
// lock is kept only if the store was not emptied while it was on its way.
#ifndef VORN_COMMANDMOD_SHAREDREADS_H
#define VORN_COMMANDMOD_SHAREDREADS_H

#include "commandgateway.h"
#include "sysmoddiscovery.h"
#include "sysmodrequests.h"

#include <cstdint>
#include <string>
#include <vector>

class SharedReadScope
{
public:
    // pass 0 opens nothing: the thread's earlier scope, if any, stays the
    // one in force.
    explicit SharedReadScope(std::uint64_t pass);
    ~SharedReadScope();

    SharedReadScope(const SharedReadScope&) = delete;
    SharedReadScope& operator=(const SharedReadScope&) = delete;

    // A pass number never handed out before (never 0).
    static std::uint64_t NewPass();

private:
    std::uint64_t m_outer;
    bool m_opened;
};

namespace SharedReads {

// Whether the calling thread holds a scope.
bool Active();

// Answers request from the store; false when it must be sent.
bool Answer(std::string const& handle, Interface::SysMod::Command::BMICRequest& request);
bool Answer(std::string const& handle, Interface::SysMod::Command::SCSIRequest& request);

// Marks the start of a send that may be kept: returns the write gate's
// ticket (commandcache.h), handed back to Keep after the send.
std::uint64_t BeforeSend();
// Whether only bus rescans (of the handles given back) came after the
// ticket BeforeSend gave; false when a write or another change did.
bool RescansSince(std::uint64_t writes, std::vector<std::string>& handles);

// Keeps a reply that was just sent (request as the send left it; the
// lengths the request had before the send).
void Keep(std::string const& handle, Interface::SysMod::Command::BMICRequest const& request,
          std::uint32_t dataLength, std::uint32_t senseRoom, std::uint64_t writes);
void Keep(std::string const& handle, Interface::SysMod::Command::SCSIRequest const& request,
          std::uint32_t dataLength, std::uint32_t senseRoom, std::uint64_t writes);
// How many replies the store holds, of every handle.
std::size_t RepliesHeld();

// The controller's device lists (physical devices by kind; logical devices
// and drive numbers), kept like replies: found again only after a command
// that is not a plain read, or in another pass. Find* answers from the
// store (false: discover them); Keep* keeps what a discovery found, given
// BeforeSend's count taken before it.
bool FindPhysicalDevices(std::string const& handle, Interface::SysMod::Discovery::PhysicalDeviceLists& devices);
// The kept handles of one kind only (empty when the list has none of it).
bool FindPhysicalDevicesOfKind(std::string const& handle, unsigned short kind, Common::list<std::string>& devices);
void KeepPhysicalDevices(std::string const& handle,
                         Interface::SysMod::Discovery::PhysicalDeviceLists const& devices, std::uint64_t writes);
bool FindLogicalDevices(std::string const& handle, Common::list<std::string>& devices,
                        Interface::SysMod::Discovery::LocalLogicalDevices& numbers);
void KeepLogicalDevices(std::string const& handle, Common::list<std::string> const& devices,
                        Interface::SysMod::Discovery::LocalLogicalDevices const& numbers, std::uint64_t writes);

// True to the first caller of a pass, false to every later one (a write or
// rescan does not change it): the host-bus-adapter walks that are taken
// together are taken once a pass. hostBusAdapters: the host bus adapters
// adapter discovery listed in the pass (KeepAdapters), kept through writes
// and rescans, which add or remove no adapter; empty when none was listed.
bool FirstAdapterWalks(Common::list<std::string>& hostBusAdapters);

// The adapter lists of adapter discovery (with the system's one adapter
// policy), kept like the device lists.
bool FindAdapters(AdapterListCache& adapters);
void KeepAdapters(AdapterListCache const& adapters, std::uint64_t writes);

// A command that is not a plain read is about to be sent: everything kept
// goes.
void Forget();
// A bus rescan is about to be asked of the handle's driver: it changes no
// device's state, only what the operating system sees of it; the replies of
// that handle and the adapter lists go, the others stay.
void Forget(std::string const& handle);

// The re-enumeration the store served has run its last pass: everything
// kept goes, so that nothing a pass read stays held between runs. (The
// store registers this with the device model's end of a re-enumeration.)
void EndPass();

// Number of replies held (for tests).
std::size_t Held();

} // namespace SharedReads

#endif
