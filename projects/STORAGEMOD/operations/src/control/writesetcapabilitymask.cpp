#include "writesetcapabilitymask.h"

#include "attributevalue.h"
#include "capabilityclass.h"
#include "capabilityinstance.h"
#include "filter.h"
#include "filterreturn.h"
#include "globalcapabilitymask.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

typedef Interface::StorageMod::GlobalCapabilityMaskClass Mask;
namespace Status = Interface::VORNMod::OperationReturn;

// One settable switch. The values are the argument name with ATTR_NAME_
// replaced by ATTR_VALUE_ and _ENABLE or _DISABLE appended.
struct Switch {
    const char* name;
    const char* enable;
    const char* disable;
    bool* value;
    bool inverted;        // a "disable" flag: _ENABLE clears it
    bool defaultEnabled;  // which instance carries the default mark
};

#define VORN_SWITCH(key, member, inverted, defaultEnabled)                                                   \
    {"ATTR_NAME_CAPABILITY_MASK_" #key, "ATTR_VALUE_CAPABILITY_MASK_" #key "_ENABLE",                       \
     "ATTR_VALUE_CAPABILITY_MASK_" #key "_DISABLE", &Mask::member, inverted, defaultEnabled}

// In the order the arguments are matched and the tree lists them. The
// expander-flash switch has no row: nothing sets it. The SEP-flash switch
// starts true yet marks _DISABLE as its default.
const Switch sSwitches[] = {
    VORN_SWITCH(EXPERIMENTAL, m_EnableExperimental, false, false),
    VORN_SWITCH(XOC, m_EnableXOCMasking, false, false),
    VORN_SWITCH(GENERIC_CONTROLLER, m_EnableGenericControllerSupport, false, false),
    VORN_SWITCH(OFFLINE, m_EnableOfflineSupport, false, false),
    VORN_SWITCH(ACOUSTIC_DEBUG, m_EnableAcousticDebug, false, false),
    VORN_SWITCH(ZUQ_SCRIPTING, m_EnableZUQScripting, false, false),
    VORN_SWITCH(ZUQ_SCRIPTING_SPLITJOIN, m_EnableZUQScriptingSplitJoin, false, false),
    VORN_SWITCH(ANY_SEP_FLASH, m_EnableAnySEPFlash, false, false),
    VORN_SWITCH(READ_PDRIVE_CONTROLLER_INFO, m_PDriveControllerInfo, false, false),
    VORN_SWITCH(ENCRYPTION_SUPPORT, m_EncryptionSupport, false, true),
    VORN_SWITCH(ZINTREL_SUPPORT, m_ZintrelSupport, false, true),
    VORN_SWITCH(VEXMOOR_SUPPORT, m_VexmoorSupport, false, true),
    VORN_SWITCH(SANITIZE_SUPPORT, m_SanitizeSupport, false, true),
    VORN_SWITCH(DIRECT_ACCESS_SANITIZE_SUPPORT, m_DirectAccessSanitizeSupport, false, true),
    VORN_SWITCH(DEVELOPMENT_MOCK_INTERFACE_SUPPORT, m_DevelopmentMockInterfaceSupport, false, false),
    VORN_SWITCH(SSD_VEXMOOR_DEFAULT, m_disableSSDVexmoorDefault, true, true),
};

#undef VORN_SWITCH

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

Core::OperationReturn WriteSetCapabilityMask::visit(Schema::ModRoot& /*root*/)
{
    for (ArgumentList::const_iterator it = beginArgument(); it != endArgument(); ++it) {
        if (it->first != ACTION_ABSOLUTE)
            return Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
        const Switch* row = nullptr;
        for (const Switch& candidate : sSwitches)
            if (it->second.first == candidate.name) {
                row = &candidate;
                break;
            }
        if (row == nullptr)
            return Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
        const std::string value = it->second.second.getText();
        if (value == row->enable)
            *row->value = !row->inverted;
        else if (value == row->disable)
            *row->value = row->inverted;
    }
    return Core::OperationReturn(Status::ATTR_VALUE_STATUS_SUCCESS);
}

Common::shared_ptr<Core::Capability> WriteSetCapabilityMask::getCapabilityPtr(Common::shared_ptr<Core::Device> /*device*/)
{
    namespace Cap = Interface::VORNMod::Capability;
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    for (const Switch& row : sSwitches) {
        const bool enabled = *row.value != row.inverted;
        Common::shared_ptr<Core::Capability> type(new CapabilityClass(
            row.name, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, Cap::ATTR_VALUE_CARDINALITY_SINGLE,
            Cap::ATTR_VALUE_ACTION_ABSOLUTE, Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED));
        Core::CapabilityPublisher::Publish(
            *type, Common::shared_ptr<Core::Capability>(new CapabilityInstance(row.enable, row.defaultEnabled, enabled)));
        Core::CapabilityPublisher::Publish(
            *type,
            Common::shared_ptr<Core::Capability>(new CapabilityInstance(row.disable, !row.defaultEnabled, !enabled)));
        Core::CapabilityPublisher::Publish(*root, type);
    }
    return root;
}

}  // namespace Operations
