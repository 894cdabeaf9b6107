/*
 * Finds the scsi_debug units by sending INQUIRY to the sg nodes, and drains their unit attentions
 * with TEST UNIT READY. DebugDiskNodes supplies FirstDebugDiskNode and ClearAllUnitAttentions, and
 * DirectScsiHandle turns a node into something a device can be opened with. No list is kept, so
 * each call probes again.
 */
#include "scsidebugdisks.h"

#include "probesupport.h"

#include "devicehandle.h"
#include "standardscsicommands.h"
#include "transportmixins.h"

namespace Probe {

std::vector<std::string> DebugDiskNodes()
{
    std::vector<std::string> nodes;
    for (const std::string& sg : List("/dev", "sg")) {
        Inquiry q = DecodeInquiry(SgIoV3("/dev/" + sg, InquiryCdb(96), 96));
        if (q.ok && q.vendor == "Linux" && q.product == "scsi_debug")
            nodes.push_back("/dev/" + sg);
    }
    return nodes;
}

std::string FirstDebugDiskNode()
{
    const std::vector<std::string> nodes = DebugDiskNodes();
    return nodes.empty() ? std::string() : nodes.front();
}

std::string DirectScsiHandle(const std::string& node, const char* deviceType)
{
    Core::SysMod::DevicePropertyTable t;
    t[Core::SysMod::SPID_DEVICE_NODE] = node;
    t[Core::SysMod::SPID_PROTOCOL] = "5";
    t[Core::SysMod::SPID_DEVICE_TYPE] = deviceType;
    return Core::SysMod::toDeviceInfo(t);
}

bool ClearUnitAttentions(const std::string& node)
{
    ConcreteSCSIDevice device(DirectScsiHandle(node));
    // Bounds the loop: the eighth try must be GOOD, so at most seven attentions are taken.
    for (int i = 0; i < 8; ++i) {
        TestUnitReady ready;
        if (ready(device))
            return true;
        if (ready.bSenseKey() != 0x06)
            return false;
    }
    return false;
}

bool ClearAllUnitAttentions()
{
    bool clear = true;
    // The call stands left of && so that the remaining nodes are still cleared after one fails.
    for (const std::string& node : DebugDiskNodes())
        clear = ClearUnitAttentions(node) && clear;
    return clear;
}

}  // namespace Probe
