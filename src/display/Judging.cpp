#include "display/Judging.h"

#include <cmath>

namespace qm {

double Correlation(const BarCell& cell)
{
    double sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        if (cell.state[ch] != kActive)
            continue;  // contributes x = y = 0
        const double x = cell.value[ch];
        const double y = cell.base[ch];
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    const double n = kChannels;
    const double num = sxy - sx * sy / n;
    const double d = std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
    // Rounding can make a product of two zero variances slightly negative (sqrt gives
    // NaN); treat anything that is not a positive spread as "no correlation".
    if (!(d > 0))
        return 0.0;
    return num / d;
}

Verdict judgeCell(const BarCell& cell)
{
    bool anyActive = false;
    bool outside = false;
    for (int ch = 0; ch < kChannels; ++ch) {
        if (cell.state[ch] != kActive)
            continue;
        anyActive = true;
        if (limitZone(cell.value[ch], cell.lower[ch], cell.upper[ch]) != LimitZone::Within)
            outside = true;
    }
    if (!anyActive)
        return Verdict::Load;
    if (outside)
        return Verdict::Fail;
    if (cell.showCorr && cell.corrThreshold > cell.corr)
        return Verdict::Fail;
    return Verdict::Pass;
}

}  // namespace qm
