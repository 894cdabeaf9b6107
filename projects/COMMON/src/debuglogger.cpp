/*
 * Formats log messages and passes them to the registered output streams whose mask shares a bit
 * with the message's level. Log and LogCommand format their arguments into a fixed-size buffer,
 * LogDataBuffer builds a hex dump row by row, and all three end in LogMessage, which does the
 * writing. The stream list, the pause flag and the clock are static and so shared by all callers.
 * A stream has to be registered before messages go anywhere, and messages sent while logging is
 * paused are dropped, not kept for later.
 */
#include "debuglogger.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include <safe_str_lib.h>
}

namespace Common {

// Held while the stream list is changed and while a message is written to the streams.
Synchronization::ProcessMutex DebugLogMutex;

bool DebugLogger::s_logPaused = false;
DebugLogger::StreamList DebugLogger::s_outputStreamList;
// Null means that time stamps come from std::time.
DebugLogger::Clock DebugLogger::s_clock = nullptr;

const int DebugLogger::MESSAGE_BUFFER_SIZE;

namespace {

// Unlocks when the scope is left, also by an exception from a stream. It cannot be copied, since a
// copy would unlock a second time.
class LogLock {
public:
    LogLock() { DebugLogMutex.Lock(); }
    ~LogLock() { DebugLogMutex.Unlock(); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;
};

// The conversions of a printf format that the bounded formatter cannot be
// trusted with: one that writes through a pointer ("%n" with any flags,
// width, precision or length), and wide characters and texts ("%lc", "%ls",
// "%C", "%S"), which it prints as nothing.
struct FormatConversions {
    bool writesBack = false;
    bool wide = false;
};

// Walks the format once. For "%-5ls" it skips '-', '5' and 'l', remembers the 'l', stops at 's'
// and reports a wide text; for "%hn" it stops at 'n' and reports a write.
FormatConversions conversionsOf(const char* format)
{
    FormatConversions found;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        ++p;
        // p now stands on the second '%' of "%%", so the loop moves on past the pair.
        if (*p == '%')
            continue;
        bool longForm = false;
        // The test for the end must come first, because strchr also finds the terminating zero and
        // the loop would run past the format.
        while (*p != '\0' && std::strchr("-+ #0'123456789.*$hlLqjzt", *p) != nullptr) {
            longForm = longForm || *p == 'l';
            ++p;
        }
        if (*p == 'n')
            found.writesBack = true;
        if (*p == 'C' || *p == 'S' || (longForm && (*p == 'c' || *p == 's')))
            found.wide = true;
        // A format that ends inside a conversion stops here, before the loop can step over its
        // terminator.
        if (*p == '\0')
            break;
    }
    return found;
}

// Formats into buffer (MESSAGE_BUFFER_SIZE bytes, zero-filled). A text that
// does not fit is cut at the limit; a format that writes back through a
// pointer leaves the buffer empty. Wide texts are formatted by the C
// library's bounded formatter.
void formatMessage(char* buffer, const char* format, va_list arguments)
{
    const rsize_t size = static_cast<rsize_t>(DebugLogger::MESSAGE_BUFFER_SIZE);
    std::memset(buffer, 0, size);
    if (format == nullptr)
        return;
    const FormatConversions conversions = conversionsOf(format);
    if (conversions.writesBack)
        return;
    if (conversions.wide) {
        // A negative result means that a conversion failed, so any partial text is dropped.
        if (std::vsnprintf(buffer, size, format, arguments) < 0)
            buffer[0] = '\0';
        return;
    }
    va_list copy;
    // vsprintf_s uses up the argument list, so a second formatting needs a copy taken beforehand.
    va_copy(copy, arguments);
    const int result = vsprintf_s(buffer, size, format, arguments);
    // The text was too long. It is formatted again by vsnprintf, which keeps the first size - 1
    // characters and ends them with a zero.
    if (result == -ESNOSPC) {
        std::vsnprintf(buffer, size, format, copy);
    } else if (result < 0) {
        buffer[0] = '\0';
    }
    va_end(copy);
}

// One formatted message with a time stamp and a line end.
void logFormatted(int level, const char* format, va_list arguments)
{
    char buffer[DebugLogger::MESSAGE_BUFFER_SIZE];
    formatMessage(buffer, format, arguments);
    DebugLogger::LogMessage(level, buffer, true, true);
}

} // namespace

// The level is a set of bits: a stream registered with mask 6 gets levels 2 and 4 but not 1, and
// level 0 reaches no stream. A null message is written as an empty text.
void DebugLogger::LogMessage(int level, const char* message, bool timeStamp, bool newLine)
{
    if (s_logPaused || s_outputStreamList.empty())
        return;
    // Held over the whole loop, so that the stamp, text and line end of one message are not mixed
    // with those of another.
    LogLock lock;

    char stamp[64] = "";
    if (timeStamp) {
        const std::time_t now = s_clock != nullptr ? s_clock() : std::time(nullptr);
        struct tm local;
        if (localtime_r(&now, &local) != nullptr) {
            // On a zero result strftime leaves the array's contents unspecified, so it is emptied;
            // the line then starts with "[] ".
            if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0)
                stamp[0] = '\0';
        }
    }
    const char* text = message != nullptr ? message : "";
    const unsigned long textLength = static_cast<unsigned long>(std::strlen(text));
    const unsigned long stampLength = static_cast<unsigned long>(std::strlen(stamp));
    static const unsigned long one = 1;
    static const unsigned long two = 2;

