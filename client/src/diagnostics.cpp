// The debug log on standard error, notes and warnings.
#include "diagnostics.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "busynodes.h"
#include "debuglogger.h"
#include "hostbusadapternames.h"
#include "keptvalues.h"
#include "outputstream.h"
#include "render.h"
#include "sharedptr.h"
#include "treeview.h"
#include "vornmodnames.h"
#include "words.h"

namespace Client {
namespace Diagnostics {

namespace {

bool g_quiet = false;
// A stream of ours is registered (a batch line's -v adds none of its own).
bool g_logging = false;
// Bytes sent, counted while a SentBytes lives.
std::atomic<unsigned long long> g_sent(0);
std::atomic<bool> g_counting(false);
// Why the first log line that could not be written whole failed (0: none
// did); the log is written from the library's threads too.
std::atomic<int> g_logError(0);

// The command log's line of a data-out command ends its direction with
// "Dir:Out,DBS:<bytes>".
void countSent(const std::string& line)
{
    const std::string::size_type at = line.find("Dir:Out,DBS:");
    if (at == std::string::npos)
        return;
    const char* digits = line.c_str() + at + 12;
    if (*digits < '0' || *digits > '9')
        return;
    g_sent += std::strtoull(digits, nullptr, 10);
}

// The payload level of the operating-system layer: whole request
// structures, written only with -vv.
const int LEVEL_PAYLOAD = 0x2000;

// Collects each log line and writes it to standard error, printable. With
// dumps off, the lines of data dumps (their message starts with a blank)
// are left out.
class StandardErrorStream : public Common::OutputStream {
public:
    StandardErrorStream(bool print, bool dumps) : m_print(print), m_dumps(dumps) {}

    virtual void Accept(const char* data, const unsigned long& length)
    {
        for (unsigned long i = 0; i < length; ++i) {
            if (data[i] != '\n') {
                m_line += data[i];
                continue;
            }
            write();
        }
    }

    virtual ~StandardErrorStream()
    {
        if (!m_line.empty())
            write();
    }

private:
    void write()
    {
        if (g_counting.load())
            countSent(m_line);
        if (!m_print) {
            m_line.clear();
            return;
        }
        // "[stamp] message"
        const std::string::size_type end = m_line.find("] ");
        const bool dump = end != std::string::npos && end + 2 < m_line.size() && m_line[end + 2] == ' ';
        if (m_dumps || !dump) {
            const std::string text = Render::printable(m_line) + "\n";
            errno = 0;
            if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) {
                int none = 0;
                g_logError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
            }
        }
        m_line.clear();
    }

