#ifndef VORN_SCHEMA_STORAGEVOLUME_H
#define VORN_SCHEMA_STORAGEVOLUME_H

#include <string>

#include "transportmixins.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorstoragevolume.h"

namespace Schema {

// Placeholder of the StorageVolume device class: type attribute, class-wide operation
// list and double dispatch only.
class StorageVolume : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, StorageVolume>,
    public ConcreteSCSIDevice,
    public DeviceOperationRegistry<StorageVolume> {
public:
    StorageVolume();
    virtual ~StorageVolume();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
