/*
 * Writes the given bytes to standard output and flushes it on each call, even an empty one.
 */
#include "outputstreamtoconsole.h"

#include <cstdio>

namespace Common {

void OutputStreamToConsole::Accept(const char* data, const unsigned long& length)
{
    if (data != nullptr && length != 0)
        std::fwrite(data, 1, length, stdout);
    std::fflush(stdout);
}

} // namespace Common
