#ifndef VORN_COMMON_DEBUGLOGGER_H
#define VORN_COMMON_DEBUGLOGGER_H

// The system's diagnostic channel. Messages carry a level (a bit set); each
// goes, time-stamped, to every registered output stream whose mask shares a
// bit with the level. Each line is "[", a "%Y-%m-%d %H:%M:%S" local time
// stamp, "] ", the message and "\n". Without a registered stream every call
// returns at once, before any formatting.

#include <ctime>

#include "list.h"
#include "outputstream.h"
#include "pair.h"
#include "processmutex.h"
#include "sharedptr.h"

namespace Common {

// Serialises the logger's writers, registration and unregistration.
extern Synchronization::ProcessMutex DebugLogMutex;

class DebugLogger {
public:
    // Size of the formatting buffer; a longer message is cut to one less.
    static const int MESSAGE_BUFFER_SIZE = 2048;

    typedef Common::list<Common::pair<int, Common::shared_ptr<Common::OutputStream> > > StreamList;

    static void LogMessage(int level, const char* message, bool timeStamp, bool newLine);
    static void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void LogCommand(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void LogDataBuffer(int level, const void* data, int size);

    static bool QueryIsLoggable();
    static void RegisterDebugOutputStream(int mask, Common::shared_ptr<Common::OutputStream> stream);
    static void UnRegisterAllDebugOutputStreams();
    static void Pause();
    static void Resume();

    // Source of the time stamps' moment; null restores the system clock.
    // For embedding programs and tests that need fixed stamps.
    typedef std::time_t (*Clock)();
    static void SetClock(Clock clock);

private:
    static bool s_logPaused;
    static StreamList s_outputStreamList;
    static Clock s_clock;
};

} // namespace Common

#endif
