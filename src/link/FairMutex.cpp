/*
 * A recursive ticket lock: each new waiter draws the next ticket, and the mutex passes to tickets
 * in the order they were drawn. One internal mutex and condition variable guard all the counters.
 */
#include "link/FairMutex.h"

namespace qm {

void FairRecursiveMutex::lock()
{
    std::unique_lock guard(mutex_);
    const std::thread::id me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return;
    }
    const std::uint64_t ticket = nextTicket_++;
    ++waiting_;
    // Every final unlock wakes all waiters, but only the one holding the ticket now served goes
    // on, so a later arrival cannot overtake.
    turn_.wait(guard, [&] { return depth_ == 0 && serving_ == ticket; });
    --waiting_;
    owner_ = me;
    depth_ = 1;
}

bool FairRecursiveMutex::try_lock()
{
    std::lock_guard guard(mutex_);
    const std::thread::id me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return true;
    }
    if (depth_ > 0 || serving_ != nextTicket_)
        return false;  // held, or others are in line
    ++nextTicket_;
    owner_ = me;
    depth_ = 1;
    return true;
}

void FairRecursiveMutex::unlock()
{
    {
        std::lock_guard guard(mutex_);
        if (--depth_ > 0)
            return;
        owner_ = {};
        // When nobody waits, serving_ now equals nextTicket_, which is what lets try_lock succeed.
        ++serving_;
        if (waiting_ == 0)
            return;
    }
    turn_.notify_all();
}

int FairRecursiveMutex::waiting() const
{
    std::lock_guard guard(mutex_);
    return waiting_;
}

}  // namespace qm
