#include "record/Recorder.h"

#include <QDateTime>

#include <chrono>
#include <future>
#include <memory>

namespace qm::record {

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
    RecordStore store;
    store.setBeforeCommitHook(beforeCommit_);
    QString error;
    if (!store.open(path, false, error)) {
        opened->set_value(error.isEmpty() ? QStringLiteral("record file %1 cannot be opened").arg(path) : error);
        return;
    }
    spool_ = std::make_unique<UnitSpool>(UnitSpool::besideRecord(path));
    // A spool that cannot be read is left alone (the operator is told); new units that
    // fail are then kept in memory and the file is tried again with each of them.
    QString spoolError;
    const bool spoolRead = spool_->load(spoolError);
    unstored_.store(static_cast<int>(spool_->size()), std::memory_order_release);
    {
        std::lock_guard lock(queueMutex_);
        accepting_ = true;
        spoolPath_ = spool_->path();
    }
    opened->set_value({});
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
        std::function<void(RecordStore&)> job;
        {
            std::unique_lock lock(queueMutex_);
            const auto ready = [this] { return stop_ || !jobs_.empty(); };
            if (spool_->empty())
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
        if (flushSpool(store))
            reportStats(store);
        retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs);
    }
}

bool Recorder::post(std::function<void(RecordStore&)> job)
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

void Recorder::reportStats(RecordStore& store)
{
    RecorderEvent event;
    event.kind = RecorderEvent::Kind::Stats;
    if (const auto lot = store.currentLot()) {
        event.lot = *lot;
        Selection selection;
        selection.lotId = lot->id;
        QString error;
        if (const auto stats = store.stats(selection, error)) {
            event.stats = *stats;
        } else {
            event.kind = RecorderEvent::Kind::Error;
            event.error = error;
        }
    }
    if (listener_)
        listener_(event);
}

bool Recorder::flushSpool(RecordStore& store)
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
        spool_->popFront(spoolError);  // stored: a stale spool line would only be stored twice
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
    armed_.store(true, std::memory_order_release);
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
        if (!settle_.feed(snapshot->rows, snapshot->cols, verdicts))
            return;
        armed_.store(false, std::memory_order_release);
        needChange_.store(true, std::memory_order_release);
        serial = serial_;
        host = host_;
    }
    UnitRecord unit;
    unit.serial = serial;
    unit.host = host;
    unit.timeMs = clock_();
    if (testerSource_)
        unit.tester = testerSource_();  // the tester that measured it
    inFlight_.fetch_add(1, std::memory_order_acq_rel);
    // Building the rows and writing them happen on the writer thread.
    const bool posted = post([this, snapshot, verdicts = std::move(verdicts), unit = std::move(unit)](RecordStore& store) mutable {
        RecorderEvent event;
        event.unit = makeUnitRecord(*snapshot, verdicts);
        event.unit.serial = std::move(unit.serial);
        event.unit.host = std::move(unit.host);
        event.unit.tester = std::move(unit.tester);
        event.unit.timeMs = unit.timeMs;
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
    post([this, name](RecordStore& store) {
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
    post([this](RecordStore& store) { reportStats(store); });
}

}  // namespace qm::record
