#pragma once
// Hand-made units for the record tests, the burst writer and the benchmark.
#include <string>

#include "record/UnitRecord.h"

namespace qm::record::test {

// A rows × cols unit measured at `timeMs`: every channel reads 1000 + channel within
// 500..1500; with `failing`, cell (0,0) has channel 7 low (400) and cell (0,1) (or
// (0,0) on one column) channel 20 high (1600).
inline UnitRecord makeUnit(const std::string& serial, bool failing, std::int64_t timeMs, int rows = 2, int cols = 2)
{
    UnitRecord u;
    u.serial = serial;
    u.timeMs = timeMs;
    u.host = "line-3";
    u.tester = {"QUILLOMETRICSMAX", "0.1.0.5", "TESSO"};
    u.rows = rows;
    u.cols = cols;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            CellRecord cell;
            cell.row = r;
            cell.col = c;
            cell.verdict = Verdict::Pass;
            for (int ch = 0; ch < kChannels; ++ch)
                cell.values[static_cast<std::size_t>(ch)] = static_cast<std::uint16_t>(1000 + ch);
            u.cells.push_back(cell);
        }
    }
    if (failing) {
        CellRecord& low = u.cells[0];
        low.verdict = Verdict::Fail;
        low.values[7] = 400;
        low.failing.push_back({7, 400, 500, 1500, false});
        CellRecord& high = u.cells[cols > 1 ? 1 : 0];
        high.verdict = Verdict::Fail;
        high.values[20] = 1600;
        high.failing.push_back({20, 1600, 500, 1500, true});
    }
    return u;
}

}  // namespace qm::record::test
