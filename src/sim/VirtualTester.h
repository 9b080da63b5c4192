#pragma once
// The virtual tester: a model of the tester firmware at the byte level. It takes the
// 65-byte reports the station writes, gathers each command's reports, acts on the
// command and queues the 65-byte answer for the station to read. Its configuration
// (pages, board memory) behaves as the real board's: it survives restarts and power
// cycles. Faults, hotplug and timing misbehaviour are injected through control().
//
// A restart (command 0xFD or control "restart") makes the tester leave the bus and come
// back after a short pause, as a USB device does when its firmware restarts. The
// arrival (and the removal, when the restart came over the wire) is told to the plug
// listeners from a thread of the tester's own, which the destructor joins.
//
// Thread-safe: every public member may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/Report.h"
#include "link/Transport.h"
#include "sim/CommandCollector.h"
#include "sim/Panel.h"
#include "sim/TesterConfig.h"

namespace qm::sim {

class VirtualTester {
public:
    using Clock = std::chrono::steady_clock;
    // Identifies one opening of the tester; an unplug makes every earlier one stale.
    using Handle = std::uint64_t;

    // A tester fresh from the factory.
    explicit VirtualTester(Model model = Model::Single, std::uint64_t seed = 1);
    // A tester that already holds `config` (from a state file).
    VirtualTester(const TesterConfig& config, std::uint64_t seed);
    ~VirtualTester();
    VirtualTester(const VirtualTester&) = delete;
    VirtualTester& operator=(const VirtualTester&) = delete;

    // ---- the USB side ----
    // Opens the tester while it is plugged in; a half-received command and unread
    // answers are dropped.
    std::optional<Handle> open();
    // One report written by the station. False when the handle is stale (unplugged).
    bool receive(const Report& report, Handle handle);
    // Waits at most `timeout` for the next answer whose delivery time has come.
    ReadStatus takeAnswer(Report& out, std::chrono::milliseconds timeout, Handle handle);
    // Drops the answers already delivered but not read (never one still under way).
    void discardDelivered(Handle handle);
    // When the next queued answer becomes readable, if any is queued.
    std::optional<Clock::time_point> nextAnswerDue() const;

    // ---- control ----
    // One command line ("fault open 3", "unplug", "outputs", "help", ...); returns one
    // line: "ok ..." or "error: ...". The commands are listed in src/sim/README.md.
    std::string control(const std::string& line);

    // ---- observation ----
    TesterConfig config() const;
    Model model() const;
    std::uint64_t seed() const;
    bool plugged() const;
    bool stalled() const;
    // Reads waiting inside takeAnswer() for an answer (tests: to act while one waits).
    int waitingReads() const;
    Block64 outputBlock() const;
    std::uint16_t nominalBaseline(const Source& source, int channel) const;

    // Called after every plug or unplug, on the thread that caused it, in the order
    // they happened. A listener may query the tester but must not call control() or
    // add or remove listeners.
    int addPlugListener(std::function<void(bool plugged)> listener);
    void removePlugListener(int id);  // waits for a call in progress
    // Called after every change of the configuration (page or memory writes, masked
    // writes, a model change), like the plug listeners.
    void setConfigListener(std::function<void()> listener);

private:
    struct Pending {
        Report report;
        Clock::time_point due;
    };
    struct Outcome {
        std::optional<Block64> answer;
        bool configChanged = false;
    };
    struct Events {
        bool plugChanged = false;
        bool pluggedNow = false;
        bool configChanged = false;
    };

    Outcome execute(const Command& command);
    // What a restart does. `events` null (a restart command over the wire): the removal
    // is told from the bus thread; else it is added to `events`.
    void restartLocked(Events* events);
    void busMain();  // tells re-enumerations after a restart
    Values32 readRawLocked();
    void queueAnswerLocked(const Block64& answer);
    void resetRunStateLocked();  // what a restart or a power cycle clears
    void setPluggedLocked(bool plugged, Events& events);
    void notifyEventLocked(const Events& events);  // eventMutex_ held

    // Control commands (VirtualTesterControl.cpp).
    std::string controlLocked(const std::vector<std::string>& words, Events& events);
    std::string faultCommandLocked(const std::vector<std::string>& words);
    std::string statusLocked() const;
    bool resolveTargetLocked(const std::vector<std::string>& words, std::size_t at, Source& source,
                             std::string& error) const;

    mutable std::mutex mutex_;
    std::condition_variable answerReady_;
    TesterConfig config_;
    Panel panel_;
    Block64 output_{};
    CommandCollector collector_;
    std::optional<Source> selection_;
    bool stalled_ = false;
    bool panelOut_ = false;  // the fixture is empty: every connected group reads open
    bool plugged_ = true;
    int waitingReads_ = 0;
    bool noAnswer_ = false;
    bool late_ = false;
    bool nameReadOnly_ = false;  // page 254 bytes 48..63 ignore writes
    std::chrono::milliseconds lateDelay_{500};
    // How long a restarted tester stays off the bus (0: it stays on the bus).
    std::chrono::milliseconds restartPause_{500};
    // A restart's absence from the bus, while it lasts.
    struct Reenumeration {
        Handle handle = 0;          // the (stale) handle of the absence; a plug or unplug ends it
        bool removalUntold = false;
        Clock::time_point arriveAt;
    };
    std::optional<Reenumeration> reenumeration_;
    std::condition_variable busWake_;
    bool busStop_ = false;
    std::thread bus_;  // started at the first restart that leaves the bus
    Handle handle_ = 1;
    std::deque<Pending> answers_;
    // Counters shown by the "status" control command.
    std::uint64_t commands_ = 0;
    std::uint64_t restarts_ = 0;
    std::uint64_t swallowed_ = 0;
    std::uint64_t rejectedMaskedWrites_ = 0;

    // Orders plug events: held by control() around the change and its notification, so
    // listeners see plug and unplug in the order they happened. Taken before mutex_.
    std::mutex eventMutex_;
    std::vector<std::pair<int, std::function<void(bool)>>> plugListeners_;
    std::function<void()> configListener_;
    int nextListenerId_ = 1;
};

}  // namespace qm::sim
