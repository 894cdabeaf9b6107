// Firmware- and data-changing operations: consent, progress, revisions.
#include "changes.h"

#include <cstdlib>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "commanderror.h"
#include "diagnostics.h"
#include "signalscope.h"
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

// Harmless operations that still send the controller a command of their
// own while another vorn process may be changing it: they take the change
// lock without asking.
const char* const kLocking[] = {
    "OPERATION_REQUERY_PHYSICAL_DEVICE",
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

// Operations whose setting lives in the process, not on the device.
const char* const kModuleWide[] = {
    "OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY",
    "OPERATION_WRITE_SET_CAPABILITY_MASK",
    "OPERATION_WRITE_CACHE_SETTINGS",
};

// Write-kind operations whose commands are a discovery of their own: a new
// look at the devices, which matches each device to its node by what the
// device is, not by the number an earlier look found.
const char* const kDiscoversAgain[] = {
    "OPERATION_WRITE_REENUMERATE",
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

}  // namespace

bool changesFirmwareOrData(const std::string& operation) { return listed(kChanging, operation); }

bool passThrough(const std::string& operation) { return listed(kPassThrough, operation); }

bool needsConsent(const std::string& operation, bool readOnlyCommand)
{
    if (passThrough(operation))
        return !readOnlyCommand;
    return listed(kChanging, operation) || listed(kAlsoAsking, operation);
}

bool asksWhoItIs(const std::string& operation) { return heldToDiscoveredNodes(operation); }

bool takesChangeLock(const std::string& operation, bool readOnlyCommand)
{
    return needsConsent(operation, readOnlyCommand) || listed(kLocking, operation);
}

bool classified(const std::string& operation)
{
    return listed(kChanging, operation) || listed(kAlsoAsking, operation) || listed(kPassThrough, operation) ||
           listed(kHarmless, operation) || listed(kReads, operation);
}

bool moduleWide(const std::string& operation) { return listed(kModuleWide, operation); }

bool heldToDiscoveredNodes(const std::string& operation)
{
    return !listed(kModuleWide, operation) && !listed(kDiscoversAgain, operation);
}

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

void confirm(const std::string& operation, Core::Device& device, bool yes, bool readOnlyCommand,
             const std::string& caveat)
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
    if (!caveat.empty())
        what += "; " + Render::printable(caveat);
    std::fprintf(stderr, "vorn: %s %s %s. Go on? [y/N] ", Render::echo(operation).c_str(),
                 passThrough(operation) ? "sends a raw command that may change" : "changes the firmware or data of",
                 what.c_str());
    std::fflush(stderr);
    // A stop while the answer is awaited (Ctrl-C at the question of a
    // batch's line, which holds the signals) is no answer to wait for.
    while (SignalScope::holding()) {
        if (SignalScope::stopAsked())
            SignalScope::stopBeforeChange("before the change began");
        struct pollfd in = {STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 100) != 0)
            break;
    }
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

