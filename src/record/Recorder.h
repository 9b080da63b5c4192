#pragma once
// Records units while the station measures: a serial number arms it, the acquisition
// cycles tell it when the right panel is in the fixture and its verdicts have settled,
// and a writer thread stores the unit and reports the result and the yield of the
// current lot.
//
// The right panel under the serial. After a unit has been taken, the next one is taken
// only from cycles measured after the fixture showed that the panel left: a cycle in
// which every active channel of every shown cell reads below its lower limit (what an
// empty fixture reads). Where a fixture cannot show that, measureNow() (a key press
// after the scan) stands for it. Then the verdicts must settle (kSettleCycles equal
// cycles); a cycle of an empty fixture, a stalled cycle or a new session (reconnect)
// starts the count again, and a stalled cycle is never stored. So both orders work:
// scan then seat, and seat then scan. The first unit after the start needs no change.
//
// A unit the file does not take is kept (in memory and in UnitSpool's file beside the
// record) and stored again every kRetryMs, before any newer unit, so the order holds;
// a spool left by a previous run is stored first.
//
// Threads. open() starts the writer thread, which opens the record file and is the
// only thread that touches it and the spool; the destructor lets it store what is
// queued (what it cannot store stays in the spool file), then joins it. arm(),
// disarm(), measureNow(), startLot() and refreshStats() may be called from any thread
// (the window calls them on its UI thread). onCycle() is called on the acquisition
// thread after every cycle: while no unit is pending and no panel change is awaited it
// returns after one atomic load; otherwise it takes one snapshot of the display data
// and judges it, and a settled unit is handed to the writer thread without waiting for
// the file. The tester source is called on the acquisition thread when a unit is
// taken, so the identity stored is the one of the tester that measured it. The listener
// is called on the writer thread, in order; it must not call back into the Recorder's
// destructor. The display data must outlive the Recorder.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "record/LineStore.h"
#include "record/RecordStore.h"
#include "record/Settle.h"
#include "record/UnitRecord.h"
#include "record/UnitSpool.h"

namespace qm::record {

struct RecorderEvent {
    enum class Kind {
        Stored,  // `unit` was stored as `stored`
        Failed,  // `unit` could not be stored (kept, tried again): `error`
        Stats,   // the yield of the current lot `lot` changed: `stats`
        Error,   // a lot could not be started, or the yield could not be read: `error`
        Warning, // the record server cannot be reached, units wait: `error` says why
    };
    Kind kind = Kind::Stats;
    UnitRecord unit;
    StoredUnit stored;
    QString error;
    Lot lot;
    YieldStats stats;
    int unstored = 0;  // Stored, Failed: units kept that the file has not taken yet
    int waiting = 0;   // Stats: units in the outbox, waiting for the server
};

// What the acquisition loop says about the cycle just done.
struct CycleFacts {
    std::uint64_t cycle = 0;  // 1 for the first cycle of a session (a new connection)
    bool stalled = false;     // the tester stalled in this cycle
};

// How long a unit waits before the file is tried again after a failed store.
inline constexpr int kRetryMs = 2000;

class Recorder {
public:
    using Listener = std::function<void(const RecorderEvent&)>;
    using Clock = std::function<std::int64_t()>;  // UTC milliseconds

