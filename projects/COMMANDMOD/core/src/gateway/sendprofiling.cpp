/*
 * Times a send and writes how long it took to the debug log, but only if profiling is on both when
 * the timer is built and when the line is written.
 */
#include "sendprofiling.h"

#include "debuglogger.h"
#include "interfacecommandmod.h"

#include <cstdio>

SendTimer::SendTimer()
{
    if (Interface::CommandMod::profilingEnabled())
        m_timer.emplace();
}

void LogSendTime(SendTimer const& timer, int level, char const* format, bool withValue, unsigned int value)
{
    if (!timer.running() || !Interface::CommandMod::profilingEnabled())
        return;
    // The largest float prints 39 digits, a point and 6 decimals under %f, which fits.
    char seconds[153] = {0};
    std::snprintf(seconds, sizeof seconds, "%f", static_cast<double>(timer.elapsedSeconds()));
    char line[512] = {0};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (withValue)
        std::snprintf(line, sizeof line, format, value, seconds);
    else
        std::snprintf(line, sizeof line, format, seconds);
#pragma GCC diagnostic pop
    if (level == 0)
        Common::DebugLogger::LogCommand("%s", line);
    else
        Common::DebugLogger::Log(level, "%s", line);
}
