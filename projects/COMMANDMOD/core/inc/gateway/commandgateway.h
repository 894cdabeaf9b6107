// The command gateway: the one road from command objects and device
// iterators to the operating-system layer's senders and discovery. With the
// command cache on (commandcache.h) it answers repeated reads from the
// controller's cache state, keeps the controller's discovery lists and the
// first adapter discovery; with it off every function is a plain forward.
#ifndef VORN_COMMANDMOD_COMMANDGATEWAY_H
#define VORN_COMMANDMOD_COMMANDGATEWAY_H

#include "list.h"
#include "map.h"
#include "sysmoddiscovery.h"
#include "sysmodrequests.h"

#include <string>

struct AdapterListCache
{
    Common::list<std::string> arrayControllers;
    Common::list<std::string> csmiAdapters;
    Common::list<std::string> nvmeAdapters;
    Common::list<std::string> otherAdapters;
};

struct _MODROOT_CACHE_STATE
{
    bool filled = false;
    AdapterListCache adapters;
};

// The root-level adapter cache: filled by the first adapter discovery made
// with the command cache on, kept for the life of the process. Guarded by
// CacheLock().
extern _MODROOT_CACHE_STATE g_modRootCacheState;

// The machine's change lock was just taken: another process may have
// changed any device since this one kept a reply, so the command cache's
// states (their switches stay), the root-level adapter lists and the
// pass's shared replies all go, and what the change reads before it acts
// comes from the devices.
void ForgetRepliesOfEarlierLooks();

bool ProcessSCSICommand(std::string const& handle, Interface::SysMod::Command::SCSIRequest& request,
                        bool passThrough, bool noCache);
bool ProcessBMICCommand(std::string const& handle, Interface::SysMod::Command::BMICRequest& request,
                        bool passThrough, bool noCache);
bool ProcessATACommand(std::string const& handle, Interface::SysMod::Command::ATARequest& request,
                       bool passThrough, bool noCache);
bool ProcessNVMECommand(std::string const& handle, Interface::SysMod::Command::NVMERequest& request);
bool ProcessCSMICommand(std::string const& handle, Interface::SysMod::Command::CSMIRequest& request);
bool ProcessLogicalIOCommand(std::string const& handle, Interface::SysMod::Command::LogicalIORequest& request);
bool ProcessSMPCommand(std::string const& handle, Interface::SysMod::Command::SMPRequest& request);
bool ProcessRegNewDisk(std::string const& handle);
// A controller reset changes what the controller answers: it takes the
// writes' road, emptying the pass's shared replies and the command cache's
// state of the controller first.
bool ProcessControllerResetCommand(std::string const& handle,
                                   Interface::SysMod::Command::ControllerResetRequest& request);

void ProcessStorageAdapterIterator(Common::list<std::string>& arrayControllers,
                                   Common::list<std::string>& csmiAdapters,
                                   Common::list<std::string>& nvmeAdapters,
                                   Common::list<std::string>& otherAdapters,
                                   Interface::SysMod::Discovery::StorageAdapterDiscoveryPredicate& predicate);
// Both false when the controller did not answer its list (the lists are
// then empty, and no empty list).
bool ProcessPhysicalDeviceIterator(std::string const& handle,
                                   Interface::SysMod::Discovery::PhysicalDeviceLists& devicesByKind);
// One kind's handles of that list (empty when it has none of that kind);
// false as above. Only that kind is copied out of a list kept this pass.
bool ProcessPhysicalDevicesOfKind(std::string const& handle, unsigned short kind, Common::list<std::string>& devices);
bool ProcessLogicalDeviceIterator(std::string const& handle, Common::list<std::string>& devices,
                                  Interface::SysMod::Discovery::LocalLogicalDevices& driveNumbers);
void ProcessStorageVolumeIterator(std::string const& handle, Common::list<std::string>& volumes);
bool ProcessMaskedPhysicalDevice(std::string const& handle, unsigned short index,
                                 Interface::SysMod::Discovery::EnPhysicalDeviceType kind,
                                 Common::list<std::string>& devices);
bool ProcessMaskedLogicalDevice(std::string const& handle, unsigned short number,
                                Interface::SysMod::Discovery::LocalLogicalDevices& driveNumbers);

#endif
