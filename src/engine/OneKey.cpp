/*
 * Sets each cell's baseline and limits in one run. It reads the tester identity to pick the
 * single-board or multi-board path. Each cell's live value becomes its base, OneKeyLimits derives
 * upper and lower from it, and all three are written to the tester. The display cell is updated
 * only after those writes succeed. The multi-board path selects each cell's board group around its
 * writes. The stop callback is polled between steps; a stop returns Failed, and cells already
 * committed stay as written.
 */
#include "engine/OneKey.h"

#include <algorithm>

#include "engine/Thresholds.h"

namespace qm {
namespace {

Block64 encoded(const Counts& values)
{
    // Value-initialised, so any byte that encodeValues leaves alone goes out as zero.
    Block64 bytes{};
    encodeValues(values, bytes);
    return bytes;
}

void commitLimits(BarGrid& grid, int index, const Counts& base, const Limits& limits)
{
    grid.updateCell(index, [&](BarCell& cell) {
        cell.base = base;
        cell.upper = limits.upper;
        cell.lower = limits.lower;
    });
}

}  // namespace

OneKeySetting::OneKeySetting(EngineParts parts, std::function<bool()> stopRequested)
    : p_(parts), stopRequested_(std::move(stopRequested))
{
}

OneKeySetting::Result OneKeySetting::run()
{
    // Reset first, so a run that fails early reports only the cells it actually wrote.
    cellsWritten_ = 0;
    Identity identity;
    if (!readIdentity(p_.channel, identity))
        return Result::Failed;
    switch (modelOf(identity.deviceType)) {
    case Model::Single:
        return runSingle();
    case Model::Multi:
        return runMulti();
    case Model::Unknown:
        break;
    }
    return Result::UnknownModel;
}

OneKeySetting::Result OneKeySetting::runSingle()
{
    auto& ch = p_.channel;
    const int index = BarGrid::storageIndex(0, 0);
    const Counts base = p_.grid.cell(index).value;
    const GlobalParameters g = globalParameters(ch);
    const Limits limits = OneKeyLimits(base, {g.type, g.percentage, g.thresHigh, g.thresLow});
    // Stop is checked once before the writes. The pages are written as reference, upper, lower,
    // and the first failed write ends the run with the grid unchanged.
    if (stop() || !ch.WritePageLocked(layout::kPageReference, encoded(base)) ||
        !ch.WritePageLocked(layout::kPageUpper, encoded(limits.upper)) ||
        !ch.WritePageLocked(layout::kPageLower, encoded(limits.lower)))
        return Result::Failed;
    commitLimits(p_.grid, index, base, limits);
    cellsWritten_ = 1;
    return Result::Completed;
}

OneKeySetting::Result OneKeySetting::runMulti()
{
    auto& ch = p_.channel;
    for (int k = 0;; ++k) {
        // The grid size is taken afresh before every entry.
        const GlobalParameters g = globalParameters(ch);
        // The grid dimensions come from the tester's global parameters, not from the display grid.
        const int rows = g.expandBoardRow;
        const int cols = g.expandBoardCol;
        // Capped by the table size. For example, 10 rows by 10 columns still stops at
        // kExpandEntries.
        if (k >= std::min(rows * cols, layout::memory::kExpandEntries))
            break;
        if (stop())
            return Result::Failed;
        const ExpandEntry e = decodeExpandEntry(ch.expandTable(), k);
        // Entries that cannot be addressed are skipped without selecting any group.
        if (!entryAddressable(e))
            continue;
        const std::uint8_t address = g.expandBoardAddress[e.address];
        // Selects only this entry's channel: channel 3 gives mask 0x08.
        if (!selectGroup(ch, address, static_cast<std::uint8_t>(1u << e.channel)))
            return Result::Failed;
        bool ok = true;
        const int index = entryCell(e, rows, cols);
        // A negative index means the entry maps to no display cell. The group is still selected
        // and deselected, but nothing is written.
        if (index >= 0) {
            const Counts base = p_.grid.cell(index).value;
            // Each cell's limits follow its own board parameter record.
            BoardParameters bp;
            ok = readBoardParameters(ch, k, bp);
            if (ok) {
                const Limits limits =
                    OneKeyLimits(base, {bp.offsetType, bp.percentage, bp.offsetUpper, bp.offsetLower});
                ok = ch.WriteCellArea(k, CellArea::Base, encoded(base)) &&
                     ch.WriteCellArea(k, CellArea::Upper, encoded(limits.upper)) &&
                     ch.WriteCellArea(k, CellArea::Lower, encoded(limits.lower));
                if (ok) {
                    commitLimits(p_.grid, index, base, limits);
                    ++cellsWritten_;
                }
            }
        }
        // Deselection runs even after a failed write, so a failing cell does not leave its group
        // selected.
        const bool deselected = selectGroup(ch, address, 0);
        if (!ok || !deselected)
            return Result::Failed;
    }
    return Result::Completed;
}

}  // namespace qm
