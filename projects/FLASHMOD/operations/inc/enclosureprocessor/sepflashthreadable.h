// Workers that flash one enclosure processor each: the download in the
// product's write-buffer mode, and for the two-step mode the activation
// (mode 0Fh) and the search for the processor after it restarted. The
// enclosure-processor flash calls their steps on its own thread or runs
// operator()() on one thread per worker.
//
// Everything a worker needs of the device tree (the processor's unique id,
// device number, handle, identity and storage system) is taken when it is
// constructed, on the operation's thread; Flash() and operator()() touch
// only the worker's own members and send by the processor's handle, so a
// worker thread never takes the tree's lock (which the operation holds
// while it joins the threads).
#ifndef VORN_FLASH_SEPFLASHTHREADABLE_H
#define VORN_FLASH_SEPFLASHTHREADABLE_H

#include <cstdint>
#include <string>

#include "attributepublisher.h"
#include "device.h"
#include "operationreturn.h"
#include "sepidentity.h"
#include "sharedptr.h"
#include "threadable.h"

class CSMIPauseResumeActivity;

namespace Schema {
class SEP;
}

namespace Operations {

class SEPFlashThreadable : public Common::Synchronization::Threadable, public Core::AttributePublisher {
public:
    SEPFlashThreadable(Common::shared_ptr<Core::Device> device, const std::string& productId,
                       const unsigned char* image, std::uint32_t imageSize, bool controllerManaged);
    ~SEPFlashThreadable() override;

    // The thread body: Flash().
    void operator()() override;
    // CSMI pause or resume of the adapter's activity for the processor
    // (nothing when the operation pauses a controller instead). A refused
    // pause makes the result a failure naming the adapter, and no download
    // is sent after it; a refused resume makes it a failure naming the
    // adapter left paused, with the flash's own status beside it. A second
    // pause while paused, or a resume while not, sends nothing.
    virtual void PauseDeviceActivity();
    virtual void Flash() = 0;
    // Nothing; the two-step worker activates.
    virtual void Reset();
    // True; the two-step worker searches the controller's processors.
    virtual bool Ping();
    virtual void ResumeDeviceActivity();

    // The processor was not reported again after its reset: the result
    // becomes a failure that says so (unless it already failed), naming
    // another processor where one answers at its place.
    void MarkNotFoundAfterReset();

    const Core::OperationReturn& Result() const { return result; }
    const std::string& UniqueId() const { return m_uniqueId; }

protected:
    // Runs one download command into `into`; the command's additional
    // status (sense information) comes back in `additional`.
    bool Download(std::uint32_t type, unsigned int chunkSize, Core::OperationReturn& into, std::uint32_t& additional);
    // The one-step flash: the device's activity paused around one download
    // into the result, which names the processor.
    void DownloadOnce(std::uint32_t type, unsigned int chunkSize);
    void PublishUniqueId(Core::OperationReturn& into);
    // Sends the adapter's pause or resume for the processor, asked as the
    // adapter's command.
    bool PauseResume(CSMIPauseResumeActivity& command);

    Core::OperationReturn result;
    Common::shared_ptr<Core::Device> device;
    std::string productId;
    const unsigned char* image;
    std::uint32_t imageSize;
    bool controllerManaged;

    Schema::SEP* m_sep;
    std::string m_uniqueId;
    unsigned short m_index;
    // The storage system above the processor: the adapter whose activity
    // the worker pauses.
    Common::shared_ptr<Core::Device> m_adapter;
    std::string m_adapterId;
    bool m_activityPaused = false;
    bool m_pauseRefused = false;
    // Another processor (or none) answered at the processor's place when
    // it was asked who it is, on the operation's thread before any
    // command of the flash: nothing is sent to it.
    bool m_notSame = false;
};

// Download with offsets, save and activate (mode 07h), 4096-byte chunks.
class Mode7SEPFlashThreadable : public SEPFlashThreadable {
public:
    Mode7SEPFlashThreadable(Common::shared_ptr<Core::Device> device, const std::string& productId,
                            const unsigned char* image, std::uint32_t imageSize, bool controllerManaged);
    ~Mode7SEPFlashThreadable() override;
    void Flash() override;
};

// Download with offsets, save, deferred activation (mode 0Eh) in the
// product's chunk size; nothing activates it here.
class ModeESEPFlashThreadable : public SEPFlashThreadable {
public:
    ModeESEPFlashThreadable(Common::shared_ptr<Core::Device> device, const std::string& productId,
                            const unsigned char* image, std::uint32_t imageSize, std::uint32_t chunkSize,
                            bool controllerManaged);
    ~ModeESEPFlashThreadable() override;
    void Flash() override;

private:
    std::uint32_t chunkSize;
};

// Two steps: mode 0Eh download (an S-record text image for some products),
// then mode 0Fh activation; after it the processor is searched for by its
// address, its product's address change, or its location.
class ModeEFSEPFlashThreadable : public SEPFlashThreadable {
public:
    ModeEFSEPFlashThreadable(Common::shared_ptr<Core::Device> device, const std::string& productId,
                             const unsigned char* image, std::uint32_t imageSize, bool controllerManaged);
    ~ModeEFSEPFlashThreadable() override;

    // PauseDeviceActivity(), then Flash().
    void operator()() override;
    void Flash() override;
    void Reset() override;
    bool Ping() override;

    const SepIdentity& identity() const { return m_identity; }
    float revisionBeforeFlash() const { return firmwareRevision; }

private:
    SepIdentity m_identity;
    float firmwareRevision;
    Common::shared_ptr<Core::Device> m_storageSystem;
};

} // namespace Operations

#endif
