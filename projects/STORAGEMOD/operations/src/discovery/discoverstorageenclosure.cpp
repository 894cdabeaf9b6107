/*
 * Builds the StorageEnclosure devices of array controllers and of CSMI host bus adapters, in two
 * separate ways. For a controller, visit asks for one box index after another, and discover turns
 * each reply into an enclosure. For an adapter, visit sorts the topology into maps by expander,
 * and ProcessCSMIEnclosure follows the expanders downwards, making an enclosure where a processor
 * answers. The adapter pass also collects the devices that stayed silent, so that enclosures and
 * drives known from before are not dropped just because they failed to answer.
 */
#include "discoverstorageenclosure.h"

#include "deviceidentity.h"

#include <algorithm>
#include <cstddef>
#include <list>
#include <cstdio>
#include <cstring>

#include "arraycontroller.h"
#include "attributepublish.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "connectornames.h"
#include "controllercommand.h"
#include "controllerfeaturenames.h"
#include "controllertraits.h"
#include "conversion.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "devicehandle.h"
#include "commonstring.h"
#include "nonveldradrivereplies.h"
#include "device.h"
#include "deviceiterators.h"
#include "discoveryhelpers.h"
#include "enclosurealarms.h"
#include "filter.h"
#include "filterreturn.h"
#include "filtercontrollerstatusnoencryptionlockoutcheck.h"
#include "filterofastatus.h"
#include "hostbusadapter.h"
#include "hostbusadapternames.h"
#include "nonveldraphysicaldrive.h"
#include "debuglogger.h"
#include "pagereaders.h"
#include "pair.h"
#include "readstorageenclosureinfo.h"
#include "sep.h"
#include "standardscsicommands.h"
#include "replyreader.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace SE = Interface::StorageMod::StorageEnclosure;
namespace AC = Interface::StorageMod::ArrayController;
namespace HBA = Interface::StorageMod::HostBusAdapter;

const unsigned char KIND_DRIVE = 0;
const unsigned char KIND_EXPANDER = 5;
const unsigned char KIND_SEP = 6;
// The kind a handle of no known device type reads as: in the enclosure walk,
// a device of the topology that did not answer what it is.
const int KIND_UNANSWERED = 8;
// The parent address of a device attached to the adapter itself rather than to an expander.
const char* const ON_ADAPTER = "0000000000000000";
// The depth serves as the box number and is cast to an unsigned char, which holds no more than
// 255.
const unsigned long MAX_DEPTH = 255;
const unsigned int VPD80_SERIAL_MAX = 251;

using Discovery::publishValue;

// Whether the device (an enclosure processor, a drive) is one of the
// handles, at the same place.
bool isAmong(const Common::list<std::string>& handles, const Common::shared_ptr<Core::Device>& device)
{
    // A null device, such as the processor of an enclosure that has none, makes the cast give null
    // and counts as not among the handles.
    const ConcreteSCSIDevice* scsi = dynamic_cast<const ConcreteSCSIDevice*>(device.get());
    if (scsi == nullptr)
        return false;
    const std::string handle = scsi->handle();
    for (Common::list<std::string>::const_iterator it = handles.begin(); it != handles.end(); ++it)
        if (Core::SysMod::isSameDeviceInPlace(*it, handle))
            return true;
    return false;
}

// An enclosure of an array controller is named by its chassis serial
// number (or the controller's id where it gives none) with its box and
// second index run together after it: "QX1" box 1 is "QX110". That form
// reads one way only for a box 0 to 9 with second index 0 and a name
// without '@' (the last character is the second index, the one before it
// the box), and is kept there. Any other box is named with separators,
// "QX@11.0", which no run-together name holds and which reads one way
// from the right: serial "QX1" box 1 and serial "QX" box 11 stay two
// enclosures, and each box keeps its name whatever other boxes answer.
std::string boxIdentifier(const std::string& name, unsigned char box, unsigned char secondIndex)
{
    // The longest text is "@255.255", 8 characters and the terminator, so it always fits.
    char indices[16];
    if (box <= 9 && secondIndex == 0 && name.find('@') == std::string::npos)
        std::snprintf(indices, sizeof indices, "%u%u", box, secondIndex);
    else
        std::snprintf(indices, sizeof indices, "@%u.%u", box, secondIndex);
    return name + indices;
}

