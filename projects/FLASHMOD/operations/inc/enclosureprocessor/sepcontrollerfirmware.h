// The controller firmware that enclosure-processor flash and reset need:
// the array controller at or below a storage system is accepted by its
// name or firmware family and a lowest firmware version (single-precision
// comparison; a missing version reads 0).
#ifndef VORN_FLASH_SEPCONTROLLERFIRMWARE_H
#define VORN_FLASH_SEPCONTROLLERFIRMWARE_H

#include "device.h"
#include "sharedptr.h"

namespace Operations {

enum SepControllerTable {
    SEP_CONTROLLER_TABLE_FLASH,  // the enclosure-processor and SES flash
    SEP_CONTROLLER_TABLE_RESET   // the enclosure-processor reset
};

// False also when no array controller is found.
bool SepControllerFirmwareAccepted(Common::shared_ptr<Core::Device> storageSystem, SepControllerTable table);

} // namespace Operations

#endif
