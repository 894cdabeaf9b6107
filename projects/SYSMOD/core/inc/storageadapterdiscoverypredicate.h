// Adapter types and the caller's filter of adapter discovery.
//
// DiscoverStorageAdapters (sysmoddiscovery.h) asks a
// StorageAdapterDiscoveryPredicate about every adapter it finds: whether it
// is wanted and, when it is, of which EnStorageAdapterType. The type decides
// how the adapter's handle is completed and into which list it goes.
#ifndef VORN_SYSMOD_STORAGEADAPTERDISCOVERYPREDICATE_H
#define VORN_SYSMOD_STORAGEADAPTERDISCOVERYPREDICATE_H

#include "map.h"

#include <string>

namespace Interface {
namespace SysMod {
namespace Discovery {

enum EnStorageAdapterType
{
    ADAPTER_CISS = 0,       // controller driven through its driver's CISS pass-through
    ADAPTER_CISS_BSG = 1,   // CISS controller whose only node is a bsg node the controller rules refuse
    ADAPTER_SIS = 2,        // controller on the aacraid driver
    ADAPTER_PQI = 3,        // controller on the smartpqi driver
    ADAPTER_PQI_ON_SIS = 4, // PQI-family controller bound to the aacraid driver
    ADAPTER_CSMI = 5,       // SAS HBA reached through CSMI
    ADAPTER_NVME = 6,       // NVMe controller
    ADAPTER_OTHER = 9       // any adapter without special handling
};

// Kernel driver name to adapter type.
typedef Common::map<std::string, EnStorageAdapterType> StorageAdapterDriverMap;

// The drivers adapter discovery handles itself; filled by the first
// DiscoverStorageAdapters of the process.
extern StorageAdapterDriverMap StorageAdapterDriverWhiteList;
// Drivers a caller's predicate refuses; the system never fills it.
extern StorageAdapterDriverMap StorageAdapterDriverBlackList;

class StorageAdapterDiscoveryPredicate
{
public:
    virtual ~StorageAdapterDiscoveryPredicate();

    // `table` is the adapter's handle split into its 28 fields, as filled so
    // far. Returns whether the adapter is wanted; when true, `type` is set.
    // This base version takes every adapter as ADAPTER_OTHER.
    virtual bool CanDiscoverStorageAdapter(const std::string (&table)[28], EnStorageAdapterType& type);
};

} // namespace Discovery
} // namespace SysMod
} // namespace Interface

#endif
