/*
 * Supplies wall-clock seconds and millisecond sleeps through a replaceable process-wide clock.
 * setCurrent installs a clock and current hands it out, both under one mutex. While none is
 * installed, each current call makes a new default one.
 */
#include "eventpollerclock.h"

#include <ctime>

#include "processmutex.h"
#include "sleep.h"

namespace {

Common::Synchronization::ProcessMutex& clockMutex()
{
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static Common::Synchronization::ProcessMutex* lock = new Common::Synchronization::ProcessMutex();
    return *lock;
}

Common::shared_ptr<EventPollerClock>& installedClock()
{
    static Common::shared_ptr<EventPollerClock>* clock = new Common::shared_ptr<EventPollerClock>();
    return *clock;
}

} // namespace

EventPollerClock::~EventPollerClock() {}

unsigned long long EventPollerClock::secondsNow()
{
    // A failed time() gives -1, returned as 0 rather than a huge unsigned number.
    const std::time_t now = std::time(nullptr);
    return now < 0 ? 0ULL : static_cast<unsigned long long>(now);
}

void EventPollerClock::sleepMilliseconds(unsigned int milliseconds) { Common::Synchronization::Sleep(milliseconds); }

Common::shared_ptr<EventPollerClock> EventPollerClock::current()
{
    clockMutex().Lock();
    Common::shared_ptr<EventPollerClock> clock = installedClock();
    clockMutex().Unlock();
    if (!clock)
        clock = Common::shared_ptr<EventPollerClock>(new EventPollerClock());
    return clock;
}

void EventPollerClock::setCurrent(Common::shared_ptr<EventPollerClock> clock)
{
    // An empty pointer brings the default clock back.
    clockMutex().Lock();
    installedClock() = clock;
    clockMutex().Unlock();
}
