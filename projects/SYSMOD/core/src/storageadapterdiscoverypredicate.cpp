/*
 * Accepts every storage adapter put to it and classes each as ADAPTER_OTHER, whatever its
 * properties say.
 */
#include "storageadapterdiscoverypredicate.h"

namespace Interface {
namespace SysMod {
namespace Discovery {

StorageAdapterDriverMap StorageAdapterDriverWhiteList;
StorageAdapterDriverMap StorageAdapterDriverBlackList;

StorageAdapterDiscoveryPredicate::~StorageAdapterDiscoveryPredicate() {}

bool StorageAdapterDiscoveryPredicate::CanDiscoverStorageAdapter(const std::string (&)[28], EnStorageAdapterType& type)
{
    // Set before the only return, so the caller's earlier value never survives.
    type = ADAPTER_OTHER;
    return true;
}

} // namespace Discovery
} // namespace SysMod
} // namespace Interface
