/*
 * Represents an expander reached through a SCSI handle, from which its device index is derived.
 * Equality asks whether two handles mean the same device, while the identity text joins the
 * identity of the storage system above with the index.
 */
#include "expander.h"

#include "devicehandle.h"
#include "expandernames.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Schema {

Expander::Expander(const std::string& handle) : ConcreteSCSIDevice(handle)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::Expander::ATTR_VALUE_TYPE_EXPANDER))));
    // bmicIndex reads the handle, which the base constructor has already stored. The attribute
    // keeps the index as it was at construction, while toStringImpl derives it again.
    Receive(Core::Attribute(Interface::StorageMod::Expander::ATTR_NAME_DEVICE_NUMBER,
                            Core::AttributeValue(std::to_string(bmicIndex()))));
}

Expander::~Expander() {}

unsigned short Expander::bmicIndex() const
{
    return Core::SysMod::getDeviceIndex(handle());
}

bool Expander::operator==(const Core::Device& other) const
{
    const Expander* expander = dynamic_cast<const Expander*>(&other);
    return expander != nullptr && Core::SysMod::isSameDevice(handle(), expander->handle());
}

void Expander::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    const Expander* same = dynamic_cast<const Expander*>(fresh.get());
    if (same == nullptr || same == this)
        return;
    // Only the SCSI base part is assigned, through base references; the self check above has
    // already ruled out copying onto itself.
    static_cast<ConcreteSCSIDevice&>(*this) = static_cast<const ConcreteSCSIDevice&>(*same);
}

std::string Expander::toStringImpl() const
{
    return Lookup::identityOf(storageSystemFinder(Lookup::parentOf(*this))) + ",E:" +
           std::to_string(bmicIndex());
}

Core::OperationReturn Expander::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorExpander>(visitor, *this);
}

} // namespace Schema
