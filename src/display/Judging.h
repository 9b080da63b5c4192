#pragma once
// Judging of one cell, free of widgets and locks: the correlation figure and the
// PASS / FAIL / LOAD verdict. BarGrid applies these to the whole grid.
#include "display/BarCell.h"

namespace qm {

// Where a value lies against its limits. A value equal to a limit is within.
enum class LimitZone : std::uint8_t { Within, Above, Below };

inline LimitZone limitZone(std::uint16_t value, std::uint16_t lower, std::uint16_t upper)
{
    if (value > upper)
        return LimitZone::Above;
    if (value < lower)
        return LimitZone::Below;
    return LimitZone::Within;
}

// Pearson correlation of `value` against `base` over all 32 channels. Channels that
// are not active contribute 0 to both series; the count stays 32. 0 when undefined.
double Correlation(const BarCell& cell);

// The footer verdict: LOAD without active channels, FAIL when an active channel is
// outside its limits or (with showCorr) the correlation is below the threshold.
// Uses cell.corr, so compute the correlation first.
Verdict judgeCell(const BarCell& cell);

}  // namespace qm
