// What the enclosure-processor firmware flash shares between its steps:
// the single flash, the run over several processors, its argument tree and
// its filter. The device checks, the processors below a storage system, the
// entries of processors that may not be flashed, the controller's pause and
// rescan, and the worker that flashes one processor in its product's mode.
#ifndef VORN_FLASH_SEPFLASHSUPPORT_H
#define VORN_FLASH_SEPFLASHSUPPORT_H

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "bmiccommand.h"
#include "device.h"
#include "operationreturn.h"
#include "scsicommand.h"
#include "sepflashproducts.h"
#include "sharedptr.h"

namespace Operations {

class SEPFlashThreadable;

namespace SEPFlashSupport {

typedef Common::shared_ptr<Core::Device> DevicePtr;

// The product id offered for processors whose product is not known.
inline constexpr char UNKNOWN[] = "UNKNOWN";

// The device exists and its type is `type`.
bool IsType(const DevicePtr& device, const char* type);

// The storage system above the device is a host bus adapter.
bool UnderHba(const DevicePtr& device);

// Every enclosure processor below the device.
std::list<DevicePtr> SepsBelow(const DevicePtr& device);

// The processor below the device with that unique id, or none.
DevicePtr SepByUniqueId(const DevicePtr& device, const std::string& uniqueId);

// Publishes one attribute of a result.
void Put(Core::OperationReturn& result, const char* name, const std::string& value);

// An unflashable processor's entry: not supported, with the reason.
Core::OperationReturn NotFlashable(const DevicePtr& sep, const std::string& reason);

// Products offered the reset option.
bool IsResetSleepProduct(const std::string& productId);

// The result is the device flash error status.
bool IsFlashError(const Core::OperationReturn& result);

// Every chunk's offset of the product's download fits the WRITE BUFFER
// CDB's 24 bits.
bool ImageFits(std::uint32_t size, const FlashProductInfo& info);

// A download saved with deferred activation (mode 0Eh) is never activated
// here: a successful result says so, for whoever judges the revision.
void NoteDeferredActivation(const FlashProductInfo& info, Core::OperationReturn& result);

// Waits through the platform.
void Sleep(unsigned int milliseconds);

// The device attribute as a decimal number, cut to 16 bits (0 unless a
// number).
unsigned short Number16(const DevicePtr& device, const char* name);

// Pauses and resumes the controller's background activity around a run.
void PauseController(BMICDevice& controller, unsigned int hotplug);

void ResumeController(BMICDevice& controller);

// Controllers of the families that need no rescan after the resets.
bool RescanExempt(Core::Device& device);

// Asks the storage system to scan for its devices again.
void Rescan(SCSIDevice& scsi);

// The worker for the product's flash mode: 07h, 0Eh, or the two-step one.
std::unique_ptr<SEPFlashThreadable> MakeWorker(const FlashProductInfo& info, const DevicePtr& sep,
                                               const std::string& productId, const unsigned char* image,
                                               std::uint32_t size, bool controllerManaged);

} // namespace SEPFlashSupport
} // namespace Operations

#endif
