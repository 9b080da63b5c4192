#include "record/Recorder.h"

#include <QDateTime>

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

void Recorder::writerMain(QString path, std::promise<QString>* opened)
{
    RecordStore store;
    store.setBeforeCommitHook(beforeCommit_);
    QString error;
    if (!store.open(path, false, error)) {
        opened->set_value(error.isEmpty() ? QStringLiteral("record file %1 cannot be opened").arg(path) : error);
        return;
    }
    {
        std::lock_guard lock(queueMutex_);
        accepting_ = true;
    }
    opened->set_value({});
    reportStats(store);
    for (;;) {
        std::function<void(RecordStore&)> job;
        {
            std::unique_lock lock(queueMutex_);
            queued_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;  // stopped, and everything queued is stored
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(store);
    }
}

void Recorder::post(std::function<void(RecordStore&)> job)
{
    {
        std::lock_guard lock(queueMutex_);
        if (!accepting_ || stop_)
            return;
        jobs_.push_back(std::move(job));
    }
    queued_.notify_one();
}

void Recorder::reportStats(RecordStore& store)
{
    RecorderEvent event;
    event.kind = RecorderEvent::Kind::Stats;
    if (const auto lot = store.currentLot()) {
        event.lot = *lot;
        Selection selection;
        selection.lotId = lot->id;
        event.stats = store.stats(selection);
    }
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

void Recorder::arm(const std::string& serial)
{
    std::lock_guard lock(unitMutex_);
    serial_ = serial;
    ++armCount_;
    settle_.reset();
    armed_.store(true, std::memory_order_release);
}

void Recorder::disarm()
{
    std::lock_guard lock(unitMutex_);
    armed_.store(false, std::memory_order_release);
}

void Recorder::onCycle()
{
    if (!armed_.load(std::memory_order_acquire))
        return;
    std::uint64_t armCount = 0;
    {
        std::lock_guard lock(unitMutex_);
        armCount = armCount_;
    }
    // The snapshot and its judging happen outside the lock; arm() never waits for them.
    auto snapshot = std::make_shared<BarGrid::Snapshot>(grid_.snapshot());
    std::vector<Verdict> verdicts = judgeShownCells(*snapshot);
    std::string serial, host;
    {
        std::lock_guard lock(unitMutex_);
        if (!armed_.load(std::memory_order_relaxed) || armCount != armCount_)
            return;
        if (!settle_.feed(snapshot->rows, snapshot->cols, verdicts))
            return;
        armed_.store(false, std::memory_order_release);
        serial = serial_;
        host = host_;
    }
    const std::int64_t time = clock_();
    // Building the rows and writing them happen on the writer thread.
    post([this, snapshot, verdicts = std::move(verdicts), serial, host, time](RecordStore& store) {
        RecorderEvent event;
        event.unit = makeUnitRecord(*snapshot, verdicts);
        event.unit.serial = serial;
        event.unit.host = host;
        if (testerSource_)
            event.unit.tester = testerSource_();
        if (noiseLimit_)
            judgeNoise(event.unit, noiseLimit_(event.unit.tester));
        event.unit.timeMs = time;
        QString error;
        if (const auto stored = store.store(event.unit, error)) {
            event.kind = RecorderEvent::Kind::Stored;
            event.stored = *stored;
        } else {
            event.kind = RecorderEvent::Kind::Failed;
            event.error = error;
        }
        if (listener_)
            listener_(event);
        reportStats(store);
    });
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
