/*
 * Starts the measurement engine without a window and stops it again, and runs a cell session on
 * top of it. startEngine opens a backend, builds a Station on the engine's channel, grid and
 * console view, connects it, and then starts device watching. CellSession::start waits on a
 * condition variable until the cycle observer has counted a cycle or the station reports an ended
 * state, then reads the identity page to learn the model. pick resolves a grid cell to a target
 * under the mutex. record arms recording_ so that onCycle appends the target's live value each
 * cycle until enough rows exist. pick and record dereference engine_ without a check, so start
 * must succeed first.
 */
#include "tool/EngineSession.h"

namespace qm::tool {

// Opens the tester and starts the engine; prints one clear line and returns null when
// there is no tester to run on. Device events go to `onDevice` (on the backend's
// thread); without it the tester's removal stops the engine.
std::unique_ptr<Engine> startEngine(Context& ctx, std::function<void(const CycleReport&)> observer,
                                    std::function<void(const DeviceEvent&)> onDevice)
{
    auto engine = std::make_unique<Engine>(ctx);
    // The backend must exist before the Station can connect through it; when it is missing, this
    // function returns null without printing a message of its own.
    engine->backend = openBackend(ctx);
    if (!engine->backend)
        return nullptr;
    engine->station = std::make_unique<Station>(engine->channel, engine->grid, engine->view, SystemClock::instance());
    engine->station->setCycleObserver(std::move(observer));
    if (!engine->station->openAndConnect(*engine->backend, true)) {
        fail(ctx, noTesterMessage(*engine->backend, engine->channel));
        return nullptr;
    }
    // The default handler captures a raw pointer, which stays valid only while the Engine owns the
    // Station; stopEngine stops watching before it shuts the station down.
    Station* station = engine->station.get();
    if (!onDevice) {
        onDevice = [station](const DeviceEvent& e) {
            if (e.kind == DeviceEvent::Kind::Removal && e.isTester)
                station->testerRemoved();
        };
    }
    // Watching starts only after the connection succeeded, so a removal event always finds a
    // connected station.
    engine->backend->startWatching(std::move(onDevice));
    return engine;
}

// Used as a wait predicate: waits end when one of these three states is reached, even if no data
// arrived.
bool sessionOver(const Station& station)
{
    const ConnectionState s = station.state();
    return s == ConnectionState::Disconnected || s == ConnectionState::Unrecognised ||
           s == ConnectionState::Stalled;
}

int stopEngine(Engine& engine)
{
    // Stopping device events first keeps the handler from reaching the station while it shuts
    // down; the function always returns 0.
    engine.backend->stopWatching();
    engine.station->shutdown();  // outputs at rest, as when the window closes
    return 0;
}

using namespace std::chrono_literals;

CellSession::~CellSession()
{
    // engine_ is null when start was never called or failed early, and then there is nothing to
    // stop.
    if (engine_)
        stopEngine(*engine_);
}

bool CellSession::start()
{
    // The report is ignored; each cycle only counts, records and wakes the waiters.
    engine_ = startEngine(ctx_, [this](const CycleReport&) { onCycle(); });
    if (!engine_)
        return false;
    std::unique_lock lock(mutex_);
    // The trailing cycles_ == 0 check also fails the case where the wait ended because the session
    // was over before any cycle.
    if (!changed_.wait_for(lock, 30s, [&] { return cycles_ > 0 || sessionOver(*engine_->station); }) ||
        cycles_ == 0) {
        // Released before printing, so that onCycle is not held up waiting for the mutex during
        // output.
        lock.unlock();
        fail(ctx_, engine_->station->state() == ConnectionState::Unrecognised
                       ? "the tester's device type names no known model; nothing was done"
                       : "the tester delivered no measurements; nothing was done");
        return false;
    }
    lock.unlock();
    Block64 page{};
    if (!engine_->channel.ReadPageLocked(layout::kPageIdentity, page)) {
        fail(ctx_, "the tester did not answer (page 254)");
        return false;
    }
    // The model decoded here feeds cellTarget in pick.
    model_ = modelOf(decodeIdentity(page).deviceType);
    return true;
}

bool CellSession::pick(int row, int col)
{
    const int rows = engine_->grid.rows();
    const int cols = engine_->grid.cols();
    if (row >= rows || col >= cols) {
        fail(ctx_, "cell " + std::to_string(row) + "," + std::to_string(col) + " is not on the tester's " +
                       std::to_string(rows) + " x " + std::to_string(cols) + " grid");
        return false;
    }
    std::lock_guard lock(mutex_);
    // Replaced under the mutex because onCycle reads target_.liveIndex on each cycle.
    target_ = cellTarget(engine_->channel, model_, row, col);
    // A negative liveIndex marks a cell that has no live values to record.
    if (target_.liveIndex < 0) {
        fail(ctx_, "no expand board feeds cell " + std::to_string(row) + "," + std::to_string(col));
        return false;
    }
    return true;
}

bool CellSession::record(long count, std::vector<RawDataRow>& rows)
{
    std::unique_lock lock(mutex_);
    // Setting recording_ and clearing recorded_ under the lock arms onCycle to collect from the
    // next cycle on.
    recording_ = count;
    recorded_.clear();
    // The timeout grows with the count: 30 s plus 1 s per ten rows, so 250 rows allow 55 s.
    if (!changed_.wait_for(lock, std::chrono::seconds(30 + count / 10),
                           [&] { return static_cast<long>(recorded_.size()) >= count || sessionOver(*engine_->station); }) ||
        static_cast<long>(recorded_.size()) < count) {
        lock.unlock();
        fail(ctx_, "the tester stopped delivering measurements after " + std::to_string(recorded_.size()) + " rows");
        return false;
    }
    // Reset so that onCycle stops appending once enough rows are in.
    recording_ = 0;
    rows.clear();
    // Walks from the newest value back: for count 3, recorded_[2] gets label 0, [1] label 1 and
    // [0] label 2.
    for (long i = count - 1; i >= 0; --i) {
        RawDataRow row;
        row.label = static_cast<int>(count - 1 - i);
        row.checked = true;
        row.values = recorded_[static_cast<std::size_t>(i)];
        rows.push_back(row);
    }
    return true;
}

void CellSession::onCycle()
{
    std::lock_guard lock(mutex_);
    ++cycles_;
    // A value is appended only while recording is armed and short, and only for a target with live
    // values.
    if (static_cast<long>(recorded_.size()) < recording_ && target_.liveIndex >= 0)
        recorded_.push_back(engine_->grid.cell(target_.liveIndex).value);
    changed_.notify_all();
}

}  // namespace qm::tool
