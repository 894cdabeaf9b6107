/*
 * Decides which array controllers discovery may admit, and turns their PCI identifiers into a
 * name, firmware family and OEM id. Lookups go to the static table first and then to maps that are
 * filled on the first identity lookup. A write operation replaces the shared mask type and name
 * list, getCapabilityPtr reports them, and isControllerEnabled applies them. A static object hands
 * four of these functions to the adapter iterator during static initialization, so discovery can
 * call them without naming this class.
 */
#include "writeallowedcontrollerdiscovery.h"

#include "arraycontrollernames.h"
#include "capabilityclass.h"
#include "capabilityinstance.h"
#include "compoundlist.h"
#include "conversion.h"
#include "debuglogger.h"
#include "globalcapabilitymask.h"
#include "makervendorid.h"
#include "map.h"
#include "pair.h"
#include "storageadapteriterator.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
namespace Root = Interface::StorageMod::ModRoot;

const int DISCOVERY_LOG_LEVEL = 8;

// One row of the static controller table. reservedWord is 7 in every
// controller row and 0 in the terminator; nothing reads it.
struct sControllerMap {
    unsigned short pciVendorId;
    unsigned short pciSubsystemVendorId;
    unsigned short pciDeviceId;
    unsigned short pciSubsystemDeviceId;
    unsigned short reservedWord;
    // Nonzero makes the row fit any subsystem device id; the other three ids must still match.
    unsigned char anySubsystemDevice;
    std::string controllerName;
    std::string firmwareFamily;
    std::string oemId;
};

// The controller rows, then a terminator whose PCI vendor id is 0; scans stop
// there.
const sControllerMap staticControllerMap[] = {
#define VORN_CONTROLLER_TABLE_ROW(vendor, subVendor, device, subDevice, anySub, name, family, oem) \
    {vendor, subVendor, device, subDevice, 7, anySub, AC::name, AC::family, AC::oem},
#include "controlleridentitytable.def"
#undef VORN_CONTROLLER_TABLE_ROW
    {0, 0, 0, 0, 0, 0, std::string(), std::string(), std::string()},
};

typedef Common::map<std::string, std::string> TextMap;

// Filled once, on the first identity lookup.
TextMap s_ControllerIDToName;
TextMap s_ControllerNameToFamily;
TextMap s_ControllerNameToOEMID;

// The discovery allow/deny list. Start state: deny list, empty (every
// controller admitted).
Common::CompoundList s_controllerMaskList(false);
// Tells how the list is read: enabled makes it an allow list, disabled a deny list.
std::string s_maskType = Root::ATTR_VALUE_MASK_TYPE_DISABLED;

struct IdentityRow {
    unsigned int subsystemId;
    const char* controllerName;
    const char* firmwareFamily;
    const char* oemId;
};

const IdentityRow identityRows[] = {
#define VORN_CONTROLLER_ID_ROW(subsystemId, name, family, oem) {subsystemId, AC::name, AC::family, AC::oem},
#include "controlleridentitymap.def"
#undef VORN_CONTROLLER_ID_ROW
};

void fillIdentityMaps()
{
    s_ControllerNameToFamily.clear();
    for (const IdentityRow& row : identityRows) {
        // The key is the text that Conversion::toString produces, and controllerIDTostring
        // searches with the subsystem id exactly as it receives it, so both must be spelled the
        // same way.
        s_ControllerIDToName.insert(TextMap::value_type(Conversion::toString(row.subsystemId), row.controllerName));
        // Several subsystem ids may share one controller name; the family and OEM id of the last
        // such row are the ones kept.
        s_ControllerNameToFamily[row.controllerName] = row.firmwareFamily;
        s_ControllerNameToOEMID[row.controllerName] = row.oemId;
    }
    // The generic name gets its family here, after the loop, so this entry wins over any row of
    // the same name.
    s_ControllerNameToFamily[AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC] = AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN;
}

