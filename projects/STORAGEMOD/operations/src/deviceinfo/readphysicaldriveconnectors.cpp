/*
 * Publishes which connectors a drive hangs on, how its port mode compares with the ports behind
 * them, and whether the drive is one of the controller's boot volumes. Both steps work on the
 * shared Context: connector bytes come from the drive's reply, port attributes from devices found
 * below the controller, and the results go onto the drive. The boot target step compares the long
 * unique id already held by the drive, so it has to run after that id is published.
 */
#include "readphysicaldriveinfo.h"

#include "device.h"
#include "devicefinder.h"
#include "logicaldriveinfonames.h"
#include "physicaldrive.h"
#include "physicaldrivereply.h"
#include "portnames.h"
#include "replyreader.h"
#include "vornmodnames.h"

// The read's steps of connectors: the drive's connectors and their port
// mode, and whether the drive is the controller's boot target.

namespace Operations {

using namespace PhysicalDriveRead;

namespace PORT = Interface::StorageMod::Port;

// 15. Connectors and port mode.
void ReadPhysicalDriveInfo::publishConnectorsAndPortMode(Context& c)
{
    if (controllerText(c.controller, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED) != AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE)
        return;
    // The position in this table is the mode number of the reply, so the order must not change.
    static const char* const sMode[4] = {PORT::ATTR_VALUE_PORT_MODE_VELDRA, PORT::ATTR_VALUE_PORT_MODE_HBA,
                                         PORT::ATTR_VALUE_PORT_MODE_MIXED, PORT::ATTR_VALUE_PORT_MODE_UNKNOWN};
    const Common::ReplyReader reply(c.reply);
    const unsigned char raw = reply.u8(PDS(bConnectorMode));
    // Values from 3 up share the last entry, which keeps the index inside the table: raw 2 gives
    // mixed, raw 7 gives unknown.
    const unsigned int m = raw >= 3 ? 3 : raw;
    publishText(c.drive, PORT::ATTR_NAME_PORT_MODE, sMode[m]);
    static const char* const phys[4] = {PD::ATTR_NAME_DRIVE_CONNECTOR_PHY0, PD::ATTR_NAME_DRIVE_CONNECTOR_PHY1,
                                        PD::ATTR_NAME_DRIVE_CONNECTOR_PHY2, PD::ATTR_NAME_DRIVE_CONNECTOR_PHY3};
    for (unsigned int i = 0; i < 4; ++i)
        publishNumber(c.drive, phys[i], static_cast<unsigned char>(reply.u8(PDS(bConnectorInfo) + i)));
    // The match starts true and can only be cleared, so a drive for which no port is found still
    // publishes a match. The other flags need one port to set them.
    bool match = true, hba = false, pending = false, boot = false;
    unsigned int count = 0;
    for (unsigned int i = 0; i < 4; ++i) {
        const unsigned char connector = reply.u8(PDS(bConnectorInfo) + i);
        if (connector == 0xFF)
            continue;
        // Counted before the port lookup, so dual domain rests on the reply alone: bytes 1, 2,
        // 0xFF, 0xFF count 2 and publish true even if neither port is found.
        ++count;
        if (!c.controller)
            continue;
        Core::DeviceFinder finder(c.controller);
        finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                            Core::AttributeValue(std::string(PORT::ATTR_VALUE_TYPE_PORT))));
        finder.AddAttribute(Core::Attribute(PORT::ATTR_NAME_PORT_CONNECTION_NUMBER, Core::AttributeValue(decimal(connector))));
        Common::shared_ptr<Core::Device> port = finder.find(Core::DeviceFinder::DIRECTION_DOWN);
        if (!port)
            continue;
        const std::string mode = port->getValueFor(PORT::ATTR_NAME_PORT_MODE);
        // An unknown drive mode has nothing to compare with and never clears the match. Otherwise
        // one differing port is enough.
        if (m != 3 && mode != sMode[m])
            match = false;
        if (mode == PORT::ATTR_VALUE_PORT_MODE_HBA)
            hba = true;
        if (port->getValueFor(PORT::ATTR_NAME_PENDING_PORT_MODE) == PORT::ATTR_VALUE_PENDING_PORT_MODE_HBA)
            pending = true;
        if (port->hasAttributeAndIsTrue(PORT::ATTR_NAME_PORT_IS_BOOT_CONNECTOR))
            boot = true;
    }
    publishBool(c.drive,
                {PD::ATTR_NAME_DRIVE_PORTS_MATCH, PD::ATTR_VALUE_DRIVE_PORTS_MATCH_TRUE,
                 PD::ATTR_VALUE_DRIVE_PORTS_MATCH_FALSE},
                match);
    // A port already in HBA mode outweighs one where it is only pending. With neither, the drive
    // type keeps its value.
    if (hba)
        publishText(c.drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_HBA_MODE);
    else if (pending)
        publishText(c.drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING);
    publishBool(c.drive,
                {PD::ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR, PD::ATTR_VALUE_DRIVE_ON_BOOT_CONNECTOR_TRUE,
                 PD::ATTR_VALUE_DRIVE_ON_BOOT_CONNECTOR_FALSE},
                boot);
    publishBool(c.drive,
                {PD::ATTR_NAME_DRIVE_CONNECTOR_DUAL_DOMAIN, PD::ATTR_VALUE_DRIVE_CONNECTOR_DUAL_DOMAIN_TRUE,
                 PD::ATTR_VALUE_DRIVE_CONNECTOR_DUAL_DOMAIN_FALSE},
                count >= 2);
}

// 21. Boot target.
void ReadPhysicalDriveInfo::publishBootTarget(Context& c)
{
    if (!c.controller || !c.controller->hasAttribute(AC::ATTR_NAME_BOOT_VOLUME_PRIMARY) ||
        !c.drive.hasAttribute(PD::ATTR_NAME_DRIVE_UNIQUE_ID_LONG))
        return;
    const std::string id = c.drive.getValueFor(PD::ATTR_NAME_DRIVE_UNIQUE_ID_LONG);
    // Either boot volume makes the drive a target, but the secondary is only compared when the
    // controller also has the primary attribute.
    if (id == c.controller->getValueFor(AC::ATTR_NAME_BOOT_VOLUME_PRIMARY) ||
        id == c.controller->getValueFor(AC::ATTR_NAME_BOOT_VOLUME_SECONDARY))
        publishText(c.drive, PD::ATTR_NAME_BOOT_TARGET, PD::ATTR_VALUE_BOOT_TARGET_TRUE);
}

}  // namespace Operations
