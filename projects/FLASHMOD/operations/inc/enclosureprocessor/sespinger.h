// Records, before an enclosure processor below an array controller is
// flashed, how to recognise it afterwards, and answers whether the
// controller reports it again. Below a host bus adapter it records nothing
// and never answers true.
#ifndef VORN_FLASH_SESPINGER_H
#define VORN_FLASH_SESPINGER_H

#include <string>

#include "device.h"
#include "sepidentity.h"
#include "sharedptr.h"

namespace Operations {

class SESPinger {
public:
    // Sends the identify command for the device through its storage system.
    explicit SESPinger(Common::shared_ptr<Core::Device> device);
    ~SESPinger();

    // Walks the controller's current enclosure processors; true at the
    // first one matching the recorded address (or the address its product
    // comes back at once new firmware runs: processoraddress.h) or location.
    bool Ping();

    // After a flash or reset: pauses, then pings every 15 s for up to 375 s
    // (on the platform's clock); true once the processor is reported
    // again. `what` names the wait in the debug log.
    bool WaitForReturn(const char* what);

    bool enabled() const { return m_enabled; }
    const SepIdentity& identity() const { return m_identity; }

private:
    Common::shared_ptr<Core::Device> m_device;
    Common::shared_ptr<Core::Device> m_storageSystem;

    SepIdentity m_identity;
    bool m_enabled;
    std::string m_product;     // its product field, as the identify gave it
    float m_revision = 0.0f;   // the revision it ran then
};

} // namespace Operations

#endif
