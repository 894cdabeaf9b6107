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

#include "device.h"
#include "diagnostics.h"
#include "render.h"
#include "session.h"

namespace Client {
namespace Changes {

// Flashes, resets, erases: what the table lists.
bool changesFirmwareOrData(const std::string& operation);
// True for an operation that queues its change for the next reboot.
bool takesEffectAtNextReboot(const std::string& operation);

// The raw pass-through operations (SCSI, controller command, ATA, SMP).
bool passThrough(const std::string& operation);
// Whether the operation asks first: every operation of the table and the
// background-activity switch; a raw pass-through unless its command is on
// the read-only lists (readOnlyCommand).
bool needsConsent(const std::string& operation, bool readOnlyCommand);
// Whether the operation is on one of the lists that decide its consent:
// the table, the raw pass-throughs, the harmless writes or the plain reads.
// An operation on none of them has not been looked at.
bool classified(const std::string& operation);

// Allow/deny list, capability mask, command cache.
bool moduleWide(const std::string& operation);

// Whether standard input and standard error are terminals, so a question
// can be asked and answered.
bool canAsk();

// Before anything is discovered: an operation of the table without --yes
// and without a terminal to ask on is refused (exit status 2).
void requireConsent(const std::string& operation, bool yes, bool readOnlyCommand = false);

// With a terminal and without --yes: asks on standard error and reads the
// answer; anything but y or yes refuses (exit status 2, nothing sent).
void confirm(const std::string& operation, Core::Device& device, bool yes, bool readOnlyCommand = false);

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

// The firmware revision of a device before and after an operation, with
// the pending (staged) revision where the device reports one.
struct Revisions {
    std::string before;
    std::string after;
    std::string pending;
    bool gone = false;  // the device was not found after the operation

    void readBefore(Core::Device& device);
    // Discovers afresh and reads the device again.
    void readAfter(Session& session, const std::string& uniqueId);
    // Neither the running revision changed nor a pending one is reported.
    bool unchanged() const;
    std::string text() const;
    Render::Json json() const;
};

}  // namespace Changes
}  // namespace Client

#endif
