/*
 * Writes an image of up to 256 bytes to a controller's NVRAM and proves the result by reading it
 * back. The visit method settles the I2C ID and the image first, then runs a write command and a
 * read command with the same ID and compares the bytes. Success therefore means that the written
 * bytes were seen again, not merely that the write was accepted. Checks shared with other NVRAM
 * operations come from the base classes, which are built here with true.
 */
#include "writeflashnvram.h"

#include <cstring>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "debuglogger.h"
#include "devicecommandreturn.h"
#include "flashmodnames.h"
#include "flashargumenthelpers.h"
#include "nvrami2cids.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::NVRAM;
namespace Return = Interface::VORNMod::OperationReturn;
namespace AC = Interface::StorageMod::ArrayController;
using Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY;
// An upper bound, not a required length: a shorter image is accepted, and only its own length is
// written and compared.
const std::uint32_t kNvramSize = 256;

// The write half of the pair. The ID sits in the top byte with 0x00010000 added, so ID 8 gives
// 0x08010000, and the image is copied into the command's own buffer.
class NvramWrite : public SetControllerCommand<NVRAMPassThroughTrait> {
public:
    NvramWrite(unsigned char id, const unsigned char* image, std::uint32_t size)
    {
        m_parameter = (static_cast<unsigned int>(id) << 24) | 0x00010000u;
        m_buffer = Common::copy_ptr<_NVRAM_PASS_THROUGH_PAYLOAD>::allocate(size);
        std::memcpy(m_buffer.bytes(), image, size);
    }
    ~NvramWrite() override {}
};

} // namespace

WriteFlashNVRAM::WriteFlashNVRAM() : NVRAMOperation(true) {}

WriteFlashNVRAM::~WriteFlashNVRAM() {}

std::string WriteFlashNVRAM::nameImpl() const
{
    return Names::OPERATION_WRITE_FLASH_NVRAM;
}


// Every early return before the write leaves the NVRAM as it was. A failure after it does not: the
// new bytes may already be in place when the read-back fails or differs, and nothing here restores
// the old ones.
Core::OperationReturn WriteFlashNVRAM::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result;
    const std::string family = controller.getValueFor(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    unsigned char id = 0;
    // Fills in id when the arguments are accepted and result when they are not, so id must not be
    // used before this call has succeeded.
    if (!NvramI2CIds::ArgumentsAccepted(
            *this, {Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE, Names::ATTR_NAME_BMIC_I2C_ID},
            controller, true, id, result))
        return result;
    // This lookup is not given result, so the refusal of a missing or oversized image is built by
    // hand below.
    const FlashArguments::LentBytes lent = FlashArguments::FindLentBytes(
        getArgValue(Names::ATTR_NAME_BUFFER_ADDRESS), getArgValue(Names::ATTR_NAME_BUFFER_SIZE), UINT32_MAX, false);
    const unsigned char* image = lent.bytes;
    const std::uint32_t size = static_cast<std::uint32_t>(lent.size);
    // The NVRAM holds 256 bytes.
    if (image == nullptr || size > kNvramSize)
        return Core::OperationReturn(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    // ID 8 is accepted for three firmware families only. Other IDs pass here whatever the family,
    // having been judged by the argument check above.
    if (id == 8 && !NvramI2CIds::FamilyIs(family, {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OEM1}))
        return Core::OperationReturn(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID);

    Common::DebugLogger::Log(2, "Flashing NVRAM with I2C ID of %u", static_cast<unsigned int>(id));
    ConcreteBMICDevice& bmic = controller;
    NvramWrite write(id, image, size);
    if (!DeviceCommandReturn::executeCommand(write, bmic, result)) {
        Common::DebugLogger::Log(2, "Failed to flash NVRAM");
        return result;
    }
    SenseControllerCommand<NVRAMPassThroughTrait> readBack;
    // The same ID as in the write but without 0x00010000, so for ID 8 the parameter is 0x08000000.
    // The length is limited to what was written, as bytes beyond the image are not compared.
    readBack.m_parameter = static_cast<unsigned int>(id) << 24;
    readBack.m_cdbTransferLength = size;
    if (!DeviceCommandReturn::executeCommand(readBack, bmic, result)) {
        Common::DebugLogger::Log(2, "Failed to verify (read back) NVRAM flash");
        return result;
    }
    // The bytes written are compared with what came back; a difference
    // means the NVRAM does not hold the image.
    const bool same = readBack.m_buffer.byteSize() >= size && std::memcmp(readBack.m_buffer.bytes(), image, size) == 0;
    // The length was tested before the comparison, so a reply shorter than the image counts as a
    // mismatch and is never read past its end.
    if (same) {
        Common::DebugLogger::Log(2, "NVRAM Flash verified");
    } else {
        Common::DebugLogger::Log(2, "NVRAM Flash verification failed (data mismatch)");
        // Both commands succeeded at this point, so result has to be replaced or the mismatch
        // would be reported as a success.
        result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_FAILURE);
        Core::AttributePublisher::Publish(
            result, Return::ATTR_NAME_OPERATION_FAILURE_REASON,
            std::string(Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_NVRAM_NOT_APPLIED));
    }
    return result;
}

// Passes the same true as the operation's constructor does to its own base.
WriteFlashNVRAMFilter::WriteFlashNVRAMFilter() : NVRAMFilter(true) {}

WriteFlashNVRAMFilter::~WriteFlashNVRAMFilter() {}

} // namespace Operations
