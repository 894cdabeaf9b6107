/*
 * Finds the enclosure processors (SEPs) that belong to an array controller or to a storage
 * enclosure and publishes each below that parent. For an enclosure below a host bus adapter the
 * processor was already built with the enclosure and only has its versions added. In the other
 * cases discover walks the physical device topology, chooses processors by the device numbers the
 * controller lists for the box or else by the box index in their own identify reply, and hands
 * each to publishSepInfo. That method fills in the attributes and publishes the device last.
 */
#include "discoversep.h"

#include "deviceidentity.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributepublish.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "commonstring.h"
#include "connectornames.h"
#include "controllercommand.h"
#include "controllerfeaturenames.h"
#include "controllertraits.h"
#include "copyptr.h"
#include "device.h"
#include "devicefinder.h"
#include "devicehandle.h"
#include "deviceiterators.h"
#include "discoveryhelpers.h"
#include "enclosurecommands.h"
#include "filter.h"
#include "filterofastatus.h"
#include "filterreturn.h"
#include "hostbusadapternames.h"
#include "map.h"
#include "pair.h"
#include "replyreader.h"
#include "physicaldrive.h"
#include "sep.h"
#include "sepnames.h"
#include "seputils.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace SEP = Interface::StorageMod::SEP;
namespace SE = Interface::StorageMod::StorageEnclosure;
namespace AC = Interface::StorageMod::ArrayController;
namespace HBA = Interface::StorageMod::HostBusAdapter;


const unsigned char KIND_SEP = 6;
// The box index that visit passes for the controller itself, so that only processors whose
// identify reply holds 255 as box index are published directly below the controller.
const unsigned char NO_BOX = 255;
const unsigned int MAX_LISTED_SEPS = 16;
const unsigned int MAX_PATHS = ConnectorNames::PATH_COUNT;

// Members of the identify-physical-drive reply, from the layout table. An
// enclosure processor's reply holds its inquiry vendor and product where a
// drive's model is.
#define PDS(member) offsetof(_PHYSICAL_DRIVE_STATUS, member)
const unsigned int PD_VENDOR = PDS(sDriveModel);
// The vendor takes the first 8 bytes of the field, so the product starts 8 bytes in and runs for
// 16.
const unsigned int PD_PRODUCT = PDS(sDriveModel) + 8;
// Members of the sense-bus-parameters reply.
const unsigned int BUS_SEP_COUNT = offsetof(_SENSE_BUS_PARAMETERS, bSEPCount);
const unsigned int BUS_SEP_NUMBERS = offsetof(_SENSE_BUS_PARAMETERS, wSEPDeviceNumbers);

// Matched by position with the versions array of ReadEnclosureSubcomponentVersions. The order is
// therefore part of the data, and there must be at least COMPONENTS names here.
const char* const VERSIONS_1[] = {SEP::ATTR_NAME_SEP_VERSION, SEP::ATTR_NAME_BPM_VERSION, SEP::ATTR_NAME_FCM_VERSION,
                                  SEP::ATTR_NAME_HMM_VERSION, SEP::ATTR_NAME_7_SEGMENT_LED_DISPLAY_VERSION,
                                  SEP::ATTR_NAME_ISMIC_VERSION, SEP::ATTR_NAME_POWER_SUPPLY_VERSION};
