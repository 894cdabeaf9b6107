/*
 * Publishes where a physical drive sits, using bytes of its already fetched reply in the context:
 * port, box and bay, then the redundant paths, then one summary status for them. The methods share
 * no state beyond that context, and each one reads the reply afresh. Controller feature flags
 * choose between long and short connector names and decide whether the path list is published.
 */
#include "readphysicaldriveinfo.h"

#include "connectornames.h"
#include "controllerfeaturenames.h"
#include "device.h"
#include "physicaldrive.h"
#include "physicaldrivereply.h"
#include "replyreader.h"
#include "vornmodnames.h"

// The read's steps of location: port, box and bay, redundant paths.

namespace Operations {

using namespace PhysicalDriveRead;

namespace {

// Short port names are two characters wide, which is why the path table is later stepped by 2 per
// path.
std::string twoChars(const Common::ReplyReader& reply, unsigned long long offset) { return reply.text(offset, 2); }

}  // namespace

// 17. Port, box and bay. An active path number outside the eight long
// names takes the short port name.
void ReadPhysicalDriveInfo::publishPortBoxAndBay(Context& c)
{
    const Common::ReplyReader reply(c.reply);
    std::string port;
    const unsigned char active = reply.u8(PDS(bActivePathNumber));
    if (controllerIsTrue(c.storageSystem, AC::ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED)) {
        // The box's own long name, a table of one.
        port = ConnectorNames::longName(reply, PDS(bLongBoxConnectorName), 0);
        // A blank long name would leave the port empty, so the two-character name stands in for
        // it.
        if (port.empty())
            port = twoChars(reply, PDS(sPhysicalPort));
    } else {
        port = ConnectorNames::activePort(reply,
                                          controllerIsTrue(c.storageSystem, AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED),
                                          PDS(bLongConnectorName), active, PDS(sPhysicalPort));
    }
    // Two question marks in the reply stand for an unknown port and are replaced by the
    // attribute's own unknown value. Box and bay use 0xFF for the same purpose.
    publishText(c.drive, PD::ATTR_NAME_PORT, port == "??" ? std::string(PD::ATTR_VALUE_PORT_UNKNOWN) : port);
    const unsigned char box = reply.u8(PDS(bPhysicalBox)), bay = reply.u8(PDS(bPhysicalBay));
    publishText(c.drive, PD::ATTR_NAME_BOX, box == 0xFF ? std::string(PD::ATTR_VALUE_BOX_UNKNOWN) : decimal(box));
    publishText(c.drive, PD::ATTR_NAME_BAY, bay == 0xFF ? std::string(PD::ATTR_VALUE_BAY_UNKNOWN) : decimal(bay));
}

// 19. Redundant paths: the active path first, then the others in order.
void ReadPhysicalDriveInfo::publishRedundantPaths(Context& c)
{
    if (!controllerIsTrue(c.pathController, AC::ATTR_NAME_MULTI_PATH_SUPPORTED))
        return;
    const Common::ReplyReader reply(c.reply);
    const unsigned char present = reply.u8(PDS(bRedundantPathPresentMap)), failed = reply.u8(PDS(bRedundantPathFailureMap));
    const unsigned char active = reply.u8(PDS(bActivePathNumber));
    const unsigned char bay = reply.u8(PDS(bPhysicalBay));
    const bool longNames = controllerIsTrue(c.storageSystem, AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    Core::AttributeValueList activePaths, others;
    unsigned int total = 0;
    for (unsigned int i = 0; i < PATH_COUNT; ++i) {
        // A path that is failed but not present is still listed. With present 0101 and failed 0010
        // in binary, paths 0, 1 and 2 are listed, the total is 3 and only path 1 carries the
        // failure status.
        if (!(((present | failed) >> i) & 1))
            continue;
        ++total;
        // A blank long name falls back to the short one, as the drive's own
        // port does.
        const std::string name =
            ConnectorNames::pathPort(reply, longNames, PDS(bLongConnectorName), i, PDS(bMultiPathPort));
        Core::AttributeValueMap path;
        path[PD::ATTR_NAME_PORT] = Core::AttributeValue(name);
        path[PD::ATTR_NAME_BOX] = Core::AttributeValue(decimal(reply.u8(PDS(bMultiPathBox) + i)));
        // The reply has a box for each path but a single bay for the drive, so every path repeats
        // the same bay.
        path[PD::ATTR_NAME_BAY] = Core::AttributeValue(decimal(bay));
        path[PD::ATTR_NAME_MULTI_DOMAIN_STATUS] =
            Core::AttributeValue(std::string((failed >> i) & 1 ? PD::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
                                                               : PD::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
        path[PD::ATTR_NAME_IS_PATH_ACTIVE] = Core::AttributeValue(flag(i == active, PD::ATTR_VALUE_IS_PATH_ACTIVE_TRUE, PD::ATTR_VALUE_IS_PATH_ACTIVE_FALSE));
        (i == active ? activePaths : others).push_back(Core::AttributeValue(path));
    }
    // With paths 0, 1 and 2 listed and path 1 active, the published order is 1, 0, 2. If the
    // active number matches no listed path, the list is simply in ascending order.
    for (Core::AttributeValueList::const_iterator it = others.begin(); it != others.end(); ++it)
        activePaths.push_back(*it);
    publishNumber(c.drive, PD::ATTR_NAME_MULTI_DOMAIN_PATHS, activePaths);
    publishNumber(c.drive, PD::ATTR_NAME_MULTI_DOMAIN_PATH_ACTIVE_PATH, active);
    publishNumber(c.drive, PD::ATTR_NAME_MULTI_DOMAIN_PATH_TOTAL_PATHS, static_cast<unsigned char>(total));
    static const char* const pathNames[4] = {PD::ATTR_NAME_MULTI_DOMAIN_PATH_0, PD::ATTR_NAME_MULTI_DOMAIN_PATH_1,
                                             PD::ATTR_NAME_MULTI_DOMAIN_PATH_2, PD::ATTR_NAME_MULTI_DOMAIN_PATH_3};
    // These texts follow the present map alone, so a path that is only marked failed gets none.
    // Path 2 takes its port from bytes 4 and 5 of the port table and its box from byte 2 of the
    // box table, joined as port:box:bay.
    for (unsigned int k = 0; k < 4; ++k)
        if ((present >> k) & 1)
            publishText(c.drive, pathNames[k],
                        twoChars(reply, PDS(bMultiPathPort) + 2 * k) + ":" + decimal(reply.u8(PDS(bMultiPathBox) + k)) +
                            ":" + decimal(bay));
}

// 20.7. Redundant-path summary.
void ReadPhysicalDriveInfo::publishPathSummary(Context& c)
{
    const Common::ReplyReader reply(c.reply);
    // Without a present path no summary is published, even if the failure map has bits set.
    // Otherwise a single failed path is enough for the failure status.
    if (reply.u8(PDS(bRedundantPathPresentMap)) == 0)
        return;
    receiveBool(c.drive,
                {PD::ATTR_NAME_MULTI_DOMAIN_STATUS, PD::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE,
                 PD::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK},
                reply.u8(PDS(bRedundantPathFailureMap)) != 0);
}

}  // namespace Operations