namespace {

typedef Revisions::Arguments Arguments;

// The value of an argument, empty when it is not given.
std::string argument(const Arguments& arguments, const char* name)
{
    for (const std::pair<std::string, std::string>& a : arguments)
        if (a.first == name)
            return a.second;
    return std::string();
}

// Why the new firmware waits, from the result and the arguments; empty
// when nothing does.
typedef std::string (*PendingRule)(const Core::OperationReturn& result, const Arguments& arguments, bool nvmeDrive);

// A mode that saves the image and defers its activation (0Eh), chosen by
// the arguments or, where the product decides the mode, named in the
// result.
std::string deferredMode(const Core::OperationReturn& result, const Arguments& arguments, bool)
{
    for (const char* name : {"ATTR_NAME_SCSI_WRITE_BUFFER_MODE", "ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND"}) {
        const std::string mode = result.hasAttribute(name) ? result.getValueFor(name) : argument(arguments, name);
        if (!mode.empty() && mode.size() <= 9 && mode.find_first_not_of("0123456789") == std::string::npos &&
            std::stoul(mode) == 0x0E)
            return "saved with deferred activation (mode 0Eh): takes effect at the device's next reset or activation";
    }
    return std::string();
}

// A drive: a deferred mode; on the NVMe path a commit that needs a reset,
// or the default commit that stores the image in a slot without running it,
// as the drive's slot log showed it after the commit (the arguments alone
// show nothing stored).
std::string drivePending(const Core::OperationReturn& result, const Arguments& arguments, bool nvmeDrive)
{
    const char* const reset = "ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW";
    if (result.hasAttribute(reset) &&
        result.getValueFor(reset) != "ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_NONE")
        return "takes effect at the drive's next reset (" + result.getValueFor(reset) + ")";
    const char* const slot = "ATTR_NAME_NVME_STORED_SLOT";
    const char* const stored = "ATTR_NAME_NVME_STORED_SLOT_REVISION";
    if (nvmeDrive && result.hasAttribute(slot))
        return "stored in firmware slot " + result.getValueFor(slot) +
               (result.hasAttribute(stored) ? " (revision " + result.getValueFor(stored) + ")" : std::string()) +
               " without activation (ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE): takes effect once activated";
    return deferredMode(result, arguments, nvmeDrive);
}

std::string nextReboot(const Core::OperationReturn&, const Arguments&, bool)
{
    return "staged: takes effect at the next reboot";
}

// The device the operation ran on, or the enclosure processors a
// multi-processor flash names (ATTR_NAME_UNIQUE_ID arguments) or, when it
// names none, every one below the device.
enum Target { SELF, PROCESSORS };

// The flash verdict table: per operation that changes firmware, which
// device's which attribute is its revision, and what means pending. An
// operation with no revision attribute says why none is compared.
struct VerdictRow {
    const char* operation;
    Target target;
    const char* revision;      // attribute; null: none readable
    const char* notReadable;   // why, when there is none
    PendingRule pending;       // null: nothing is ever pending but a pending revision the device reports
    bool reset;                // a reset: it changes the revision when an image was pending before it
    // A revision the device reports only in part: an equal one after is no
    // evidence that nothing changed, only that the part reported did not.
    const char* partial;
    // Arguments that ask only to activate (or to schedule, validate or
    // abort an activation of) what is already stored: no image goes in,
    // so a pending revision that was there before still counts.
    bool (*activationOnly)(const Arguments& arguments) = nullptr;
    // A device that never reports a pending revision: nothing pending
    // before its reset is not known, only not reported.
    bool noPendingReported = false;
};

// The controller's online activation commands store no image.
bool controllerActivation(const Arguments& arguments)
{
    const std::string cmd = argument(arguments, "ATTR_NAME_CMD");
    return !cmd.empty() && cmd != "ATTR_VALUE_CMD_SIMPLE_FLASH";
}

const VerdictRow kVerdicts[] = {
    {"OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE", SELF, "ATTR_NAME_FIRMWARE_VERSION", nullptr, nullptr, false, nullptr,
     controllerActivation},
    {"OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", SELF, "ATTR_NAME_FIRMWARE_REVISION", nullptr, drivePending, false, nullptr},
    {"OPERATION_WRITE_FLASH_TAPE_DRIVE", SELF, "ATTR_NAME_REVISION_LEVEL", nullptr, deferredMode, false, nullptr},
    {"OPERATION_WRITE_FLASH_SEP_FIRMWARE", PROCESSORS, "ATTR_NAME_FIRMWARE_REVISION", nullptr, deferredMode, false, nullptr},
    {"OPERATION_WRITE_FLASH_SES_FIRMWARE", SELF, "ATTR_NAME_FIRMWARE_REVISION", nullptr, deferredMode, false, nullptr},
    {"OPERATION_WRITE_FLASH_BACKPLANE_PIC", SELF, "ATTR_NAME_BACKPLANE_PIC_IMAGE_VERSION", nullptr, nullptr, false, nullptr},
    // The controller reports a carrier's version in one byte, its major
    // number: 1.00 and 1.50 both read 1.
    {"OPERATION_WRITE_FLASH_DRIVE_KESTRUNE", SELF, "ATTR_NAME_CARRIER_APPLICATION_VERSION", nullptr, nullptr, false,
     "the carrier reports only its major version number (ATTR_NAME_CARRIER_APPLICATION_VERSION), so a change "
     "below it is not read"},
    {"OPERATION_WRITE_FLASH_NVRAM", SELF, nullptr, "the backplane NVRAM holds data, not a firmware revision", nullptr, false, nullptr},
    {"OPERATION_WRITE_FLASH_FBWC", SELF, nullptr, "the controller does not report the cache module's revision",
     nullptr, false, nullptr},
    {"OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE", SELF, "ATTR_NAME_FIRMWARE_REVISION", nullptr, nextReboot, false, nullptr},
    {"OPERATION_WRITE_TOGGLE_ACTIVE_ROM_IMAGE", SELF, nullptr,
     "it switches the image the controller starts, which runs after its next reset", nullptr, false, nullptr},
    // A reset runs the image that was pending: a controller's flashed image,
    // an enclosure processor's deferred one.
    {"OPERATION_WRITE_SOFT_RESET_ARRAY_CONTROLLER", SELF, "ATTR_NAME_FIRMWARE_VERSION", nullptr, nullptr, true, nullptr},
    {"OPERATION_WRITE_RESET_SEP", SELF, "ATTR_NAME_FIRMWARE_REVISION", nullptr, nullptr, true, nullptr, nullptr, true},
};

const VerdictRow* verdictRow(const std::string& operation)
{
    for (const VerdictRow& row : kVerdicts)
        if (operation == row.operation)
            return &row;
    return nullptr;
}

std::string trimmed(const std::string& text)
{
    const std::string::size_type first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The attributes that name a revision waiting to run.
const char* const kPendingRevisionNames[] = {"ATTR_NAME_FIRMWARE_VERSION_PENDING", "ATTR_NAME_PENDING_FIRMWARE_REVISION",
                                             "ATTR_NAME_STAGED_FIRMWARE_REVISION"};

std::string pendingRevision(Core::Device& device)
{
    for (const char* name : kPendingRevisionNames) {
        if (device.hasAttribute(name)) {
            const std::string text = trimmed(device.getValueFor(name));
            if (!text.empty())
                return text;
        }
    }
    return std::string();
}

// The device below `device` whose unique id is `id`; null when none is.
Core::Device* deviceBelow(Core::Device& device, const std::string& id)
{
    for (Core::Device::ChildIterator it = device.beginChild(); it != device.endChild(); ++it) {
        if (!*it)
            continue;
        if ((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID) == id)
            return it->get();
        if (Core::Device* found = deviceBelow(**it, id))
            return found;
    }
    return nullptr;
}

void collectProcessors(Core::Device& device, std::vector<std::string>& ids)
{
    for (Core::Device::ChildIterator it = device.beginChild(); it != device.endChild(); ++it) {
        if (!*it)
            continue;
        if ((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) == "ATTR_VALUE_TYPE_SEP")
            ids.push_back((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID));
        collectProcessors(**it, ids);
    }
}

const char* const kUniqueId = "ATTR_NAME_UNIQUE_ID";

// What another device reports where both looks read the field (the one
// rule of DeviceIdentity::Compare): empty when the device found after is
// the one found before, or when no device reports there now.
std::string anotherAnswers(const Revisions::Target& before, Core::Device& after)
{
    namespace Identity = Operations::DeviceIdentity;
    const Identity::Kind* kind = Identity::KindOf(after);
    Identity::Check check = Identity::Compare(before.identity, Identity::Published(after), kind);
    // A processor that came back at another address its product moves to
    // once new firmware runs is still the one flashed.
    if (check.outcome == Identity::Check::OTHER &&
        Identity::CompareRestarted(before.recorded, Identity::Recorded(after), kind, after.getValueFor("ATTR_NAME_PRODUCT_ID"),
                                   std::strtof(before.before.c_str(), nullptr))
                .outcome == Identity::Check::SAME)
        return std::string();
    return check.outcome == Identity::Check::OTHER ? check.words : std::string();
}

}  // namespace

std::string acceptedNotConfirmed(const Core::OperationReturn& result, const std::string& device)
{
    // A second toggle switches the image back.
    if (result.getValueFor("ATTR_NAME_OPERATION_FAILURE_REASON") !=
        "ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVE_IMAGE_NOT_CONFIRMED")
        return std::string();
    return "the switch was accepted and could not be confirmed; look with 'vorn show " + device +
           "' before trying again (another switch would undo it)";
}

void Revisions::readBefore(const std::string& operation, Core::Device& device, const Arguments& arguments)
{
    m_operation = operation;
    m_arguments = arguments;
    m_nvmeDrive = device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) ==
                      "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE" &&
                  device.getValueFor("ATTR_NAME_PROTOCOL") == "ATTR_VALUE_PROTOCOL_NVME";
    const VerdictRow* row = verdictRow(operation);
    if (row == nullptr || row->revision == nullptr) {
        notReadable = row != nullptr ? row->notReadable : "the operation changes no firmware revision";
        return;
    }
    attribute = row->revision;
    m_pendingBefore = pendingRevision(device);
    const std::string self = device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
    std::vector<std::string> ids;
    if (row->target == PROCESSORS && device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) != "ATTR_VALUE_TYPE_SEP") {
        for (const std::pair<std::string, std::string>& a : arguments)
            if (a.first == kUniqueId)
                ids.push_back(a.second);
        if (ids.empty()) {
            // Without ids the flash takes the processors of the product it
            // names: only they were meant to change.
            std::vector<std::string> all;
            collectProcessors(device, all);
            const std::string product = argument(arguments, "ATTR_NAME_PRODUCT_ID");
            for (const std::string& id : all) {
                Core::Device* sep = deviceBelow(device, id);
                if (!product.empty() && sep != nullptr && sep->getValueFor("ATTR_NAME_PRODUCT_ID") == product)
                    ids.push_back(id);
            }
            if (ids.empty())
                ids = all;
        }
    } else {
        ids.push_back(self);
    }
    for (const std::string& id : ids) {
        Target target;
        target.id = id;
        Core::Device* holder = id == self ? &device : deviceBelow(device, id);
        if (holder != nullptr) {
            target.before = trimmed(holder->getValueFor(attribute));
            target.identity = Operations::DeviceIdentity::Published(*holder);
            target.recorded = Operations::DeviceIdentity::Recorded(*holder);
        }
        targets.push_back(target);
    }
}

