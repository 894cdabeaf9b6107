// Firmware- and data-changing operations: consent, progress, revisions.
#include "changes.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "commanderror.h"
#include "diagnostics.h"
#include "treeview.h"
#include "vornmodnames.h"
#include "words.h"

namespace Client {
namespace Changes {

namespace {

// Every operation that changes a device's firmware or its data, or resets
// it: they ask first and show progress.
const char* const kChanging[] = {
    "OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE",
    "OPERATION_WRITE_FLASH_PHYSICAL_DRIVE",
    "OPERATION_WRITE_FLASH_TAPE_DRIVE",
    "OPERATION_WRITE_FLASH_SEP_FIRMWARE",
    "OPERATION_WRITE_FLASH_SES_FIRMWARE",
    "OPERATION_WRITE_FLASH_BACKPLANE_PIC",
    "OPERATION_WRITE_FLASH_DRIVE_KESTRUNE",
    "OPERATION_WRITE_FLASH_NVRAM",
    "OPERATION_WRITE_FLASH_FBWC",
    "OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE",
    "OPERATION_WRITE_TOGGLE_ACTIVE_ROM_IMAGE",
    "OPERATION_WRITE_SOFT_RESET_ARRAY_CONTROLLER",
    "OPERATION_WRITE_RESET_SEP",
};

// Operations that change a device without a firmware revision to compare
// before and after: they ask first, like those above.
const char* const kAlsoAsking[] = {
    "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE",
};

// The raw pass-through operations: they send the caller's command, and ask
// first unless that command is on the read-only lists
// (readonlycommands.h).
const char* const kPassThrough[] = {
    "OPERATION_READ_SCSI_COMMAND", "OPERATION_WRITE_SCSI_COMMAND", "OPERATION_READ_BMIC_COMMAND",
    "OPERATION_WRITE_BMIC_COMMAND", "OPERATION_SEND_ATA_COMMAND",  "OPERATION_SEND_SMP_COMMAND",
};

// Write-kind operations that change neither firmware nor data nor a
// lasting setting of a device, and so run without asking.
const char* const kHarmless[] = {
    "OPERATION_WRITE_DEVICE_BLINK",                // lights drive locate LEDs for a while
    "OPERATION_READ_DEVICE_LED_INFO",              // reads the locate LED state
    "OPERATION_WRITE_REENUMERATE",                 // discovers the tree again
    "OPERATION_REQUERY_PHYSICAL_DEVICE",           // the controller looks at its drives again
    "OPERATION_READ_NVRAM",                        // reads the backplane NVRAM into a private file
    "OPERATION_WRITE_BUS_RESCAN_TYPE",             // settings of this process only
    "OPERATION_WRITE_SET_CAPABILITY_MASK",
    "OPERATION_WRITE_CACHE_SETTINGS",
    "OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY",
};

// Read-kind operations that send only the system's own reads, never bytes
// of the caller's.
const char* const kReads[] = {
    "OPERATION_READ_ARRAY_CONTROLLER_BOOTABLE_STATUS",
    "OPERATION_READ_ARRAY_CONTROLLER_INFO",
    "OPERATION_READ_ARRAY_INFO",
    "OPERATION_READ_EXPAND_REBUILD_INFO",
    "OPERATION_READ_LOGICAL_DRIVE_INFO",
    "OPERATION_SENSE_DEFERRED_UPDATE_STATUS",
    "OPERATION_READ_EXTENDED_INFO",
    "OPERATION_READ_PHYSICAL_DRIVE_INFO",
    "OPERATION_READ_PORT_INFO",
    "OPERATION_READ_STORAGE_ENCLOSURE_INFO",
};

// Operations that queue their change for the device's next reboot: an
// unchanged revision right after them is what they promise.
const char* const kAtNextReboot[] = {
    "OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE",
};

// Operations whose setting lives in the process, not on the device.
const char* const kModuleWide[] = {
    "OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY",
    "OPERATION_WRITE_SET_CAPABILITY_MASK",
    "OPERATION_WRITE_CACHE_SETTINGS",
};

template <size_t N>
bool listed(const char* const (&table)[N], const std::string& name)
{
    for (const char* entry : table) {
        if (name == entry)
            return true;
    }
    return false;
}

long long nowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string pendingRevision(Core::Device& device)
{
    for (const char* name : {"ATTR_NAME_FIRMWARE_VERSION_PENDING", "ATTR_NAME_PENDING_FIRMWARE_REVISION",
                             "ATTR_NAME_STAGED_FIRMWARE_REVISION"}) {
        if (device.hasAttribute(name)) {
            std::string text = device.getValueFor(name);
            const std::string::size_type first = text.find_first_not_of(' ');
            if (first != std::string::npos)
                return text.substr(first, text.find_last_not_of(' ') - first + 1);
        }
    }
    return std::string();
}

}  // namespace

bool changesFirmwareOrData(const std::string& operation) { return listed(kChanging, operation); }

bool passThrough(const std::string& operation) { return listed(kPassThrough, operation); }

bool needsConsent(const std::string& operation, bool readOnlyCommand)
{
    if (passThrough(operation))
        return !readOnlyCommand;
    return listed(kChanging, operation) || listed(kAlsoAsking, operation);
}

bool classified(const std::string& operation)
{
    return listed(kChanging, operation) || listed(kAlsoAsking, operation) || listed(kPassThrough, operation) ||
           listed(kHarmless, operation) || listed(kReads, operation);
}

bool takesEffectAtNextReboot(const std::string& operation) { return listed(kAtNextReboot, operation); }

bool moduleWide(const std::string& operation) { return listed(kModuleWide, operation); }

bool canAsk() { return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1; }

void requireConsent(const std::string& operation, bool yes, bool readOnlyCommand)
{
    if (yes || !needsConsent(operation, readOnlyCommand) || canAsk())
        return;
    throw CommandError(Render::echo(operation) +
                           (passThrough(operation) ? " sends a raw command that is not on the read-only lists"
                                                   : " changes firmware or data") +
                           " and there is no terminal to ask on: give --yes to run it (nothing was sent)",
                       EXIT_STATUS_USAGE);
}

void confirm(const std::string& operation, Core::Device& device, bool yes, bool readOnlyCommand)
{
    if (yes || !needsConsent(operation, readOnlyCommand))
        return;
    const std::string id = device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
    std::string what = Render::printable(id) + " (" +
                       Words::typeWord(device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE));
    const std::string model = TreeView::cell(device, "MODEL", false);
    if (!model.empty())
        what += ", " + Render::printable(model);
    const std::string firmware = TreeView::firmwareRevision(device);
    if (!firmware.empty())
        what += ", firmware " + Render::printable(firmware);
    what += ")";
    std::fprintf(stderr, "vorn: %s %s %s. Go on? [y/N] ", Render::echo(operation).c_str(),
                 passThrough(operation) ? "sends a raw command that may change" : "changes the firmware or data of",
                 what.c_str());
    std::fflush(stderr);
    std::string answer;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        answer += static_cast<char>(c);
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes")
        return;
    throw CommandError("not confirmed: nothing was sent", EXIT_STATUS_USAGE);
}

Progress::Progress(bool shown, const std::string& device, const std::string& operation, unsigned long long bytes)
    : m_shown(shown && isatty(STDERR_FILENO) == 1 && !Diagnostics::quiet()),
      m_device(device),
      m_operation(operation),
      m_bytes(bytes),
      m_stage(bytes != 0 ? "sending the image" : "running"),
      m_running(false),
      m_start(nowMilliseconds())
{
    if (!m_shown)
        return;
    m_sent.reset(new Diagnostics::SentBytes());
    draw(false);
    start();
}

Progress::~Progress()
{
    stop();
}

void Progress::start()
{
    m_running = true;
    m_thread = std::thread([this]() {
        while (m_running.load()) {
            for (int i = 0; i < 5 && m_running.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (m_running.load())
                draw(false);
        }
    });
}

void Progress::stop()
{
    if (m_running.load()) {
        m_running = false;
        m_thread.join();
    }
}

void Progress::stage(const std::string& stage)
{
    if (!m_shown)
        return;
    // The drawing thread is stopped while the stage text changes; what
    // follows the operation is not its data.
    stop();
    if (m_sent) {
        m_sentBefore = m_sent->bytes();
        m_sent.reset();
    }
    m_stage = stage;
    draw(false);
    start();
}

void Progress::finish(bool succeeded)
{
    if (!m_shown)
        return;
    stop();
    m_stage = succeeded ? "done" : "failed";
    if (m_sent) {
        m_sentBefore = m_sent->bytes();
        m_sent.reset();
    }
    draw(true);
}

void Progress::draw(bool last)
{
    const long long seconds = (nowMilliseconds() - m_start) / 1000;
    std::string line = Render::printable(m_device) + ": " + Render::printable(m_operation) + ": " + m_stage;
    const unsigned long long sent = m_sent ? m_sent->bytes() : m_sentBefore;
    if (m_bytes != 0 && sent != 0) {
        const unsigned long long percent = sent >= m_bytes ? 100 : sent * 100 / m_bytes;
        line += ", sent " + std::to_string(sent) + " of " + std::to_string(m_bytes) + " bytes (" +
                std::to_string(percent) + "%)";
    } else if (m_bytes != 0) {
        line += ", image " + std::to_string(m_bytes) + " bytes";
    } else if (sent != 0) {
        line += ", sent " + std::to_string(sent) + " bytes";
    }
    line += ", " + std::to_string(seconds) + "s";
    // \r and erase-to-end redraw the line in place.
    std::fprintf(stderr, "\r\033[K%s%s", line.c_str(), last ? "\n" : "");
    std::fflush(stderr);
}

void Revisions::readBefore(Core::Device& device)
{
    before = TreeView::firmwareRevision(device);
}

void Revisions::readAfter(Session& session, const std::string& uniqueId)
{
    try {
        session.discover();
        Common::shared_ptr<Core::Device> device = session.device(uniqueId);
        after = TreeView::firmwareRevision(*device);
        pending = pendingRevision(*device);
    } catch (const CommandError&) {
        gone = true;
    }
}

bool Revisions::unchanged() const { return !gone && before == after && pending.empty(); }

std::string Revisions::text() const
{
    std::string out = "Firmware before: " + Render::printable(before.empty() ? "(not reported)" : before) + "\n";
    if (gone)
        out += "Firmware after: (the device was not found again)\n";
    else
        out += "Firmware after: " + Render::printable(after.empty() ? "(not reported)" : after) + "\n";
    if (!pending.empty())
        out += "Firmware pending: " + Render::printable(pending) + "\n";
    return out;
}

Render::Json Revisions::json() const
{
    Render::Json out = Render::Json::object();
    out["before"] = before;
    out["after"] = gone ? Render::Json(nullptr) : Render::Json(after);
    out["pending"] = pending.empty() ? Render::Json(nullptr) : Render::Json(pending);
    out["device_found_after"] = !gone;
    return out;
}

}  // namespace Changes
}  // namespace Client
