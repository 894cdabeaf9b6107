/*
 * Remembers the identity of one SEP when built and later tells whether a SEP with that identity
 * still answers. The constructor finds the storage system, identifies the SEP through it and
 * records the reply; Ping walks the SEPs found on that system, identifies them one after another
 * and compares. Both share m_storageSystem and m_identity, and m_enabled decides whether Ping
 * sends anything.
 */
#include "sespinger.h"

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "devicefinder.h"
#include "deviceiterators.h"
#include "hostbusadapternames.h"
#include "sep.h"
#include "storagefinders.h"
#include "transportmixins.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

using Interface::StorageMod::ArrayController::ATTR_NAME_MULTI_PATH_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE;

const unsigned char KIND_SEP = 6;

Common::shared_ptr<Core::Device> ControllerBelow(Common::shared_ptr<Core::Device> system)
{
    // A null system comes back unchanged, so the caller needs one null test for both "no system"
    // and "no controller".
    if (!system)
        return system;
    Core::DeviceFinder finder(system);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(std::string(Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))));
    return finder.find(Core::DeviceFinder::DIRECTION_DOWN);
}

} // namespace

SESPinger::SESPinger(Common::shared_ptr<Core::Device> device) : m_device(device), m_enabled(false)
{
    Common::shared_ptr<Core::Device> parent = device ? device->pParent() : device;
    m_storageSystem = parent ? storageSystemFinder(parent) : parent;
    Schema::SEP* sep = device ? dynamic_cast<Schema::SEP*>(device.get()) : nullptr;
    // Stays false without a parent system, for a device that is not a SEP, and below an HBA; Ping
    // then answers false without sending a command.
    m_enabled = m_storageSystem && sep != nullptr &&
                !m_storageSystem->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                    Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
    if (!m_enabled)
        return;
    unsigned char reply[SepIdentity::REPLY_SIZE];
    SepIdentity::Identify(m_storageSystem, sep->bmicIndex(), reply);
    Common::shared_ptr<Core::Device> controller = ControllerBelow(m_storageSystem);
    m_identity.Record(reply, controller && controller->hasAttributeAndIs(ATTR_NAME_MULTI_PATH_SUPPORTED,
                                                                         ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE));
}

SESPinger::~SESPinger() {}

bool SESPinger::Ping()
{
    if (!m_enabled)
        return false;
    // The walk needs the SCSI side of the system object; a system without it cannot be searched
    // and counts as no answer.
    ConcreteSCSIDevice* scsi = dynamic_cast<ConcreteSCSIDevice*>(m_storageSystem.get());
    if (scsi == nullptr)
        return false;
    PhysicalDeviceIterator topology(*scsi);
    for (PhysicalDeviceIterator::iterator it = topology.begin(KIND_SEP); it != topology.end(KIND_SEP); ++it) {
        // Built just to obtain the index that identify needs for this entry.
        Schema::SEP candidate(*it, false, "");
        unsigned char reply[SepIdentity::REPLY_SIZE];
        const bool identified = static_cast<bool>(SepIdentity::Identify(m_storageSystem, candidate.bmicIndex(), reply));
        // A failed identify leaves zeros, which say nothing of the address.
        if ((identified && SepIdentity::Address(reply) == m_identity.wwid) || m_identity.LocationMatches(reply))
            return true;
        if (!identified)
            return false;
    }
    return false;
}

} // namespace Operations
