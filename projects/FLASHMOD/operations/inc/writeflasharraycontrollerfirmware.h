// Array controller firmware: the image (a file, or a buffer the client lent)
// goes to the controller's collect buffer in 16 KiB pieces and the
// controller is told to flash it; on controllers with online firmware
// activation the same operation validates, initiates, aborts or soft-resets
// that activation (ATTR_NAME_CMD).
#ifndef VORN_FLASH_WRITEFLASHARRAYCONTROLLERFIRMWARE_H
#define VORN_FLASH_WRITEFLASHARRAYCONTROLLERFIRMWARE_H

#include "arraycontroller.h"
#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "filter.h"
#include "operationreturn.h"
#include "replyreader.h"
#include "visitorarraycontroller.h"

#include <cstdint>
#include <string>

namespace Operations {

class WriteFlashArrayControllerFirmware : public Schema::VisitorArrayController,
                                          public Core::DeviceOperation,
                                          public Core::CapabilityPublisher {
public:
    // Largest image the 16-bit piece count can describe.
    static constexpr std::uint64_t kPieceSize = 16384;
    static constexpr std::uint64_t kMaxPieces = 65535;
    // Largest image file read whole into memory.
    static constexpr std::uint64_t kMaxImageSize = kPieceSize * kMaxPieces;
    // Longest online-activation delay, in minutes (a 16-bit field).
    static constexpr std::uint64_t kMaxOfaDelayMinutes = 65535;

    WriteFlashArrayControllerFirmware();
    ~WriteFlashArrayControllerFirmware() override;

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    // The argument tree, from the controller's current attributes: the lent
    // buffer and the file, TOFU where the controller takes it, and the
    // command with the activation delay (0 to 65535 minutes) under the
    // initiate command.
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;

    // Reads a whole regular file of 1 to kMaxImageSize bytes. On success
    // `data` holds a new array (released with delete[]) and `size` its
    // length; on failure both are unchanged and `result` is the failure
    // (FILE_READ_ERROR with errno, a short read included).
    static void ReadFileData(const std::string& fileName, std::uint32_t& size, unsigned char*& data,
                             Core::OperationReturn& result);

protected:
    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

private:
    void DoSimpleFlash(Schema::ArrayController& controller, Core::OperationReturn& result);
    Core::OperationReturn visitOld(Schema::ArrayController& controller);
    // Pause, free, pieces, security check, flash command; then (when
    // `freeAfter`) free again, and resume.
    void SendImage(Schema::ArrayController& controller, const unsigned char* image, std::uint32_t size,
                   bool freeAfter, bool memoryPath, Core::OperationReturn& result);
    void CheckHardwareSecurityStatus(Schema::ArrayController& controller, Core::OperationReturn& result);

    bool CheckFWAndDriver(Schema::ArrayController& controller, Core::OperationReturn& result);
    static void PublishValidateBuffer(Core::OperationReturn& result, const Common::ReplyReader& reply);
    void DoOFAValidate(Schema::ArrayController& controller, Core::OperationReturn& result);
    void DoOFAInitiate(Schema::ArrayController& controller, Core::OperationReturn& result);
    void DoOFAAbort(Schema::ArrayController& controller, Core::OperationReturn& result);
    void DoOFASoftReset(Schema::ArrayController& controller, Core::OperationReturn& result);
};

// Available on an array controller whose firmware is not locked by
// encryption.
class WriteFlashArrayControllerFirmwareFilter : public Core::Filter {
public:
    ~WriteFlashArrayControllerFirmwareFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif
