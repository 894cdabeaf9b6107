#ifndef VORN_OPERATIONS_DEVICEIDENTITY_H
#define VORN_OPERATIONS_DEVICEIDENTITY_H

// Who a device is, asked again through its own node: before a change's
// first command and again before its activation or its verdict.
//
// A device's node is not always its own: a drive, an enclosure processor, a
// backplane or a logical drive behind an array controller shares the
// controller's node and is named by its bay, its drive number, its box or
// its volume number, and a disk or an NVMe drive replaced at the same port
// or slot comes back at the same node with the same sysfs folder. The node
// proof (changenodes.h) sees neither swap; the device's own identity does.
// It is read with one command (a logical drive: two where its controller
// gives no identifier), never a kept reply, by the read its discovery took.
//
// Kinds() is the one table of every device kind and its identity: the
// fields its discovery publishes and the read that gets them again, or why
// a kind is not asked. Every published field is compared, by Compare(), the
// rule the verdict after a change uses too.

#include <string>

namespace Core {
class Device;
}

namespace Operations {
namespace DeviceIdentity {

struct Check {
    enum Outcome {
        // Nothing to compare: a kind that is not asked (its row says why),
        // or a device whose discovery published nothing to compare and
        // whose identity was not taken when the change began (Taken).
        NOT_CHECKED,
        SAME,
        // Another device answers: `words` says what it reports against what
        // the discovery found ("serial number X (discovered: Y), ...").
        OTHER,
        // The read did not succeed: `words` names it.
        NOT_READ,
        // No device answers at the place: the read answered with nothing
        // in every field (an empty bay). `words` says what was read.
        GONE
    };
    Outcome outcome = NOT_CHECKED;
    std::string words;
    // NOT_READ: the error below the device that stopped the read (0: none,
    // the device itself failed it).
    int lowLevelStatus = 0;
};

// One device kind a change can reach.
struct Kind {
    const char* type;       // its ATTR_NAME_TYPE value
    const char* word;       // how the words name it: "drive", "logical drive"
    // The attributes its discovery publishes that tell who it is: its
    // serial number and its identifier (null: none), and how words name them.
    const char* fields[2];
    const char* fieldWords[2];
    const char* read;       // the read that gets them again; null: not asked
    const char* notAsked;   // why a kind without a read is not asked
};

// Every device kind of the tree, each with its identity or the reason it
// has none to read. A kind missing here is a fault, not "not checked".
struct Kinds {
    const Kind* begin() const;
    const Kind* end() const;
};

// The row of `device`'s kind; null for a kind missing from the table.
const Kind* KindOf(const Core::Device& device);

// What a read gave of a device's identity; a field not read stays unread.
struct Fields {
    bool serialRead = false;
    std::string serial;
    bool wwidRead = false;
    std::string wwid;  // empty: the device reports none
    // Taken only: the standard INQUIRY's vendor and product (its revision
    // is what a flash changes, so it tells no drive from another).
    bool modelRead = false;
    std::string model;
};

// The one rule: what `now` reports against what was published (`before`,
// as the discovery published it or as it was taken when the change began).
// A field counts where it was published and read; world wide ids compare
// without case; an empty answer where a value was published is another
// device, unless every field read is empty (GONE: no device answers).
// NOT_CHECKED when no field was both published and read.
// `kind` names the fields in the words (null: serial number, world wide id);
// `source` says where `before` came from ("discovered").
Check Compare(const Fields& before, const Fields& now, const Kind* kind = nullptr, const char* source = "discovered");

// What the discovery published of `device`'s identity (ATTR_NAME_SERIAL_NUMBER,
// ATTR_NAME_WWID, ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, as its kind's row names them).
Fields Published(const Core::Device& device);

// Reads the identity of `device` through its node now and compares it with
// what its discovery published (or, for a device that published nothing,
// with what Taken read when the change began).
Check Reread(Core::Device& device);

// For the length of a change: a drive whose discovery published nothing to
// tell it from another is asked who it is now (standard INQUIRY's vendor and
// product, page 80h's serial number, page 83h's designators),
// and later Rereads compare with that. A device that published its
// identity is not asked here.
class Taken {
public:
    explicit Taken(Core::Device& device);
    ~Taken();
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
    // The device gives nothing at all to compare (its discovery published
    // nothing and it answered nothing that tells it from another): words
    // for the consent and the result; empty otherwise.
    const std::string& nothingToCompare() const { return m_nothing; }

private:
    const Core::Device* m_device;
    std::string m_nothing;
};

}  // namespace DeviceIdentity
}  // namespace Operations

#endif
