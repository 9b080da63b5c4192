#include "record/Recorder.h"

#include <QDateTime>

#include <chrono>
#include <future>
#include <memory>

namespace qm::record {

namespace {

// The values of the shown cells, row by row (the order of the unit's cells).
std::vector<NoiseWindow::Values> shownValues(const BarGrid::Snapshot& snapshot)
{
    std::vector<NoiseWindow::Values> values;
    values.reserve(static_cast<std::size_t>(snapshot.rows * snapshot.cols));
    for (int r = 0; r < snapshot.rows; ++r)
        for (int c = 0; c < snapshot.cols; ++c)
            values.push_back(snapshot.cells[static_cast<std::size_t>(BarGrid::storageIndex(r, c))].value);
    return values;
}

}  // namespace

Recorder::Recorder(BarGrid& grid, Listener listener, Clock clock)
    : grid_(grid), listener_(std::move(listener)), clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] { return static_cast<std::int64_t>(QDateTime::currentMSecsSinceEpoch()); };
}

Recorder::~Recorder()
{
    {
        std::lock_guard lock(queueMutex_);
        stop_ = true;
    }
    queued_.notify_all();
    if (writer_.joinable())
        writer_.join();
}

bool Recorder::open(const QString& path, QString& error)
{
    std::promise<QString> opened;
    std::future<QString> result = opened.get_future();
    writer_ = std::thread([this, path, &opened] { writerMain(path, &opened); });
    error = result.get();
    if (error.isEmpty())
        return true;
    writer_.join();
    return false;
}

QString Recorder::spoolPath() const
{
    std::lock_guard lock(queueMutex_);
    return spoolPath_;
}

void Recorder::writerMain(QString path, std::promise<QString>* opened)
{
    LineStoreOptions options;
    QString error, warning;
    if (!parseRecordTarget(path, options.target, error)) {
        opened->set_value(error);
        return;
    }
    options.outbox = outbox_.isEmpty() ? defaultOutboxFile() : outbox_;
    options.station = station_;
    options.retryMs = retryMs_;
    LineStore store;
    if (!store.open(options, warning, error)) {
        opened->set_value(error.isEmpty() ? QStringLiteral("record %1 cannot be opened").arg(path) : error);
        return;
    }
    store.setBeforeCommitHook(beforeCommit_);
    // A server's units that cannot be stored even in the outbox are kept beside it.
    spool_ = std::make_unique<UnitSpool>(UnitSpool::besideRecord(options.target.isPostgres() ? options.outbox : path));
    // A spool that cannot be read is left alone (the operator is told); new units that
    // fail are then kept in memory and the file is tried again with each of them.
    QString spoolError;
    const bool spoolRead = spool_->load(spoolError);
    // Lines of older versions have no uid: give each its uid (and station and lot, the
    // ones the store would fill in) before the first attempt to store it, in the file too
    // (a file that cannot be written now is written with the next change).
    QString stampError;
    spool_->update([&store](UnitRecord& unit) { store.stamp(unit); }, stampError);
    unstored_.store(static_cast<int>(spool_->size()), std::memory_order_release);
    {
        std::lock_guard lock(queueMutex_);
        accepting_ = true;
        spoolPath_ = spool_->path();
    }
    opened->set_value({});
    if (!warning.isEmpty() && listener_) {
        RecorderEvent event;
        event.kind = RecorderEvent::Kind::Warning;
        event.error = warning;
        listener_(event);
    }
    if (!spoolRead && listener_) {
        RecorderEvent event;
        event.kind = RecorderEvent::Kind::Error;
        event.error = spoolError;
        listener_(event);
    }
    flushSpool(store);
    reportStats(store);
    auto retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs);
    for (;;) {
        std::function<void(LineStore&)> job;
        {
            std::unique_lock lock(queueMutex_);
            const auto ready = [this] { return stop_ || !jobs_.empty(); };
            if (spool_->empty() && store.waiting() == 0)
                queued_.wait(lock, ready);
            else
                queued_.wait_until(lock, retryAt, ready);
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            } else if (stop_) {
                lock.unlock();
                flushSpool(store);  // a last try; what is left stays in the spool file
                return;
            }
        }
        if (job) {
            job(store);
            continue;
        }
        // Nothing queued for a while and units wait: try the file or the server again.
        QString why;
        const bool forwarded = store.forward(why) > 0;
        if (flushSpool(store) || forwarded)
            reportStats(store);
        retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs);
    }
}

