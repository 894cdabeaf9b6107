#ifndef VORN_SCHEMA_STORAGEENCLOSURE_H
#define VORN_SCHEMA_STORAGEENCLOSURE_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorstorageenclosure.h"

namespace Schema {

// Placeholder of the StorageEnclosure device class: type attribute, class-wide operation
// list and double dispatch only.
class StorageEnclosure : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, StorageEnclosure>,
    public BMICForwardDevice,
    public DeviceOperationRegistry<StorageEnclosure> {
public:
    StorageEnclosure();
    virtual ~StorageEnclosure();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
