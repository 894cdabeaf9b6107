/*
 * Keeps the adapter's devices in a map keyed by bus, target and LUN; lookup lends a pointer, null
 * when the address is empty.
 */
#include "simaacraidadapter.h"

namespace Sim {

void AacraidAdapter::AddTarget(std::uint8_t bus, std::uint8_t target, std::uint8_t lun,
                               std::shared_ptr<ScsiTarget> device)
{
    m_targets[Address(bus, target, lun)] = std::move(device);
}

ScsiTarget* AacraidAdapter::FindTarget(std::uint8_t bus, std::uint8_t target, std::uint8_t lun)
{
    auto it = m_targets.find(Address(bus, target, lun));
    return it == m_targets.end() ? nullptr : it->second.get();
}

} // namespace Sim
