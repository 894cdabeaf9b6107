// Helpers of the operating-system layer's tests: handles, a captured debug
// log and a fixture that installs the simulated machine's platform.
#ifndef VORN_SYSMOD_TESTS_SYSMODTESTSUPPORT_H
#define VORN_SYSMOD_TESTS_SYSMODTESTSUPPORT_H

#include "debuglogger.h"
#include "devicehandle.h"
#include "outputstream.h"
#include "sharedptr.h"
#include "simplatform.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace SysModTest {

inline std::string Handle(std::initializer_list<std::pair<int, std::string>> fields)
{
    Core::SysMod::DevicePropertyTable table;
    for (const auto& field : fields)
        table[field.first] = field.second;
    return Core::SysMod::toDeviceInfo(table);
}

// Collects what the debug logger writes to one stream.
class CaptureStream : public Common::OutputStream
{
public:
    explicit CaptureStream(std::string& text) : m_text(text) {}
    void Accept(const char* data, const unsigned long& length) override { m_text.append(data, length); }

private:
    std::string& m_text;
};

// Registers a stream with `mask` for its lifetime; Lines() gives the
// messages without their time stamps.
class LogCapture
{
public:
    explicit LogCapture(int mask)
    {
        Common::DebugLogger::RegisterDebugOutputStream(
            mask, Common::shared_ptr<Common::OutputStream>(new CaptureStream(m_text)));
    }
    ~LogCapture() { Common::DebugLogger::UnRegisterAllDebugOutputStreams(); }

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

    const std::string& Text() const { return m_text; }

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

// Installs the simulated platform for each test.
class SimTest : public ::testing::Test
{
protected:
    void SetUp() override { platform.Install(); }
    void TearDown() override { platform.Uninstall(); }

    Sim::SimPlatform platform;
};

} // namespace SysModTest

#endif
