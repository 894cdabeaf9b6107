#ifndef VORN_COMMON_SLEEP_H
#define VORN_COMMON_SLEEP_H

namespace Common {
namespace Synchronization {

// Suspends the calling thread for the given milliseconds.
void Sleep(unsigned int milliseconds);

} // namespace Synchronization
} // namespace Common

#endif
