#include "sleep.h"

#include <unistd.h>

namespace Common {
namespace Synchronization {

void Sleep(unsigned int milliseconds)
{
    // The product is computed in 32 bits.
    const unsigned int microseconds = milliseconds * 1000u;
    if (microseconds != 0)
        usleep(microseconds);
}

} // namespace Synchronization
} // namespace Common
