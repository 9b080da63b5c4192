#pragma once
// Records units while the station measures: a serial number arms it, the acquisition
// cycles tell it when the panel's verdicts have settled, and a writer thread stores
// the unit and reports the result and the yield of the current lot.
//
// Threads. open() starts the writer thread, which opens the record file and is the
// only thread that touches it; the destructor lets it store what is queued, then
// joins it. arm(), setTester(), startLot() and refreshStats() may be called from any
// thread (the window calls them on its UI thread). onCycle() is called on the
// acquisition thread after every cycle: while no unit is pending it returns after one
// atomic load; otherwise it takes one snapshot of the display data and judges it, and
// a settled unit is handed to the writer thread without waiting for the file. The
// listener is called on the writer thread, in order; it must not call back into the
// Recorder's destructor. The display data must outlive the Recorder.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "record/LineStore.h"
#include "record/RecordStore.h"
#include "record/Settle.h"
#include "record/UnitRecord.h"

namespace qm::record {

struct RecorderEvent {
    enum class Kind {
        Stored,  // `unit` was stored as `stored`
        Failed,  // `unit` could not be stored: `error`
        Stats,   // the yield of the current lot `lot` changed: `stats`
        Error,   // a lot could not be started: `error`
        Warning, // the record server cannot be reached, units wait: `error` says why
    };
    Kind kind = Kind::Stats;
    UnitRecord unit;
    StoredUnit stored;
    QString error;
    Lot lot;
    YieldStats stats;
    int waiting = 0;  // Stats: units in the outbox
};

class Recorder {
public:
    using Listener = std::function<void(const RecorderEvent&)>;
    using Clock = std::function<std::int64_t()>;  // UTC milliseconds

    Recorder(BarGrid& grid, Listener listener, Clock clock = {});
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts the writer thread and waits until it has opened `target` (a file or a
    // connection string). False, with a one-line message, when the record cannot be
    // used (the writer thread is then gone). A server that cannot be reached is no
    // failure: a Warning event says so and units wait in the outbox.
    bool open(const QString& target, QString& error);
    // Before open(): the station's name (default the host name), the outbox file
    // (default defaultOutboxFile()) and the pause between attempts to reach the server.
    void setStation(const QString& station) { station_ = station; }
    void setOutbox(const QString& file) { outbox_ = file; }
    void setRetryInterval(std::int64_t ms) { retryMs_ = ms; }
    // How many equal cycles settle a unit (and give its noise); kSettleCycles by default.
    void setSettleCycles(int cycles);

    // Where each unit's tester description comes from (called on the writer thread,
    // once per unit; set before open()), and the station's host name.
    void setTesterSource(std::function<TesterInfo()> source) { testerSource_ = std::move(source); }
    void setHost(const std::string& host);

    // A unit with this serial (empty: a running number) is recorded once the verdicts
    // have settled. A new serial before that replaces the pending one.
    void arm(const std::string& serial);
    bool pending() const { return armed_.load(std::memory_order_acquire); }
    // Forgets the pending unit.
    void disarm();

    // Acquisition thread, after every cycle.
    void onCycle();

    // Writer thread work, reported through the listener.
    void startLot(const QString& name);
    void refreshStats();

    // Tests: runs `hook` inside every unit's transaction before its commit.
    void setBeforeCommitHook(std::function<void()> hook);

private:
    void post(std::function<void(LineStore&)> job);
    void writerMain(QString target, std::promise<QString>* opened);
    void reportStats(LineStore& store);

    BarGrid& grid_;
    Listener listener_;
    Clock clock_;

    std::atomic<bool> armed_{false};
    std::function<TesterInfo()> testerSource_;
    std::mutex unitMutex_;  // guards serial_, armCount_, settle_, noise_, host_
    std::string serial_;
    std::uint64_t armCount_ = 0;  // one per arm(): a cycle judged before an arm does not count
    SettleWatch settle_;
    NoiseWindow noise_;
    std::string host_;

    std::mutex queueMutex_;  // guards jobs_ and stop_
    std::condition_variable queued_;
    std::deque<std::function<void(LineStore&)>> jobs_;
    QString station_;
    QString outbox_;
    std::int64_t retryMs_ = 2000;
    bool stop_ = false;
    bool accepting_ = false;  // the file is open and the writer takes jobs
    std::function<void()> beforeCommit_;  // set before open()
    std::thread writer_;
};

}  // namespace qm::record
