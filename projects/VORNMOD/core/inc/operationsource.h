#ifndef VORN_CORE_OPERATIONSOURCE_H
#define VORN_CORE_OPERATIONSOURCE_H

#include <string>

#include "list.h"
#include "operationreturn.h"
#include "sharedptr.h"

namespace Core {

class DeviceOperation;
class VisitorDevice;

typedef Common::list<Common::shared_ptr<Core::DeviceOperation> > OperationList;

// The device side: the operations a device offers, and the dispatch hook
// each device class implements.
class OperationSource {
public:
    typedef OperationList::iterator OperationIterator;

    virtual OperationIterator beginOperation() = 0;
    virtual OperationIterator endOperation() = 0;
    virtual bool hasOperation(const std::string& name) = 0;
    virtual Common::shared_ptr<Core::DeviceOperation> getOperation(const std::string& name) = 0;
    virtual ~OperationSource();
    // Starts from a result with ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE; when
    // the visitor is of the class's own visitor interface, answers that
    // interface's visit of this device.
    virtual OperationReturn performImpl(Core::VisitorDevice& visitor) = 0;
};

} // namespace Core

#endif
