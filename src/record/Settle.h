#pragma once
// When a unit may be judged: a panel that is still being seated flickers between
// verdicts, so a unit counts as settled only once the verdicts of every shown cell
// (and the grid size) have been the same for a number of consecutive cycles (the settle
// window, kSettleCycles unless set). Those cycles also give each channel's noise: its
// peak-to-peak over the window.
#include <array>
#include <cstdint>
#include <vector>

#include "display/BarCell.h"

namespace qm::record {

inline constexpr int kSettleCycles = 8;

class SettleWatch {
public:
    explicit SettleWatch(int window = kSettleCycles) : window_(window < 1 ? 1 : window) {}
    void setWindow(int window) { window_ = window < 1 ? 1 : window; }
    int window() const { return window_; }
    // Starts counting afresh (a new unit).
    void reset();
    // One cycle's verdicts, row by row, for a rows × cols grid. True when this cycle
    // makes `window` equal ones in a row; an empty grid never settles.
    bool feed(int rows, int cols, const std::vector<Verdict>& verdicts);
    int equalCycles() const { return equal_; }

private:
    int rows_ = -1;
    int cols_ = -1;
    std::vector<Verdict> last_;
    int equal_ = 0;
    int window_ = kSettleCycles;
};

// Lowest and highest value of every channel of every shown cell over the cycles fed
// since reset(); peak-to-peak = highest - lowest.
class NoiseWindow {
public:
    using Values = std::array<std::uint16_t, kChannels>;
    void reset() { low_.clear(); high_.clear(); }
    // One cycle's values, one entry per shown cell (row by row). A different number of
    // cells than before starts afresh.
    void feed(const std::vector<Values>& cells);
    // Peak-to-peak per shown cell and channel.
    std::vector<Values> peakToPeak() const;

private:
    std::vector<Values> low_;
    std::vector<Values> high_;
};

}  // namespace qm::record
