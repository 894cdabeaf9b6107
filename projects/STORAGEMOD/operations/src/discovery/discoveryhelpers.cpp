#include "discoveryhelpers.h"

#include "storagefinders.h"

namespace Operations {
namespace Discovery {

void associateWithinStorageSystem(Core::DeviceAssociationOperation& operation,
                                  Common::shared_ptr<Core::Device> device,
                                  const Common::list<Core::DeviceAssociationOperation::AssociationPredicate*>& predicates)
{
    Common::shared_ptr<Core::Device> root = storageSystemFinder(device);
    if (device && root)
        operation.buildAssociations(device, predicates, root);
}

} // namespace Discovery
} // namespace Operations
