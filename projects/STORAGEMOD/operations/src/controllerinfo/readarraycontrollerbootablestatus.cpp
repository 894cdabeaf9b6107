/*
 * Decides whether an array controller is the one the system boots from and publishes the answer as
 * a true or false attribute. The filter lets through only array controllers on a system with
 * legacy EV support that have a known slot, a subsystem id and no cabinet. The visit then turns
 * slot and subsystem id from text into numbers and asks the boot utilities about the pair.
 */
#include "readarraycontrollerbootablestatus.h"

#include <cctype>

#include "arraycontroller.h"
#include "attributepublisher.h"
#include "bootutils.h"
#include "commonstring.h"
#include "controllerinfonames.h"
#include "controllersettingsnames.h"
#include "filter.h"
#include "filterreturn.h"
#include "firmwarevariables.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;

}  // namespace

ReadArrayControllerBootableStatus::ReadArrayControllerBootableStatus() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
ReadArrayControllerBootableStatus::~ReadArrayControllerBootableStatus() {}

std::string ReadArrayControllerBootableStatus::nameImpl() const
{
    return AC::OPERATION_READ_ARRAY_CONTROLLER_BOOTABLE_STATUS;
}

Core::DeviceOperation::EnType ReadArrayControllerBootableStatus::eTypeImpl() const { return READ; }

Common::shared_ptr<Core::Filter> ReadArrayControllerBootableStatus::pFilterImpl() const
{
    class ReadArrayControllerBootableStatus : public Core::Filter {
    public:
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const
        {
            Core::FilterReturn verdict;
            if (!device || !device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                      AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
                verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
                return verdict;
            }
            // Tested after the device type, so a device that is no array controller is told the
            // operation does not apply, rather than that the system lacks support.
            if (!Interface::SysMod::System::IsLegacyEVSupported()) {
                verdict = Interface::StorageMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_EV_NOT_SUPPORTED;
                return verdict;
            }
            if (!device->hasAttribute(AC::ATTR_NAME_SLOT) || !device->hasAttribute(AC::ATTR_NAME_SUBSYSTEM_ID) ||
                device->hasAttributeAndIs(AC::ATTR_NAME_SLOT, AC::ATTR_VALUE_SLOT_UNKNOWN) ||
                device->hasAttribute(AC::ATTR_NAME_CABINET))
                verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            return verdict;
        }
    };
    // Inside this method the local filter class hides the operation of the same name, so this
    // creates the filter and not another operation.
    return Common::shared_ptr<Core::Filter>(new ReadArrayControllerBootableStatus());
}

// Reads the leading decimal number after optional white space and ignores what follows it: " 12"
// gives 12 and "3A" gives 3. Text without a leading digit, or a number above 255, returns false
// and leaves the slot argument untouched.
bool ReadArrayControllerBootableStatus::slotNumber(const std::string& text, unsigned char& slot)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    unsigned int value = 0;
    bool digits = false;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        digits = true;
        value = value * 10 + static_cast<unsigned int>(text[at] - '0');
        // Checked after each digit, so the value cannot overflow however long the text is: it is
        // at most 255 before a step and 2559 after it. "256" is refused at its third digit.
        if (value > 255)
            return false;
    }
    if (!digits)
        return false;
    slot = static_cast<unsigned char>(value);
    return true;
}

unsigned int ReadArrayControllerBootableStatus::subsystemIdentity(const std::string& text)
{
    return Common::decimalValue<unsigned int>(text);
}

Core::OperationReturn ReadArrayControllerBootableStatus::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    // For the family trimmed below, "12" becomes "1", while a text of one character is kept whole
    // so that the trim cannot empty it.
    std::string slotText = controller.getValueFor(AC::ATTR_NAME_SLOT);
    const unsigned int identity = subsystemIdentity(controller.getValueFor(AC::ATTR_NAME_SUBSYSTEM_ID));
    // This family reports its slot with one trailing character.
    if (controller.hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
                                     AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK) &&
        slotText.size() > 1)
        slotText.erase(slotText.size() - 1);
    // A slot text that names no slot is never tested against the boot order.
    unsigned char slot = 0;
    // The && keeps the boot lookup from running with the placeholder slot 0 when the text had no
    // usable number. Such a controller is published as not being the boot controller, and the
    // operation still succeeds.
    const bool boot = slotNumber(slotText, slot) && Core::SysMod::BootUtils::IsBootController(slot, identity);
    Core::AttributePublisher::Publish(controller, AC::ATTR_NAME_IS_BOOT_CONTROLLER,
                                      boot ? AC::ATTR_VALUE_IS_BOOT_CONTROLLER_TRUE
                                           : AC::ATTR_VALUE_IS_BOOT_CONTROLLER_FALSE);
    return result;
}

}  // namespace Operations
