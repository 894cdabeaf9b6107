#ifndef VORN_EVENTPOLLERCLOCK_H
#define VORN_EVENTPOLLERCLOCK_H

#include "sharedptr.h"

// The calendar clock and the sleep of the tree-delta poller. The default
// reads the system's calendar time and sleeps with
// Common::Synchronization::Sleep; tests install a clock of their own with
// setCurrent. A poller keeps the clock that was current when it was made.
class EventPollerClock {
public:
    virtual ~EventPollerClock();

    // Calendar time in whole seconds.
    virtual unsigned long long secondsNow();
    // Suspends the calling thread.
    virtual void sleepMilliseconds(unsigned int milliseconds);

    // The clock new pollers use.
    static Common::shared_ptr<EventPollerClock> current();
    // Installs a clock for pollers made from now on; an empty pointer
    // restores the system clock.
    static void setCurrent(Common::shared_ptr<EventPollerClock> clock);
};

#endif
