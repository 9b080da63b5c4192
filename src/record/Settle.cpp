#include "record/Settle.h"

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
    return equal_ >= kSettleCycles;
}

}  // namespace qm::record
