// What the enclosure-processor firmware flash shares between its steps:
// the single flash, the run over several processors, its argument tree and
// its filter. The device checks, the processors below a storage system, the
// entries of processors that may not be flashed, the controller's pause and
// rescan, and the worker that flashes one processor in its product's mode.
#ifndef VORN_FLASH_SEPFLASHSUPPORT_H
#define VORN_FLASH_SEPFLASHSUPPORT_H

#include "filterreturn.h"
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

// Whether the processors' commands may go through the host bus adapter
// above them: refused, saying why, where the adapter was not listed OK this
// look (not told apart from another, busy, dead, failed, offline, its
// status not read, kept from an earlier look); nothing is sent through it.
Core::FilterReturn AdapterAnswers(const DevicePtr& adapter);

// Why no enclosure processor below the device (a controller, an adapter)
// can be flashed: none there, or the first one's own reason; empty when
// one can.
Core::FilterReturn NoFlashableSepBelow(const DevicePtr& device);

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

// Background activity (rebuilds, surface scans) paused around a flash, on
// a controller or, through CSMI, an adapter. A refused pause stops the
// flash before its first piece; a refused resume fails the flash, whatever
// became of the image, naming the device left paused and how to resume it.
//
// Pauses the background activity of the array controller at or above
// `at` (the controller itself, or a processor behind it): sent by the
// controller's own node, as the controller's command, so that the
// controller is asked who it is, never a processor in its stead. When the
// controller refuses, false and `result` is PauseRefused's failure; with
// no controller, false and PERFORM_NOT_REACHABLE.
bool PauseController(Core::Device& at, unsigned int hotplug, Core::OperationReturn& result);
// Resumes it the same way, whatever became of the processor flashed. When
// the controller refuses or cannot be reached, false and `result` (the
// flash's own) is joined with ResumeRefused's failure (JoinResumeFailure).
bool ResumeController(Core::Device& at, Core::OperationReturn& result);

// The failure of a refused pause: reason BACKGROUND_ACTIVITY_NOT_PAUSED,
// the device (ATTR_NAME_PAUSED_DEVICE) and the refusal's status
// attributes from `refusal`.
Core::OperationReturn PauseRefused(const std::string& deviceId, const Core::OperationReturn& refusal);
// The failure of a refused resume: reason BACKGROUND_ACTIVITY_NOT_RESUMED,
// the device left paused (ATTR_NAME_PAUSED_DEVICE), how to resume it
// (ATTR_NAME_RESUME_WITH), the flash's own status (ATTR_NAME_FLASH_STATUS:
// a success means the image went in) and the refusal's status attributes.
Core::OperationReturn ResumeRefused(const std::string& deviceId, const Core::OperationReturn& refusal,
                                    const Core::OperationReturn& flash);
// The flash's result after a refused resume: that failure alone when the
// flash succeeded; otherwise the flash's failing status, with a list of the
// flash's failure and it.
Core::OperationReturn JoinResumeFailure(const Core::OperationReturn& flash, const Core::OperationReturn& refused);

// The unique id of the array controller at or above the device; empty
// when there is none.
std::string ControllerId(const DevicePtr& device);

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
