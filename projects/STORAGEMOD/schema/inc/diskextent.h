#ifndef VORN_SCHEMA_DISKEXTENT_H
#define VORN_SCHEMA_DISKEXTENT_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitordiskextent.h"

namespace Schema {

// Placeholder of the DiskExtent device class: type attribute, class-wide operation
// list and double dispatch only.
class DiskExtent : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, DiskExtent>,
    public DeviceOperationRegistry<DiskExtent> {
public:
    DiskExtent();
    virtual ~DiskExtent();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
