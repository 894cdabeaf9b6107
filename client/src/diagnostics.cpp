// The debug log on standard error, notes and warnings.
#include "diagnostics.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "busynodes.h"
#include "debuglogger.h"
#include "hostbusadapternames.h"
#include "outputstream.h"
#include "render.h"
#include "sharedptr.h"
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

BusyNodeWatch::BusyNodeWatch()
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
}

}  // namespace Diagnostics
}  // namespace Client