void Revisions::readAfter(Session& session)
{
    if (targets.empty())
        return;
    // A device whose read fails during the discovery is kept as it was,
    // revision and all: the revision and what was pending are taken away
    // first, so that what is found afterwards was read from the device in
    // this discovery.
    for (Target& target : targets) {
        try {
            Common::shared_ptr<Core::Device> device = session.device(target.id);
            device->Clear(attribute);
            for (const char* name : kPendingRevisionNames)
                device->Clear(name);
        } catch (const CommandError&) {
        }
    }
    try {
        session.discover();
    } catch (const CommandError&) {
        for (Target& target : targets)
            target.gone = true;
        return;
    }
    for (Target& target : targets) {
        try {
            Common::shared_ptr<Core::Device> device = session.device(target.id);
            // Another device at the same id (a disk swapped into the bay)
            // runs a revision of its own.
            target.another = anotherAnswers(target, *device);
            if (!target.another.empty())
                continue;
            target.read = device->hasAttribute(attribute) && !trimmed(device->getValueFor(attribute)).empty();
            target.after = target.read ? trimmed(device->getValueFor(attribute)) : std::string();
            if (pending.empty())
                pending = pendingRevision(*device);
        } catch (const CommandError&) {
            target.gone = true;
        }
    }
}

namespace {

// How bad a verdict is, for the worst of a run's targets.
int rank(Revisions::Verdict verdict)
{
    switch (verdict) {
    case Revisions::UNCHANGED: return 5;
    case Revisions::NOT_READ: return 4;
    case Revisions::NOT_CONFIRMED: return 3;
    case Revisions::PENDING: return 2;
    case Revisions::NOT_READABLE: return 1;
    case Revisions::CHANGED: return 0;
    }
    return 5;
}

}  // namespace

