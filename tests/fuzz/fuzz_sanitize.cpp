// The sanitize state of a drive read through its Sanitize object, as the
// drive read does: the capabilities (controller identify, or the drive's
// own pages, log and identify), then the erase status from the controller's
// erase-state reply, the drive's sense data or its ATA sanitize status.
// Whatever comes back, the four results are ones the drive read can
// publish, and a status carries the erase status that belongs to it.
#include <string>

#include "arraycontroller.h"
#include "fuzzdrive.h"
#include "globalcapabilitymask.h"
#include "sanitize.h"

namespace {

void set(Core::Device& device, const char* name, const std::string& value)
{
    if (!value.empty())
        device.Receive(Core::Attribute(name, Core::AttributeValue(value)));
}

template <std::size_t N>
std::string oneOf(Fuzz::Input& in, const char* const (&values)[N])
{
    return values[in.u8() % N];
}

const unsigned short UNTOUCHED = 0xBEEF;

void checkStatus(const std::string& status, const std::string& eraseStatus, const std::string& pattern,
                 unsigned short percent, bool fromController)
{
    if (status.empty()) {
        // Nothing known: no pattern, no percentage.
        FUZZ_CHECK(pattern.empty());
        FUZZ_CHECK(percent == UNTOUCHED);
        return;
    }
    FUZZ_CHECK(!eraseStatus.empty());
    // Bits 8-14 of a controller's word; a percentage the drive computes
    // never passes 100.
    FUZZ_CHECK(percent == UNTOUCHED || percent <= (fromController ? 127 : 100));
    if (status == "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS") {
        FUZZ_CHECK(eraseStatus == "ATTR_VALUE_ERASE_STATUS_ERASING");
    } else if (status == "ATTR_VALUE_STATUS_ERASE_FAILED") {
        FUZZ_CHECK(eraseStatus == "ATTR_VALUE_ERASE_STATUS_FAILED" ||
                   eraseStatus == "ATTR_VALUE_ERASE_STATUS_SANITIZE_FAILED");
    } else if (status == "ATTR_VALUE_STATUS_ERASE_COMPLETED" || status == "ATTR_VALUE_STATUS_OK") {
        FUZZ_CHECK(eraseStatus == "ATTR_VALUE_ERASE_STATUS_COMPLETED");
    } else if (status == "ATTR_VALUE_STATUS_QUEUED_FOR_ERASE") {
        FUZZ_CHECK(eraseStatus == "ATTR_VALUE_ERASE_STATUS_QUEUED_FOR_ERASE");
    } else {
        FUZZ_CHECK(status == "ATTR_VALUE_STATUS_ERASE_ABORTED");
        FUZZ_CHECK(eraseStatus == "ATTR_VALUE_ERASE_STATUS_ABORTED");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Interface::StorageMod::GlobalCapabilityMaskClass::m_SanitizeSupport = true;
    Interface::StorageMod::GlobalCapabilityMaskClass::m_DirectAccessSanitizeSupport = true;
    Fuzz::NoPauses quick;
    Fuzz::Input in(data, size);

    static const char* const sanitize[] = {"", "ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_TRUE",
                                           "ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_FALSE"};
    static const char* const families[] = {"", "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK",
                                           "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MIRVOSK"};
    static const char* const protocols[] = {"", "ATTR_VALUE_PROTOCOL_SAS", "ATTR_VALUE_PROTOCOL_SATA"};
    static const char* const interfaces[] = {"",
                                             "ATTR_VALUE_INTERFACE_SAS",
                                             "ATTR_VALUE_INTERFACE_SAS_SSD",
                                             "ATTR_VALUE_INTERFACE_SAS_4K",
                                             "ATTR_VALUE_INTERFACE_SAS_SSD_4K",
                                             "ATTR_VALUE_INTERFACE_SATA",
                                             "ATTR_VALUE_INTERFACE_SATA_SSD",
                                             "ATTR_VALUE_INTERFACE_SATA_4K",
                                             "ATTR_VALUE_INTERFACE_SATA_SSD_4K"};
    const unsigned int numbers[] = {0, 1, 127, 255, 1023, 9500, 9501};

    Common::shared_ptr<Core::Device> controller(new Schema::ArrayController("", 64, 1024, "fuzz"));
    set(*controller, "ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED", oneOf(in, sanitize));
    set(*controller, "ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY", oneOf(in, families));
    const unsigned int number = numbers[in.u8() % 7];
    Fuzz::PhysicalDrive* drive = new Fuzz::PhysicalDrive(in, number, static_cast<unsigned char>(number % 2));
    Common::shared_ptr<Core::Device> device(drive);
    set(*drive, "ATTR_NAME_PROTOCOL", oneOf(in, protocols));
    set(*drive, "ATTR_NAME_INTERFACE", oneOf(in, interfaces));
    controller->receive(device);

    Operations::Sanitize reader(*drive);
    // The read decides nothing it was not told: each method supported is
    // sanitize supported.
    if (reader.mCryptoScrambleSupported || reader.mBlockEraseSupported || reader.mOverwriteSupported)
        FUZZ_CHECK(reader.mSanitizeSupported || reader.mControllerSupported);
    FUZZ_CHECK(reader.mLockState <= 3);
    reader.DriveIsInWhitelist(in.text(48));

    std::string status, eraseStatus, pattern;
    unsigned short percent = UNTOUCHED;
    reader.ReadEraseStatus(status, eraseStatus, pattern, percent);
    if (!status.empty() || !eraseStatus.empty())
        checkStatus(status, eraseStatus, pattern, percent, reader.mControllerSupported);

    // The drive read's second look, at the controller's word alone.
    Operations::Sanitize second(*drive);
    status.clear();
    eraseStatus.clear();
    pattern.clear();
    percent = UNTOUCHED;
    second.ReadEraseStatusSupportedController(status, eraseStatus, pattern, percent);
    if (!status.empty() || !eraseStatus.empty())
        checkStatus(status, eraseStatus, pattern, percent, true);

    controller->clear(device);
    return 0;
}
