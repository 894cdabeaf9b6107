// The timing line written after a send while profiling is on.
#ifndef VORN_COMMANDMOD_SENDPROFILING_H
#define VORN_COMMANDMOD_SENDPROFILING_H

#include "timer.h"

#include <optional>

// Starts timing a send only while profiling is on: reading the process's
// CPU clock is a system call, paid on every command otherwise (a 16 MiB
// NVMe flash sends 4096 of them).
class SendTimer {
public:
    SendTimer();
    bool running() const { return m_timer.has_value(); }
    float elapsedSeconds() const { return m_timer ? m_timer->elapsedSeconds() : 0.0f; }

private:
    std::optional<Common::Synchronization::Timer> m_timer;
};

// `format` holds one "%s" for the seconds, after one "0x%02X" for `value`
// when `withValue`. `level` 0 writes with LogCommand, any other with Log.
// Writes nothing for a send whose timer did not run.
void LogSendTime(SendTimer const& timer, int level, char const* format, bool withValue, unsigned int value);

#endif
