/*
 * Reads the tester's configuration into the window and the bar grid. apply() reads the page-249
 * copy, sets the language, menus and status panes, and looks up the distributor from the identity
 * page. It then branches on the device model to setupSingleBoard or setupMultiBoard and finally
 * rereads the device info and the page-249 copy. Each setup builds a cell in a local copy and
 * commits its configuration fields to the grid only after every read for that cell succeeded. A
 * failed exchange ends the step with TesterLost; the multi-board read also ends with Stopped when
 * the stop callback asks.
 */
#include "engine/Configuration.h"

#include <algorithm>

#include "engine/Distributor.h"

namespace qm {
namespace {

constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};

// Keeps the order record's table only when it is in force and names real channels;
// anything else leaves the cell's order as it is.
void takeOrder(const ChannelOrderRecord& record, BarCell& cell)
{
    const ChannelOrder order = decodeChannelOrder(record);
    if (order.inForce() && isValidOrder(order.order))
        cell.order = order.order;
}

// The configuration fields of a cell, leaving the live values, latches and correlation alone.
void commitConfiguration(BarGrid& grid, int index, const BarCell& from)
{
    grid.updateCell(index, [&from](BarCell& cell) {
        cell.base = from.base;
        cell.upper = from.upper;
        cell.lower = from.lower;
        cell.state = from.state;
        cell.order = from.order;
        cell.viewMax = from.viewMax;
        cell.viewMin = from.viewMin;
        cell.showCorr = from.showCorr;
        cell.corrThreshold = from.corrThreshold;
    });
}

}  // namespace

// `stopRequested` may be empty; stop() then always reports false.
ConfigurationStep::ConfigurationStep(EngineParts parts, std::function<bool()> stopRequested)
    : p_(parts), stopRequested_(std::move(stopRequested))
{
}

ConfigurationStep::Outcome ConfigurationStep::apply()
{
    auto& ch = p_.channel;
    auto& view = p_.view;
    Outcome out;
    // Returns the Outcome built so far, marked TesterLost; the model is still Unknown when the
    // failure comes before the identity is decoded.
    auto lost = [&out]() {
        out.result = StepResult::TesterLost;
        return out;
    };

    // Flags, language and the certificate item below all come from the link's copy, so this read
    // comes first.
    if (!ch.ReadPage249Copy())
        return lost();
    const GlobalParameters g = globalParameters(ch);
    const Language lang = languageOf(g.flags);

    view.setMenuLanguage(lang);
    // Every connection and language switch decides afresh: a tester whose flag was
    // cleared gets the item back.
    view.setCommandEnabled(command::HelpCertificate, !g.flag(layout::global::kCertificateHidden));
    view.setStatusPane(0, StatusPaneLook{textFor(lang, TextId::StatusConnected), kBlue, kGreen});
    view.setStatusPane(1, StatusPaneLook{"", kBlue, kGreen});
    view.setCommandEnabled(command::FileSave, true);
    view.setCommandEnabled(command::FileLoad, true);

    Identity identity;
    if (!readIdentity(ch, identity))
        return lost();
    // Disabled before the lookup and enabled again only for a row that asks for it, so a tester
    // without the item does not inherit it from the previous connection.
    view.setCommandEnabled(command::EditDelayCounter, false);
    // An unknown code falls back to the default row.
    const DistributorRow& distributor = findDistributor(identity.distributorCode);
    StatusPaneLook productPane{std::string(distributor.text(lang)), kBlue, {}};
    productPane.systemBackground = true;
    productPane.alignRight = true;
    view.setStatusPane(2, productPane);
    if (distributor.delayCounter)
        view.setCommandEnabled(command::EditDelayCounter, true);

    if (!readIdentity(ch, identity))
        return lost();
    // The model is taken from the second read of the identity page.
    out.model = modelOf(identity.deviceType);
    StepResult setup = StepResult::Done;
    switch (out.model) {
    case Model::Single:
        view.setTopMenusEnabled(true);
        view.setCommandEnabled(command::EditSetting, true);
        view.setCommandEnabled(command::ExpandSetting, false);
        // The single-board read counts as one progress step, matched by the single stepProgress in
        // setupSingleBoard.
        view.setProgressRange(0, 1);
        view.setProgressPosition(0);
        setup = setupSingleBoard();
        break;
    case Model::Multi:
        view.setTopMenusEnabled(true);
        view.setCommandEnabled(command::EditSetting, false);
        view.setCommandEnabled(command::ExpandSetting, true);
        setup = setupMultiBoard();
        break;
    // An unknown model disables the top menus and reads no cells. `setup` stays Done, so apply
    // still goes on to the final reads.
    case Model::Unknown:
        view.setTopMenusEnabled(false);
        break;
    }
    if (setup != StepResult::Done) {
        out.result = setup;
        return out;
    }
    // Runs only after a successful setup, leaving the link with fresh device info and a fresh
    // page-249 copy.
    if (!ch.ReadDeviceInfo() || !ch.ReadPage249Copy())
        return lost();
    return out;
}

