#ifndef VORN_CORE_DEVICEOPERATIONREGISTRY_H
#define VORN_CORE_DEVICEOPERATIONREGISTRY_H

#include "operationregistry.h"

// The class-wide operation list of device class T, shared by every device
// of the class. A device class derives from DeviceOperationRegistry of
// itself, as its last base. The list is built empty by static
// initialisation and lives until the process ends; it is filled at run time
// by the module initialisers (through RegisterSchema and RegisterOperation)
// and never emptied.
template <class T>
class DeviceOperationRegistry : public Core::OperationRegistry {
public:
    virtual ~DeviceOperationRegistry() {}

    virtual Core::RegisteredOperationList::const_iterator beginRegisteredOperation() const
    {
        return static_cast<const Core::RegisteredOperationList&>(sm_operations).begin();
    }
    virtual Core::RegisteredOperationList::const_iterator endRegisteredOperation() const
    {
        return static_cast<const Core::RegisteredOperationList&>(sm_operations).end();
    }
    virtual void RegisterOperation(Common::shared_ptr<Core::DeviceOperation> operation)
    {
        sm_operations.push_back(operation);
    }

    static Core::RegisteredOperationList sm_operations;
};

template <class T>
Core::RegisteredOperationList DeviceOperationRegistry<T>::sm_operations;

#endif