    bool m_print;
    bool m_dumps;
    std::string m_line;
};

}  // namespace

namespace {

// A long wait for a device (an NVMe firmware activation) said while it runs.
void waitNote(const std::string& words) { note(Render::printable(words)); }

}  // namespace

Scope::Scope(int verbosity, bool quiet) : m_logging(verbosity > 0 && !g_logging), m_quietBefore(g_quiet)
{
    g_quiet = quiet || m_quietBefore;
    Core::SysMod::BusyNodes::SetWaitListener(&waitNote);
    if (!m_logging)
        return;
    g_logging = true;
    const bool dumps = verbosity > 1;
    const int mask = dumps ? ~0 : ~LEVEL_PAYLOAD;
    Common::DebugLogger::RegisterDebugOutputStream(
        mask, Common::shared_ptr<Common::OutputStream>(new StandardErrorStream(true, dumps)));
}

Scope::~Scope()
{
    g_quiet = m_quietBefore;
    if (m_logging) {
        Common::DebugLogger::UnRegisterAllDebugOutputStreams();
        g_logging = false;
    }
}

// The levels of the command log's lines: controller, SCSI and CSMI
// commands.
const int COMMAND_LEVELS = 16 | 32 | 64;

SentBytes::SentBytes() : m_listening(!g_logging)
{
    g_sent = 0;
    g_counting = true;
    if (m_listening) {
        g_logging = true;
        Common::DebugLogger::RegisterDebugOutputStream(
            COMMAND_LEVELS, Common::shared_ptr<Common::OutputStream>(new StandardErrorStream(false, false)));
    }
}

SentBytes::~SentBytes()
{
    g_counting = false;
    if (m_listening) {
        Common::DebugLogger::UnRegisterAllDebugOutputStreams();
        g_logging = false;
    }
}

unsigned long long SentBytes::bytes() const { return g_sent.load(); }

int takeLogWriteError() { return g_logError.exchange(0); }

bool quiet() { return g_quiet; }

void note(const std::string& text)
{
    if (!g_quiet)
        std::fprintf(stderr, "vorn: note: %s\n", text.c_str());
}

void warning(const std::string& text)
{
    if (!g_quiet)
        std::fprintf(stderr, "vorn: warning: %s\n", text.c_str());
}

namespace {

void warnBusy(const Core::SysMod::BusyNodes::Busy& busy)
{
    namespace HBA = Interface::StorageMod::HostBusAdapter;
    const char* state = busy.state == Core::SysMod::NODE_HELD          ? HBA::ATTR_VALUE_STATUS_NODE_HELD
                        : busy.state == Core::SysMod::NODE_RESETTING   ? HBA::ATTR_VALUE_STATUS_RESETTING
                        : busy.state == Core::SysMod::NODE_DEAD        ? HBA::ATTR_VALUE_STATUS_CONTROLLER_DEAD
                                                                       : HBA::ATTR_VALUE_STATUS_ADAPTER_BUSY;
    warning(Render::printable(busy.path) + " is " + Words::valueWord(HBA::ATTR_NAME_STATUS, state));
}

}  // namespace

std::uint64_t busyNodesNoted() { return Core::SysMod::BusyNodes::Sequence(); }

void warnBusyNodes(std::uint64_t since)
{
    for (const Core::SysMod::BusyNodes::Busy& busy : Core::SysMod::BusyNodes::Now())
        if (busy.noted > since)
            warnBusy(busy);
}

namespace {

// A node in the state it was found in: a node that goes from one busy state
// to another (a reset that ends with the controller dead) is warned of
// again.
std::string busyKey(const Core::SysMod::BusyNodes::Busy& busy)
{
    return busy.path + '\n' + std::to_string(static_cast<int>(busy.state));
}

}  // namespace

std::uint64_t notAnsweredNoted() { return Core::notAnsweredSequence(); }

namespace {

// The lines of one look: a line a device and kind (reads that kept values,
// listings whose devices are kept, listings whose devices are not shown,
// reads of which nothing is shown, listings shown in part), its operations
// named.
struct NotAnsweredLine {
    std::string device;
    int kind;
    std::string from;
    std::vector<std::string> operations;
};

const std::size_t MOST_LINES = 20;

void warnLook(const std::vector<Core::NotAnswered>& entries)
{
    // A read that runs in both passes may keep its values in one and have
    // nothing to show in the other: what is shown is said.
    std::set<std::pair<std::string, std::string>> keptReads;
    for (const Core::NotAnswered& entry : entries)
        if (!entry.listing && entry.kept)
            keptReads.insert(std::make_pair(entry.device, entry.operation));
    std::vector<NotAnsweredLine> lines;
    for (const Core::NotAnswered& entry : entries) {
        if (!entry.listing && !entry.kept && keptReads.count(std::make_pair(entry.device, entry.operation)))
            continue;
        const int kind = !entry.listing ? (entry.kept ? 0 : 3) : entry.kept ? 1 : entry.partly ? 4 : 2;
        std::vector<NotAnsweredLine>::iterator line =
            std::find_if(lines.begin(), lines.end(), [&](const NotAnsweredLine& l) {
                return l.device == entry.device && l.kind == kind;
            });
        if (line == lines.end()) {
            lines.push_back(NotAnsweredLine{entry.device, kind, entry.from, {}});
            line = lines.end() - 1;
        }
        if (std::find(line->operations.begin(), line->operations.end(), entry.operation) == line->operations.end())
            line->operations.push_back(entry.operation);
    }
    // The mark's words are what show and discover print on such a device.
    std::string text = "not everything answered this look; what did not is marked where shown:";
    for (std::size_t i = 0; i < lines.size() && i < MOST_LINES; ++i) {
        const NotAnsweredLine& line = lines[i];
        std::string operations;
        for (const std::string& name : line.operations)
            operations += (operations.empty() ? "" : ", ") + name;
        text += "\n  " + line.device + ": " + operations + " did not answer; ";
        if (line.kind == 0)
            text += line.from.empty() ? std::string("its values shown are from an earlier look")
                                      : "its values shown are from the look at " + line.from;
        else if (line.kind == 1)
            text += "the devices it listed before are shown as that look found them";
        else if (line.kind == 2)
            text += "what it would list is not shown this look";
        else if (line.kind == 3)
            text += "what it reads is not shown this look";
        else
            text += "what it listed before it failed is shown, the rest is not shown this look";
    }
    if (lines.size() > MOST_LINES)
        text += "\n  ... and " + std::to_string(lines.size() - MOST_LINES) + " more";
    // Device ids and operation names are the library's texts.
    std::string shown;
    std::string::size_type start = 0;
    for (std::string::size_type end = text.find('\n'); ; end = text.find('\n', start)) {
        shown += (start == 0 ? "" : "\n") + Render::printable(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    warning(shown);
}

}  // namespace

std::uint64_t warnNotAnswered(std::uint64_t since, bool& incomplete)
{
    // A look is said once it has ended (its closing entry is there): a
    // watch's look may still be running on the library's thread.
    const std::vector<Core::NotAnswered> entries = Core::notAnsweredSince(since);
    std::uint64_t said = since;
    std::vector<Core::NotAnswered> look;
    for (const Core::NotAnswered& entry : entries) {
        if (!look.empty() && look.front().look != entry.look)
            look.clear();
        if (!entry.device.empty()) {
            look.push_back(entry);
            continue;
        }
        if (!look.empty() && look.front().look == entry.look) {
            // Whatever did not answer, shown from an earlier look or not.
            warnLook(look);
            incomplete = true;
        }
        look.clear();
        said = entry.sequence;
    }
    return said;
}

void warnUntoldAdapters(Core::Device& root, std::set<std::string>& said)
{
    namespace HBA = Interface::StorageMod::HostBusAdapter;
    namespace Root = Interface::VORNMod;
    for (Core::Device::ChildIterator it = root.beginChild(); it != root.endChild(); ++it) {
        if (!*it)
            continue;
        Core::Device& device = **it;
        // Adapters are listed by the module root: nothing below one
        // (drives, volumes, enclosures) is searched, so a look does not end
        // with one more walk over every device of the tree.
        if (device.hasAttributeAndIs(Root::Device::ATTR_NAME_TYPE, Root::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT)) {
            warnUntoldAdapters(device, said);
            continue;
        }
        if (device.getValueFor(HBA::ATTR_NAME_STATUS) == HBA::ATTR_VALUE_STATUS_NOT_TOLD_APART) {
            const std::string address = TreeView::pciAddress(device);
            if (said.insert(address).second)
                warning("the SAS adapter at PCI address " + Render::printable(address) + " (" +
                        Render::printable(TreeView::cell(device, "ID", false)) + ") is " +
                        Words::valueWord(HBA::ATTR_NAME_STATUS, HBA::ATTR_VALUE_STATUS_NOT_TOLD_APART));
        }
    }
}

BusyNodeWatch::BusyNodeWatch() : m_notAnswered(notAnsweredNoted())
{
    for (const Core::SysMod::BusyNodes::Busy& busy : Core::SysMod::BusyNodes::Now())
        m_warned.insert(busyKey(busy));
}

void BusyNodeWatch::warnOfNew()
{
    std::set<std::string> now;
    for (const Core::SysMod::BusyNodes::Busy& busy : Core::SysMod::BusyNodes::Now()) {
        now.insert(busyKey(busy));
        if (m_warned.count(busyKey(busy)) == 0)
            warnBusy(busy);
    }
    m_warned = now;
    // What did not answer in the looks that ended since; a look still
    // running is said once it ends.
    bool incomplete = false;
    m_notAnswered = warnNotAnswered(m_notAnswered, incomplete);
}

}  // namespace Diagnostics
}  // namespace Client
