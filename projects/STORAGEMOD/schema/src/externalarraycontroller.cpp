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

namespace {

// The controller's index with its remote box index after it. Run together
// ("16" box 0 is "160") that reads one way only for a box of one digit (the
// last digit is the box), and is kept there; any other box is told apart
// with a separator ("1@60"), so index 1 box 60 and index 16 box 0 stay two
// controllers. Without a box index the text says so.
std::string indexAndBox(unsigned short index, const std::string* box)
{
    if (box == nullptr)
        return Conversion::toString(index) + "noRemoteBoxIndex";
    const bool oneDigit = box->size() == 1 && (*box)[0] >= '0' && (*box)[0] <= '9';
    return Conversion::toString(index) + (oneDigit ? "" : "@") + *box;
}

} // namespace

std::string ExternalArrayController::toStringImpl() const
{
    Common::shared_ptr<Core::Device> storage = storageSystemFinder(Lookup::parentOf(*this));
    const bool boxed = hasAttribute(EAC::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX);
    const std::string box = boxed ? getValueFor(EAC::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX) : std::string();
    return Lookup::identityOf(storage) + ",EAC:" + indexAndBox(bmicIndex(), boxed ? &box : nullptr);
}

Core::OperationReturn ExternalArrayController::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorExternalArrayController>(visitor, *this);
}

} // namespace Schema