    for (StreamList::iterator it = s_outputStreamList.begin(); it != s_outputStreamList.end(); ++it) {
        if ((it->first & level) == 0)
            continue;
        OutputStream* stream = it->second.get();
        if (stream == nullptr)
            continue;
        if (timeStamp) {
            stream->Accept("[", one);
            stream->Accept(stamp, stampLength);
            stream->Accept("] ", two);
        }
        stream->Accept(text, textLength);
        if (newLine)
            stream->Accept("\n", one);
    }
}

void DebugLogger::Log(int level, const char* format, ...)
{
    // Tested before formatting, so that a message nobody would receive costs little.
    if (s_logPaused || s_outputStreamList.empty())
        return;
    va_list arguments;
    va_start(arguments, format);
    logFormatted(level, format, arguments);
    va_end(arguments);
}

// Uses level 1, so the text reaches the streams whose mask has the lowest bit set.
void DebugLogger::LogCommand(const char* format, ...)
{
    if (s_logPaused || s_outputStreamList.empty())
        return;
    va_list arguments;
    va_start(arguments, format);
    logFormatted(1, format, arguments);
    va_end(arguments);
}

// The two heading lines are written even for null or empty data. Each row is a message of its own,
// with its own time stamp. For size 20 there are two rows, offset 000 with 16 bytes and offset 010
// with 4.
void DebugLogger::LogDataBuffer(int level, const void* data, int size)
{
    if (s_logPaused || s_outputStreamList.empty())
        return;
    LogMessage(level, "      00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 0123456789ABCDEF", true, true);
    LogMessage(level, "      ----------------------------------------------------------------", true, true);
    if (size < 1 || data == nullptr)
        return;

    static const char kPadding[] = "                                                "; // 48 blanks
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    char hexPart[16 * 3 + 1];
    char characters[16 + 1];
    // The longest row takes 11 characters for blanks and an eight-digit offset, 48 for hex, 48
    // blanks and 16 characters, so 124 bytes with the terminator, out of 130.
    char line[16 + 16 * 3 + sizeof kPadding + 16 + 1];
    int column = 0;
    int lineOffset = 0;
    for (int i = 0; i < size; ++i) {
        if (column == 0)
            lineOffset = i;
        const unsigned char byte = bytes[i];
        // Each byte fills three places and the next one overwrites the terminator. Column 15
        // writes places 45 to 47 and ends at 48, the last one in hexPart.
        std::snprintf(hexPart + 3 * column, sizeof hexPart - 3 * column, "%02X ", static_cast<unsigned int>(byte));
        characters[column] = std::isprint(byte) ? static_cast<char>(byte) : '.';
        ++column;
        // A row is written when it is full or when the data ends.
        if (column == 16 || i + 1 == size) {
            characters[column] = '\0';
            std::snprintf(line, sizeof line, " %03X  %s%s%s", static_cast<unsigned int>(lineOffset), hexPart,
                          kPadding, characters);
            LogMessage(level, line, true, true);
            column = 0;
        }
    }
}

// Lets a caller skip preparing a message. Masks are not looked at, so true does not mean that a
// given level reaches a stream.
bool DebugLogger::QueryIsLoggable()
{
    return !s_logPaused && !s_outputStreamList.empty();
}

// The list shares ownership of the stream until it is cleared. Duplicates are not filtered, so a
// stream registered twice gets a matching message twice; a null stream is accepted here and
// skipped by LogMessage.
void DebugLogger::RegisterDebugOutputStream(int mask, Common::shared_ptr<Common::OutputStream> stream)
{
    LogLock lock;
    s_outputStreamList.push_back(Common::pair<int, Common::shared_ptr<Common::OutputStream> >(mask, stream));
}

void DebugLogger::UnRegisterAllDebugOutputStreams()
{
    LogLock lock;
    s_outputStreamList.clear();
}

// Pauses are not counted: one Resume ends them however often Pause was called.
void DebugLogger::Pause()
{
    s_logPaused = true;
}

void DebugLogger::Resume()
{
    s_logPaused = false;
}

// Passing null goes back to the system time.
void DebugLogger::SetClock(Clock clock)
{
    s_clock = clock;
}

} // namespace Common
