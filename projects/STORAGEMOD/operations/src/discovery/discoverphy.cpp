/*
 * Turns one identify-physical-drive reply into a child device per phy below an expander, physical
 * drive, SEP or tape drive. The visit overloads differ only in how they obtain the number the
 * command is addressed by; discover does the rest. It looks upward for a controller, has
 * Schema::PhysicalDrive issue the command, then reads the per-phy tables by byte offset and
 * publishes the phys in index order. A failed command returns before a phy is published.
 */
#include "discoverphy.h"
#include "readphysicaldriveinfo.h"

#include <cstddef>

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "devicefinder.h"
#include "discoveryhelpers.h"
#include "expander.h"
#include "failedarraycontrollernames.h"
#include "filterreturn.h"
#include "pair.h"
#include "phy.h"
#include "phynames.h"
#include "physicaldrive.h"
#include "replyreader.h"
#include "sep.h"
#include "tapedrive.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace PY = Interface::StorageMod::Phy;
// Members of the identify-physical-drive reply; the per-phy tables are
// indexed by phy number.
const unsigned int PD_DEVICE_TYPE = offsetof(_PHYSICAL_DRIVE_STATUS, bDeviceType),
                   PD_PHY_COUNT = offsetof(_PHYSICAL_DRIVE_STATUS, wPHYCount),
                   PD_CONNECTED_TYPE = offsetof(_PHYSICAL_DRIVE_STATUS, bPHYConnectedDeviceType),
                   PD_ATTACHED_INDEX = offsetof(_PHYSICAL_DRIVE_STATUS, wPHYToAttachedDeviceIndex),
                   PD_NEGOTIATED = offsetof(_PHYSICAL_DRIVE_STATUS, bNegotiatedLogicalLinkRate),
                   PD_MAXIMUM = offsetof(_PHYSICAL_DRIVE_STATUS, bMaxLinkRate),
                   PD_PHYSICAL = offsetof(_PHYSICAL_DRIVE_STATUS, bNegotiatedPhysicalLinkRate);

// A null start gives a null result, so callers can pass pParent() without checking it first.
Common::shared_ptr<Core::Device> findUp(Common::shared_ptr<Core::Device> from, const char* type)
{
    if (!from)
        return Common::shared_ptr<Core::Device>();
    Core::DeviceFinder finder(from);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                                        Core::AttributeValue(std::string(type))));
    return finder.find(Core::DeviceFinder::DIRECTION_UP);
}

// Leaves the attribute off the device when the text is empty. A link rate for which the decoder
// returns no text therefore shows as a missing attribute, not as an empty one.
void setText(Core::Device& device, const char* name, const std::string& value)
{
    if (!value.empty())
        device.Receive(Core::Attribute(name, Core::AttributeValue(value)));
}

}  // namespace

DiscoverPhy::DiscoverPhy() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
DiscoverPhy::~DiscoverPhy() {}
std::string DiscoverPhy::nameImpl() const { return PY::OPERATION_DISCOVER_PHYS; }
Core::DeviceOperation::EnType DiscoverPhy::eTypeImpl() const { return DISCOVER; }

