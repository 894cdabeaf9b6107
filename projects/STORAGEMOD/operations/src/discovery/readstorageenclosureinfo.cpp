/*
 * Fills a storage enclosure's attributes from what its array controller reports about the box. The
 * one-argument visit clears a list of attributes, finds the storage system that the enclosure
 * belongs to and hands over to the visit for that system's type. For an array controller, one
 * sense command is sent for the enclosure's box index, and the reply buffer goes to the publish
 * methods for status, location, paths, product and backplane; the marketing name follows from the
 * device alone. For a host bus adapter nothing is read. Success is returned even when no reply
 * came, so a failed read shows as absent attributes.
 */
#include "readstorageenclosureinfo.h"

#include <cstddef>

#include "arraycontroller.h"
#include "attributepublish.h"
#include "attributepublisher.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "connectornames.h"
#include "controllertraits.h"
#include "conversion.h"
#include "filter.h"
#include "filterreturn.h"
#include "hostbusadapter.h"
#include "list.h"
#include "replyreader.h"
#include "storagefinders.h"
#include "controllerfeaturenames.h"
#include "discoveryhelpers.h"
#include "enclosurealarms.h"
#include "hostbusadapternames.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "vornmodnames.h"

namespace Operations {

namespace SE = Interface::StorageMod::StorageEnclosure;
namespace AC = Interface::StorageMod::ArrayController;
namespace HBA = Interface::StorageMod::HostBusAdapter;

namespace {

// Members of the sense-bus-parameters reply, from the layout table.
#define SBP(member) offsetof(_SENSE_BUS_PARAMETERS, member)
// Bounds both the walk over the paths and the active path number that may be turned into a bit.
const unsigned int SBP_PATHS = ConnectorNames::PATH_COUNT;

using AttributePublish::publishText;
using AttributePublish::receive;

// A null controller counts as false, so an enclosure without an array controller gets neither long
// connector names nor a path list.
bool controllerTrue(const Common::shared_ptr<Core::Device>& controller, const char* name)
{
    return controller && controller->hasAttributeAndIsTrue(name);
}

}  // namespace

ReadStorageEnclosureInfo::ReadStorageEnclosureInfo() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
ReadStorageEnclosureInfo::~ReadStorageEnclosureInfo() {}
std::string ReadStorageEnclosureInfo::nameImpl() const { return SE::OPERATION_READ_STORAGE_ENCLOSURE_INFO; }
Core::DeviceOperation::EnType ReadStorageEnclosureInfo::eTypeImpl() const { return READ; }

Common::shared_ptr<Core::Filter> ReadStorageEnclosureInfo::pFilterImpl() const
{
    class ReadStorageEnclosureInfoFilter : public Core::Filter {
    public:
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const
        {
            // The verdict stays as constructed for an array controller. A null system or one of
            // another type falls through to the not-implemented reason.
            Core::FilterReturn verdict;
            Common::shared_ptr<Core::Device> system = storageSystemFinder(device);
            if (system && system->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                    AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))
                return verdict;
            verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_IMPLEMENTED;
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new ReadStorageEnclosureInfoFilter());
}

Core::OperationReturn ReadStorageEnclosureInfo::visit(Schema::StorageEnclosure& enclosure)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    // Cleared before the first exit below, so that an enclosure whose system can't be found or
    // whose command fails doesn't keep these values from an earlier read.
    static const char* const cleared[] = {
        SE::ATTR_NAME_FAN_STATUS, SE::ATTR_NAME_POWER_SUPPLY_STATUS, SE::ATTR_NAME_TEMPERATURE_STATUS,
        SE::ATTR_NAME_STATUS, SE::ATTR_NAME_LOCATION, SE::ATTR_NAME_PORT, SE::ATTR_NAME_BOX, SE::ATTR_NAME_PRODUCT_ID,
        SE::ATTR_NAME_VENDOR_ID, SE::ATTR_NAME_FIRMWARE_REVISION, SE::ATTR_NAME_MARKETING_NAME,
        SE::ATTR_NAME_MULTI_DOMAIN_STATUS, SE::ATTR_NAME_MULTI_DOMAIN_PATHS, SE::ATTR_NAME_BACKPLANE_PIC_PRESENT,
        SE::ATTR_NAME_BACKPLANE_PIC_APPLICATION_FW_VERSION, SE::ATTR_NAME_BACKPLANE_PIC_BOOTLOADER_FW_VERSION,
        SE::ATTR_NAME_BACKPLANE_PIC_IN_BOOTLOADER, SE::ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME};
    for (const char* name : cleared)
        enclosure.Clear(name);
    Common::shared_ptr<Core::Device> system = storageSystemFinder(enclosure.getDevicePtr());
    if (!system)
        return result;
    const std::string type = system->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE);
    if (type == AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER) {
        // The type text picks the branch, but the cast decides: if the object is not of the
        // matching class, the attributes just stay cleared.
        if (Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(system.get()))
            visit(*controller, enclosure);
    } else if (type == HBA::ATTR_VALUE_TYPE_HBA) {
        if (Schema::HostBusAdapter* adapter = dynamic_cast<Schema::HostBusAdapter*>(system.get()))
            visit(*adapter, enclosure);
    }
    return result;
}

