#pragma once
// A recursive mutex that goes to its waiters in the order they asked for it.
//
// The acquisition loop releases the tester's locks and takes them again many times a
// second. With an ordinary mutex a dialog's task that waits for the same lock can lose
// every one of those races on a busy machine and wait for seconds; here the task is next
// in line at the loop's next release, and the loop waits its turn behind it.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qm {

class FairRecursiveMutex {
public:
    FairRecursiveMutex() = default;
    FairRecursiveMutex(const FairRecursiveMutex&) = delete;
    FairRecursiveMutex& operator=(const FairRecursiveMutex&) = delete;

    void lock();
    // Takes the mutex only when this thread holds it already or nobody holds or waits.
    bool try_lock();
    void unlock();

    // How many threads wait for it now (for tests and diagnostics).
    int waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::thread::id owner_;
    unsigned depth_ = 0;           // how often the owner took it
    std::uint64_t nextTicket_ = 0;  // the ticket the next new waiter draws
    std::uint64_t serving_ = 0;     // the ticket whose turn it is
    int waiting_ = 0;
};

}  // namespace qm
