/*
 * Finds tape drives behind an array controller and publishes each below the controller or below
 * the drive cage that holds it. Both visits share one discover, which identifies the controller,
 * builds a map of the drive indexes that belong to boxes, and uses that map to decide which parent
 * a tape goes under. Each remaining device is sent a special inquiry to confirm its type, then an
 * identify for port, box, bay, paths and WWID. A device that fails to answer does not stop the
 * walk, but the first failure becomes the operation's result, so the caller can tell that the
 * listing is incomplete.
 */
#include "discovertapedrive.h"

#include <cstdio>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "commonstring.h"
#include "connectornames.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "devicecommandreturn.h"
#include "devicehandle.h"
#include "deviceiterators.h"
#include "discoverphysicaldrive.h"
#include "drivecage.h"
#include "drivecagenames.h"
#include "discoveryhelpers.h"
#include "list.h"
#include "map.h"
#include "pair.h"
#include "physicaldrive.h"
#include "replyreader.h"
#include "storagefinders.h"
#include "tapedrive.h"
#include "tapedrivenames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace TD = Interface::StorageMod::TapeDrive;
namespace AC = Interface::StorageMod::ArrayController;
namespace DC = Interface::StorageMod::DriveCage;

// Offsets.
const unsigned int ID_DRIVES_PER_BUS = 53;
// The SI_, DI_ and VI_ offsets all index the reply of the special inquiry, whereas the PD_ offsets
// index the drive status filled by the identify. The two buffers must not be mixed up.
const unsigned int SI_PERIPHERAL = 14;
const unsigned int SI_VENDOR = 22, SI_PRODUCT = 30, SI_REVISION = 46, SI_BYTES_44 = 58;
const unsigned int DI_DEVICE_TYPE = 280, DI_SERIAL = 284;
const unsigned int VI_VENDOR = 554, VI_PRODUCT = 562, VI_REVISION = 578;
const unsigned int PD_PORT = 112, PD_BOX = 114, PD_BAY = 115, PD_WWID = 142;
const unsigned int PD_PATH_PRESENT = 1736, PD_PATH_FAILURE = 1737, PD_ACTIVE_PATH = 1738;
// Ports take two characters per path and boxes one byte. Eight paths therefore fill 1739 to 1754,
// and the boxes start right after at 1755.
const unsigned int PD_MULTI_PATH_PORT = 1739, PD_MULTI_PATH_BOX = 1755, PD_LONG_CONNECTOR_NAME = 1951;
const unsigned int PATHS = 8;

typedef Common::pair<std::string, Core::AttributeValue> Attribute;

using Discovery::publishValue;
using Discovery::decimal;
using Discovery::isType;

}  // namespace

DiscoverTapeDrive::DiscoverTapeDrive() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverTapeDrive::~DiscoverTapeDrive() {}

std::string DiscoverTapeDrive::nameImpl() const
{
    return AC::OPERATION_DISCOVER_TAPE_DRIVES;
}

Core::DeviceOperation::EnType DiscoverTapeDrive::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverTapeDrive::pFilterImpl() const
{
    return Discovery::ofaStatusFilter();
}

Core::OperationReturn DiscoverTapeDrive::visit(Schema::ArrayController& controller)
{
    // A named local, so it spans the whole discover call. The controller is passed both as the
    // parent to publish under and as the target of the commands.
    const Discovery::PassReads passReads(*this);
    return discover(controller, controller);
}

Core::OperationReturn DiscoverTapeDrive::visit(Schema::DriveCage& cage)
{
    const Discovery::PassReads passReads(*this);
    // The commands go through the cage itself here; discover looks up the owning array controller
    // separately.
    return discover(cage, cage);
}

std::string DiscoverTapeDrive::portOf(const unsigned char* bytes, unsigned long long size, bool longNames)
{
    const Common::ReplyReader status(bytes, size);
    const std::string port =
        ConnectorNames::activePort(status, longNames, PD_LONG_CONNECTOR_NAME, status.u8(PD_ACTIVE_PATH), PD_PORT);
    return port == "??" ? std::string(TD::ATTR_VALUE_PORT_UNKNOWN) : port;
}

