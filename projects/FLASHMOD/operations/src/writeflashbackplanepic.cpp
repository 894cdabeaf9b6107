/*
 * Flashes a caller's image to the backplane of a storage enclosure, with the array controller
 * above that enclosure carrying the commands. The visit method checks the arguments, the box
 * number, the controller and the image in that order, then picks one of two routes. The short
 * route is a single command holding the whole image. The long route hands the controller numbered
 * pieces and ends with a flash command that has no data of its own. The filter decides beforehand
 * whether the operation is offered, from the controller's state and the enclosure's PIC attribute.
 */
#include "writeflashbackplanepic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "arraycontroller.h"
#include "attributevalue.h"
#include "controllercommand.h"
#include "controllerfeaturenames.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "commonstring.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "filtercontrollerstatus.h"
#include "flashargumenthelpers.h"
#include "flashmodnames.h"
#include "samedrive.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::StorageEnclosure;
namespace Return = Interface::VORNMod::OperationReturn;
namespace Caps = Interface::VORNMod::Capability;

using Interface::StorageMod::StorageEnclosure::ATTR_NAME_BOX_INDEX;
using Interface::StorageMod::StorageEnclosure::ATTR_NAME_BACKPLANE_UBM_VERSION;
using Interface::StorageMod::StorageEnclosure::ATTR_NAME_BACKPLANE_PIC_PRESENT;
using Interface::StorageMod::StorageEnclosure::ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE;
using Interface::StorageMod::ArrayController::ATTR_NAME_UBM_FW_CHUNKING_SUPPORTED;
using Interface::FlashMod::OperationReturn::ATTR_VALUE_STATUS_FAILED;

// Piece `number` of `count`: high bytes in bits 24-31 and 16-23, low bytes
// in bits 8-15 and 0-7.
unsigned int ChunkWord(unsigned int number, unsigned int count)
{
    // Piece 3 of 300 shows the interleaving: 300 is 0x012C and 3 is 0x0003, so the word is
    // 0x01002C03. Only the low 16 bits of either value survive the masks.
    return (((count >> 8) & 0xFF) << 24) | (((number >> 8) & 0xFF) << 16) | ((count & 0xFF) << 8) | (number & 0xFF);
}

// The box number: a whole decimal number of the command's 8-bit field;
// false otherwise (never cut to another box's number).
bool BoxIndex(const std::string& text, unsigned char& box)
{
    return Conversion::parseDecimalField(text, box);
}

// The single-command form of the flash. It copies the image into a buffer of its own, so the
// command does not point into the caller's memory when it is executed.
class FlashBackplaneImage : public SetControllerCommand<FlashKovrithBackplaneTrait> {
public:
    FlashBackplaneImage(unsigned int parameter, const unsigned char* image, std::uint32_t size)
    {
        m_parameter = parameter;
        m_buffer = Common::copy_ptr<_READ_WRITE_BUFFER>::allocate(size);
        // The buffer was allocated with the same size that is copied here; the two must stay equal
        // or the copy runs past the end. The image must not be null, which the caller checks
        // before building the command.
        std::memcpy(m_buffer.bytes(), image, size);
    }
    ~FlashBackplaneImage() override {}
};

} // namespace

WriteFlashBackplanePIC::WriteFlashBackplanePIC() : Core::DeviceOperation(7u) {}

WriteFlashBackplanePIC::~WriteFlashBackplanePIC() {}

std::string WriteFlashBackplanePIC::nameImpl() const
{
    return Names::OPERATION_WRITE_FLASH_BACKPLANE_PIC;
}

Core::DeviceOperation::EnType WriteFlashBackplanePIC::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> WriteFlashBackplanePIC::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashBackplanePICFilter());
}

// Each check returns before any command goes out, so a refused argument leaves the hardware
// untouched. The helpers write the reason for a refusal into result, which is why it is returned
// as it stands after they fail.
Core::OperationReturn WriteFlashBackplanePIC::visit(Schema::StorageEnclosure& enclosure)
{
    Core::OperationReturn result;
    if (!FlashArguments::HaveImageArguments(*this, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE,
                                            result))
        return result;
    unsigned char box = 0;
    if (!BoxIndex(enclosure.getValueFor(ATTR_NAME_BOX_INDEX), box)) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BOX_INDEX, result);
        return result;
    }
    // The shared pointer stays in scope to the end of the method, which keeps the controller alive
    // while the raw pointer from the cast is in use. A device of another class makes the cast give
    // null and is answered like a missing controller.
    Common::shared_ptr<Core::Device> found = arrayControllerFinder(enclosure.getDevicePtr());
    Schema::ArrayController* controller = found ? dynamic_cast<Schema::ArrayController*>(found.get()) : nullptr;
    if (controller == nullptr)
        return Core::OperationReturn(Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    std::uint32_t size = 0;
    const unsigned char* image = FlashArguments::LentImage(*this, Names::ATTR_NAME_BUFFER_ADDRESS,
                                                           Names::ATTR_NAME_BUFFER_SIZE, UINT32_MAX, size, result);
    if (image == nullptr)
        return result;
    // An enclosure without the version attribute counts as not newer, and its value is then never
    // converted. Version 4 takes the single command; version 5 is the first that may take the
    // chunked route.
    const bool ubmNewer = enclosure.hasAttribute(ATTR_NAME_BACKPLANE_UBM_VERSION) &&
                          Common::toDWord(enclosure.getValueFor(ATTR_NAME_BACKPLANE_UBM_VERSION)) > 4;
    // All three conditions are needed: the controller takes pieces, the backplane is new enough,
    // and the image does not fit one piece. An image of exactly kChunkSize bytes still goes out as
    // a single command.
    if (found->hasAttributeAndIsTrue(ATTR_NAME_UBM_FW_CHUNKING_SUPPORTED) && ubmNewer && size > kChunkSize)
        return flashUBM5Chunks(*controller, box, image, size, &enclosure);
    // This limit concerns the single command alone, since the chunked route has already returned.
    // A large image for a controller without chunking support therefore ends here as an invalid
    // buffer size.
    if (size > kLargestSingleImage) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE,
                                             result);
        return result;
    }
    // The box goes in the top byte: box 3 gives 0x03020000. The cast to unsigned comes before the
    // shift so that a box of 128 or more does not shift into a sign bit.
    FlashBackplaneImage flash((static_cast<unsigned int>(box) << 24) | 0x00020000u, image, size);
    ConcreteBMICDevice& bmic = *controller;
    DeviceCommandReturn::executeCommand(flash, bmic, result);
    return result;
}

