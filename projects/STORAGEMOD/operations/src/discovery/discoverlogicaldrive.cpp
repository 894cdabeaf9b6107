/*
 * Publishes an array's logical drives as its children, by one of two routes. When the operation
 * context names this array as the source of a re-enumeration, drive numbers come from the array's
 * bitmap and handles from a device iterator built here on its controller. Otherwise both come from
 * the details the array already holds, with no controller lookup.
 */
#include "discoverlogicaldrive.h"

#include "array.h"
#include "arraycontroller.h"
#include "arraynames.h"
#include "deviceiterators.h"
#include "discoveryhelpers.h"
#include "logicaldrive.h"
#include "operationcontext.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace AR = Interface::StorageMod::Array;

DiscoverLogicalDrive::DiscoverLogicalDrive() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverLogicalDrive::~DiscoverLogicalDrive() {}

std::string DiscoverLogicalDrive::nameImpl() const
{
    return AR::OPERATION_DISCOVER_LOGICAL_DRIVES;
}

Core::DeviceOperation::EnType DiscoverLogicalDrive::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverLogicalDrive::pFilterImpl() const
{
    return Discovery::ofaStatusFilter();
}

Core::OperationReturn DiscoverLogicalDrive::visit(Schema::Array& array)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    Common::shared_ptr<Core::OperationContext> context = getOperationContext();
    const std::string& source = Core::OperationContext::ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID;
    // The order of these tests matters: the item's value is read only once the context and the
    // item are known to exist.
    const bool sourceCase =
        context && context->hasContextItem(source) &&
        context->getContextItemValue(source) == array.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_UNIQUE_ID);
    if (sourceCase) {
        Common::shared_ptr<Core::Device> found = arrayControllerFinder(array.pParent());
        Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(found.get());
        // With no array controller found, nothing is published and the result is still success.
        if (!controller)
            return result;
        LogicalDeviceIterator volumes(*controller);
        // Checked before the loop, since a failed listing would otherwise look like drives without
        // handles.
        if (!volumes.listed)
            return Discovery::unlisted();
        const LogicalDriveMap& map = array.logicalDriveMap();
        // Eight drive numbers per unit of length: a length of 2 tests numbers 0 to 15.
        const unsigned long long bits = map.length * 8;
        for (unsigned long long n = 0; n < bits; ++n) {
            if (!map.isSet(n))
                continue;
            std::string handle;
            Common::map<unsigned short, std::string>::iterator entry = volumes.findInternal(static_cast<unsigned short>(n));
            // A drive set in the map but missing from the iterator is still published, with an
            // empty handle.
            if (entry != volumes.devicesByNumber.end())
                handle = entry->second;
            publish(array, Common::shared_ptr<Core::Device>(new Schema::LogicalDrive(static_cast<unsigned short>(n), handle)));
        }
        return result;
    }
    const Common::list<Schema::Array::LogicalDriveDetails>& details = array.logicalDriveDetails();
    for (Common::list<Schema::Array::LogicalDriveDetails>::const_iterator it = details.begin(); it != details.end(); ++it)
        publish(array, Common::shared_ptr<Core::Device>(new Schema::LogicalDrive(it->driveNumber, it->deviceHandle)));
    return result;
}

}  // namespace Operations
