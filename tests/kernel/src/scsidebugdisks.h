// The scsi_debug logical units as the checks reach them: their SCSI generic
// nodes, the handle discovery writes for a node reached directly over SCSI,
// and the clearing of the unit attentions scsi_debug raises.
#pragma once

#include <string>
#include <vector>

namespace Probe {

// The scsi_debug logical units' SCSI generic nodes ("/dev/sgN"), in order.
std::vector<std::string> DebugDiskNodes();
// The first of them; empty when scsi_debug has none.
std::string FirstDebugDiskNode();

// The handle of a node reached directly over SCSI (protocol 5), as
// discovery writes it, with the device type given ("PHYSICAL_DRIVE",
// "LOGICAL_DRIVE").
std::string DirectScsiHandle(const std::string& node, const char* deviceType = "PHYSICAL_DRIVE");

// Takes every pending unit attention of the node; true when a TEST UNIT
// READY finally answers GOOD.
bool ClearUnitAttentions(const std::string& node);
// The same for every scsi_debug node (a microcode download raises its unit
// attention on every logical unit of the target); true when all are clear.
bool ClearAllUnitAttentions();

}  // namespace Probe
