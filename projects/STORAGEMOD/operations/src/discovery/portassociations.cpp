/*
 * Decides which physical drives belong to a port and which ports belong to a storage enclosure.
 * Each visit opens a shared-read scope, finds the device the search starts from, makes a predicate
 * on the stack and hands it to buildAssociation with the wanted device type. The predicates judge
 * one pair of devices at a time, either by comparing published attributes or by sending a
 * controller command and reading fields of its reply by offset. They keep no results between
 * pairs, and a failed command or a short reply counts as no association.
 */
#include "storageassociations.h"

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "commonstring.h"
#include "connectornames.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "conversion.h"
#include "copyptr.h"
#include "discoveryhelpers.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "portnames.h"
#include "replyreader.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "storagefinders.h"
#include "vornmodnames.h"

#include <cstddef>
#include <cstring>
#include <typeinfo>

namespace Operations {

namespace {

typedef Core::DeviceAssociationOperation::AssociationPredicate Predicate;
typedef Common::shared_ptr<Core::Device> DevicePtr;
namespace PT = Interface::StorageMod::Port;
namespace PD = Interface::StorageMod::PhysicalDrive;
namespace AC = Interface::StorageMod::ArrayController;
namespace SE = Interface::StorageMod::StorageEnclosure;

// Members of the identify-physical-drive and sense-bus-parameters replies,
// from the layout table.
const unsigned int CONNECTOR_INFO_AT = offsetof(_PHYSICAL_DRIVE_STATUS, bConnectorInfo);
// Yields a byte offset, not a pointer, because the reply fields are read through ReplyReader calls
// that take offsets.
#define SBP(member) offsetof(_SENSE_BUS_PARAMETERS, member)
const unsigned int CONNECTOR_MAP_AT = SBP(bConnectorMap);

// The port's connection number as port discovery publishes it (an 8-bit
// number); anything else, or nothing, counts as 0.
unsigned char connectionNumber(const Core::Device& port)
{
    if (!port.hasAttribute(PT::ATTR_NAME_PORT_CONNECTION_NUMBER))
        return 0;
    // The value must hold exactly an unsigned char before it is read as one. A connection number
    // stored as text or as a wider integer gives 0 instead.
    const Core::AttributeValue value = port.getPublicValueFor(PT::ATTR_NAME_PORT_CONNECTION_NUMBER);
    const Common::Any& any = value.getAny();
    if (any.empty() || !Common::Any::sameType(any.type(), typeid(unsigned char)))
        return 0;
    return value.value<unsigned char>();
}

// Matches a port to a physical drive by one of two tests, fixed at construction. In mixed mode it
// asks the controller for the drive's connector bytes; otherwise it compares the port name with
// the drive's port attribute.
class PortDevicePredicate : public Predicate {
public:
    PortDevicePredicate(DevicePtr controller, bool mixed)
        : Predicate(PT::ASSOCIATION_PORT_DEVICE, KIND_BOTH), m_controller(controller), m_mixed(mixed)
    {
    }
    bool operator()(DevicePtr port, DevicePtr candidate) const override
    {
        if (!port || !candidate)
            return false;
        const unsigned char connection = connectionNumber(*port);
        // Tested before the mixed-mode branch, so a candidate that is not a physical drive causes
        // no identify command.
        if (!candidate->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE))
            return false;
        if (m_mixed) {
            // The identify call needs a BMICDevice reference, which the plain device pointer
            // cannot give, so the controller is cast first. A device of another class ends in no
            // match.
            Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(m_controller.get());
            if (!controller)
                return false;
            unsigned short number = 0;
            Conversion::toNumber(number, candidate->getValueFor(PD::ATTR_NAME_DEVICE_NUMBER));
            Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status = Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
            Core::OperationReturn result = Schema::PhysicalDrive::identifyPhysicalDrive(
                m_controller, static_cast<BMICDevice&>(*controller), number, status, 0);
            // Success of the command does not prove that the reply reaches the connector bytes, so
            // all four must be held before any is compared.
            const Common::ReplyReader reply(status);
            if (!static_cast<bool>(result) || !reply.holds(CONNECTOR_INFO_AT, 4))
                return false;
            // One equal byte is enough. Connector bytes 1, 2, 0, 0 match the port numbered 1 and
            // also the port numbered 2, so one drive can belong to several ports.
            for (unsigned int i = 0; i < 4; ++i)
                if (reply.u8(CONNECTOR_INFO_AT + i) == connection)
                    return true;
            return false;
        }
        // Both attributes must exist before they are compared, so two devices that merely lack a
        // name are not taken as a match.
        return candidate->hasAttribute(PD::ATTR_NAME_PORT) && port->hasAttribute(PT::ATTR_NAME_PORT_NAME) &&
               port->getValueFor(PT::ATTR_NAME_PORT_NAME) == candidate->getValueFor(PD::ATTR_NAME_PORT);
    }

private:
    // Target of the identify command. The visit that builds the predicate has already ruled out
    // null.
    DevicePtr m_controller;
    bool m_mixed;
};

// Matches an enclosure to a port by sensing the bus parameters for the enclosure's box and
// comparing the port's name with the connector name of each path the reply marks.
class StorageEnclosurePortPredicate : public Predicate {
public:
    StorageEnclosurePortPredicate() : Predicate(SE::ASSOCIATION_STORAGE_ENCLOSURE_PORT, KIND_BOTH) {}
    bool operator()(DevicePtr enclosure, DevicePtr candidate) const override
    {
        if (!enclosure || !candidate ||
            !enclosure->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, SE::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE) ||
            !candidate->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, PT::ATTR_VALUE_TYPE_PORT))
            return false;
        const std::string portName =
            candidate->hasAttribute(PT::ATTR_NAME_PORT_NAME) ? candidate->getValueFor(PT::ATTR_NAME_PORT_NAME) : std::string();
        // Found again from the enclosure because the predicate stores no controller. The enclosure
        // cast below is only a class check, while the BMIC pointer is what the command is sent to.
        DevicePtr system = storageSystemFinder(enclosure);
        ConcreteBMICDevice* bmic = dynamic_cast<ConcreteBMICDevice*>(system.get());
        if (!dynamic_cast<Schema::StorageEnclosure*>(enclosure.get()) || !bmic)
            return false;
        unsigned char box = 0;
        Conversion::toNumber(box, enclosure->getValueFor(SE::ATTR_NAME_BOX_INDEX));
        SenseControllerCommand<SenseBusParametersTrait> sense;
        // The box index selects which box the command reports on, so it must be set before the
        // command runs.
        sense.m_parameter = box;
        if (!sense(static_cast<BMICDevice&>(*bmic)))
            return false;
        const Common::ReplyReader reply(sense.m_buffer);
        if (!reply.holds(CONNECTOR_MAP_AT, 1))
            return false;
        // One bit a path. A path marked only as failed still counts, so present 0x01, failure 0x02
        // and active path 2 give 0x07.
        unsigned int mask = reply.u8(SBP(bRedundantPathPresentMap)) | reply.u8(SBP(bRedundantPathFailureMap));
        const unsigned int active = reply.u8(SBP(bActivePathNumber));
        // The bound keeps the shift defined: a path number such as 200 would shift past the width
        // of the integer. A number out of range adds no bit.
        if (active < ConnectorNames::PATH_COUNT)
            mask |= 1u << active;
        // The buffer can be longer than the part the controller filled, so the reply's own length
        // decides whether the map counts. If the map were at offset 100, a length of 100 would end
        // just before it and 101 would include it.
        if (reply.u32(SBP(dwFixedStructureLength)) > CONNECTOR_MAP_AT)
            mask |= reply.u8(CONNECTOR_MAP_AT);
        const bool longNames = system->hasAttributeAndIsTrue(AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
        bool answer = false;
        for (unsigned int i = 0; i < ConnectorNames::PATH_COUNT; ++i) {
            if (!(mask & (1u << i)))
                continue;
            // A path's long name; without one (a controller without long
            // names, or a blank name) the enclosure's own port, as its port
            // attribute reads. No name matches a port that has none.
            const std::string connector =
                ConnectorNames::activePort(reply, longNames, SBP(bLongConnectorName), i, SBP(sPhysicalPort));
            if (!connector.empty() && connector == portName)
                answer = true;
        }
        return answer;
    }
};

} // namespace

