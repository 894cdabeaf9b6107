#ifndef VORN_CORE_OPERATIONREGISTRY_H
#define VORN_CORE_OPERATIONREGISTRY_H

#include "list.h"
#include "sharedptr.h"

namespace Core {

class DeviceOperation;

typedef Common::list<Common::shared_ptr<Core::DeviceOperation> > RegisteredOperationList;

// How the device object model reaches the class-wide operation list of a
// device's class: every device class derives from DeviceOperationRegistry
// of itself, and the passes cross-cast a device to this interface.
class OperationRegistry {
public:
    typedef RegisteredOperationList::const_iterator RegisteredOperationIterator;

    virtual RegisteredOperationIterator beginRegisteredOperation() const = 0;
    virtual RegisteredOperationIterator endRegisteredOperation() const = 0;
    // Appends the operation to the class-wide list (no duplicate test).
    virtual void RegisterOperation(Common::shared_ptr<Core::DeviceOperation> operation) = 0;
    virtual ~OperationRegistry();
};

} // namespace Core

#endif
