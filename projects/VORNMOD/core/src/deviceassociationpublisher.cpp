/*
 * Defines the publisher's destructor, whose body has nothing to release.
 */
#include "deviceassociationpublisher.h"

namespace Core {

DeviceAssociationPublisher::~DeviceAssociationPublisher() {}

} // namespace Core
