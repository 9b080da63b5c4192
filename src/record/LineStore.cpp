/*
 * Writes unit records either to one store or, for a Postgres target, to the server with a local
 * SQLite outbox behind it. store() stamps the unit and first forwards any waiting units, keeping
 * their order. It then writes to the server if nothing still waits, and to the outbox otherwise.
 * forward() reconnects no sooner than retryMs after the last attempt, as measured by the options'
 * clock. It moves outbox units to the server oldest first and deletes each one only after the
 * server has it. The lot, visible() and the yield counts follow whichever store is reachable.
 */
#include "record/LineStore.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

#include <chrono>

namespace qm::record {

// Lives under the user's generic data location, so it stays on the station across runs.
QString defaultOutboxFile()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(QStringLiteral("quillometricsmaxi/quillometricsmaxi-outbox.sqlite"));
}

LineStore::LineStore() = default;
LineStore::~LineStore() = default;

bool LineStore::open(const LineStoreOptions& options, QString& warning, QString& error)
{
    options_ = options;
    if (options_.station.isEmpty())
        options_.station = RecordStore::defaultStation();
    // The default clock is steady, so a change of the wall clock does not move retry times; a
    // caller may supply its own.
    if (!options_.clock)
        options_.clock = [] {
            return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
        };
    primary_ = std::make_unique<RecordStore>();
    primary_->setStation(options_.station);
    // Other targets get no outbox: waiting() is 0 and forward() does nothing.
    if (!options_.target.isPostgres()) {
        if (!primary_->open(options_.target, false, error))
            return false;
        connected_ = true;
        lot_ = primary_->currentLot();
        return true;
    }
    outbox_ = std::make_unique<RecordStore>();
    outbox_->setStation(options_.station);
    // The outbox must open; the server need not. A failed connection goes into `warning`, and open
    // still succeeds so units can be kept locally.
    if (!outbox_->open(options_.outbox.isEmpty() ? defaultOutboxFile() : options_.outbox, false, error))
        return false;
    if (connect(warning)) {
        lot_ = primary_->currentLot();
    } else {
        lot_ = outbox_->currentLot();
    }
    return true;
}

bool LineStore::connect(QString& error)
{
    // The next attempt is set before trying, so a failure waits retryMs before forward() tries
    // again unless forced.
    nextAttempt_ = options_.clock() + options_.retryMs;
    connected_ = primary_->open(options_.target, false, error);
    return connected_;
}

bool LineStore::serverReachable() const
{
    return connected_;
}

int LineStore::waiting() const
{
    // A negative count from the outbox is shown as 0.
    return outbox_ ? std::max(0, outbox_->unitCount()) : 0;
}

// Fills only empty fields. A unit keeps its uid when forwarded later, and forward() relies on the
// uid to recognise a unit already on the server.
void LineStore::stamp(UnitRecord& unit) const
{
    if (unit.station.empty())
        unit.station = options_.station.toStdString();
    if (unit.uid.empty())
        unit.uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    if (!unit.lot && lot_)
        unit.lot = LotRef{lot_->name.toStdString(), lot_->startedMs};
}

std::optional<StoredUnit> LineStore::store(UnitRecord unit, QString& error)
{
    stamp(unit);
    if (!outbox_)
        return primary_->store(unit, error);
    // Units keep their order: while any wait, a new one waits behind them.
    QString why;
    // Waiting units go first so the new unit lands after them. A failure is kept in `why` only,
    // because the new unit can still be stored.
    if (waiting() > 0)
        forward(why);
    // If anything still waits after forwarding, the new unit joins the outbox as well.
    if (connected_ && waiting() == 0) {
        if (auto stored = primary_->store(unit, why))
            return stored;
        // The server went away (or refused the unit): keep it here and try later.
        primary_->close();
        connected_ = false;
        nextAttempt_ = options_.clock() + options_.retryMs;
    }
    auto stored = outbox_->store(unit, error);
    // Marks the unit as not yet on the server.
    if (stored)
        stored->waiting = true;
    return stored;
}

int LineStore::forward(QString& error, bool force)
{
    if (!outbox_)
        return 0;
    // force skips the retry wait but still needs a successful connection.
    if (!connected_) {
        if (!force && options_.clock() < nextAttempt_)
            return 0;
        if (!connect(error))
            return 0;
    }
    int forwarded = 0;
    for (;;) {
        // Batches of 32, oldest first, repeated until the outbox is empty. An empty batch from a
        // failed read also ends the loop, with `error` set.
        const auto batch = outbox_->oldestUnits(32, error);
        if (batch.empty())
            return forwarded;
        for (const auto& [id, unit] : batch) {
            // The unit stays in the outbox, so the next forward starts with it again.
            if (!primary_->store(unit, error)) {
                primary_->close();
                connected_ = false;
                nextAttempt_ = options_.clock() + options_.retryMs;
                return forwarded;
            }
            // Should the station die right here, the next forward finds the unit
            // on the server by its uid and only forgets it here.
            if (!outbox_->removeUnit(id, error))
                return forwarded;
            ++forwarded;
        }
    }
}

void LineStore::setBeforeCommitHook(std::function<void()> hook)
{
    if (primary_)
        primary_->setBeforeCommitHook(std::move(hook));
}

RecordStore* LineStore::visible() const
{
    return connected_ ? primary_.get() : outbox_.get();
}

std::optional<Lot> LineStore::currentLot() const
{
    return lot_;
}

std::optional<Lot> LineStore::startLot(const QString& name, std::int64_t startedMs, QString& error)
{
    RecordStore* store = visible();
    auto lot = store ? store->startLot(name, startedMs, error) : std::nullopt;
    // If the server refuses the lot, it is started in the outbox and the server is treated as
    // gone.
    if (!lot && store == primary_.get() && outbox_) {
        primary_->close();
        connected_ = false;
        lot = outbox_->startLot(name, startedMs, error);
    }
    if (lot)
        lot_ = lot;
    return lot;
}

std::optional<YieldStats> LineStore::currentStats(QString& error) const
{
    if (!lot_)
        return YieldStats{};
    Selection selection;
    selection.lotName = lot_->name;
    selection.station = options_.station;
    YieldStats stats;
    // Counts both stores, so units still waiting in the outbox appear in the lot's yield. An error
    // from either store gives nothing.
    for (RecordStore* store : {primary_.get(), outbox_.get()}) {
        if (store == nullptr || (store == primary_.get() && !connected_))
            continue;
        const auto counted = store->stats(selection, error);
        if (!counted)
            return std::nullopt;
        const YieldStats& s = *counted;
        stats.units += s.units;
        stats.passed += s.passed;
        stats.failed += s.failed;
        stats.load += s.load;
        stats.retests += s.retests;
        stats.firstTests += s.firstTests;
        stats.firstPassed += s.firstPassed;
    }
    return stats;
}

}  // namespace qm::record