bool Recorder::post(std::function<void(LineStore&)> job)
{
    {
        std::lock_guard lock(queueMutex_);
        if (!accepting_ || stop_)
            return false;
        jobs_.push_back(std::move(job));
    }
    queued_.notify_one();
    return true;
}

void Recorder::reportStats(LineStore& store)
{
    RecorderEvent event;
    event.kind = RecorderEvent::Kind::Stats;
    event.waiting = store.waiting();
    if (const auto lot = store.currentLot()) {
        event.lot = *lot;
        QString error;
        if (const auto stats = store.currentStats(error)) {
            event.stats = *stats;
        } else {
            event.kind = RecorderEvent::Kind::Error;
            event.error = error;
        }
    }
    if (listener_)
        listener_(event);
}

bool Recorder::flushSpool(LineStore& store)
{
    while (!spool_->empty()) {
        RecorderEvent event;
        event.unit = spool_->units().front();
        QString error = storeFault_ ? storeFault_() : QString();
        std::optional<StoredUnit> stored;
        if (error.isEmpty())
            stored = store.store(event.unit, error);
        if (!stored)
            return false;  // tried again later; the operator already sees it as not stored
        QString spoolError;
        // Should the file keep the line (or the process die before this), the next try
        // finds the unit stored by its uid and stores nothing twice.
        spool_->popFront(spoolError);
        unstored_.store(static_cast<int>(spool_->size()), std::memory_order_release);
        event.kind = RecorderEvent::Kind::Stored;
        event.stored = *stored;
        event.unstored = static_cast<int>(spool_->size());
        if (listener_)
            listener_(event);
    }
    return true;
}

void Recorder::keep(const UnitRecord& unit, const QString& error)
{
    QString spoolError;
    const bool saved = spool_->push(unit, spoolError);
    unstored_.store(static_cast<int>(spool_->size()), std::memory_order_release);
    RecorderEvent event;
    event.kind = RecorderEvent::Kind::Failed;
    event.unit = unit;
    event.error = saved ? error : error + QStringLiteral("; ") + spoolError;
    event.unstored = static_cast<int>(spool_->size());
    if (listener_)
        listener_(event);
}

void Recorder::setHost(const std::string& host)
{
    std::lock_guard lock(unitMutex_);
    host_ = host;
}

void Recorder::setBeforeCommitHook(std::function<void()> hook)
{
    beforeCommit_ = std::move(hook);
}

void Recorder::setStoreFault(std::function<QString()> fault)
{
    storeFault_ = std::move(fault);
}

void Recorder::arm(const std::string& serial)
{
    std::lock_guard lock(unitMutex_);
    serial_ = serial;
    ++armCount_;
    settle_.reset();
    noise_.reset();
    armed_.store(true, std::memory_order_release);
}

void Recorder::setSettleCycles(int cycles)
{
    std::lock_guard lock(unitMutex_);
    settle_.setWindow(cycles);
}

std::string Recorder::pendingSerial() const
{
    std::lock_guard lock(unitMutex_);
    return armed_.load(std::memory_order_relaxed) ? serial_ : std::string();
}

bool Recorder::awaitingChange() const
{
    return pending() && needChange_.load(std::memory_order_acquire);
}

void Recorder::disarm()
{
    std::lock_guard lock(unitMutex_);
    armed_.store(false, std::memory_order_release);
}

void Recorder::measureNow()
{
    std::lock_guard lock(unitMutex_);
    if (!armed_.load(std::memory_order_relaxed))
        return;
    ++armCount_;  // only cycles judged from now on count
    settle_.reset();
    needChange_.store(false, std::memory_order_release);
}

