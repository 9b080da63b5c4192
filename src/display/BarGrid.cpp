/*
 * A store for the channel display's cells that several threads share, guarded by one mutex. Every
 * change goes through `touch`, and `snapshot` copies the data together with the version. Cells are
 * stored column by column, kMaxRows per column, and only those inside rows × cols count as shown.
 * `judge` runs over the shown cells: it latches excess, updates correlation and, when asked,
 * verdicts and the fail count, clears the latches once all have fired, and sets the overlay flag.
 */
#include "display/BarGrid.h"

#include <algorithm>

#include "display/Judging.h"

namespace qm {

namespace {
// Bit `ch` is set for each latched channel; for example, latches on channels 0 and 3 give 0b1001 =
// 9.
std::uint32_t latchMask(const BarCell& cell)
{
    std::uint32_t mask = 0;
    for (int ch = 0; ch < kChannels; ++ch)
        if (cell.excess[ch] != 0)
            mask |= 1u << ch;
    return mask;
}
}  // namespace

BarGrid::BarGrid() = default;

void BarGrid::setGrid(int rows, int cols)
{
    std::lock_guard lock(mutex_);
    // Out-of-range sizes are clamped rather than refused, so −1 rows become 0.
    data_.rows = std::clamp(rows, 0, kMaxRows);
    data_.cols = std::clamp(cols, 0, kMaxCols);
    touch();
}

int BarGrid::rows() const
{
    std::lock_guard lock(mutex_);
    return data_.rows;
}

int BarGrid::cols() const
{
    std::lock_guard lock(mutex_);
    return data_.cols;
}

BarCell BarGrid::cell(int index) const
{
    std::lock_guard lock(mutex_);
    // An index out of range gets a default cell: all zeros and the identity order.
    if (index < 0 || index >= kCells)
        return BarCell{};
    return data_.cells[index];
}

void BarGrid::updateCell(int index, const std::function<void(BarCell&)>& change)
{
    // An invalid index returns before the lock is taken and without a touch.
    if (index < 0 || index >= kCells)
        return;
    std::lock_guard lock(mutex_);
    change(data_.cells[index]);
    touch();
}

void BarGrid::setValues(int index, const std::array<std::uint16_t, kChannels>& values)
{
    if (index < 0 || index >= kCells)
        return;
    std::lock_guard lock(mutex_);
    data_.cells[index].value = values;
    touch();
}

void BarGrid::cycleState(int index, int position)
{
    if (index < 0 || index >= kCells || position < 0 || position >= kChannels)
        return;
    std::lock_guard lock(mutex_);
    BarCell& cell = data_.cells[index];
    // `position` is a display position; `order` turns it into the channel whose state is cycled.
    const int ch = cell.order[position];
    if (ch >= kChannels)
        return;  // an order entry that names no channel
    std::uint8_t& state = cell.state[ch];
    // The cycle is Active → Masked → Shaded → Active. Any other stored value stays as it is, yet
    // `touch` still runs.
    if (state == kActive)
        state = kMasked;
    else if (state == kMasked)
        state = kShaded;
    else if (state == kShaded)
        state = kActive;
    touch();
}

void BarGrid::setExcessMode(int mode)
{
    std::lock_guard lock(mutex_);
    data_.excessMode = mode;
    touch();
}

int BarGrid::excessMode() const
{
    std::lock_guard lock(mutex_);
    return data_.excessMode;
}

void BarGrid::clearExcess()
{
    std::lock_guard lock(mutex_);
    clearExcessLocked();
    touch();
}

BarGrid::Snapshot BarGrid::snapshot() const
{
    std::lock_guard lock(mutex_);
    Snapshot copy = data_;
    // The version is read after the copy, while the lock is still held.
    copy.version = version_.load(std::memory_order_acquire);
    return copy;
}

bool BarGrid::shown(int index) const
{
    // `index` equals col × kMaxRows + row, so kMaxRows + 1 is row 1, column 1. This function takes
    // no lock, and its callers here already hold the mutex.
    const int row = index % kMaxRows;
    const int col = index / kMaxRows;
    return row < data_.rows && col < data_.cols;
}

void BarGrid::clearExcessLocked()
{
    // Only shown cells are cleared; hidden cells keep their latches.
    for (int i = 0; i < kCells; ++i)
        if (shown(i))
            data_.cells[i].excess.fill(0);
}

std::uint64_t BarGrid::judge(bool withVerdicts)
{
    std::lock_guard lock(mutex_);
    bool changed = false;
    int fails = 0;
    bool everyActiveLatched = true;

    for (int i = 0; i < kCells; ++i) {
        if (!shown(i))
            continue;
        BarCell& cell = data_.cells[i];

        // The mask is taken before this pass latches anything, so `shownExcess` records the
        // latches as of the previous judging, and a new latch shows up on the next call.
        const std::uint32_t before = latchMask(cell);
        changed |= data_.shownExcess[i] != before;
        data_.shownExcess[i] = before;

        if (cell.showCorr) {
            // Correlation is recomputed only for cells that show it.
            const double corr = Correlation(cell);
            changed |= corr != cell.corr;
            cell.corr = corr;
        }

        for (int ch = 0; ch < kChannels; ++ch) {
            // Masked and shaded channels neither latch nor count toward `everyActiveLatched`,
            // which starts true, so a shown cell with no active channel does not stop the
            // clearing.
            if (cell.state[ch] != kActive)
                continue;
            if (cell.value[ch] > cell.upper[ch] && cell.excess[ch] == 0) {
                cell.excess[ch] = 1;
                changed = true;
            }
            everyActiveLatched &= cell.excess[ch] != 0;
        }

        if (withVerdicts) {
            // Without verdicts the stored verdicts and `failCount` keep their last values.
            const Verdict verdict = judgeCell(cell);
            changed |= verdict != data_.verdicts[i];
            data_.verdicts[i] = verdict;
            fails += verdict == Verdict::Fail ? 1 : 0;
        }
    }

    if (withVerdicts && fails != data_.failCount) {
        data_.failCount = fails;
        changed = true;
    }
    // The atomic copy is published on every call, whether or not it changed.
    failCount_.store(data_.failCount, std::memory_order_release);

    // Once every active channel has been above its upper limit and nothing fails, the
    // excess indication starts over. The bars show the clearing from the next judging.
    const bool anyShown = data_.rows * data_.cols != 0;
    // `anyShown` keeps an empty grid, where the all-latched flag stays true, from counting as
    // fully latched.
    if (everyActiveLatched && data_.failCount == 0 && anyShown)
        clearExcessLocked();

    // The overlay needs no failing cell, more than one column and at least one row, so a 1×1 grid
    // never shows it.
    const bool overlay = data_.failCount == 0 && data_.cols > 1 && data_.rows > 0;
    changed |= overlay != data_.overlayPass;
    data_.overlayPass = overlay;

    if (changed)
        touch();
    // The version moves only when something changed, so equal results mean nothing new to draw.
    return version_.load(std::memory_order_acquire);
}

}  // namespace qm
