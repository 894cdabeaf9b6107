#ifndef VORN_OPERATIONS_DEVICEIDENTITY_H
#define VORN_OPERATIONS_DEVICEIDENTITY_H

// Who a device is, recorded at its discovery and asked again through its
// own route before a change's commands reach it.
//
// A device's node is not always its own: a drive, an enclosure processor, a
// backplane or a logical drive behind an array controller shares the
// controller's node and is named by its bay, its drive number, its box or
// its volume number; every SAS adapter shares one control node; a disk or
// an NVMe drive replaced at the same port or slot comes back at the same
// node with the same sysfs folder. The node proof (changenodes.h) sees none
// of these swaps; the device's own identity does.
//
// Each discovery records who every device it reads is (Record): what it
// publishes and what it read but does not publish (a processor's serial
// number, a disk's page-80h serial and INQUIRY strings where it published
// no identifier). Reread asks again by the read of the device's row and
// compares with that record; nothing is taken later, when a change begins.
//
// Kinds() is the one table of every device kind and its identity: the
// fields its discovery publishes, the read that gets them again, or why a
// kind is not asked. Reread dispatches on the row alone. Every field
// recorded is compared by Compare(), the rule the verdict after a change
// uses too.

#include <memory>
#include <string>

#include "recordedidentity.h"

namespace Core {
class Device;
}
class SCSIDevice;
namespace Schema {
class ArrayController;
}

namespace Operations {
namespace DeviceIdentity {

struct Check {
    enum Outcome {
        // Nothing to compare: a kind that is not asked (its row says why),
        // or a device whose discovery found nothing that tells it from
        // another. `words` says which.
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
    // What the read gave, where it was compared with the record.
    Schema::IdentityFields now;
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
    // The read itself (null exactly when `read` is null).
    Check (*ask)(Core::Device& device);
    // For a kind asked on some routes only: why `device` is not asked on its
    // own (null: it is asked). Null: every device of the kind is asked.
    const char* (*notAskedOn)(const Core::Device& device) = nullptr;
    // For a grouping another device keeps (an array, a drive cage, a port of
    // a controller): the device its commands reach, which answers for it and
    // is asked before it (null: none above it). Null: the kind's commands
    // reach the device itself.
    Core::Device* (*answeredBy)(Core::Device& device) = nullptr;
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
typedef Schema::IdentityFields Fields;

// The one rule: what `now` reports against what was recorded (`before`).
// A field counts where it was recorded and read again; world wide ids
// compare without case. An empty answer where a value was recorded is
// another device, unless every field read is empty (GONE: no device
// answers). A device recorded with every field read empty answers nothing
// that tells it: one that now answers something is another device.
// NOT_CHECKED when no field was both recorded and read, or when nothing
// told the device before and nothing tells it now.
// `kind` names the fields in the words (null: serial number, world wide id);
// `source` says where `before` came from ("discovered").
Check Compare(const Fields& before, const Fields& now, const Kind* kind = nullptr, const char* source = "discovered");

// What the discovery published of `device`'s identity (ATTR_NAME_SERIAL_NUMBER,
// ATTR_NAME_WWID, ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, as its kind's row names them).
Fields Published(const Core::Device& device);

// What the discovery recorded of who `device` is; Published(device) when
// nothing was recorded beyond it.
Fields Recorded(const Core::Device& device);

// A discovery's record of who `device` is, kept with the device (a kind
// that keeps none is known by what it publishes), including what it read
// and does not publish. A field read empty counts: the device answered
// nothing there.
void Record(Core::Device& device, const Fields& fields);

// An array controller's record: the serial number page 80h gave on its
// own node when it was listed (`listed`, none when that read did not
// answer); for one whose node is its first logical drive's (the legacy
// driver), the controller serial number of its subsystem parameters (66h).
void RecordController(Schema::ArrayController& controller, const std::string& listed);

// What a Hold keeps of its tree.
struct HeldTree;

// From the end of the discovery a change rests on to the end of its
// commands: every device of the tree below `root` is known as that
// discovery left it (its record, or what it published), whatever a later
// look inside the change records or publishes. Owned by the change; one
// at a time per process: while one stands, another is refused
// (std::logic_error, nothing held).
class Hold {
public:
    explicit Hold(Core::Device& root);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    std::unique_ptr<HeldTree> m_tree;
};

// True while a Hold stands and `device` is one of the tree it was taken of
// (a device object a later look made for its own reads is not).
bool Held(const Core::Device& device);

// The device that answers for `device` (its row's answeredBy): asked
// before any command addressed to `device` leaves; null when none does.
Core::Device* AnsweredBy(Core::Device& device);

// Asks `device` who it is through its own route now, by its row's read, and
// compares with its record. A kind missing from the table is NOT_READ, its
// words say so: it is never let through unasked.
Check Reread(Core::Device& device);

// As Reread, for a device sent an activation since it last answered as
// discovered: an enclosure processor whose product comes back at another
// address once new firmware runs (processoraddress.h) is the one discovered
// when it answers at an address that rule allows, with the serial number
// it was discovered with (a processor recorded without one is not told by
// it); until the change ends it is asked for at that address. SAME's
// words then say where it answers.
Check RereadRestarted(Core::Device& device);

// Compare for an enclosure processor of `product` that ran `revisionBefore`
// and may have restarted on new firmware since: another address its
// product's rule allows (processoraddress.h), with the serial number it was
// recorded with, is the same processor (SAME, its words say where it
// answers now); otherwise Compare's answer. A kind that is not a processor
// is plain Compare.
Check CompareRestarted(const Fields& before, const Fields& now, const Kind* kind, const std::string& product,
                       float revisionBefore, const char* source = "discovered");

// Words for the consent and the result where a device cannot be told from
// another (its row is not asked and says why, or its discovery found
// nothing that tells it); empty when it can.
std::string NothingToCompare(const Core::Device& device);

// SCSI: standard INQUIRY's vendor and product, page 80h's serial number and
// every page-83h designator, as Reread asks a device that published no
// identifier of its own; the discovery records it for such a device.
Check Fingerprint(SCSIDevice& scsi, Fields& read);

}  // namespace DeviceIdentity
}  // namespace Operations

#endif
