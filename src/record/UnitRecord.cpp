/*
 * Helpers for the unit record: counting and escaping scanned serials, the unit's overall verdict,
 * and turning one display snapshot into a UnitRecord. judgeShownCells must run on a snapshot
 * before makeUnitRecord. It writes each cell's correlation, which the record then copies, and it
 * returns the verdicts that makeUnitRecord pairs with the cells in the same row-by-row order.
 */
#include "record/UnitRecord.h"

#include <algorithm>

#include "display/Judging.h"

namespace qm::record {

int serialLength(const std::string& serial)
{
    // Every byte that does not continue a UTF-8 sequence starts a character.
    return static_cast<int>(std::count_if(serial.begin(), serial.end(), [](char c) {
        // Example: "é" is the bytes 0xC3 0xA9; 0xA9 matches the pattern 10xxxxxx, so the pair
        // counts as one character.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string escapedSerial(const std::string& serial)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(serial.size());
    for (const char c : serial) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

Verdict UnitRecord::verdict() const
{
    const auto has = [this](Verdict v) {
        return std::any_of(cells.begin(), cells.end(), [v](const CellRecord& c) { return c.verdict == v; });
    };
    // Fail outranks Pass and Pass outranks Load, so a unit with no cells at all is Load.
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
            // The correlation is recomputed from this snapshot's values and stored into the cell
            // before judgeCell runs, so the verdict and the record both use that same correlation.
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
            // If the verdicts list is shorter than the grid, the remaining cells are recorded as
            // Load.
            rec.verdict = k < verdicts.size() ? verdicts[k] : Verdict::Load;
            rec.values = cell.value;
            rec.lower = cell.lower;
            rec.upper = cell.upper;
            rec.states = cell.state;
            if (cell.showCorr) {
                rec.correlation = cell.corr;
                rec.corrThreshold = cell.corrThreshold;
            }
            for (int ch = 0; ch < kChannels; ++ch) {
                // Only active channels can fail; masked and shaded channels are kept in states but
                // are never listed as failing. The noise field is left empty here.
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