// Matched by position with the versions array of ReadEnclosureSubcomponentVersions2. Moving a row
// would put a version under the wrong name, and there must be at least POSITIONS rows.
const char* const VERSIONS_2[] = {
    SEP::ATTR_NAME_DRIVE_BAY_VERSION, SEP::ATTR_NAME_DRIVE_BAY_CONNECTOR_VERSION, SEP::ATTR_NAME_ENCLOSURE_VERSION,
    SEP::ATTR_NAME_POWER_SUPPLY_VERSION, SEP::ATTR_NAME_FAN_MODULE_1_VERSION, SEP::ATTR_NAME_FAN_MODULE_2_VERSION,
    SEP::ATTR_NAME_PORT_A_ENCLOSURE_LINK_MODULE_VERSION, SEP::ATTR_NAME_PORT_A1_SAS_EXTERNAL_CONNECTOR_VERSION,
    SEP::ATTR_NAME_PORT_A2_SAS_EXTERNAL_CONNECTOR_VERSION, SEP::ATTR_NAME_PORT_A_SAS_EXPANDER_VERSION,
    SEP::ATTR_NAME_PORT_A_ALPHANUMERIC_DISPLAY_VERSION, SEP::ATTR_NAME_PORT_A_TEMPERATURE_SENSOR_VERSION,
    SEP::ATTR_NAME_PORT_B_ENCLOSURE_LINK_MODULE_VERSION, SEP::ATTR_NAME_PORT_B1_SAS_EXTERNAL_CONNECTOR_VERSION,
    SEP::ATTR_NAME_PORT_B2_SAS_EXTERNAL_CONNECTOR_VERSION, SEP::ATTR_NAME_PORT_B_SAS_EXPANDER_VERSION,
    SEP::ATTR_NAME_PORT_B_ALPHANUMERIC_DISPLAY_VERSION, SEP::ATTR_NAME_PORT_B_TEMPERATURE_SENSOR_VERSION,
    SEP::ATTR_NAME_MIDPLANE_LOGIC_VERSION, SEP::ATTR_NAME_LED_CONTROL_PSOC_VERSION,
    SEP::ATTR_NAME_MIDPLANE_TEMPERATURE_SENSOR_VERSION, SEP::ATTR_NAME_POWER_CONVERTER_BOX_VERSION};

// Filled on the first call of publishSepMarketingName and kept for the life of the process, with
// product IDs padded to 16 characters as keys.
Common::map<std::string, std::string> s_SEPMarketingNameList;

using Discovery::publishValue;

using AttributePublish::publishNumber;

using Discovery::decimal;

// Looks for a device of type array controller from the given one in the given direction. A null
// device comes straight back as null, so callers can pass on a failed lookup and test just the
// result.
Common::shared_ptr<Core::Device> controllerOf(Common::shared_ptr<Core::Device> device, Core::DeviceFinder::EnDirection direction)
{
    if (!device)
        return device;
    Core::DeviceFinder finder(device);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(std::string(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))));
    return finder.find(direction);
}

}  // namespace

DiscoverSEP::DiscoverSEP() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverSEP::~DiscoverSEP() {}

std::string DiscoverSEP::nameImpl() const
{
    return AC::OPERATION_DISCOVER_SEPS;
}

Core::DeviceOperation::EnType DiscoverSEP::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverSEP::pFilterImpl() const
{
    class DiscoverSEPFilter : public Core::Filter {
    public:
        virtual ~DiscoverSEPFilter() {}
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const
        {
            Core::FilterReturn verdict;
            // The state of the controller above is judged first, and the type checks below can
            // only replace that verdict with "not applicable". Without a controller above, as for
            // an enclosure on a host bus adapter, the verdict keeps its initial value.
            Common::shared_ptr<Core::Device> controller = controllerOf(device, Core::DeviceFinder::DIRECTION_UP);
            if (controller)
                verdict = FilterOFAStatus(1).applyImpl(controller);
            const std::string type = device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE);
            if (type == SE::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE) {
                Common::shared_ptr<Core::Device> parent = device->pParent();
                const bool belowAdapter =
                    parent && parent->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) == HBA::ATTR_VALUE_TYPE_HBA;
                // An enclosure of a controller needs its box index, since visit asks the
                // controller for the processors of that box. One below an adapter does not,
                // because its processor is taken from m_SEP.
                if (!belowAdapter && !device->hasAttribute(SE::ATTR_NAME_BOX_INDEX))
                    verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            } else if (type != AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER) {
                verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            }
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new DiscoverSEPFilter());
}

