#pragma once
// The tester work of the expand board set-up, without a window: the board count,
// the eight bus addresses and the grid in page 249, and the expand table in board
// memory. CExpandDlg and `qmtool expand` both run it; it blocks on the tester, so
// the dialog calls it on a worker (the window's task queue), never on the UI thread.
//
// Every operation reads the tester first. Each read-modify-write of page 249 holds
// the link's page lock from the read to the write, so a concurrent reader of the
// page-249 copy (the connection sequence) cannot slip in between. A grid the display
// and the expand table cannot hold (rows or columns outside 0..8) is refused before
// anything is written.
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "config/Records.h"

namespace qm {

class BarGrid;
class CUSBChannel;

enum class SetupResult {
    Done,
    Refused,     // the grid does not fit: nothing was written
    TesterLost,  // an exchange did not happen; what was written before stays
    Stopped,     // the caller asked to stop between two entries
};

// The dialog's eleven page-249 fields as typed, in the order OK stores them.
struct ExpandFieldsTyped {
    long long boardCount = 0;
    std::array<long long, 8> addresses{};
    long long rows = 0;
    long long cols = 0;
};

// Progress of a table save: `done` of `total` list rows written.
using SetupProgress = std::function<void(int done, int total)>;

class ExpandSetup {
public:
    explicit ExpandSetup(CUSBChannel& channel) : channel_(channel) {}

    // Page 249 as the tester holds it (read into the link's page-249 copy).
    std::optional<GlobalParameters> readGlobal();
    // The stored grid's entries 0 .. rows·cols − 1 (at most 64) of the expand table,
    // after reading page 249 and the whole table.
    std::optional<std::vector<ExpandEntry>> readTable();
    // The default mapping for the grid stored on the tester; nothing is written.
    std::optional<std::vector<ExpandEntry>> storedDefaultMapping();

    // Stores rows and columns in page 249; the expand table is left as it is.
    SetupResult storeGrid(long long rows, long long cols);
    // Writes list rows 0 .. min(list size, stored rows · cols, 64) − 1 into the expand
    // table, one entry at a time (eight transfers with pauses each). A stored grid of
    // 0 cells writes nothing. `stop` is asked before each entry.
    SetupResult saveTable(const std::vector<ExpandEntry>& list, const SetupProgress& progress = {},
                          const std::function<bool()>& stop = {});
    // The eleven read-modify-writes of page 249: board count, addresses 0..7, rows, cols.
    SetupResult storeFields(const ExpandFieldsTyped& typed);
    // After the dialog ended with OK: the display takes the stored grid, the link
    // reads the expand table, and the tester restarts with its new configuration.
    SetupResult applyToStation(BarGrid& grid);

private:
    // One read-modify-write of page 249 under the page lock.
    bool updateGlobal(const std::function<void(GlobalParameters&)>& change);

    CUSBChannel& channel_;
};

}  // namespace qm
