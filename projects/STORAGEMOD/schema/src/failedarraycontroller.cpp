/*
 * Stands for a failed array controller known by an id text instead of a device handle. The id
 * alone decides equality and forms the identity text, so id "3" reads "FAC:3" whatever the parent
 * is.
 */
#include "failedarraycontroller.h"

#include "failedarraycontrollernames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

FailedArrayController::FailedArrayController(const std::string& id) : m_id(id)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(
                                Interface::StorageMod::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER))));
}

FailedArrayController::~FailedArrayController() {}

bool FailedArrayController::operator==(const Core::Device& other) const
{
    // A device of another class casts to null and is unequal, even if its text matches.
    const FailedArrayController* controller = dynamic_cast<const FailedArrayController*>(&other);
    return controller != nullptr && controller->m_id == m_id;
}

std::string FailedArrayController::toStringImpl() const { return "FAC:" + m_id; }

Core::OperationReturn FailedArrayController::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorFailedArrayController>(visitor, *this);
}

} // namespace Schema