const Revisions::Target* Revisions::worst() const
{
    const Target* found = nullptr;
    for (const Target& target : targets)
        if (found == nullptr || rank(target.verdict) > rank(found->verdict))
            found = &target;
    return found;
}

Revisions::Verdict Revisions::judge(const Core::OperationReturn& result)
{
    const VerdictRow* row = verdictRow(m_operation);
    if (attribute.empty() || targets.empty()) {
        m_verdict = NOT_READABLE;
        if (notReadable.empty())
            notReadable = "no device reports the revision";
        return m_verdict;
    }
    std::string reason;
    // A failed operation left nothing waiting by its own word; a pending
    // revision the device reports still counts.
    if (row != nullptr && row->pending != nullptr && result)
        reason = row->pending(result, m_arguments, m_nvmeDrive);
    // A pending revision is this write's evidence only when it was not
    // pending before it: a write that stored nothing leaves the old one.
    const bool activationOnly = row != nullptr && row->activationOnly != nullptr && row->activationOnly(m_arguments);
    bool pendingBefore = false;
    if (reason.empty() && !pending.empty()) {
        if (pending != m_pendingBefore || activationOnly)
            reason = "revision " + pending + " is pending: takes effect at the device's next reset";
        else
            pendingBefore = true;
    }
    const bool reset = row != nullptr && row->reset;
    const bool noPendingReported = row != nullptr && row->noPendingReported;
    // Each target on its own: a revision not read is never taken as a
    // change, and one processor that kept its firmware is not hidden by
    // another that changed.
    for (Target& target : targets) {
        if (target.gone || !target.read)
            target.verdict = NOT_READ;
        else if (target.before != target.after)
            target.verdict = CHANGED;
        else if (row != nullptr && row->partial != nullptr)
            target.verdict = NOT_READ;
        else if (reset)
            target.verdict = !m_pendingBefore.empty() ? UNCHANGED : noPendingReported ? NOT_CONFIRMED : NOT_READABLE;
        else if (!reason.empty())
            target.verdict = PENDING;
        else
            target.verdict = pendingBefore ? NOT_CONFIRMED : UNCHANGED;
    }
    m_verdict = worst()->verdict;
    if (m_verdict == NOT_READ && !worst()->another.empty())
        anotherDevice = "another device than the one discovered answers at " + worst()->id + ": " + worst()->another;
    if (m_verdict == PENDING)
        pendingReason = reason;
    if (m_verdict == NOT_READ && worst()->read && row != nullptr && row->partial != nullptr)
        notReadReason = row->partial;
    if (m_verdict == NOT_READABLE)
        notReadable = "nothing was pending before the reset, so it changes no revision";
    if (m_verdict == NOT_CONFIRMED && reset) {
        notConfirmedReason = "the device reports no pending revision, so whether an image waited for this reset is "
                             "not known, and its revision did not change";
        notConfirmedWarns = false;
    } else if (m_verdict == NOT_CONFIRMED) {
        notConfirmedReason = "revision " + pending + " was pending before the write as well, so it shows nothing of "
                             "this image";
        notConfirmedWarns = true;
    }
    return m_verdict;
}