Common::shared_ptr<Core::Filter> DiscoverPhy::pFilterImpl() const
{
    class WriteDiscoverPhyFilter : public Core::Filter {
    public:
        Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override
        {
            Core::FilterReturn verdict;
            // Only the array controller type passes here. discover is wider and also accepts a
            // failed array controller above the device.
            if (!findUp(device, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
                verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
                verdict.Comment("Parent controller not found - probably an HBA.");
            }
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new WriteDiscoverPhyFilter());
}

Core::OperationReturn DiscoverPhy::visit(Schema::Expander& expander)
{
    // The object has a name so that it lives until discover has returned; an unnamed temporary
    // would be destroyed at the end of its own statement. The device is then passed twice because
    // discover needs it both as the parent of the phys and as the command channel.
    const Discovery::PassReads passReads(*this);
    return discover(expander, expander, expander.bmicIndex());
}
Core::OperationReturn DiscoverPhy::visit(Schema::PhysicalDrive& drive)
{
    const Discovery::PassReads passReads(*this);
    // A unit of a multi-actuator drive is addressed by its physical drive's
    // number.
    return discover(drive, drive, ReadPhysicalDriveInfo::commandNumber(drive));
}
Core::OperationReturn DiscoverPhy::visit(Schema::SEP& sep)
{
    const Discovery::PassReads passReads(*this);
    return discover(sep, sep, sep.bmicIndex());
}
Core::OperationReturn DiscoverPhy::visit(Schema::TapeDrive& tape)
{
    const Discovery::PassReads passReads(*this);
    return discover(tape, tape, tape.tapeDriveNumber());
}

Core::OperationReturn DiscoverPhy::discover(Core::Device& device, BMICDevice& channel, unsigned short const& number)
{
    Common::shared_ptr<Core::Device> parent = device.pParent();
    Common::shared_ptr<Core::Device> controller =
        findUp(parent, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    // Second choice when no working controller type is found above the parent. The pointer can
    // still be null after this and is passed on as it is.
    if (!controller)
        controller = findUp(parent, Interface::StorageMod::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER);
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status = Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
    Core::OperationReturn result = Schema::PhysicalDrive::identifyPhysicalDrive(controller, channel, number, status, 0);
    if (!static_cast<bool>(result))
        return result;
    const Common::ReplyReader reply(status);
    unsigned int count = reply.u16(PD_PHY_COUNT);
    // The count comes from the reply, and the tables are read at offset plus phy number. Without
    // this cap a large count would make the loop read the members that follow each table as if
    // they were phy entries.
    if (count > TABLE_ENTRIES)
        count = TABLE_ENTRIES;
    // Read once, because the same flag selects the rate decoding for all three link rates of each
    // phy.
    const bool pcie = reply.u8(PD_DEVICE_TYPE) == 9;
    for (unsigned int i = 0; i < count; ++i) {
        Common::shared_ptr<Core::Device> phy(new Schema::Phy(static_cast<unsigned short>(i)));
        // 0xFF means nothing is attached to this phy. It only changes the status text: the phy is
        // still published, and the raw byte is still stored as its attached device type.
        const unsigned char attached = reply.u8(PD_CONNECTED_TYPE + i);
        setText(*phy, PY::ATTR_NAME_STATUS,
                attached == 0xFF ? PY::ATTR_VALUE_STATUS_DEVICE_NOT_ATTACHED : PY::ATTR_VALUE_STATUS_OK);
        setText(*phy, PY::ATTR_NAME_NEGOTIATED_LINK_RATE,
                Schema::PhysicalDrive::negotiatedLinkRate(reply.u8(PD_NEGOTIATED + i), pcie));
        setText(*phy, PY::ATTR_NAME_NEGOTIATED_PHYSICAL_LINK_RATE,
                Schema::PhysicalDrive::negotiatedPhysicalLinkRate(reply.u8(PD_PHYSICAL + i), pcie));
        setText(*phy, PY::ATTR_NAME_MAXIMUM_LINK_RATE, Schema::PhysicalDrive::maximumLinkRate(reply.u8(PD_MAXIMUM + i), pcie));
        phy->Receive(Core::Attribute(PY::ATTR_NAME_ATTACHED_DEVICE_TYPE, Core::AttributeValue(attached)));
        // This table has two-byte entries, unlike the byte tables above, hence the doubled index:
        // phy 3 is read 6 bytes into it.
        phy->Receive(Core::Attribute(PY::ATTR_NAME_ATTACHED_BMIC_INDEX,
                                     Core::AttributeValue(static_cast<unsigned short>(reply.u16(PD_ATTACHED_INDEX + 2 * i)))));
        // Comes last so that the phy already carries its attributes when it is handed over.
        publish(device, phy);
    }
    return result;
}

}  // namespace Operations
