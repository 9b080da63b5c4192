/*
 * Supplies the process-wide clocks: one sleeps in real time, the other returns at once.
 */
#include "link/Clock.h"

#include <thread>

namespace qm {

void SystemClock::sleepFor(std::chrono::milliseconds duration)
{
    // A zero or negative duration skips the sleep.
    if (duration.count() > 0)
        std::this_thread::sleep_for(duration);
}

SystemClock& SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}

NoPauseClock& NoPauseClock::instance()
{
    static NoPauseClock clock;
    return clock;
}

}  // namespace qm
