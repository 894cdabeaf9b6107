#include "storagemodinterface.h"

#include <string>

#include "deviceoperationcreator.h"
#include "deviceoperationregistry.h"
#include "modroot.h"
#include "operationregistry.h"
#include "operationregistrytables.h"
#include "sharedptr.h"
#include "vornmodnames.h"
#include "writeallowedcontrollerdiscovery.h"

namespace Interface {
namespace StorageMod {

namespace {

// One pair of the registration table: the type is registered with its
// class's list (the registry keeps the first list of a type and ignores the
// repeats), then the pair is declared with a new creator of the operation.
// With activate set one instance joins the type's list at once; without it
// the operation is offered once the client activates it by name.
template <class Device, class Op>
void registerPair(const char* typeName, bool activate)
{
    RegisterSchema(typeName, &DeviceOperationRegistry<Device>::sm_operations);
    Common::shared_ptr<DeviceOperationCreatorBase> creator(new DeviceOperationCreator<Op>());
    RegisterOperation(typeName, creator, activate);
}

}  // namespace

void InitializeModule()
{
    static bool sModuleInitialized = false;
    if (sModuleInitialized)
        return;
    sModuleInitialized = true;

    // Root device.
    const char* const root = Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT;
    registerPair<Schema::ModRoot, Operations::WriteAllowedControllerDiscovery>(root, false);
}

}  // namespace StorageMod
}  // namespace Interface
