/*
 * Real-time retry wait: a condition variable that wakes early once cancel() raises a flag under
 * the mutex.
 */
#include "engine/RetryTimer.h"

namespace qm {

bool SteadyRetryTimer::wait(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex_);
    const bool cancelled = changed_.wait_for(lock, duration, [this] { return cancelled_; });
    // Cleared after either outcome, so one cancel ends exactly one wait.
    cancelled_ = false;
    return !cancelled;
}

void SteadyRetryTimer::cancel()
{
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

}  // namespace qm
