// Learning limits streams the whole population through the record: 10,000 passing
// units of an 8 × 8 grid (640,000 cells of 32 raw values, noise, states and limits)
// must take under 2 s.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>

#include "record/LimitSource.h"
#include "record/RecordStore.h"

using namespace qm;
using namespace qm::record;

namespace {

// The template unit plus 9,999 copies; learnLimits must report exactly this many units.
constexpr int kUnits = 10000;

// Each cell's value for channel ch is 2000 + 37·ch + 3·r + c, its limits sit 200 either side and
// its noise is 5 + ch % 7. For example, r 1, c 2, ch 3 gives 2116, limits 1916..2316 and noise 8.
UnitRecord templateUnit()
{
    UnitRecord u;
    u.serial = "T0";
    u.timeMs = 1796083200000;
    u.host = "bench";
    u.tester = {"QUILLOMETRICSMAX", "1.3.0.5", "TESSOLUXA"};
    u.rows = u.cols = 8;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            CellRecord cell;
            cell.row = r;
            cell.col = c;
            cell.verdict = Verdict::Pass;
            std::array<std::uint16_t, kChannels> noise{};
            for (int ch = 0; ch < kChannels; ++ch) {
                const auto i = static_cast<std::size_t>(ch);
                cell.values[i] = static_cast<std::uint16_t>(2000 + 37 * ch + 3 * r + c);
                cell.lower[i] = static_cast<std::uint16_t>(cell.values[i] - 200);
                cell.upper[i] = static_cast<std::uint16_t>(cell.values[i] + 200);
                noise[i] = static_cast<std::uint16_t>(5 + ch % 7);
            }
            cell.noise = noise;
            u.cells.push_back(cell);
        }
    }
    return u;
}

// The population: one unit stored as the station stores it, then copied row for row in
// one transaction (storing 10,000 units one by one would take minutes).
bool makePopulation(const QString& file, QString& error)
{
    {
        // The inner block ends the store's lifetime before the raw connection below opens the same
        // file.
        RecordStore store;
        if (!store.open(file, false, error) || !store.store(templateUnit(), error))
            return false;
    }
    // A separately named connection, removed at the end, so it does not clash with any other
    // connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
    db.setDatabaseName(file);
    bool ok = db.open();
    // Every unit column but id, so each copy gets a fresh id from the database.
    QStringList unitColumns;
    const QSqlRecord units = db.record(QStringLiteral("units"));
    for (int i = 0; i < units.count(); ++i)
        if (units.fieldName(i) != QLatin1String("id"))
            unitColumns << units.fieldName(i);
    QStringList copied = unitColumns;
    // SQLite's || concatenates the bound number, so each copy gets a distinct uid and serial, e.g.
    // serial "T0" with n 5 becomes "T05".
    for (QString& c : copied)
        if (c == QLatin1String("uid") || c == QLatin1String("serial"))
            c = c + QStringLiteral(" || :n");
    // unit_id is left out because the copy supplies it as :id.
    QStringList cellColumns;
    const QSqlRecord cells = db.record(QStringLiteral("cells"));
    for (int i = 0; i < cells.count(); ++i)
        if (cells.fieldName(i) != QLatin1String("unit_id"))
            cellColumns << cells.fieldName(i);
    ok = ok && db.transaction();
    QSqlQuery unit(db), cell(db);
    // Copies the row whose id is 1, the template stored above.
    ok = ok && unit.prepare(QStringLiteral("INSERT INTO units (%1) SELECT %2 FROM units WHERE id = 1")
                                .arg(unitColumns.join(QLatin1Char(',')), copied.join(QLatin1Char(','))));
    // %1 fills both places with the same list, so inserted and selected columns line up.
    ok = ok && cell.prepare(QStringLiteral("INSERT INTO cells (unit_id, %1) SELECT :id, %1 FROM cells WHERE unit_id = 1")
                                .arg(cellColumns.join(QLatin1Char(','))));
    // n runs from 1 to 9,999, giving kUnits units with the template; the loop stops at the first
    // failed statement.
    for (int n = 1; ok && n < kUnits; ++n) {
        unit.bindValue(QStringLiteral(":n"), QString::number(n));
        ok = unit.exec();
        // The new unit's id links its copied cells (64 of them) to it.
        cell.bindValue(QStringLiteral(":id"), unit.lastInsertId());
        ok = ok && cell.exec();
    }
    // All 9,999 copies land in a single commit.
    ok = ok && db.commit();
    if (!ok)
        error = QStringLiteral("the population could not be written");
    db.close();
    // The handle must be released before removeDatabase, otherwise Qt reports the connection as
    // still in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
    return ok;
}

void BM_LearnLimits10000Units8x8(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("population.sqlite"));
    QString error;
    if (!makePopulation(file, error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    // The store is opened inside the loop, so each timed iteration includes opening it as well as
    // learning.
    for (auto _ : state) {
        RecordStore store;
        if (!store.open(file, true, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        const auto learned = learnLimits(store, {}, 6.0, error);
        // A missing result or a unit count other than kUnits skips the benchmark.
        if (!learned || learned->units != kUnits) {
            state.SkipWithError("not every unit was learned from");
            return;
        }
        benchmark::DoNotOptimize(learned->cells.size());
    }
}
BENCHMARK(BM_LearnLimits10000Units8x8)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    // Qt SQL loads its database driver through the application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