// Adapter discovery, in the command gateway below this layer, applies the
// list through the rules installed here.
struct InstallControllerRules {
    // The object is defined after the tables, maps and mask state, and statics within one source
    // file are constructed in order of definition. Moving it above them would install rules that
    // could run on unconstructed data.
    InstallControllerRules()
    {
        // The initializers are matched by position, so their order has to follow the member order
        // of ControllerRules.
        StorageAdapterIterator::ControllerRules rules = {
            &WriteAllowedControllerDiscovery::controllerIDTostring, &WriteAllowedControllerDiscovery::isControllerEnabled,
            &WriteAllowedControllerDiscovery::isControllerDriverMismatch,
            &WriteAllowedControllerDiscovery::isControllerNodeDisallowedBSG};
        StorageAdapterIterator::InstallControllerRules(rules);
    }
} s_installControllerRules;

}  // namespace

WriteAllowedControllerDiscovery::WriteAllowedControllerDiscovery()
    : Core::DeviceOperation(Core::DeviceOperation::MODIFIER_DEFAULT)
{
}

WriteAllowedControllerDiscovery::~WriteAllowedControllerDiscovery() {}

std::string WriteAllowedControllerDiscovery::nameImpl() const
{
    return Root::OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY;
}

Core::DeviceOperation::EnType WriteAllowedControllerDiscovery::eTypeImpl() const
{
    return Core::DeviceOperation::WRITE;
}

