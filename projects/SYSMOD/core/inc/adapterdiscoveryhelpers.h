// The steps adapter discovery (DiscoverStorageAdapters) is built from:
// device nodes and descriptions of adapters, the aacraid node and adapter
// information, proving an array controller reachable, and pairing CSMI
// adapters with their controller numbers. Used only by adapter discovery and
// its tests.
#ifndef VORN_SYSMOD_ADAPTERDISCOVERYHELPERS_H
#define VORN_SYSMOD_ADAPTERDISCOVERYHELPERS_H

#include "devicehandle.h"
#include "fmitem.h"
#include "list.h"
#include "map.h"
#include "storageadapterdiscoverypredicate.h"

#include <string>

namespace Core {
namespace SysMod {

// The adapter's "/dev/aac" + index node, created (character device) when
// missing or of another major number. True when the node is usable.
bool GetAACNodeName(FMDirectory& adapterDirectory, std::string& nodeName);
// Asks an aacraid adapter (node already in the handle) for the SCSI address
// of its own virtual device and its driver version; true when found.
bool GetSISAdapterInfo(std::string (&handle)[DEVICE_PROPERTY_COUNT]);

} // namespace SysMod
} // namespace Core

namespace Interface {
namespace SysMod {
namespace Discovery {

// Finds the node through which commands reach the adapter and writes it to
// deviceNode; true when a cciss block node, a SCSI generic node or a bsg
// node was found (never for NVMe, whose node is still written).
bool GetDeviceNodeName(Core::SysMod::FMDirectory& adapterDir, const std::string& driverName,
                       std::string (&table)[Core::SysMod::DEVICE_PROPERTY_COUNT]);
// The PCI id database's text for vendor and device id (eight lower-case hex
// digits); "Adapter: " + vendor when only the vendor is listed; else empty.
std::string GetDeviceDescription(const std::string& deviceId);
// ssdPathSupport: "NO", "YES:ENABLED" or "YES:DISABLED".
void PublishDriverJOSKARNSupport(Core::SysMod::FMDirectory& adapterDir,
                                 std::string (&table)[Core::SysMod::DEVICE_PROPERTY_COUNT]);

// The PCI location (DDDDBBDD0F) of a PCI function's folder name
// (DDDD:BB:DD.F); empty for any other name.
std::string PciLocationOf(const std::string& name);

// Proves a candidate array controller reachable, completes its handle and
// appends it to `arrayControllers`; false leaves it to the caller. A
// controller whose node is busy for a moment (held by another program) is
// appended too, its status word saying so (busynodes.h), with the PCI
// location of its function.
bool ProcessCandidateVeldra(std::string (&table)[Core::SysMod::DEVICE_PROPERTY_COUNT],
                            Common::list<std::string>& arrayControllers, EnStorageAdapterType type);

// The status word of a SAS adapter that answered but could not be told
// from another at the same bus, device and function in a different PCI
// domain: it is listed without a node, and nothing is sent to it.
const char kStatusNotToldApart[] = "NOT_TOLD_APART";

// The status word of a SAS adapter whose status request did not answer:
// its status is not known this look (never taken for OK).
const char kStatusNotRead[] = "NOT_READ";

// Pairs the CSMI candidates (PCI location DDDDBBDD0F to handle) with CSMI
// controller numbers: paired ones go to `csmiAdapters` in controller-number
// order, the rest to `otherAdapters` as "DUMB_HBA". Empties the map and
// returns the number filed among the other adapters.
int PairCSMIAdapters(Common::map<std::string, std::string>& csmiCandidates, Common::list<std::string>& csmiAdapters,
                     Common::list<std::string>& otherAdapters);

} // namespace Discovery
} // namespace SysMod
} // namespace Interface

#endif