std::string Revisions::text() const
{
    if (targets.empty())
        return "Firmware: no revision compared: " + Render::printable(notReadable) + "\n";
    std::string out;
    for (const Target& target : targets) {
        const std::string of = targets.size() == 1 ? std::string() : " (" + Render::printable(target.id) + ")";
        out += "Firmware before" + of + ": " + Render::printable(target.before.empty() ? "(not reported)" : target.before) +
               "\n";
        if (target.gone)
            out += "Firmware after" + of + ": (the device was not found again)\n";
        else if (!target.another.empty())
            out += "Firmware after" + of + ": (not read: another device answers there: " +
                   Render::printable(target.another) + ")\n";
        else if (!target.read)
            out += "Firmware after" + of + ": (not read)\n";
        else
            out += "Firmware after" + of + ": " + Render::printable(target.after) + "\n";
    }
    if (!notReadReason.empty())
        out += "Not read: " + Render::printable(notReadReason) + "\n";
    if (m_verdict == NOT_CONFIRMED)
        out += "Not confirmed: " + Render::printable(notConfirmedReason) + "\n";
    if (!pending.empty())
        out += "Firmware pending: " + Render::printable(pending) + "\n";
    if (m_verdict == PENDING)
        out += "Pending: " + Render::printable(pendingReason) + "\n";
    return out;
}

Render::Json Revisions::json() const
{
    static const char* const kVerdictWords[] = {"changed", "pending", "unchanged", "not_readable", "not_read",
                                                  "not_confirmed"};
    Render::Json out = Render::Json::object();
    const Target first = worst() ? *worst() : Target();
    out["before"] = targets.empty() ? Render::Json(nullptr) : Render::Json(first.before);
    out["after"] = targets.empty() || !first.read ? Render::Json(nullptr) : Render::Json(first.after);
    out["pending"] = pending.empty() ? Render::Json(nullptr) : Render::Json(pending);
    out["device_found_after"] = !first.gone;
    out["verdict"] = kVerdictWords[m_verdict];
    out["reason"] = m_verdict == PENDING ? Render::Json(pendingReason)
                    : m_verdict == NOT_READABLE ? Render::Json(notReadable)
                    : m_verdict == NOT_CONFIRMED ? Render::Json(notConfirmedReason)
                    : !notReadReason.empty()    ? Render::Json(notReadReason)
                    : !anotherDevice.empty()    ? Render::Json(anotherDevice)
                                                : Render::Json(nullptr);
    out["attribute"] = attribute.empty() ? Render::Json(nullptr) : Render::Json(attribute);
    Render::Json devices = Render::Json::array();
    for (const Target& target : targets) {
        Render::Json d = Render::Json::object();
        d["id"] = target.id;
        d["before"] = target.before;
        d["after"] = !target.read ? Render::Json(nullptr) : Render::Json(target.after);
        d["verdict"] = kVerdictWords[target.verdict];
        devices.push_back(d);
    }
    out["devices"] = devices;
    return out;
}

}  // namespace Changes
}  // namespace Client
