// The production record's cost: storing one unit of an 8 × 8 grid (64 cells × 32
// values, some failing channels) on the writer thread, and what the acquisition thread
// pays per cycle with and without a unit pending.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "record/Recorder.h"
#include "record/RecordStore.h"

using namespace qm;
using namespace qm::record;

namespace {

// A full 8 × 8 grid with limits 500..1500; three cells have a channel outside.
void fillGrid(BarGrid& grid)
{
    grid.setGrid(8, 8);
    for (int i = 0; i < BarGrid::kCells; ++i) {
        grid.updateCell(i, [](BarCell& c) {
            c.lower.fill(500);
            c.upper.fill(1500);
        });
        std::array<std::uint16_t, kChannels> v{};
        for (int ch = 0; ch < kChannels; ++ch)
            v[static_cast<std::size_t>(ch)] = static_cast<std::uint16_t>(900 + 7 * ch + i);
        if (i % 20 == 3)
            v[7] = 80;
        grid.setValues(i, v);
    }
}

// Stores 8 × 8 units into `target` (a file or a connection string), one per iteration,
// and reports the median and the 99th percentile of a store beside the mean.
void storeUnits(benchmark::State& state, const QString& target)
{
    RecordStore store;
    QString error;
    if (!store.open(target, false, error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    BarGrid grid;
    fillGrid(grid);
    BarGrid::Snapshot snapshot = grid.snapshot();
    const std::vector<Verdict> verdicts = judgeShownCells(snapshot);
    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        UnitRecord unit = makeUnitRecord(snapshot, verdicts);
        unit.serial = "SN" + std::to_string(n++);
        unit.timeMs = 1796083200000 + n;
        const auto start = std::chrono::steady_clock::now();
        if (!store.store(unit, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_StoreOneUnit8x8(benchmark::State& state)
{
    QTemporaryDir dir;
    storeUnits(state, dir.filePath(QStringLiteral("bench.sqlite")));
}
BENCHMARK(BM_StoreOneUnit8x8)->Unit(benchmark::kMillisecond);

// The same on a PostgreSQL server over a local socket: $QM_BENCH_PG (a connection
// string), or the throwaway cluster of scripts/with-postgres.sh; skipped without either.
void BM_StoreOneUnit8x8Postgres(benchmark::State& state)
{
    QString target = qEnvironmentVariable("QM_BENCH_PG");
    if (target.isEmpty() && !qEnvironmentVariableIsEmpty("QM_TEST_PG_SOCKET"))
        target = QStringLiteral("postgresql://%1@/postgres?host=%2")
                     .arg(qEnvironmentVariable("QM_TEST_PG_USER"), qEnvironmentVariable("QM_TEST_PG_SOCKET"));
    if (target.isEmpty()) {
        state.SkipWithError("no server: set QM_BENCH_PG or run under scripts/with-postgres.sh");
        return;
    }
    storeUnits(state, target);
}
BENCHMARK(BM_StoreOneUnit8x8Postgres)->Unit(benchmark::kMillisecond)->Iterations(1000);

// The floor under every committed unit: each commit syncs the write-ahead log once
// (synchronous=FULL), so a unit cannot cost less than one append of its size and one
// data sync on the disk the record lives on. Compare with BM_StoreOneUnit8x8 there.
void BM_DiskSyncFloor(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("sync.bin")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    const QByteArray page(16 * 1024, 'x');  // about one 8 x 8 unit in the log
    for (auto _ : state) {
        if (::write(fd, page.constData(), static_cast<std::size_t>(page.size())) != page.size() || ::fdatasync(fd) != 0) {
            state.SkipWithError("write or sync failed");
            break;
        }
    }
    ::close(fd);
}
BENCHMARK(BM_DiskSyncFloor)->Unit(benchmark::kMillisecond);

// The acquisition thread's share while a serial waits for its verdicts to settle:
// one snapshot of the display data and the judging of 64 cells.
void BM_CycleWithUnitPending(benchmark::State& state)
{
    BarGrid grid;
    fillGrid(grid);
    for (auto _ : state) {
        BarGrid::Snapshot s = grid.snapshot();
        benchmark::DoNotOptimize(judgeShownCells(s));
    }
}
BENCHMARK(BM_CycleWithUnitPending)->Unit(benchmark::kMicrosecond);

// ... and while no unit is pending (most of the time).
void BM_CycleIdle(benchmark::State& state)
{
    BarGrid grid;
    Recorder recorder(grid, {});
    for (auto _ : state)
        recorder.onCycle();
}
BENCHMARK(BM_CycleIdle);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);  // Qt SQL loads its driver through it
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
