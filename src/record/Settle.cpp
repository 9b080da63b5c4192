/*
 * SettleWatch counts consecutive cycles with identical verdicts on a grid of the same size.
 * NoiseWindow tracks each channel's minimum and maximum over the cycles it is fed, so peakToPeak
 * gives that channel's noise.
 */
#include "record/Settle.h"

#include <algorithm>

namespace qm::record {

void SettleWatch::reset()
{
    rows_ = cols_ = -1;
    last_.clear();
    equal_ = 0;
}

bool SettleWatch::feed(int rows, int cols, const std::vector<Verdict>& verdicts)
{
    if (rows <= 0 || cols <= 0) {
        reset();
        return false;
    }
    if (rows == rows_ && cols == cols_ && verdicts == last_) {
        ++equal_;
    } else {
        rows_ = rows;
        cols_ = cols;
        last_ = verdicts;
        equal_ = 1;
    }
    // With a window of 8, the first differing cycle sets equal_ to 1 and the eighth identical one
    // returns true; each later identical cycle also returns true, because equal_ keeps growing.
    return equal_ >= window_;
}

void NoiseWindow::feed(const std::vector<Values>& cells)
{
    // When the cell count changes, low and high both restart from the current values, so every
    // peak-to-peak begins again at 0.
    if (low_.size() != cells.size()) {
        low_ = cells;
        high_ = cells;
        return;
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        for (std::size_t ch = 0; ch < cells[i].size(); ++ch) {
            low_[i][ch] = std::min(low_[i][ch], cells[i][ch]);
            high_[i][ch] = std::max(high_[i][ch], cells[i][ch]);
        }
    }
}

std::vector<NoiseWindow::Values> NoiseWindow::peakToPeak() const
{
    std::vector<Values> p2p(low_.size());
    for (std::size_t i = 0; i < low_.size(); ++i)
        for (std::size_t ch = 0; ch < p2p[i].size(); ++ch)
            p2p[i][ch] = static_cast<std::uint16_t>(high_[i][ch] - low_[i][ch]);
    return p2p;
}

}  // namespace qm::record
