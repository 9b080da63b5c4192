#pragma once
// The data behind the channel display: up to 8 × 8 cells, the grid size, the excess
// mode and the judged result. Shared by the acquisition thread (writes values), the
// connection sequence and dialogs (write configuration) and the display (judges and
// paints). Every access goes through this class, which keeps it free of data races;
// no widget code here, so the engine and the tests use it headless.
//
// Storage index of the cell at row r, column c is r + 8·c.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "display/BarCell.h"

namespace qm {

class BarGrid {
public:
    static constexpr int kMaxRows = 8;
    static constexpr int kMaxCols = 8;
    static constexpr int kCells = kMaxRows * kMaxCols;
    static constexpr int storageIndex(int row, int col) { return row + 8 * col; }

    BarGrid();

    // Grid size, each clamped to 0..8.
    void setGrid(int rows, int cols);
    int rows() const;
    int cols() const;

    // A copy of one cell.
    BarCell cell(int index) const;
    // Changes one cell under the lock (configuration from the tester, dialogs).
    void updateCell(int index, const std::function<void(BarCell&)>& change);
    // Replaces all 32 raw values of a cell (acquisition thread).
    void setValues(int index, const std::array<std::uint16_t, kChannels>& values);

    // Cycles the state of the channel shown at display position `position` of a cell:
    // active -> masked -> shaded -> active; other states stay. Ignores indexes outside
    // the storage.
    void cycleState(int index, int position);

    void setExcessMode(int mode);
    int excessMode() const;
    // Clears the excess latches of every shown cell.
    void clearExcess();

    // Number of shown cells judged FAIL by the latest judging (read by the output stage).
    int failCount() const { return failCount_.load(std::memory_order_acquire); }

    // Increments whenever anything a paint shows has changed.
    std::uint64_t version() const { return version_.load(std::memory_order_acquire); }

    // The state a paint and the judging work from, taken in one piece under the lock.
    struct Snapshot {
        int rows = 0;
        int cols = 0;
        int excessMode = 0;
        std::array<BarCell, kCells> cells;
        std::array<Verdict, kCells> verdicts{};
        int failCount = 0;
        bool overlayPass = false;
        // Per cell, bit ch set: the excess latch of channel ch as the bars show it, i.e.
        // as it stood before the latest judging (a latch set by one judging colours the
        // bar from the next one on; a clearing shows one judging late as well).
        std::array<std::uint32_t, kCells> shownExcess{};
        std::uint64_t version = 0;
    };
    Snapshot snapshot() const;

    // Judges every shown cell (limits, latches, correlation, verdicts, failCount),
    // stores the results and returns the new version. Runs on the display tick
    // whether or not the window is painted.
    std::uint64_t judge() { return judge(true); }
    // withVerdicts = false is the judging of a display without footer (the baseline
    // dialog): latches and correlation only; verdicts and failCount keep their values.
    std::uint64_t judge(bool withVerdicts);

private:
    bool shown(int index) const;
    void clearExcessLocked();
    void touch() { version_.fetch_add(1, std::memory_order_acq_rel); }

    mutable std::mutex mutex_;
    Snapshot data_;
    std::atomic<int> failCount_{0};
    std::atomic<std::uint64_t> version_{1};
};

}  // namespace qm
