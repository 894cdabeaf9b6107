/*
 * Flashes an enclosure processor with one DownloadOnce call of the offsets type that saves the
 * image and defers its activation. The piece size comes from the constructor, so it can differ by
 * product, and Flash requests no activation itself.
 */
#include "firmwaredownload.h"
#include "sepflashthreadable.h"

namespace Operations {

ModeESEPFlashThreadable::ModeESEPFlashThreadable(Common::shared_ptr<Core::Device> device_,
                                                 const std::string& productId_, const unsigned char* image_,
                                                 std::uint32_t imageSize_, std::uint32_t chunkSize_,
                                                 bool controllerManaged_)
    : SEPFlashThreadable(device_, productId_, image_, imageSize_, controllerManaged_), chunkSize(chunkSize_)
{
}

ModeESEPFlashThreadable::~ModeESEPFlashThreadable() {}

void ModeESEPFlashThreadable::Flash()
{
    DownloadOnce(FlashSESFirmware::FLASH_OFFSETS_SAVE_DEFER, chunkSize);
}

} // namespace Operations
