/*
 * Keeps the station's record in an SQLite file through a named Qt SQL connection: lots, units,
 * their cells and each cell's failing channels. open checks the path, creates or upgrades the
 * schema inside one transaction, switches writable files to write-ahead logging and ensures a lot
 * exists. After that, store adds one unit per transaction under the newest lot. stats, exportRows
 * and failMap read it back through the same selection filter, built by whereClause and filled by
 * bindSelection, which must be given the same Selection so the placeholders match.
 */
#include "record/RecordStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <atomic>

namespace qm::record {

namespace {

// Qt names connections process-wide. The counter is atomic so that every RecordStore, even ones
// made on different threads, gets its own name.
std::atomic<int> connectionCounter{0};

// Each step brings the schema from version i to i + 1 (index i).
const std::vector<QStringList>& migrationSteps()
{
    // steps[v] takes the schema from version v to v + 1. A migration from version v runs steps[v]
    // through steps[kSchemaVersion - 1], so the list must hold kSchemaVersion entries. A new
    // version appends a step and never edits an old one.
    static const std::vector<QStringList> steps = {
        {
            QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE lots (id INTEGER PRIMARY KEY, name TEXT NOT NULL, started TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE units (id INTEGER PRIMARY KEY, serial TEXT NOT NULL, "
                           "retest INTEGER NOT NULL, time TEXT NOT NULL, host TEXT NOT NULL, "
                           "model TEXT NOT NULL, firmware TEXT NOT NULL, distributor TEXT NOT NULL, "
                           "rows INTEGER NOT NULL, cols INTEGER NOT NULL, verdict TEXT NOT NULL, "
                           "lot_id INTEGER REFERENCES lots(id))"),
            QStringLiteral("CREATE INDEX units_serial ON units(serial)"),
            QStringLiteral("CREATE INDEX units_time ON units(time)"),
            QStringLiteral("CREATE INDEX units_lot ON units(lot_id)"),
            QStringLiteral("CREATE TABLE cells (unit_id INTEGER NOT NULL REFERENCES units(id), "
                           "row INTEGER NOT NULL, col INTEGER NOT NULL, verdict TEXT NOT NULL, "
                           "correlation REAL, corr_threshold REAL, raw TEXT NOT NULL, "
                           "PRIMARY KEY (unit_id, row, col)) WITHOUT ROWID"),
            QStringLiteral("CREATE TABLE failures (unit_id INTEGER NOT NULL REFERENCES units(id), "
                           "row INTEGER NOT NULL, col INTEGER NOT NULL, channel INTEGER NOT NULL, "
                           "side TEXT NOT NULL, value INTEGER NOT NULL, lower INTEGER NOT NULL, "
                           "upper INTEGER NOT NULL, PRIMARY KEY (unit_id, row, col, channel)) WITHOUT ROWID"),
        },
    };
    return steps;
}

// Joins the channel values with commas and no spaces. For example, channels holding 12, 7 and 300
// give "12,7,300". The reserve assumes up to five digits plus a comma per channel.
QString rawText(const std::array<std::uint16_t, kChannels>& values)
{
    QString s;
    s.reserve(kChannels * 6);
    for (int ch = 0; ch < kChannels; ++ch) {
        if (ch > 0)
            s += QLatin1Char(',');
        s += QString::number(values[ch]);
    }
    return s;
}

// A null QVariant typed as double binds as SQL NULL, so a missing correlation stays NULL rather
// than becoming 0.
QVariant optionalReal(const std::optional<double>& v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

// The inverse of optionalReal: NULL comes back as nullopt, and any stored number comes back as its
// value.
std::optional<double> readOptional(const QVariant& v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toDouble();
}

// " WHERE ..." for a selection over units u joined with lots l (and `extra`), and its bindings.
QString whereClause(const Selection& s, const QStringList& extra = {})
{
    // The conditions are joined with AND after any extra ones. For example, sinceMs plus lotId
    // give " WHERE u.time >= :since AND u.lot_id = :lotid". An empty selection with no extras
    // gives an empty string.
    QStringList parts = extra;
    if (s.sinceMs)
        parts << QStringLiteral("u.time >= :since");
    if (s.lotName)
        parts << QStringLiteral("l.name = :lot");
    if (s.lotId)
        parts << QStringLiteral("u.lot_id = :lotid");
    return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

void bindSelection(QSqlQuery& q, const Selection& s)
{
    // Times are stored as fixed-width UTC text, so the text comparison u.time >= :since also
    // orders them in time.
    if (s.sinceMs)
        q.bindValue(QStringLiteral(":since"), RecordStore::formatTime(*s.sinceMs));
    if (s.lotName)
        q.bindValue(QStringLiteral(":lot"), *s.lotName);
    if (s.lotId)
        q.bindValue(QStringLiteral(":lotid"), static_cast<qlonglong>(*s.lotId));
}

}  // namespace

// Load, and any value not listed, is stored as "LOAD".
const char* verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass: return "PASS";
    case Verdict::Fail: return "FAIL";
    case Verdict::Load: break;
    }
    return "LOAD";
}

std::optional<double> YieldStats::firstPassYield() const
{
    // With no first tests the yield is undefined rather than zero. For example, 45 first passes
    // out of 50 first tests give 90.0.
    if (firstTests == 0)
        return std::nullopt;
    return 100.0 * firstPassed / firstTests;
}

QString RecordStore::formatTime(std::int64_t ms)
{
    // Millisecond UTC text with a Z suffix. Every stored time uses this one width, which keeps
    // string order equal to time order.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

RecordStore::RecordStore() : connection_(QStringLiteral("qm_record_%1").arg(++connectionCounter)) {}

RecordStore::~RecordStore()
{
    {
        // The handle lives in its own scope so it is gone before removeDatabase. Qt warns, and
        // keeps the connection, while a handle to it still exists.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(connection_))
        QSqlDatabase::removeDatabase(connection_);
}

QString RecordStore::failure(const QString& what) const
{
    return QStringLiteral("record file %1: %2").arg(QDir::toNativeSeparators(path_), what);
}

bool RecordStore::isOpen() const
{
    return QSqlDatabase::database(connection_, false).isOpen();
}

bool RecordStore::open(const QString& path, bool readOnly, QString& error)
{
    path_ = path;
    readOnly_ = readOnly;
    const QFileInfo info(path);
    // A reader never creates the file. A writer may, so only an existing non-file (such as a
    // folder) is refused for both.
    if (readOnly && !info.exists()) {
        error = failure(QStringLiteral("does not exist"));
        return false;
    }
    if (info.exists() && !info.isFile()) {
        error = failure(QStringLiteral("is not a file"));
        return false;
    }
    if (!readOnly) {
        // Read-only as the station's save path counts it: no write permission for
        // anyone (root ignores the bits, the station does not), or none for this user.
        constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        // Either check alone refuses the file: a file with no write bit for anyone is refused even
        // when the process could write it, for example as root.
        if (info.exists() && (!(info.permissions() & anyWrite) || !info.isWritable())) {
            error = failure(QStringLiteral("is read-only"));
            return false;
        }
        if (!QDir().mkpath(info.absolutePath())) {
            error = failure(QStringLiteral("its folder cannot be created"));
            return false;
        }
    }
    // addDatabase uses this instance's unique connection name, so several stores can be open side
    // by side.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db.isValid()) {
        error = failure(QStringLiteral("the SQLite driver of Qt is missing (install libqt6sql6-sqlite)"));
        return false;
    }
    db.setDatabaseName(path);
    // Another station or qmtool may hold the file for a moment: wait rather than fail.
    db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                  : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        error = failure(db.lastError().text());
        return false;
    }
    // Migration runs before the journal change so that a file which turns out to be foreign or too
    // new is refused without being switched to WAL.
    if (!migrate(error)) {
        db.close();
        return false;
    }
    // Only now that the file is known to be ours: write-ahead log (a commit is one
    // append, readers never block the station, an interrupted transaction is rolled
    // back when the file is next opened).
    QSqlQuery q(db);
    if (!readOnly && (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
                      !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))) {
        error = failure(q.lastError().text());
        db.close();
        return false;
    }
    // A fresh writable record gets its first lot at once, so a stored unit always has a newest lot
    // to join. The empty name becomes a timestamp.
    if (!readOnly && !currentLot()) {
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        if (!startLot({}, now, error)) {
            db.close();
            return false;
        }
    }
    return true;
}

int RecordStore::schemaVersion() const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // A missing schema_version table means version 0. So does an empty table, because MAX then
    // yields NULL, which reads as 0.
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='schema_version'")) ||
        !q.next())
        return 0;
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool RecordStore::migrate(QString& error)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery probe(db);
    // Reading the catalogue tells a file that is not a database at all.
    if (!probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"))) {
        error = failure(probe.lastError().text());
        return false;
    }
    const int version = schemaVersion();
    if (version == kSchemaVersion)
        return true;
    if (version > kSchemaVersion) {
        error = failure(QStringLiteral("was written by a newer station (schema %1; this one knows %2)")
                            .arg(version)
                            .arg(kSchemaVersion));
        return false;
    }
    // A reader cannot upgrade, so any older or absent schema is refused with a hint instead of
    // being changed.
    if (readOnly_) {
        error = failure(version == 0 ? QStringLiteral("is not a record file")
                                     : QStringLiteral("has schema %1; open it once with the station to update it").arg(version));
        return false;
    }
    // Version 0 with tables means an unrelated database. Only an empty database is turned into a
    // record file.
    if (version == 0) {
        // A database with tables of its own is somebody else's file: leave it alone.
        probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table'"));
        if (probe.next() && probe.value(0).toInt() > 0) {
            error = failure(QStringLiteral("is a database but not a record file"));
            return false;
        }
    }
    if (!db.transaction()) {
        error = failure(db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    const auto& steps = migrationSteps();
    // All steps and the version row commit together. A failure rolls everything back, leaving the
    // file at its old version.
    for (int v = version; v < kSchemaVersion; ++v) {
        for (const QString& statement : steps[static_cast<std::size_t>(v)]) {
            if (!q.exec(statement)) {
                error = failure(q.lastError().text());
                db.rollback();
                return false;
            }
        }
    }
    // The delete keeps schema_version at a single row holding the new version.
    if (!q.exec(QStringLiteral("DELETE FROM schema_version")) ||
        !q.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(kSchemaVersion)) ||
        !db.commit()) {
        error = failure(q.lastError().text());
        db.rollback();
        return false;
    }
    return true;
}