Core::OperationReturn ReadStorageEnclosureInfo::visit(Schema::HostBusAdapter&, Schema::StorageEnclosure&)
{
    const Discovery::PassReads passReads(*this);
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

Core::OperationReturn ReadStorageEnclosureInfo::visit(Schema::ArrayController& controller,
                                                      Schema::StorageEnclosure& enclosure)
{
    const Discovery::PassReads passReads(*this);
    const Core::OperationReturn success(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    // The box index is the parameter of the sense command, so without it there is nothing to ask
    // for. It has to be set on the enclosure before this operation runs.
    if (!enclosure.hasAttribute(SE::ATTR_NAME_BOX_INDEX))
        return success;
    const unsigned char box = Common::toByte(enclosure.getValueFor(SE::ATTR_NAME_BOX_INDEX));
    SenseControllerCommand<SenseBusParametersTrait> command;
    command.m_parameter = box;
    BMICDevice& channel = controller;
    // Both a failed command and a missing buffer end here, because the publish methods below read
    // from the buffer without testing it again.
    if (!command(channel) || !command.m_buffer.get())
        return success;
    const Common::ReplyReader reply(command.m_buffer);
    // A reply with no inquiry data, no bays and no expanders describes no enclosure. Without this
    // exit its zero bytes would be published as real values, for example box 0 at an internal
    // location. One nonzero byte among the three is enough to go on.
    if (reply.u8(SBP(bInquiryValid)) == 0 && reply.u8(SBP(bBayCount)) == 0 && reply.u8(SBP(bExpanderCount)) == 0)
        return success;
    publishStatus(enclosure, command.m_buffer);
    publishLocation(enclosure, command.m_buffer);
    publishPathInfo(enclosure, command.m_buffer);
    publishProductInfo(enclosure, command.m_buffer);
    publishBackplaneInfo(enclosure, command.m_buffer, controller.getDevicePtr());
    publishMarketingName(enclosure.getDevicePtr());
    return success;
}

void ReadStorageEnclosureInfo::publishStatus(Schema::StorageEnclosure& enclosure,
                                             const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& buffer)
{
    const EnclosureAlarms alarms = EnclosureAlarms::of(Common::ReplyReader(buffer));
    // The two-argument visit does no clearing of its own, so statuses from an earlier read are
    // removed here before the new texts are published.
    enclosure.Clear(SE::ATTR_NAME_FAN_STATUS);
    enclosure.Clear(SE::ATTR_NAME_POWER_SUPPLY_STATUS);
    enclosure.Clear(SE::ATTR_NAME_TEMPERATURE_STATUS);
    enclosure.Clear(SE::ATTR_NAME_STATUS);
    publishText(enclosure, SE::ATTR_NAME_FAN_STATUS, alarms.fan);
    publishText(enclosure, SE::ATTR_NAME_POWER_SUPPLY_STATUS, alarms.power);
    publishText(enclosure, SE::ATTR_NAME_TEMPERATURE_STATUS, alarms.temperature);
    publishText(enclosure, SE::ATTR_NAME_STATUS, alarms.status());
}

void ReadStorageEnclosureInfo::publishLocation(Schema::StorageEnclosure& enclosure,
                                               const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& buffer)
{
    const Common::ReplyReader reply(buffer);
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(enclosure.getDevicePtr());
    // The active path number selects which connector name is used. The long names are considered
    // only if the controller says that it supports them.
    const std::string port = ConnectorNames::activePort(
        reply, controllerTrue(controller, AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED), SBP(bLongConnectorName),
        reply.u8(SBP(bActivePathNumber)), SBP(sPhysicalPort));
    publishText(enclosure, SE::ATTR_NAME_PORT, port);
    // The cast hands the box byte over as a number instead of a character type.
    receive(enclosure, SE::ATTR_NAME_BOX, Conversion::toString(static_cast<unsigned int>(reply.u8(SBP(bPhysicalBox)))));
    // Only bit 0 of the connection flags decides the location: 0x6001 gives external, 0x6000 gives
    // internal. The two high bits are used for the path status instead.
    publishText(enclosure, SE::ATTR_NAME_LOCATION,
            (reply.u16(SBP(wConnectionFlags)) & 0x0001) ? SE::ATTR_VALUE_LOCATION_EXTERNAL
                                                        : SE::ATTR_VALUE_LOCATION_INTERNAL);
}

void ReadStorageEnclosureInfo::publishPathInfo(Schema::StorageEnclosure& enclosure,
                                               const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& buffer)
{
    const Common::ReplyReader reply(buffer);
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(enclosure.getDevicePtr());
    const unsigned char present = reply.u8(SBP(bRedundantPathPresentMap)), failed = reply.u8(SBP(bRedundantPathFailureMap));
    // A failed path outranks the cabling flags, which outrank OK. With present 0x03 and failed
    // 0x02 the status is path failure; with failed 0 and flags 0x2000 it is cabling not
    // recommended. If both maps are zero nothing is published and the attribute stays as it was.
    if (present || failed)
        receive(enclosure, SE::ATTR_NAME_MULTI_DOMAIN_STATUS,
            failed ? SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
            : (reply.u16(SBP(wConnectionFlags)) & 0x6000) ? SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_CABLING_NOT_RECOMMENDED
                                                         : SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK);
    // The overall status above is published with or without dual domain; only the list of single
    // paths depends on it.
    if (!controllerTrue(controller, AC::ATTR_NAME_DUAL_DOMAIN_ENABLED))
        return;
    const unsigned char activePath = reply.u8(SBP(bActivePathNumber));
    // The range check keeps an out-of-range path number from becoming a shift past the mask's
    // width, which would be undefined. Such a number simply marks no path as active.
    unsigned int activeMask = activePath < SBP_PATHS ? (1u << activePath) : 0u;
    unsigned int pathMask = present | failed | activeMask;
    // The two connector maps are read only when the reply states a fixed part longer than 1275
    // bytes. They add paths to the masks and never remove any.
    if (reply.u32(SBP(dwFixedStructureLength)) > 1275) {
        activeMask |= reply.u8(SBP(bActiveConnectorMap));
        pathMask |= reply.u8(SBP(bConnectorMap));
    }
    const bool longNames = controllerTrue(controller, AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    // Two lists are kept so that active paths come first in the result while each group keeps
    // ascending path order. With paths 0 and 1 in the mask and only 1 active, the published order
    // is 1, 0.
    Core::AttributeValueList activePaths, others;
    for (unsigned int i = 0; i < SBP_PATHS; ++i) {
        if (!((pathMask >> i) & 1))
            continue;
        // A blank long name falls back to the short one, as the port does.
        const std::string name =
            ConnectorNames::pathPort(reply, longNames, SBP(bLongConnectorName), i, SBP(bMultiPathPort));
        Core::AttributeValueMap path;
        path[SE::ATTR_NAME_PORT] = Core::AttributeValue(name);
        // The box numbers of the paths lie in consecutive bytes, so path 2 is read two bytes after
        // bMultiPathBox1.
        path[SE::ATTR_NAME_BOX] =
            Core::AttributeValue(Conversion::toString(static_cast<unsigned int>(reply.u8(SBP(bMultiPathBox1) + i))));
        // This status concerns one path and knows only failure or OK; the cabling state appears in
        // the enclosure's overall status alone.
        path[SE::ATTR_NAME_MULTI_DOMAIN_STATUS] = Core::AttributeValue(std::string(
            (failed >> i) & 1 ? SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE : SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
        const bool isActive = (activeMask >> i) & 1;
        path[SE::ATTR_NAME_IS_PATH_ACTIVE] = Core::AttributeValue(
            std::string(isActive ? SE::ATTR_VALUE_IS_PATH_ACTIVE_TRUE : SE::ATTR_VALUE_IS_PATH_ACTIVE_FALSE));
        (isActive ? activePaths : others).push_back(Core::AttributeValue(path));
    }
    for (Core::AttributeValueList::const_iterator it = others.begin(); it != others.end(); ++it)
        activePaths.push_back(*it);
    // When the path mask is zero, the list handed over here is empty.
    Core::AttributePublisher::Publish(enclosure,
                                      Core::Attribute(SE::ATTR_NAME_MULTI_DOMAIN_PATHS, Core::AttributeValue(activePaths)),
                                      false);
}

void ReadStorageEnclosureInfo::publishProductInfo(Schema::StorageEnclosure& enclosure,
                                                  const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& buffer)
{
    const Common::ReplyReader reply(buffer);
    // The product, vendor and revision texts are part of the inquiry data and mean something only
    // when the reply marks it valid. The lengths 16, 8 and 4 are the field widths of standard SCSI
    // inquiry data. The chassis serial number lies outside that block and is read either way.
    if (reply.u8(SBP(bInquiryValid))) {
        receive(enclosure, SE::ATTR_NAME_PRODUCT_ID, reply.text(SBP(boxInquiryData.sProductID), 16));
        receive(enclosure, SE::ATTR_NAME_VENDOR_ID, reply.text(SBP(boxInquiryData.sVendorID), 8));
        receive(enclosure, SE::ATTR_NAME_FIRMWARE_REVISION, reply.text(SBP(boxInquiryData.sProductRevision), 4));
    }
    receive(enclosure, SE::ATTR_NAME_SERIAL_NUMBER, reply.text(SBP(sChassisSerialNumber), 24));
}

}  // namespace Operations
