/*
 * Publishes a remote volume device under the controller for each logical device handle that the
 * iterator lists. The visit obtains the list and passes it to discoverHandles, which takes the
 * attributes of each volume from its handle string.
 */
#include "discoverremotevolumes.h"

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "devicehandle.h"
#include "deviceiterators.h"
#include "discoveryhelpers.h"
#include "remotevolume.h"
#include "remotevolumenames.h"
#include "vornmodnames.h"

namespace Operations {

namespace AC = Interface::StorageMod::ArrayController;

DiscoverRemoteVolumes::DiscoverRemoteVolumes() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
DiscoverRemoteVolumes::~DiscoverRemoteVolumes() {}
std::string DiscoverRemoteVolumes::nameImpl() const { return AC::OPERATION_DISCOVER_REMOTE_VOLUMES; }
Core::DeviceOperation::EnType DiscoverRemoteVolumes::eTypeImpl() const { return DISCOVER; }

Common::shared_ptr<Core::Filter> DiscoverRemoteVolumes::pFilterImpl() const
{
    return Discovery::ofaStatusFilter();
}

Core::OperationReturn DiscoverRemoteVolumes::visit(Schema::ArrayController& controller)
{
    const Discovery::PassReads passReads(*this);
    LogicalDeviceIterator volumes(controller);
    // A list that could not be obtained is returned as its own result. An empty list is no
    // failure: the loop then publishes nothing and the visit succeeds.
    if (!volumes.listed)
        return Discovery::unlisted();
    discoverHandles(controller, volumes.logicalDevices);
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

void DiscoverRemoteVolumes::discoverHandles(Core::Device& controller, const Common::list<std::string>& handles)
{
    namespace RV = Interface::StorageMod::RemoteVolume;
    for (Common::list<std::string>::const_iterator it = handles.begin(); it != handles.end(); ++it) {
        // The table is created anew for each handle, so no property of one volume can carry over
        // to the next.
        Core::SysMod::DevicePropertyTable fields;
        Core::SysMod::toPropertyTable(*it, fields);
        Common::shared_ptr<Core::Device> volume(new Schema::RemoteVolume());
        volume->Receive(Core::Attribute(RV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER,
                                        Core::AttributeValue(fields[Core::SysMod::SPID_UNIQUE_IDENTIFIER])));
        // The box index comes from the handle string itself and not from the parsed table; the
        // cast keeps its low 16 bits.
        volume->Receive(Core::Attribute(
            RV::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX,
            Core::AttributeValue(static_cast<unsigned short>(Core::SysMod::getDeviceBusIndex(*it)))));
        volume->Receive(Core::Attribute(RV::ATTR_NAME_VOLUME_NUMBER,
                                        Core::AttributeValue(fields[Core::SysMod::SPID_DEVICE_INDEX])));
        // Publishing comes last, when all three attributes have been set on the volume.
        publish(controller, volume);
    }
}

}  // namespace Operations
