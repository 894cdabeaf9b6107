/*
 * Lists the SAS expanders below an array controller or one of its storage enclosures. Both visits
 * end in discover, which walks the controller's physical devices of the expander kind, identifies
 * each candidate through the controller and hands the accepted ones to the visited device. Two
 * ways of accepting exist: membership in a list of device numbers read from the bus parameters,
 * or, when the count is zero, a match of the box index in the expander's own reply. The enclosure
 * visit tries for the list first and falls back to the box match.
 */
#include "discoverexpander.h"

#include <cstddef>
#include <cstdio>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributepublish.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "connectornames.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "copyptr.h"
#include "devicefinder.h"
#include "deviceiterators.h"
#include "discoverdrivecage.h"
#include "discoveryhelpers.h"
#include "expander.h"
#include "expandernames.h"
#include "filterofastatus.h"
#include "pair.h"
#include "physicaldrive.h"
#include "replyreader.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace EX = Interface::StorageMod::Expander;
namespace AC = Interface::StorageMod::ArrayController;

const unsigned char KIND_EXPANDER = 5;
// Fixed size of the device number table in the reply; the local array, the length check and the
// clamp in discover all have to agree on it.
const unsigned int MAX_LISTED_EXPANDERS = 16;
const unsigned int EXPANDER_COUNT_AT = offsetof(_SENSE_BUS_PARAMETERS, bExpanderCount);
const unsigned int EXPANDER_NUMBERS_AT = offsetof(_SENSE_BUS_PARAMETERS, wExpanderDeviceNumbers);
// Members of the identify-physical-drive reply, from the layout table.
#define PDS(member) offsetof(_PHYSICAL_DRIVE_STATUS, member)

using AttributePublish::publishText;

} // namespace

DiscoverExpander::DiscoverExpander() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverExpander::~DiscoverExpander() {}

std::string DiscoverExpander::nameImpl() const
{
    return AC::OPERATION_DISCOVER_EXPANDERS;
}

Core::DeviceOperation::EnType DiscoverExpander::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverExpander::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverExpanderFilter());
}

Core::FilterReturn DiscoverExpanderFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    // A null device leaves with this default verdict, before the finder or the attribute checks
    // touch it.
    Core::FilterReturn verdict;
    if (!device)
        return verdict;
    Core::DeviceFinder finder(device);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)));
    Common::shared_ptr<Core::Device> controller = finder.find(Core::DeviceFinder::DIRECTION_UP);
    if (controller) {
        // A refusal by the controller's OFA status is returned as it is, so it takes precedence
        // over the not-applicable reason below.
        verdict = FilterOFAStatus(1).applyImpl(controller);
        if (!verdict.allowed)
            return verdict;
    }
    // Two kinds of device qualify: an array controller, and a storage enclosure that has a box
    // index. The enclosure visit needs that index to address its bus parameters and to match
    // expanders by box.
    const bool enclosure = device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                     Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE);
    const bool isController =
        device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    if ((enclosure && !device->hasAttribute(Interface::StorageMod::StorageEnclosure::ATTR_NAME_BOX_INDEX)) ||
        (!enclosure && !isController))
        verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
    return verdict;
}

Core::OperationReturn DiscoverExpander::visit(Schema::ArrayController& controller)
{
    const Discovery::PassReads passReads(*this);
    // The controller plays parent, command target and device source at once. A count of 0 with no
    // list selects the box match, so the expanders accepted here are those whose reply gives box
    // index 0xFF.
    return discover(controller, controller, controller, 0xFF, 0, nullptr);
}