// Joins phy and SAS address into one map key. The phy always takes two hex digits, 10 becoming
// "0A", so the address starts at position 2, where the adapter visit compares it.
std::string keyOf(unsigned char phy, const std::string& sas)
{
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", phy);
    return digits + sas;
}

}  // namespace

DiscoverStorageEnclosure::DiscoverStorageEnclosure() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverStorageEnclosure::~DiscoverStorageEnclosure() {}

std::string DiscoverStorageEnclosure::nameImpl() const
{
    return AC::OPERATION_DISCOVER_STORAGE_ENCLOSURES;
}

Core::DeviceOperation::EnType DiscoverStorageEnclosure::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverStorageEnclosure::pFilterImpl() const
{
    class DiscoverStorageEnclosureFilter : public Core::Filter {
    public:
        virtual ~DiscoverStorageEnclosureFilter() {}
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const
        {
            Core::FilterReturn verdict;
            const std::string type = device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE);
            if (type == AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER) {
                // The encryption lockout check comes first, and its refusal is the one returned;
                // the second filter runs only if the first allows the controller.
                verdict = FilterControllerStatusNoEncryptionLockoutCheck().applyImpl(device);
                if (verdict.allowed)
                    verdict = FilterOFAStatus().applyImpl(device);
                return verdict;
            }
            // Among host bus adapters only the CSMI type keeps the initial verdict. Other adapters
            // and other device types fall through to "not applicable".
            if (type == HBA::ATTR_VALUE_TYPE_HBA &&
                device->getValueFor(HBA::ATTR_NAME_ADAPTER_TYPE) == HBA::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA)
                return verdict;
            verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new DiscoverStorageEnclosureFilter());
}

namespace {


// Members of the sense-bus-parameters reply, from the layout table.
#define SBP(member) offsetof(_SENSE_BUS_PARAMETERS, member)
const unsigned int B_LENGTH = sizeof(_SENSE_BUS_PARAMETERS);
const unsigned int MAX_BOXES = 16;
const unsigned int PATHS = ConnectorNames::PATH_COUNT;
const unsigned int ID_ENCLOSURE_COUNT = offsetof(_IDENTIFY_CONTROLLER, bEnclosureCount);

using AttributePublish::receive;

// Collects the enclosures found below the controller, or an empty list for a null controller. They
// come back in a list separate from the tree, so a caller may change the devices while going
// through it.
std::list<Common::shared_ptr<Core::Device> > enclosuresBelow(Common::shared_ptr<Core::Device> controller)
{
    Common::list<Common::shared_ptr<Core::Device> > found;
    if (!controller)
        return std::list<Common::shared_ptr<Core::Device> >();
    Core::DeviceFinder finder(controller);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(std::string(SE::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE))));
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    std::list<Common::shared_ptr<Core::Device> > all;
    for (Common::list<Common::shared_ptr<Core::Device> >::iterator it = found.begin(); it != found.end(); ++it)
        all.push_back(*it);
    return all;
}

}  // namespace

Core::OperationReturn DiscoverStorageEnclosure::visit(Schema::ArrayController& controller)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    Common::shared_ptr<Core::Device> self = controller.getDevicePtr();
    SenseControllerCommand<IdentifyControllerTrait> identify;
    ConcreteBMICDevice& bmic = controller;
    if (DeviceCommandReturn::executeCommand(identify, bmic, result)) {
        const unsigned char* reply = reinterpret_cast<const unsigned char*>(identify.m_buffer.bytes());
        // A reply too short to hold the count reads as 0, and then no box is asked at all.
        const unsigned int count =
            identify.m_buffer.byteSize() > ID_ENCLOSURE_COUNT ? reply[ID_ENCLOSURE_COUNT] : 0;
        Common::list<std::string> seen;
        unsigned int answered = 0;
        // Box indexes may have gaps, so the loop runs until as many boxes have answered as the
        // controller counts, or until index 15. With a count of 2 and enclosures at 0 and 3, it
        // asks 0 to 3 and stops.
        for (unsigned int box = 0; count != 0 && box < MAX_BOXES && answered < count; ++box) {
            // Tells apart the two ways discover returns false: an empty box leaves this true and
            // is no error, a failed command sets it false and is noted in the result. The loop
            // goes on in both cases.
            bool asked = true;
            if (discover(controller, bmic, static_cast<unsigned char>(box), 0, seen, self, asked))
                ++answered;
            // A box that did not answer is not known to be gone: the
            // enclosures listed before stay.
            if (!asked)
                Discovery::noteFailure(result, Discovery::unlisted());
        }
    }
    // Enclosures not rebuilt in this pass stay stale and go by the tree's
    // stale rule.
    return result;
}

