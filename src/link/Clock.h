#pragma once
// Protocol pauses go through this interface so tests and benchmarks can remove them
// (or record them) instead of sleeping.
#include <chrono>

namespace qm {

class IClock {
public:
    virtual ~IClock() = default;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// Sleeps for real.
class SystemClock final : public IClock {
public:
    void sleepFor(std::chrono::milliseconds duration) override;
    static SystemClock& instance();
};

// Returns at once; for benchmarks and tests that do not care about pauses.
class NoPauseClock final : public IClock {
public:
    void sleepFor(std::chrono::milliseconds) override {}
    static NoPauseClock& instance();
};

}  // namespace qm
