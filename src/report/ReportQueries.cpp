/*
 * Builds the line report's figures from the production record. It runs a fixed chain of aggregate
 * SQL queries that all share the selection's WHERE clause and the units-to-lots join, and copies
 * each result row into a field of ReportData. run() prepares each query, binds the selection's
 * values and passes every row to a callback that appends to the result. The queries are joined
 * with &&, so the first failing one stops the rest and leaves its reason in `error`. Afterwards an
 * hour series that is too long is folded into days, and the failures are sorted by how often they
 * occur.
 */
#include "report/ReportQueries.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <functional>

namespace qm::report {

namespace {

using record::RecordStore;
using record::Selection;

// The station a unit was tested on.
const QString kStation = QStringLiteral("u.station");

// The units joined to their lots. LEFT JOIN keeps units with no lot, whose l columns are NULL.
// Each query appends the selection's WHERE after this text, so that clause may refer to both u and
// l.
const QString kUnits = QStringLiteral(" FROM units u LEFT JOIN lots l ON l.id = u.lot_id");

// Runs one selection query; `row` sees each result row. False with the reason on failure.
bool run(const RecordStore& store, const Selection& selection, const QString& sql,
         const std::function<void(const QSqlQuery&)>& row, QString& error)
{
    QSqlQuery q(store.database());
    // Rows are read once, in order, so the driver need not keep earlier rows.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        error = q.lastError().text();
        return false;
    }
    // Binds values to the placeholders that selectionSql wrote into `sql`, so the text must come
    // from selectionSql called with this same selection. Binding happens after prepare and before
    // exec.
    RecordStore::bindSelectionValues(q, selection);
    if (!q.exec()) {
        error = q.lastError().text();
        return false;
    }
    // Rows already handed to `row` stay in the result even if a later query in the chain fails;
    // the caller then discards the whole result.
    while (q.next())
        row(q);
    return true;
}

}  // namespace

