/*
 * Measures processor time used by the process since the last Reset, not wall time: 2500000 clock
 * ticks give 2.5 seconds.
 */
#include "timer.h"

namespace Common {
namespace Synchronization {

Timer::Timer() : m_start(0)
{
    Reset();
}

void Timer::Reset()
{
    m_start = std::clock();
}

float Timer::elapsedSeconds() const
{
    return static_cast<float>(static_cast<double>(std::clock() - m_start) / 1000000.0);
}

} // namespace Synchronization
} // namespace Common