Core::OperationReturn DiscoverExpander::visit(Schema::StorageEnclosure& enclosure)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result;
    Common::shared_ptr<Core::Device> self = enclosure.getDevicePtr();
    Common::shared_ptr<Core::Device> controllerDevice = arrayControllerFinder(self ? self->pParent() : self);
    // The enclosure sends no commands itself; they all go through the controller above it, so
    // without one the visit reports failure.
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(controllerDevice.get());
    if (!controller) {
        result.Receive(Common::pair<std::string, Core::AttributeValue>(
            Interface::VORNMod::OperationReturn::ATTR_NAME_STATUS,
            Core::AttributeValue(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE)));
        return result;
    }
    unsigned int boxValue = 0;
    Conversion::toNumber(boxValue, enclosure.getValueFor(Interface::StorageMod::StorageEnclosure::ATTR_NAME_BOX_INDEX));
    const unsigned char box = static_cast<unsigned char>(boxValue);
    SenseControllerCommand<SenseBusParametersTrait> sense;
    // The box index alone fills the low byte, where the drive cage discovery puts its bus number.
    sense.m_parameter = box;
    if (!sense(static_cast<BMICDevice&>(*controller)))
        return discover(enclosure, *controller, *controller, box, 0, nullptr);
    const Common::ReplyReader reply(sense.m_buffer);
    unsigned short numbers[MAX_LISTED_EXPANDERS] = {};
    unsigned char count = 0;
    // The whole table of 16 two-byte numbers, 32 bytes, must be present. With a shorter reply the
    // count stays 0 and discover matches by box index, just as when the command fails.
    if (reply.holds(EXPANDER_NUMBERS_AT, 2 * MAX_LISTED_EXPANDERS)) {
        count = reply.u8(EXPANDER_COUNT_AT);
        for (unsigned int i = 0; i < MAX_LISTED_EXPANDERS; ++i)
            numbers[i] = static_cast<unsigned short>(reply.u16(EXPANDER_NUMBERS_AT + 2 * i));
    }
    return discover(enclosure, *controller, *controller, box, count, numbers);
}

