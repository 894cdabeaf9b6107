// How an enclosure processor below an array controller is recognised again
// after a reset restarted it: its SAS address and its location (port and
// box, and the port and box of its active path when it has several), as
// the controller's identify-physical-drive reply gives them.
#ifndef VORN_FLASH_SEPIDENTITY_H
#define VORN_FLASH_SEPIDENTITY_H

#include <string>

#include "device.h"
#include "operationreturn.h"
#include "sharedptr.h"

namespace Operations {

class SepIdentity {
public:
    enum { REPLY_SIZE = 3072, PRODUCT_OFFSET = 20, PRODUCT_LENGTH = 16, FIRMWARE_OFFSET = 92 };

    // The identify-physical-drive reply for the device number, sent through
    // the storage system (zeros where the command failed or the storage
    // system has no controller-command interface).
    static Core::OperationReturn Identify(Common::shared_ptr<Core::Device> storageSystem, unsigned short number,
                                          unsigned char (&reply)[REPLY_SIZE]);

    // First 8 bytes of the WWID, upper-case hexadecimal.
    static std::string Address(const unsigned char* reply);
    // The port text; empty when blank, "??" or absent.
    static std::string Port(const unsigned char* reply);
    // The box; 0 unless 1 to 254.
    static unsigned char Box(const unsigned char* reply);
    // The product field (16 characters, as sent).
    static std::string Product(const unsigned char* reply);
    // The active path's port text and box byte when the active path number
    // names one of the eight entries and its present bit is set; false
    // (both untouched) otherwise.
    static bool ActivePath(const unsigned char* reply, std::string& port, unsigned char& box);

    SepIdentity() : box(0), alternateBox(0) {}

    // Identifies the processor of device number `number` through the storage
    // system and records it, the alternate location when the array
    // controller below the storage system supports several paths; the
    // reply is left in `reply`.
    void IdentifyAndRecord(Common::shared_ptr<Core::Device> storageSystem, unsigned short number,
                           unsigned char (&reply)[REPLY_SIZE]);

    // Records address and location from a reply; the alternate location
    // only when `multiPath` (the controller supports several paths) and
    // both port and box were recorded.
    void Record(const unsigned char* reply, bool multiPath);

    // The location rule: a recorded port and box, the candidate's own
    // port and box valid, and then its active path equal to the recorded
    // alternate location (when one was recorded) or its port and box equal
    // to the recorded ones.
    bool LocationMatches(const unsigned char* reply) const;

    // Whether an identify reply, once new firmware runs, is the processor
    // recorded, which was of `product` and ran `revision` (as discovery
    // read it): at the recorded address, or where its product comes back
    // (processoraddress.h); a product that comes back anywhere is known by
    // its product alone. A processor without an identifier (an address of
    // zeros) is the one that answers without one.
    bool ReturnedAs(const unsigned char* reply, const std::string& product, float revision) const;

    // "port:box" for messages (the alternate parts where the first are
    // missing).
    std::string LocationText() const;

    std::string wwid;
    std::string port;
    std::string alternatePort;
    unsigned char box;
    unsigned char alternateBox;
};

} // namespace Operations

#endif
