/*
 * Dumps 256 bytes of a controller's NVRAM, read with a BMIC pass-through command, into a file the
 * caller names. The visit goes in a fixed order: the arguments are accepted and the I2C id taken
 * from them, the command is sent, the reply is copied into a local block, and that block is
 * written out. A failure at one step ends the visit with its reason in the result, so the file is
 * not touched unless the controller has answered.
 */
#include "readnvram.h"

#include <cerrno>
#include <cstring>

#include "arraycontroller.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "devicecommandreturn.h"
#include "flashmodnames.h"
#include "nvrami2cids.h"
#include "privatefileoutputstream.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::NVRAM;
namespace Return = Interface::VORNMod::OperationReturn;
const std::uint32_t kNvramSize = 256;

// Writes the dump as a new private file in place of the name (see
// Core::PrivateFileOutputStream); false with errno set on any failure.
bool WriteDump(const std::string& name, const unsigned char* bytes, std::size_t length)
{
    Core::PrivateFileOutputStream file(name);
    file.Accept(reinterpret_cast<const char*>(bytes), static_cast<unsigned long>(length));
    if (file.commit())
        return true;
    // A failure that carries no error number is told as EIO, so the caller does not publish 0 as
    // the reason.
    errno = file.error() != 0 ? file.error() : EIO;
    return false;
}

} // namespace

ReadNVRAM::ReadNVRAM() : NVRAMOperation(false) {}

ReadNVRAM::~ReadNVRAM() {}

std::string ReadNVRAM::nameImpl() const
{
    return Names::OPERATION_READ_NVRAM;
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
    // The I2C id travels in the top byte of the parameter: id 50h gives 50000000h. It is widened
    // to unsigned before the shift, since an id of 80h or more would otherwise reach the sign bit
    // of an int.
    read.m_parameter = static_cast<unsigned int>(id) << 24;
    read.m_cdbTransferLength = kNvramSize;
    ConcreteBMICDevice& bmic = controller;
    if (!DeviceCommandReturn::executeCommand(read, bmic, result))
        return result;
    unsigned char dump[kNvramSize];
    // Zeroed first, because a reply shorter than the block leaves the tail unwritten; the file is
    // 256 bytes long either way.
    std::memset(dump, 0, sizeof dump);
    std::memcpy(dump, read.m_buffer.bytes(), std::min<std::size_t>(sizeof dump, read.m_buffer.byteSize()));
    if (!WriteDump(name, dump, sizeof dump)) {
        // Taken before the result is built: the calls that follow may set errno themselves.
        const int error = errno;
        result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_FAILURE);
        Core::AttributePublisher::Publish(result, Return::ATTR_NAME_OPERATION_FAILURE_REASON_ERRNO, std::to_string(error));
    }
    return result;
}

ReadNVRAMFilter::ReadNVRAMFilter() : NVRAMFilter(false) {}

ReadNVRAMFilter::~ReadNVRAMFilter() {}

} // namespace Operations