// A nonzero expanderCount makes expanderNumbers the sole test of membership and box is then not
// looked at; a count of 0 makes box the test. The caller keeps ownership of the number array,
// which is read during the call.
Core::OperationReturn DiscoverExpander::discover(Core::Device& parent, ConcreteBMICDevice& bmic,
                                                 ConcreteSCSIDevice& scsi, const unsigned char& box,
                                                 unsigned char expanderCount, const unsigned short* expanderNumbers)
{
    Core::OperationReturn result;
    Common::shared_ptr<Core::Device> self = parent.getDevicePtr();
    // The parent may itself be the controller; otherwise the controller is looked up from the
    // parent. It supplies the connector name and multipath settings below.
    Common::shared_ptr<Core::Device> controller =
        dynamic_cast<Schema::ArrayController*>(&parent) ? self : arrayControllerFinder(self);
    PhysicalDeviceIterator devices(scsi);
    // A device list that could not be read is reported as such, which keeps it apart from a list
    // that was read and holds no expanders, a plain success.
    if (!devices.listed)
        return Discovery::unlisted();
    if (devices.size(KIND_EXPANDER) == 0)
        return result;
    // The list holds 16 entries whatever count the controller reports.
    const unsigned int listed = expanderCount < MAX_LISTED_EXPANDERS ? expanderCount : MAX_LISTED_EXPANDERS;
    const bool longNames = controller && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    const bool multiPath =
        controller && controller->hasAttributeAndIs(AC::ATTR_NAME_MULTI_PATH_SUPPORTED, AC::ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE);
    for (PhysicalDeviceIterator::iterator it = devices.begin(KIND_EXPANDER);
         it != devices.end(KIND_EXPANDER) && static_cast<bool>(result); ++it) {
        // The raw pointer gives access to Expander members while the shared pointer owns the
        // object, so an expander skipped by a continue below is freed at the end of its pass.
        Schema::Expander* expander = new Schema::Expander(*it);
        Common::shared_ptr<Core::Device> device(expander);
        const unsigned short number = expander->bmicIndex();
        // Tested before the identify command, so a device outside the list costs no read. With a
        // reported count of 20, the clamp above still compares 16 entries.
        if (expanderCount != 0) {
            bool inList = false;
            for (unsigned int i = 0; i < listed && expanderNumbers; ++i)
                inList = inList || expanderNumbers[i] == number;
            if (!inList)
                continue;
        }
        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status = Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
        // This overwrites the result each time round. A failure ends the walk and becomes the
        // return value, while expanders received earlier remain with the parent.
        result = Schema::PhysicalDrive::identifyPhysicalDrive(controller, static_cast<BMICDevice&>(bmic), number, status, 0);
        if (!static_cast<bool>(result))
            break;
        // The reads below use fixed offsets throughout the structure, so a short reply skips this
        // expander without failing the operation.
        if (!status.bytes() || status.byteSize() < sizeof(_PHYSICAL_DRIVE_STATUS))
            continue;
        const Common::ReplyReader reply(status);
        if (expanderCount == 0 && reply.u8(PDS(bBoxIndex)) != box)
            continue;
        const unsigned int active = reply.u8(PDS(bActivePathNumber));
        const std::string port =
            ConnectorNames::activePort(reply, longNames, PDS(bLongConnectorName), active, PDS(sPhysicalPort));
        // Two question marks in the reply stand for an unknown port and are replaced by the
        // attribute's own value for that.
        publishText(*expander, EX::ATTR_NAME_PORT, port == "??" ? std::string(EX::ATTR_VALUE_PORT_UNKNOWN) : port);
        const unsigned int physicalBox = reply.u8(PDS(bPhysicalBox));
        // Box numbers 0 and 0xFF are treated as no box, and the attribute is then left out.
        if (physicalBox != 0 && physicalBox != 0xFF)
            publishText(*expander, EX::ATTR_NAME_BOX, std::to_string(physicalBox));
        // An expander's reply holds its vendor where a drive's model starts
        // and its product where a drive's serial number is (an enclosure
        // processor's and an external controller's product follows their
        // vendor in the model field instead).
        publishText(*expander, EX::ATTR_NAME_VENDOR_ID, reply.raw(PDS(sDriveModel), 8));
        publishText(*expander, EX::ATTR_NAME_PRODUCT_ID, reply.raw(PDS(sDriveSerialNumber), 16));
        publishText(*expander, EX::ATTR_NAME_FIRMWARE_REVISION, reply.raw(PDS(sDriveFirmwareRevision), 8));
        // Eight bytes as two hex digits each, plus a terminator. Each call writes three
        // characters, and the next one overwrites the terminator: byte 7 lands at 14 and 15 and
        // leaves the last terminator at 16.
        char wwid[17];
        for (unsigned int i = 0; i < 8; ++i)
            std::snprintf(wwid + 2 * i, 3, "%02X", reply.u8(PDS(bWWID) + i));
        // All zeros is no identifier: the expander reports none.
        if (std::string(wwid).find_first_not_of('0') != std::string::npos)
            publishText(*expander, EX::ATTR_NAME_WWID, wwid);
        // Eight paths exist: an active path of 8 or more has no port or box.
        if (multiPath && active < ConnectorNames::PATH_COUNT &&
            (reply.u8(PDS(bRedundantPathPresentMap)) & (1u << active)) != 0) {
            // Reached when the controller supports multipath and the present map has the active
            // path's bit set: path 3 needs the bit of value 8.
            publishText(*expander, EX::ATTR_NAME_ACTIVE_PATH_PORT,
                        ConnectorNames::pathPort(reply, longNames, PDS(bLongConnectorName), active, PDS(bMultiPathPort)));
            publishText(*expander, EX::ATTR_NAME_ACTIVE_PATH_BOX,
                        std::to_string(reply.u8(PDS(bMultiPathBox) + active)));
        }
        // Last step, so a candidate rejected anywhere above never reaches the parent.
        parent.receive(device);
    }
    return result;
}

} // namespace Operations
