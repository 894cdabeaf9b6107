#ifndef VORN_WRITEALLOWEDCONTROLLERDISCOVERY_H
#define VORN_WRITEALLOWEDCONTROLLERDISCOVERY_H

#include <string>

#include "capability.h"
#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "storageadapterdiscoverypredicate.h"
#include "visitormodroot.h"

namespace Core {
class Device;
}

namespace Operations {

// Controller identification and the controller discovery allow/deny list.
//
// A controller's PCI identity travels as two decimal texts ("%u") of 32-bit
// numbers: the subsystem id (subsystem vendor id << 16 | subsystem device id)
// first, the device id (vendor id << 16 | device id) second. It is named from
// the static controller table (full identity, first matching row), then from
// the identity map (subsystem-id text), and last, while generic-controller
// support is on, as the generic controller. An empty name means the controller
// is not identified and discovery passes it over.
//
// As an operation of the root device it sets the allow/deny list that
// discovery applies: mask type ENABLED admits only the listed controller
// names, DISABLED every name but the listed ones. Start state: DISABLED with
// an empty list. Each run replaces the whole list; controllers already in the
// tree stay, the list applies from the next discovery on.
//
// The tables and the list are process-wide and take no lock: every call runs
// on the client's thread.
class WriteAllowedControllerDiscovery : public Schema::VisitorModRoot,
                                        public Core::DeviceOperation,
                                        public Core::CapabilityPublisher {
public:
    WriteAllowedControllerDiscovery();
    virtual ~WriteAllowedControllerDiscovery();

    // Sets the list from the arguments; the root itself is not consulted.
    // The first ATTR_NAME_MASK_TYPE argument must be ENABLED or DISABLED,
    // else the run is refused with ATTR_VALUE_STATUS_ARGUMENT_INVALID and
    // nothing changes. Names come from the ATTR_NAME_CONTROLLER_NAME
    // arguments of action ACTION_ABSOLUTE, in their order, each once.
    virtual Core::OperationReturn visit(Schema::ModRoot& root);

    // The arguments: the mask type (one of two values, pre-selected DISABLED
    // unless the list is an allow list) and the controller names offered,
    // first the names of the identity map (current when listed), then every
    // name of the static table.
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device);
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;

    // The controller name of an identity: a controller-name constant's text,
    // the generic name, or empty. Fills the identity maps on first use.
    static std::string controllerIDTostring(const std::string& subsystemId, const std::string& deviceId);

    // The first static-table row matching the identity; name written only
    // when a row matched. An empty subsystem-id text matches nothing.
    static bool searchStaticTableForName(const std::string& subsystemId, const std::string& deviceId,
                                         std::string& name);

    // The family of the first static-table row with that name; family written
    // only when a row has it. The empty name matches nothing.
    static bool searchStaticTableForFamily(const std::string& name, std::string& family);

    // Firmware family of a controller name: static table, then family map,
    // else the UNKNOWN family. Never empty.
    static std::string controllerNameToFamilyString(const std::string& name);

    // OEM identity of a controller name: static table, then OEM map, else
    // VUZ. Never empty. Does not fill the maps itself.
    static std::string controllerNameToOEMIDString(const std::string& name);

    // Does the allow/deny list admit this controller name? Names compare
    // byte for byte.
    static bool isControllerEnabled(const std::string& name);

    // Does the driver kind clash with the controller's firmware family? True
    // only for a TEMBRIX-family controller found on the aacraid driver
    // (ADAPTER_SIS). The type is not changed.
    static bool isControllerDriverMismatch(const std::string& name,
                                           Interface::SysMod::Discovery::EnStorageAdapterType& type);

    // May the controller not be reached through this node? Only controllers
    // of the TEMBRIX family may use "/dev/bsg/" nodes.
    static bool isControllerNodeDisallowedBSG(const std::string& name, const std::string& node);
};

}  // namespace Operations

#endif
