/*
 * Switches optional features on and off for the whole program and reports their present state; no
 * command goes to a device. One table links each argument name and its two values to a static
 * flag. The visit method looks up each argument in it and writes the flag, while getCapabilityPtr
 * walks the same table to build the tree of choices. Because both go through the table and its
 * inversion mark, a new switch needs only a new row.
 */
#include "writesetcapabilitymask.h"

#include "attributevalue.h"
#include "capabilityclass.h"
#include "capabilityinstance.h"
#include "filter.h"
#include "filterreturn.h"
#include "globalcapabilitymask.h"
#include "modrootnames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

typedef Interface::StorageMod::GlobalCapabilityMaskClass Mask;
namespace Status = Interface::VORNMod::OperationReturn;
namespace MR = Interface::StorageMod::ModRoot;

// One settable switch: its argument and the argument's two values.
struct Switch {
    const char* name;
    const char* enable;
    const char* disable;
    // Points at a static flag, so the table holds no state of its own. The const on the rows
    // protects the pointer but not the flag, which is why visit can write through it.
    bool* value;
    bool inverted;        // a "disable" flag: _ENABLE clears it
    bool defaultEnabled;  // which instance carries the default mark
};

// In the order the arguments are matched and the tree lists them. The
// expander-flash switch has no row: nothing sets it. The SEP-flash switch
// starts true yet marks _DISABLE as its default.
const Switch sSwitches[] = {
    {MR::ATTR_NAME_CAPABILITY_MASK_EXPERIMENTAL, MR::ATTR_VALUE_CAPABILITY_MASK_EXPERIMENTAL_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_EXPERIMENTAL_DISABLE, &Mask::m_EnableExperimental, false, false},
    {MR::ATTR_NAME_CAPABILITY_MASK_XOC, MR::ATTR_VALUE_CAPABILITY_MASK_XOC_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_XOC_DISABLE, &Mask::m_EnableXOCMasking, false, false},
    {MR::ATTR_NAME_CAPABILITY_MASK_GENERIC_CONTROLLER, MR::ATTR_VALUE_CAPABILITY_MASK_GENERIC_CONTROLLER_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_GENERIC_CONTROLLER_DISABLE, &Mask::m_EnableGenericControllerSupport, false, false},
    {MR::ATTR_NAME_CAPABILITY_MASK_OFFLINE, MR::ATTR_VALUE_CAPABILITY_MASK_OFFLINE_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_OFFLINE_DISABLE, &Mask::m_EnableOfflineSupport, false, false},
    {MR::ATTR_NAME_CAPABILITY_MASK_ACOUSTIC_DEBUG, MR::ATTR_VALUE_CAPABILITY_MASK_ACOUSTIC_DEBUG_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_ACOUSTIC_DEBUG_DISABLE, &Mask::m_EnableAcousticDebug, false, false},
    {MR::ATTR_NAME_CAPABILITY_MASK_ZUQ_SCRIPTING, MR::ATTR_VALUE_CAPABILITY_MASK_ZUQ_SCRIPTING_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_ZUQ_SCRIPTING_DISABLE, &Mask::m_EnableZUQScripting, false, false},
    {MR::ATTR_NAME_CAPABILITY_MASK_ZUQ_SCRIPTING_SPLITJOIN,
     MR::ATTR_VALUE_CAPABILITY_MASK_ZUQ_SCRIPTING_SPLITJOIN_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_ZUQ_SCRIPTING_SPLITJOIN_DISABLE,
     &Mask::m_EnableZUQScriptingSplitJoin, false, false},
    {MR::ATTR_NAME_CAPABILITY_MASK_ANY_SEP_FLASH, MR::ATTR_VALUE_CAPABILITY_MASK_ANY_SEP_FLASH_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_ANY_SEP_FLASH_DISABLE, &Mask::m_EnableAnySEPFlash, false, false},
    {MR::ATTR_NAME_CAPABILITY_MASK_READ_PDRIVE_CONTROLLER_INFO,
     MR::ATTR_VALUE_CAPABILITY_MASK_READ_PDRIVE_CONTROLLER_INFO_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_READ_PDRIVE_CONTROLLER_INFO_DISABLE,
     &Mask::m_PDriveControllerInfo, false, false},
    {MR::ATTR_NAME_CAPABILITY_MASK_ENCRYPTION_SUPPORT, MR::ATTR_VALUE_CAPABILITY_MASK_ENCRYPTION_SUPPORT_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_ENCRYPTION_SUPPORT_DISABLE, &Mask::m_EncryptionSupport, false, true},
    {MR::ATTR_NAME_CAPABILITY_MASK_ZINTREL_SUPPORT, MR::ATTR_VALUE_CAPABILITY_MASK_ZINTREL_SUPPORT_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_ZINTREL_SUPPORT_DISABLE, &Mask::m_ZintrelSupport, false, true},
    {MR::ATTR_NAME_CAPABILITY_MASK_VEXMOOR_SUPPORT, MR::ATTR_VALUE_CAPABILITY_MASK_VEXMOOR_SUPPORT_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_VEXMOOR_SUPPORT_DISABLE, &Mask::m_VexmoorSupport, false, true},
    {MR::ATTR_NAME_CAPABILITY_MASK_SANITIZE_SUPPORT, MR::ATTR_VALUE_CAPABILITY_MASK_SANITIZE_SUPPORT_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_SANITIZE_SUPPORT_DISABLE, &Mask::m_SanitizeSupport, false, true},
    {MR::ATTR_NAME_CAPABILITY_MASK_DIRECT_ACCESS_SANITIZE_SUPPORT,
     MR::ATTR_VALUE_CAPABILITY_MASK_DIRECT_ACCESS_SANITIZE_SUPPORT_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_DIRECT_ACCESS_SANITIZE_SUPPORT_DISABLE,
     &Mask::m_DirectAccessSanitizeSupport, false, true},
    {MR::ATTR_NAME_CAPABILITY_MASK_DEVELOPMENT_MOCK_INTERFACE_SUPPORT,
     MR::ATTR_VALUE_CAPABILITY_MASK_DEVELOPMENT_MOCK_INTERFACE_SUPPORT_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_DEVELOPMENT_MOCK_INTERFACE_SUPPORT_DISABLE,
     &Mask::m_DevelopmentMockInterfaceSupport, false, false},
    {MR::ATTR_NAME_CAPABILITY_MASK_SSD_VEXMOOR_DEFAULT, MR::ATTR_VALUE_CAPABILITY_MASK_SSD_VEXMOOR_DEFAULT_ENABLE,
     MR::ATTR_VALUE_CAPABILITY_MASK_SSD_VEXMOOR_DEFAULT_DISABLE, &Mask::m_disableSSDVexmoorDefault, true, true},
};

