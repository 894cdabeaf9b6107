#ifndef VORN_CLIENT_CHANGES_H
#define VORN_CLIENT_CHANGES_H

// Operations that change firmware or data: the one table of them, the
// consent they need, the progress shown while they run and the firmware
// revisions read before and after. Also the table of operations whose
// setting is module-wide and lasts only for the process.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device.h"
#include "deviceidentity.h"
#include "operationreturn.h"
#include "diagnostics.h"
#include "render.h"
#include "session.h"

namespace Client {
namespace Changes {

// Flashes, resets, erases: what the table lists.
bool changesFirmwareOrData(const std::string& operation);

// The raw pass-through operations (SCSI, controller command, ATA, SMP).
bool passThrough(const std::string& operation);
// Whether the operation asks first: every operation of the table and the
// background-activity switch; a raw pass-through unless its command is on
// the read-only lists (readOnlyCommand).
bool needsConsent(const std::string& operation, bool readOnlyCommand);
// Whether the operation takes the machine's change lock: every one that
// asks first, and the requery of a controller's drives.
bool takesChangeLock(const std::string& operation, bool readOnlyCommand);
// Whether the operation is on one of the lists that decide its consent:
// the table, the raw pass-throughs, the harmless writes or the plain reads.
// An operation on none of them has not been looked at.
bool classified(const std::string& operation);

// Allow/deny list, capability mask, command cache.
bool moduleWide(const std::string& operation);

// Whether the commands the operation sends after its discovery are held
// to the devices that discovery found behind their nodes (changenodes.h):
// every operation that sends one, whether it changes the device or only
// reads from it and whether or not it takes the change lock (the locate
// LED, a raw read, the NVRAM dump, a device's information read); not one
// whose setting lives in the process, nor the re-discovery, whose own look
// finds the nodes as they are.
bool heldToDiscoveredNodes(const std::string& operation);

// Whether standard input and standard error are terminals, so a question
// can be asked and answered.
bool canAsk();

// Before anything is discovered: an operation of the table without --yes
// and without a terminal to ask on is refused (exit status 2).
void requireConsent(const std::string& operation, bool yes, bool readOnlyCommand = false);

// With a terminal and without --yes: asks on standard error and reads the
// answer; anything but y or yes refuses (exit status 2, nothing sent).
// `caveat`, when given, is said after the device (what cannot be checked).
void confirm(const std::string& operation, Core::Device& device, bool yes, bool readOnlyCommand = false,
             const std::string& caveat = std::string());

// The operations that ask their device who it is before the first command
// (DeviceIdentity): every one whose commands are held to the devices its
// discovery found, reads included (another drive's answer read as this
// one's is a wrong answer; a locate LED lit on another drive sends the
// administrator to the wrong bay).
bool asksWhoItIs(const std::string& operation);

// While an operation of the table runs: a line on standard error, redrawn
// twice a second (device, operation, stage, bytes sent of the image's
// with the percent, as the library's command log reports data-out
// commands; the image size alone where it reports none; seconds),
// when standard error is a terminal and shown is set. Ends with the last
// state on a line of its own.
class Progress {
public:
    Progress(bool shown, const std::string& device, const std::string& operation, unsigned long long bytes);
    ~Progress();
    void stage(const std::string& stage);
    void finish(bool succeeded);

private:
    Progress(const Progress&);
    Progress& operator=(const Progress&);
    void draw(bool last);
    void start();
    void stop();

    bool m_shown;
    std::string m_device;
    std::string m_operation;
    unsigned long long m_bytes;
    std::string m_stage;
    std::atomic<bool> m_running;
    std::thread m_thread;
    long long m_start;
    std::unique_ptr<Diagnostics::SentBytes> m_sent;  // counting while the operation runs
    unsigned long long m_sentBefore = 0;            // what it counted, once it stopped
};

// The firmware revision before and after an operation, read where the
// operation's row of the flash verdict table says: which devices (the one
// the operation ran on, or the enclosure processors a multi-processor flash
// names or reaches), which attribute, and what in the result or the
// arguments means the new firmware is pending.
// The words of a failed result that the device accepted and whose effect
// could not be read back, where trying again would undo it: what is known,
// and to look before trying again. Empty for any other result.
std::string acceptedNotConfirmed(const Core::OperationReturn& result, const std::string& device);

struct Revisions {
    typedef std::vector<std::pair<std::string, std::string>> Arguments;

    enum Verdict {
        CHANGED,       // the revision changed
        PENDING,       // unchanged, with the new firmware waiting for a reset, reboot or activation
        UNCHANGED,     // unchanged, nothing pending
        NOT_READABLE,  // the operation changes nothing the device reports a revision of
        NOT_READ,      // the revision after was not read (the device not found again, or its read failed)
        NOT_CONFIRMED, // unchanged, and what the device shows was so before the operation too
    };

    // One device whose revision the operation changes, with its own verdict.
    struct Target {
        std::string id;
        std::string before;
        std::string after;
        bool gone = false;     // not found after the operation
        bool read = false;     // the revision after was read from the device itself
        Verdict verdict = NOT_READ;
        // Who the device was before (what its discovery published of its
        // identity), and, when another device answers at its id
        // afterwards, what it reports instead: its revision is no evidence
        // of this change.
        Operations::DeviceIdentity::Fields identity;
        // All its discovery recorded of who it is (a processor's serial
        // number too), for a device that may answer elsewhere after new
        // firmware runs.
        Operations::DeviceIdentity::Fields recorded;
        std::string another;
    };

    std::vector<Target> targets;
    std::string attribute;  // the revision's attribute; empty when none is readable
    std::string notReadable;  // why no revision is compared
    std::string pending;  // the pending revision the device reports, when it reports one
    std::string pendingReason;  // why the change is pending (set by judge)
    std::string notReadReason;  // why a revision read after is not read at the change's resolution (set by judge)
    std::string anotherDevice;  // another device answered at the id whose verdict is the run's (set by judge)
    std::string notConfirmedReason;  // why what the device shows is no evidence of the operation (set by judge)
    bool notConfirmedWarns = false;  // a write that may have stored nothing: warned of, not only noted

    // Reads the revisions before the operation runs.
    void readBefore(const std::string& operation, Core::Device& device, const Arguments& arguments);
    // Discovers afresh and reads the devices again.
    void readAfter(Session& session);
    // The verdict for a result, failed ones too: each target's own, and the
    // worst of them for the run (unchanged, then not read, then not
    // confirmed, then pending, then changed).
    Verdict judge(const Core::OperationReturn& result);
    // The device a warning names (the one whose verdict is the run's) and
    // its revision before.
    std::string firstId() const { return worst() ? worst()->id : std::string(); }
    std::string before() const { return worst() ? worst()->before : std::string(); }
    std::string text() const;
    Render::Json json() const;

private:
    const Target* worst() const;

    std::string m_operation;
    Arguments m_arguments;
    bool m_nvmeDrive = false;
    std::string m_pendingBefore;  // the pending revision the device reported before the operation
    Verdict m_verdict = UNCHANGED;
};

}  // namespace Changes
}  // namespace Client

#endif
