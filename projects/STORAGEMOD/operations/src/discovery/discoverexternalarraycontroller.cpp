/*
 * Lists the external array controllers attached to an array controller. The visit walks the
 * physical devices of that kind, publishes identity texts from the identify reply, then addresses
 * from the device's identification page, and hands the finished object to the controller. Failures
 * are graded: a failed identify command ends the walk, a short reply costs just the identity
 * texts, and an unanswered page either leaves an earlier listing in place or marks a newly listed
 * device as not read. A counter of unanswered parts is what separates silence from refusal.
 */
#include "discoverexternalarraycontroller.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributepublish.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "connectornames.h"
#include "conversion.h"
#include "copyptr.h"
#include "devicehandle.h"
#include "deviceiterators.h"
#include "discoveryhelpers.h"
#include "externalarraycontroller.h"
#include "externalarraycontrollernames.h"
#include "filterofastatus.h"
#include "optionalread.h"
#include "operationreturnnames.h"
#include "pagereaders.h"
#include "pair.h"
#include "physicaldrive.h"
#include "replyreader.h"

namespace Operations {

namespace {

namespace EAC = Interface::StorageMod::ExternalArrayController;

const unsigned char KIND_EXTERNAL_CONTROLLER = 7;
const unsigned int PATH_COUNT = ConnectorNames::PATH_COUNT;

// Members of the identify-physical-drive reply, from the layout table. An
// external controller's reply holds its inquiry vendor and product where a
// drive's model is.
#define PDS(member) offsetof(_PHYSICAL_DRIVE_STATUS, member)
const unsigned int VENDOR_AT = PDS(sDriveModel), VENDOR_LENGTH = 8;
// The product follows directly on the 8 vendor characters within the same model field.
const unsigned int PRODUCT_AT = PDS(sDriveModel) + 8, PRODUCT_LENGTH = 16;
const unsigned int FIRMWARE_LENGTH = 8, WWID_LENGTH = 8;

using AttributePublish::publishText;

// Two uppercase digits per byte, so the bytes 0x50 and 0x0A give 500A. The loop variable is
// unsigned because a signed char of 0xE0 would widen to FFFFFFE0 and the two-digit buffer would
// keep FF.
std::string hex(const std::string& bytes)
{
    std::string out;
    char two[3];
    for (unsigned char byte : bytes) {
        std::snprintf(two, sizeof two, "%02X", byte);
        out += two;
    }
    return out;
}

// Reads at fixed offsets without checking the length, so the caller first makes sure that the
// reply holds the whole structure.
void publishIdentity(Core::Device& device, const Common::ReplyReader& reply)
{
    publishText(device, EAC::ATTR_NAME_VENDOR_ID, reply.text(VENDOR_AT, VENDOR_LENGTH));
    publishText(device, EAC::ATTR_NAME_PRODUCT_ID, reply.text(PRODUCT_AT, PRODUCT_LENGTH));
    publishText(device, EAC::ATTR_NAME_FIRMWARE_REVISION, reply.text(PDS(sDriveFirmwareRevision), FIRMWARE_LENGTH));
    // Three outcomes: question marks become the unknown value, an empty or blank field publishes
    // nothing, and other text is published as it stands.
    const std::string port = reply.text(PDS(sPhysicalPort), 2);
    if (port == "??")
        publishText(device, EAC::ATTR_NAME_CONTROLLER_PORT, EAC::ATTR_VALUE_CONTROLLER_PORT_UNKNOWN);
    else if (!port.empty() && port != "  ")
        publishText(device, EAC::ATTR_NAME_CONTROLLER_PORT, port);
    // All zeros is no identifier: the controller reports none.
    const std::string wwid = hex(reply.raw(PDS(bWWID), WWID_LENGTH));
    if (wwid.find_first_not_of('0') != std::string::npos)
        publishText(device, EAC::ATTR_NAME_WWID, wwid);
    // Eight paths exist: an active path number of 8 or more names none.
    const unsigned int active = reply.u8(PDS(bActivePathNumber));
    // The path's bit must be set in the present map before its port is read. Port names take two
    // characters per path, so path 2 tests the bit of value 4 and reads at offset 4 of the port
    // table.
    if (active < PATH_COUNT && (reply.u8(PDS(bRedundantPathPresentMap)) & (1u << active)) != 0)
        publishText(device, EAC::ATTR_NAME_ACTIVE_PORT, reply.raw(PDS(bMultiPathPort) + 2 * active, 2));
}

// The addresses its identification page gives; false when the page did
// not answer (a refusal is its answer: it gives none).
bool publishAddresses(Schema::ExternalArrayController& device)
{
    VPDPage83 page;
    // Taken before the read so that a failed read can be classified. If the count is unchanged the
    // device refused the page, which counts as answered; if it has grown, the page did not answer
    // and the result is false.
    const unsigned long before = Core::DeviceOperation::partsNotAnswered();
    if (!optionalRead(page, static_cast<SCSIDevice&>(device)))
        return Core::DeviceOperation::partsNotAnswered() == before;
    bool firstNaaSeen = false;
    for (VPDPage83::const_iterator it = page.begin(); it != page.end(); ++it) {
        const std::string& designator = it->identifier;
        // Both the declared length and the bytes actually held must reach 20, since the address
        // sits in bytes 16 to 19. They are printed as four decimal numbers, so a byte of 0xC0
        // appears as 192.
        if (it->identifierType == 0 && it->identifierLength >= 20 && designator.size() >= 20) {
            char address[32];
            std::snprintf(address, sizeof address, "%u.%u.%u.%u", static_cast<unsigned char>(designator[16]),
                          static_cast<unsigned char>(designator[17]), static_cast<unsigned char>(designator[18]),
                          static_cast<unsigned char>(designator[19]));
            publishText(device, EAC::ATTR_NAME_TBM_ADDRESS, address);
        } else if (it->identifierType == 3 && it->identifierLength == 8 && designator.size() == 8) {
            // The first eight-byte NAA designator is passed over and a later one is published as
            // the enclosure address, so the order of the page's entries matters.
            if (firstNaaSeen)
                publishText(device, EAC::ATTR_NAME_ENCLOSURE_ADDRESS, hex(designator));
            firstNaaSeen = true;
        }
    }
    return true;
}

// Whether parent holds, from an earlier look, the external controller
// `external` names.
bool heldBefore(Core::Device& parent, Core::Device& external)
{
    // The cast narrows the children to external controllers before the device comparison is made.
    for (Core::Device::ChildIterator child = parent.beginChild(); child != parent.endChild(); ++child)
        if (*child && dynamic_cast<Schema::ExternalArrayController*>(child->get()) != nullptr && external == **child)
            return true;
    return false;
}

} // namespace

DiscoverExternalArrayController::DiscoverExternalArrayController() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverExternalArrayController::~DiscoverExternalArrayController() {}

std::string DiscoverExternalArrayController::nameImpl() const
{
    return Interface::StorageMod::ArrayController::OPERATION_DISCOVER_EXTERNAL_ARRAY_CONTROLLERS;
}

Core::DeviceOperation::EnType DiscoverExternalArrayController::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverExternalArrayController::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverExternalArrayControllerFilter());
}

