/*
 * Moves the handles of a kept device onto the device nodes of the current look. Follow has rebase
 * rewrite the transport handles and those an array keeps for its logical drives, then reads them
 * back and logs when one has no node. The new node comes from a handle with the same base id,
 * sought by reachedThrough from the parent upwards and then among the listed adapters. A parent
 * must therefore be brought up to date before its children, since a match on it ends the search.
 */
#include "keptdevicenode.h"

#include <iterator>
#include <list>

#include "array.h"
#include "debuglogger.h"
#include "devicehandle.h"
#include "storageadapteriterator.h"
#include "transportmixins.h"

namespace Operations {

namespace {

using Core::SysMod::DevicePropertyTable;

const int KEPT_NODE_LOG_LEVEL = 4;

std::string field(const std::string& handle, Core::SysMod::EnDeviceProperty id)
{
    DevicePropertyTable table;
    Core::SysMod::toPropertyTable(handle, table);
    return table[id];
}

// The handle of this look that a handle with that base id is reached
// through: the nearest device from `above` up holding one, else the one
// adapter listed now; "" when none (or two adapters on different nodes).
std::string reachedThrough(Core::Device* above, const std::string& baseId)
{
    // held keeps the current ancestor alive while above points to it; without it, the pointer
    // could outlast the shared pointer that pParent returned.
    for (Common::shared_ptr<Core::Device> held; above != nullptr; above = (held = above->pParent()).get())
        for (const auto& handle : KeptDeviceNode::Handles(*above))
            if (field(handle.second, Core::SysMod::SPID_BASE_ID) == baseId)
                return handle.second;
    StorageAdapterIterator adapters;
    std::string found;
    for (const Common::list<std::string>* list : {&adapters.arrayControllerList, &adapters.csmiAdapterList,
                                                  &adapters.nvmeDeviceList, &adapters.otherAdapterList})
        for (const std::string& handle : *list) {
            if (field(handle, Core::SysMod::SPID_BASE_ID) != baseId)
                continue;
            // Two matches on the same node are no conflict, and the later one is returned. On
            // different nodes there is no telling which one is meant, so neither is used.
            if (!found.empty() && field(found, Core::SysMod::SPID_DEVICE_NODE) !=
                                      field(handle, Core::SysMod::SPID_DEVICE_NODE))
                return std::string();
            found = handle;
        }
    return found;
}

// Each handle rebased on this look's node; a transport keeps everything
// else it holds (the controller's unit counts and learned transfer sizes).
void rebase(Core::Device& device, Core::Device& parent)
{
    // An empty handle stays empty, so that a transport without a handle is not given one
    // consisting of a node alone.
    auto moved = [&parent](const std::string& handle) {
        if (handle.empty())
            return handle;
        return KeptDeviceNode::Rebased(handle,
                                       reachedThrough(&parent, field(handle, Core::SysMod::SPID_BASE_ID)));
    };
    // Separate tests, not an else chain: one device can carry several transports, and each one it
    // has needs its handle moved.
    if (ConcreteBMICDevice* bmic = dynamic_cast<ConcreteBMICDevice*>(&device)) {
        // Built aside and assigned once complete, because a fresh transport starts without the
        // sizes learned so far. Cached sizes of 0 are not carried over.
        ConcreteBMICDevice now(moved(bmic->handle()), bmic->maxLogicalUnits(), bmic->maxPhysicalUnits());
        for (const auto& size : bmic->SizeCache())
            if (size.second != 0)
                now.WriteSizeToCacheFor(size.first, size.second);
        *bmic = now;
    }
    if (ConcreteSCSIDevice* scsi = dynamic_cast<ConcreteSCSIDevice*>(&device))
        *scsi = ConcreteSCSIDevice(moved(scsi->handle()));
    if (ConcreteATADevice* ata = dynamic_cast<ConcreteATADevice*>(&device))
        *ata = ConcreteATADevice(moved(ata->Handle()));
    if (ConcreteLogicalIODevice* volume = dynamic_cast<ConcreteLogicalIODevice*>(&device))
        *volume = ConcreteLogicalIODevice(moved(volume->handle()));
    if (ConcreteNVMEDevice* nvme = dynamic_cast<ConcreteNVMEDevice*>(&device))
        *nvme = ConcreteNVMEDevice(moved(nvme->Handle()));
    if (ConcreteCSMIDevice* csmi = dynamic_cast<ConcreteCSMIDevice*>(&device))
        *csmi = ConcreteCSMIDevice(moved(csmi->CSMIHandle()));
    // The handles an array keeps for its logical drives, which are
    // published from them again.
    if (Schema::Array* array = dynamic_cast<Schema::Array*>(&device)) {
        // Edited as a copy and then set back as a whole, so the array sees the new handles only
        // through LogicalDriveDetailsAre.
        Common::list<Schema::Array::LogicalDriveDetails> details = array->logicalDriveDetails();
        for (Schema::Array::LogicalDriveDetails& detail : details)
            detail.deviceHandle = moved(detail.deviceHandle);
        array->LogicalDriveDetailsAre(details);
    }
}

}  // namespace

// Replaces the node and writes the other properties back as parsed, so the base id still matches
// on the next look. The node is whatever through holds; an empty through, meaning nothing was
// found, is what Follow checks for afterwards.
std::string KeptDeviceNode::Rebased(const std::string& handle, const std::string& through)
{
    DevicePropertyTable table;
    Core::SysMod::toPropertyTable(handle, table);
    table[Core::SysMod::SPID_DEVICE_NODE] = field(through, Core::SysMod::SPID_DEVICE_NODE);
    return Core::SysMod::toDeviceInfo(table);
}

// Keyed by transport name, with empty handles dropped. reachedThrough walks the map in key order,
// so if two handles of a device share a base id, "ata" is met before "controller" and "controller"
// before "scsi".
std::map<std::string, std::string> KeptDeviceNode::Handles(Core::Device& device)
{
    std::map<std::string, std::string> handles;
    if (const ConcreteBMICDevice* bmic = dynamic_cast<const ConcreteBMICDevice*>(&device))
        handles["controller"] = bmic->handle();
    if (const ConcreteSCSIDevice* scsi = dynamic_cast<const ConcreteSCSIDevice*>(&device))
        handles["scsi"] = scsi->handle();
    if (const ConcreteATADevice* ata = dynamic_cast<const ConcreteATADevice*>(&device))
        handles["ata"] = ata->Handle();
    if (const ConcreteLogicalIODevice* volume = dynamic_cast<const ConcreteLogicalIODevice*>(&device))
        handles["volume"] = volume->handle();
    if (const ConcreteNVMEDevice* nvme = dynamic_cast<const ConcreteNVMEDevice*>(&device))
        handles["nvme"] = nvme->Handle();
    if (const ConcreteCSMIDevice* csmi = dynamic_cast<const ConcreteCSMIDevice*>(&device))
        handles["csmi"] = csmi->CSMIHandle();
    // erase returns the following element, so the iterator is advanced by next only past an entry
    // that stays.
    for (std::map<std::string, std::string>::iterator it = handles.begin(); it != handles.end();)
        it = it->second.empty() ? handles.erase(it) : std::next(it);
    return handles;
}

void KeptDeviceNode::Follow(Core::Device& parent, Core::Device& child)
{
    // Must come before the handles are collected, or the check below would look at the old nodes.
    rebase(child, parent);
    std::list<std::string> handles;
    for (const auto& handle : Handles(child))
        handles.push_back(handle.second);
    // Empty logical drive handles are left out: they have no node by nature and would be logged as
    // unreachable.
    if (const Schema::Array* array = dynamic_cast<const Schema::Array*>(&child))
        for (const Schema::Array::LogicalDriveDetails& detail : array->logicalDriveDetails())
            if (!detail.deviceHandle.empty())
                handles.push_back(detail.deviceHandle);
    // The first handle without a node ends the check, so a child is logged once however many
    // handles lack one. The child itself is left in place.
    for (const std::string& handle : handles)
        if (field(handle, Core::SysMod::SPID_DEVICE_NODE).empty()) {
            Common::DebugLogger::Log(KEPT_NODE_LOG_LEVEL, "%s kept without a node: not reachable this look",
                                     child.toString().c_str());
            return;
        }
}

}  // namespace Operations