// Sends the image in pieces and then triggers the flash. The first failing step ends the sequence,
// so the flash command goes out only after each piece was accepted and the enclosure was checked
// again.
Core::OperationReturn WriteFlashBackplanePIC::flashUBM5Chunks(Schema::ArrayController& controller,
                                                              unsigned short boxIndex, const unsigned char* image,
                                                              std::uint32_t size, Core::Device* enclosure)
{
    Core::OperationReturn result;
    Common::shared_ptr<Core::Device> self = controller.getDevicePtr();
    // Both states are tested before the first piece is sent, and either one refuses the operation
    // with a published reason.
    if (Schema::ArrayController::IsOFADelayedOrPending(self) || Schema::ArrayController::IsOFARunning(self)) {
        result = Core::OperationReturn(ATTR_VALUE_STATUS_FAILED);
        Core::AttributePublisher::Publish(result, Return::ATTR_NAME_OPERATION_FAILURE_REASON,
                                          Interface::FlashMod::ArrayController::ATTR_VALUE_OPERATION_FAILURE_REASON_OFA_RUNNING);
        return result;
    }
    if (size == 0)
        return result;
    const std::uint32_t count = (size + kChunkSize - 1) / kChunkSize;
    if (count > kMaxChunks) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE,
                                             result);
        return result;
    }
    ConcreteBMICDevice& bmic = controller;
    // Invoked once before the first piece, so the release precedes the new transfer. Nothing it
    // returns is looked at, so its outcome does not stop the pieces that follow.
    FreeCollectBufferComponent release;
    release(bmic);
    std::uint32_t offset = 0;
    // Pieces are numbered from 1, not 0, and the loop stops as soon as result turns false. Two and
    // a half chunks of image become two full pieces and one half piece, numbered 1 to 3 of 3.
    for (std::uint32_t number = 1; static_cast<bool>(result) && number <= count && offset < size; ++number) {
        const std::uint32_t length = std::min(size - offset, kChunkSize);
        CollectBufferComponent chunk(ChunkWord(number, count), image + offset, length);
        DeviceCommandReturn::executeCommand(chunk, bmic, result);
        offset += length;
    }
    // The transfer takes several commands, so the enclosure is checked once more before the step
    // that makes use of the pieces. The answer replaces result, and a failure there holds the
    // flash command back. A null enclosure skips the check.
    if (static_cast<bool>(result) && enclosure != nullptr)
        result = SameDrive(*enclosure, "the flash command was not sent");
    if (static_cast<bool>(result)) {
        // No image travels with this command, as the pieces went ahead of it. The parameter has
        // the same layout as in the single command, with the box masked to eight bits because it
        // arrives here as a short.
        NoTransferControllerCommand<FlashKovrithBackplaneTraitNoTransfer> flash(
            (static_cast<unsigned int>(boxIndex & 0xFF) << 24) | 0x00020000u, 0);
        DeviceCommandReturn::executeCommand(flash, bmic, result);
    }
    return result;
}

// The device is not consulted: the tree describes the same two buffer arguments whichever
// enclosure is asked about.
Common::shared_ptr<Core::Capability> WriteFlashBackplanePIC::getCapabilityPtr(Common::shared_ptr<Core::Device>)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    FlashArguments::AddBufferArguments(*root, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE,
                                       Core::AttributeValue(std::string()));
    return root;
}

WriteFlashBackplanePICFilter::~WriteFlashBackplanePICFilter() {}

Core::FilterReturn WriteFlashBackplanePICFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    // The controller's condition is judged first, so its refusal hides the one about the PIC when
    // both apply.
    Core::FilterReturn verdict =
        ControllerStatusThenOFA(device, arrayControllerFinder(device), 1, "No array controller above the enclosure");
    if (!verdict.allowed)
        return verdict;
    // The attribute must be present with the expected value; an enclosure that does not report it
    // is refused as not applicable.
    if (!device || !device->hasAttributeAndIs(ATTR_NAME_BACKPLANE_PIC_PRESENT, ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE)) {
        verdict = Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE;
        verdict.Comment("The operation is only supported for when the backplane has PIC present.");
    }
    return verdict;
}

} // namespace Operations