Core::OperationReturn WriteAllowedControllerDiscovery::visit(Schema::ModRoot& /*root*/)
{
    const std::string maskType = getArgValue(Root::ATTR_NAME_MASK_TYPE);
    if (maskType != Root::ATTR_VALUE_MASK_TYPE_ENABLED && maskType != Root::ATTR_VALUE_MASK_TYPE_DISABLED) {
        // A missing or unknown mask type would admit no controller at all.
        Core::OperationReturn refused(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
        refused.Receive(Core::Attribute(Interface::VORNMod::OperationReturn::ATTR_NAME_ARGUMENT_NAME,
                                        Core::AttributeValue(Root::ATTR_NAME_MASK_TYPE)));
        return refused;
    }
    // State changes only after the mask type has passed the check, so a refused request leaves the
    // earlier mask in force. Clearing the list first means that a request replaces the old names
    // and doesn't add to them.
    s_maskType = maskType;
    s_controllerMaskList.Clear();
    for (Core::DeviceOperation::ArgumentList::const_iterator argument = beginArgument(); argument != endArgument();
         ++argument) {
        // Only controller names given with the absolute action enter the list; other arguments,
        // including the mask type itself, are passed over.
        if (argument->first == Core::DeviceOperation::ACTION_ABSOLUTE &&
            argument->second.first == AC::ATTR_NAME_CONTROLLER_NAME)
            s_controllerMaskList.Add(argument->second.second.getText());
    }
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

Common::shared_ptr<Core::Capability> WriteAllowedControllerDiscovery::getCapabilityPtr(
    Common::shared_ptr<Core::Device> /*device*/)
{
    namespace Cap = Interface::VORNMod::Capability;
    // Called for its side effect and not for its result: it makes sure the identity maps are
    // filled. Without it, a capability request made before any lookup would publish no names from
    // the map.
    controllerIDTostring(std::string(), std::string());

    Common::shared_ptr<Core::Capability> root(new Core::Capability());

    // The current mask type decides the last argument of both instances below, so exactly one of
    // them gets true there. The middle argument is fixed and doesn't follow the mask.
    const bool allowList = s_maskType == Root::ATTR_VALUE_MASK_TYPE_ENABLED;
    Common::shared_ptr<Core::Capability> maskType(
        new CapabilityClass(Root::ATTR_NAME_MASK_TYPE, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING,
                            Cap::ATTR_VALUE_CARDINALITY_SINGLE, Cap::ATTR_VALUE_ACTION_ABSOLUTE,
                            Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED));
    Core::CapabilityPublisher::Publish(*maskType, Common::shared_ptr<Core::Capability>(
                           new CapabilityInstance(Root::ATTR_VALUE_MASK_TYPE_DISABLED, true, !allowList)));
    Core::CapabilityPublisher::Publish(*maskType, Common::shared_ptr<Core::Capability>(
                           new CapabilityInstance(Root::ATTR_VALUE_MASK_TYPE_ENABLED, false, allowList)));
    Core::CapabilityPublisher::Publish(*root, maskType);

    Common::shared_ptr<Core::Capability> names(
        new CapabilityClass(AC::ATTR_NAME_CONTROLLER_NAME, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING,
                            Cap::ATTR_VALUE_CARDINALITY_MULTIPLE, Cap::ATTR_VALUE_ACTION_ABSOLUTE,
                            Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED));
    for (TextMap::iterator entry = s_ControllerIDToName.begin(); entry != s_ControllerIDToName.end(); ++entry) {
        const bool listed = s_controllerMaskList.contains(entry->second);
        Core::CapabilityPublisher::Publish(*names, Common::shared_ptr<Core::Capability>(
                            new CapabilityInstance(Core::AttributeValue(entry->second), false, listed)));
    }
    for (const sControllerMap* row = staticControllerMap; row->pciVendorId != 0; ++row)
        Core::CapabilityPublisher::Publish(*names, Common::shared_ptr<Core::Capability>(
                            new CapabilityInstance(Core::AttributeValue(row->controllerName), false, false)));
    Core::CapabilityPublisher::Publish(*root, names);
    return root;
}

// Finds the first static row that fits both ids and writes its name. On a miss, name is left as it
// was, so callers must test the return value.
bool WriteAllowedControllerDiscovery::searchStaticTableForName(const std::string& subsystemId,
                                                               const std::string& deviceId, std::string& name)
{
    if (subsystemId.empty())
        return false;
    unsigned int ssid = 0;
    unsigned int did = 0;
    Conversion::toNumber(ssid, subsystemId);
    Conversion::toNumber(did, deviceId);
    // The rows are tried in table order and the first fit wins, so a row that accepts any
    // subsystem device hides later rows with the same other ids.
    for (const sControllerMap* row = staticControllerMap; row->pciVendorId != 0; ++row) {
        // Both ids carry the vendor in the upper 16 bits and the device in the lower 16. A device
        // id of 0x12345678 is compared as vendor 0x1234 and device 0x5678.
        if (row->pciVendorId == (did >> 16) && row->pciDeviceId == (did & 0xFFFFu) &&
            row->pciSubsystemVendorId == (ssid >> 16) &&
            (row->anySubsystemDevice != 0 || row->pciSubsystemDeviceId == (ssid & 0xFFFFu))) {
            name = row->controllerName;
            return true;
        }
    }
    return false;
}

bool WriteAllowedControllerDiscovery::searchStaticTableForFamily(const std::string& name, std::string& family)
{
    if (name.empty())
        return false;
    // The first row with this name supplies the family. As in the name search, the output is
    // written only on success.
    for (const sControllerMap* row = staticControllerMap; row->pciVendorId != 0; ++row) {
        if (row->controllerName == name) {
            family = row->firmwareFamily;
            return true;
        }
    }
    return false;
}

// Tries the static table, then the identity map, then the generic name if that support is switched
// on. An empty result means that the controller wasn't identified.
std::string WriteAllowedControllerDiscovery::controllerIDTostring(const std::string& subsystemId,
                                                                  const std::string& deviceId)
{
    // Two empty ids are how other methods here ask for the maps to be filled, and once they are
    // there is nothing left to do. The first such call carries on through the lookups, and those
    // callers drop its result.
    if (subsystemId.empty() && deviceId.empty() && !s_ControllerIDToName.empty())
        return std::string();
    if (s_ControllerIDToName.empty())
        fillIdentityMaps();

    // These numbers serve only the log message below; the table search converts the texts for
    // itself.
    unsigned int did = 0;
    unsigned int ssid = 0;
    Conversion::toNumber(did, deviceId);
    Conversion::toNumber(ssid, subsystemId);

    std::string name;
    if (searchStaticTableForName(subsystemId, deviceId, name))
        return name;

    TextMap::iterator entry = s_ControllerIDToName.find(subsystemId);
    if (entry != s_ControllerIDToName.end()) {
        name = entry->second;
        Common::DebugLogger::Log(DISCOVERY_LOG_LEVEL,
                                 "Controller (%s) with DeviceID/SSdeviceID: 0x%08x/0x%08x not found in static table.",
                                 name.c_str(), did, ssid);
        return name;
    }
    if (Interface::StorageMod::GlobalCapabilityMaskClass::m_EnableGenericControllerSupport)
        return AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC;
    return std::string();
}

std::string WriteAllowedControllerDiscovery::controllerNameToFamilyString(const std::string& name)
{
    // The map search further down needs filled maps, and this may be the first call of all.
    controllerIDTostring(std::string(), std::string());
    std::string family = AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN;
    if (searchStaticTableForFamily(name, family))
        return family;
    TextMap::iterator entry = s_ControllerNameToFamily.find(name);
    if (entry != s_ControllerNameToFamily.end())
        return entry->second;
    // Known to no table, yet a member of the TEMBRIX family.
    if (name == AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_324)
        return AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX;
    return AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN;
}

// The static table takes precedence over the map, and a name found in neither gets the VUZ id.
std::string WriteAllowedControllerDiscovery::controllerNameToOEMIDString(const std::string& name)
{
    for (const sControllerMap* row = staticControllerMap; row->pciVendorId != 0; ++row) {
        if (row->controllerName == name)
            return row->oemId;
    }
    TextMap::iterator entry = s_ControllerNameToOEMID.find(name);
    if (entry != s_ControllerNameToOEMID.end())
        return entry->second;
    return AC::ATTR_VALUE_CONTROLLER_OEM_ID_VUZ;
}

// With a list that holds only A, the enabled type admits A and nothing else, while the disabled
// type admits everything except A.
bool WriteAllowedControllerDiscovery::isControllerEnabled(const std::string& name)
{
    if (s_maskType == Root::ATTR_VALUE_MASK_TYPE_ENABLED)
        return s_controllerMaskList.contains(name);
    if (s_maskType == Root::ATTR_VALUE_MASK_TYPE_DISABLED)
        return !s_controllerMaskList.contains(name);
    // visit stores no mask type other than the two handled above, so this is a closed default for
    // any other value.
    return false;
}

bool WriteAllowedControllerDiscovery::isControllerDriverMismatch(
    const std::string& name, Interface::SysMod::Discovery::EnStorageAdapterType& type)
{
    // Both conditions are needed: a TEMBRIX controller on another adapter type is no mismatch, nor
    // is another family on the SIS adapter. The type is only read, although it is passed by
    // reference.
    return controllerNameToFamilyString(name) == AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX &&
           type == Interface::SysMod::Discovery::ADAPTER_SIS;
}

bool WriteAllowedControllerDiscovery::isControllerNodeDisallowedBSG(const std::string& name, const std::string& node)
{
    // The family is looked up first, always: it fills the identity maps.
    const std::string family = controllerNameToFamilyString(name);
    // The path may occur anywhere in the node text. A node such as "/dev/bsg/0:0:0:0" is
    // disallowed for every family but TEMBRIX, and so also for names whose family is unknown,
    // while "/dev/sg0" is never disallowed here.
    return node.find("/dev/bsg/") != std::string::npos && family != AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX;
}

}  // namespace Operations
