/*
 * Finds out whether an enclosure processor has come back, by walking the storage system's
 * processors and comparing each with the identity recorded at construction. The object must
 * therefore be made before the reset, while the processor still answers. Below a host bus adapter,
 * or without a storage system, it stays disabled and Ping answers false.
 */
#include "sespinger.h"

#include <cstdlib>

#include "arraycontrollernames.h"
#include "debuglogger.h"
#include "platform.h"
#include "attributevalue.h"
#include "devicefinder.h"
#include "deviceiterators.h"
#include "hostbusadapternames.h"
#include "replyreader.h"
#include "sep.h"
#include "storagefinders.h"
#include "transportmixins.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

const unsigned char KIND_SEP = 6;

} // namespace

SESPinger::SESPinger(Common::shared_ptr<Core::Device> device) : m_device(device), m_enabled(false)
{
    Common::shared_ptr<Core::Device> parent = device ? device->pParent() : device;
    m_storageSystem = parent ? storageSystemFinder(parent) : parent;
    Schema::SEP* sep = device ? dynamic_cast<Schema::SEP*>(device.get()) : nullptr;
    m_enabled = m_storageSystem && sep != nullptr &&
                !m_storageSystem->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                    Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
    if (!m_enabled)
        return;
    unsigned char reply[SepIdentity::REPLY_SIZE];
    m_identity.IdentifyAndRecord(m_storageSystem, sep->bmicIndex(), reply);
    m_product = SepIdentity::Product(reply);
    // The leading number is used and the rest ignored, so "1.20 " gives 1.2 and text without a
    // number gives 0.
    m_revision = static_cast<float>(std::strtod(
        Common::ReplyReader(reply, SepIdentity::REPLY_SIZE).raw(SepIdentity::FIRMWARE_OFFSET, 8).c_str(), nullptr));
}

SESPinger::~SESPinger() {}

namespace {
const unsigned int kPingPauseMs = 15000;
const int kPingBudgetSeconds = 375;
} // namespace

// The 375 second budget falls by 15 a round, which allows 25 pings. With the extra pause up front,
// the first ping comes after 30 seconds and the last after 390, not counting the time the pings
// take.
bool SESPinger::WaitForReturn(const char* what)
{
    Common::DebugLogger::Log(2, "Waiting for %s (max %d seconds)", what, kPingBudgetSeconds);
    Core::SysMod::GetPlatform().SleepMilliseconds(kPingPauseMs);
    bool found = false;
    for (int budget = kPingBudgetSeconds; budget > 0 && !found; budget -= static_cast<int>(kPingPauseMs / 1000)) {
        Core::SysMod::GetPlatform().SleepMilliseconds(kPingPauseMs);
        found = Ping();
    }
    return found;
}

bool SESPinger::Ping()
{
    if (!m_enabled)
        return false;
    ConcreteSCSIDevice* scsi = dynamic_cast<ConcreteSCSIDevice*>(m_storageSystem.get());
    if (scsi == nullptr)
        return false;
    PhysicalDeviceIterator topology(*scsi);
    for (PhysicalDeviceIterator::iterator it = topology.begin(KIND_SEP); it != topology.end(KIND_SEP); ++it) {
        Schema::SEP candidate(*it, false, "");
        unsigned char reply[SepIdentity::REPLY_SIZE];
        const bool identified = static_cast<bool>(SepIdentity::Identify(m_storageSystem, candidate.bmicIndex(), reply));
        // A failed identify leaves zeros, which say nothing of the address.
        if (identified && m_identity.ReturnedAs(reply, m_product, m_revision))
            return true;
        // After a failed identify the reply is all zeros, so this cannot match and the walk ends
        // just below; the next Ping starts again from the first processor.
        if (m_identity.LocationMatches(reply))
            return true;
        if (!identified)
            return false;
    }
    return false;
}

} // namespace Operations