AssociationPortDevice::AssociationPortDevice() : Core::DeviceAssociationOperation("") {}
AssociationPortDevice::~AssociationPortDevice() {}
std::string AssociationPortDevice::nameImpl() const
{
    return PT::OPERATION_ASSOCIATION_PORT_DEVICE;
}
Common::shared_ptr<Core::Filter> AssociationPortDevice::pFilterImpl() const
{
    return Core::DeviceAssociationOperation::pFilterImpl();
}
// Builds the drive associations of one port, with its array controller as the root of the search.
// Without a port or a controller it returns a default result and builds nothing.
Core::OperationReturn AssociationPortDevice::visit(Core::Device& device)
{
    // A named local, so the scope stays open until the function returns and covers the
    // buildAssociation call.
    const SharedReadScope passReads(Discovery::runningPass());
    DevicePtr port = device.getDevicePtr();
    DevicePtr controller = arrayControllerFinder(port);
    if (!port || !controller)
        return Core::OperationReturn();
    // The controller's attribute picks the test once, so every candidate for this port is judged
    // the same way.
    PortDevicePredicate predicate(controller, controller->hasAttributeAndIs(AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED,
                                                                            AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE));
    buildAssociation(port, &predicate, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE, controller);
    return Core::OperationReturn();
}

AssociationStorageEnclosurePort::AssociationStorageEnclosurePort()
    : Core::DeviceAssociationOperation(PT::ATTR_VALUE_TYPE_PORT)
{
}
AssociationStorageEnclosurePort::~AssociationStorageEnclosurePort() {}
std::string AssociationStorageEnclosurePort::nameImpl() const
{
    return SE::OPERATION_ASSOCIATION_STORAGE_ENCLOSURE_PORT;
}
Common::shared_ptr<Core::Filter> AssociationStorageEnclosurePort::pFilterImpl() const
{
    return Core::DeviceAssociationOperation::pFilterImpl();
}
// Builds the port associations of one enclosure. The root comes from the same finder the predicate
// uses, so the search and the sense command concern the same storage system.
Core::OperationReturn AssociationStorageEnclosurePort::visit(Core::Device& device)
{
    const SharedReadScope passReads(Discovery::runningPass());
    DevicePtr enclosure = device.getDevicePtr();
    DevicePtr root = storageSystemFinder(enclosure);
    if (!enclosure || !root)
        return Core::OperationReturn();
    StorageEnclosurePortPredicate predicate;
    buildAssociation(enclosure, &predicate, PT::ATTR_VALUE_TYPE_PORT, root);
    return Core::OperationReturn();
}

} // namespace Operations
