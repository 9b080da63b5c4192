#pragma once
// The judging data of one grid cell as the baseline setting dialog edits it: loading it
// from the tester, storing the edited data and bringing the main display's cell up to
// date afterwards. Shared by the dialog (through the window's task queue) and by
// `qmtool baseline`.
//
// Threads: any thread; every tester access goes through the link's own locks, so the
// acquisition loop keeps polling in between. The display data are read and changed
// through BarGrid only. Each function stops at the first transfer that did not happen
// and names it; nothing after it is sent, and nothing is reported as stored that was
// not.
#include <cstdint>
#include <functional>
#include <string>

#include "config/Records.h"
#include "display/BarGrid.h"
#include "engine/Thresholds.h"

namespace qm {

class CUSBChannel;

using CellStates = std::array<std::uint8_t, kChannels>;

// Which tester records and which display cells belong to the edited cell.
struct CellTarget {
    Model model = Model::Unknown;
    int row = 0;
    int col = 0;
    int board = 0;         // cell index k: board block k and channel order record k
    int configIndex = 0;   // display cell showing this cell's configuration (row + 8·col)
    int liveIndex = -1;    // display cell the acquisition fills with its live values; -1 none
};
// Single-board model: board 0, display cell (0, 0). Multi-board model: k from the grid
// columns of the page-249 copy; the live values come from the display cell that expand
// table entry k names (the link's expand table copy).
CellTarget cellTarget(const CUSBChannel& channel, Model model, int row, int col);

// What the dialog shows when it opens.
struct CellSettings {
    Counts base{};
    Counts upper{};
    Counts lower{};
    CellStates state{};
    Counts value{};  // the live values at the moment of loading
    std::uint16_t viewMax = 0;
    std::uint16_t viewMin = 0;
    std::uint8_t mode = 0;  // 1 = by percentage; any other value = by offsets
    std::uint16_t percentage = 0;
    std::uint16_t high = 0;
    std::uint16_t low = 0;
    bool pearsonOn = false;
    double pearsonThres = 0.0;  // a stored value that is not a number reads as 0
    bool orderInForce = false;
    OrderBytes order{};  // the stored order when in force, else the display cell's order
};

// What the operator confirmed.
struct CellEdits {
    Counts base{};
    Counts upper{};
    Counts lower{};
    CellStates state{};
    std::uint16_t viewMax = 0;
    std::uint16_t viewMin = 0;
    bool byPercentage = false;
    std::uint16_t percentage = 0;
    std::uint16_t high = 0;
    std::uint16_t low = 0;
    bool pearsonOn = false;
    double pearsonThres = 0.0;  // the coefficient (the dialog shows it × 100)
    enum class OrderAction {
        Keep,       // the typed order was refused: the order record is not written
        Store,      // custom order in force: `order` with the marker 0x55
        SwitchOff,  // identity order; the record keeps the previous order with 0xAA
    };
    OrderAction orderAction = OrderAction::Keep;
    OrderBytes order{};
};

struct CellTransfer {
    bool ok = true;
    std::string failed;  // the transfer that did not happen ("page 251", "board memory 0x0640")
};

// Progress: transfers done and the number the operation makes.
using CellProgress = std::function<void(int done, int total)>;

CellTransfer loadCellSettings(CUSBChannel& channel, const BarGrid& grid, const CellTarget& target,
                              CellSettings& out, const CellProgress& progress = {});

// Writes the channel states, limits and baseline, the threshold parameters and the
// channel order of the cell; on success the display cell takes the new order.
CellTransfer storeCellSettings(CUSBChannel& channel, BarGrid& grid, const CellTarget& target,
                               const CellEdits& edits, const CellProgress& progress = {});

// What the baseline dialog's Ok does: stores the edits, then reads the cell back into
// the main display's cell. The dialog, `qmtool baseline`, `qmtool limits apply` and the
// limits window all store through this one path.
CellTransfer storeAndRefresh(CUSBChannel& channel, BarGrid& grid, const CellTarget& target, const CellEdits& edits,
                             const CellProgress& progress = {});

// What Ok stores when the operator changed nothing after the dialog loaded `stored`.
CellEdits editsKeeping(const CellSettings& stored);

// New baseline and limits for the channels marked in `set`; the others keep theirs.
struct ChannelLimits {
    std::array<bool, kChannels> set{};
    Counts base{};
    Counts lower{};
    Counts upper{};
};

// Loads the cell as the dialog does when it opens, takes the new baseline and limits of
// the chosen channels into the working copy and stores it as Ok does (storeAndRefresh):
// the same transfers in the same order, everything else stored as it was loaded.
CellTransfer applyCellLimits(CUSBChannel& channel, BarGrid& grid, const CellTarget& target,
                             const ChannelLimits& limits, const CellProgress& progress = {});

// Reads the stored cell back into its display cell: baseline, limits, states, view
// range and correlation settings (and, single-board model, the excess indication).
CellTransfer refreshDisplayCell(CUSBChannel& channel, BarGrid& grid, const CellTarget& target,
                                const CellProgress& progress = {});

}  // namespace qm
