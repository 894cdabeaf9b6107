/*
 * Models a UBM backplane known by the id given at construction. Equality uses the id alone; the
 * identity text adds the array controller found from the parent upward and therefore changes with
 * the place in the tree.
 */
#include "ubmbackplane.h"

#include "schemadispatch.h"
#include "schemalookup.h"
#include "ubmbackplanenames.h"
#include "vornmodnames.h"

namespace Schema {

UBMBackplane::UBMBackplane(const std::string&, std::string& backplaneId) : m_backplaneId(backplaneId)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::UBMBackplane::ATTR_VALUE_TYPE_UBM_BACKPLANE))));
}

UBMBackplane::~UBMBackplane() {}

bool UBMBackplane::operator==(const Core::Device& other) const
{
    const UBMBackplane* backplane = dynamic_cast<const UBMBackplane*>(&other);
    return backplane != nullptr && backplane->m_backplaneId == m_backplaneId;
}

std::string UBMBackplane::toStringImpl() const
{
    Common::shared_ptr<Core::Device> parent = Lookup::parentOf(*this);
    // Without a parent the text is fixed and omits the id. With a parent but no controller above,
    // id 7 gives ",UBMBackplane:7".
    if (!parent)
        return "xxx";
    return Lookup::identityOf(Lookup::arrayControllerAbove(parent)) + ",UBMBackplane:" + m_backplaneId;
}

Core::OperationReturn UBMBackplane::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorUBMBackplane>(visitor, *this);
}

} // namespace Schema