Core::FilterReturn DiscoverExternalArrayControllerFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    return FilterOFAStatus(0).applyImpl(device);
}

Core::OperationReturn DiscoverExternalArrayController::visit(Schema::ArrayController& controller)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result;
    // Remembers that at least one device was left as an earlier look found it, which turns an
    // otherwise successful walk into a failed listing at the end.
    bool kept = false;
    Common::shared_ptr<Core::Device> self = controller.getDevicePtr();
    PhysicalDeviceIterator devices(static_cast<ConcreteSCSIDevice&>(controller));
    if (!devices.listed)
        return Discovery::unlisted();
    if (devices.size(KIND_EXTERNAL_CONTROLLER) == 0)
        return result;
    for (PhysicalDeviceIterator::iterator it = devices.begin(KIND_EXTERNAL_CONTROLLER);
         it != devices.end(KIND_EXTERNAL_CONTROLLER) && static_cast<bool>(result); ++it) {
        Schema::ExternalArrayController* external = new Schema::ExternalArrayController(*it);
        Common::shared_ptr<Core::Device> device(external);
        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status = Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
        // A failure here stops the walk, and its result is what visit returns; devices received
        // before it stay listed.
        result = Schema::PhysicalDrive::identifyPhysicalDrive(self, static_cast<BMICDevice&>(controller),
                                                             external->bmicIndex(), status, 0);
        if (!static_cast<bool>(result))
            break;
        const Common::ReplyReader reply(status);
        // A short reply leaves out the identity texts, but the device is still listed with its
        // addresses and box index.
        if (reply.holds(0, sizeof(_PHYSICAL_DRIVE_STATUS)))
            publishIdentity(*external, reply);
        // One whose identification page did not answer is kept as an
        // earlier look found it (the listing then fails), or, first seen,
        // listed with what else it gave, marked as not read.
        const bool whole = publishAddresses(*external);
        // The new object is dropped here and the child already held stays untouched, so its
        // earlier addresses are not replaced by an incomplete set.
        if (!whole && heldBefore(controller, *external)) {
            kept = true;
            continue;
        }
        char box[8];
        std::snprintf(box, sizeof box, "%u", static_cast<unsigned int>(Core::SysMod::getDeviceBusIndex(*it)));
        publishText(*external, EAC::ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX, box);
        controller.receive(device);
        // The note follows the receive, so the device is already among the controller's children
        // when it is marked as not read.
        if (!whole)
            Discovery::noteListedNotRead(controller, *external, nameImpl());
    }
    // An identify failure keeps its own result; the listing failure replaces nothing but a
    // success.
    if (kept && static_cast<bool>(result))
        return Discovery::listingFailed();
    return result;
}

} // namespace Operations
