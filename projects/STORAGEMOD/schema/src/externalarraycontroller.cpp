#include "externalarraycontroller.h"

#include "conversion.h"
#include "devicehandle.h"
#include "externalarraycontrollernames.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace EAC = Interface::StorageMod::ExternalArrayController;

namespace Schema {

ExternalArrayController::ExternalArrayController(const std::string& handle) : ConcreteSCSIDevice(handle)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(EAC::ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER))));
    Receive(Core::Attribute(EAC::ATTR_NAME_DEVICE_NUMBER, Core::AttributeValue(Conversion::toString(bmicIndex()))));
}

ExternalArrayController::~ExternalArrayController() {}

unsigned short ExternalArrayController::bmicIndex() const { return Core::SysMod::getDeviceIndex(handle()); }

bool ExternalArrayController::operator==(const Core::Device& other) const
{
    const ExternalArrayController* controller = dynamic_cast<const ExternalArrayController*>(&other);
    return controller != nullptr && Core::SysMod::isSameDevice(handle(), controller->handle());
}

void ExternalArrayController::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    const ExternalArrayController* same = dynamic_cast<const ExternalArrayController*>(fresh.get());
    if (same == nullptr || same == this)
        return;
    static_cast<ConcreteSCSIDevice&>(*this) = static_cast<const ConcreteSCSIDevice&>(*same);
}

std::string ExternalArrayController::toStringImpl() const
{
    Common::shared_ptr<Core::Device> storage = storageSystemFinder(Lookup::parentOf(*this));
    const std::string box = hasAttribute(EAC::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX)
                                ? getValueFor(EAC::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX)
                                : std::string("noRemoteBoxIndex");
    return Lookup::identityOf(storage) + ",EAC:" + Conversion::toString(bmicIndex()) + box;
}

Core::OperationReturn ExternalArrayController::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorExternalArrayController>(visitor, *this);
}

} // namespace Schema
