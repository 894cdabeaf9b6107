/*
 * Lists the drive cages of a storage enclosure by asking the controller about each bus and target
 * pair the enclosure holds. A sense-bus-parameters reply supplies everything published about a
 * cage: port name, installed drives, inquiry texts and bay count. A cage that fails to answer is
 * noted in the result and the loop moves on, so one silent cage does not hide the others. The
 * storage system above the enclosure is consulted once, before the loop, to learn which connector
 * name format applies.
 */
#include "discoverdrivecage.h"

#include <cstddef>
#include <cstdio>

#include "arraycontrollernames.h"
#include "attributepublish.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "connectornames.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "discoveryhelpers.h"
#include "drivecage.h"
#include "drivecagenames.h"
#include "drivemaps.h"
#include "filterofastatus.h"
#include "pair.h"
#include "replyreader.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "storagefinders.h"

namespace Operations {

namespace {

namespace DC = Interface::StorageMod::DriveCage;
typedef Common::copy_ptr<_SENSE_BUS_PARAMETERS> BusBuffer;
// Members of the sense-bus-parameters reply, from the layout table.
#define SBP(member) offsetof(_SENSE_BUS_PARAMETERS, member)
// The map type is given the offsets of three members of one reply, so it can be built from the
// sense buffer alone and depends on the layout table matching that reply.
typedef PhysicalDriveDriveMapTemplate3<BusBuffer, SBP(dwInstalledDriveMap), 4, SBP(pbBigInstalledDriveMap), 16,
                                       SBP(wOffsetToExtendedInstalledDriveMap), 2>
    InstalledDriveMap;

using AttributePublish::publishText;

} // namespace

DiscoverDriveCage::DiscoverDriveCage() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverDriveCage::~DiscoverDriveCage() {}

std::string DiscoverDriveCage::nameImpl() const
{
    return Interface::StorageMod::StorageEnclosure::OPERATION_DISCOVER_DRIVE_CAGES;
}

Core::DeviceOperation::EnType DiscoverDriveCage::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverDriveCage::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverDriveCageFilter());
}

Core::FilterReturn DiscoverDriveCageFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    return FilterOFAStatus(0).applyImpl(device);
}

Core::OperationReturn DiscoverDriveCage::visit(Schema::StorageEnclosure& enclosure)
{
    const Discovery::PassReads passReads(*this);
    Common::shared_ptr<Core::Device> self = enclosure.getDevicePtr();
    // A null self gives a null parent here instead of a call through an empty pointer.
    Common::shared_ptr<Core::Device> parent = self ? self->pParent() : Common::shared_ptr<Core::Device>();
    Common::shared_ptr<Core::Device> system = storageSystemFinder(parent);
    // Without a storage system above the enclosure, the short connector names are used.
    const bool longNames =
        system && system->hasAttributeAndIsTrue(Interface::StorageMod::ArrayController::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    BMICDevice& bmic = enclosure;
    Core::OperationReturn result;
    const Schema::StorageEnclosure::DriveCageLocationList& locations = enclosure.driveCageLocationList();
    for (Schema::StorageEnclosure::DriveCageLocationList::const_iterator it = locations.begin(); it != locations.end();
         ++it) {
        const unsigned char bus = it->first, target = it->second;
        SenseControllerCommand<SenseBusParametersTrait> sense;
        // The bus goes in the low byte and the target in the next one: bus 2 on target 1 gives 2 +
        // 256 = 258.
        sense.m_parameter = bus + 256u * target;
        // A cage that did not answer is not known to be gone: the cages
        // listed before stay.
        if (!sense(bmic) || !sense.m_buffer.bytes()) {
            // The failure is gathered in the result that visit returns at the end, while cages
            // that do answer are still received.
            Discovery::noteFailure(result, Discovery::unlisted());
            continue;
        }
        const Common::ReplyReader reply(sense.m_buffer);
        // A reply too short to hold the active path number gives 0xFF, which lies outside the
        // eight paths that exist.
        const unsigned int active =
            reply.holds(SBP(bActivePathNumber), 1) ? reply.u8(SBP(bActivePathNumber)) : 0xFFu;
        const std::string port =
            ConnectorNames::activePort(reply, longNames, SBP(bLongConnectorName), active, SBP(sPhysicalPort));
        InstalledDriveMap installed(bmic, sense.m_buffer);
        PhysicalDriveMap drives(bmic);
        // Assigned through the DriveMap base because the two map classes differ: the drives come
        // from the reply's map, while the target stays the PhysicalDriveMap that the cage's
        // constructor is given.
        static_cast<DriveMap&>(drives) = installed;
        Common::shared_ptr<Core::Device> cage(new Schema::DriveCage(bus, target, port, drives));
        publishText(*cage, DC::ATTR_NAME_PRODUCT_ID, reply.text(SBP(boxInquiryData.sProductID), 16));
        publishText(*cage, DC::ATTR_NAME_VENDOR_ID, reply.text(SBP(boxInquiryData.sVendorID), 8));
        publishText(*cage, DC::ATTR_NAME_FIRMWARE_REVISION, reply.text(SBP(boxInquiryData.sProductRevision), 4));
        // The count is one byte, at most 255, so three digits and the terminator fit.
        char bays[8];
        std::snprintf(bays, sizeof bays, "%u", static_cast<unsigned int>(reply.u8(SBP(bBayCount))));
        publishText(*cage, DC::ATTR_NAME_DRIVE_BAYS, bays);
        // Not read from the reply: reaching this line means the cage answered, and that is what
        // the status reflects.
        publishText(*cage, DC::ATTR_NAME_STATUS, DC::ATTR_VALUE_STATUS_OK);
        enclosure.receive(cage);
    }
    return result;
}

} // namespace Operations