Core::OperationReturn DiscoverSEP::visit(Schema::ArrayController& controller)
{
    const Discovery::PassReads passReads(*this);
    // No device numbers are passed, so discover identifies the processors one by one and keeps
    // those whose box index equals NO_BOX.
    return discover(controller, controller, controller, controller.ConcreteSCSIDevice::handle(), NO_BOX, 0, nullptr);
}

Core::OperationReturn DiscoverSEP::visit(Schema::StorageEnclosure& enclosure)
{
    const Discovery::PassReads passReads(*this);
    Common::shared_ptr<Core::Device> parent = enclosure.pParent();
    Common::shared_ptr<Core::Device> system = parent ? storageSystemFinder(parent) : parent;
    if (system && system->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) == HBA::ATTR_VALUE_TYPE_HBA) {
        // DiscoverStorageEnclosure put the processor in m_SEP when it built the enclosure, but did
        // not publish it. An enclosure without one is still a success.
        if (enclosure.m_SEP) {
            publishSubcomponentVersionInfo(enclosure.m_SEP);
            publish(enclosure, enclosure.m_SEP);
        }
        return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    }
    // The storage system is needed through two interfaces: one for controller commands, one for
    // the walk of its physical devices. A null system or a failed cast ends here, so the
    // references taken from these pointers below are valid.
    ConcreteBMICDevice* bmic = system ? dynamic_cast<ConcreteBMICDevice*>(system.get()) : nullptr;
    ConcreteSCSIDevice* scsi = system ? dynamic_cast<ConcreteSCSIDevice*>(system.get()) : nullptr;
    if (!bmic || !scsi)
        return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
    unsigned long long boxValue = 0;
    Conversion::toNumber(boxValue, enclosure.getValueFor(SE::ATTR_NAME_BOX_INDEX));
    const unsigned char box = static_cast<unsigned char>(boxValue);
    SenseControllerCommand<SenseBusParametersTrait> bus;
    bus.m_parameter = box;
    // A failed bus command is not the end: with a count of 0 and no numbers, discover falls back
    // to comparing the box index of each processor.
    if (!bus(*bmic))
        return discover(enclosure, *bmic, *scsi, scsi->handle(), box, 0, nullptr);
    const Common::ReplyReader reply(bus.m_buffer);
    // All sixteen entries are read whatever the count says, so none is left uninitialised. They
    // are 16-bit values packed one after another: entry 3 lies 6 bytes after the first.
    unsigned short numbers[MAX_LISTED_SEPS];
    for (unsigned int i = 0; i < MAX_LISTED_SEPS; ++i)
        numbers[i] = static_cast<unsigned short>(reply.u16(BUS_SEP_NUMBERS + 2 * i));
    return discover(enclosure, *bmic, *scsi, scsi->handle(), box, reply.u8(BUS_SEP_COUNT), numbers);
}

