/*
 * Flashes an enclosure processor in a single step: Flash passes DownloadOnce the type that saves
 * and activates together, with a fixed size of 4096, so no separate activation request follows
 * from here.
 */
#include "firmwaredownload.h"
#include "sepflashthreadable.h"

namespace Operations {

Mode7SEPFlashThreadable::Mode7SEPFlashThreadable(Common::shared_ptr<Core::Device> device_,
                                                 const std::string& productId_, const unsigned char* image_,
                                                 std::uint32_t imageSize_, bool controllerManaged_)
    : SEPFlashThreadable(device_, productId_, image_, imageSize_, controllerManaged_)
{
}

Mode7SEPFlashThreadable::~Mode7SEPFlashThreadable() {}

void Mode7SEPFlashThreadable::Flash()
{
    DownloadOnce(FlashSESFirmware::FLASH_OFFSETS_SAVE_ACTIVATE, 4096);
}

} // namespace Operations
