#ifndef VORN_OPERATIONS_DISCOVERDISKEXTENT_H
#define VORN_OPERATIONS_DISCOVERDISKEXTENT_H

#include <string>

#include "deviceoperation.h"
#include "filter.h"
#include "visitorstoragevolume.h"

namespace Operations {

// One Schema::DiskExtent per partition the operating system reports on a
// storage volume, with its number, offset, size, mount point, name,
// dynamic-disk flag and both partition GUIDs (stored also when empty).
// Always succeeds; sends no device command.
class DiscoverDiskExtent : public Schema::VisitorStorageVolume, public Core::DeviceOperation {
public:
    DiscoverDiskExtent();
    virtual ~DiscoverDiskExtent();

    virtual Core::OperationReturn visit(Schema::StorageVolume& volume);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
};

// Unavailable while the array controller above the volume (if any)
// performs online firmware activation.
class DiscoverDiskExtentFilter : public Core::Filter {
public:
    virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const;
};

} // namespace Operations

#endif
