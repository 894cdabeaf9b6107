#ifndef VORN_OPERATIONS_DEVICEIDENTITY_H
#define VORN_OPERATIONS_DEVICEIDENTITY_H

// Who a drive is, asked again through its own node: before a change's
// first command and again before its activation or its verdict.
//
// A drive's node is not always its own: a drive behind an array controller
// shares the controller's node and is named by its bay, and a disk or an
// NVMe drive replaced at the same port or slot comes back at the same node
// with the same sysfs folder. The node proof (changenodes.h) sees neither
// swap; the drive's own identity does. It is read with one command, never a
// kept reply, by the read its discovery took:
//
//   - a drive of an array controller: the controller's identify physical
//     drive (15h): serial number and world wide id;
//   - a tape drive of an array controller: the controller's special inquiry
//     (92h): serial number;
//   - any other drive: INQUIRY page 83h (world wide id; page 80h, the
//     serial number, for a drive that reports none), ATA IDENTIFY DEVICE
//     (serial number and world wide name) or NVMe identify controller
//     (serial number), whichever gave its discovery the identity.
//
// It is compared with what the discovery published (ATTR_NAME_SERIAL_NUMBER,
// ATTR_NAME_WWID), trimmed and in either case of hexadecimal digits.

#include <string>

namespace Core {
class Device;
}

namespace Operations {
namespace DeviceIdentity {

struct Check {
    enum Outcome {
        // Nothing to compare: a device kind without an identity read here, or
        // a drive whose discovery published neither a serial number nor a
        // world wide id.
        NOT_CHECKED,
        SAME,
        // Another device answers: `words` says what it reports against what
        // the discovery found ("serial number X (discovered: Y), ...").
        OTHER,
        // The read did not succeed: `words` names it.
        NOT_READ
    };
    Outcome outcome = NOT_CHECKED;
    std::string words;
    // NOT_READ: the error below the device that stopped the read (0: none,
    // the device itself failed it).
    int lowLevelStatus = 0;
};

// Reads the identity of `device` through its node now and compares it with
// what the device's attributes (its discovery's) say.
Check Reread(Core::Device& device);

}  // namespace DeviceIdentity
}  // namespace Operations

#endif