// Walks the processors in the topology and publishes those of one box below parent. deviceNumbers
// may be null and sepCount may be 0; both mean that the controller gave no list. An unlisted
// topology returns the result of Discovery::unlisted, whereas a topology without processors is a
// plain success.
Core::OperationReturn DiscoverSEP::discover(Core::Device& parent, ConcreteBMICDevice& bmic, ConcreteSCSIDevice& scsi,
                                            const std::string&, const unsigned char& box, unsigned char sepCount,
                                            unsigned short* deviceNumbers)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    Common::shared_ptr<Core::Device> system = storageSystemFinder(parent.getDevicePtr());
    PhysicalDeviceIterator topology(scsi);
    if (!topology.listed)
        return Discovery::unlisted();
    if (topology.size(KIND_SEP) == 0)
        return result;
    // The list holds sixteen numbers whatever count the controller reports.
    const unsigned int count = std::min<unsigned int>(sepCount, MAX_LISTED_SEPS);
    // The list is used only if it is whole: each number must be nonzero and belong to a processor
    // in the topology. With a count of 2 and numbers 5 and 0 the second fails, listed becomes
    // false, and the box index decides for every processor instead. A partly usable list would
    // otherwise hide processors without notice.
    bool listed = count != 0 && deviceNumbers != nullptr;
    for (unsigned int i = 0; listed && i < count; ++i) {
        bool known = deviceNumbers[i] != 0;
        if (known) {
            known = false;
            for (PhysicalDeviceIterator::iterator it = topology.begin(KIND_SEP); it != topology.end(KIND_SEP); ++it)
                known = known || Core::SysMod::getDeviceIndex(*it) == deviceNumbers[i];
        }
        listed = known;
    }
    // The status is tested before each step, so the first failure stops the walk. Processors
    // published before it stay published.
    for (PhysicalDeviceIterator::iterator it = topology.begin(KIND_SEP);
         it != topology.end(KIND_SEP) && result.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_STATUS) ==
                                             Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS;
         ++it) {
        if (listed) {
            // Reached only while listed is true, which implies that deviceNumbers is not null and
            // count is at least 1. A processor outside the list is skipped without being sent a
            // command.
            const unsigned short index = Core::SysMod::getDeviceIndex(*it);
            if (std::find(deviceNumbers, deviceNumbers + count, index) == deviceNumbers + count)
                continue;
        }
        // A SEP that cannot be identified ends the walk on both paths and is
        // the operation's result.
        result = publishSepInfo(parent, system, bmic, new Schema::SEP(*it, false, ""), box, !listed);
    }
    return result;
}

