#include "sysmodlog.h"

#include "debuglogger.h"

#include <cstdarg>
#include <cstdio>

namespace Core {
namespace SysMod {
namespace Log {

bool Active()
{
    return Common::DebugLogger::QueryIsLoggable();
}

void Line(int level, const char* format, ...)
{
    if (!Active())
        return;
    // Cut at the logger's limit rather than dropped.
    char text[Common::DebugLogger::MESSAGE_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Common::DebugLogger::LogMessage(level, text, true, true);
}

void Text(int level, const std::string& text)
{
    if (Active())
        Common::DebugLogger::LogMessage(level, text.c_str(), true, true);
}

void Data(int level, const void* data, int size)
{
    if (Active())
        Common::DebugLogger::LogDataBuffer(level, data, size);
}

void SentData(int level, const char* what, unsigned int length)
{
    Line(level, "%s: %u bytes (contents not logged)", what, length);
}

} // namespace Log
} // namespace SysMod
} // namespace Core
