#include "readnvram.h"

#include <fcntl.h>
#include <unistd.h>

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
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::NVRAM;
namespace Return = Interface::VORNMod::OperationReturn;
VORN_NAME(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
VORN_NAME(ATTR_NAME_FIRMWARE_VERSION);
VORN_NAME(ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE);
const std::uint32_t kNvramSize = 256;

// Writes the dump to a new or truncated regular file, never through a
// symbolic link; false with errno set on any failure, a short write
// included.
bool WriteDump(const std::string& name, const unsigned char* bytes, std::size_t length)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            errno = error;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return false;
    return true;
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
