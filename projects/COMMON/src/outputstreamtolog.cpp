#include "outputstreamtolog.h"

#include <climits>
#include <cstring>

#include "debuglogger.h"

namespace Common {

void OutputStreamToLog::Accept(const char* data, const unsigned long& length)
{
    if (data == nullptr)
        return;
    // The text ends at its first NUL, and never beyond the bytes given. It is
    // passed as an argument, so a '%' in it is printed, not interpreted.
    const size_t size = strnlen(data, length);
    DebugLogger::LogCommand("%.*s", static_cast<int>(size < static_cast<size_t>(INT_MAX) ? size : INT_MAX), data);
}

} // namespace Common
