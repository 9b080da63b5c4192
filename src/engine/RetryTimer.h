#pragma once
// The wait between two attempts to win back a tester that stopped answering. The
// station waits on it from its reconnect thread and cuts the wait short when the
// attempts are to stop (a removal, closing); tests put a timer of their own in its
// place and let the time pass by hand.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qm {

class IRetryTimer {
public:
    virtual ~IRetryTimer() = default;
    // Blocks for `duration` unless cancel() comes first. True when the time passed,
    // false when cancelled. A cancel() while nobody waits ends the next wait at once.
    virtual bool wait(std::chrono::milliseconds duration) = 0;
    virtual void cancel() = 0;
};

// Waits for real (steady clock).
class SteadyRetryTimer final : public IRetryTimer {
public:
    bool wait(std::chrono::milliseconds duration) override;
    void cancel() override;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool cancelled_ = false;
};

}  // namespace qm
