#ifndef VORN_STORAGEMODINTERFACE_H
#define VORN_STORAGEMODINTERFACE_H

namespace Interface {
namespace StorageMod {

// The storage module's start-up entry, called by the client once beside the
// core module's initialiser and before it takes the root. Registers the
// storage device types with their class-wide operation lists and declares
// each (device type, operation) pair in the operation registry: a pair
// flagged for activation puts one instance of its operation on the type's
// list at once; the others are offered only after the client activates
// them by name (Core::Device::RegisterOperation). The first call does the
// work; later calls change nothing.
void InitializeModule();

}  // namespace StorageMod
}  // namespace Interface

#endif
