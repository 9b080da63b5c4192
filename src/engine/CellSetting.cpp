/*
 * Loads, stores and redisplays the judging data of one cell. Each operation picks, per model,
 * between the single-board pages (with the link's page-249 copy) and the multi-board cell areas
 * (with the board parameter block). Every transfer passes through a Steps counter, which reports
 * progress against a fixed total and keeps the name of the first transfer that did not happen.
 * Transfers are chained with short-circuit, so nothing after a failure is sent. storeAndRefresh
 * runs storeCellSettings and then refreshDisplayCell, and applyCellLimits puts a load and
 * editsKeeping in front of that. Read-modify-write of the link's shared parameter record happens
 * under its page lock.
 */
#include "engine/CellSetting.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "link/CUSBChannel.h"

namespace qm {
namespace {

// Names a single-board transfer for the failure text; for example, page 251 gives "page 251".
std::string pageName(int page)
{
    return "page " + std::to_string(page);
}

// Formats the address with at least four upper-case hex digits, so 0x640 yields "board memory
// 0x0640".
std::string memoryName(int address)
{
    char text[32];
    std::snprintf(text, sizeof text, "board memory 0x%04X", address);
    return text;
}

// The offset is picked by CellArea's integer value, so this table lists the offsets in the order
// Base, Upper, Lower, State. The address is the board's block plus that offset.
std::string areaName(int board, CellArea area)
{
    static constexpr int kOffsets[] = {layout::memory::kAreaBase, layout::memory::kAreaUpper,
                                       layout::memory::kAreaLower, layout::memory::kAreaState};
    return memoryName(layout::memory::boardBlock(board) + kOffsets[static_cast<int>(area)]);
}

// Counts transfers and stops the sequence at the first one that did not happen.
class Steps {
public:
    // Keeps only a reference to the progress callback, so the callback must outlive this object;
    // in this file both live in the caller's frame.
    Steps(int total, const CellProgress& progress) : total_(total), progress_(progress) {}

    // Once one call has failed, every later call returns false without reporting progress. That
    // keeps `result.failed` on the first failed transfer and lets callers chain calls with || and
    // return `result` directly. On success the count rises before the callback runs, so the first
    // report is (1, total).
    bool operator()(bool done, const std::string& what)
    {
        if (!result.ok)
            return false;
        if (!done) {
            result.ok = false;
            result.failed = what;
            return false;
        }
        if (progress_)
            progress_(++done_, total_);
        return true;
    }