namespace {

// What the special inquiry gives: identity texts, OBDR mode and the status.
void publishInquiryAndStatus(Core::Device& tape, const Common::ReplyReader& special)
{
    // Used both for a fully identified tape and for one whose identify failed, so it may read only
    // from the inquiry reply.
    const std::string vendor = special.text(SI_VENDOR, 8);
    publishValue(tape, TD::ATTR_NAME_PRODUCT_ID, special.text(SI_PRODUCT, 16));
    publishValue(tape, TD::ATTR_NAME_VENDOR_ID, vendor);
    publishValue(tape, TD::ATTR_NAME_REVISION_LEVEL, special.text(SI_REVISION, 4));
    publishValue(tape, TD::ATTR_NAME_ZOLMAR_PRODUCT_ID, special.text(VI_PRODUCT, 16));
    publishValue(tape, TD::ATTR_NAME_ZOLMAR_VENDOR_ID, special.text(VI_VENDOR, 8));
    publishValue(tape, TD::ATTR_NAME_ZOLMAR_REVISION_LEVEL, special.text(VI_REVISION, 4));
    publishValue(tape, TD::ATTR_NAME_SERIAL_NUMBER, special.text(DI_SERIAL, 64));

    // The vendor field compared with its padding: eight bytes exactly.
    const std::string vendorField = special.raw(SI_VENDOR, 8);
    std::string obdr = TD::ATTR_VALUE_OBDR_MODE_NOT_SUPPORTED;
    // OBDR needs one of the two padded vendor fields and also "DR-" at its offset. The low five
    // bits of the peripheral byte then decide between enabled and disabled: 0x85 gives 5 and means
    // enabled, 0x01 gives 1 and means disabled.
    if ((vendorField == "ZOLMAR  " || vendorField == "QV      ") && special.raw(SI_BYTES_44, 3) == "DR-")
        obdr = (special.u8(SI_PERIPHERAL) & 0x1F) == 5 ? TD::ATTR_VALUE_OBDR_MODE_SUPPORTED_ENABLED
                                                       : TD::ATTR_VALUE_OBDR_MODE_SUPPORTED_DISABLED;
    publishValue(tape, TD::ATTR_NAME_OBDR_MODE, obdr);
    // The status follows from the OBDR mode alone. Path failures are reported in a separate
    // attribute.
    publishValue(tape, TD::ATTR_NAME_STATUS,
                 obdr == TD::ATTR_VALUE_OBDR_MODE_SUPPORTED_ENABLED ? TD::ATTR_VALUE_STATUS_OK_OBDR_MODE : TD::ATTR_VALUE_STATUS_OK);
}

}  // namespace

