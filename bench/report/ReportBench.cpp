// The line report on a record of 100,000 units (three stations, five days, 2 × 4 cells
// each with their raw values, limits and noise; about 6 % failing, 3 % retests): the
// aggregate queries and the page. Goal: the whole report in under 5 s.
//   qm_report_bench [--benchmark_...]     the record is made once, beside the program,
//                                         as report-bench-100k.sqlite, and reused
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <random>

#include "record/RecordStore.h"
#include "report/ReportHtml.h"
#include "report/ReportQueries.h"

using namespace qm;

namespace {

constexpr int kUnits = 100000;
// 2 × 4 gives 8 cells per unit, 800,000 cell rows in all.
constexpr int kRows = 2, kCols = 4;
constexpr std::int64_t kStart = 1796083200000;  // 2026-12-01T00:00:00Z
// 100,000 × 4,320 ms = 432,000,000 ms, five days of 86,400,000 ms.
constexpr std::int64_t kSpacingMs = 4320;       // 100,000 units over five days

// Returns kChannels comma-separated integers, each base + random() % spread, so within [base, base
// + spread − 1]. spread must be at least 1; with spread 1 every entry equals base.
QString values(std::mt19937& random, int base, int spread)
{
    QString s;
    for (int ch = 0; ch < kChannels; ++ch) {
        if (ch > 0)
            s += QLatin1Char(',');
        s += QString::number(base + static_cast<int>(random() % static_cast<unsigned>(spread)));
    }
    return s;
}

// On failure, copies the driver's error text into `error`.
bool exec(QSqlQuery& q, QString& error)
{
    if (q.exec())
        return true;
    error = q.lastError().text();
    return false;
}

// Fills a new record through plain SQL in one transaction (storing unit by unit would
// take minutes); the store made the schema.
bool makeRecord(const QString& path, QString& error)
{
    // The station is set before open, and open creates the schema that the SQL below fills.
    record::RecordStore store;
    store.setStation(QStringLiteral("line-1"));
    if (!store.open(path, false, error))
        return false;
    // Uses the store's own connection, so the rows go into the same database.
    QSqlDatabase db = store.database();
    db.transaction();
    // The fixed seed makes every run draw the same sequence, so the record's contents repeat.
    std::mt19937 random(7);
    QSqlQuery lot(db), unit(db), cell(db), fail(db);
    // Statements are prepared once and rebound per row; addBindValue order must match the
    // positional placeholders.
    lot.prepare(QStringLiteral("INSERT INTO lots (id, name, started, station) VALUES (?, ?, ?, ?)"));
    unit.prepare(QStringLiteral("INSERT INTO units (id, serial, retest, time, host, model, firmware, distributor, rows, "
                                "cols, verdict, lot_id, station, measured, uid) "
                                "VALUES (?, ?, ?, ?, ?, 'QUILLOMETRICSMAX', '0.1.0.5', 'TESSO', ?, ?, ?, ?, ?, ?, ?)"));
    cell.prepare(QStringLiteral("INSERT INTO cells (unit_id, row, col, verdict, correlation, corr_threshold, raw, "
                                "noise, lower, upper) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    fail.prepare(QStringLiteral("INSERT INTO failures (unit_id, row, col, channel, side, value, lower, upper) "
                                "VALUES (?, ?, ?, ?, ?, ?, 500, 1500)"));
    // Spread 1 makes these constant lists (all 500, all 1500), shared by every cell.
    const QString lower = values(random, 500, 1), upper = values(random, 1500, 1);
    const QStringList stations{QStringLiteral("line-1"), QStringLiteral("line-2"), QStringLiteral("line-3")};
    // One lot per station and day.
    for (int s = 0; s < 3; ++s) {
        for (int day = 0; day < 5; ++day) {
            // The lot id is 1000 + 10·station + day, e.g. station index 2 on day 3 gives 1023; the
            // unit insert recomputes the same id to join its lot.
            lot.addBindValue(1000 + s * 10 + day);
            lot.addBindValue(QStringLiteral("%1-day%2").arg(stations[s]).arg(day + 1));
            lot.addBindValue(record::RecordStore::formatTime(kStart + day * 86400000LL));
            lot.addBindValue(stations[s]);
            if (!exec(lot, error))
                return false;
        }
    }
    for (int i = 1; i <= kUnits; ++i) {
        // Units rotate over the three stations; unit 1 goes to line-2, unit 2 to line-3.
        const int s = i % 3;
        const std::int64_t t = kStart + i * kSpacingMs;
        // The clamp keeps the last unit in the fifth day's lot: unit 100,000 gives 432,000,000 /
        // 86,400,000 = 5, which becomes 4.
        const int day = std::min(4, static_cast<int>((t - kStart) / 86400000LL));
        // The third station is the weak one; a failed unit comes back now and then.
        const bool failing = random() % 1000 < static_cast<unsigned>(s == 2 ? 110 : 35);
        // Failure odds of 35, 35 and 110 per 1000 over the stations average 6 %. Past unit 50,
        // about 3 in 100 units reuse the serial of unit i − 50 and are marked as retests.
        const bool retest = i > 50 && random() % 100 < 3;
        const QString time = record::RecordStore::formatTime(t);
        unit.addBindValue(i);
        unit.addBindValue(retest ? QStringLiteral("SN%1").arg(i - 50) : QStringLiteral("SN%1").arg(i));
        unit.addBindValue(retest ? 1 : 0);
        unit.addBindValue(time);
        unit.addBindValue(stations[s]);
        unit.addBindValue(kRows);
        unit.addBindValue(kCols);
        unit.addBindValue(failing ? QStringLiteral("FAIL") : QStringLiteral("PASS"));
        unit.addBindValue(1000 + s * 10 + day);
        unit.addBindValue(stations[s]);
        unit.addBindValue(time);
        unit.addBindValue(QStringLiteral("bench-%1").arg(i));
        if (!exec(unit, error))
            return false;
        // Drawn for every unit but used only when it fails, so a failing unit has exactly one
        // failing cell.
        const int badCell = static_cast<int>(random() % (kRows * kCols));
        for (int c = 0; c < kRows * kCols; ++c) {
            const bool bad = failing && c == badCell;
            cell.addBindValue(i);
            // Cell index c maps to row c / 4 and column c % 4, e.g. c 5 gives row 1, column 1.
            cell.addBindValue(c / kCols);
            cell.addBindValue(c % kCols);
            cell.addBindValue(bad ? QStringLiteral("FAIL") : QStringLiteral("PASS"));
            // One in five bad cells fails on correlation (0.6 against the threshold 0.9) and gets
            // no failures row; every other bad cell gets exactly one.
            const bool correlationBad = bad && random() % 5 == 0;
            cell.addBindValue(correlationBad ? 0.6 : 0.98);
            cell.addBindValue(0.9);
            cell.addBindValue(values(random, 900, 200));
            cell.addBindValue(values(random, 2, 12));
            cell.addBindValue(lower);
            cell.addBindValue(upper);
            if (!exec(cell, error))
                return false;
            if (bad && !correlationBad) {
                // Mostly a few weak channels, so the Pareto has a head and a tail.
                const int channel = random() % 3 == 0 ? static_cast<int>(random() % kChannels) : 7 + c % 3;
                // Sides 0–5 are low (60 %), 6–8 high (30 %), 9 noise (10 %); low records 300, high
                // and noise 1700.
                const int side = static_cast<int>(random() % 10);
                fail.addBindValue(i);
                fail.addBindValue(c / kCols);
                fail.addBindValue(c % kCols);
                fail.addBindValue(channel);
                fail.addBindValue(side < 6 ? QStringLiteral("low") : side < 9 ? QStringLiteral("high") : QStringLiteral("noise"));
                fail.addBindValue(side < 6 ? 300 : 1700);
                if (!exec(fail, error))
                    return false;
            }
        }
    }
    // Nothing is visible in the file until this single commit succeeds.
    return db.commit();
}

QString recordPath()
{
    // The record lives beside the executable, so every run from the same build directory reuses
    // it.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/report-bench-100k.sqlite");
}

void BM_Report100kUnits(benchmark::State& state)
{
    record::RecordStore store;
    QString error;
    if (!store.open(recordPath(), true, error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Both the aggregate queries and the HTML rendering below fall inside each timed
        // iteration.
        const auto data = report::collectReport(store, {}, recordPath(), error);
        if (!data) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        bytes = static_cast<std::size_t>(report::reportHtml(*data, Language::English).size());
    }
    // The page size reported is that of the last iteration.
    state.counters["page_kB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_Report100kUnits)->Unit(benchmark::kMillisecond)->Iterations(3);

// One station of three: the selection goes through every query.
void BM_Report100kUnitsOneStation(benchmark::State& state)
{
    record::RecordStore store;
    QString error;
    if (!store.open(recordPath(), true, error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    record::Selection selection;
    // line-3 is station index 2, the one with the higher failure rate.
    selection.station = QStringLiteral("line-3");
    for (auto _ : state) {
        const auto data = report::collectReport(store, selection, recordPath(), error);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_Report100kUnitsOneStation)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The record is built under a .part name and renamed only after a successful build, so the
    // final name never points at a partial record.
    if (!QFileInfo::exists(recordPath())) {
        std::fprintf(stderr, "making %s (once)...\n", qPrintable(recordPath()));
        QString error;
        if (!makeRecord(recordPath() + QStringLiteral(".part"), error) ||
            !QFile::rename(recordPath() + QStringLiteral(".part"), recordPath())) {
            std::fprintf(stderr, "qm_report_bench: %s\n", qPrintable(error));
            return 1;
        }
    }
    // Benchmarks start only after the record exists, so building it is never timed.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