std::optional<Lot> RecordStore::currentLot() const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // The current lot is the one with the highest id. An empty lots table, or a failed query,
    // gives nullopt.
    if (!q.exec(QStringLiteral("SELECT id, name, started FROM lots ORDER BY id DESC LIMIT 1")) || !q.next())
        return std::nullopt;
    Lot lot;
    lot.id = q.value(0).toLongLong();
    lot.name = q.value(1).toString();
    // Start times are stored by formatTime, so the ISO parse with milliseconds recovers them
    // exactly.
    lot.startedMs = QDateTime::fromString(q.value(2).toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
    return lot;
}

std::optional<Lot> RecordStore::startLot(const QString& name, std::int64_t startedMs, QString& error)
{
    Lot lot;
    lot.name = name.trimmed();
    // A blank name becomes the start time in local time to the minute, unlike the UTC text stored
    // in started.
    if (lot.name.isEmpty())
        lot.name = QDateTime::fromMSecsSinceEpoch(startedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    lot.startedMs = startedMs;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("INSERT INTO lots (name, started) VALUES (?, ?)"));
    q.addBindValue(lot.name);
    q.addBindValue(formatTime(startedMs));
    if (!q.exec()) {
        error = failure(q.lastError().text());
        return std::nullopt;
    }
    // The new id is the highest, so this lot becomes currentLot and receives every unit stored
    // after it.
    lot.id = q.lastInsertId().toLongLong();
    return lot;
}

