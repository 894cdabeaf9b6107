// The debug log on standard error, notes and warnings.
#include "diagnostics.h"

#include <cstdio>

#include "debuglogger.h"
#include "outputstream.h"
#include "render.h"
#include "sharedptr.h"

namespace Client {
namespace Diagnostics {

namespace {

bool g_quiet = false;
// A stream of ours is registered (a batch line's -v adds none of its own).
bool g_logging = false;

// The payload level of the operating-system layer: whole request
// structures, written only with -vv.
const int LEVEL_PAYLOAD = 0x2000;

// Collects each log line and writes it to standard error, printable. With
// dumps off, the lines of data dumps (their message starts with a blank)
// are left out.
class StandardErrorStream : public Common::OutputStream {
public:
    explicit StandardErrorStream(bool dumps) : m_dumps(dumps) {}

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
        // "[stamp] message"
        const std::string::size_type end = m_line.find("] ");
        const bool dump = end != std::string::npos && end + 2 < m_line.size() && m_line[end + 2] == ' ';
        if (m_dumps || !dump) {
            const std::string text = Render::printable(m_line) + "\n";
            std::fwrite(text.data(), 1, text.size(), stderr);
        }
        m_line.clear();
    }

    bool m_dumps;
    std::string m_line;
};

}  // namespace

Scope::Scope(int verbosity, bool quiet) : m_logging(verbosity > 0 && !g_logging), m_quietBefore(g_quiet)
{
    g_quiet = quiet || m_quietBefore;
    if (!m_logging)
        return;
    g_logging = true;
    const bool dumps = verbosity > 1;
    const int mask = dumps ? ~0 : ~LEVEL_PAYLOAD;
    Common::DebugLogger::RegisterDebugOutputStream(
        mask, Common::shared_ptr<Common::OutputStream>(new StandardErrorStream(dumps)));
}

Scope::~Scope()
{
    g_quiet = m_quietBefore;
    if (m_logging) {
        Common::DebugLogger::UnRegisterAllDebugOutputStreams();
        g_logging = false;
    }
}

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

}  // namespace Diagnostics
}  // namespace Client