std::optional<ReportData> collectReport(const RecordStore& store, const Selection& selection,
                                        const QString& source, QString& error)
{
    ReportData r;
    r.selection.source = source;
    // `since` is filled in only when the selection has a start time. Lot and station are empty
    // when unset.
    if (selection.sinceMs)
        r.selection.since = RecordStore::formatTime(*selection.sinceMs);
    r.selection.lot = selection.lotName.value_or(QString());
    r.selection.made = RecordStore::formatTime(QDateTime::currentMSecsSinceEpoch());

    r.selection.station = selection.station.value_or(QString());
    const QString where = RecordStore::selectionSql(selection);
    const QString counts = RecordStore::yieldColumnsSql();  // as stats() counts them
    // The hour a unit was measured in (by its station's clock, so that units forwarded
    // late from an outbox count in the hour they were tested): the first 13 characters
    // of the UTC text ("2026-12-01T08").
    const QString hour = QStringLiteral("SUBSTR(%1, 1, 13)").arg(store.timeSql(QStringLiteral("u.measured")));
    // The order of the queries only decides which error is reported, since each writes its own
    // field. The first query has no GROUP BY, so it returns exactly one row, the totals. Stations
    // and hours come back sorted by their text; the hour text is year-first, so this is also time
    // order.
    const bool ok =
        run(store, selection, QStringLiteral("SELECT ") + counts + kUnits + where,
            [&](const QSqlQuery& q) { r.total = RecordStore::readYieldColumns(q, 0); }, error) &&
        run(store, selection,
            QStringLiteral("SELECT %1, ").arg(kStation) + counts + kUnits + where +
                QStringLiteral(" GROUP BY %1 ORDER BY %1").arg(kStation),
            [&](const QSqlQuery& q) { r.stations.push_back({q.value(0).toString(), {}, {}, RecordStore::readYieldColumns(q, 1)}); },
            error) &&
        run(store, selection,
            QStringLiteral("SELECT %1, ").arg(hour) + counts + kUnits + where +
                QStringLiteral(" GROUP BY %1 ORDER BY %1").arg(hour),
            [&](const QSqlQuery& q) { r.hours.push_back({q.value(0).toString(), {}, {}, RecordStore::readYieldColumns(q, 1)}); },
            error) &&
        run(store, selection,
            QStringLiteral("SELECT l.name, %1, l.station, ").arg(store.timeSql(QStringLiteral("l.started"))) +
                counts + kUnits + where + QStringLiteral(" GROUP BY l.id, l.name, l.started, l.station ORDER BY l.id"),
            [&](const QSqlQuery& q) {
                // One row per lot: name, start time, lot station, then the yield columns from
                // index 3.
                r.lots.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), RecordStore::readYieldColumns(q, 3)});
            },
            error) &&
        run(store, selection,
            QStringLiteral("SELECT x.row, x.col, x.channel, x.side, COUNT(*) FROM failures x "
                           "JOIN units u ON u.id = x.unit_id LEFT JOIN lots l ON l.id = u.lot_id") +
                where + QStringLiteral(" GROUP BY x.row, x.col, x.channel, x.side"),
            [&](const QSqlQuery& q) {
                // Channel failures counted per cell, channel and side, from the failures table of
                // the selected units.
                r.failures.push_back({{q.value(0).toInt(), q.value(1).toInt()}, q.value(2).toInt(),
                                      q.value(3).toString(), q.value(4).toInt()});
            },
            error) &&
        // A failed correlation fails its cell and so its unit: only failed units' cells are read.
        run(store, selection,
            QStringLiteral("SELECT x.row, x.col, COUNT(*)") + kUnits +
                QStringLiteral(" JOIN cells x ON x.unit_id = u.id") +
                RecordStore::selectionSql(selection, {QStringLiteral("u.verdict = 'FAIL'"),
                                                      QStringLiteral("x.correlation < x.corr_threshold")}) +
                QStringLiteral(" GROUP BY x.row, x.col"),
            [&](const QSqlQuery& q) {
                // Correlation failures go into the same vector as channel failures. Channel -1 and
                // the side "correlation" keep them apart from channel rows when sorting and on the
                // page. The two extra conditions are added to the selection's WHERE.
                r.failures.push_back({{q.value(0).toInt(), q.value(1).toInt()}, -1, QStringLiteral("correlation"),
                                      q.value(2).toInt()});
            },
            error) &&
        run(store, selection,
            QStringLiteral("SELECT u.serial, COUNT(*), SUM(CASE WHEN u.verdict = 'PASS' THEN 1 ELSE 0 END), "
                           "SUM(CASE WHEN u.verdict = 'FAIL' THEN 1 ELSE 0 END)") +
                kUnits + RecordStore::selectionSql(selection, {QStringLiteral("u.serial <> ''")}) +
                QStringLiteral(" GROUP BY u.serial HAVING COUNT(*) > 1 ORDER BY COUNT(*) DESC, "
                               "SUM(CASE WHEN u.verdict = 'FAIL' THEN 1 ELSE 0 END) DESC, u.serial LIMIT %1")
                    .arg(ReportData::kRetestedShown),
            [&](const QSqlQuery& q) {
                // Serials tested more than once; empty serials are excluded. They are ordered by
                // test count, then by failures, both descending, then by serial, and capped at
                // ReportData::kRetestedShown rows.
                r.retested.push_back(
                    {q.value(0).toString(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()});
            },
            error);
    if (!ok)
        return std::nullopt;
    // Hours arrive sorted, so all hours of one day are adjacent. Comparing with the last day built
    // is enough to group them.
    if (r.hours.size() > ReportData::kMostHourBars) {
        // Weeks of hours make bars too thin to read (and the page big): days instead.
        std::vector<GroupRow> days;
        for (const GroupRow& hour : r.hours) {
            // The first 10 characters of the hour text are its date part: YYYY-MM-DD out of
            // YYYY-MM-DDTHH.
            const QString day = hour.name.left(10);
            if (days.empty() || days.back().name != day)
                days.push_back({day, {}, {}, {}});
            // Each counter of the day is the sum of its hours' counters. For example, hours with
            // 40 and 25 units give a day with 65.
            YieldCounts& c = days.back().counts;
            c.units += hour.counts.units;
            c.passed += hour.counts.passed;
            c.failed += hour.counts.failed;
            c.load += hour.counts.load;
            c.retests += hour.counts.retests;
            c.firstTests += hour.counts.firstTests;
            c.firstPassed += hour.counts.firstPassed;
        }
        r.hours = std::move(days);
        // Tells the page writer that the bars are days, not hours.
        r.daily = true;
    }
    // Most frequent first. Equal counts are ordered by cell, then channel, then side, so the order
    // does not depend on the order in which the queries returned their rows.
    std::stable_sort(r.failures.begin(), r.failures.end(), [](const FailCount& a, const FailCount& b) {
        if (a.count != b.count)
            return a.count > b.count;
        return std::tie(a.cell, a.channel, a.side) < std::tie(b.cell, b.channel, b.side);
    });
    return r;
}

}  // namespace qm::report
