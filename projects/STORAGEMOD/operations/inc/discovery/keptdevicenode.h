// The node a device kept from an earlier look is reached by on this look.
//
// Device nodes are renumbered as devices come and go, so the node a kept
// device was found by may name another device now. A device is matched to
// its node by what identifies it, never by the node's number: each handle
// its transports hold takes the node of the handle it is reached through,
// the nearest device above it holding a handle of the same adapter (the
// same base id: the PCI function or SCSI host the adapter is), or, for an
// adapter itself, the one adapter this look lists with that base id. The
// handles an array keeps for its logical drives (they are published from
// them again) move the same way. A handle whose node cannot be established
// so loses its node: every command through it is refused ("not reachable
// this look"), never sent to whatever holds the old number.
#ifndef VORN_OPERATIONS_KEPTDEVICENODE_H
#define VORN_OPERATIONS_KEPTDEVICENODE_H

#include <map>
#include <string>

#include "device.h"

namespace Operations {

class KeptDeviceNode {
public:
    // The re-enumeration's kept-child hook: every handle of child (a device
    // parent's failed listing keeps), and every handle it keeps for its own
    // children, takes this look's node as above.
    static void Follow(Core::Device& parent, Core::Device& child);

    // The handle with the node of `through`; without a node when `through`
    // is empty or has none.
    static std::string Rebased(const std::string& handle, const std::string& through);

    // The handles the device's transports hold, by transport ("controller",
    // "scsi", "ata", "volume", "nvme", "csmi"); empty ones left out.
    static std::map<std::string, std::string> Handles(Core::Device& device);
};

}  // namespace Operations

#endif