// Identifies one processor, fills in its attributes and publishes it below parent. It takes
// ownership of sep, so the caller must not delete it. With checkBox set, a processor of another
// box is dropped and the result is still success, which lets the walk in discover go on.
Core::OperationReturn DiscoverSEP::publishSepInfo(Core::Device& parent, Common::shared_ptr<Core::Device> storageSystem,
                                                  ConcreteBMICDevice& bmic, Schema::SEP* sep, const unsigned char& box,
                                                  bool checkBox)
{
    // Taken into the shared pointer before anything can return, so the device is freed on each
    // early exit.
    Common::shared_ptr<Core::Device> device(sep);
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status = Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
    Core::OperationReturn result =
        Schema::PhysicalDrive::identifyPhysicalDrive(storageSystem, bmic, sep->bmicIndex(), status, 0);
    if (result.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_STATUS) !=
        Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS)
        return result;
    const Common::ReplyReader reply(status);
    // The box index is known only from the identify reply, which is why the command has to run
    // even for a processor that turns out to belong elsewhere.
    if (checkBox && reply.u8(PDS(bBoxIndex)) != box)
        return result;

    const bool longNames = storageSystem && storageSystem->hasAttributeAndIsTrue(AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    const unsigned int active = reply.u8(PDS(bActivePathNumber));
    // An active path beyond the eight entries names none of them: the port
    // comes from the drive's own port field.
    const bool activeValid = active < MAX_PATHS;
    const std::string port =
        ConnectorNames::activePort(reply, longNames, PDS(bLongConnectorName), active, PDS(sPhysicalPort));
    publishValue(*device, SEP::ATTR_NAME_PORT, port == "??" ? std::string(SEP::ATTR_VALUE_PORT_UNKNOWN) : port);
    // Box numbers 0 and 255 are not published, so the attribute is missing rather than misleading.
    if (reply.u8(PDS(bPhysicalBox)) >= 1 && reply.u8(PDS(bPhysicalBox)) <= 254)
        publishValue(*device, SEP::ATTR_NAME_BOX, decimal(reply.u8(PDS(bPhysicalBox))));
    publishValue(*device, SEP::ATTR_NAME_VENDOR_ID, reply.text(PD_VENDOR, 8));
    publishValue(*device, SEP::ATTR_NAME_PRODUCT_ID, reply.text(PD_PRODUCT, 16));
    publishValue(*device, SEP::ATTR_NAME_FIRMWARE_REVISION, reply.text(PDS(sDriveFirmwareRevision), 8));
    // Sixteen hex digits and the terminator. Each call writes two digits and a terminator that the
    // next call overwrites; the last one, for i = 7, starts at 14 and puts the terminator at 16.
    char hex[17];
    for (unsigned int i = 0; i < 8; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", reply.u8(PDS(bWWID) + i));
    // All zeros is no identifier: the processor reports none.
    if (std::string(hex).find_first_not_of('0') != std::string::npos)
        publishValue(*device, SEP::ATTR_NAME_WWID, hex);
    // Who it is as this 15h answered, its serial number too, which is not
    // published: a processor put at its drive number is told by it.
    DeviceIdentity::Fields recorded;
    recorded.serialRead = true;
    recorded.serial = Common::Trim(reply.text(PDS(sDriveSerialNumber), 40));
    recorded.wwidRead = true;
    recorded.wwid = std::string(hex).find_first_not_of('0') != std::string::npos ? std::string(hex) : std::string();
    DeviceIdentity::Record(*device, recorded);

    Common::shared_ptr<Core::Device> controller = controllerOf(storageSystem, Core::DeviceFinder::DIRECTION_DOWN);
    // The path attributes need a controller with multipath support, an active path number that
    // names one of the entries, and that path's bit in the present map: active path 2 needs bit
    // value 4. activeValid is tested before the shift, which keeps a large number from shifting
    // out of range.
    if (controller && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_MULTI_PATH_SUPPORTED) && activeValid &&
        (reply.u8(PDS(bRedundantPathPresentMap)) & (1u << active))) {
        publishValue(*device, SEP::ATTR_NAME_ACTIVE_PATH_PORT,
                     ConnectorNames::pathPort(reply,
                                              controller->hasAttributeAndIsTrue(AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED),
                                              PDS(bLongConnectorName), active, PDS(bMultiPathPort)));
        publishValue(*device, SEP::ATTR_NAME_ACTIVE_PATH_BOX, decimal(reply.u8(PDS(bMultiPathBox) + active)));
    }
    // Must follow the publishing of the product ID, which chooses the command to send; without
    // that attribute the call returns at once. The marketing name below is looked up by the same
    // attribute.
    publishSubcomponentVersionInfo(device);
    if (controller && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_ID_PHYS_DRIVE_INFO_SUPPORTED)) {
        publishValue(*device, SEP::ATTR_NAME_SEP_HAS_UBM_BACKPLANE,
                     (reply.u32(PDS(dwMiscDriveFlags)) & 0x00100000u) ? SEP::ATTR_VALUE_SEP_HAS_UBM_BACKPLANE_TRUE
                                                                   : SEP::ATTR_VALUE_SEP_HAS_UBM_BACKPLANE_FALSE);
        publishNumber(*device, SEP::ATTR_NAME_SEP_BACKPLANE_BUFFER_SIZE, reply.u32(PDS(dwUBMBufferSize)));
    }
    publishSepMarketingName(*device);
    // Published only now, when the attributes are complete. Each return above this line leaves the
    // processor out of the tree.
    publish(parent, device);
    return result;
}