StepResult ConfigurationStep::setupSingleBoard()
{
    auto& ch = p_.channel;
    if (!ch.ReadPage249Copy())
        return StepResult::TesterLost;
    const GlobalParameters g = globalParameters(ch);
    // The grid becomes one cell before any read; if a read fails, that cell keeps its previous
    // configuration.
    p_.grid.setGrid(1, 1);

    const int index = BarGrid::storageIndex(0, 0);
    // Starts from the grid's current cell, so fields not read here keep their values.
    BarCell cell = p_.grid.cell(index);
    Block64 page{};
    ChannelOrderRecord order{};
    if (!ch.ReadPageLocked(layout::kPageReference, page))
        return StepResult::TesterLost;
    cell.base = decodeValues(page);
    if (!ch.ReadPageLocked(layout::kPageUpper, page))
        return StepResult::TesterLost;
    cell.upper = decodeValues(page);
    if (!ch.ReadPageLocked(layout::kPageLower, page))
        return StepResult::TesterLost;
    cell.lower = decodeValues(page);
    // The single-board model keeps its order record at index 0.
    if (!ch.ReadChannelOrder(0, order))
        return StepResult::TesterLost;
    takeOrder(order, cell);
    if (!ch.ReadPageLocked(layout::kPageMask, page))
        return StepResult::TesterLost;
    cell.state = decodeStates(page);
    cell.viewMax = g.viewMax;
    cell.viewMin = g.viewMin;
    cell.showCorr = g.flag(layout::global::kPearsonEnable);
    cell.corrThreshold = g.pearsonThres;

    // Committed only now, after every read for the cell succeeded.
    commitConfiguration(p_.grid, index, cell);
    p_.grid.setExcessMode(g.guiOverd);
    p_.view.invalidateDisplay();
    p_.view.stepProgress();
    return StepResult::Done;
}

StepResult ConfigurationStep::setupMultiBoard()
{
    auto& ch = p_.channel;
    auto& view = p_.view;
    if (!ch.ReadPage249Copy())
        return StepResult::TesterLost;
    const GlobalParameters g = globalParameters(ch);
    const int rows = g.expandBoardRow;
    const int cols = g.expandBoardCol;
    // For example, 3 rows and 4 columns give a range of 12, one step per board.
    view.setProgressRange(0, rows * cols);
    view.setProgressPosition(0);

    // A grid with more than kMaxGridSide on either side is not built: the title warns, the fail
    // LED output is set and no cell is read. The expand table and the excess mode are still taken
    // below.
    if (rows > kMaxGridSide || cols > kMaxGridSide) {
        view.setTitle(textFor(languageOf(g.flags), TextId::TitleGridTooLarge));
        if (!ch.SetOutputByte(layout::output::kLedFail, 1))
            return StepResult::TesterLost;
    } else {
        p_.grid.setGrid(rows, cols);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                // Checked before each board, so a stop returns between boards; boards already read
                // stay committed.
                if (stop())
                    return StepResult::Stopped;
                // The board index uses the column count, so for 4 columns cell (1, 2) maps through
                // cellIndex(4, 1, 2).
                const int board = cellIndex(cols, r, c);
                const int index = BarGrid::storageIndex(r, c);
                BarCell cell = p_.grid.cell(index);
                Block64 area{};
                ChannelOrderRecord order{};
                if (!ch.ReadCellArea(board, CellArea::Base, area))
                    return StepResult::TesterLost;
                cell.base = decodeValues(area);
                if (!ch.ReadCellArea(board, CellArea::Upper, area))
                    return StepResult::TesterLost;
                cell.upper = decodeValues(area);
                if (!ch.ReadCellArea(board, CellArea::Lower, area))
                    return StepResult::TesterLost;
                cell.lower = decodeValues(area);
                if (!ch.ReadCellArea(board, CellArea::State, area))
                    return StepResult::TesterLost;
                cell.state = decodeStates(area);
                if (!ch.ReadChannelOrder(board, order))
                    return StepResult::TesterLost;
                takeOrder(order, cell);
                BoardParameters params;
                // readBoardParameters holds the page lock until the shared record is copied out.
                if (!readBoardParameters(ch, board, params))
                    return StepResult::TesterLost;
                cell.viewMax = params.viewMax;
                cell.viewMin = params.viewMin;
                cell.showCorr = params.pearsonEnabled();
                cell.corrThreshold = params.pearsonThres;
                commitConfiguration(p_.grid, index, cell);
                view.invalidateDisplay();
                view.stepProgress();
            }
        }
    }
    // Read in both branches, after the cells, so the expand dialog refresh below sees the tester's
    // table.
    if (!ch.ReadExpandTable())
        return StepResult::TesterLost;
    p_.grid.setExcessMode(g.guiOverd);
    view.refreshExpandDialog();
    return StepResult::Done;
}

}  // namespace qm
