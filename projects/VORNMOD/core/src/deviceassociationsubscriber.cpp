/*
 * Defines the subscriber's destructor, whose body has nothing to release.
 */
#include "deviceassociationsubscriber.h"

#include "deviceassociation.h"

namespace Core {

DeviceAssociationSubscriber::~DeviceAssociationSubscriber() {}

} // namespace Core