// Reads the versions of the parts of an enclosure and publishes them on its processor. The product
// ID selects one of two command sets, and other products get nothing. A failed command is not
// reported to the caller: the attributes are simply absent.
void DiscoverSEP::publishSubcomponentVersionInfo(Common::shared_ptr<Core::Device> sep)
{
    if (!sep || !sep->hasAttribute(SEP::ATTR_NAME_PRODUCT_ID))
        return;
    Schema::SEP* processor = dynamic_cast<Schema::SEP*>(sep.get());
    if (!processor)
        return;
    ConcreteSCSIDevice& scsi = *processor;
    // Trimmed because the comparisons below are exact and the product field may be padded with
    // spaces.
    const std::string product = Common::Trim(SepUtils::getProductId(sep));
    if (product == "ENCPROD-19" || product == "ENCPROD-18" || product == "ENCPROD-09") {
        MANUFACTURING_DIAGNOSTIC_INQUIRY_ID_PARAMETER_DATA data;
        std::memset(&data, 0, sizeof data);
        ReadEnclosureSubcomponentVersions versions(data);
        if (versions(scsi) && versions.getEnclosureSubcomponentVersions()) {
            for (unsigned int i = 0; i < ReadEnclosureSubcomponentVersions::COMPONENTS; ++i)
                publishValue(*sep, VERSIONS_1[i], versions.versions[i]);
        }
    } else if (product == Common::Trim(PRODUCT_ID_ENCPROD_24)) {
        ENCLOSURE_CONFIGURATION_DIAGNOSTIC_PAGE_DATA configuration;
        std::memset(&configuration, 0, sizeof configuration);
        // This page has to be read first: its data is needed to pick the versions out of the
        // descriptor page further down. If it fails, nothing is published for this product.
        ReadEnclosureConfigurationDiagnosticPage page(configuration);
        if (!page(scsi))
            return;
        // Published before the second command is sent, so it stays even when the descriptor page
        // cannot be read.
        publishValue(*sep, SEP::ATTR_NAME_SEP_VERSION, "(1) " + page.getSEPRevisionLevel());
        ELEMENT_DESCRIPTOR_DIAGNOSTIC_PAGE descriptors;
        std::memset(&descriptors, 0, sizeof descriptors);
        ReadEnclosureSubcomponentVersions2 versions(descriptors);
        if (versions(scsi) && versions.getEnclosureSubcomponentVersions(configuration)) {
            for (unsigned int i = 0; i < ReadEnclosureSubcomponentVersions2::POSITIONS; ++i)
                publishValue(*sep, VERSIONS_2[i], versions.versions[i]);
        }
    }
}

void DiscoverSEP::publishSepMarketingName(Core::Device& sep)
{
    if (s_SEPMarketingNameList.empty()) {
        static const char* const rows[][2] = {
            {"ENCPROD-31", "SEPMODEL-01"}, {"ENCPROD-32", "SEPMODEL-02"}, {"ENCPROD-08", "SEPMODEL-03"},
            {"ENCPROD-06", "SEPMODEL-04"}, {"ENCPROD-33", "ENCPROD-34"},  {"ENCPROD-35", "ENCPROD-34"},
            {"ENCPROD-36", "ENCPROD-37"},  {"ENCPROD-01", "SEPMODEL-05"}, {"ENCPROD-38", "SEPMODEL-06"},
            {"ENCPROD-39", "SEPMODEL-07"}, {"ENCPROD-30", "SEPMODEL-08"}, {"ENCPROD-40", "SEPMODEL-09"},
            {"ENCPROD-41", "SEPMODEL-10"},
        };
        // Keys are the 16-character product identification field.
        for (const auto& row : rows) {
            // "ENCPROD-31" has 10 characters and gets 6 spaces. The map lookup is exact, so a
            // product ID finds its row only if it carries the same padding.
            std::string key = row[0];
            key.resize(16, ' ');
            s_SEPMarketingNameList[key] = row[1];
        }
    }
    // The name for a processor without a product ID or with one that is not in the table, so the
    // marketing name is published in every case.
    std::string name = "SEP";
    if (sep.hasAttribute(SEP::ATTR_NAME_PRODUCT_ID)) {
        Common::map<std::string, std::string>::const_iterator found =
            s_SEPMarketingNameList.find(sep.getValueFor(SEP::ATTR_NAME_PRODUCT_ID));
        if (found != s_SEPMarketingNameList.end())
            name = found->second;
    }
    publishValue(sep, SEP::ATTR_NAME_MARKETING_NAME, name);
}

}  // namespace Operations
