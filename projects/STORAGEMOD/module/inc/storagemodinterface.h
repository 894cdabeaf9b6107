#ifndef VORN_STORAGEMODINTERFACE_H
#define VORN_STORAGEMODINTERFACE_H

#include <string>
#include <vector>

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

// One (device type, operation) pair of the module's registration table, in
// the order InitializeModule declares them: the operation's name and
// whether it joins the type's list at once.
struct RegisteredPair {
    std::string typeName;
    std::string operationName;
    bool activate;
};
std::vector<RegisteredPair> RegistrationTable();

}  // namespace StorageMod
}  // namespace Interface

#endif
