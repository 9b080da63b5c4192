/*
 * Runs the expand board set-up against the link. Reads of page 249 refresh the link's page-249
 * copy and decode it. Every change to page 249 goes through updateGlobal, one read-modify-write
 * under the page lock, so storeFields makes eleven separate round trips. saveTable writes the
 * expand table one entry at a time, bounded by the grid stored on the tester.
 */
#include "dialogs/ExpandSetup.h"

#include <algorithm>
#include <mutex>

#include "config/ExpandGrid.h"
#include "display/BarGrid.h"
#include "link/CUSBChannel.h"

namespace qm {

std::optional<GlobalParameters> ExpandSetup::readGlobal()
{
    std::lock_guard page(channel_.pageLock());
    if (!channel_.ReadPage249Copy())
        return std::nullopt;
    return decodeGlobal(channel_.page249Copy());
}

std::optional<std::vector<ExpandEntry>> ExpandSetup::readTable()
{
    std::lock_guard page(channel_.pageLock());
    const auto g = readGlobal();
    if (!g || !channel_.ReadExpandTable())
        return std::nullopt;
    // Rows times columns, capped at the table's size: a stored 8 × 8 grid gives 64 entries, and 0
    // × 5 gives none.
    const int count = std::min(g->expandBoardRow * g->expandBoardCol, layout::memory::kExpandEntries);
    const ExpandTable table = channel_.expandTable();
    std::vector<ExpandEntry> entries;
    for (int n = 0; n < count; ++n)
        entries.push_back(decodeExpandEntry(table, n));
    return entries;
}

std::optional<std::vector<ExpandEntry>> ExpandSetup::storedDefaultMapping()
{
    const auto g = readGlobal();
    if (!g)
        return std::nullopt;
    return defaultExpandMapping(g->expandBoardRow, g->expandBoardCol);
}

bool ExpandSetup::updateGlobal(const std::function<void(GlobalParameters&)>& change)
{
    std::lock_guard page(channel_.pageLock());
    if (!channel_.ReadPage249Copy())
        return false;
    Page249Copy copy = channel_.page249Copy();
    GlobalParameters g = decodeGlobal(copy);
    // change edits only the fields it names; every other field goes back as it was read.
    change(g);
    encodeGlobal(g, copy);
    channel_.setPage249Copy(copy);
    return channel_.WritePage249Copy();
}

SetupResult ExpandSetup::storeGrid(long long rows, long long cols)
{
    // gridFits is checked before any exchange, so a refused grid leaves the tester untouched.
    if (!gridFits(rows, cols))
        return SetupResult::Refused;
    const bool written = updateGlobal([&](GlobalParameters& g) {
        g.expandBoardRow = lowByte(rows);
        g.expandBoardCol = lowByte(cols);
    });
    return written ? SetupResult::Done : SetupResult::TesterLost;
}

SetupResult ExpandSetup::saveTable(const std::vector<ExpandEntry>& list, const SetupProgress& progress,
                                   const std::function<bool()>& stop)
{
    const auto g = readGlobal();
    if (!g)
        return SetupResult::TesterLost;
    const int stored = std::min(g->expandBoardRow * g->expandBoardCol, layout::memory::kExpandEntries);
    // The list may be shorter than the stored grid: a 10-row list with a 4 × 4 grid writes entries
    // 0 to 9.
    const int count = std::min(stored, static_cast<int>(list.size()));
    if (progress)
        progress(0, count);
    for (int n = 0; n < count; ++n) {
        // A stop is honoured only between entries; the entries already written stay on the tester.
        if (stop && stop())
            return SetupResult::Stopped;
        const ExpandEntry& e = list[static_cast<std::size_t>(n)];
        if (!channel_.SetExpandTableEntry(n, e.row, e.col, e.address, e.channel))
            return SetupResult::TesterLost;
        if (progress)
            progress(n + 1, count);
    }
    return SetupResult::Done;
}

SetupResult ExpandSetup::storeFields(const ExpandFieldsTyped& typed)
{
    if (!gridFits(typed.rows, typed.cols))
        return SetupResult::Refused;
    std::vector<std::function<void(GlobalParameters&)>> steps;
    // The lambdas capture typed by reference, which holds because all of them run before this call
    // returns.
    steps.push_back([&](GlobalParameters& g) { g.expandBoardNum = lowByte(typed.boardCount); });
    for (std::size_t i = 0; i < typed.addresses.size(); ++i)
        steps.push_back([&, i](GlobalParameters& g) { g.expandBoardAddress[i] = lowByte(typed.addresses[i]); });
    steps.push_back([&](GlobalParameters& g) { g.expandBoardRow = lowByte(typed.rows); });
    steps.push_back([&](GlobalParameters& g) { g.expandBoardCol = lowByte(typed.cols); });
    // Each step is its own read-modify-write. A failure returns at once, and the earlier steps
    // stay written.
    for (const auto& step : steps) {
        if (!updateGlobal(step))
            return SetupResult::TesterLost;
    }
    return SetupResult::Done;
}

SetupResult ExpandSetup::applyToStation(BarGrid& grid)
{
    const auto g = readGlobal();
    if (!g)
        return SetupResult::TesterLost;
    // A grid the display cannot hold keeps the display's dimensions, as at connection.
    if (gridFits(g->expandBoardRow, g->expandBoardCol))
        grid.setGrid(g->expandBoardRow, g->expandBoardCol);
    // The table is reread so the link holds the stored mapping before the restart; if that read
    // fails, RestartTester is not called.
    if (!channel_.ReadExpandTable() || !channel_.RestartTester())
        return SetupResult::TesterLost;
    return SetupResult::Done;
}

}  // namespace qm