void Recorder::onCycle(const CycleFacts& facts)
{
    if (!armed_.load(std::memory_order_acquire) && !needChange_.load(std::memory_order_acquire))
        return;
    std::uint64_t armCount = 0;
    {
        std::lock_guard lock(unitMutex_);
        armCount = armCount_;
    }
    // The snapshot and its judging happen outside the lock; arm() never waits for them.
    auto snapshot = std::make_shared<BarGrid::Snapshot>(grid_.snapshot());
    const bool stalled = facts.stalled || showsStall(*snapshot);
    const bool empty = !stalled && showsEmptyFixture(*snapshot);
    std::vector<Verdict> verdicts;
    if (!stalled && !empty && armed_.load(std::memory_order_acquire) && !needChange_.load(std::memory_order_acquire))
        verdicts = judgeShownCells(*snapshot);
    std::string serial, host;
    std::vector<NoiseWindow::Values> noise;
    {
        std::lock_guard lock(unitMutex_);
        if (stalled || empty || facts.cycle == 1) {
            // Nothing of a stalled cycle, an empty fixture or an old session counts
            // towards a unit.
            settle_.reset();
            if (empty)
                needChange_.store(false, std::memory_order_release);
            if (stalled || empty)
                return;
        }
        if (!armed_.load(std::memory_order_relaxed) || armCount != armCount_ ||
            needChange_.load(std::memory_order_relaxed))
            return;
        const bool settled = settle_.feed(snapshot->rows, snapshot->cols, verdicts);
        if (settle_.equalCycles() <= 1)
            noise_.reset();  // the window starts with this cycle
        noise_.feed(shownValues(*snapshot));
        if (!settled)
            return;
        armed_.store(false, std::memory_order_release);
        needChange_.store(true, std::memory_order_release);
        serial = serial_;
        host = host_;
        noise = noise_.peakToPeak();
    }
    UnitRecord unit;
    unit.serial = serial;
    unit.host = host;
    unit.timeMs = clock_();
    if (testerSource_)
        unit.tester = testerSource_();  // the tester that measured it
    inFlight_.fetch_add(1, std::memory_order_acq_rel);
    // Building the rows and writing them happen on the writer thread.
    const bool posted = post([this, snapshot, verdicts = std::move(verdicts), noise = std::move(noise),
                              unit = std::move(unit)](LineStore& store) mutable {
        RecorderEvent event;
        event.unit = makeUnitRecord(*snapshot, verdicts);
        for (std::size_t i = 0; i < event.unit.cells.size() && i < noise.size(); ++i)
            event.unit.cells[i].noise = noise[i];
        event.unit.serial = std::move(unit.serial);
        event.unit.host = std::move(unit.host);
        event.unit.tester = std::move(unit.tester);
        event.unit.timeMs = unit.timeMs;
        if (noiseLimit_)
            judgeNoise(event.unit, noiseLimit_(event.unit.tester));
        // Its station, uid and lot from now on, in the spool too should it wait there.
        store.stamp(event.unit);
        // Kept units go first, so that the record keeps the order of the panels.
        QString error;
        if (!flushSpool(store)) {
            keep(event.unit, QStringLiteral("waits behind units not yet stored"));
        } else {
            error = storeFault_ ? storeFault_() : QString();
            std::optional<StoredUnit> stored;
            if (error.isEmpty())
                stored = store.store(event.unit, error);
            if (stored) {
                event.kind = RecorderEvent::Kind::Stored;
                event.stored = *stored;
                event.unstored = unstored_.load(std::memory_order_acquire);
                if (listener_)
                    listener_(event);
            } else {
                keep(event.unit, error);
            }
        }
        inFlight_.fetch_sub(1, std::memory_order_acq_rel);
        reportStats(store);
    });
    if (!posted)
        inFlight_.fetch_sub(1, std::memory_order_acq_rel);
}

void Recorder::startLot(const QString& name)
{
    post([this, name](LineStore& store) {
        QString error;
        if (!store.startLot(name, clock_(), error)) {
            RecorderEvent event;
            event.kind = RecorderEvent::Kind::Error;
            event.error = error;
            if (listener_)
                listener_(event);
        }
        reportStats(store);
    });
}

void Recorder::refreshStats()
{
    post([this](LineStore& store) { reportStats(store); });
}

}  // namespace qm::record