// Sets no condition: the device is ignored and a default verdict is returned.
class WriteSetCapabilityMaskFilter : public Core::Filter {
public:
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> /*device*/) const override
    {
        return Core::FilterReturn();
    }
};

}  // namespace

WriteSetCapabilityMask::WriteSetCapabilityMask() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
WriteSetCapabilityMask::~WriteSetCapabilityMask() {}
std::string WriteSetCapabilityMask::nameImpl() const
{
    return Interface::StorageMod::ModRoot::OPERATION_WRITE_SET_CAPABILITY_MASK;
}
Core::DeviceOperation::EnType WriteSetCapabilityMask::eTypeImpl() const { return WRITE; }
Common::shared_ptr<Core::Filter> WriteSetCapabilityMask::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteSetCapabilityMaskFilter());
}

// Arguments are applied one at a time in list order. If the third is rejected, the first two have
// already taken effect and stay so. An empty list changes nothing and succeeds.
Core::OperationReturn WriteSetCapabilityMask::visit(Schema::ModRoot& /*root*/)
{
    for (ArgumentList::const_iterator it = beginArgument(); it != endArgument(); ++it) {
        // Flags can only be set to a stated value, so any action other than an absolute one is
        // refused.
        if (it->first != ACTION_ABSOLUTE)
            return Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
        const Switch* row = nullptr;
        // The first row with a matching name is used, so names in the table must be unique.
        for (const Switch& candidate : sSwitches)
            if (it->second.first == candidate.name) {
                row = &candidate;
                break;
            }
        // An unknown name fails the operation, and the arguments after it are not looked at.
        if (row == nullptr)
            return Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
        const std::string value = it->second.second.getText();
        // For a normal row, enable writes true and disable false. For an inverted row such as the
        // SSD default, whose flag means "disabled", enable writes false and disable true.
        if (value == row->enable)
            *row->value = !row->inverted;
        else if (value == row->disable)
            *row->value = row->inverted;
    }
    return Core::OperationReturn(Status::ATTR_VALUE_STATUS_SUCCESS);
}

// Builds one class per table row with two instances, enable and disable. The marks for the current
// state reflect the flags at the time of the call.
Common::shared_ptr<Core::Capability> WriteSetCapabilityMask::getCapabilityPtr(Common::shared_ptr<Core::Device> /*device*/)
{
    namespace Cap = Interface::VORNMod::Capability;
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    for (const Switch& row : sSwitches) {
        // Undoes the inversion that visit applies: a normal flag that is true gives enabled, and
        // so does an inverted flag that is false (false != true).
        const bool enabled = *row.value != row.inverted;
        Common::shared_ptr<Core::Capability> type(new CapabilityClass(
            row.name, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, Cap::ATTR_VALUE_CARDINALITY_SINGLE,
            Cap::ATTR_VALUE_ACTION_ABSOLUTE, Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED));
        // The default mark comes from the table and the current mark from the live flag, so they
        // can differ. While the SEP-flash flag is true, its enable instance is current but not
        // default.
        Core::CapabilityPublisher::Publish(
            *type, Common::shared_ptr<Core::Capability>(new CapabilityInstance(row.enable, row.defaultEnabled, enabled)));
        // Both marks are the negation of those on the enable instance, so exactly one of the pair
        // is the default and exactly one is current.
        Core::CapabilityPublisher::Publish(
            *type,
            Common::shared_ptr<Core::Capability>(new CapabilityInstance(row.disable, !row.defaultEnabled, !enabled)));
        // Attached once both instances are in place; the rows appear in the tree in table order.
        Core::CapabilityPublisher::Publish(*root, type);
    }
    return root;
}

}  // namespace Operations