std::optional<StoredUnit> RecordStore::store(const UnitRecord& unit, QString& error)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.isOpen()) {
        error = failure(QStringLiteral("is not open"));
        return std::nullopt;
    }
    if (!db.transaction()) {
        error = failure(db.lastError().text());
        return std::nullopt;
    }
    QSqlQuery q(db);
    auto abort = [&](const QSqlQuery& failed) -> std::optional<StoredUnit> {
        error = failure(failed.lastError().text());
        db.rollback();
        return std::nullopt;
    };
    StoredUnit stored;
    const QString serial = QString::fromStdString(unit.serial);
    // A unit counts as a retest when any earlier unit has the same serial. An empty serial is
    // never a retest.
    if (!serial.isEmpty()) {
        q.prepare(QStringLiteral("SELECT 1 FROM units WHERE serial = ? LIMIT 1"));
        q.addBindValue(serial);
        if (!q.exec())
            return abort(q);
        stored.retest = q.next();
    }
    // The lot is taken as the highest lot id at the moment of insertion, inside the same
    // transaction, not from the caller's copy of the lot.
    q.prepare(QStringLiteral("INSERT INTO units (serial, retest, time, host, model, firmware, distributor, rows, "
                             "cols, verdict, lot_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "(SELECT MAX(id) FROM lots))"));
    q.addBindValue(serial);
    q.addBindValue(stored.retest ? 1 : 0);
    q.addBindValue(formatTime(unit.timeMs));
    q.addBindValue(QString::fromStdString(unit.host));
    q.addBindValue(QString::fromStdString(unit.tester.model));
    q.addBindValue(QString::fromStdString(unit.tester.firmware));
    q.addBindValue(QString::fromStdString(unit.tester.distributor));
    q.addBindValue(unit.rows);
    q.addBindValue(unit.cols);
    q.addBindValue(QLatin1String(verdictName(unit.verdict())));
    if (!q.exec())
        return abort(q);
    // The new unit's id links all of its cell and failure rows below.
    stored.id = q.lastInsertId().toLongLong();

    QSqlQuery cell(db);
    cell.prepare(QStringLiteral("INSERT INTO cells (unit_id, row, col, verdict, correlation, corr_threshold, raw) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery fail(db);
    fail.prepare(QStringLiteral("INSERT INTO failures (unit_id, row, col, channel, side, value, lower, upper) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    const QVariant unitId(static_cast<qlonglong>(stored.id));
    // Each cell and its failing channels are inserted with reused prepared statements. Any failed
    // insert rolls back the whole unit, so a unit is stored with all of its cells or not at all.
    for (const CellRecord& c : unit.cells) {
        cell.bindValue(0, unitId);
        cell.bindValue(1, c.row);
        cell.bindValue(2, c.col);
        cell.bindValue(3, QLatin1String(verdictName(c.verdict)));
        cell.bindValue(4, optionalReal(c.correlation));
        cell.bindValue(5, optionalReal(c.corrThreshold));
        cell.bindValue(6, rawText(c.values));
        if (!cell.exec())
            return abort(cell);
        for (const FailingChannel& f : c.failing) {
            fail.bindValue(0, unitId);
            fail.bindValue(1, c.row);
            fail.bindValue(2, c.col);
            fail.bindValue(3, f.channel);
            fail.bindValue(4, f.high ? QStringLiteral("high") : QStringLiteral("low"));
            fail.bindValue(5, f.value);
            fail.bindValue(6, f.lower);
            fail.bindValue(7, f.upper);
            if (!fail.exec())
                return abort(fail);
        }
    }
    // The hook runs after every insert has succeeded but before the commit, so a test can
    // interrupt a complete, uncommitted unit.
    if (beforeCommit_)
        beforeCommit_();
    if (!db.commit()) {
        error = failure(db.lastError().text());
        db.rollback();
        return std::nullopt;
    }
    return stored;
}

YieldStats RecordStore::stats(const Selection& selection) const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // TOTAL over a comparison adds 1 for each true row, and it yields 0 rather than NULL on an
    // empty selection. The LEFT JOIN keeps units without a lot unless the filter is on the lot
    // name.
    q.prepare(QStringLiteral("SELECT COUNT(*), TOTAL(u.verdict = 'PASS'), TOTAL(u.verdict = 'FAIL'), "
                             "TOTAL(u.retest), TOTAL(u.retest = 0), TOTAL(u.retest = 0 AND u.verdict = 'PASS') "
                             "FROM units u LEFT JOIN lots l ON l.id = u.lot_id") +
              whereClause(selection));
    bindSelection(q, selection);
    YieldStats s;
    // A failed query returns all-zero statistics, with no error reported.
    if (!q.exec() || !q.next())
        return s;
    s.units = q.value(0).toInt();
    s.passed = q.value(1).toInt();
    s.failed = q.value(2).toInt();
    s.retests = q.value(3).toInt();
    s.firstTests = q.value(4).toInt();
    s.firstPassed = q.value(5).toInt();
    return s;
}

bool RecordStore::exportRows(const Selection& selection, const std::function<bool(const ExportRow&)>& row,
                             QString& error) const
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // One row per cell, ordered by unit and then by cell position. The inner join to cells leaves
    // out units that have no cells.
    q.prepare(QStringLiteral("SELECT u.id, u.serial, u.time, COALESCE(l.name, ''), u.retest, u.host, u.model, "
                             "u.firmware, u.distributor, u.rows, u.cols, u.verdict, c.row, c.col, c.verdict, "
                             "c.correlation, c.corr_threshold, c.raw "
                             "FROM units u JOIN cells c ON c.unit_id = u.id LEFT JOIN lots l ON l.id = u.lot_id") +
              whereClause(selection) + QStringLiteral(" ORDER BY u.id, c.row, c.col"));
    bindSelection(q, selection);
    if (!q.exec()) {
        error = failure(q.lastError().text());
        return false;
    }
    QSqlQuery f(db);
    f.prepare(QStringLiteral("SELECT channel, side, value, lower, upper FROM failures "
                             "WHERE unit_id = ? AND row = ? AND col = ? ORDER BY channel"));
    while (q.next()) {
        ExportRow r;
        r.unit = q.value(0).toLongLong();
        r.serial = q.value(1).toString();
        r.time = q.value(2).toString();
        r.lot = q.value(3).toString();
        r.retest = q.value(4).toInt() != 0;
        r.host = q.value(5).toString();
        r.model = q.value(6).toString();
        r.firmware = q.value(7).toString();
        r.distributor = q.value(8).toString();
        r.rows = q.value(9).toInt();
        r.cols = q.value(10).toInt();
        r.unitVerdict = q.value(11).toString();
        r.row = q.value(12).toInt();
        r.col = q.value(13).toInt();
        r.verdict = q.value(14).toString();
        r.correlation = readOptional(q.value(15));
        r.corrThreshold = readOptional(q.value(16));
        r.raw = q.value(17).toString();
        // Failures are fetched per cell with a second prepared query, ordered by channel.
        f.bindValue(0, static_cast<qlonglong>(r.unit));
        f.bindValue(1, r.row);
        f.bindValue(2, r.col);
        if (!f.exec()) {
            error = failure(f.lastError().text());
            return false;
        }
        while (f.next()) {
            // The columns are read as channel, value, lower, upper and side. Side is "high" or
            // otherwise low, matching how store writes it.
            r.failing.push_back({f.value(0).toInt(), static_cast<std::uint16_t>(f.value(2).toUInt()),
                                 static_cast<std::uint16_t>(f.value(3).toUInt()),
                                 static_cast<std::uint16_t>(f.value(4).toUInt()),
                                 f.value(1).toString() == QLatin1String("high")});
        }
        // A false return from the callback ends the export early, and the export still counts as
        // succeeded.
        if (!row(r))
            break;
    }
    return true;
}

FailMap RecordStore::failMap(const Selection& selection) const
{
    FailMap map;
    // The unit count comes from stats with the same selection, so it covers every unit the
    // selection matches, including those with no failures.
    map.units = stats(selection).units;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const QString from = QStringLiteral(" JOIN units u ON u.id = x.unit_id LEFT JOIN lots l ON l.id = u.lot_id") +
                         whereClause(selection);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT x.row, x.col, x.channel, COUNT(*) FROM failures x") + from +
              QStringLiteral(" GROUP BY x.row, x.col, x.channel"));
    bindSelection(q, selection);
    if (q.exec()) {
        while (q.next()) {
            const int ch = q.value(2).toInt();
            // Channels outside 0..kChannels-1 are skipped, so an odd stored channel cannot write
            // past the counts array.
            if (ch >= 0 && ch < kChannels)
                map.cells[{q.value(0).toInt(), q.value(1).toInt()}][static_cast<std::size_t>(ch)] += q.value(3).toInt();
        }
    }
    QSqlQuery c(db);
    // The from clause already ends in WHERE when a filter is set, so the correlation test is added
    // with AND in that case. A NULL correlation or threshold never compares as less, so such cells
    // are not counted.
    c.prepare(QStringLiteral("SELECT x.row, x.col, COUNT(*) FROM cells x") + from +
              (selection.sinceMs || selection.lotName || selection.lotId ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) +
              QStringLiteral("x.correlation < x.corr_threshold GROUP BY x.row, x.col"));
    bindSelection(c, selection);
    if (c.exec()) {
        while (c.next())
            map.cells[{c.value(0).toInt(), c.value(1).toInt()}][kChannels] += c.value(2).toInt();
    }
    return map;
}

QSqlDatabase RecordStore::database() const
{
    return QSqlDatabase::database(connection_, false);
}

// These expose the same filter and binding to callers that build their own queries over units u
// and lots l.
QString RecordStore::selectionSql(const Selection& selection, const QStringList& extra)
{
    return whereClause(selection, extra);
}

void RecordStore::bindSelectionValues(QSqlQuery& query, const Selection& selection)
{
    bindSelection(query, selection);
}

}  // namespace qm::record
