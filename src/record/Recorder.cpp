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

bool Recorder::open(const QString& target, QString& error)
{
    std::promise<QString> opened;
    std::future<QString> result = opened.get_future();
    writer_ = std::thread([this, target, &opened] { writerMain(target, &opened); });
    error = result.get();
    if (error.isEmpty())
        return true;
    writer_.join();
    return false;
}

void Recorder::writerMain(QString target, std::promise<QString>* opened)
{
    LineStoreOptions options;
    QString error, warning;
    if (!parseRecordTarget(target, options.target, error)) {
        opened->set_value(error);
        return;
    }
    options.outbox = outbox_;
    options.station = station_;
    options.retryMs = retryMs_;
    LineStore store;
    if (!store.open(options, warning, error)) {
        opened->set_value(error.isEmpty() ? QStringLiteral("record %1 cannot be opened").arg(target) : error);
        return;
    }
    store.setBeforeCommitHook(beforeCommit_);
    {
        std::lock_guard lock(queueMutex_);
        accepting_ = true;
    }
    opened->set_value({});
    if (!warning.isEmpty() && listener_) {
        RecorderEvent event;
        event.kind = RecorderEvent::Kind::Warning;
        event.error = warning;
        listener_(event);
    }
    reportStats(store);
    for (;;) {
        std::function<void(LineStore&)> job;
        {
            std::unique_lock lock(queueMutex_);
            const auto ready = [this] { return stop_ || !jobs_.empty(); };
            if (store.waiting() > 0)
                queued_.wait_for(lock, std::chrono::milliseconds(retryMs_), ready);
            else
                queued_.wait(lock, ready);
            if (jobs_.empty() && stop_)
                return;  // stopped, and everything queued is stored (or waits in the outbox)
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
        }
        if (job) {
            job(store);
            continue;
        }
        // Nothing queued for a while and units wait: try the server again.
        QString why;
        if (store.forward(why) > 0)
            reportStats(store);
    }
}

void Recorder::post(std::function<void(LineStore&)> job)
{
    {
        std::lock_guard lock(queueMutex_);
        if (!accepting_ || stop_)
            return;
        jobs_.push_back(std::move(job));
    }
    queued_.notify_one();
}

void Recorder::reportStats(LineStore& store)
{
    RecorderEvent event;
    event.kind = RecorderEvent::Kind::Stats;
    if (const auto lot = store.currentLot()) {
        event.lot = *lot;
        QString error;
        const auto stats = store.currentStats(error);
        if (!stats) {
            event.kind = RecorderEvent::Kind::Error;
            event.error = error;
        } else {
            event.stats = *stats;
        }
    }
    event.waiting = store.waiting();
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

void Recorder::setSettleCycles(int cycles)
{
    std::lock_guard lock(unitMutex_);
    settle_.setWindow(cycles);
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
    std::vector<NoiseWindow::Values> noise;
    {
        std::lock_guard lock(unitMutex_);
        if (!armed_.load(std::memory_order_relaxed) || armCount != armCount_)
            return;
        const bool settled = settle_.feed(snapshot->rows, snapshot->cols, verdicts);
        if (settle_.equalCycles() <= 1)
            noise_.reset();  // the window starts with this cycle
        noise_.feed(shownValues(*snapshot));
        if (!settled)
            return;
        armed_.store(false, std::memory_order_release);
        serial = serial_;
        host = host_;
        noise = noise_.peakToPeak();
    }
    const std::int64_t time = clock_();
    // Building the rows and writing them happen on the writer thread.
    post([this, snapshot, verdicts = std::move(verdicts), noise = std::move(noise), serial, host,
          time](LineStore& store) {
        RecorderEvent event;
        event.unit = makeUnitRecord(*snapshot, verdicts);
        for (std::size_t i = 0; i < event.unit.cells.size() && i < noise.size(); ++i)
            event.unit.cells[i].noise = noise[i];
        event.unit.serial = serial;
        event.unit.host = host;
        if (testerSource_)
            event.unit.tester = testerSource_();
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