    Recorder(BarGrid& grid, Listener listener, Clock clock = {});
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts the writer thread and waits until it has opened `path` (and read the spool
    // beside it). False, with a one-line message, when the file cannot be used (the
    // writer thread is then gone).
    // `path` may be a connection string (postgresql://...): a server that cannot be
    // reached is then no failure; a Warning event says so and units wait in the outbox.
    bool open(const QString& path, QString& error);
    // Before open(): the station's name (default the host name), the outbox file
    // (default defaultOutboxFile()) and the pause between attempts to reach the server.
    void setStation(const QString& station) { station_ = station; }
    void setOutbox(const QString& file) { outbox_ = file; }
    void setRetryInterval(std::int64_t ms) { retryMs_ = ms; }
    // How many equal cycles settle a unit (and give its noise); kSettleCycles by default.
    void setSettleCycles(int cycles);

    // Where each unit's tester description comes from (called on the acquisition
    // thread when the unit is taken; set before open()), and the station's host name.
    void setTesterSource(std::function<TesterInfo()> source) { testerSource_ = std::move(source); }
    // The noise limit for a unit's tester (0: no noise judgement; set before open();
    // called on the writer thread).
    void setNoiseLimit(std::function<std::uint16_t(const TesterInfo&)> limit) { noiseLimit_ = std::move(limit); }
    void setHost(const std::string& host);

    // A unit with this serial (empty: a running number) is recorded once the right
    // panel has settled. A new serial before that replaces the pending one.
    void arm(const std::string& serial);
    bool pending() const { return armed_.load(std::memory_order_acquire); }
    std::string pendingSerial() const;
    // True while the pending unit waits for the fixture to show a panel change.
    bool awaitingChange() const;
    // True once the fixture has shown the panel leaving since the last unit was taken
    // (and before the first one).
    bool changeSeen() const { return !needChange_.load(std::memory_order_acquire); }
    // Forgets the pending unit.
    void disarm();
    // The panel in the fixture is the one for the pending serial: measure from the next
    // cycle without waiting for the fixture to show a change.
    void measureNow();

    // Acquisition thread, after every cycle.
    void onCycle(const CycleFacts& facts = {});

    // Writer thread work, reported through the listener.
    void startLot(const QString& name);
    void refreshStats();

    // Units taken but not yet written (queued or being written) and units kept after
    // a failed store.
    int inFlight() const { return inFlight_.load(std::memory_order_acquire); }
    int unstored() const { return unstored_.load(std::memory_order_acquire); }
    QString spoolPath() const;

    // Tests: runs `hook` inside every unit's transaction before its commit.
    void setBeforeCommitHook(std::function<void()> hook);
    // Tests: called before every store; a message makes that store fail with it.
    void setStoreFault(std::function<QString()> fault);

private:
    bool post(std::function<void(LineStore&)> job);
    void writerMain(QString path, std::promise<QString>* opened);
    void reportStats(LineStore& store);
    // Stores the kept units, oldest first, until one fails; true when none is left.
    bool flushSpool(LineStore& store);
    void keep(const UnitRecord& unit, const QString& error);

    BarGrid& grid_;
    Listener listener_;
    Clock clock_;

    std::atomic<bool> armed_{false};
    // A unit was taken and the fixture has not shown the panel leaving since: the
    // acquisition thread watches for the empty fixture.
    std::atomic<bool> needChange_{false};
    std::function<TesterInfo()> testerSource_;
    std::function<std::uint16_t(const TesterInfo&)> noiseLimit_;
    mutable std::mutex unitMutex_;  // guards serial_, armCount_, settle_, noise_, host_
    std::string serial_;
    std::uint64_t armCount_ = 0;  // one per arm() and measureNow(): older judging does not count
    SettleWatch settle_;
    NoiseWindow noise_;
    QString station_;
    QString outbox_;
    std::int64_t retryMs_ = kRetryMs;
    std::string host_;

    mutable std::mutex queueMutex_;  // guards jobs_, stop_, accepting_, spoolPath_
    std::condition_variable queued_;
    std::deque<std::function<void(LineStore&)>> jobs_;
    bool stop_ = false;
    bool accepting_ = false;  // the file is open and the writer takes jobs
    QString spoolPath_;
    std::function<void()> beforeCommit_;  // set before open()
    std::function<QString()> storeFault_;  // set before open()
    std::atomic<int> inFlight_{0};
    std::atomic<int> unstored_{0};
    std::unique_ptr<UnitSpool> spool_;  // writer thread only
    std::thread writer_;
};

}  // namespace qm::record