// Asks the controller about one box and publishes the enclosure it describes. It returns true only
// if the box holds something, and sets answered to whether the command itself succeeded. seen
// carries the identifiers built so far in this pass and must be the same list for all boxes.
bool DiscoverStorageEnclosure::discover(Core::Device& controllerDevice, ConcreteBMICDevice& bmic, unsigned char box,
                                        unsigned char secondIndex, Common::list<std::string>& seen,
                                        Common::shared_ptr<Core::Device> controller, bool& answered)
{
    SenseControllerCommand<SenseBusParametersTrait> bus;
    // The box goes in the low byte and the second index in the next one: box 3 with second index 1
    // gives 0x0103.
    bus.m_parameter = static_cast<unsigned int>(box) | (static_cast<unsigned int>(secondIndex) << 8);
    answered = bus(bmic);
    if (!answered)
        return false;
    // A zero-filled copy of full size, so a field past the end of a short reply reads as 0 and not
    // as stray memory.
    unsigned char r[B_LENGTH];
    std::memset(r, 0, sizeof r);
    std::memcpy(r, bus.m_buffer.bytes(), std::min<unsigned long long>(sizeof r, bus.m_buffer.byteSize()));
    const Common::ReplyReader reply(r, sizeof r);
    // No inquiry data, no bays and no expanders mean that nothing is there. The command did
    // succeed, so answered stays true and the caller records no failure.
    if (reply.u8(SBP(bInquiryValid)) == 0 && reply.u8(SBP(bBayCount)) == 0 && reply.u8(SBP(bExpanderCount)) == 0)
        return false;
    const std::string serial = reply.text(SBP(sChassisSerialNumber), 24);
    const unsigned int connection = reply.u16(SBP(wConnectionFlags));
    std::string identifier = Common::Trim(serial);
    // Several boxes without a serial number would share this fallback; the box and second index
    // added next keep them apart.
    if (identifier.empty())
        identifier = controller ? controller->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID) : std::string();
    identifier = boxIdentifier(identifier, box, secondIndex);

    const EnclosureAlarms alarms = EnclosureAlarms::of(reply);
    std::string fan = alarms.fan, power = alarms.power, temperature = alarms.temperature;
    const std::string status = alarms.status();
    const bool longNames = controller && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    const unsigned int active = reply.u8(SBP(bActivePathNumber));

    if (std::find(seen.begin(), seen.end(), identifier) != seen.end()) {
        // Another box of an enclosure built in this pass: the identifier is
        // looked up as the enclosure holds it (a "CHK_" form included).
        const std::string held = Schema::StorageEnclosure::sanitizedIdentifier(identifier);
        std::list<Common::shared_ptr<Core::Device> > all = enclosuresBelow(controller);
        for (const Common::shared_ptr<Core::Device>& device : all) {
            Schema::StorageEnclosure* enclosure = dynamic_cast<Schema::StorageEnclosure*>(device.get());
            if (!enclosure || enclosure->uniqueIdentifier() != held)
                continue;
            enclosure->AddDriveCageLocation(Schema::StorageEnclosure::DriveCageLocation(box, secondIndex));
            if (!enclosure->hasAttribute(SE::ATTR_NAME_FAN_STATUS))
                publishValue(*enclosure, SE::ATTR_NAME_FAN_STATUS, fan);
            else
                fan = enclosure->getValueFor(SE::ATTR_NAME_FAN_STATUS);
            if (power.empty())
                enclosure->Clear(SE::ATTR_NAME_POWER_SUPPLY_STATUS);
            else if (power == SE::ATTR_VALUE_POWER_SUPPLY_STATUS_NOT_REDUNDANT)
                publishValue(*enclosure, SE::ATTR_NAME_POWER_SUPPLY_STATUS, power);
            else if (enclosure->hasAttribute(SE::ATTR_NAME_POWER_SUPPLY_STATUS))
                power = enclosure->getValueFor(SE::ATTR_NAME_POWER_SUPPLY_STATUS);
            if (!enclosure->hasAttribute(SE::ATTR_NAME_TEMPERATURE_STATUS))
                publishValue(*enclosure, SE::ATTR_NAME_TEMPERATURE_STATUS, temperature);
            else
                temperature = enclosure->getValueFor(SE::ATTR_NAME_TEMPERATURE_STATUS);
            // Critical outranks degraded, as for a new enclosure.
            std::string merged = status;
            const std::string rolled = EnclosureAlarms::statusOf(fan, power, temperature);
            if (rolled != SE::ATTR_VALUE_STATUS_OK)
                merged = rolled;
            publishValue(*enclosure, SE::ATTR_NAME_STATUS, merged);
            receive(*enclosure, SE::ATTR_NAME_BOX_INDEX, Core::AttributeValue(box));
            break;
        }
        return true;
    }

    seen.push_back(identifier);
    // built and enclosure are the same object: the shared pointer owns it, the plain one gives
    // access to the members of StorageEnclosure and must not be deleted.
    Schema::StorageEnclosure* built = new Schema::StorageEnclosure(reply.u8(SBP(bPhysicalBox)), serial, identifier);
    Common::shared_ptr<Core::Device> enclosure(built);
    built->AddDriveCageLocation(Schema::StorageEnclosure::DriveCageLocation(box, secondIndex));
    // Who the backplane is as this 65h answered: its chassis serial number,
    // read empty where it gives none.
    DeviceIdentity::Fields chassis;
    chassis.serialRead = true;
    chassis.serial = Common::Trim(serial);
    DeviceIdentity::Record(*enclosure, chassis);
    publishValue(*enclosure, SE::ATTR_NAME_LOCATION,
                 (connection & 0x0001) ? SE::ATTR_VALUE_LOCATION_EXTERNAL : SE::ATTR_VALUE_LOCATION_INTERNAL);
    publishValue(*enclosure, SE::ATTR_NAME_FAN_STATUS, fan);
    // No power supply state is shown by the absence of the attribute, not by an empty value.
    if (power.empty())
        built->Clear(SE::ATTR_NAME_POWER_SUPPLY_STATUS);
    else
        publishValue(*enclosure, SE::ATTR_NAME_POWER_SUPPLY_STATUS, power);
    publishValue(*enclosure, SE::ATTR_NAME_TEMPERATURE_STATUS, temperature);
    publishValue(*enclosure, SE::ATTR_NAME_STATUS, status);
    // The status exists only if a redundant path is present or has failed. A failure outranks the
    // rest; after that either of the bits in 0x6000 means cabling that is not recommended. With
    // present map 0x02, failure map 0 and flags 0x2001, the enclosure is external and its cabling
    // is not recommended.
    if (reply.u8(SBP(bRedundantPathPresentMap)) != 0 || reply.u8(SBP(bRedundantPathFailureMap)) != 0)
        receive(*enclosure, SE::ATTR_NAME_MULTI_DOMAIN_STATUS,
                 Core::AttributeValue(std::string(reply.u8(SBP(bRedundantPathFailureMap)) != 0 ? SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
                                                  : (connection & 0x6000) == 0
                                                      ? SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK
                                                      : SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_CABLING_NOT_RECOMMENDED)));
    // An active path beyond the eight names takes the port field.
    const std::string port = ConnectorNames::activePort(reply, longNames, SBP(bLongConnectorName), active, SBP(sPhysicalPort));
    publishValue(*enclosure, SE::ATTR_NAME_PORT, port);
    // DiscoverSEP depends on this attribute: its filter refuses a controller's enclosure without
    // it, and its visit sends the value back to the controller to find the processors of this box.
    receive(*enclosure, SE::ATTR_NAME_BOX_INDEX, Core::AttributeValue(box));
    if (reply.u8(SBP(bInquiryValid)) != 0) {
        receive(*enclosure, SE::ATTR_NAME_PRODUCT_ID, Core::AttributeValue(reply.text(SBP(boxInquiryData.sProductID), 16)));
        receive(*enclosure, SE::ATTR_NAME_VENDOR_ID, Core::AttributeValue(reply.text(SBP(boxInquiryData.sVendorID), 8)));
        receive(*enclosure, SE::ATTR_NAME_FIRMWARE_REVISION, Core::AttributeValue(reply.text(SBP(boxInquiryData.sProductRevision), 4)));
    }
    if (controller && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_DUAL_DOMAIN_ENABLED)) {
        // Only paths 0 to 7 exist: a larger number marks none active.
        unsigned int activeMap = active < PATHS ? (1u << active) : 0u;
        // A failed path is listed too, even if it is not marked present. With active path 1,
        // present map 0x04 and failure map 0x08 the result is 0x0E, so paths 1, 2 and 3 are
        // listed.
        unsigned int present = activeMap | reply.u8(SBP(bRedundantPathPresentMap)) | reply.u8(SBP(bRedundantPathFailureMap));
        const unsigned int fixedLength =
reply.u32(SBP(dwFixedStructureLength));
        // The connector maps are used only when the reply states a fixed length above 1275.
        // Otherwise the maps built from the path fields stand alone.
        if (fixedLength > 1275) {
            activeMap |= reply.u8(SBP(bActiveConnectorMap));
            present |= reply.u8(SBP(bConnectorMap));
        }
        // Two lists, joined after the loop, put the active paths first while each group keeps its
        // path order.
        Core::AttributeValueList activePaths, otherPaths;
        for (unsigned int i = 0; i < PATHS; ++i) {
            if (!(present & (1u << i)))
                continue;
            // A blank long name falls back to the short one, as the port does.
            const std::string name =
                ConnectorNames::pathPort(reply, longNames, SBP(bLongConnectorName), i, SBP(bMultiPathPort));
            Core::AttributeValueMap path;
            path[SE::ATTR_NAME_PORT] = Core::AttributeValue(name);
            path[SE::ATTR_NAME_BOX] = Core::AttributeValue(std::to_string(r[SBP(bMultiPathBox1) + i]));
            path[SE::ATTR_NAME_MULTI_DOMAIN_STATUS] = Core::AttributeValue(std::string(
                (reply.u8(SBP(bRedundantPathFailureMap)) & (1u << i)) ? SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
                                                : SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
            const bool isActive = (activeMap & (1u << i)) != 0;
            path[SE::ATTR_NAME_IS_PATH_ACTIVE] = Core::AttributeValue(
                std::string(isActive ? SE::ATTR_VALUE_IS_PATH_ACTIVE_TRUE : SE::ATTR_VALUE_IS_PATH_ACTIVE_FALSE));
            (isActive ? activePaths : otherPaths).push_back(Core::AttributeValue(path));
        }
        for (Core::AttributeValueList::iterator it = otherPaths.begin(); it != otherPaths.end(); ++it)
            activePaths.push_back(*it);
        Core::AttributePublisher::Publish(*enclosure,
                                          Common::pair<std::string, Core::AttributeValue>(
                                              SE::ATTR_NAME_MULTI_DOMAIN_PATHS, Core::AttributeValue(activePaths)),
                                          false);
    }
    Common::copy_ptr<_SENSE_BUS_PARAMETERS> copy;
    // Copied from the zero-filled buffer and not from the command's own, which may be shorter than
    // the structure.
    std::memcpy(copy.get(), r, std::min<std::size_t>(sizeof r, sizeof(_SENSE_BUS_PARAMETERS)));
    ReadStorageEnclosureInfo::publishBackplaneInfo(*built, copy, controller);
    ReadStorageEnclosureInfo::publishMarketingName(enclosure);
    // The enclosure joins the tree only after its attributes are set.
    publish(controllerDevice, enclosure);
    return true;
}

Core::OperationReturn DiscoverStorageEnclosure::visit(Schema::HostBusAdapter& adapter)
{
    const Discovery::PassReads passReads(*this);
    if (Discovery::adapterNotReadThisLook(adapter))
        return Discovery::listingFailed();
    PhysicalDeviceIterator topology(adapter);
    // A walk of the adapter that did not answer lists nothing: the
    // enclosures listed before stay.
    if (!topology.listed)
        return Discovery::unlisted();
    // Both maps use keys from keyOf. childExpanders leads from a parent to the keys of the
    // expanders attached to it; devicesByKey leads from an expander to its own handle and those of
    // the drives and processors behind it.
    KeyMap childExpanders;
    KeyMap devicesByKey;
    for (PhysicalDeviceIterator::iterator it = topology.begin(); it != topology.end(); ++it) {
        const int kind = PhysicalDeviceIterator::getDeviceType(*it);
        const std::string key =
            keyOf(PhysicalDeviceIterator::getPhyIdentifier(*it), PhysicalDeviceIterator::getSasAddress(*it));
        const std::string parent = PhysicalDeviceIterator::getParentSasAddress(*it);
        const std::string parentKey = keyOf(PhysicalDeviceIterator::getParentPhyIdentifier(*it), parent);
        if (kind == KIND_EXPANDER) {
            childExpanders[parentKey].push_back(key);
            devicesByKey[key].push_back(*it);
        } else if (parent != ON_ADAPTER && (kind == KIND_DRIVE || kind == KIND_SEP)) {
            // Drives and processors are filed under the expander they hang on. Those attached
            // straight to the adapter are left out, as they lie in no expander's enclosure.
            devicesByKey[parentKey].push_back(*it);
        }
    }
    // A device behind an expander that did not say what it is stays in its
    // enclosure's drive list (its drive listing then finds it silent), and
    // the listing of enclosures is not whole.
    const Common::list<std::string>& unanswered = topology.unanswered();
    // A copy, because processors that fail their inquiry in ProcessCSMIEnclosure are added to it.
    // unanswered stays as the topology gave it and is the list used for moving drives.
    Common::list<std::string> silent;
    for (Common::list<std::string>::const_iterator it = unanswered.begin(); it != unanswered.end(); ++it) {
        silent.push_back(*it);
        const std::string parent = PhysicalDeviceIterator::getParentSasAddress(*it);
        if (parent != ON_ADAPTER)
            devicesByKey[keyOf(PhysicalDeviceIterator::getParentPhyIdentifier(*it), parent)].push_back(*it);
    }
    Common::list<std::string> processed;
    // Only expanders attached to the adapter start a walk, at depth 1; deeper ones are reached
    // through their parents. Each phy of the adapter has its own key, so there can be several
    // starting points.
    for (KeyMap::const_iterator parent = childExpanders.begin(); parent != childExpanders.end(); ++parent) {
        // The length test has to come first: compare throws if its start position lies beyond the
        // end of the string. Position 2 skips the phy digits.
        if (parent->first.size() < 2 || parent->first.compare(2, std::string::npos, ON_ADAPTER) != 0)
            continue;
        for (Common::list<std::string>::const_iterator key = parent->second.begin(); key != parent->second.end(); ++key)
            ProcessCSMIEnclosure(adapter, *key, devicesByKey, childExpanders, 1, processed, silent);
    }
    // An enclosure found before whose processor did not answer at its place
    // stays as it was, with its drives; every other one not found again
    // goes (its processor was replaced or is no longer reached).
    auto isEnclosure = [](Core::Device& child) { return dynamic_cast<Schema::StorageEnclosure*>(&child) != nullptr; };
    // The cast is unchecked, so this may be called only for a child that isEnclosure has accepted.
    // The lambda below keeps to that by testing isEnclosure first.
    auto processorSilent = [&silent](Core::Device& child) {
        return isAmong(silent, static_cast<Schema::StorageEnclosure&>(child).m_SEP);
    };
    // This has to run before keepOnlySilent, while the enclosures that are about to go can still
    // be searched for silent drives.
    moveSilentDrives(adapter, unanswered, [&](Core::Device& child) { return isEnclosure(child) && !processorSilent(child); });
    Discovery::keepOnlySilent(*this, adapter, isEnclosure, processorSilent);
    // One silent device is enough for a failure, although the enclosures that did answer have been
    // published.
    return Core::OperationReturn(silent.empty() ? Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS
                                                : Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
}

// Saves the drives that did not answer from going away with their old enclosure, by publishing a
// copy of each at its present place. going decides which of the enclosures not rebuilt in this
// pass will be removed.
void DiscoverStorageEnclosure::moveSilentDrives(Core::Device& adapter, const Common::list<std::string>& unanswered,
                                                const std::function<bool(Core::Device&)>& going)
{
    // The children are sorted into lists first, because publishing below the adapter adds children
    // to the very range this loop goes through.
    Core::DeviceList valid;
    Core::DeviceList leaving;
    for (Core::Device::ChildIterator it = adapter.beginChild(); it != adapter.endChild(); ++it) {
        if (!*it || !dynamic_cast<Schema::StorageEnclosure*>(it->get()))
            continue;
        // A valid enclosure was built again in this pass and can take drives. One that is neither
        // valid nor going stays where it is, with its drives, and needs no action.
        if ((*it)->isValid())
            valid.push_back(*it);
        else if (going(**it))
            leaving.push_back(*it);
    }
    // A drive that did not answer in this look, below an enclosure that
    // goes, is kept where it is listed now: below the enclosure whose drive
    // list holds it, else below the adapter. It stands once in the tree.
    for (const Common::shared_ptr<Core::Device>& enclosure : leaving) {
        Core::DeviceList drives;
        for (Core::Device::ChildIterator it = enclosure->beginChild(); it != enclosure->endChild(); ++it)
            if (*it && dynamic_cast<Schema::NonVeldraPhysicalDrive*>(it->get()) && isAmong(unanswered, *it))
                drives.push_back(*it);
        for (const Common::shared_ptr<Core::Device>& drive : drives) {
            const std::string handle = static_cast<ConcreteSCSIDevice&>(static_cast<Schema::NonVeldraPhysicalDrive&>(*drive)).handle();
            // The adapter is the home unless the drive list of a rebuilt enclosure holds the same
            // handle in the same place. Those lists were filled by ProcessCSMIEnclosure, so the
            // walk must be finished by now.
            Core::Device* home = &adapter;
            for (const Common::shared_ptr<Core::Device>& other : valid) {
                const Common::list<std::string>& listed = static_cast<Schema::StorageEnclosure&>(*other).m_DriveHandleList;
                for (Common::list<std::string>::const_iterator it = listed.begin(); it != listed.end(); ++it)
                    if (Core::SysMod::isSameDeviceInPlace(*it, handle))
                        home = other.get();
            }
            // A copy is published because the original still belongs to the enclosure that is
            // leaving. A clone that comes back null is skipped.
            Common::shared_ptr<Core::Device> copy = drive->clone();
            if (copy)
                publish(*home, copy);
        }
    }
}

// Handles one expander and then, through recursion, those behind it. depth is the level in the
// cascade and becomes the box number: 1 for an expander on the adapter, 2 for one behind that.
// processed and silent are shared by the whole walk; handles are added to silent here, and the
// caller uses them to decide which old enclosures stay.
void DiscoverStorageEnclosure::ProcessCSMIEnclosure(Core::Device& adapter, const std::string& key,
                                                    const KeyMap& devicesByKey, const KeyMap& childExpanders,
                                                    unsigned long depth, Common::list<std::string>& processed,
                                                    Common::list<std::string>& silent)
{
    // A topology that loops back, or cascades beyond what a box number
    // holds, ends here.
    if (depth > MAX_DEPTH || std::find(processed.begin(), processed.end(), key) != processed.end())
        return;
    // Marked before going any deeper, so that an expander that is its own descendant is found here
    // and ends the recursion.
    processed.push_back(key);

    Common::list<std::string> entries;
    KeyMap::const_iterator found = devicesByKey.find(key);
    if (found != devicesByKey.end())
        entries = found->second;
    Common::list<std::string> drives;
    Common::shared_ptr<Core::Device> enclosure;
    for (Common::list<std::string>::const_iterator it = entries.begin(); it != entries.end(); ++it) {
        const int kind = PhysicalDeviceIterator::getDeviceType(*it);
        if (kind == KIND_DRIVE || kind == KIND_UNANSWERED) {
            // An unanswered device is put in the list with the drives, which is where
            // moveSilentDrives looks for the new place of a silent drive.
            drives.push_back(*it);
            continue;
        }
        // The expander's own handle is filed under the same key and is passed over here.
        if (kind != KIND_SEP)
            continue;
        const std::string sas = PhysicalDeviceIterator::getSasAddress(*it);
        Common::shared_ptr<Core::Device> sep(new Schema::SEP(*it, true, sas));
        Schema::SEP& processor = static_cast<Schema::SEP&>(*sep);
        unsigned char inquiry[96];
        std::memset(inquiry, 0, sizeof inquiry);
        SCSIIdentify identify(inquiry, sizeof inquiry);
        identify.PassThrough(true);
        // A processor that does not answer the inquiry makes no enclosure. Its handle goes into
        // silent, which keeps an enclosure found earlier with this processor from being removed.
        if (!identify(static_cast<ConcreteSCSIDevice&>(processor))) {
            silent.push_back(*it);
            continue;
        }
        char number[24];
        std::snprintf(number, sizeof number, "%lu", depth);
        publishValue(*sep, SE::ATTR_NAME_BOX, number);
        std::snprintf(number, sizeof number, "%u", PhysicalDeviceIterator::getPhyIdentifier(*it));
        publishValue(*sep, SE::ATTR_NAME_PORT, number);
        if (sas.find_first_not_of('0') != std::string::npos)
            publishValue(*sep, SE::ATTR_NAME_WWID, sas);
        // In standard SCSI inquiry data the product is the 16 bytes from 16 and the revision the 4
        // bytes from 32. Neither is terminated, so both lengths are given. The revision loses its
        // trailing spaces, while the product keeps its padding.
        const std::string firmware = Common::TrimRight(std::string(reinterpret_cast<const char*>(inquiry + 32), 4));
        const std::string product(reinterpret_cast<const char*>(inquiry + 16), 16);
        publishValue(*sep, SE::ATTR_NAME_FIRMWARE_REVISION, firmware);
        publishValue(*sep, SE::ATTR_NAME_PRODUCT_ID, product);

        std::string serial;
        _VPD_PAGE_80 page80;
        std::memset(&page80, 0, sizeof page80);
        VPDPage80 serialPage(page80);
        serialPage.PassThrough(true);
        serialPage.SetTimeout(15);
        // The length byte may claim more than the page's 251 bytes.
        const bool serialAnswered = serialPage(static_cast<ConcreteSCSIDevice&>(processor));
        if (serialAnswered)
            serial = Common::Trim(std::string(reinterpret_cast<const char*>(page80.serialNumber),
                                              std::min<unsigned int>(page80.pageLength, VPD80_SERIAL_MAX)));
        Common::DebugLogger::Log(8, "CSMI Enclosure Found. Index: %d, SN: %s", static_cast<int>(depth), serial.c_str());
        // Who the processor is as read here through its own node (its
        // published identifier is its port's SAS address, which stays
        // with the port): a processor put there is told by these.
        DeviceIdentity::Fields recorded;
        recorded.modelRead = true;
        recorded.model = decodeStandardInquiry(Common::ReplyReader(inquiry, sizeof inquiry)).model;
        // Keeps "not read" apart from "read and empty", since the serial text is empty in both
        // cases.
        recorded.serialRead = serialAnswered;
        recorded.serial = serial;
        DeviceIdentity::Record(*sep, recorded);

        // The SAS address is the identifier here, where a controller's enclosure uses its serial
        // number and box. The cast loses nothing, as depth is between 1 and 255. If several
        // processors answer behind one expander, the last one's enclosure is the one kept.
        Schema::StorageEnclosure* built =
            new Schema::StorageEnclosure(static_cast<unsigned char>(depth), serial, sas);
        enclosure = Common::shared_ptr<Core::Device>(built);
        // The processor is only attached, not published. DiscoverSEP publishes it when it visits
        // the enclosure, and the adapter visit compares it with the silent handles.
        built->m_SEP = sep;
        DeviceIdentity::Fields chassis;
        chassis.serialRead = serialAnswered;
        chassis.serial = serial;
        DeviceIdentity::Record(*enclosure, chassis);
        publishValue(*enclosure, SE::ATTR_NAME_FIRMWARE_REVISION, firmware);
        publishValue(*enclosure, SE::ATTR_NAME_PRODUCT_ID, product);
    }
    if (enclosure) {
        // Set after the loop, because drives may come after the processor among the entries.
        // Without an answering processor there is no enclosure, and the drives found here are not
        // recorded.
        static_cast<Schema::StorageEnclosure&>(*enclosure).m_DriveHandleList = drives;
        ReadStorageEnclosureInfo::publishMarketingName(enclosure);
        publish(adapter, enclosure);
    }
    // The expanders behind this one are followed even if it gave no enclosure, so a silent
    // processor does not hide the rest of the cascade.
    KeyMap::const_iterator children = childExpanders.find(key);
    if (children != childExpanders.end()) {
        for (Common::list<std::string>::const_iterator it = children->second.begin(); it != children->second.end();
             ++it)
            ProcessCSMIEnclosure(adapter, *it, devicesByKey, childExpanders, depth + 1, processed, silent);
    }
}

}  // namespace Operations
