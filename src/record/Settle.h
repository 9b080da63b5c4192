#pragma once
// When a unit may be judged: a panel that is still being seated flickers between
// verdicts, so a unit counts as settled only once the verdicts of every shown cell
// (and the grid size) have been the same for kSettleCycles consecutive cycles.
#include <vector>

#include "display/BarCell.h"

namespace qm::record {

inline constexpr int kSettleCycles = 3;

class SettleWatch {
public:
    // Starts counting afresh (a new unit).
    void reset();
    // One cycle's verdicts, row by row, for a rows × cols grid. True when this cycle
    // makes kSettleCycles equal ones in a row; an empty grid never settles.
    bool feed(int rows, int cols, const std::vector<Verdict>& verdicts);
    int equalCycles() const { return equal_; }

private:
    int rows_ = -1;
    int cols_ = -1;
    std::vector<Verdict> last_;
    int equal_ = 0;
};

}  // namespace qm::record