// The result starts as success and is replaced by the first failure only. Failures before the
// device loop return at once with nothing published; failures inside it affect one device.
Core::OperationReturn DiscoverTapeDrive::discover(Core::Device& parent, BMICDevice& bmic)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    // The parent may be a cage, so the controller has to be looked up. It is needed for its
    // attributes, the device listing and the identify of each drive.
    Common::shared_ptr<Core::Device> controllerPtr = arrayControllerFinder(parent.getDevicePtr());

    SenseControllerCommand<IdentifyControllerTrait> identifyCommand;
    if (!DeviceCommandReturn::executeCommand(identifyCommand, bmic, result))
        return result;
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(controllerPtr.get());
    if (!controller)
        return result;
    const Common::ReplyReader identify(identifyCommand.m_buffer);

    PhysicalDriveMap busMap(bmic);
    const bool underCage = isType(parent, Interface::StorageMod::DriveCage::ATTR_VALUE_TYPE_DRIVE_CAGE);
    if (underCage) {
        Schema::DriveCage* cage = dynamic_cast<Schema::DriveCage*>(&parent);
        const unsigned int perBus = identify.u8(ID_DRIVES_PER_BUS);
        if (cage && perBus != 0) {
            // Each target owns a block of 16 indexes. With perBus 0x20, bus 1 and target 3, the
            // sum is 1 * 2 + 3 = 5, so start is 80 and bits 80 to 95 are set. The mask limits the
            // block number to 15, which keeps start at 240 or below.
            const unsigned int start = ((cage->busNumber() * (perBus >> 4) + cage->targetNumber()) & 0x0F) * 16;
            for (unsigned int bit = start; bit < start + 16; ++bit)
                if (bit < busMap.size())
                    busMap.set(bit);
        } else if (cage) {
            // With no drives-per-bus value the block cannot be computed, so the list of installed
            // drives held by the cage is used instead.
            busMap = cage->installedDriveList();
        }
    } else {
        // Without every box's map a tape in a box would be listed below the
        // controller.
        busMap = DiscoverPhysicalDrive::boxScan(bmic, identifyCommand.m_buffer, true, result);
        // Leaves before anything is published, since an incomplete map could not tell box tapes
        // from the controller's own.
        if (!static_cast<bool>(result))
            return result;
    }

    const bool longNames = controller->hasAttributeAndIsTrue(AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    const bool multiPath = controller->hasAttributeAndIs(AC::ATTR_NAME_MULTI_PATH_SUPPORTED, AC::ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE);
    const bool underController = isType(parent, AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);

    PhysicalDeviceIterator devices(*controller, Interface::SysMod::Discovery::PHYSICAL_DEVICE_TAPE_DRIVE);
    // A listing that failed is kept apart from an empty one: an empty list passes this test, skips
    // the loop and returns success.
    if (!devices.listed)
        return Discovery::unlisted();
    Common::list<std::string> tapes;
    for (PhysicalDeviceIterator::iterator at = devices.begin(Interface::SysMod::Discovery::PHYSICAL_DEVICE_TAPE_DRIVE);
         at != devices.end(Interface::SysMod::Discovery::PHYSICAL_DEVICE_TAPE_DRIVE); ++at)
        tapes.push_back(*at);
    for (Common::list<std::string>::iterator it = tapes.begin(); it != tapes.end(); ++it) {
        Core::SysMod::DevicePropertyTable fields;
        Core::SysMod::toPropertyTable(*it, fields);
        const unsigned short index = PhysicalDeviceIterator::ParseDeviceIndex(fields[Core::SysMod::SPID_DEVICE_INDEX]);
        // The size check comes first so that isSet is not asked about an index beyond the map.
        // Such an index counts as outside every box and so falls to the controller.
        const bool inBus = index < busMap.size() && busMap.isSet(index);
        // The two parents divide the tapes between them: a controller skips those in the map and a
        // cage skips those outside it. Under any other type of parent every device is skipped.
        if (underController ? inBus : (!underCage || !inBus))
            continue;

        // A device that does not answer this look is not known to be gone:
        // the listing is not whole, and a tape drive listed before stays as
        // it was.
        SensePhysicalDriveCommand<PassThroughSpecialInquiryTrait, false> inquiry(index);
        // Each device gets its own return object, so a later success cannot overwrite a failure
        // already stored in result.
        Core::OperationReturn asked(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
        if (!DeviceCommandReturn::executeCommand(inquiry, bmic, asked)) {
            if (static_cast<bool>(result))
                result = asked;
            continue;
        }
        const Common::ReplyReader special(inquiry.m_buffer);
        // The top bit is masked off before the comparison, so 0x81 is accepted just like 0x01.
        // Devices of other types are passed over without counting as a failure.
        const unsigned int deviceType = special.u8(DI_DEVICE_TYPE) & 0x7F;
        if (deviceType != 0x01 && deviceType != 0x04 && deviceType != 0x07)
            continue;

        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> statusBuffer = Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
        const Core::OperationReturn identified =
            Schema::PhysicalDrive::identifyPhysicalDrive(controllerPtr, bmic, index, statusBuffer, 0);
        const Common::ReplyReader status(statusBuffer);

        // Built before the identify is checked, because the failure branch needs it as well, to
        // compare with existing children and perhaps to publish.
        Common::shared_ptr<Core::Device> tape(new Schema::TapeDrive(*it, index));
        if (!static_cast<bool>(identified)) {
            if (static_cast<bool>(result))
                result = identified;
            // Kept as it was when listed before; else found without what the
            // identify gives (its port, box, bay, paths and WWID are not
            // read, not zero).
            bool kept = false;
            // Compared by value, since the new object is never the same pointer as a child from an
            // earlier pass.
            for (Core::Device::ChildIterator child = parent.beginChild(); child != parent.endChild(); ++child)
                kept = kept || **child == *tape;
            // A tape already listed is left alone here, so its earlier port, bay and paths are not
            // replaced by a version that lacks them.
            if (!kept) {
                publishInquiryAndStatus(*tape, special);
                publish(parent, tape);
            }
            continue;
        }
        publishValue(*tape, TD::ATTR_NAME_PORT, portOf(statusBuffer.bytes(), status.size(), longNames));
        const unsigned int box = status.u8(PD_BOX), bay = status.u8(PD_BAY);
        // 0xFF marks a box or bay that is not known and is published as the unknown value, not as
        // 255.
        publishValue(*tape, TD::ATTR_NAME_BOX, box == 0xFF ? std::string(TD::ATTR_VALUE_BOX_UNKNOWN) : decimal(box));
        publishValue(*tape, TD::ATTR_NAME_BAY, bay == 0xFF ? std::string(TD::ATTR_VALUE_BAY_UNKNOWN) : decimal(bay));

        const unsigned int present = status.u8(PD_PATH_PRESENT), failure = status.u8(PD_PATH_FAILURE);
        const unsigned int active = status.u8(PD_ACTIVE_PATH);
        if (multiPath) {
            Common::list<Core::AttributeValue> paths;
            for (unsigned int i = 0; i < PATHS; ++i) {
                // A path is listed if it is present or failed. With present 0x01 and failure 0x02,
                // path 0 is reported as OK, path 1 as a path failure, and the other six are left
                // out.
                if (((present | failure) & (1u << i)) == 0)
                    continue;
                Common::map<std::string, Core::AttributeValue> path;
                // The port is read at two bytes per path, so path 3 starts at 1739 + 6 = 1745,
                // while its box is the single byte at 1758. The bay is the same for all paths of
                // the drive.
                path[TD::ATTR_NAME_PORT] = Core::AttributeValue(status.text(PD_MULTI_PATH_PORT + 2 * i, 2));
                path[TD::ATTR_NAME_BOX] = Core::AttributeValue(decimal(status.u8(PD_MULTI_PATH_BOX + i)));
                path[TD::ATTR_NAME_BAY] = Core::AttributeValue(decimal(bay));
                path[TD::ATTR_NAME_MULTI_DOMAIN_STATUS] = Core::AttributeValue(std::string(
                    (failure & (1u << i)) ? TD::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE : TD::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
                path[TD::ATTR_NAME_IS_PATH_ACTIVE] = Core::AttributeValue(
                    std::string(i == active ? TD::ATTR_VALUE_IS_PATH_ACTIVE_TRUE : TD::ATTR_VALUE_IS_PATH_ACTIVE_FALSE));
                paths.push_back(Core::AttributeValue(path));
            }
            // With no path bits set the attribute is left off instead of being published as an
            // empty list.
            if (!paths.empty())
                Core::AttributePublisher::Publish(*tape, Attribute(TD::ATTR_NAME_MULTI_DOMAIN_PATHS, Core::AttributeValue(paths)),
                                                  false);
        }

        std::string wwid;
        for (unsigned int i = 0; i < 8; ++i) {
            // Room for two digits and the terminator. The zero padding matters: byte 0x05 must
            // become "05", so that eight bytes always give 16 digits.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", status.u8(PD_WWID + i));
            wwid += hex;
        }
        // All zeros is no identifier: the tape reports none.
        if (wwid.find_first_not_of('0') != std::string::npos)
            publishValue(*tape, TD::ATTR_NAME_WWID, wwid);
        publishInquiryAndStatus(*tape, special);
        // One failed path is enough to mark the whole drive, even when others work. With neither
        // byte set there is no path information and the attribute stays absent. This does not
        // depend on multiPath.
        if (present != 0 || failure != 0)
            publishValue(*tape, TD::ATTR_NAME_MULTI_DOMAIN_STATUS,
                         failure == 0 ? TD::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK : TD::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE);
        // Comes last, once the tape carries all its attributes.
        publish(parent, tape);
    }
    // May be a failure although tapes were published: it then holds the first device error met in
    // the loop.
    return result;
}

}  // namespace Operations
