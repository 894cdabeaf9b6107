/*
 * Turns the extents of a storage volume into child devices of that volume. The operation supplies
 * a filter that climbs from the candidate device to its array controller and lets that
 * controller's OFA status decide. On a visit, an iterator opened on the volume's handle yields one
 * record per extent, and each record becomes a DiskExtent that is filled in and then handed to the
 * volume.
 */
#include "discoverdiskextent.h"

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "devicefinder.h"
#include "deviceiterators.h"
#include "discoveryhelpers.h"
#include "diskextent.h"
#include "diskextentnames.h"
#include "filterofastatus.h"
#include "pair.h"
#include "storagevolume.h"
#include "storagevolumenames.h"
#include "vornmodnames.h"

namespace Operations {

DiscoverDiskExtent::DiscoverDiskExtent() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverDiskExtent::~DiscoverDiskExtent() {}

std::string DiscoverDiskExtent::nameImpl() const
{
    return Interface::StorageMod::StorageVolume::OPERATION_DISCOVER_DISK_EXTENTS;
}

Core::DeviceOperation::EnType DiscoverDiskExtent::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverDiskExtent::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverDiskExtentFilter());
}

Core::FilterReturn DiscoverDiskExtentFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::DeviceFinder finder(device);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)));
    Common::shared_ptr<Core::Device> controller = finder.find(Core::DeviceFinder::DIRECTION_UP);
    // With no array controller above the device there is no OFA status to check, so the default
    // verdict is returned.
    if (!controller)
        return Core::FilterReturn();
    return FilterOFAStatus(0).applyImpl(controller);
}

Core::OperationReturn DiscoverDiskExtent::visit(Schema::StorageVolume& volume)
{
    // Being a named object, this lives until visit returns and so spans the whole iteration; an
    // unnamed temporary would end on this line.
    const Discovery::PassReads passReads(*this);
    namespace DE = Interface::StorageMod::DiskExtent;
    StorageExtentIterator extents(volume.handle());
    for (StorageExtentIterator::iterator it = extents.beginExtent(); it != extents.endExtent(); ++it) {
        // The device class takes the name before the mount point.
        Common::shared_ptr<Core::Device> extent(
            new Schema::DiskExtent(it->number, it->offset, it->size, it->name, it->mountPoint, it->windowsDynamicDisk));
        // The record's second and third texts are the partition's own GUID
        // and its type GUID.
        Core::AttributePublisher::Publish(*extent, DE::ATTR_NAME_DISK_EXTENT_GUID, it->spareText);
        Core::AttributePublisher::Publish(*extent, DE::ATTR_NAME_DISK_EXTENT_TYPE_GUID, it->typeGuid);
        // Handed over last, so the volume receives an extent that already carries both GUIDs.
        volume.receive(extent);
    }
    return Core::OperationReturn();
}

} // namespace Operations
