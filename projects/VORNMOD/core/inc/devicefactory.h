#ifndef VORN_CORE_DEVICEFACTORY_H
#define VORN_CORE_DEVICEFACTORY_H

#include "sharedptr.h"

namespace Core {

class Device;

// Gives the single root of the device tree. The first call anywhere builds
// the root (a Schema::ModRoot) and refreshes it once; every call, through
// any factory object, answers that same root. Building the root discovers
// nothing: discovery starts when the root is re-enumerated.
class DeviceFactory {
public:
    DeviceFactory();
    virtual Common::shared_ptr<Core::Device> pRoot() const;
    virtual ~DeviceFactory();
};

} // namespace Core

#endif
