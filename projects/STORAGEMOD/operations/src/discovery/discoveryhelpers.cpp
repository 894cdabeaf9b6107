#include "discoveryhelpers.h"

#include "filterofastatus.h"
#include "storagefinders.h"

namespace Operations {
namespace Discovery {

Common::shared_ptr<Core::Filter> ofaStatusFilter()
{
    return Common::shared_ptr<Core::Filter>(new FilterOFAStatus());
}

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
