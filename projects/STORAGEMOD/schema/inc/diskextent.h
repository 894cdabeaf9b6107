#ifndef VORN_SCHEMA_DISKEXTENT_H
#define VORN_SCHEMA_DISKEXTENT_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitordiskextent.h"

namespace Schema {

// One partition or extent of a storage volume; everything it knows is in
// its attributes. Identity: the volume's, ",DE:" and the extent number.
class DiskExtent : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, DiskExtent>,
                   public DeviceOperationRegistry<DiskExtent> {
public:
    // Offset and size are published unchanged, in the units of the
    // operating system's extent record.
    DiskExtent(const unsigned int& number, const unsigned long long& offset, const unsigned long long& size,
               const std::string& name, const std::string& mountPoint, bool windowsDynamicDisk);
    virtual ~DiskExtent();

    // A device of this type with the same extent number text.
    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
