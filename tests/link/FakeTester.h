#pragma once
// Test doubles for the command layer: a transport that behaves like the tester's
// report protocol (knows how many reports each command takes and whether it answers)
// and records every report, read and pause, with the thread that made it, in one
// transcript.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "link/Clock.h"
#include "link/Transport.h"

namespace qm::test {

struct Entry {
    enum class Kind { Write, Read, Pause };
    Kind kind = Kind::Write;
    Report report{};              // Write
    long long ms = 0;             // Pause: duration; Read: the timeout asked for
    std::thread::id thread{};
    bool operator==(const Entry& o) const
    {
        return kind == o.kind && report == o.report && (kind == Kind::Read || ms == o.ms);
    }
};

class Transcript {
public:
    void add(Entry e)
    {
        e.thread = std::this_thread::get_id();
        std::lock_guard lock(mutex_);
        entries_.push_back(e);
    }
    std::vector<Entry> entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

class RecordingClock final : public IClock {
public:
    explicit RecordingClock(Transcript& t) : transcript_(t) {}
    void sleepFor(std::chrono::milliseconds d) override
    {
        Entry e;
        e.kind = Entry::Kind::Pause;
        e.ms = d.count();
        transcript_.add(e);
        if (onPause)
            onPause(e.ms);
    }

    // Called on the pausing thread after the pause is recorded (set it before use), to
    // act at a chosen point of a command sequence.
    std::function<void(long long ms)> onPause;

private:
    Transcript& transcript_;
};

// Shape of each command: further reports after the header, and whether it answers.
struct CommandShape {
    int further;
    bool answered;
};
inline const std::map<std::uint8_t, CommandShape>& commandShapes()
{
    static const std::map<std::uint8_t, CommandShape> shapes = {
        {0x1C, {1, true}}, {0x20, {2, false}}, {0x21, {1, true}}, {0x22, {2, false}},
        {0x23, {1, true}}, {0x24, {0, true}},  {0x25, {1, true}}, {0x30, {0, true}},
        {0x40, {0, false}}, {0x50, {0, false}}, {0xFD, {0, false}}, {0xFF, {0, true}},
    };
    return shapes;
}

// Default answer: payload byte i = command code + i.
inline Block64 patternAnswer(std::uint8_t code)
{
    Block64 b{};
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(code + i);
    return b;
}

class FakeTester final : public ITransport {
public:
    explicit FakeTester(Transcript& t) : transcript_(t) {}

    // Answer for a command; default patternAnswer. Called with the fake's lock held.
    std::function<Block64(std::uint8_t code, const std::vector<Report>& reports)> answer;
    bool failWrites = false;     // the tester is gone
    bool answersLate = false;    // answers arrive only after the read gave up
    // Answers arrive later still: during the next read (after the next discard).
    bool answersVeryLate = false;
    bool yieldInside = false;    // widen race windows in lock tests

    bool write(const Report& r) override
    {
        Entry e;
        e.report = r;
        transcript_.add(e);
        if (yieldInside)
            std::this_thread::yield();
        std::lock_guard lock(mutex_);
        if (failWrites)
            return false;
        if (remaining_ > 0) {
            if (std::this_thread::get_id() != owner_)
                ++violations_;  // a report of another thread inside this command
            current_.push_back(r);
            if (--remaining_ == 0)
                complete();
            return true;
        }
        if (answerOwed_ || r[1] != 0xAA || r[2] != 0x55 || !commandShapes().count(r[3]))
            ++violations_;  // a new command before the previous answer was read, or no header
        owner_ = std::this_thread::get_id();
        current_ = {r};
        remaining_ = commandShapes().at(r[3]).further;
        if (remaining_ == 0)
            complete();
        return true;
    }

    ReadStatus read(Report& r, std::chrono::milliseconds timeout) override
    {
        Entry e;
        e.kind = Entry::Kind::Read;
        e.ms = timeout.count();
        transcript_.add(e);
        if (yieldInside)
            std::this_thread::yield();
        std::lock_guard lock(mutex_);
        if (std::this_thread::get_id() != owner_)
            ++violations_;
        answerOwed_ = false;
        if (inFlight_ && !std::exchange(inFlightHeldBack_, false)) {
            pending_.push_front(*inFlight_);  // it was made before anything queued since
            inFlight_.reset();
        }
        if (!pending_.empty()) {
            r = pending_.front();
            pending_.pop_front();
            return ReadStatus::Ok;
        }
        if (late_) {
            pending_.push_back(*late_);  // arrives just after the read gave up
            late_.reset();
        }
        return ReadStatus::Timeout;
    }

    void discardPending() override
    {
        std::lock_guard lock(mutex_);
        pending_.clear();
        ++discards_;
    }

    int violations() const
    {
        std::lock_guard lock(mutex_);
        return violations_;
    }

private:
    void complete()
    {
        const std::uint8_t code = current_.front()[3];
        if (!commandShapes().at(code).answered)
            return;
        answerOwed_ = true;
        Report a{};
        const Block64 payload = answer ? answer(code, current_) : patternAnswer(code);
        std::copy(payload.begin(), payload.end(), a.begin() + 1);
        if (answersVeryLate) {
            inFlight_ = a;
            inFlightHeldBack_ = true;  // the command's own read gives up first
        } else if (answersLate) {
            late_ = a;
        } else {
            pending_.push_back(a);
        }
    }

    Transcript& transcript_;
    mutable std::mutex mutex_;
    std::thread::id owner_{};
    std::vector<Report> current_;
    int remaining_ = 0;
    bool answerOwed_ = false;
    std::deque<Report> pending_;
    std::optional<Report> late_;
    std::optional<Report> inFlight_;
    bool inFlightHeldBack_ = false;
    int violations_ = 0;
    int discards_ = 0;
};

}  // namespace qm::test
