#ifndef VORN_CORE_DEVICEASSOCIATIONPUBLISHER_H
#define VORN_CORE_DEVICEASSOCIATIONPUBLISHER_H

namespace Core {

// Base of the operations that build associations.
class DeviceAssociationPublisher {
public:
    virtual ~DeviceAssociationPublisher();
};

} // namespace Core

#endif
