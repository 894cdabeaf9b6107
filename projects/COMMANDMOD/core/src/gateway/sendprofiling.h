// The timing line written after a send while profiling is on.
#ifndef VORN_COMMANDMOD_SENDPROFILING_H
#define VORN_COMMANDMOD_SENDPROFILING_H

#include "timer.h"

// `format` holds one "%s" for the seconds, after one "0x%02X" for `value`
// when `withValue`. `level` 0 writes with LogCommand, any other with Log.
void LogSendTime(Common::Synchronization::Timer const& timer, int level, char const* format, bool withValue,
                 unsigned int value);

#endif