    // Starts as ok with an empty name; only the first failure changes it.
    CellTransfer result;

private:
    int done_ = 0;
    int total_;
    const CellProgress& progress_;
};

// Encodes into a zeroed 64-byte block, so every write sends a freshly built block.
Block64 encodedValues(const Counts& values)
{
    Block64 bytes{};
    encodeValues(values, bytes);
    return bytes;
}

// Multi-board targets read the board's cell area and ignore `page`; single-board targets read
// `page` and ignore `area`. `out` is replaced only when the read succeeded.
bool readValues(CUSBChannel& ch, const CellTarget& t, CellArea area, std::uint8_t page, Counts& out, Steps& step)
{
    Block64 bytes{};
    const bool multi = t.model == Model::Multi;
    const bool ok = multi ? ch.ReadCellArea(t.board, area, bytes) : ch.ReadPageLocked(page, bytes);
    if (!step(ok, multi ? areaName(t.board, area) : pageName(page)))
        return false;
    out = decodeValues(bytes);
    return true;
}

// The counterpart of readValues for the channel states: the State area or the mask page.
bool readStates(CUSBChannel& ch, const CellTarget& t, CellStates& out, Steps& step)
{
    Block64 bytes{};
    const bool multi = t.model == Model::Multi;
    const bool ok =
        multi ? ch.ReadCellArea(t.board, CellArea::State, bytes) : ch.ReadPageLocked(layout::kPageMask, bytes);
    if (!step(ok, multi ? areaName(t.board, CellArea::State) : pageName(layout::kPageMask)))
        return false;
    out = decodeStates(bytes);
    return true;
}

}  // namespace

// Single-board targets ignore the given row and column and keep board 0. For the multi-board
// model, the board index comes from the grid column count in the link's page-249 copy, so that
// copy must already be loaded. liveIndex stays -1 when the index is beyond the expand table, or
// when its entry names a row or column outside the cell array.
CellTarget cellTarget(const CUSBChannel& channel, Model model, int row, int col)
{
    CellTarget t;
    t.model = model;
    t.row = row;
    t.col = col;
    if (model != Model::Multi) {
        t.row = t.col = 0;
        t.liveIndex = BarGrid::storageIndex(0, 0);
        return t;
    }
    const GlobalParameters g = decodeGlobal(channel.page249Copy());
    t.board = cellIndex(g.expandBoardCol, row, col);
    t.configIndex = BarGrid::storageIndex(row, col);
    if (t.board < layout::memory::kExpandEntries) {
        const ExpandEntry e = decodeExpandEntry(channel.expandTable(), t.board);
        if (e.row < BarGrid::kMaxRows && e.col < BarGrid::kMaxCols)
            t.liveIndex = BarGrid::storageIndex(e.row, e.col);
    }
    return t;
}

CellTransfer loadCellSettings(CUSBChannel& ch, const BarGrid& grid, const CellTarget& t, CellSettings& out,
                              const CellProgress& progress)
{
    const bool multi = t.model == Model::Multi;
    // Transfer totals: the multi-board model reads four areas, the parameter block and the order
    // record (6). The single-board model reads four pages and the order record (5) and takes its
    // thresholds from the link's page-249 copy without a transfer.
    Steps step(multi ? 6 : 5, progress);
    CellSettings s;
    // If one read fails, the chain stops and step.result already names that read.
    if (!readValues(ch, t, CellArea::Base, layout::kPageReference, s.base, step) ||
        !readValues(ch, t, CellArea::Upper, layout::kPageUpper, s.upper, step) ||
        !readValues(ch, t, CellArea::Lower, layout::kPageLower, s.lower, step) || !readStates(ch, t, s.state, step))
        return step.result;

    if (multi) {
        BoardParameters bp;
        {
            // The link keeps one shared record: copy it out before anyone reads another.
            std::lock_guard page(ch.pageLock());
            // The read and the decode sit under one lock, so another thread's read cannot replace
            // the shared record between them.
            if (!step(ch.ReadBoardParameters(t.board),
                      memoryName(layout::memory::boardBlock(t.board) + layout::memory::kAreaParams)))
                return step.result;
            bp = decodeBoardParameters(ch.boardParameters());
            if (std::isnan(bp.pearsonThres)) {
                // A threshold that is not a number counts as 0, in the link's record too.
                bp.pearsonThres = 0;
                // Only the link's record is patched here; nothing is written to the tester.
                BoardParameterRecord record = ch.boardParameters();
                encodeBoardParameters(bp, record);
                ch.setBoardParameters(record);
            }
        }
        s.viewMax = bp.viewMax;
        s.viewMin = bp.viewMin;
        s.mode = bp.offsetType;
        s.percentage = bp.percentage;
        s.high = bp.offsetUpper;
        s.low = bp.offsetLower;
        s.pearsonOn = bp.pearsonEnabled();
        s.pearsonThres = bp.pearsonThres;
    } else {
        GlobalParameters g;
        {
            std::lock_guard page(ch.pageLock());
            // Uses the copy as the link holds it; it is not reread from the tester.
            Page249Copy copy = ch.page249Copy();
            g = decodeGlobal(copy);
            if (std::isnan(g.pearsonThres)) {
                // A threshold that is not a number counts as 0, in the link's copy too.
                g.pearsonThres = 0;
                encodeGlobal(g, copy);
                ch.setPage249Copy(copy);
            }
        }
        s.viewMax = g.viewMax;
        s.viewMin = g.viewMin;
        s.mode = g.type;
        s.percentage = g.percentage;
        s.high = g.thresHigh;
        s.low = g.thresLow;
        s.pearsonOn = g.flag(layout::global::kPearsonEnable);
        s.pearsonThres = g.pearsonThres;
    }
    // Without a live cell (liveIndex -1), `value` stays all zero.
    if (t.liveIndex >= 0)
        s.value = grid.cell(t.liveIndex).value;

    ChannelOrderRecord record{};
    if (!step(ch.ReadChannelOrder(t.board, record), memoryName(layout::memory::channelOrder(t.board))))
        return step.result;
    const ChannelOrder stored = decodeChannelOrder(record);
    s.orderInForce = stored.inForce();
    // When the stored order is not in force, the dialog starts from the order the display cell
    // shows for this cell.
    s.order = s.orderInForce ? stored.order : grid.cell(t.configIndex).order;
    out = s;
    return step.result;
}

CellTransfer storeCellSettings(CUSBChannel& ch, BarGrid& grid, const CellTarget& t, const CellEdits& e,
                               const CellProgress& progress)
{
    const bool multi = t.model == Model::Multi;
    const bool writeOrder = e.orderAction != CellEdits::OrderAction::Keep;
    // Totals: multi-board is four area writes plus the read and write of the parameter block (6).
    // Single-board is the mask read, four page writes, and the page-249 read and write (7). An
    // order write adds 1, so a single-board Store gives 8.
    Steps step((multi ? 6 : 7) + (writeOrder ? 1 : 0), progress);

    if (multi) {
        Block64 states{};
        encodeStates(e.state, states);
        // Only the first kChannels bytes of the encoded states go to the State area.
        if (!step(ch.WriteCellArea(t.board, CellArea::State, std::span(states).first(kChannels)),
                  areaName(t.board, CellArea::State)) ||
            !step(ch.WriteCellArea(t.board, CellArea::Upper, encodedValues(e.upper)), areaName(t.board, CellArea::Upper)) ||
            !step(ch.WriteCellArea(t.board, CellArea::Lower, encodedValues(e.lower)), areaName(t.board, CellArea::Lower)) ||
            !step(ch.WriteCellArea(t.board, CellArea::Base, encodedValues(e.base)), areaName(t.board, CellArea::Base)))
            return step.result;
        const std::string params = memoryName(layout::memory::boardBlock(t.board) + layout::memory::kAreaParams);
        // The lock is held until the function returns. It covers the read, the edit and the
        // write-back, so no other read of the shared record can come between them.
        std::lock_guard page(ch.pageLock());  // the link's one record, read-modify-write
        if (!step(ch.ReadBoardParameters(t.board), params))
            return step.result;
        BoardParameters bp = decodeBoardParameters(ch.boardParameters());
        bp.viewMax = e.viewMax;
        bp.viewMin = e.viewMin;
        // 1 selects percentage and 0 selects offsets, the same reading editsKeeping applies to
        // `mode`.
        bp.offsetType = e.byPercentage ? 1 : 0;
        bp.percentage = e.percentage;
        bp.offsetUpper = e.high;
        bp.offsetLower = e.low;
        bp.setPearsonEnabled(e.pearsonOn);
        bp.pearsonThres = e.pearsonThres;
        BoardParameterRecord record = ch.boardParameters();
        encodeBoardParameters(bp, record);
        ch.setBoardParameters(record);
        if (!step(ch.WriteBoardParameters(t.board), params))
            return step.result;
    } else {
        // Page 253 bytes 32..63 mean nothing to the station; they go back as the tester holds them.
        Block64 mask{};
        // If this read fails, nothing of the cell has been written on the single-board path.
        if (!step(ch.ReadPageLocked(layout::kPageMask, mask), pageName(layout::kPageMask)))
            return step.result;
        encodeStates(e.state, mask);
        if (!step(ch.WritePageLocked(layout::kPageMask, mask), pageName(layout::kPageMask)) ||
            !step(ch.WritePageLocked(layout::kPageUpper, encodedValues(e.upper)), pageName(layout::kPageUpper)) ||
            !step(ch.WritePageLocked(layout::kPageLower, encodedValues(e.lower)), pageName(layout::kPageLower)) ||
            !step(ch.WritePageLocked(layout::kPageReference, encodedValues(e.base)), pageName(layout::kPageReference)))
            return step.result;
        std::lock_guard page(ch.pageLock());  // the page-249 copy, read-modify-write
        // Rereads the page from the tester so that fields the dialog does not edit go back as the
        // tester holds them.
        if (!step(ch.ReadPage249Copy(), pageName(layout::kPageGlobal)))
            return step.result;
        Page249Copy copy = ch.page249Copy();
        GlobalParameters g = decodeGlobal(copy);
        g.viewMax = e.viewMax;
        g.viewMin = e.viewMin;
        g.type = e.byPercentage ? 1 : 0;
        g.percentage = e.percentage;
        g.thresHigh = e.high;
        g.thresLow = e.low;
        g.setFlag(layout::global::kPearsonEnable, e.pearsonOn);
        g.pearsonThres = e.pearsonThres;
        encodeGlobal(g, copy);
        ch.setPage249Copy(copy);
        if (!step(ch.WritePage249Copy(), pageName(layout::kPageGlobal)))
            return step.result;
    }

    // Keep leaves both the order record and the display cell's order untouched.
    if (!writeOrder)
        return step.result;
    ChannelOrder order;
    // Store writes the edited order with the in-force marker. SwitchOff writes back the display
    // cell's current order with the not-in-force marker, so the record keeps that order.
    if (e.orderAction == CellEdits::OrderAction::Store) {
        order.order = e.order;
        order.marker = layout::memory::kOrderInForce;
    } else {
        order.order = grid.cell(t.configIndex).order;  // the order in force until now
        order.marker = layout::memory::kOrderNotInForce;
    }
    ChannelOrderRecord record{};
    encodeChannelOrder(order, record);
    if (!step(ch.WriteChannelOrder(t.board, record), memoryName(layout::memory::channelOrder(t.board))))
        return step.result;
    // The display cell changes only after the record write succeeded, and it takes the display
    // form of what was written.
    grid.updateCell(t.configIndex, [&](BarCell& cell) { cell.order = order.displayOrder(); });
    return step.result;
}

CellTransfer refreshDisplayCell(CUSBChannel& ch, BarGrid& grid, const CellTarget& t, const CellProgress& progress)
{
    // Four reads: base, upper, lower and states. The view and correlation fields come from records
    // the link already holds, without a counted transfer.
    Steps step(4, progress);
    BarCell cell;
    if (!readValues(ch, t, CellArea::Base, layout::kPageReference, cell.base, step) ||
        !readValues(ch, t, CellArea::Upper, layout::kPageUpper, cell.upper, step) ||
        !readValues(ch, t, CellArea::Lower, layout::kPageLower, cell.lower, step) ||
        !readStates(ch, t, cell.state, step))
        return step.result;
    int excessMode = -1;
    if (t.model == Model::Multi) {
        const BoardParameters bp = decodeBoardParameters(ch.boardParameters());
        cell.viewMax = bp.viewMax;
        cell.viewMin = bp.viewMin;
        cell.showCorr = bp.pearsonEnabled();
        cell.corrThreshold = bp.pearsonThres;
    } else {
        const GlobalParameters g = decodeGlobal(ch.page249Copy());
        cell.viewMax = g.viewMax;
        cell.viewMin = g.viewMin;
        cell.showCorr = g.flag(layout::global::kPearsonEnable);
        cell.corrThreshold = g.pearsonThres;
        // Only the single-board path sets the excess mode; -1 marks the multi-board case, where
        // the grid's mode is left alone.
        excessMode = g.guiOverd;
    }
    // Copies the configuration fields only; live values and the order stay as they are.
    grid.updateCell(t.configIndex, [&cell](BarCell& c) {
        c.base = cell.base;
        c.upper = cell.upper;
        c.lower = cell.lower;
        c.state = cell.state;
        c.viewMax = cell.viewMax;
        c.viewMin = cell.viewMin;
        c.showCorr = cell.showCorr;
        c.corrThreshold = cell.corrThreshold;
    });
    if (excessMode >= 0)
        grid.setExcessMode(excessMode);
    return step.result;
}

CellTransfer storeAndRefresh(CUSBChannel& ch, BarGrid& grid, const CellTarget& t, const CellEdits& e,
                             const CellProgress& progress)
{
    // Progress covers only the store, since the refresh gets no callback, so totals run from 6 to
    // 8. When the store fails, nothing is reread and its failure is returned.
    CellTransfer result = storeCellSettings(ch, grid, t, e, progress);
    // The main display's cell follows what the tester now holds.
    if (result.ok)
        result = refreshDisplayCell(ch, grid, t);
    return result;
}

// Copies the loaded settings back field by field, so storing the result rewrites what was loaded.
// Mode 1 becomes byPercentage and any other mode becomes offsets.
CellEdits editsKeeping(const CellSettings& s)
{
    CellEdits e;
    e.base = s.base;
    e.upper = s.upper;
    e.lower = s.lower;
    e.state = s.state;
    e.viewMax = s.viewMax;
    e.viewMin = s.viewMin;
    e.byPercentage = s.mode == 1;
    e.percentage = s.percentage;
    e.high = s.high;
    e.low = s.low;
    e.pearsonOn = s.pearsonOn;
    e.pearsonThres = s.pearsonThres;
    // The dialog shows the order in force with its box checked, or the display's order
    // with the box cleared; Ok stores it so.
    e.orderAction = s.orderInForce ? CellEdits::OrderAction::Store : CellEdits::OrderAction::SwitchOff;
    e.order = s.order;
    return e;
}

CellTransfer applyCellLimits(CUSBChannel& ch, BarGrid& grid, const CellTarget& t, const ChannelLimits& limits,
                             const CellProgress& progress)
{
    CellSettings stored;
    // The load gets no progress callback, so `progress` sees only the store transfers. A failed
    // load returns before anything is written.
    CellTransfer loaded = loadCellSettings(ch, grid, t, stored);
    if (!loaded.ok)
        return loaded;
    CellEdits e = editsKeeping(stored);
    // Only flagged channels take the new values. With only set[3] true, only index 3 of base,
    // lower and upper changes.
    for (std::size_t c = 0; c < e.base.size(); ++c) {
        if (!limits.set[c])
            continue;
        e.base[c] = limits.base[c];
        e.lower[c] = limits.lower[c];
        e.upper[c] = limits.upper[c];
    }
    return storeAndRefresh(ch, grid, t, e, progress);
}

}  // namespace qm
