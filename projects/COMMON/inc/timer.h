#ifndef VORN_COMMON_TIMER_H
#define VORN_COMMON_TIMER_H

#include <ctime>

namespace Common {
namespace Synchronization {

// Processor-time stopwatch: counts the processor time of the whole process,
// not wall-clock time (sleeping and waiting do not count).
class Timer {
public:
    Timer();
    void Reset();
    float elapsedSeconds() const;

private:
    std::clock_t m_start;
};

} // namespace Synchronization
} // namespace Common

#endif
