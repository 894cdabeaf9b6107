/*
 * Offers a controller's NVRAM read or write as an operation and decides when it is available. One
 * flag, m_forWrite, set at construction, picks the filter and is handed on to the capability tree.
 * The filter stops at the first refusal: controller status, then firmware family, then firmware
 * version.
 */
#include "nvramoperation.h"

#include <cstdlib>

#include "arraycontrollernames.h"
#include "controllerinfonames.h"
#include "filtercontrollerstatus.h"
#include "flashmodnames.h"
#include "nvrami2cids.h"
#include "readnvram.h"
#include "vornmodnames.h"
#include "writeflashnvram.h"

namespace Operations {

namespace {

using Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY;
using Interface::StorageMod::ArrayController::ATTR_NAME_FIRMWARE_VERSION;
using Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE;

} // namespace

NVRAMOperation::NVRAMOperation(bool forWrite) : Core::DeviceOperation(7u), m_forWrite(forWrite) {}

NVRAMOperation::~NVRAMOperation() {}

Core::DeviceOperation::EnType NVRAMOperation::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> NVRAMOperation::pFilterImpl() const
{
    if (m_forWrite)
        return Common::shared_ptr<Core::Filter>(new WriteFlashNVRAMFilter());
    return Common::shared_ptr<Core::Filter>(new ReadNVRAMFilter());
}

Common::shared_ptr<Core::Capability> NVRAMOperation::getCapabilityPtr(Common::shared_ptr<Core::Device> device)
{
    return NvramI2CIds::Tree(device, m_forWrite);
}

NVRAMFilter::NVRAMFilter(bool forWrite) : m_forWrite(forWrite) {}

NVRAMFilter::~NVRAMFilter() {}

Core::FilterReturn NVRAMFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::FilterReturn verdict = ControllerStatusThenOFA(device, m_forWrite ? 1 : 0);
    if (!verdict.allowed)
        return verdict;
    if (!NvramI2CIds::FamilyReachesNvram(device->getValueFor(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY))) {
        verdict = Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED;
        return verdict;
    }
    // Only reads have a minimum firmware version, and a controller that publishes none skips the
    // test. "0.01" is refused, while "0.02" converts to the same float as the limit and passes.
    // Text that does not start with a number converts to 0 and is refused.
    if (!m_forWrite && device->hasAttribute(ATTR_NAME_FIRMWARE_VERSION) &&
        static_cast<float>(std::strtod(device->getValueFor(ATTR_NAME_FIRMWARE_VERSION).c_str(), nullptr)) < 0.02f) {
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE;
        return verdict;
    }
    // Uses the same tree and flag as getCapabilityPtr(), so verdict and offered arguments share
    // one source.
    NvramI2CIds::ApplyTreeReason(device, m_forWrite, verdict);
    return verdict;
}

} // namespace Operations
