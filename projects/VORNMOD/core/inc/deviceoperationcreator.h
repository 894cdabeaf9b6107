#ifndef VORN_CORE_DEVICEOPERATIONCREATOR_H
#define VORN_CORE_DEVICEOPERATIONCREATOR_H

#include "deviceoperation.h"
#include "sharedptr.h"

// Factory of one operation class.
class DeviceOperationCreatorBase {
public:
    virtual ~DeviceOperationCreatorBase() {}
    // A new, independent operation on every call.
    virtual Common::shared_ptr<Core::DeviceOperation> createOperationPtr() = 0;
};

// Builds Op with its default constructor.
template <class Op>
class DeviceOperationCreator : public DeviceOperationCreatorBase {
public:
    virtual Common::shared_ptr<Core::DeviceOperation> createOperationPtr()
    {
        return Common::shared_ptr<Core::DeviceOperation>(new Op());
    }
};

#endif
