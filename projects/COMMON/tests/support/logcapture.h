// A captured debug log for tests: registers a stream with the debug logger
// for its lifetime and keeps what was written.
#ifndef VORN_COMMON_TESTS_LOGCAPTURE_H
#define VORN_COMMON_TESTS_LOGCAPTURE_H

#include "debuglogger.h"
#include "outputstream.h"
#include "sharedptr.h"

#include <cstddef>
#include <string>
#include <vector>

namespace TestSupport {

// Collects what the debug logger writes to one stream.
class CaptureStream : public Common::OutputStream
{
public:
    explicit CaptureStream(std::string& text) : m_text(text) {}
    void Accept(const char* data, const unsigned long& length) override { m_text.append(data, length); }

private:
    std::string& m_text;
};

// Registers a stream with `mask` for its lifetime. Count() gives how often a
// text was written, Lines() the messages without their time stamps.
class LogCapture
{
public:
    explicit LogCapture(int mask = 0xFFFF)
    {
        Common::DebugLogger::RegisterDebugOutputStream(
            mask, Common::shared_ptr<Common::OutputStream>(new CaptureStream(m_text)));
    }
    ~LogCapture() { Common::DebugLogger::UnRegisterAllDebugOutputStreams(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& Text() const { return m_text; }

    unsigned int Count(const std::string& text) const
    {
        unsigned int count = 0;
        for (std::size_t at = m_text.find(text); at != std::string::npos; at = m_text.find(text, at + 1))
            ++count;
        return count;
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < m_text.size()) {
            // Every message begins with "[" stamp "] ".
            std::size_t open = m_text.find("] ", start);
            std::size_t next = m_text.find("\n[", open == std::string::npos ? start : open);
            std::size_t end = next == std::string::npos ? m_text.size() : next + 1;
            std::string line = m_text.substr(open + 2, end - open - 2);
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
            start = end;
        }
        return lines;
    }

    bool Contains(const std::string& line) const
    {
        for (const std::string& l : Lines())
            if (l == line)
                return true;
        return false;
    }

private:
    std::string m_text;
};

} // namespace TestSupport

#endif
