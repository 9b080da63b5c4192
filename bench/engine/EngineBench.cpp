// The engine's own work per acquisition cycle on the virtual tester, with the
// protocol's pauses taken out (they are counted instead). The figures include the
// link and the in-process virtual tester, so they bound the engine's work from above.
// The "paced_per_s" counter is the pace the pauses alone allow.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "config/Records.h"
#include "display/BarGrid.h"
#include "engine/Acquisition.h"
#include "engine/StationView.h"
#include "link/CUSBChannel.h"
#include "sim/SimTransport.h"
#include "sim/VirtualTester.h"

namespace qm {
namespace {

// Adds up the pauses instead of sleeping.
class PauseCounter final : public IClock {
public:
    void sleepFor(std::chrono::milliseconds d) override { total += d.count(); }
    long long total = 0;
};

using QuietView = NullStationView;

struct Bench {
    explicit Bench(sim::Model model)
        : tester(std::make_shared<sim::VirtualTester>(model, 7)), channel(clock)
    {
        channel.setTransport(sim::openSimTransport(tester));
        (void)channel.ReadPage249Copy();
        (void)channel.ReadExpandTable();
    }
    void run(benchmark::State& state, AcquisitionCycle::Result (AcquisitionCycle::*cycle)())
    {
        AcquisitionCycle c({channel, grid, view, clock}, cycles, nullptr);
        clock.total = 0;
        for (auto _ : state) {
            if ((c.*cycle)() != AcquisitionCycle::Result::Done) {
                state.SkipWithError("cycle failed");
                break;
            }
        }
        const double pauseMs = static_cast<double>(clock.total) / static_cast<double>(state.iterations());
        state.counters["pause_ms"] = pauseMs;
        state.counters["paced_per_s"] = pauseMs > 0 ? 1000.0 / pauseMs : 0.0;
    }

    PauseCounter clock;
    std::shared_ptr<sim::VirtualTester> tester;
    CUSBChannel channel;
    BarGrid grid;
    QuietView view;
    std::atomic<std::uint64_t> cycles{0};
};

void BM_BridgeCycle(benchmark::State& state)
{
    Bench b(sim::Model::Single);
    b.grid.setGrid(1, 1);
    b.run(state, &AcquisitionCycle::bridgeCycle);
}
BENCHMARK(BM_BridgeCycle)->Unit(benchmark::kMicrosecond);

// 64 cells: entry k feeds row k / 8, column k % 8 from group k % 8 of one of the two
// fitted expand boards.
void BM_ExpandSweep8x8(benchmark::State& state)
{
    Bench b(sim::Model::Multi);
    Page249Copy copy = b.channel.page249Copy();
    GlobalParameters g = decodeGlobal(copy);
    g.expandBoardRow = 8;
    g.expandBoardCol = 8;
    encodeGlobal(g, copy);
    b.channel.setPage249Copy(copy);
    ExpandTable table{};
    for (int k = 0; k < 64; ++k)
        encodeExpandEntry({static_cast<std::uint8_t>(k / 8), static_cast<std::uint8_t>(k % 8),
                           static_cast<std::uint8_t>(k / 8 % 2), static_cast<std::uint8_t>(k % 8)},
                          table, k);
    b.channel.setExpandTable(table);
    b.grid.setGrid(8, 8);
    b.run(state, &AcquisitionCycle::expandCycle);
}
BENCHMARK(BM_ExpandSweep8x8)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm

BENCHMARK_MAIN();
