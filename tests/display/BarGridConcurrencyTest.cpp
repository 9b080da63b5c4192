// BarGrid shared by an acquisition thread, a configuration writer and the display
// tick at once. Run under ThreadSanitizer by the 'concurrency' label.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "display/BarGrid.h"

namespace qm {
namespace {

// Three threads keep writing values, changing channel states and excess settings, and reading
// failCount while this thread judges and takes snapshots; the checks only bound the results, and
// ThreadSanitizer finds any data race.
TEST(BarGridConcurrency, WritersJudgeAndReadersDoNotRace)
{
    BarGrid grid;
    grid.setGrid(2, 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            grid.updateCell(BarGrid::storageIndex(r, c), [](BarCell& cell) {
                // With limits 900..1100, the acquisition thread's values of 1000 pass and 1200
                // fail, so verdicts keep flipping.
                cell.upper.fill(1100);
                cell.lower.fill(900);
                cell.showCorr = true;
            });

    std::atomic<bool> stop{false};
    std::thread acquisition([&] {
        std::array<std::uint16_t, kChannels> values{};
        for (std::uint16_t n = 0; !stop.load(); ++n) {
            // Odd n gives 1000 (within) and even n gives 1200 (above 1100).
            values.fill(static_cast<std::uint16_t>(n % 2 ? 1000 : 1200));
            // Visits all four cells in turn: n = 0, 1, 2, 3 gives (0,0), (1,0), (0,1), (1,1).
            grid.setValues(BarGrid::storageIndex(n % 2, (n / 2) % 2), values);
        }
    });
    std::thread configuration([&] {
        for (int n = 0; !stop.load(); ++n) {
            grid.cycleState(0, n % kChannels);
            grid.setExcessMode(n % 2);
            if (n % 16 == 0)
                grid.clearExcess();
        }
    });
    std::thread output([&] {
        while (!stop.load()) {
            const int fails = grid.failCount();
            EXPECT_GE(fails, 0);
            // Only four cells are shown, so at most four can fail.
            EXPECT_LE(fails, 4);
        }
    });

    std::uint64_t lastVersion = 0;
    for (int tick = 0; tick < 2000; ++tick) {
        const std::uint64_t version = grid.judge();
        // Versions returned by judge never go down, even while other threads write.
        EXPECT_GE(version, lastVersion);
        lastVersion = version;
        const BarGrid::Snapshot s = grid.snapshot();
        EXPECT_EQ(s.rows, 2);
        EXPECT_LE(s.failCount, 4);
    }
    // Must be set before the joins, or the worker loops never end.
    stop.store(true);
    acquisition.join();
    configuration.join();
    output.join();
}

}  // namespace
}  // namespace qm
