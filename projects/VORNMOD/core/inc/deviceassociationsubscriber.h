/*
 * Lets an object be handed shared associations and told to clear them again, with the list type
 * whose iterator clear answers.
 */
#ifndef VORN_CORE_DEVICEASSOCIATIONSUBSCRIBER_H
#define VORN_CORE_DEVICEASSOCIATIONSUBSCRIBER_H

#include "list.h"
#include "sharedptr.h"

namespace Core {

// The name alone is enough here, since the code below only uses shared pointers to it.
class DeviceAssociation;

typedef Common::list<Common::shared_ptr<Core::DeviceAssociation> > AssociationList;

// Receiver of associations.
class DeviceAssociationSubscriber {
public:
    typedef AssociationList::iterator AssociationIterator;

    virtual ~DeviceAssociationSubscriber();
    virtual bool receive(Common::shared_ptr<Core::DeviceAssociation> association) = 0;
    virtual AssociationIterator clear(Common::shared_ptr<Core::DeviceAssociation> association) = 0;
};

} // namespace Core

#endif
