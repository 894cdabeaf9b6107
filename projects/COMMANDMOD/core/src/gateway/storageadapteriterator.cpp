/*
 * Decides which storage adapters are reported and under which adapter type. Constructing an
 * iterator hands its four lists and a predicate to ProcessStorageAdapterIterator. The predicate
 * asks the allow list first, then the deny list, and accepts what neither settles as
 * ADAPTER_OTHER. CISS, SIS and PQI drivers also depend on the shared controller rules, so these
 * must be installed before an iterator is constructed; otherwise such candidates fall through to
 * the deny-list step.
 */
#include "storageadapteriterator.h"

#include "commandgateway.h"
#include "conversion.h"
#include "devicehandle.h"

#include <cstdio>

using Interface::SysMod::Discovery::EnStorageAdapterType;

namespace {

// Constant-initialised, so an installation from another module's static
// initialiser is never undone.
StorageAdapterIterator::ControllerRules s_controllerRules = {nullptr, nullptr, nullptr, nullptr};

} // namespace

// Replaces the whole set at once. AdmittedByAllowList treats a set with even one null entry as not
// installed, so partial sets have no effect.
void StorageAdapterIterator::InstallControllerRules(const ControllerRules& rules)
{
    s_controllerRules = rules;
}

StorageAdapterIterator::StorageAdapterIterator()
{
    IteratorDiscoveryPredicate predicate;
    ProcessStorageAdapterIterator(arrayControllerList, csmiAdapterList, nvmeDeviceList, otherAdapterList, predicate);
}

StorageAdapterIterator::~StorageAdapterIterator() = default;

StorageAdapterIterator::IteratorDiscoveryPredicate::~IteratorDiscoveryPredicate() = default;

namespace {

std::string Decimal(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    return text;
}

// The allow list's verdict on a controller candidate; false sends the
// candidate to the deny-list step.
bool AdmittedByAllowList(const std::string (&properties)[28], EnStorageAdapterType& type)
{
    using namespace Interface::SysMod::Discovery;
    const std::string subsystemId = properties[Core::SysMod::SPID_SUBSYSTEM_ID];
    const std::string deviceId = properties[Core::SysMod::SPID_DEVICE_ID];
    const std::string driverId = properties[Core::SysMod::SPID_DRIVER_ID];
    unsigned int ssid = 0;
    unsigned int did = 0;
    // An ID that does not parse leaves the decision to the deny list, even when the driver itself
    // is on the allow list.
    if (Conversion::xtoi(subsystemId, ssid) != 0 || Conversion::xtoi(deviceId, did) != 0)
        return false;
    const std::string ssidText = Decimal(ssid);
    const std::string didText = Decimal(did);
    StorageAdapterDriverMap::iterator row = StorageAdapterDriverWhiteList.find(driverId);
    if (row == StorageAdapterDriverWhiteList.end())
        return false;
    type = row->second;
    // Other driver types are admitted on the driver ID alone; these three need the rules below.
    if (type != ADAPTER_CISS && type != ADAPTER_SIS && type != ADAPTER_PQI)
        return true;
    const StorageAdapterIterator::ControllerRules& rules = s_controllerRules;
    if (rules.name == nullptr || rules.enabled == nullptr || rules.driverMismatch == nullptr ||
        rules.nodeDisallowedBSG == nullptr)
        return false;
    const std::string name = rules.name(ssidText, didText);
    if (name.empty())
        return false;
    const bool allowed = rules.enabled(name);
    // The type is refined even when the controller is not enabled. That does no harm, because the
    // caller overwrites it or rejects the candidate. A driver mismatch takes precedence over the
    // BSG check.
    if (rules.driverMismatch(name, type))
        type = ADAPTER_PQI_ON_SIS;
    else if (rules.nodeDisallowedBSG(name, properties[Core::SysMod::SPID_DEVICE_NODE]))
        type = ADAPTER_CISS_BSG;
    return allowed;
}

} // namespace

bool StorageAdapterIterator::IteratorDiscoveryPredicate::CanDiscoverStorageAdapter(const std::string (&properties)[28],
                                                                                    EnStorageAdapterType& type)
{
    using namespace Interface::SysMod::Discovery;
    if (AdmittedByAllowList(properties, type))
        return true;
    if (StorageAdapterDriverBlackList.find(properties[Core::SysMod::SPID_DRIVER_ID]) != StorageAdapterDriverBlackList.end())
        return false;
    // Replaces a type the allow-list step may have left behind, such as ADAPTER_CISS for a
    // controller that is not enabled.
    type = ADAPTER_OTHER;
    return true;
}
