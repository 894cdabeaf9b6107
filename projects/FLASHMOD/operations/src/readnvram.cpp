#include "readnvram.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "arraycontroller.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "devicecommandreturn.h"
#include "filtercontrollerstatus.h"
#include "flashmodnames.h"
#include "nvrami2cids.h"
#include "privatefileoutputstream.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::NVRAM;
namespace Return = Interface::VORNMod::OperationReturn;
VORN_NAME(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
VORN_NAME(ATTR_NAME_FIRMWARE_VERSION);
VORN_NAME(ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE);
const std::uint32_t kNvramSize = 256;

// Writes the dump as a new private file in place of the name (see
// Core::PrivateFileOutputStream); false with errno set on any failure.
bool WriteDump(const std::string& name, const unsigned char* bytes, std::size_t length)
{
    Core::PrivateFileOutputStream file(name);
    file.Accept(reinterpret_cast<const char*>(bytes), static_cast<unsigned long>(length));
    if (file.commit())
        return true;
    errno = file.error() != 0 ? file.error() : EIO;
    return false;
}

} // namespace

ReadNVRAM::ReadNVRAM() : Core::DeviceOperation(7u) {}

ReadNVRAM::~ReadNVRAM() {}

std::string ReadNVRAM::nameImpl() const
{
    return Names::OPERATION_READ_NVRAM;
}

Core::DeviceOperation::EnType ReadNVRAM::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> ReadNVRAM::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadNVRAMFilter());
}

Common::shared_ptr<Core::Capability> ReadNVRAM::getCapabilityPtr(Common::shared_ptr<Core::Device> device)
{
    return NvramI2CIds::Tree(device, false);
}

Core::OperationReturn ReadNVRAM::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result;
    unsigned char id = 0;
    if (!NvramI2CIds::ArgumentsAccepted(*this, {Names::ATTR_NAME_OUTPUT_FILE_NAME, Names::ATTR_NAME_BMIC_I2C_ID},
                                        controller, false, id, result))
        return result;
    const std::string name = getArgValue(Names::ATTR_NAME_OUTPUT_FILE_NAME);
    SenseControllerCommand<NVRAMPassThroughTrait> read;
    read.m_parameter = static_cast<unsigned int>(id) << 24;
    read.m_cdbTransferLength = kNvramSize;
    ConcreteBMICDevice& bmic = controller;
    if (!DeviceCommandReturn::executeCommand(read, bmic, result))
        return result;
    unsigned char dump[kNvramSize];
    std::memset(dump, 0, sizeof dump);
    std::memcpy(dump, read.m_buffer.bytes(), std::min<std::size_t>(sizeof dump, read.m_buffer.byteSize()));
    if (!WriteDump(name, dump, sizeof dump)) {
        const int error = errno;
        result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_FAILURE);
        Core::AttributePublisher::Publish(result, Return::ATTR_NAME_OPERATION_FAILURE_REASON_ERRNO, std::to_string(error));
    }
    return result;
}

ReadNVRAMFilter::~ReadNVRAMFilter() {}

Core::FilterReturn ReadNVRAMFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::FilterReturn verdict = ControllerStatusThenOFA(device, 0);
    if (!verdict.allowed)
        return verdict;
    if (!NvramI2CIds::FamilyReachesNvram(device->getValueFor(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY))) {
        verdict = Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED;
        return verdict;
    }
    if (device->hasAttribute(ATTR_NAME_FIRMWARE_VERSION) &&
        static_cast<float>(std::strtod(device->getValueFor(ATTR_NAME_FIRMWARE_VERSION).c_str(), nullptr)) < 0.02f) {
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE;
        return verdict;
    }
    NvramI2CIds::ApplyTreeReason(device, false, verdict);
    return verdict;
}

} // namespace Operations
