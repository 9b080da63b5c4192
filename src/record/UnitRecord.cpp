#include "record/UnitRecord.h"

#include <algorithm>

#include "display/Judging.h"

namespace qm::record {

Verdict UnitRecord::verdict() const
{
    const auto has = [this](Verdict v) {
        return std::any_of(cells.begin(), cells.end(), [v](const CellRecord& c) { return c.verdict == v; });
    };
    if (has(Verdict::Fail))
        return Verdict::Fail;
    return has(Verdict::Pass) ? Verdict::Pass : Verdict::Load;
}

std::vector<Verdict> judgeShownCells(BarGrid::Snapshot& snapshot)
{
    std::vector<Verdict> verdicts;
    verdicts.reserve(static_cast<std::size_t>(snapshot.rows * snapshot.cols));
    for (int r = 0; r < snapshot.rows; ++r) {
        for (int c = 0; c < snapshot.cols; ++c) {
            BarCell& cell = snapshot.cells[static_cast<std::size_t>(BarGrid::storageIndex(r, c))];
            if (cell.showCorr)
                cell.corr = Correlation(cell);
            verdicts.push_back(judgeCell(cell));
        }
    }
    return verdicts;
}

UnitRecord makeUnitRecord(const BarGrid::Snapshot& snapshot, const std::vector<Verdict>& verdicts)
{
    UnitRecord unit;
    unit.rows = snapshot.rows;
    unit.cols = snapshot.cols;
    unit.cells.reserve(verdicts.size());
    std::size_t k = 0;
    for (int r = 0; r < snapshot.rows; ++r) {
        for (int c = 0; c < snapshot.cols; ++c, ++k) {
            const BarCell& cell = snapshot.cells[static_cast<std::size_t>(BarGrid::storageIndex(r, c))];
            CellRecord rec;
            rec.row = r;
            rec.col = c;
            rec.verdict = k < verdicts.size() ? verdicts[k] : Verdict::Load;
            rec.values = cell.value;
            rec.lower = cell.lower;
            rec.upper = cell.upper;
            if (cell.showCorr) {
                rec.correlation = cell.corr;
                rec.corrThreshold = cell.corrThreshold;
            }
            for (int ch = 0; ch < kChannels; ++ch) {
                if (cell.state[ch] != kActive)
                    continue;
                const LimitZone zone = limitZone(cell.value[ch], cell.lower[ch], cell.upper[ch]);
                if (zone != LimitZone::Within)
                    rec.failing.push_back({ch, cell.value[ch], cell.lower[ch], cell.upper[ch], zone == LimitZone::Above});
            }
            unit.cells.push_back(std::move(rec));
        }
    }
    return unit;
}

}  // namespace qm::record
