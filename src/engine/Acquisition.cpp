/*
 * Runs one acquisition cycle. The bridge form reads one set of raw values into the first cell; the
 * expand form selects each addressable expand-board entry, reads it and deselects it. Each stored
 * set is checked for a stall, meaning every active channel reads zero, which calls onStall and
 * restarts the tester. finish() then runs the output stage, and a stall outranks both success and
 * failure in the result.
 */
#include "engine/Acquisition.h"

#include <algorithm>

namespace qm {

bool isStalled(const std::array<std::uint8_t, kChannels>& state, const RawValues& values)
{
    int active = 0;
    for (std::size_t i = 0; i < state.size(); ++i) {
        if (state[i] != kActive)
            continue;
        ++active;
        if (values[i] != 0)
            return false;
    }
    // With no active channel the set never counts as stalled, however many zeros it holds.
    return active > 0;
}

AcquisitionCycle::AcquisitionCycle(EngineParts parts, std::atomic<std::uint64_t>& cycleCount,
                                   std::function<void()> onStall)
    : p_(parts), cycleCount_(cycleCount), onStall_(std::move(onStall))
{
}

bool AcquisitionCycle::storeValues(int index, const RawValues& values)
{
    const bool stalled = isStalled(p_.grid.cell(index).state, values);
    if (stalled) {
        if (onStall_)
            onStall_();
        // The tester restarts (and leaves the bus); whether the command went out or
        // not, the loop ends after this cycle.
        (void)p_.channel.RestartTester();
    }
    // The values are stored even on a stall, so the display shows the zeros.
    p_.grid.setValues(index, values);
    return stalled;
}

AcquisitionCycle::Result AcquisitionCycle::finish(bool stalled)
{
    // The output stage runs on a stall too; only the returned result differs.
    outputs_ = runOutputStage(p_.channel, p_.grid, p_.clock, cycleCount_);
    if (stalled)
        return Result::Stalled;
    return outputs_.ok ? Result::Done : Result::Failed;
}

AcquisitionCycle::Result AcquisitionCycle::bridgeCycle()
{
    outputs_ = {};
    RawValues values{};
    if (!p_.channel.ReadRawValues(values))
        return Result::Failed;  // no stale values on the display, no outputs from them
    const bool stalled = storeValues(BarGrid::storageIndex(0, 0), values);
    return finish(stalled);
}

AcquisitionCycle::Result AcquisitionCycle::expandCycle()
{
    outputs_ = {};
    const GlobalParameters g = globalParameters(p_.channel);
    const int rows = g.expandBoardRow;
    const int cols = g.expandBoardCol;
    // Capped at kExpandEntries, so a larger configured grid reads only that many entries.
    const int entries = std::min(rows * cols, layout::memory::kExpandEntries);
    const ExpandTable table = p_.channel.expandTable();
    bool stalled = false;

    for (int i = 0; i < entries; ++i) {
        const ExpandEntry e = decodeExpandEntry(table, i);
        if (!entryAddressable(e))
            continue;  // no such address slot or port: nothing to select
        const std::uint8_t address = g.expandBoardAddress[e.address];
        if (!selectGroup(p_.channel, address, static_cast<std::uint8_t>(1u << e.channel)))
            return stalled ? Result::Stalled : Result::Failed;
        RawValues values{};
        const bool read = p_.channel.ReadRawValues(values);
        if (read) {
            const int cell = entryCell(e, rows, cols);
            // While the expand board dialog is open the display keeps its values.
            if (cell >= 0 && !p_.view.expandDialogOpen())
                stalled = storeValues(cell, values) || stalled;
        }
        // The group is deselected even after a failed read, before the cycle gives up.
        const bool deselected = selectGroup(p_.channel, address, 0);
        if (!read || !deselected)
            return stalled ? Result::Stalled : Result::Failed;
    }
    return finish(stalled);
}

}  // namespace qm
